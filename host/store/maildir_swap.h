#pragma once
// Changing a message in a Maildir the way servers expect. Dovecot and its kind index a
// folder by file name: a name is a message (its UID), ",S=" and ",W=" in it are its sizes,
// and the file's modification time is its received date. So a changed message is a new
// file under a new unique name, with the flags the old file has at the swap, its true
// sizes and the old modification time; the old file goes only while it is still the file
// that was read.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/store/fsutil.h"

namespace mailhost {

// The part of a Maildir file name before its ":2,..." info, and that info ("" when none).
std::string_view maildir_base_of(std::string_view file_name);
std::string_view maildir_info_of(std::string_view file_name);

// The sizes Maildir++ names carry: S= the file's bytes, W= its bytes with every line
// ending in CRLF (as Dovecot counts them). HostError when the file cannot be read.
struct MessageSizes {
    long long bytes = 0;
    long long crlf_bytes = 0;
};
MessageSizes message_sizes(const fs::path& file);

// The new name's unique part: `fresh`, with ",S=" and ",W=" of `content` where
// `old_unique` carries them.
std::string unique_with_sizes(const std::string& fresh, std::string_view old_unique,
                              const fs::path& content);

// The file in `maildir`'s cur/ or new/ whose unique part is `unique`.
std::optional<fs::path> find_by_unique(const fs::path& maildir, std::string_view unique);

// Moves the file at `path` to `aside` (a name in the same Maildir's tmp/) when it is
// still the file `expected` stamps; another file found there is put back. Gone: nothing
// is at `path` (renamed or removed by another program meanwhile).
enum class Retire { Retired, Changed, Gone };
Retire retire_if_unchanged(const fs::path& path, const FileStamp& expected, const fs::path& aside);

// Renames without replacing what is at `to`; 0 or errno (EEXIST when something is).
int rename_no_replace(const fs::path& from, const fs::path& to);

}  // namespace mailhost
