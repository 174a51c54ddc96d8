#pragma once
// How the command line and the terminal session show an item: its message class and
// subject, then one indented line per attachment with its name, size in bytes and kind,
// so a user sees what a run would work on.
#include <ostream>
#include <string>

#include "host/object_model.h"

namespace mailhost {

// "file", "link", "item" or "object".
const char* attachment_kind(const AttachmentData& a);

// `prefix` goes before the item's line (a number in the session's listing).
void print_item(std::ostream& out, const std::string& prefix, ItemImpl& item);

// "Water the plants, due 3/2/2026 9:00:00 AM".
std::string describe_reminder(const ApplicationImpl::DueReminder& reminder);

}  // namespace mailhost
