#pragma once
// A real Dovecot IMAP server for a test: its own configuration in a folder of the test,
// passwd-file users, mail in Maildir++ trees, listening on 127.0.0.1 on free ports;
// optionally TLS (STARTTLS and imaps) with a certificate of a CA the test makes, and a
// master user. Started by the constructor, stopped by its pid in the destructor.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

class Dovecot {
  public:
    struct Options {
        // One user's mail (kUser's); else each user's in mail_root/<user>.
        std::filesystem::path maildir;
        std::filesystem::path mail_root;
        std::vector<std::string> users{kUser};  // each with kPassword
        bool tls = false;     // STARTTLS on port(), TLS from the start on tls_port()
        bool master = false;  // kMaster may log in as any user ("ann*admin")
        bool uidplus = true;  // false: the server does not offer UIDPLUS
    };
    // `dir` holds the configuration, the server's state and its log; `maildir` the mail.
    Dovecot(const std::filesystem::path& dir, const std::filesystem::path& maildir);
    Dovecot(const std::filesystem::path& dir, const Options& options);
    ~Dovecot();
    Dovecot(const Dovecot&) = delete;
    Dovecot& operator=(const Dovecot&) = delete;

    // Empty when the server runs; else why not.
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    int tls_port() const { return tls_port_; }
    // The CA that signed the server's certificate (for 127.0.0.1), with TLS.
    std::filesystem::path ca_file() const { return dir_ / "ca.pem"; }
    static constexpr const char* kUser = "ann";
    static constexpr const char* kPassword = "Pa55-word";
    static constexpr const char* kMaster = "admin";
    static constexpr const char* kMasterPassword = "trimly-master";
    // Stops the server now (a server that goes away in the middle of a run).
    void stop();
    // Starts it again with the same configuration; false when it does not come up.
    bool restart();
    // The server's error log (empty when it logged none).
    std::string log() const;
    // The lines of its log that report a fault (Error, Panic, Fatal, Warning of a broken
    // file); empty when there are none.
    std::string faults() const;
    // Runs tests/support/imap_tool.py with these arguments after the login; its output.
    struct ToolResult {
        bool ok;
        std::string output;
    };
    ToolResult imap(const std::string& arguments) const;
    // Puts a message into a user's Inbox as a delivery agent would (a file in the Maildir's
    // new/), with the server running or not; needs `mail_root`.
    void deliver_file(const std::string& user, const std::string& bytes);

  private:
    bool start();
    std::filesystem::path dir_;
    std::filesystem::path mail_root_;
    int delivered_ = 0;
    pid_t pid_ = -1;
    int port_ = 0;
    int tls_port_ = 0;
    std::string error_;
};

// The folder tests/support lives in (the sources), for its scripts.
std::filesystem::path support_dir();

// Dovecot serves no mail as root: a test program run as root leaves it (for nobody)
// before its tests run. False (and why on standard error) when it cannot.
bool leave_root_for_dovecot();

}  // namespace testing_support
