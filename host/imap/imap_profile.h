#pragma once
// The IMAP stores of a profile: <profile>/imap/NN/account.ini holds where the mailbox is
// (its address, the CA file, where the password comes from), never the password itself.
// <profile>/imap/replacing/ holds the records of replacements under way.
#include <filesystem>
#include <string>
#include <vector>

#include "host/imap/imap_account.h"

namespace mailhost::imap {

struct StoreEntry {
    std::filesystem::path dir;
    std::string id;    // 32 hex digits, stable
    std::string name;  // shown as the store's top folder
    Account account;
    std::string password_command;  // as given, split into words when run
    bool files_sent = false;       // what the host sends is filed in its Sent folder
    bool mailbox = false;          // the profile's default mailbox, whose Inbox the add-in uses
};

std::vector<StoreEntry> stores_of(const std::filesystem::path& profile_dir);
// Writes a new store's account.ini; HostError when the address is a store already.
StoreEntry add_store(const std::filesystem::path& profile_dir, const Account& account,
                     const std::string& name, const std::string& password_command,
                     bool files_sent = false, bool mailbox = false);
// Points a store at an account again (its address, CA file, password source, master
// user), keeping its id, name and what the profile holds of it.
void set_store_account(const StoreEntry& store, const Account& account,
                       const std::string& password_command);
// Removes the message bodies a store's spool holds (a cache: the server has the messages),
// keeping the hidden messages kept beside them. An administrator's run over many mailboxes
// keeps no copy of anyone's mail.
void drop_cached_bodies(const StoreEntry& store);
std::filesystem::path journal_dir(const std::filesystem::path& profile_dir);

// A folder path as the host shows it ("Inbox", "Work/Ärger"): the Inbox named so, the
// server's delimiter shown as '/'.
std::string shown_path(const std::string& decoded_path, char delimiter);

}  // namespace mailhost::imap
