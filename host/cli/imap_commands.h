#pragma once
// The command line's work on IMAP stores: adding one, their folders, a folder's listing
// and a message fetched whole. Each returns the command's exit code and writes its
// errors to standard error.
#include <filesystem>
#include <string>

#include "host/imap/imap_account.h"

namespace mailhost {

struct ImapOptions {
    std::string ca_file;
    std::string password_command;
    std::string password_file;
    bool allow_plaintext = false;
    int timeout_seconds = 60;
};

bool is_imap_address(const std::string& text);
// `files_sent`: what the host sends is filed in this mailbox's Sent folder.
int add_imap_store(const std::filesystem::path& profile, const std::string& url,
                   const std::string& name, const ImapOptions& options, bool files_sent);
// Every IMAP store's folders; 1 when one of them could not be reached.
int print_imap_folders(const std::filesystem::path& profile);
// `path` is \\Store\Folder\Sub; 3 when no IMAP store has that name (the caller then
// looks among the other stores).
int list_imap_folder(const std::filesystem::path& profile, const std::string& path);
// Writes the message with that UID (as `list` shows) to `out`.
int fetch_imap_message(const std::filesystem::path& profile, const std::string& path,
                       std::uint32_t uid, const std::filesystem::path& out);

}  // namespace mailhost
