// The Maildir store: never losing mail, stable identities, unreadable files left alone.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <set>

#include "host/store/file_content.h"
#include "host/store/fsutil.h"
#include "host/store/message.h"
#include "host/store/store.h"
#include "host/store/text_util.h"
#include "platform/base/host_error.h"
#include "platform/base/random.h"
#include "tests/host/host_fixture.h"

namespace host_tests {
namespace {

using mailhost::MessageData;

MessageData simple(const std::string& subject, const std::string& body) {
    MessageData m;
    m.set_header("Subject", subject);
    m.body = body;
    return m;
}

TEST_F(HostTest, ProfileStartsWithAMailboxOfDefaultFolders) {
    mailhost::Profile profile(profile_dir());
    auto& box = profile.default_store();
    EXPECT_EQ(box.info().provider, "Microsoft Exchange Server");
    EXPECT_EQ(box.info().support_mask & 0x4000, 0);
    struct Expect {
        int type;
        const char* name;
        const char* cls;
    };
    for (const Expect& e :
         {Expect{6, "Inbox", "IPF.Note"}, Expect{5, "Sent Items", "IPF.Note"},
          Expect{9, "Calendar", "IPF.Appointment"}, Expect{10, "Contacts", "IPF.Contact"},
          Expect{11, "Journal", "IPF.Journal"}, Expect{13, "Tasks", "IPF.Task"},
          Expect{16, "Drafts", "IPF.Note"}, Expect{3, "Deleted Items", "IPF.Note"}}) {
        auto* f = box.default_folder(e.type);
        ASSERT_NE(f, nullptr) << e.name;
        EXPECT_EQ(f->name, e.name);
        EXPECT_EQ(f->container_class, e.cls);
    }
}

TEST_F(HostTest, IdentitiesSurviveARestartAndOddFolderNamesRoundTrip) {
    std::string store_id, folder_id, entry_id;
    const std::vector<std::string> names{"cur", ".hidden", "a/b", "100%", "Größe"};
    {
        mailhost::Profile profile(profile_dir());
        auto& box = profile.default_store();
        auto& inbox = *box.default_folder(6);
        for (const auto& n : names) box.add_folder(inbox, n, "IPF.Note");
        store_id = box.info().id;
        folder_id = inbox.id;
        auto file = box.add(inbox, false, mailhost::write_message(simple("kept", "x")));
        entry_id = box.entry_id(inbox, file);
    }
    mailhost::Profile again(profile_dir());
    auto* box = again.find_store(store_id);
    ASSERT_NE(box, nullptr);
    auto* inbox = box->find_folder(folder_id);
    ASSERT_NE(inbox, nullptr);
    std::vector<std::string> found;
    for (auto& c : inbox->children) found.push_back(c->name);
    std::vector<std::string> want = names;
    std::sort(want.begin(), want.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, want);
    auto loc = box->parse_entry_id(entry_id);
    ASSERT_TRUE(loc);
    EXPECT_EQ(loc->folder, inbox);
    EXPECT_TRUE(box->find(*inbox, false, loc->unique));
}

TEST_F(HostTest, DamagedStoreIsLeftOutAndTheOthersOpen) {
    fs::path broken;
    {
        mailhost::Profile profile(profile_dir());
        broken = profile_dir() / "stores" / "02-personal";
        profile.add_store(mailhost::StoreKind::Personal, "Personal Folders");
    }
    testing_support::write_file(broken / "store.ini", "name=Personal Folders\n");
    mailhost::Profile again(profile_dir());
    EXPECT_EQ(again.stores().size(), 1u);
    EXPECT_TRUE(again.default_store().default_folder(6));
    EXPECT_EQ(testing_support::read_file(broken / "store.ini"), "name=Personal Folders\n");
}

// A folder another program made that cannot be given its metadata is left out, as it
// is; the rest of the store opens.
TEST_F(HostTest, FolderThatCannotTakeItsMetadataIsLeftOut) {
    fs::path inbox_dir;
    {
        mailhost::Profile profile(profile_dir());
        inbox_dir = profile.default_store().default_folder(6)->dir;
    }
    const fs::path odd = inbox_dir / "Odd";
    fs::create_directories(odd / "cur");
    fs::create_directories(odd / "new");
    testing_support::write_file(odd / "tmp", "not a folder");
    mailhost::Profile again(profile_dir());
    auto* inbox = again.default_store().default_folder(6);
    ASSERT_NE(inbox, nullptr);
    EXPECT_TRUE(inbox->children.empty());
    EXPECT_FALSE(fs::exists(odd / ".folder"));
    EXPECT_EQ(testing_support::read_file(odd / "tmp"), "not a folder");
    EXPECT_NE(testing_support::read_file(profile_dir() / "host.log").find("Odd"),
              std::string::npos);
}

// A store made later never takes the folder of a damaged one, even the only mailbox's.
TEST_F(HostTest, NewStoreNeverReusesTheFolderOfADamagedOne) {
    fs::path mailbox;
    {
        mailhost::Profile profile(profile_dir());
        mailbox = profile.default_store().root().dir.parent_path();
    }
    testing_support::write_file(mailbox / "store.ini", "name=Damaged\n");
    const std::string inbox_meta = testing_support::read_file(mailbox / "mail" / ".folder");
    for (size_t start = 1; start <= 2; ++start) {
        mailhost::Profile again(profile_dir());
        ASSERT_EQ(again.stores().size(), start);
        for (auto& s : again.stores()) EXPECT_NE(s->root().dir.parent_path(), mailbox);
        if (start == 1) again.add_store(mailhost::StoreKind::Personal, "Personal Folders");
    }
    EXPECT_EQ(testing_support::read_file(mailbox / "store.ini"), "name=Damaged\n");
    EXPECT_EQ(testing_support::read_file(mailbox / "mail" / ".folder"), inbox_meta);
}

TEST_F(HostTest, UnreadableMessageIsReportedAndLeftAsItIs) {
    fs::path inbox_dir;
    {
        mailhost::Profile profile(profile_dir());
        inbox_dir = profile.default_store().default_folder(6)->dir;
    }
    const std::string garbage = "\x01\x02 this is not a message\n\nat all\n";
    const fs::path bad = inbox_dir / "cur" / "1700000000.M1P1Q1.elsewhere:2,S";
    testing_support::write_file(bad, garbage);
    const auto before = mailhost::stamp_of(bad);
    {
        auto host = start();
        auto inbox = host->default_folder(th::olFolderInbox);
        auto items = inbox->Items();
        EXPECT_EQ(items->Count(), 0);
        // Saving other mail in the same folder leaves the unreadable file alone.
        auto note = items->Add("IPM.Note");
        note->set_Subject("fine");
        note->Save();
        EXPECT_EQ(inbox->Items()->Count(), 1);
        ASSERT_EQ(host->profile().problems().size(), 1u);
        EXPECT_NE(host->profile().problems()[0].find(bad.filename().string()), std::string::npos);
    }
    EXPECT_EQ(testing_support::read_file(bad), garbage);
    EXPECT_EQ(mailhost::stamp_of(bad), before);
    EXPECT_NE(testing_support::read_file(profile_dir() / "host.log").find("unreadable"),
              std::string::npos);
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// host.log names an unreadable file once, not at every start, and again once another
// program changed it.
TEST_F(HostTest, UnreadableMessageIsLoggedOnceUntilItChanges) {
    fs::path inbox_dir;
    {
        mailhost::Profile profile(profile_dir());
        inbox_dir = profile.default_store().default_folder(6)->dir;
    }
    const fs::path bad = inbox_dir / "cur" / "1700000000.M1P1Q1.elsewhere:2,S";
    testing_support::write_file(bad, "\x01 not a message\n");
    auto list_inbox = [&] {
        auto host = start();
        EXPECT_EQ(host->default_folder(th::olFolderInbox)->Items()->Count(), 0);
        EXPECT_EQ(host->profile().problems().size(), 1u);
    };
    auto logged = [&] {
        return count_of(testing_support::read_file(profile_dir() / "host.log"), "unreadable");
    };
    list_inbox();
    list_inbox();
    EXPECT_EQ(logged(), 1u);
    testing_support::write_file(bad, "\x01 still not a message\n");
    list_inbox();
    list_inbox();
    EXPECT_EQ(logged(), 2u);
}

// Encoded line breaks in a received message's headers and names decode to real ones;
// rewriting the message must not turn them into header lines or part boundaries.
TEST_F(HostTest, DecodedLineBreaksDoNotReshapeARewrittenMessage) {
    fs::path inbox_dir;
    {
        mailhost::Profile profile(profile_dir());
        inbox_dir = profile.default_store().default_folder(6)->dir;
    }
    const fs::path file = inbox_dir / "cur" / "1700000000.M1P1Q1.elsewhere:2,S";
    testing_support::write_file(
        file,
        "Subject: hostile\n"
        "Message-ID: =?utf-8?q?<a@b>=0D=0ABcc:_eve1@example.org?=\n"
        "References: =?utf-8?q?<a@b>=0ABcc:_eve2@example.org?=\n"
        "MIME-Version: 1.0\n"
        "Content-Type: multipart/mixed; boundary=\"BB\"\n\n"
        "--BB\nContent-Type: text/plain\n\nbody\n"
        "--BB\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
        "Content-Disposition: attachment; filename*=utf-8''f%0D%0A%0D%0Ainjected.txt\n"
        "Content-Id: <=?utf-8?q?a=0ABcc:_eve3@example.org?=>\n\nYWJj\n--BB--\n");
    auto host = start();
    auto items = host->items(host->default_folder(th::olFolderInbox));
    ASSERT_EQ(items.size(), 1u);
    items[0]->set_Mileage("changed");
    items[0]->Save();
    const std::string bytes = testing_support::read_file(items[0]->file()->path);
    EXPECT_EQ(bytes.find("\nBcc:"), std::string::npos) << bytes;
    const MessageData again = mailhost::parse_message(bytes);
    ASSERT_EQ(again.attachments.size(), 1u);
    EXPECT_EQ(again.attachments[0].content(), "abc");
    EXPECT_EQ(again.attachments[0].file_name.find('\n'), std::string::npos);
}

// Text whose bytes do not fit its declared charset (8-bit text sent as us-ascii, broken
// UTF-8) keeps every character when the message is rewritten.
TEST_F(HostTest, MislabelledBodyTextSurvivesARewrite) {
    fs::path inbox_dir;
    {
        mailhost::Profile profile(profile_dir());
        inbox_dir = profile.default_store().default_folder(6)->dir;
    }
    testing_support::write_file(
        inbox_dir / "cur" / "1700000000.M1P1Q1.elsewhere:2,S",
        "Subject: old mailer\nMIME-Version: 1.0\n"
        "Content-Type: multipart/alternative; boundary=\"A\"\n\n"
        "--A\nContent-Type: text/plain; charset=us-ascii\n"
        "Content-Transfer-Encoding: 8bit\n\nGr\xfc\xdf"
        "e\n"
        "--A\nContent-Type: text/html; charset=utf-8\n\n<p>caf\xe9</p>\n--A--\n");
    {
        auto host = start();
        auto items = host->items(host->default_folder(th::olFolderInbox));
        ASSERT_EQ(items.size(), 1u);
        items[0]->set_Mileage("changed");
        items[0]->Save();
    }
    auto host = start();
    auto items = host->items(host->default_folder(th::olFolderInbox));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->Body(), "Gr\u00fc\u00dfe");
    EXPECT_EQ(items[0]->HTMLBody(), "<p>caf\u00e9</p>");
}

// Another process reading the folder while the host rewrites a message always finds
// exactly one whole message, old or new, never a part of one and never none. A changed
// message is a new file, so a file listed may be gone when it is read: the reader then
// lists again, as Maildir readers do.
TEST_F(HostTest, ReaderInAnotherProcessSeesWholeMessagesDuringReplaces) {
    mailhost::Profile profile(profile_dir());
    auto& box = profile.default_store();
    auto& inbox = *box.default_folder(6);
    auto version = [](int n) {
        std::string body;
        for (int i = 0; i < 2000; ++i) body += "version " + std::to_string(n) + "\n";
        return simple("version " + std::to_string(n), body);
    };
    auto file = box.add(inbox, false, mailhost::write_message(version(0)));
    const fs::path stop = env / "stop";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int reads = 0;
        while (!fs::exists(stop) || reads < 50) {
            auto files = box.list(inbox, false);
            if (files.size() != 1) ::_exit(2);
            std::string bytes;
            try {
                bytes = mailhost::read_all(files[0].path);
            } catch (const platform::HostError& e) {
                if (e.number != platform::err::kFileNotFound) ::_exit(5);
                continue;
            }
            try {
                const MessageData m = mailhost::parse_message(bytes);
                const std::string subject = m.header("Subject");
                if (m.body.size() < 2000 || m.body.substr(0, subject.size()) != subject) ::_exit(3);
            } catch (...) {
                ::_exit(4);
            }
            ++reads;
        }
        ::_exit(0);
    }
    for (int n = 1; n <= 200; ++n) {
        const auto done =
            box.replace(file, mailhost::stamp_of(file.path), mailhost::write_message(version(n)));
        ASSERT_EQ(done.outcome, mailhost::MailStore::Outcome::Replaced);
        EXPECT_NE(done.file.unique, file.unique);
        file = done.file;
    }
    testing_support::write_file(stop, "");
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A process killed at any stage of replacing a message leaves the old message or the
// new one, whole, and shown once; the next start finishes or undoes the replacement
// from its record and leaves nothing else that a reader would take for mail.
struct KillCase {
    const char* stage;
    const char* survivor;     // what a reader sees right after the kill
    const char* after_start;  // and after the next start
};

class KillDuringReplace : public HostTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KillDuringReplace, LeavesTheOldOrTheNewMessage) {
    mailhost::Profile profile(profile_dir());
    auto& box = profile.default_store();
    auto& inbox = *box.default_folder(6);
    std::string big_new;
    while (big_new.size() < 2 * 1024 * 1024) big_new += "a line of the new message body\n";
    auto file = box.add(inbox, false, mailhost::write_message(simple("old", "old body")));

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const std::string stage = GetParam().stage;
        mailhost::set_write_hook([stage](std::string_view s) {
            if (s == stage) ::kill(::getpid(), SIGKILL);
        });
        box.replace(file, mailhost::stamp_of(file.path),
                    mailhost::write_message(simple("new", big_new)));
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    auto subject_of = [](const std::vector<mailhost::MessageFile>& files) {
        if (files.size() != 1) return "(" + std::to_string(files.size()) + " messages)";
        return mailhost::parse_message(mailhost::read_all(files[0].path)).header("Subject");
    };
    EXPECT_EQ(subject_of(box.list(inbox, false)), GetParam().survivor);
    // The next start clears what the killed writer left half written.
    mailhost::Profile again(profile_dir());
    auto& folder = *again.default_store().default_folder(6);
    const auto files = again.default_store().list(folder, false);
    EXPECT_EQ(subject_of(files), GetParam().after_start);
    if (std::string(GetParam().after_start) == "new" && files.size() == 1) {
        EXPECT_EQ(mailhost::parse_message(mailhost::read_all(files[0].path)).body.size(),
                  big_new.size());
    }
    EXPECT_TRUE(fs::is_empty(inbox.dir / "tmp"));
    EXPECT_EQ(std::distance(fs::directory_iterator(inbox.dir / "cur"), fs::directory_iterator()),
              1);
    EXPECT_TRUE(!fs::exists(profile_dir() / "replacing") ||
                fs::is_empty(profile_dir() / "replacing"));
}

INSTANTIATE_TEST_SUITE_P(
    Stages, KillDuringReplace,
    ::testing::Values(KillCase{"written", "old", "old"}, KillCase{"recorded", "old", "old"},
                      KillCase{"linked", "old", "new"}, KillCase{"retired", "new", "new"},
                      KillCase{"flushed", "new", "new"}, KillCase{"ended", "new", "new"}),
    [](const auto& test_info) { return std::string(test_info.param.stage); });

// What a replacement killed, or cut off by a power loss, can leave on disk: each state
// built by hand, then the next start's recovery. A power loss keeps any of the steps
// that were not flushed yet (the record's own removal, the move aside's trace in tmp/,
// either rename before the one flush of cur/), so it can leave states a kill cannot;
// the record's boot tells the two apart. Every state ends with the message once, whole,
// or (when another program removed it) not at all; nothing of the replacement stays.
struct LeftState {
    const char* label;
    // What is on disk, words of: "record" (whole) or "cut-record" (cut short while
    // written), "other-boot" (the record is from before the machine last started), "old"
    // (cur/<old>), "aside" (tmp/<tmp>.old), "theirs" (that old file is another program's
    // version, not the one read), "new" (cur/<new>), "tmp" (tmp/<tmp>).
    const char* left;
    const char* survivor;  // the message's subject after the start; "" for none
};

class RecoveryFrom : public HostTest, public ::testing::WithParamInterface<LeftState> {};

TEST_P(RecoveryFrom, LeavesOneWholeMessage) {
    std::set<std::string> left;
    for (auto word : mailhost::split(GetParam().left, ' ')) left.emplace(word);
    auto has = [&](const char* what) { return left.count(what) > 0; };
    if (mailhost::this_boot().empty()) GTEST_SKIP() << "the kernel names no boot here";
    // A writer that has ended: its files and its record are no running process's.
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const std::string tmp_name =
        "1797000000.M1P" + std::to_string(ended) + "Q1." + mailhost::maildir_host();
    fs::path dir;
    {
        mailhost::Profile profile(profile_dir());
        auto& box = profile.default_store();
        auto& inbox = *box.default_folder(6);
        dir = inbox.dir;
        const auto old = box.add(inbox, false, mailhost::write_message(simple("old", "old body")));
        const fs::path aside = dir / "tmp" / (tmp_name + ".old");
        const fs::path filed = dir / "cur" / (tmp_name + ":2,S");
        if (has("record") || has("cut-record")) {
            const fs::path record =
                profile.replacements().begin({dir,
                                              "cur/" + old.path.filename().string(),
                                              mailhost::stamp_of(old.path),
                                              tmp_name,
                                              tmp_name,
                                              {}});
            std::string text = testing_support::read_file(record);
            if (has("other-boot")) text.replace(0, text.find('\n'), "boot=another-boot");
            if (has("cut-record")) text.resize(text.find("new="));
            testing_support::write_file(record, text);
        }
        if (has("aside")) fs::rename(old.path, aside);
        if (!has("old") && !has("aside")) fs::remove(old.path);
        if (has("theirs")) {
            // Another program's edit: a new file under the name.
            const fs::path where = has("aside") ? aside : old.path;
            testing_support::write_file(dir / "their-edit",
                                        mailhost::write_message(simple("theirs", "edited")));
            fs::rename(dir / "their-edit", where);
        }
        const std::string fresh = mailhost::write_message(simple("new", "new body"));
        if (has("new")) testing_support::write_file(filed, fresh);
        if (has("tmp")) {
            if (has("new"))
                fs::create_hard_link(filed, dir / "tmp" / tmp_name);
            else
                testing_support::write_file(dir / "tmp" / tmp_name, fresh);
        }
    }
    mailhost::Profile again(profile_dir());
    auto& folder = *again.default_store().default_folder(6);
    std::vector<std::string> subjects;
    for (const auto& f : again.default_store().list(folder, false))
        subjects.push_back(mailhost::parse_message(mailhost::read_all(f.path)).header("Subject"));
    if (*GetParam().survivor)
        EXPECT_EQ(subjects, std::vector<std::string>{GetParam().survivor});
    else
        EXPECT_TRUE(subjects.empty()) << ::testing::PrintToString(subjects);
    EXPECT_EQ(message_files(dir).size(), subjects.size());
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    EXPECT_TRUE(!fs::exists(profile_dir() / "replacing") ||
                fs::is_empty(profile_dir() / "replacing"));
}

INSTANTIATE_TEST_SUITE_P(
    States, RecoveryFrom,
    ::testing::Values(
        LeftState{"NothingFiledYet", "record old tmp", "old"},
        LeftState{"ARecordCutShort", "cut-record old tmp", "old"},
        LeftState{"ARecordCutShortByAPowerLoss", "cut-record other-boot old tmp", "old"},
        LeftState{"FiledBesideTheOld", "record old new", "new"},
        LeftState{"FiledBesideTheOldByALink", "record old new tmp", "new"},
        LeftState{"FiledBesideTheOldThenAPowerLoss", "record other-boot old new", "new"},
        LeftState{"FiledBesideTheirEdit", "record old theirs new", "theirs"},
        LeftState{"FiledAndOldSetAside", "record aside new", "new"},
        LeftState{"FiledAndTheirEditSetAside", "record aside theirs new", "theirs"},
        LeftState{"SetAsideAndTheFilingLost", "record other-boot aside tmp", "old"},
        LeftState{"SetAsideBeforeAnythingFiled", "record aside tmp", "old"},
        LeftState{"TheNewAloneAfterAPowerLoss", "record other-boot new", "new"},
        LeftState{"TheNewAloneInThisBoot", "record new", ""},
        LeftState{"TheOldRemovedBeforeFiling", "record tmp", ""},
        LeftState{"TheRecordGoneTheOldStillAside", "aside new", "new"}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

// A forked child makes names and random bytes of its own, though its parent kept both
// its process number and a pool of random bytes from before the fork.
TEST_F(HostTest, AForkedChildNamesAndDrawsAsItself) {
    const std::string before = mailhost::maildir_unique();
    EXPECT_NE(before.find("P" + std::to_string(::getpid()) + "Q"), std::string::npos) << before;
    (void)platform::random_bytes(8);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const std::string text = mailhost::maildir_unique() + "\n" + platform::random_bytes(16);
        const bool sent =
            ::write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(out[1]);
    const std::string parents = platform::random_bytes(16);
    std::string got;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) got.append(buf, n);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const size_t line = got.find('\n');
    ASSERT_NE(line, std::string::npos);
    EXPECT_NE(got.find("P" + std::to_string(pid) + "Q"), std::string::npos) << got.substr(0, line);
    EXPECT_NE(got.substr(line + 1), parents);
}

// Another writer changes the message between our read and our replace, at each stage of
// the replacement, as Maildir writers do (a new file renamed over the old name): its
// change is kept, ours is refused, and the folder holds the message once.
class ChangedMidReplace : public HostTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ChangedMidReplace, TheOtherWritersChangeIsKeptAndOursRefused) {
    mailhost::Profile profile(profile_dir());
    auto& box = profile.default_store();
    auto& inbox = *box.default_folder(6);
    const auto file = box.add(inbox, false, mailhost::write_message(simple("ours", "read")));
    const std::string theirs = mailhost::write_message(simple("theirs", "their edit"));
    const std::string stage = GetParam();
    bool struck = false;
    mailhost::set_write_hook([&](std::string_view s) {
        if (s != stage || struck) return;
        struck = true;
        const fs::path tmp = inbox.dir / "tmp" / "their-edit";
        testing_support::write_file(tmp, theirs);
        fs::rename(tmp, file.path);
    });
    const auto done = box.replace(file, mailhost::stamp_of(file.path),
                                  mailhost::write_message(simple("ours", "our edit")));
    mailhost::set_write_hook({});
    ASSERT_TRUE(struck);
    EXPECT_EQ(done.outcome, mailhost::MailStore::Outcome::ChangedElsewhere);
    const auto files = box.list(inbox, false);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(testing_support::read_file(files[0].path), theirs);
    EXPECT_EQ(std::distance(fs::directory_iterator(inbox.dir / "cur"), fs::directory_iterator()),
              1);
    EXPECT_TRUE(fs::is_empty(inbox.dir / "tmp"));
}

INSTANTIATE_TEST_SUITE_P(Stages, ChangedMidReplace,
                         ::testing::Values("written", "recorded", "linked"));

// Only files of writers of this machine that no longer run leave tmp/: a running
// writer's, another machine's (on shared storage) and names without a process stay.
TEST_F(HostTest, StartRemovesOnlyWhatEndedWritersLeft) {
    fs::path tmp;
    {
        mailhost::Profile profile(profile_dir());
        tmp = profile.default_store().default_folder(6)->dir / "tmp";
    }
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const std::string host = mailhost::maildir_host();
    const std::string dead = "1797000000.M1P" + std::to_string(ended) + "Q1." + host;
    const std::string dead_meta =
        "1797000000.M2P" + std::to_string(ended) + "Q2." + host + ".folder";
    const std::string running = "1797000000.M3P" + std::to_string(::getpid()) + "Q3." + host;
    const std::string elsewhere = "1797000000.M4P" + std::to_string(ended) + "Q4." + host + "x";
    const std::string other_program = "1797000000.123_4." + host;
    for (const auto& name : {dead, dead_meta, running, elsewhere, other_program})
        testing_support::write_file(tmp / name, "partial");

    // Settings and replacement records are written to ".<file>.<unique>" first; a writer
    // killed before the rename leaves that copy, and the record never counted.
    const fs::path replacing = profile_dir() / "replacing";
    fs::create_directories(replacing);
    const fs::path dead_record = replacing / ("." + dead + ".replace." + dead);
    const fs::path dead_settings = profile_dir() / (".profile.ini." + dead);
    const fs::path running_record = replacing / ("." + running + ".replace." + running);
    for (const auto& p : {dead_record, dead_settings, running_record})
        testing_support::write_file(p, "partial");

    mailhost::Profile again(profile_dir());
    EXPECT_FALSE(fs::exists(tmp / dead));
    EXPECT_FALSE(fs::exists(tmp / dead_meta));
    for (const auto& name : {running, elsewhere, other_program})
        EXPECT_TRUE(fs::exists(tmp / name)) << name;
    EXPECT_FALSE(fs::exists(dead_record));
    EXPECT_FALSE(fs::exists(dead_settings));
    EXPECT_TRUE(fs::exists(running_record));
}

// A message written as a stream that cannot be written whole is filed nowhere: nothing
// half written in cur/, nothing left in tmp/, and a message it was to replace stays.
struct FailedWriteCase {
    const char* label;
    bool replacing;
    // A file size limit stops the writer (as a full disk would) instead of an error
    // raised by the writer itself.
    bool file_limit;
};

class FailedStreamedWrite : public HostTest,
                            public ::testing::WithParamInterface<FailedWriteCase> {};

TEST_P(FailedStreamedWrite, LeavesNothingBehind) {
    mailhost::Profile profile(profile_dir());
    auto& box = profile.default_store();
    auto& inbox = *box.default_folder(6);
    const std::string old_text = mailhost::write_message(simple("old", "old body"));
    std::optional<mailhost::MessageFile> old;
    if (GetParam().replacing) old = box.add(inbox, false, old_text);
    // An attachment of 1 MiB in a spool file, written from there into the message.
    MessageData big = simple("new", "new body");
    mailhost::AttachmentData a;
    a.file_name = "big.bin";
    a.set_source(
        mailhost::FileContent::copy_of(write("big.bin", std::string(1 << 20, 'b')), env / "spool"));
    big.attachments.push_back(a);

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        platform::FileWriter writer;
        if (GetParam().file_limit) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{256 * 1024, 256 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            writer = [&](int fd) { mailhost::write_message(big, fd); };
        } else {
            writer = [](int fd) {
                [[maybe_unused]] const auto n = ::write(fd, "From: half", 10);
                throw platform::HostError(platform::err::kPermissionDenied, "stopped");
            };
        }
        try {
            if (old)
                box.replace(*old, mailhost::stamp_of(old->path), writer);
            else
                box.add(inbox, false, writer);
        } catch (const platform::HostError&) {
            ::_exit(0);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write did not fail; 2: not a HostError";
    EXPECT_TRUE(fs::is_empty(inbox.dir / "tmp"));
    const auto files = box.list(inbox, false);
    if (old) {
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(testing_support::read_file(files[0].path), old_text);
    } else {
        EXPECT_TRUE(files.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedStreamedWrite,
    ::testing::Values(FailedWriteCase{"new_message_writer_fails", false, false},
                      FailedWriteCase{"replacement_writer_fails", true, false},
                      FailedWriteCase{"new_message_over_the_file_limit", false, true},
                      FailedWriteCase{"replacement_over_the_file_limit", true, true}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

}  // namespace
}  // namespace host_tests
