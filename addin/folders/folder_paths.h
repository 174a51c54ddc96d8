#pragma once
// Folders named by path, as the dialog shows them and schedule tasks store them:
// "\Mailbox\Inbox\Projects" from the top folder of the store down.
#include <memory>
#include <string>

#include "platform/mailapi/outlook.h"

namespace trimly {

// Each level preceded by a backslash, from the store's top folder down.
std::string FolderPath(const std::shared_ptr<host::Folder>& folder);

// The folder of a path: "\\" the top of the default store; "\Inbox", "\Calendar",
// "\Contacts", "\Tasks", "\Journal", "\Drafts" the default folders; another path with a
// leading backslash walked from the stores' top folders; one without from the
// explorer's current folder. Null when a part is not found.
std::shared_ptr<host::Folder> FolderFromPath(host::Application& app, const std::string& path);

}  // namespace trimly
