#pragma once
// Replacements in progress, one record file each in <profile>/replacing/, on disk before
// the new file's name appears and removed once the old file is gone. A process killed
// in between, or a power loss, leaves its record; the next start finishes the replacement
// or undoes it, so each message is there exactly once. Also the locks that keep our own
// processes from replacing in one folder at the same time (<profile>/locks/).
#include <atomic>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/store/fsutil.h"
#include "platform/base/posix.h"

namespace mailhost {

struct ReplacementRecord {
    fs::path maildir;        // the folder's Maildir (cur/, new/, tmp/)
    std::string old_name;    // the old file as read: "cur/<name>" or "new/<name>"
    FileStamp old_stamp;     // and its content's stamp
    std::string new_unique;  // the new file's unique part (its name in cur/ before ":2,")
    std::string tmp_name;    // its first name in tmp/; the old file goes to "<tmp_name>.old"
    std::string boot;        // the machine's boot the writer ran in ("" when unknown)
};

// This machine's boot, as the kernel names it; "" when it cannot tell.
const std::string& this_boot();

class ReplacementJournal {
  public:
    explicit ReplacementJournal(fs::path profile_dir);
    ~ReplacementJournal();
    ReplacementJournal(const ReplacementJournal&) = delete;
    ReplacementJournal& operator=(const ReplacementJournal&) = delete;

    // Writes the record (with this boot) and flushes it and its folder; its path for end().
    // HostError when it cannot (no record is left then).
    fs::path begin(const ReplacementRecord& record);
    // The replacement is whole or undone: its record goes. Unflushed unless `flush`: a
    // record that a power loss brings back is told finished from what it finds
    // (recover()). HostError when it cannot.
    void end(const fs::path& record, bool flush = false);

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
    struct Recovered {
        std::string line;
        fs::path remove_after;  // the old file set aside, removed once the record is gone
    };
    Recovered recover_one(const ReplacementRecord& r, bool same_boot);
    // The folders, opened (and made) once and held: each replacement works in them.
    int records_dir() const;
    int locks_dir() const;
    fs::path dir_;
    fs::path locks_;
    mutable std::atomic<int> records_fd_{-1};
    mutable std::atomic<int> locks_fd_{-1};
};

}  // namespace mailhost
