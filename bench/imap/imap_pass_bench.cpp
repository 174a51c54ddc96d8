// The same pass over a folder of 10,000 messages in a Maildir store and on a local Dovecot
// over TLS: list the folder, read every message that has an attachment, and replace it
// by a rewritten copy (one header line more), as a folder run does with the messages it
// compresses. Prints both times and their ratio (goal: IMAP at most 1.5 times the Maildir).
//
//   imap_pass_bench [messages=10000]
//
// Runs as nobody when started as root (Dovecot serves no mail to root).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>

#include "bench/support/timing.h"
#include "host/imap/imap_replace.h"
#include "host/store/store.h"
#include "platform/base/host_error.h"
#include "platform/base/posix.h"
#include "tests/support/dovecot.h"
#include "tests/support/testing.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Every third message carries a 24 KB attachment; the others are plain text.
std::string message(int i) {
    std::string m =
        "From: Ann <ann@example.org>\r\nTo: Pat <pat@example.org>\r\nSubject: Message " +
        std::to_string(i) + "\r\nDate: Mon, 14 Dec 2026 10:00:00 +0000\r\n" + "Message-ID: <" +
        std::to_string(i) + "@example.org>\r\nMIME-Version: 1.0\r\n";
    if (i % 3 != 0) return m + "Content-Type: text/plain\r\n\r\n" + std::string(2000, 't') + "\r\n";
    m += "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain"
         "\r\n\r\nSee the file.\r\n--b1\r\nContent-Type: application/octet-stream; "
         "name=\"data.bin\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: "
         "attachment; filename=\"data.bin\"\r\n\r\n";
    for (int line = 0; line < 420; ++line) m += std::string(76, 'A') + "\r\n";
    return m + "--b1--\r\n";
}

bool has_attachment(const std::string& bytes) {
    return bytes.find("Content-Disposition: attachment") != std::string::npos;
}

void fill(const fs::path& maildir, int count) {
    fs::create_directories(maildir / "cur");
    fs::create_directories(maildir / "new");
    fs::create_directories(maildir / "tmp");
    for (int i = 0; i < count; ++i)
        testing_support::write_file(
            maildir / "cur" /
                (std::to_string(1700000000 + i) + ".M1P1Q" + std::to_string(i) + ".bench:2,S"),
            message(i));
}

double maildir_pass(const fs::path& dir, int count, int& replaced) {
    mailhost::Profile profile(dir / "profile");
    auto& store = profile.default_store();
    auto& inbox = *store.default_folder(6);
    fill(inbox.dir, count);
    const auto t0 = Clock::now();
    for (const auto& file : store.list(inbox, false)) {
        const auto stamp = mailhost::stamp_of(file.path);
        std::string bytes;
        if (platform::posix::read_file(file.path, bytes) != 0) continue;
        if (!has_attachment(bytes)) continue;
        store.replace(file, stamp, "X-Bench-Rewritten: yes\r\n" + bytes);
        ++replaced;
    }
    return bench_support::seconds_since(t0);
}

double imap_pass(const fs::path& dir, int count, int& replaced) {
    fill(dir / "mail" / testing_support::Dovecot::kUser, count);
    testing_support::Dovecot::Options options;
    options.mail_root = dir / "mail";
    options.tls = true;
    testing_support::Dovecot server(dir / "server", options);
    if (!server.error().empty()) {
        std::cerr << server.error() << "\n";
        return -1;
    }
    mailhost::imap::Account a = mailhost::imap::parse_account_url(
        "imaps://ann@127.0.0.1:" + std::to_string(server.tls_port()) + "/");
    a.ca_file = server.ca_file();
    const mailhost::imap::Secret password{std::string(testing_support::Dovecot::kPassword)};
    mailhost::imap::ReplaceJournal journal(dir / "journal");
    const fs::path spool = dir / "spool";
    fs::create_directories(spool);
    // Dovecot indexes the new folder on its first look, as it would have long before a
    // real run: that look is not the pass's.
    {
        mailhost::imap::Mailbox warm(a, password);
        warm.select("INBOX");
        warm.logout();
    }
    const auto t0 = Clock::now();
    mailhost::imap::Mailbox box(a, password);
    const auto items = box.list("INBOX");
    const auto listed = box.listed_state();
    std::vector<std::uint32_t> wanted;
    std::map<std::uint32_t, const mailhost::imap::MessageSummary*> by_uid;
    for (const auto& m : items)
        if (!m.attachments.empty()) {
            wanted.push_back(m.uid);
            by_uid[m.uid] = &m;
        }
    // Bodies in chunks, so the spool holds a few hundred at a time.
    for (size_t from = 0; from < wanted.size(); from += 500) {
        const std::vector<std::uint32_t> chunk(
            wanted.begin() + static_cast<long>(from),
            wanted.begin() + static_cast<long>(std::min(wanted.size(), from + 500)));
        std::map<std::uint32_t, platform::posix::Fd> bodies;
        box.fetch(chunk, spool,
                  [&](std::uint32_t uid, platform::posix::Fd fd) { bodies[uid] = std::move(fd); });
        for (auto& [uid, fd] : bodies) {
            std::string bytes = "X-Bench-Rewritten: yes\r\n";
            if (platform::posix::read_all(fd.get(), bytes) != 0) continue;
            platform::posix::Fd out = platform::posix::unnamed_file(spool, "new");
            if (!out || platform::posix::write_all(out.get(), bytes) != 0) continue;
            mailhost::imap::replace_message(box, journal, "bench", listed, *by_uid[uid], out.get(),
                                            bytes.size());
            ++replaced;
        }
    }
    box.logout();
    return bench_support::seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
    // Dovecot serves no mail as root.
    if (!testing_support::leave_root_for_dovecot()) return 1;
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    testing_support::TempDir dir;
    ::setenv("TRIMLY_PROFILE", (dir.path() / "profile").c_str(), 1);
    int maildir_replaced = 0, imap_replaced = 0;
    const double maildir = maildir_pass(dir.path() / "maildir", count, maildir_replaced);
    std::cout << "maildir: " << count << " messages listed, " << maildir_replaced
              << " read and replaced in " << maildir << " s\n";
    try {
        const double imap = imap_pass(dir.path() / "imap", count, imap_replaced);
        if (imap < 0) return 1;
        std::cout << "imap:    " << count << " messages listed, " << imap_replaced
                  << " fetched and replaced in " << imap << " s\n";
        std::printf("imap / maildir: %.2f (goal <= 1.5)\n", imap / maildir);
    } catch (const platform::HostError& e) {
        std::cerr << "imap_pass_bench: " << e.description << "\n";
        return 1;
    }
    return 0;
}
