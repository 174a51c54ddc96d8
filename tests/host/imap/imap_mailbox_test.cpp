// The IMAP store's client against a real Dovecot: TLS both ways and its refusals, where a
// password may come from, folders with their special uses and decoded names, a listing
// without bodies, a body that arrives in a spool file, and a replacement that touches the
// old message's UID alone.
#include <fcntl.h>
#include <sys/stat.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>

#include "host/imap/imap_replace.h"
#include "host/imap/password.h"
#include "host/imap/sent_filing.h"
#include "platform/base/host_error.h"
#include "platform/base/posix.h"
#include "tests/host/imap/imap_fixture.h"

namespace {

using namespace imap_testing;
using mailhost::imap::Account;
using mailhost::imap::Mailbox;
using platform::HostError;

std::string read_fd(int fd) {
    std::string out;
    EXPECT_EQ(platform::posix::read_all(fd, out), 0);
    return out;
}

const mailhost::imap::Folder* folder(const std::vector<mailhost::imap::Folder>& all,
                                     const std::string& path) {
    for (const auto& f : all)
        if (f.path == path) return &f;
    return nullptr;
}

TEST_F(ImapTest, TlsFromTheStartAndByStarttlsBothCheckTheCertificate) {
    start();
    for (bool implicit_tls : {true, false}) {
        SCOPED_TRACE(implicit_tls ? "imaps" : "imap with STARTTLS");
        auto box = open(account(implicit_tls));
        EXPECT_TRUE(box->connection().encrypted());
        box->logout();
        // Without the test's CA the certificate is one nobody vouches for; under another
        // name than the one it was made for it is some other server's.
        Account untrusted = account(implicit_tls);
        untrusted.ca_file.clear();
        Account misnamed = account(implicit_tls);
        misnamed.host = "localhost";
        for (const Account& refused : {untrusted, misnamed}) {
            try {
                Mailbox m(refused, mailhost::imap::read_password(refused));
                ADD_FAILURE() << "logged in to " << refused.host << " over a certificate "
                              << (refused.ca_file.empty() ? "nobody vouches for"
                                                          : "of another name");
            } catch (const HostError& e) {
                EXPECT_NE(e.description.find("TLS failed"), std::string::npos) << e.description;
            }
        }
    }
}

TEST_F(ImapTest, APasswordGoesInPlainTextOnlyWhenAllowedAndOnlyTo127001) {
    Dovecot::Options options;
    options.mail_root = dir_.path() / "mail";
    Dovecot plain(dir_.path() / "plain", options);
    ASSERT_EQ(plain.error(), "");
    Account a = mailhost::imap::parse_account_url(
        "imap://ann@127.0.0.1:" + std::to_string(plain.port()) + "/");
    const mailhost::imap::Secret password{std::string(Dovecot::kPassword)};
    try {
        Mailbox m(a, password);
        ADD_FAILURE() << "sent a password in plain text without being asked to";
    } catch (const HostError& e) {
        EXPECT_NE(e.description.find("plain text"), std::string::npos) << e.description;
    }
    a.allow_plaintext = true;
    Mailbox m(a, password);
    EXPECT_FALSE(m.connection().encrypted());
    EXPECT_TRUE(m.folders(false).size() >= 1);
    // The same permission never reaches a server elsewhere: "localhost" is a name another
    // resolver may answer differently.
    Account named = a;
    named.host = "localhost";
    EXPECT_THROW(Mailbox(named, password), HostError);
}

TEST_F(ImapTest, ThePasswordComesFromAPrivateFileOrAProgramRunWithoutAShell) {
    start();
    Account a = account();
    a.password_file.clear();
    struct Case {
        const char* what;
        std::string command;
        bool works;
    };
    const fs::path marker = dir_.path() / "shell-ran";
    const std::vector<Case> cases = {
        {"a program and its quoted argument", "printf '%s\\n' " + std::string(Dovecot::kPassword),
         true},
        {"shell syntax stays words", "printf '%s\\n' x; touch " + marker.string(), false},
        {"a failing program", "false", false},
        {"no such program", "/nonexistent/pass", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        a.password_command = mailhost::imap::split_command(c.command);
        if (c.works) {
            EXPECT_NO_THROW(open(a)->logout());
        } else {
            EXPECT_THROW(open(a), HostError);
        }
    }
    EXPECT_FALSE(fs::exists(marker)) << "the command went through a shell";

    a.password_command.clear();
    a.password_file = password_file_;
    ::chmod(password_file_.c_str(), 0644);
    try {
        mailhost::imap::read_password(a);
        ADD_FAILURE() << "a password file others may read was used";
    } catch (const HostError& e) {
        EXPECT_NE(e.description.find("chmod 600"), std::string::npos) << e.description;
    }
}

TEST_F(ImapTest, FoldersComeWithTheirSpecialUsesDecodedNamesAndCounts) {
    start();
    deliver("INBOX", message("One"));
    deliver("INBOX", message("Two"));
    deliver("Sent", message("Sent one"));
    deliver("Work.&AMQ-rger", message("Trouble"));  // "Ärger" below Work
    deliver("Trash", message("Gone"));
    auto box = open(account());
    const auto all = box->folders();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().mailbox, "INBOX");
    EXPECT_EQ(all.front().default_type, 6);
    EXPECT_EQ(all.front().messages, 2u);
    const auto* sent = folder(all, "Sent");
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->default_type, 5);
    EXPECT_EQ(sent->messages, 1u);
    ASSERT_NE(folder(all, "Trash"), nullptr);
    EXPECT_EQ(folder(all, "Trash")->default_type, 3);
    const auto* trouble = folder(all, "Work.\xC3\x84rger");
    ASSERT_NE(trouble, nullptr);
    EXPECT_EQ(trouble->name, "\xC3\x84rger");
    EXPECT_EQ(trouble->depth, 1);
    EXPECT_EQ(trouble->mailbox, "Work.&AMQ-rger");
    EXPECT_EQ(trouble->messages, 1u);
}

