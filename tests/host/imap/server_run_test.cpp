// trimly-host server-run against a real Dovecot with passwd-file users and a master user:
// every mailbox named runs once through the master-user login, a run killed midway goes
// on where it stopped, a mailbox that fails is reported and retried while the others
// complete, and the master password appears nowhere.
#include <signal.h>
#include <sys/wait.h>

#include <map>

#include "host/store/message.h"
#include "platform/base/posix.h"
#include "platform/com/com.h"
#include "tests/host/imap/imap_fixture.h"
#include "tests/support/archives.h"

namespace {

using namespace imap_testing;
using testing_support::read_file;

// expect_mailbox_done counts Inbox messages whose subject starts with this prefix as the run's
// logs and leaves them out of the subject tally, so a run can file its log into the very mailbox
// it shrinks without disturbing the three-subject check.
constexpr const char* kLogSubject = "Trimly Compress Attachments Log - ";

// Pads to two digits: 7 gives "user07", 12 gives "user12", so the twenty users run from user01 to
// user20.
std::string user_name(int i) {
    return "user" + std::string(i < 10 ? "0" : "") + std::to_string(i);
}

// The report text is built from the user's name, so comparing an archive entry with
// report_of(user) also shows that no user received another user's report.
std::string report_of(const std::string& user) {
    return testing_support::text_bytes(30000, "report of " + user);
}

class ServerRunTest : public ImapTest {
  protected:
    // The users' mail: a report (attachment), a note without one, a letter with a photo.
    void start_with(const std::vector<std::string>& users) {
        // master = true lets the server accept the master-user login that arguments puts in the
        // URL; each user then gets a report, a plain note and a letter with a photo.
        Dovecot::Options o;
        o.users = users;
        o.master = true;
        start(o);
        for (const std::string& u : users) {
            // No attachment name is given here; expect_mailbox_done later expects this attachment
            // inside the archive as report.txt.
            server_->deliver_file(u, message("Report", report_of(u)));
            server_->deliver_file(u, message("Note"));
            server_->deliver_file(u, message("Letter", std::string(20000, 'p'), "photo.bmp"));
        }
        platform::com::register_server(
            (testing_support::build_dir() / "bin/libtrimly.so").string());
    }
    // The first test runs with this file and expects exit status 0, so a line beginning with #
    // does not make server-run fail.
    void users_file(const std::vector<std::string>& users) {
        std::string text = "# the mailboxes to shrink\n";
        for (const std::string& u : users) text += u + "\n";
        testing_support::write_file(dir_.path() / "users", text);
    }
    // The login URL carries only the master user name and the TLS port; the master password goes
    // in through --password-file, so expect_no_password_kept can require that it never appears in
    // the output. extra is appended last, e.g. {"--folder", "/"}.
    std::vector<std::string> arguments(int jobs, const std::vector<std::string>& extra) const {
        std::vector<std::string> a{TRIMLY_HOST_EXE,
                                   "--profile",
                                   (dir_.path() / "admin").string(),
                                   "server-run",
                                   "imaps://" + std::string(Dovecot::kMaster) +
                                       "@127.0.0.1:" + std::to_string(server_->tls_port()) + "/",
                                   "--users",
                                   (dir_.path() / "users").string(),
                                   "--password-file",
                                   master_password_file_.string(),
                                   "--ca-file",
                                   server_->ca_file().string(),
                                   "--jobs",
                                   std::to_string(jobs)};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    // status is the exit code, or the negated signal number when the process was killed; SIGKILL
    // gives -SIGKILL.
    struct Ran {
        int status;
        std::string output;
    };
    // Runs server-run; `kill_when` is asked after each piece of output and kills it with
    // SIGKILL when it answers true.
    Ran server_run(int jobs, const std::function<bool()>& kill_when = {},
                   const std::vector<std::string>& extra = {}) {
        platform::posix::Fd out;
        const pid_t pid = platform::posix::spawn_worker(arguments(jobs, extra), out);
        EXPECT_GT(pid, 0);
        Ran ran{-1, {}};
        char buf[4096];
        // Reads until end of file. EINTR is retried, and any other read error ends the loop; the
        // child is still reaped below either way.
        for (ssize_t n; (n = ::read(out.get(), buf, sizeof buf)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            ran.output.append(buf, static_cast<size_t>(n));
            // kill_when is asked once per chunk that is read, not once per line. After the kill
            // the loop stops reading, and waitpid collects the killed child.
            if (kill_when && kill_when()) {
                ::kill(pid, SIGKILL);
                break;
            }
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Exit 1 becomes 1. Death by SIGKILL becomes -SIGKILL, which the first test asserts.
        ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        return ran;
    }
    std::string state() const {
        return read_file(dir_.path() / "admin" / "server-run" / "server-run.state");
    }
    // The search resumes one character past each match, so overlapping matches count: count("aaa",
    // "aa") is 2. "done\t" cannot overlap itself.
    static size_t count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    // Every message of the user's Inbox once, each attachment in its archive with its
    // original bytes; the number of run logs there.
    size_t expect_mailbox_done(const std::string& user) {
        // Logs in as the master user on behalf of user. Each of the three subjects must appear
        // exactly once, so a replacement that left both the old and the new copy would fail here.
        auto box = std::make_unique<mailhost::imap::Mailbox>(
            master_account(user), mailhost::imap::read_password(master_account(user)));
        std::map<std::string, int> subjects;
        size_t logs = 0;
        std::map<std::string, std::uint32_t> uid_of;
        for (const auto& m : box->list("INBOX")) {
            if (m.subject.starts_with(kLogSubject)) {
                ++logs;
                continue;
            }
            ++subjects[m.subject];
            uid_of[m.subject] = m.uid;
        }
        EXPECT_EQ(subjects, (std::map<std::string, int>{{"Letter", 1}, {"Note", 1}, {"Report", 1}}))
            << user;
        const std::map<std::string, std::pair<std::string, std::string>> originals{
            {"Report", {"report.txt", report_of(user)}},
            {"Letter", {"photo.bmp", std::string(20000, 'p')}}};
        // INBOX is selected before fetching by the UIDs that list returned for it.
        box->select("INBOX");
        // The per-user spool lives outside dir_/admin, so expect_no_mail_kept, which scans only
        // admin, does not count these test copies.
        const fs::path spool = dir_.path() / ("fetched-" + user);
        fs::create_directories(spool);
        for (const auto& [subject, original] : originals) {
            std::string whole;
            box->fetch({uid_of[subject]}, spool, [&](std::uint32_t, platform::posix::Fd fd) {
                ASSERT_EQ(platform::posix::read_all(fd.get(), whole), 0);
            });
            const auto stored = mailhost::parse_message(whole);
            EXPECT_EQ(stored.attachments.size(), 1u) << user << " " << subject;
            // Skips indexing attachments[0] once the count check above has already failed.
            if (stored.attachments.size() != 1) continue;
            const fs::path zip = spool / (subject + ".zip");
            // The stored attachment is written out and opened as a zip; it must hold exactly the
            // original file name, with the original bytes.
            testing_support::write_file(zip, stored.attachments[0].content());
            EXPECT_EQ(testing_support::entries(zip), std::vector<std::string>{original.first})
                << user << " " << subject;
            EXPECT_EQ(testing_support::entry_bytes(zip, original.first), original.second)
                << user << " " << subject;
        }
        box->logout();
        return logs;
    }
    // The run keeps no copy of anyone's mail: its spools hold no message files.
    void expect_no_mail_kept() {
        // Any regular file under admin whose path contains /spool/ fails the test, except those
        // whose path also contains /.hidden/.
        for (const auto& f : fs::recursive_directory_iterator(dir_.path() / "admin")) {
            if (f.is_regular_file() && f.path().string().find("/spool/") != std::string::npos &&
                f.path().string().find("/.hidden/") == std::string::npos)
                ADD_FAILURE() << "a copy of a message stays: " << f.path();
        }
    }
    // The combined output and every regular file the run left under admin, including its state
    // file and logs, are searched for the master password.
    void expect_no_password_kept(const std::string& output) {
        EXPECT_EQ(output.find(Dovecot::kMasterPassword), std::string::npos);
        for (const auto& f : fs::recursive_directory_iterator(dir_.path() / "admin")) {
            if (!f.is_regular_file()) continue;
            EXPECT_EQ(read_file(f.path()).find(Dovecot::kMasterPassword), std::string::npos)
                << f.path();
        }
    }
    testing_support::IsolatedEnvironment env_;
    // TRIMLY_EVENTLOG is set to 0 for as long as the fixture lives.
    testing_support::ScopedEnv no_event_log_{"TRIMLY_EVENTLOG", "0"};
};

TEST_F(ServerRunTest, ARunKilledMidwayAndRestartedDoesEveryMailboxOnce) {
    std::vector<std::string> users;
    for (int i = 1; i <= 20; ++i) users.push_back(user_name(i));
    start_with(users);
    users_file(users);

    // Killed once four mailboxes are recorded done, with others under way.
    const Ran killed = server_run(2, [&] { return count(state(), "done\t") >= 4; });
    ASSERT_EQ(killed.status, -SIGKILL) << killed.output;
    // A snapshot taken after the kill. A user counts as done before only with a full
    // "done\t<user>\t" record.
    const std::string done_at_kill = state();
    std::vector<std::string> done_before;
    for (const auto& u : users)
        if (done_at_kill.find("done\t" + u + "\t") != std::string::npos) done_before.push_back(u);
    ASSERT_GE(done_before.size(), 4u) << done_at_kill;
    // At least one mailbox must be left over, or the resumed run would have nothing to prove.
    ASSERT_LT(done_before.size(), users.size()) << "the kill came after the end";

    const Ran resumed = server_run(2);
    ASSERT_EQ(resumed.status, 0) << resumed.output;
    // The resumed run's header reports how many of the 20 it takes as already done, and the number
    // must match the snapshot.
    EXPECT_NE(resumed.output.find("20 mailbox(es): " + std::to_string(done_before.size()) +
                                  " done in an earlier run"),
              std::string::npos)
        << resumed.output;
    for (const auto& u : done_before) {
        // A mailbox done before the kill must not start again. It must still appear in the
        // summary, as its name followed by two spaces.
        EXPECT_EQ(resumed.output.find("] " + u + ": started"), std::string::npos)
            << u << " was done and ran again\n"
            << resumed.output;
        EXPECT_NE(resumed.output.find(u + "  "), std::string::npos) << resumed.output;
    }
    // After the resume, every one of the 20 users has a done record.
    EXPECT_EQ(count(state(), "done\t"), users.size()) << state();
    EXPECT_NE(resumed.output.find("done in an earlier run"), std::string::npos) << resumed.output;

    for (const auto& u : users) {
        const size_t logs = expect_mailbox_done(u);
        // Users that were under way at the kill may hold more than one log; those done before the
        // kill must hold exactly one, from the killed run.
        EXPECT_GE(logs, 1u) << u << ": the run's log is in the user's own Inbox";
        if (std::find(done_before.begin(), done_before.end(), u) != done_before.end()) {
            EXPECT_EQ(logs, 1u) << u << " ran again after it was done";
        }
    }
    expect_no_password_kept(killed.output + resumed.output);
    expect_no_mail_kept();
    EXPECT_EQ(server_->faults(), "");
}

TEST_F(ServerRunTest, AMailboxThatFailsIsReportedAndRetriedWhileTheOthersComplete) {
    start_with({"ann", "bob"});
    users_file({"ann", "ghost", "bob"});  // ghost has no mailbox on the server

    // The whole mailbox of each, every folder.
    const Ran first = server_run(2, {}, {"--folder", "/"});
    // Exit status 1 means at least one mailbox failed while the run itself completed.
    EXPECT_EQ(first.status, 1) << first.output;
    EXPECT_NE(first.output.find("ghost: FAILED"), std::string::npos) << first.output;
    // The summary is taken to start at the last line beginning with "user"; within it ghost is
    // marked failed with the reason, and ann and bob each end in "  done".
    const auto summary = first.output.substr(first.output.rfind("\nuser"));
    EXPECT_NE(summary.find("ghost"), std::string::npos) << summary;
    EXPECT_NE(summary.find("FAILED: IMAP store"), std::string::npos)
        << "the summary says why: " << summary;
    EXPECT_EQ(count(summary, "  done\n"), 2u) << summary;

    // The second run gets one job. ghost is its only mailbox to run, so it starts again and fails
    // again (status 1), while ann is not restarted.
    const Ran second = server_run(1, {}, {"--folder", "/"});
    EXPECT_EQ(second.status, 1) << second.output;
    EXPECT_NE(second.output.find("3 mailbox(es): 2 done in an earlier run, 1 to run"),
              std::string::npos)
        << second.output;
    EXPECT_NE(second.output.find("] ghost: started"), std::string::npos) << second.output;
    EXPECT_EQ(second.output.find("] ann: started"), std::string::npos) << second.output;
    for (const std::string u : {"ann", "bob"})
        EXPECT_EQ(expect_mailbox_done(u), 1u) << u << ": one run, one log";
    expect_no_password_kept(first.output + second.output);
    expect_no_mail_kept();
}

TEST_F(ServerRunTest, AWrongUsersFileRunsNothing) {
    start_with({"ann"});
    testing_support::write_file(dir_.path() / "users", "ann\nbob smith\n");
    const Ran ran = server_run(1);
    // Status 2 for a bad users file, and no state file is created, so no mailbox was started.
    EXPECT_EQ(ran.status, 2) << ran.output;
    EXPECT_NE(ran.output.find("line 2: the user name bob smith holds a blank"), std::string::npos)
        << ran.output;
    EXPECT_FALSE(fs::exists(dir_.path() / "admin" / "server-run" / "server-run.state"));
}

}  // namespace

int main(int argc, char** argv) {
    return imap_testing::run_as_nobody(argc, argv);
}
