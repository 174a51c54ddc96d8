#pragma once
// How many messages and attachments a folder holds, read without opening items.
#include <map>
#include <optional>
#include <set>
#include <string>

#include "host/store/store.h"

namespace mailhost {

struct FolderCounts {
    long messages = 0;     // readable messages
    long attachments = 0;  // their attachments, as the object model counts them
    long unreadable = 0;   // files that are not messages (left as they are)
};

// Attachment counts remembered between runs (in the store's folder of the profile, never
// in the mail tree), per message file: a file is read again only when it changed.
class CountCache {
  public:
    explicit CountCache(fs::path file);
    // Whether a count of this message file is remembered, whatever its stamp.
    bool knows(const std::string& folder_id, const std::string& unique);
    // The count for a message file whose content still has this stamp (-1: unreadable).
    std::optional<long> lookup(const std::string& folder_id, const std::string& unique,
                               const FileStamp& stamp);
    void remember(const std::string& folder_id, const std::string& unique, const FileStamp& stamp,
                  long attachments);
    // Writes the cache when it changed, leaving out the messages of counted folders that
    // are gone. Failing to write costs only speed.
    void save();

  private:
    struct Entry {
        FileStamp stamp;
        long attachments = 0;
        bool seen = false;
    };
    fs::path file_;
    std::map<std::string, Entry> entries_;
    std::set<std::string> counted_folders_;
    bool dirty_ = false;
};

FolderCounts count_folder(const MailStore& store, const FolderNode& folder,
                          CountCache* cache = nullptr);

}  // namespace mailhost
