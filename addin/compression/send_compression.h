#pragma once
// Send-time compression: what TrimlyItem reads and the tables it works from.
#include <array>
#include <cstdint>
#include <memory>

#include "addin/core/module_state.h"
#include "addin/core/setting_names.h"
#include "platform/mailapi/outlook.h"

namespace trimly {

// The item classes that can be compressed, in the order they are tested.
struct ItemClassGateRow {
    long item_class;
    const char* message_class;  // the class's standard message class
    const char* setting;        // 0 or absent: never compressed
};
inline constexpr std::array<ItemClassGateRow, 7> kItemClassGate = {{
    {43, "IPM.Note", setting::kMailItems},
    {45, "IPM.Post", setting::kPostItems},
    {40, "IPM.Contact", setting::kContactItems},
    {69, "IPM.DistList", setting::kDistListItems},
    {26, "IPM.Appointment", setting::kApptItems},
    {42, "IPM.Activity", setting::kJournalItems},
    {48, "IPM.Task", setting::kTaskItems},
}};

// Send-time compression of one item. False when the item must be held back, neither sent
// nor saved: the person chose a password, a comment or a self-extractor for it and that
// could not be given (the person has been told why; the item keeps its attachments and,
// for its next try, its choices).
bool TrimlyItem(ModuleState& state, const std::shared_ptr<host::Item>& item);

}  // namespace trimly
