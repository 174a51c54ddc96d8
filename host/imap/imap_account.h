#pragma once
// Where an IMAP mailbox is and how to reach it safely: the store's address
// (imap://USER@HOST[:PORT]/ or imaps://...), the certificate authorities to trust and
// where the password comes from. Nothing here ever holds the password itself.
#include <filesystem>
#include <string>
#include <vector>

namespace mailhost::imap {

struct Account {
    bool implicit_tls = false;  // imaps://: TLS from the first byte
    std::string user;
    std::string host;
    int port = 143;
    std::filesystem::path ca_file;  // empty: the system's certificate store
    // A password over a connection without TLS: only to 127.0.0.1 and only when asked.
    bool allow_plaintext = false;
    std::vector<std::string> password_command;  // run without a shell; its first line
    std::filesystem::path password_file;        // 0600, its first line
    int timeout_seconds = 60;                   // every connect, read and write
    // An administrator's login into `user`'s mailbox: the server's master user, who logs in
    // as "user*master" with the master's password (Dovecot's master-user login).
    std::string master_user;

    // The name the login gives: the user, or "user*master".
    std::string login_name() const;

    // "imaps://ann@mail.example.org/"
    std::string url() const;
    // "ann@mail.example.org" for messages.
    std::string where() const;
};

// Parses imap://USER@HOST[:PORT]/ or imaps://...; HostError (5) with what is wrong. The user
// may be percent-encoded ("ann%40example.org"); a password in the address is refused.
Account parse_account_url(const std::string& url);

// Splits a command line into its words as a shell would read them (quotes and
// backslashes), without running a shell; HostError when the quotes do not close.
std::vector<std::string> split_command(const std::string& command);

}  // namespace mailhost::imap
