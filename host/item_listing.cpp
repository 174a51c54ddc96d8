#include "host/item_listing.h"

#include "platform/base/format.h"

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
    return "file";
}

void print_item(std::ostream& out, const std::string& prefix, ItemImpl& item) {
    out << prefix << item.MessageClass() << "\t" << item.Subject() << "\n";
    for (const auto& a : item.data().attachments)
        out << "\t" << a.shown_name() << "\t" << a.size() << "\t" << attachment_kind(a) << "\n";
}

std::string describe_reminder(const ApplicationImpl::DueReminder& reminder) {
    return reminder.subject + ", due " + platform::format_general_date(reminder.due);
}

}  // namespace mailhost