TEST_F(ImapTest, TheListingShowsAttachmentsWithoutBodiesAndOpeningSpoolsTheWholeMessage) {
    start();
    std::string large(300 * 1024, '\0');
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 7919) % 251);
    const std::string small_mail = message("=?utf-8?q?Gr=C3=BC=C3=9Fe?=");
    const std::string large_mail = message("Figures", large, "figures.bin");
    deliver("INBOX", small_mail);
    deliver("INBOX", large_mail);
    auto box = open(account());
    const auto items = box->list("INBOX");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].subject,
              "Gr\xC3\xBC\xC3\x9F"
              "e");
    EXPECT_TRUE(items[0].attachments.empty());
    EXPECT_EQ(items[1].subject, "Figures");
    ASSERT_EQ(items[1].attachments.size(), 1u);
    EXPECT_EQ(items[1].attachments[0].name, "figures.bin");
    EXPECT_NEAR(static_cast<double>(items[1].attachments[0].size), large.size(), 1024.0);
    EXPECT_EQ(items[1].size, large_mail.size());

    std::map<std::uint32_t, std::string> bodies;
    box->fetch({items[0].uid, items[1].uid}, dir_.path(),
               [&](std::uint32_t uid, platform::posix::Fd fd) { bodies[uid] = read_fd(fd.get()); });
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[items[0].uid], small_mail);
    EXPECT_EQ(bodies[items[1].uid], large_mail);
}

