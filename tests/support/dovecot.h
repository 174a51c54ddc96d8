#pragma once
// A real Dovecot IMAP server for a test: its own configuration in a folder of the test,
// one passwd-file user, mail in a Maildir++ tree, listening on 127.0.0.1 on a free port.
// Started by the constructor, stopped by its pid in the destructor.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace testing_support {

class Dovecot {
  public:
    // `dir` holds the configuration, the server's state and its log; `maildir` the mail.
    Dovecot(const std::filesystem::path& dir, const std::filesystem::path& maildir);
    ~Dovecot();
    Dovecot(const Dovecot&) = delete;
    Dovecot& operator=(const Dovecot&) = delete;

    // Empty when the server runs; else why not.
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    static constexpr const char* kUser = "ann";
    static constexpr const char* kPassword = "trimly-test";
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

  private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string error_;
};

// The folder tests/support lives in (the sources), for its scripts.
std::filesystem::path support_dir();

}  // namespace testing_support
