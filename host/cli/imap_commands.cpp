/*
 * Carries out the command line's IMAP work: adding a store after a trial login, listing every
 * store's folders, listing one folder's messages, and writing one message to a file. The stores
 * come from the profile through stores_of. Every command that talks to a saved store opens it with
 * open_store, which logs in and settles the replacement journal before anything else touches the
 * server. Paths of the form \\Store\Folder are split into a store name and a folder name, matched
 * against the stores and the server's folder list, and turned into the server's mailbox name.
 */
#include "host/cli/imap_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>

#include "host/imap/imap_mailbox.h"
#include "host/imap/imap_profile.h"
#include "host/imap/imap_replace.h"
#include "platform/base/host_error.h"
#include "platform/base/posix.h"
#include "platform/base/terminal_text.h"
#include "platform/base/text.h"

namespace mailhost {

namespace {

namespace fs = std::filesystem;
using platform::terminal_text;

constexpr int kDone = 0, kFailed = 1, kNotFound = 3;

// Connects and settles what a killed replacement left in this store.
std::unique_ptr<imap::Mailbox> open_store(const fs::path& profile, const imap::StoreEntry& s) {
    // The password is read again from the account's command or file each time a store is opened.
    auto box = std::make_unique<imap::Mailbox>(s.account, imap::read_password(s.account));
    imap::ReplaceJournal journal(imap::journal_dir(profile));
    // Recovery runs before the box is returned, so every caller works on the store after it has
    // been settled. Each line it reports goes both to the profile's host.log and to standard
    // error.
    for (const std::string& line : imap::recover_replacements(*box, journal, s.id)) {
        platform::posix::append_line(profile / "host.log", line);
        std::cerr << "trimly-host: " << line << "\n";
    }
    return box;
}

void print_folders(const std::vector<imap::Folder>& folders) {
    for (const imap::Folder& f : folders) {
        // Indents by (depth + 1) * 2 spaces, so a top-level folder starts two spaces in under the
        // "store" header. This matches print_tree in main, which starts at depth 1. Every IMAP
        // folder is tagged [IPF.Note].
        std::cout << std::string(static_cast<size_t>(f.depth + 1) * 2, ' ')
                  << terminal_text(f.default_type == 6 && f.depth == 0 ? "Inbox" : f.name)
                  << "  [IPF.Note]";
        // Counts are printed only for selectable folders; the others show just a name and a class.
        if (f.selectable)
            std::cout << "  " << f.messages << " message" << (f.messages == 1 ? "" : "s") << ", "
                      << f.unseen << " unread";
        if (f.default_type == 5) std::cout << "  (Sent Items)";
        if (f.default_type == 16) std::cout << "  (Drafts)";
        if (f.default_type == 3) std::cout << "  (Deleted Items)";
        if (f.junk) std::cout << "  (Junk)";
        std::cout << "\n";
    }
}

void print_header(const imap::StoreEntry& s) {
    std::cout << "store " << terminal_text(s.name) << " (IMAP, " << terminal_text(s.account.url())
              << (s.files_sent ? ", sent mail filed here" : "") << ")\n";
}

// \\Store\Folder\Sub -> the store and "Folder\Sub".
bool split_path(const std::string& path, std::string& store, std::string& folder) {
    // Example: \\Mail\Inbox\Sub gives store "Mail" and folder "Inbox\Sub", and \\Mail alone gives
    // folder "Inbox". A path with a single leading backslash returns false, and the caller treats
    // it as no IMAP path.
    if (!path.starts_with("\\\\")) return false;
    const size_t slash = path.find('\\', 2);
    store = path.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
    folder = slash == std::string::npos ? "Inbox" : path.substr(slash + 1);
    return true;
}

// The server's name of the folder the person named ("Inbox\Sub" -> "INBOX.Sub").
const imap::Folder* find_folder(const std::vector<imap::Folder>& folders, std::string wanted) {
    // Backslashes become '/' before the comparison with shown_path. Each folder is tried exactly
    // and then case-insensitively, so the first folder in list order that matches either way wins,
    // even when a later folder matches exactly.
    std::replace(wanted.begin(), wanted.end(), '\\', '/');
    for (const imap::Folder& f : folders)
        if (imap::shown_path(f.path, f.delimiter) == wanted ||
            platform::iequals(imap::shown_path(f.path, f.delimiter), wanted))
            return &f;
    return nullptr;
}

const imap::StoreEntry* find_store(const std::vector<imap::StoreEntry>& stores,
                                   const std::string& name) {
    // Store names must match exactly, case included, and the first entry with that name is used.
    for (const auto& s : stores)
        if (s.name == name) return &s;
    return nullptr;
}

}  // namespace

bool is_imap_address(const std::string& text) {
    return text.starts_with("imap://") || text.starts_with("imaps://");
}

int add_imap_store(const fs::path& profile, const std::string& url, const std::string& name,
                   const ImapOptions& options, bool files_sent) {
    imap::Account a = imap::parse_account_url(url);
    // The command-line options are laid over what the URL gave. A password command arrives as one
    // string and is split into its arguments.
    a.ca_file = options.ca_file;
    a.password_file = options.password_file;
    a.allow_plaintext = options.allow_plaintext;
    a.timeout_seconds = options.timeout_seconds;
    if (!options.password_command.empty())
        a.password_command = imap::split_command(options.password_command);
    // Checked after both sources are set, so either one is enough.
    if (a.password_command.empty() && a.password_file.empty())
        throw platform::HostError(platform::err::kInvalidProcedureCall,
                                  "An IMAP store needs --password-command or --password-file");
    // Reached and logged into before it is kept, so a mistyped address is not stored.
    imap::Mailbox box(a, imap::read_password(a));
    // The folder list is fetched while logged in and printed only after the store has been
    // recorded.
    const auto folders = box.folders();
    box.logout();
    // The profile folder is created only after the server accepted the login.
    fs::create_directories(profile);
    const imap::StoreEntry s =
        imap::add_store(profile, a, name, options.password_command, files_sent, files_sent);
    print_header(s);
    print_folders(folders);
    return kDone;
}

int print_imap_folders(const fs::path& profile) {
    int result = kDone;
    // A store that cannot be reached still prints its header, then its error. The exit code
    // becomes 1, but the stores after it are still listed.
    for (const imap::StoreEntry& s : imap::stores_of(profile)) {
        print_header(s);
        try {
            auto box = open_store(profile, s);
            print_folders(box->folders());
            box->logout();
        } catch (const platform::HostError& e) {
            std::cerr << "trimly-host: " << e.description << "\n";
            result = kFailed;
        }
    }
    return result;
}

namespace {

// A folder named "Store\\Folder" of an IMAP store, open on its server.
struct OpenFolder {
    // The logged-in connection that the listing and fetch commands use and then log out.
    std::unique_ptr<imap::Mailbox> box;
    // The server's own mailbox name, as found in the folder list, not the path the person typed.
    std::string mailbox;
};

// Empty (and why on standard error where the server was reached) when the path names no
// selectable folder of an IMAP store.
std::optional<OpenFolder> open_folder(const fs::path& profile, const std::string& path) {
    std::string store_name, folder_name;
    // A path that is not of the \\Store form, or that names no IMAP store, returns empty without a
    // message. The list command then falls back to the other stores.
    if (!split_path(path, store_name, folder_name)) return std::nullopt;
    const auto stores = imap::stores_of(profile);
    const imap::StoreEntry* s = find_store(stores, store_name);
    if (!s) return std::nullopt;
    // The store is logged into, with recovery, before the folder is looked up.
    OpenFolder open{open_store(profile, *s), {}};
    const auto folders = open.box->folders(false);
    const imap::Folder* f = find_folder(folders, folder_name);
    // A folder that exists but cannot be selected is treated the same as a missing one.
    if (!f || !f->selectable) {
        std::cerr << "trimly-host: no folder " << terminal_text(folder_name) << " in "
                  << terminal_text(s->name) << "\n";
        return std::nullopt;
    }
    open.mailbox = f->mailbox;
    return open;
}

}  // namespace

int list_imap_folder(const fs::path& profile, const std::string& path) {
    auto folder = open_folder(profile, path);
    if (!folder) return kNotFound;
    auto& box = folder->box;
    const std::string mailbox = folder->mailbox;
    // Each message prints as class, subject and "uid N" on one line, followed by one tab-indented
    // line per attachment with its name, size and kind.
    for (const imap::MessageSummary& m : box->list(mailbox)) {
        std::cout << terminal_text(m.message_class) << "\t" << terminal_text(m.subject) << "\t"
                  << "uid " << m.uid << "\n";
        for (const auto& a : m.attachments)
            std::cout << "\t" << terminal_text(a.name) << "\t" << a.size << "\t" << a.kind << "\n";
    }
    box->logout();
    return kDone;
}

int fetch_imap_message(const fs::path& profile, const std::string& path, std::uint32_t uid,
                       const fs::path& out) {
    auto folder = open_folder(profile, path);
    if (!folder) return kNotFound;
    auto& box = folder->box;
    box->select(folder->mailbox);
    bool found = false;
    // The output file's own folder, or "." when out is a bare file name, is handed to fetch as its
    // spool directory.
    const fs::path spool = out.parent_path().empty() ? fs::path(".") : out.parent_path();
    // Only this one UID is requested. found is set only inside the callback, so a UID that fetch
    // does not deliver leaves it false and gives exit 3.
    box->fetch({uid}, spool, [&](std::uint32_t, platform::posix::Fd fd) {
        found = true;
        const auto failure = platform::posix::durable_write(out, [&](int to) {
            // UINT64_MAX as the limit copies the whole message. An ENODATA result from copy_range
            // counts as success here.
            const int e = platform::posix::copy_range(fd.get(), to, UINT64_MAX);
            return e == ENODATA ? 0 : e;
        });
        // A write failure becomes a HostError thrown from inside the callback.
        if (failure)
            throw platform::HostError(platform::err::kDeviceIO,
                                      "cannot write " + out.string() + ": " + failure.text());
    });
    box->logout();
    if (!found) {
        std::cerr << "trimly-host: no message of UID " << uid << " in " << terminal_text(path)
                  << "\n";
        return kNotFound;
    }
    return kDone;
}

}  // namespace mailhost