TEST_F(ImapTest, AReplacementKeepsFlagsAndDateAndRemovesTheOldUidAlone) {
    start();
    deliver("INBOX", message("Keep me deleted"));
    deliver("INBOX", message("Replace me"));
    auto other = open(account());
    other->select("INBOX");
    // Another client marked its message for deletion but has not expunged it.
    other->connection().run("UID STORE 1 +FLAGS (\\Deleted)");
    auto box = open(account());
    auto items = box->list("INBOX");
    ASSERT_EQ(items.size(), 2u);
    box->connection().run("UID STORE " + std::to_string(items[1].uid) + " +FLAGS (\\Flagged)");
    items = box->list("INBOX");
    const auto old = items[1];
    const std::string replacement = message("Replaced");
    platform::posix::Fd fd = platform::posix::unnamed_file(dir_.path(), "r");
    ASSERT_EQ(platform::posix::write_all(fd.get(), replacement), 0);
    const std::uint32_t uid =
        box->append("INBOX", fd.get(), replacement.size(), old.flags, old.internal_date);
    box->select("INBOX");
    box->expunge_uid(old.uid);
    const auto after = box->list("INBOX");
    ASSERT_EQ(after.size(), 2u) << "the other client's deleted message is still there";
    EXPECT_EQ(after[0].subject, "Keep me deleted");
    EXPECT_EQ(after[1].uid, uid);
    EXPECT_EQ(after[1].subject, "Replaced");
    EXPECT_EQ(after[1].internal_date, old.internal_date);
    EXPECT_NE(std::find(after[1].flags.begin(), after[1].flags.end(), "\\Flagged"),
              after[1].flags.end());
}

TEST_F(ImapTest, WithoutUidplusNothingIsReplaced) {
    Dovecot::Options options;
    options.uidplus = false;
    start(options);
    deliver("INBOX", message("Stay"));
    auto box = open(account());
    const auto items = box->list("INBOX");
    const std::string replacement = message("New");
    platform::posix::Fd fd = platform::posix::unnamed_file(dir_.path(), "r");
    ASSERT_EQ(platform::posix::write_all(fd.get(), replacement), 0);
    try {
        box->append("INBOX", fd.get(), replacement.size(), {}, items[0].internal_date);
        ADD_FAILURE() << "appended without a way to learn the new UID";
    } catch (const HostError& e) {
        EXPECT_NE(e.description.find("UIDPLUS"), std::string::npos) << e.description;
    }
    const auto after = box->list("INBOX");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].subject, "Stay");
}

TEST_F(ImapTest, TheMasterUserOpensAnotherUsersMailbox) {
    Dovecot::Options options;
    options.users = {"ann", "bob"};
    options.master = true;
    start(options);
    Account a = account();
    a.password_file.clear();
    const mailhost::imap::Secret master{std::string(Dovecot::kMasterPassword)};
    Mailbox bob(a, master, std::string("bob*") + Dovecot::kMaster);
    bob.create("Sent");
    EXPECT_NE(folder(bob.folders(false), "Sent"), nullptr);
    EXPECT_THROW(Mailbox(a, master, "bob"), HostError) << "the master's password is not bob's";
}

// Runs the replacement program of the kill test to its end; its exit status and what it
// said.
struct RunResult {
    int status = -1;
    std::string said;
};

RunResult replace_run(const Dovecot& server, const fs::path& password, const fs::path& journal) {
    const std::string program =
        (testing_support::build_dir() / "bin" / "imap_replace_run").string();
    const auto r = testing_support::run_command(testing_support::shell_quote(program) + " " +
                                                std::to_string(server.tls_port()) + " " +
                                                testing_support::shell_quote(server.ca_file()) +
                                                " " + testing_support::shell_quote(password) + " " +
                                                testing_support::shell_quote(journal) + " 2>&1");
    return {r.status, r.output};
}

