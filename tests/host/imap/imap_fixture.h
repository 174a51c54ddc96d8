#pragma once
// A real Dovecot with TLS, its users' mail in the test's folder, and accounts that reach it.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "host/imap/imap_account.h"
#include "host/imap/imap_mailbox.h"
#include "tests/support/dovecot.h"
#include "tests/support/testing.h"

namespace imap_testing {

using testing_support::Dovecot;
namespace fs = std::filesystem;

inline std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// A message with a text body and, when `attachment` is given, one base64 attachment.
inline std::string message(const std::string& subject, const std::string& attachment = {},
                           const std::string& name = "report.txt") {
    std::string m = "From: Ann <ann@example.org>\nTo: Pat <pat@example.org>\nSubject: " + subject +
                    "\nDate: Mon, 14 Dec 2026 10:00:00 +0000\nMIME-Version: 1.0\n";
    if (attachment.empty()) return crlf(m + "Content-Type: text/plain\n\nHello.\n");
    gchar* b64 =
        g_base64_encode(reinterpret_cast<const guchar*>(attachment.data()), attachment.size());
    std::string encoded;
    for (size_t i = 0; b64[i]; ++i) {
        encoded += b64[i];
        if (i % 76 == 75) encoded += '\n';
    }
    g_free(b64);
    m += "Content-Type: multipart/mixed; boundary=\"b1\"\n\n--b1\nContent-Type: text/plain\n\n"
         "See the file.\n--b1\nContent-Type: application/octet-stream; name=\"" +
         name +
         "\"\nContent-Transfer-Encoding: base64\nContent-Disposition: attachment; "
         "filename=\"" +
         name + "\"\n\n" + encoded + "\n--b1--\n";
    return crlf(m);
}

// The steps every IMAP test's setting-up takes, for fixtures of other kinds too (the add-in's
// folder runs, sending).

// A Dovecot with TLS in `dir`/server, each user's mail in `dir`/mail.
inline std::unique_ptr<Dovecot> start_tls_server(const fs::path& dir,
                                                 Dovecot::Options options = {}) {
    options.mail_root = dir / "mail";
    options.tls = true;
    return std::make_unique<Dovecot>(dir / "server", options);
}

// A private file (0600) holding a password, as --password-file takes one.
inline fs::path password_file(const fs::path& path, const std::string& password) {
    testing_support::write_file(path, password + "\n");
    ::chmod(path.c_str(), 0600);
    return path;
}

// The test user's mailbox on the server (imaps, or imap with STARTTLS), its password from
// `password`.
inline mailhost::imap::Account account_of(const Dovecot& server, const fs::path& password,
                                          bool implicit_tls = true) {
    mailhost::imap::Account a = mailhost::imap::parse_account_url(
        std::string(implicit_tls ? "imaps" : "imap") + "://" + Dovecot::kUser +
        "@127.0.0.1:" + std::to_string(implicit_tls ? server.tls_port() : server.port()) + "/");
    a.ca_file = server.ca_file();
    a.password_file = password;
    a.timeout_seconds = 10;
    return a;
}

// Appends to the test user's folder through the server's own tool, as another mail
// program would; the message passes through a file `file` in the test's folder.
inline void deliver_to(const Dovecot& server, const fs::path& file, const std::string& folder,
                       const std::string& bytes) {
    testing_support::write_file(file, bytes);
    const auto r = server.imap("append " + testing_support::shell_quote(folder) + " " +
                               testing_support::shell_quote(file));
    ASSERT_TRUE(r.ok) << r.output;
}

inline std::unique_ptr<mailhost::imap::Mailbox> open_mailbox(const mailhost::imap::Account& a) {
    return std::make_unique<mailhost::imap::Mailbox>(a, mailhost::imap::read_password(a));
}

class ImapTest : public ::testing::Test {
  protected:
    void start(Dovecot::Options options = {}) {
        server_ = start_tls_server(dir_.path(), options);
        ASSERT_EQ(server_->error(), "");
        password_file_ = password_file(dir_.path() / "password", Dovecot::kPassword);
        if (options.master)
            master_password_file_ =
                password_file(dir_.path() / "master-password", Dovecot::kMasterPassword);
    }
    // An administrator's way into `user`'s mailbox: the master user's login (with a master).
    mailhost::imap::Account master_account(const std::string& user) const {
        mailhost::imap::Account a = account();
        a.user = user;
        a.master_user = Dovecot::kMaster;
        a.password_file = master_password_file_;
        return a;
    }
    mailhost::imap::Account account(bool implicit_tls = true) const {
        return account_of(*server_, password_file_, implicit_tls);
    }
    std::unique_ptr<mailhost::imap::Mailbox> open(const mailhost::imap::Account& a) {
        return open_mailbox(a);
    }
    void deliver(const std::string& folder, const std::string& bytes) {
        deliver_to(*server_, dir_.path() / ("in-" + std::to_string(++delivered_) + ".eml"), folder,
                   bytes);
    }
    testing_support::TempDir dir_;
    std::unique_ptr<Dovecot> server_;
    fs::path password_file_;
    fs::path master_password_file_;
    int delivered_ = 0;
};

// Dovecot serves no mail as root: a root test runs as nobody.
inline int run_as_nobody(int argc, char** argv) {
    if (!testing_support::leave_root_for_dovecot()) return 1;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace imap_testing
