#pragma once
// How many messages and attachments a folder holds, read without opening items.
#include "host/store.h"

namespace mailhost {

struct FolderCounts {
    long messages = 0;     // readable messages
    long attachments = 0;  // their attachments, as the object model counts them
    long unreadable = 0;   // files that are not messages (left as they are)
};

FolderCounts count_folder(const MailStore& store, const FolderNode& folder);

}  // namespace mailhost
