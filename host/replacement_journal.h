#pragma once
// Replacements in progress, one record file each in <profile>/replacing/, written to disk
// before the new file's name appears and removed once the old file is gone. A process
// killed in between leaves its record; the next start finishes the replacement or undoes
// it, so each message is there exactly once. Also the locks that keep our own processes
// from replacing in one folder at the same time (<profile>/locks/).
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/fsutil.h"
#include "platform/base/posix.h"

namespace mailhost {

struct ReplacementRecord {
    fs::path maildir;        // the folder's Maildir (cur/, new/, tmp/)
    std::string old_name;    // the old file as read: "cur/<name>" or "new/<name>"
    FileStamp old_stamp;     // and its content's stamp
    std::string new_unique;  // the new file's unique part (its name in cur/ before ":2,")
    std::string tmp_name;    // its first name in tmp/; the old file goes to "<tmp_name>.old"
};

class ReplacementJournal {
  public:
    explicit ReplacementJournal(fs::path profile_dir);

    // Writes the record to disk; its path for end(). HostError when it cannot.
    fs::path begin(const ReplacementRecord& record);
    // The replacement is whole: its record goes (HostError when it cannot).
    void end(const fs::path& record);

    // (old unique, new unique) of the replacements under way in a Maildir.
    std::vector<std::pair<std::string, std::string>> under_way(const fs::path& maildir) const;

    // Finishes or undoes what processes that ended left half done; a line for host.log
    // for each. Records of running processes stay.
    std::vector<std::string> recover();

    // Holds the folder's lock: one replacement at a time in a Maildir among our
    // processes (shared: a listing, which sees no replacement half done). HostError when
    // the lock cannot be taken.
    platform::posix::Fd lock_folder(const fs::path& maildir, bool shared = false) const;

  private:
    std::string recover_one(const ReplacementRecord& r);
    fs::path dir_;
    fs::path locks_;
};

}  // namespace mailhost
