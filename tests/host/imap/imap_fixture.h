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

class ImapTest : public ::testing::Test {
  protected:
    void start(Dovecot::Options options = {}) {
        options.mail_root = dir_.path() / "mail";
        options.tls = true;
        server_ = std::make_unique<Dovecot>(dir_.path() / "server", options);
        ASSERT_EQ(server_->error(), "");
        password_file_ = dir_.path() / "password";
        testing_support::write_file(password_file_, std::string(Dovecot::kPassword) + "\n");
        ::chmod(password_file_.c_str(), 0600);
        if (options.master) {
            master_password_file_ = dir_.path() / "master-password";
            testing_support::write_file(master_password_file_,
                                        std::string(Dovecot::kMasterPassword) + "\n");
            ::chmod(master_password_file_.c_str(), 0600);
        }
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
        mailhost::imap::Account a = mailhost::imap::parse_account_url(
            std::string(implicit_tls ? "imaps" : "imap") + "://ann@127.0.0.1:" +
            std::to_string(implicit_tls ? server_->tls_port() : server_->port()) + "/");
        a.ca_file = server_->ca_file();
        a.password_file = password_file_;
        a.timeout_seconds = 10;
        return a;
    }
    std::unique_ptr<mailhost::imap::Mailbox> open(const mailhost::imap::Account& a) {
        return std::make_unique<mailhost::imap::Mailbox>(a, mailhost::imap::read_password(a));
    }
    // Appends through the server's own tool, as another mail program would.
    void deliver(const std::string& folder, const std::string& bytes) {
        const fs::path f = dir_.path() / ("in-" + std::to_string(++delivered_) + ".eml");
        testing_support::write_file(f, bytes);
        const auto r = server_->imap("append " + testing_support::shell_quote(folder) + " " +
                                     testing_support::shell_quote(f));
        ASSERT_TRUE(r.ok) << r.output;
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
