#pragma once
// Folder trees that other mail programs write, read as they wrote them:
//
//   Maildir++ (Dovecot's default, Courier)   top/{cur,new,tmp}          the INBOX
//                                            top/.Work.Projects/        "Work" > "Projects"
//   nested (Dovecot LAYOUT=fs, mutt)         top/Work/Projects/{cur,new,tmp}
//
// Folder names on disk are modified UTF-7 (RFC 3501) where Dovecot and Courier put
// non-ASCII names; names that are not valid modified UTF-7 are taken as they are.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mailhost {

enum class TreeLayout { MaildirPlusPlus, Nested };

// "maildir++" / "fs", as store.ini keeps it.
std::string layout_name(TreeLayout layout);
std::optional<TreeLayout> layout_from(std::string_view name);

// A directory with cur/ and new/.
bool is_maildir(const std::filesystem::path& dir);

// Maildir++ when the top holds ".Name" Maildirs or is a Maildir without subfolder
// Maildirs; nested when Maildirs lie in plain subdirectories; nothing when the
// directory holds no Maildir at all.
std::optional<TreeLayout> detect_layout(const std::filesystem::path& top);

struct TreeFolder {
    std::vector<std::string> names;  // decoded, from the top: {"Work", "Projects"}
    std::string key;                 // its directory relative to the top: ".Work.Projects"
    bool maildir = false;            // false: only the parent of others (no messages)
};

struct TreeScan {
    bool top_is_maildir = false;
    std::vector<TreeFolder> folders;  // parents before their children, siblings by name
};

// Reads the folder tree without writing anything.
TreeScan scan_tree(const std::filesystem::path& top, TreeLayout layout);

// The directory (relative to the top) a new folder named `name` gets under the folder
// at `parent_key` ("" for the top level). Raises HostError for a name the layout cannot
// hold (empty, a separator, a leading dot).
std::string child_key(TreeLayout layout, const std::string& parent_key, const std::string& name);

// RFC 3501 modified UTF-7. decode gives nothing when the text is not valid modified UTF-7.
std::string encode_mutf7(std::string_view utf8);
std::optional<std::string> decode_mutf7(std::string_view text);

// The GetDefaultFolder number a mail program's conventional folder name stands for
// (case-insensitive): INBOX 6, Sent / Sent Items / Sent Messages 5, Drafts 16,
// Trash / Deleted Items / Deleted Messages 3; 0 for any other name (Junk among them).
int conventional_default_type(std::string_view name);

}  // namespace mailhost
