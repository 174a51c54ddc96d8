#include "host/folder_counts.h"

#include "host/message.h"
#include "platform/base/host_error.h"

namespace mailhost {

FolderCounts count_folder(const MailStore& store, const FolderNode& folder) {
    FolderCounts out;
    for (const MessageFile& f : store.list(folder, false)) {
        try {
            const MessageData m = parse_message(read_all(f.path));
            ++out.messages;
            out.attachments += static_cast<long>(m.attachments.size());
        } catch (const ParseError&) {
            ++out.unreadable;
        } catch (const platform::HostError&) {
            // Moved or deleted by another program since the listing: not counted.
        }
    }
    return out;
}

}  // namespace mailhost
