/*
 * Reads and writes the IMAP stores a profile keeps as numbered directories under its imap
 * directory, each holding one account.ini. stores_of lists them in directory-name order. add_store
 * and set_store_account write the ini through put_account, so every store records its account keys
 * the same way. add_store also rereads every store so that only one store keeps the sent flag and
 * one keeps the default flag. shown_path turns a decoded server folder path into the form the host
 * displays.
 */
#include "host/imap/imap_profile.h"

#include <algorithm>
#include <cstdio>

#include "host/store/store.h"
#include "host/store/text_util.h"
#include "platform/base/host_error.h"
#include "platform/base/text.h"

namespace mailhost::imap {

namespace fs = std::filesystem;

std::vector<StoreEntry> stores_of(const fs::path& profile_dir) {
    std::vector<StoreEntry> out;
    std::error_code ec;
    std::vector<fs::path> dirs;
    // The error code keeps a missing imap directory from throwing: the profile then has no stores
    // and the result is empty. Only directories that already hold an account.ini count as stores.
    for (const auto& e : fs::directory_iterator(profile_dir / "imap", ec))
        if (e.is_directory() && fs::exists(e.path() / "account.ini")) dirs.push_back(e.path());
    // Sorting by path gives a stable order, so "01" comes before "02".
    std::sort(dirs.begin(), dirs.end());
    for (const fs::path& d : dirs) {
        IniMap ini = read_ini(d / "account.ini");
        StoreEntry s;
        s.dir = d;
        s.id = ini["id"];
        s.name = ini["name"];
        try {
            s.account = parse_account_url(ini["url"]);
        } catch (const platform::HostError&) {
            continue;  // a damaged entry keeps the others usable
        }
        s.account.ca_file = ini["ca-file"];
        s.account.password_file = ini["password-file"];
        s.account.allow_plaintext = ini["allow-plaintext"] == "1";
        s.account.master_user = ini["master-user"];
        s.password_command = ini["password-command"];
        s.files_sent = ini["sent"] == "1";
        s.mailbox = ini["mailbox"] == "1";
        if (!s.password_command.empty())
            s.account.password_command = split_command(s.password_command);
        out.push_back(std::move(s));
    }
    return out;
}

namespace {

// ca-file and password-file are written as absolute paths, so they still resolve when the process
// runs from another working directory. An empty one is written as empty rather than resolved.
void put_account(IniMap& ini, const Account& account, const std::string& password_command) {
    ini["url"] = account.url();
    ini["ca-file"] =
        account.ca_file.empty() ? std::string() : fs::absolute(account.ca_file).string();
    ini["password-command"] = password_command;
    ini["password-file"] = account.password_file.empty()
                               ? std::string()
                               : fs::absolute(account.password_file).string();
    ini["allow-plaintext"] = account.allow_plaintext ? "1" : "0";
    ini["master-user"] = account.master_user;
}

}  // namespace

void set_store_account(const StoreEntry& store, const Account& account,
                       const std::string& password_command) {
    // The ini is read first, so keys put_account does not touch (id, name, sent, mailbox) keep
    // their values.
    IniMap ini = read_ini(store.dir / "account.ini");
    put_account(ini, account, password_command);
    write_ini(store.dir / "account.ini", ini);
}

StoreEntry add_store(const fs::path& profile_dir, const Account& account, const std::string& name,
                     const std::string& password_command, bool files_sent, bool mailbox) {
    unsigned long number = 0;
    for (const StoreEntry& s : stores_of(profile_dir)) {
        if (s.account.url() == account.url())
            throw platform::HostError(platform::err::kInvalidProcedureCall,
                                      account.url() + " is a store of this profile already");
        // The new directory number is one above the highest number found. With stores "01" and
        // "03" this is 3, giving "04". A name that is not a number counts as 0.
        number = std::max(number, std::strtoul(s.dir.filename().c_str(), nullptr, 10));
    }
    char dir_name[16];
    std::snprintf(dir_name, sizeof dir_name, "%02lu", number + 1);
    StoreEntry s;
    s.dir = profile_dir / "imap" / dir_name;
    s.id = random_hex(16);
    s.name = name.empty() ? account.where() : name;
    s.account = account;
    s.password_command = password_command;
    s.files_sent = files_sent;
    s.mailbox = mailbox;
    // The new directory has no account.ini until the end, so the loop below skips it and clears
    // the flags only on the other stores.
    fs::create_directories(s.dir);
    // One mailbox takes what is sent, one is the default: a new one marked takes over.
    for (const StoreEntry& other : stores_of(profile_dir)) {
        IniMap ini = read_ini(other.dir / "account.ini");
        const bool sent_taken = files_sent && ini["sent"] == "1";
        const bool default_taken = mailbox && ini["mailbox"] == "1";
        if (!sent_taken && !default_taken) continue;
        if (sent_taken) ini["sent"] = "0";
        if (default_taken) ini["mailbox"] = "0";
        write_ini(other.dir / "account.ini", ini);
    }
    // Keys written here are the ones stores_of reads back, with the flags stored as "1" or "0".
    IniMap ini{{"id", s.id},
               {"name", s.name},
               {"sent", files_sent ? "1" : "0"},
               {"mailbox", mailbox ? "1" : "0"}};
    put_account(ini, account, password_command);
    write_ini(s.dir / "account.ini", ini);
    return s;
}

void drop_cached_bodies(const StoreEntry& store) {
    std::error_code ec;
    // Errors are kept in ec, so a missing spool or subfolder, or a file that cannot be removed, is
    // skipped rather than stopping the run.
    for (const auto& folder : fs::directory_iterator(store.dir / "spool", ec))
        for (const char* sub : {"cur", "new", "tmp"})
            for (const auto& file : fs::directory_iterator(folder.path() / sub, ec))
                fs::remove(file.path(), ec);
}

fs::path journal_dir(const fs::path& profile_dir) {
    return profile_dir / "imap" / "replacing";
}

std::string shown_path(const std::string& decoded_path, char delimiter) {
    if (platform::iequals(decoded_path, "INBOX")) return "Inbox";
    std::string out = decoded_path;
    // A zero delimiter (a server with no hierarchy) leaves the path as it is. For "INBOX.Work"
    // with '.', the result is "INBOX/Work", and the check below turns it into "Inbox/Work".
    if (delimiter && delimiter != '/') std::replace(out.begin(), out.end(), delimiter, '/');
    // The size test needs at least one character after "INBOX/". Replacing only the first 5
    // characters keeps the slash.
    if (out.size() > 6 && platform::iequals(std::string_view(out).substr(0, 6), "INBOX/"))
        out.replace(0, 5, "Inbox");
    return out;
}

}  // namespace mailhost::imap
