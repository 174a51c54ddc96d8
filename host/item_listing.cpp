/*
 * Writes items and reminders as escaped text for the terminal. print_item gives a tab-separated
 * line of class and subject, then one indented line per attachment with its name, size and kind.
 * describe_reminder joins a subject and its due date.
 */
#include "host/item_listing.h"

#include "platform/base/format.h"
#include "platform/base/terminal_text.h"

namespace mailhost {

const char* attachment_kind(const AttachmentData& a) {
    switch (a.method) {
        case AttachMethod::ByValue:
            return "file";
        case AttachMethod::Link:
            return "link";
        case AttachMethod::Embedded:
            return "item";
        case AttachMethod::Ole:
            return "object";
    }
    // A method outside the four cases is shown as "file".
    return "file";
}

// Subjects, classes and names come from mail: written escaped, never as terminal commands.
void print_item(std::ostream& out, const std::string& prefix, ItemImpl& item) {
    using platform::terminal_text;
    out << prefix << terminal_text(item.MessageClass()) << "\t" << terminal_text(item.Subject())
        << "\n";
    for (const auto& a : item.data().attachments)
        out << "\t" << terminal_text(a.shown_name()) << "\t" << a.size() << "\t"
            << attachment_kind(a) << "\n";
}

std::string describe_reminder(const ApplicationImpl::DueReminder& reminder) {
    return platform::terminal_text(reminder.subject) + ", due " + platform::format_general_date(reminder.due);
}

}  // namespace mailhost