TEST_F(ImapTest, AServerThatStopsMidRunStopsItClearlyAndTheNextRunCompletes) {
    start();
    constexpr int kMessages = 6;
    for (int i = 0; i < kMessages; ++i)
        deliver("INBOX", message("Message " + std::to_string(i), std::string(1000, 'x')));
    auto box = open(account());
    const auto items = box->list("INBOX");
    const auto listed = box->listed_state();
    const fs::path journal = dir_.path() / "journal";
    mailhost::imap::ReplaceJournal records(journal);
    std::map<std::uint32_t, platform::posix::Fd> bodies;
    box->fetch({items[0].uid, items[1].uid}, dir_.path(),
               [&](std::uint32_t uid, platform::posix::Fd fd) { bodies[uid] = std::move(fd); });
    std::vector<std::pair<platform::posix::Fd, size_t>> rewritten;
    for (auto& [uid, fd] : bodies) {
        const std::string bytes = "X-Test-Rewritten: yes\r\n" + read_fd(fd.get());
        rewritten.emplace_back(platform::posix::unnamed_file(dir_.path(), "new"), bytes.size());
        ASSERT_EQ(platform::posix::write_all(rewritten.back().first.get(), bytes), 0);
    }
    mailhost::imap::replace_message(*box, records, "test-store", listed, items[0],
                                    rewritten[0].first.get(), rewritten[0].second);
    server_->stop();
    try {
        mailhost::imap::replace_message(*box, records, "test-store", listed, items[1],
                                        rewritten[1].first.get(), rewritten[1].second);
        ADD_FAILURE() << "replaced over a stopped server";
    } catch (const HostError& e) {
        EXPECT_NE(e.description.find("\"Message 1\" (UID " + std::to_string(items[1].uid) +
                                     ") in the folder INBOX"),
                  std::string::npos)
            << e.description;
    }
    ASSERT_TRUE(server_->restart()) << server_->error();
    // The next run goes on from there and completes.
    const auto r = replace_run(*server_, password_file_, journal);
    ASSERT_EQ(r.status, 0) << r.said;
    auto after = open(account());
    const auto now = after->list("INBOX");
    ASSERT_EQ(now.size(), static_cast<size_t>(kMessages));
    std::map<std::string, int> seen;
    for (const auto& m : now) ++seen[m.subject];
    for (int i = 0; i < kMessages; ++i) EXPECT_EQ(seen["Message " + std::to_string(i)], 1);
    EXPECT_EQ(after->search_header("X-Test-Rewritten", "yes").size(),
              static_cast<size_t>(kMessages));
}

TEST_F(ImapTest, AFolderChangedByAnotherClientIsLeftAsThatClientMadeIt) {
    start();
    deliver("Work", message("First"));
    deliver("Work", message("Second"));
    auto box = open(account());
    auto items = box->list("Work");
    auto listed = box->listed_state();
    const std::string bytes = message("Changed");
    platform::posix::Fd out = platform::posix::unnamed_file(dir_.path(), "new");
    ASSERT_EQ(platform::posix::write_all(out.get(), bytes), 0);
    mailhost::imap::ReplaceJournal records(dir_.path() / "journal");
    // Another client removes the first message: it is not brought back.
    auto other = open(account());
    other->select("Work");
    other->expunge_uid(items[0].uid);
    auto r = mailhost::imap::replace_message(*box, records, "s", listed, items[0], out.get(),
                                             bytes.size());
    EXPECT_EQ(r.outcome, mailhost::imap::ReplaceOutcome::Vanished);
    // The folder is made again (a new UIDVALIDITY): nothing listed before is touched.
    other->connection().run("UNSELECT");
    other->connection().run("DELETE Work");
    other->connection().run("CREATE Work");
    deliver("Work", message("Another first"));
    r = mailhost::imap::replace_message(*box, records, "s", listed, items[1], out.get(),
                                        bytes.size());
    EXPECT_EQ(r.outcome, mailhost::imap::ReplaceOutcome::ChangedElsewhere);
    const auto now = box->list("Work");
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].subject, "Another first");
}

// A server that takes the connection and never answers: the wait ends with an error.
TEST_F(ImapTest, AServerThatNeverAnswersEndsTheWaitWithAnError) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(s, 4), 0);
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
    Account silent = mailhost::imap::parse_account_url(
        "imap://ann@127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/");
    silent.timeout_seconds = 1;
    try {
        mailhost::imap::Connection c(silent);
        ADD_FAILURE() << "a silent server answered";
    } catch (const HostError& e) {
        EXPECT_NE(e.description.find("no answer"), std::string::npos) << e.description;
    }
    ::close(s);
}

