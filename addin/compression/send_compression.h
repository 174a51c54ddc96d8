#pragma once
// Send-time compression: what TrimlyItem reads and the tables it works from.
#include <array>
#include <cstdint>

namespace trimly {

// The item classes that can be compressed, in the order they are tested.
struct ItemClassGateRow {
    long item_class;
    const char* message_class;  // the class's standard message class
    const char* setting;        // 0 or absent: never compressed
};
inline constexpr std::array<ItemClassGateRow, 7> kItemClassGate = {{
    {43, "IPM.Note", "MailItems"},
    {45, "IPM.Post", "PostItems"},
    {40, "IPM.Contact", "ContactItems"},
    {69, "IPM.DistList", "DistListItems"},
    {26, "IPM.Appointment", "ApptItems"},
    {42, "IPM.Activity", "JournalItems"},
    {48, "IPM.Task", "TaskItems"},
}};

}  // namespace trimly
