#pragma once
// Replacing a message on an IMAP server so that a kill at any moment leaves it exactly
// once: a record in the profile first, then APPEND of the new copy (carrying the record's
// token in an X-Trimly-Replaces header and the old copy's flags and received date), then
// \Deleted and UID EXPUNGE of the old UID alone, then the record goes. The next start
// reads what a killed process left and removes whichever copy is extra.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/imap/imap_mailbox.h"

namespace mailhost::imap {

struct ReplaceRecord {
    std::string store_id;
    std::string mailbox;
    std::uint32_t uidvalidity = 0;
    std::uint32_t old_uid = 0;
    std::string token;  // in the new copy's X-Trimly-Replaces header
    long pid = 0;       // the process replacing
    // A message of the profile filed on the server (old_uid 0): the local file that goes
    // once the copy is there.
    std::filesystem::path local_file;
};

class ReplaceJournal {
  public:
    // Records live in `dir` (<profile>/imap/replacing), one file each.
    explicit ReplaceJournal(std::filesystem::path dir);
    std::filesystem::path begin(const ReplaceRecord& record);
    void end(const std::filesystem::path& record);
    // Records of the store that processes which ended left behind.
    std::vector<std::pair<std::filesystem::path, ReplaceRecord>> left_over(
        const std::string& store_id) const;

  private:
    std::filesystem::path dir_;
};

enum class ReplaceOutcome {
    Replaced,
    Vanished,          // another client removed the message: it is not brought back
    ChangedElsewhere,  // the folder is no longer the one listed (UIDVALIDITY changed)
};

struct ReplaceResult {
    ReplaceOutcome outcome;
    std::uint32_t uid = 0;  // the new copy's UID when replaced
};

// Replaces `old` (listed in `listed`) by the first `size` bytes of `fd`. The folder is
// selected again first; HostError when the connection fails (the record stays and the
// next start settles it) or the server has no UIDPLUS (nothing changed).
ReplaceResult replace_message(Mailbox& box, ReplaceJournal& journal, const std::string& store_id,
                              const FolderState& listed, const MessageSummary& old, int fd,
                              std::uint64_t size);

// Settles what killed processes left for this store; a line for the log for each.
std::vector<std::string> recover_replacements(Mailbox& box, ReplaceJournal& journal,
                                              const std::string& store_id);

}  // namespace mailhost::imap
