/*
 * Turns a folder into a backslash path and a path back into a folder. FolderPath climbs Parent()
 * and puts each name in front. FolderFromPath first tries the whole path against the special
 * paths. Otherwise it splits the rest at backslashes and looks each part up in the Folders
 * collection of the level above. The lookup runs under step_or with a null fallback.
 */
#include "addin/folders/folder_paths.h"

#include <array>
#include <utility>
#include <vector>

#include "platform/base/resume.h"

namespace trimly {

namespace {

// Matched only as whole paths: "\Inbox\Projects" is not here, so it is walked from the stores' top
// folders, with "Inbox" as a store's name.
constexpr std::array<std::pair<const char*, int>, 6> kSpecialFolders = {{
    {"\\Inbox", host::olFolderInbox},
    {"\\Calendar", host::olFolderCalendar},
    {"\\Contacts", host::olFolderContacts},
    {"\\Tasks", host::olFolderTasks},
    {"\\Journal", host::olFolderJournal},
    {"\\Drafts", host::olFolderDrafts},
}};

// Empty parts are kept: "A\\B" gives "A", "", "B"; "A\" gives "A", ""; an empty path gives one
// empty part.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> out;
    size_t start = 0;
    // The `<=` lets the part after the last backslash be pushed even when it is empty; start then
    // passes the size and the loop ends.
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace

// For Projects under Inbox under Mailbox this gives "\Mailbox\Inbox\Projects"; the climb ends at
// the first null Parent().
std::string FolderPath(const std::shared_ptr<host::Folder>& folder) {
    std::string path = "\\" + folder->Name();
    for (auto parent = folder->Parent(); parent; parent = parent->Parent())
        path = "\\" + parent->Name() + path;
    return path;
}

std::shared_ptr<host::Folder> FolderFromPath(host::Application& app, const std::string& path) {
    return platform::step_or(
        [&]() -> std::shared_ptr<host::Folder> {
            auto ns = app.GetNamespace("MAPI");
            // The top of the default store is reached as the parent of its Inbox.
            if (path == "\\\\") return ns->GetDefaultFolder(host::olFolderInbox)->Parent();
            for (const auto& [name, kind] : kSpecialFolders)
                if (path == name) return ns->GetDefaultFolder(kind);
            std::shared_ptr<host::Folders> level;
            std::string rest;
            // "\Mailbox\Inbox" starts in the namespace's top folders with rest "Mailbox\Inbox", so
            // the first part names a store's top folder.
            if (!path.empty() && path[0] == '\\') {
                level = ns->Folders();
                rest = path.substr(1);
            } else {
                auto explorer = app.ActiveExplorer();
                if (!explorer) return nullptr;
                auto current = explorer->CurrentFolder();
                if (!current) return nullptr;
                level = current->Folders();
                rest = path;
            }
            std::shared_ptr<host::Folder> found;
            // Each found folder's subfolders become the next level, and found ends as the last
            // part's folder.
            for (const std::string& name : components(rest)) {
                found = level->Item(name);
                // A part missing at its level ends the walk with null.
                if (!found) return nullptr;
                level = found->Folders();
            }
            return found;
        },
        std::shared_ptr<host::Folder>());
}

}  // namespace trimly
