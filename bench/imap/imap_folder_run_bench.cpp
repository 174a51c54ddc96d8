// The add-in's folder run (its Manage dialog's run, compress with a log, no dialog) over
// the same folder of messages twice: in a Maildir store and on a local Dovecot over TLS as
// the profile's IMAP mailbox. Prints both times, what each run did and what the IMAP
// store fetched, and last the ratio (goal: IMAP at most 1.5 times the Maildir).
//
//   imap_folder_run_bench [messages=10000] [folder to work in, default a new one in /tmp]
//
// Runs as nobody when started as root (Dovecot serves no mail to root).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "addin/lifecycle/connect.h"
#include "bench/support/mail_folder.h"
#include "bench/support/process_stats.h"
#include "bench/support/timing.h"
#include "host/cli/driver.h"
#include "host/imap/imap_profile.h"
#include "host/imap/imap_store.h"
#include "platform/base/host_error.h"
#include "platform/base/time_zone.h"
#include "platform/system/system.h"
#include "tests/support/dovecot.h"
#include "tests/support/testing.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Run {
    double seconds = 0;
    double cpu = 0;  // this process's processor time in the run (the server's not counted)
    trimly::host::FolderRunOutcome outcome;
    mailhost::imap::Mailbox::BodyCounts bodies;
    std::uint64_t bodies_before = 0;  // fetched by the host's start, before the run
};

mailhost::imap::ImapStore* imap_store(mailhost::Driver& host) {
    for (auto& s : host.profile().stores())
        if (auto* imap = dynamic_cast<mailhost::imap::ImapStore*>(s.get())) return imap;
    return nullptr;
}

// Starts the host over the profile with the add-in connected and runs the folder.
Run folder_run(const fs::path& profile, const std::string& path) {
    mailhost::StartOptions options;
    options.profile = profile;
    options.load_addins = false;
    options.ui.message_box = std::make_shared<platform::system::ScriptedMessageBox>(
        std::vector<int>{platform::system::vbYes});
    mailhost::Driver host(options);
    trimly::ModuleState state;
    auto addin = std::make_shared<trimly::Connect>(state);
    host.connect_addin(addin, trimly::kProgId, "Tern Hill Trimly");
    auto folder = host.folder(path);
    trimly::host::FolderRunOptions run;
    Run r;
    if (auto* imap = imap_store(host)) r.bodies_before = imap->mailbox().body_counts().messages;
    const auto t0 = Clock::now();
    const double cpu0 = bench_support::cpu_seconds();
    r.outcome = addin->RunFolder(folder, run);
    r.seconds = bench_support::seconds_since(t0);
    r.cpu = bench_support::cpu_seconds() - cpu0;
    if (auto* imap = imap_store(host)) r.bodies = imap->mailbox().body_counts();
    host.quit();
    return r;
}

void print(const char* side, const Run& r) {
    std::printf(
        "%s %.2f s (processor %.2f s): %ld messages with attachments looked at, %ld changed, "
        "%lld bytes zipped into %lld%s%s\n",
        side, r.seconds, r.cpu, r.outcome.messages_met, r.outcome.messages_changed,
        static_cast<long long>(r.outcome.original_bytes),
        static_cast<long long>(r.outcome.compressed_bytes),
        r.outcome.error.empty() ? "" : "; stopped: ", r.outcome.error.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // Dovecot serves no mail as root.
    if (!testing_support::leave_root_for_dovecot()) return 1;
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (argc > 2) ::setenv("TMPDIR", argv[2], 1);
    testing_support::TempDir dir;
    const fs::path d = dir.path();
    ::setenv("TRIMLY_USER_HIVE", (d / "user.reg").c_str(), 1);
    ::setenv("TRIMLY_MACHINE_HIVE", (d / "machine.reg").c_str(), 1);
    ::setenv("TRIMLY_TEMP", (d / "tmp").c_str(), 1);
    ::setenv("TRIMLY_EVENTLOG", "0", 1);
    platform::read_time_zone_once();  // as trimly-host does at its start
    try {
        // The same messages on both sides: made in the Maildir store, copied as files into
        // the user's Maildir that Dovecot serves.
        const fs::path maildir_profile = d / "maildir" / "profile";
        const fs::path user_mail = d / "imap" / "mail" / testing_support::Dovecot::kUser;
        {
            mailhost::Profile profile(maildir_profile);
            auto& store = profile.default_store();
            auto& inbox = *store.default_folder(6);
            const auto fill = bench_support::fill_folder(store, inbox, count);
            for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(user_mail / sub);
            for (const auto& f : fs::directory_iterator(inbox.dir / "cur"))
                fs::copy_file(f.path(), user_mail / "cur" / f.path().filename());
            std::cout << "folder: " << fill.messages << " messages, " << fill.with_documents
                      << " with two documents to zip\n";
        }
        testing_support::Dovecot::Options options;
        options.mail_root = d / "imap" / "mail";
        options.tls = true;
        testing_support::Dovecot server(d / "imap" / "server", options);
        if (!server.error().empty()) {
            std::cerr << server.error() << "\n";
            return 1;
        }
        mailhost::imap::Account a = mailhost::imap::parse_account_url(
            "imaps://ann@127.0.0.1:" + std::to_string(server.tls_port()) + "/");
        a.ca_file = server.ca_file();
        a.password_file = d / "password";
        testing_support::write_file(a.password_file,
                                    std::string(testing_support::Dovecot::kPassword) + "\n");
        ::chmod(a.password_file.c_str(), 0600);
        // Dovecot indexes the new folder on its first look, as it would have long before a
        // real run: that look is not the run's.
        {
            mailhost::imap::Mailbox warm(a, mailhost::imap::read_password(a));
            warm.select("INBOX");
            warm.logout();
        }
        const fs::path imap_profile = d / "imap" / "profile";
        fs::create_directories(imap_profile);
        mailhost::imap::add_store(imap_profile, a, "Office", "", false, true);

        const Run maildir = folder_run(maildir_profile, "\\Inbox");
        print("maildir:", maildir);
        const Run imap = folder_run(imap_profile, "\\\\Office\\Inbox");
        print("imap:   ", imap);
        std::printf(
            "imap bodies: %llu fetched by %llu ranged commands (%llu of them before the "
            "run)\n",
            static_cast<unsigned long long>(imap.bodies.messages),
            static_cast<unsigned long long>(imap.bodies.commands),
            static_cast<unsigned long long>(imap.bodies_before));
        if (imap.outcome.messages_changed != maildir.outcome.messages_changed)
            std::cerr << "imap_folder_run_bench: the two runs changed different messages\n";
        std::printf("imap / maildir: %.2f\n", imap.seconds / maildir.seconds);
    } catch (const platform::HostError& e) {
        std::cerr << "imap_folder_run_bench: " << e.description << "\n";
        return 1;
    }
    return 0;
}