// A run of replacements killed at random moments until it completes by itself: every
// message is there exactly once, replaced, and no record is left.
TEST_F(ImapTest, KilledAtAnyMomentEveryMessageIsThereExactlyOnce) {
    start();
    constexpr int kMessages = 8;
    for (int i = 0; i < kMessages; ++i)
        deliver("INBOX", message("Message " + std::to_string(i), std::string(2000 + i, 'x')));
    const fs::path journal = dir_.path() / "journal";
    fs::create_directories(journal);
    const std::string program =
        (testing_support::build_dir() / "bin" / "imap_replace_run").string();
    const std::string port = std::to_string(server_->tls_port());
    std::srand(29);
    int kills = 0;
    for (int attempt = 0; attempt < 60; ++attempt) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(program.c_str(), program.c_str(), port.c_str(), server_->ca_file().c_str(),
                    password_file_.c_str(), journal.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(pid, 0);
        // A moment in a window that widens with each try (up to half a second): early
        // tries land in start-up and the listing on any machine, later ones let the run
        // reach its replacements and, at last, its end.
        ::usleep(static_cast<useconds_t>(std::rand() % (8000 * (attempt + 1))));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status)) {
            ASSERT_EQ(WEXITSTATUS(status), 0) << "the run failed by itself";
            break;
        }
        ++kills;
    }
    EXPECT_GT(kills, 0) << "no run was killed";
    // The last run settles what the one before it left.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(program.c_str(), program.c_str(), port.c_str(), server_->ca_file().c_str(),
                password_file_.c_str(), journal.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    auto box = open(account());
    const auto items = box->list("INBOX");
    std::map<std::string, int> seen;
    for (const auto& m : items) ++seen[m.subject];
    EXPECT_EQ(items.size(), static_cast<size_t>(kMessages));
    for (int i = 0; i < kMessages; ++i)
        EXPECT_EQ(seen["Message " + std::to_string(i)], 1) << "Message " << i;
    EXPECT_EQ(box->search_header("X-Test-Rewritten", "yes").size(), static_cast<size_t>(kMessages));
    size_t records = 0;
    for (const auto& e : fs::directory_iterator(journal))
        if (e.path().extension() == ".replace") ++records;
    EXPECT_EQ(records, 0u);
}

// Filing sent mail on the server, killed at random moments until it completes: every
// message is in the server's Sent folder exactly once and none is left in Sent Items.
TEST_F(ImapTest, SentMailFiledOnTheServerIsThereExactlyOnceAfterKills) {
    start();
    const fs::path profile_dir = dir_.path() / "profile";
    constexpr int kMessages = 8;
    {
        mailhost::Profile profile(profile_dir);
        auto& store = profile.default_store();
        for (int i = 0; i < kMessages; ++i)
            store.add(*store.default_folder(5), false,
                      message("Sent " + std::to_string(i), std::string(3000, 's')));
        mailhost::imap::add_store(profile_dir, account(), "Office", "", true);
    }
    const std::string program = (testing_support::build_dir() / "bin" / "imap_file_sent").string();
    std::srand(31);
    int status = 0, kills = 0;
    auto start_filing = [&] {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(program.c_str(), program.c_str(), profile_dir.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    };
    for (int attempt = 0; attempt < 60; ++attempt) {
        const pid_t pid = start_filing();
        ASSERT_GT(pid, 0);
        // As above: a widening window, so some filing is killed however fast it runs.
        ::usleep(static_cast<useconds_t>(std::rand() % (6000 * (attempt + 1))));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status)) break;
        ++kills;
    }
    if (!WIFEXITED(status)) {
        // A slow machine (a sanitizer build) may not finish within the windows: the last
        // filing runs to its end and settles what the killed ones left.
        const pid_t pid = start_filing();
        ASSERT_GT(pid, 0);
        ::waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the filing never completed";
    EXPECT_GT(kills, 0) << "no filing was killed";
    auto box = open(account());
    std::map<std::string, int> seen;
    for (const auto& f : box->folders(false))
        if (f.default_type == 5)
            for (const auto& m : box->list(f.mailbox)) ++seen[m.subject];
    EXPECT_EQ(seen.size(), static_cast<size_t>(kMessages));
    for (int i = 0; i < kMessages; ++i) EXPECT_EQ(seen["Sent " + std::to_string(i)], 1) << i;
    mailhost::Profile profile(profile_dir);
    auto& store = profile.default_store();
    EXPECT_TRUE(store.list(*store.default_folder(5), false).empty());
}

}  // namespace

int main(int argc, char** argv) {
    return imap_testing::run_as_nobody(argc, argv);
}
