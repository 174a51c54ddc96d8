// A folder run over a folder of an IMAP mailbox, through the host's object model: the
// message with an attachment is replaced on the server (a new UID holding the archive,
// its old UID expunged), mail another client marked \Deleted stays, the spool never
// becomes the message's home, and the statistics the run counted survive a restart.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/imap/imap_mailbox.h"
#include "host/imap/imap_profile.h"
#include "host/imap/imap_store.h"
#include "tests/addin/folders/folders_fixture.h"
#include "tests/host/imap/imap_fixture.h"

namespace {

using namespace folders_testing;
using imap_testing::Dovecot;

using imap_testing::message;

class ImapFolderRun : public FoldersTest {
  protected:
    void SetUp() override {
        server = imap_testing::start_tls_server(env.dir().path());
        ASSERT_EQ(server->error(), "");
        account = imap_testing::account_of(
            *server, imap_testing::password_file(env / "password", Dovecot::kPassword));
        FoldersTest::SetUp();
    }
    void prepare_profile(mailhost::Profile& profile) override {
        mailhost::imap::add_store(profile.dir(), account, "Office", "", true, true);
        deliver("INBOX", message("Quarterly", text_bytes(40000, "report")));
        deliver("INBOX", message("Plain"));
        deliver("INBOX", message("Marked elsewhere", text_bytes(20000, "old")));
        // Another client marks a message \Deleted and has not expunged it yet.
        auto server_box = open();
        server_box->select("INBOX");
        server_box->mark_deleted(3);
    }
    void deliver(const std::string& folder, const std::string& bytes) {
        imap_testing::deliver_to(*server, env / ("in-" + std::to_string(++delivered) + ".eml"),
                                 folder, bytes);
    }
    std::unique_ptr<mailhost::imap::Mailbox> open() { return imap_testing::open_mailbox(account); }
    std::unique_ptr<Dovecot> server;
    mailhost::imap::Account account;
    int delivered = 0;
};

TEST_F(ImapFolderRun, TheServerHoldsTheArchiveUnderANewUidAndOthersDeletedMailStays) {
    ASSERT_TRUE(folder("\\\\Office\\Inbox"));
    run("\\\\Office\\Inbox", false, false, true, false);

    auto server_box = open();
    const auto listed = server_box->list("INBOX");
    std::map<std::string, mailhost::imap::MessageSummary> by_subject;
    for (const auto& m : listed) by_subject[m.subject] = m;
    ASSERT_EQ(listed.size(), 3u) << "one copy of each message, none lost";
    const auto& quarterly = by_subject.at("Quarterly");
    EXPECT_GT(quarterly.uid, 3u) << "the changed message is a new message";
    ASSERT_EQ(quarterly.attachments.size(), 1u);
    EXPECT_EQ(quarterly.attachments[0].name, "report.zip");
    EXPECT_EQ(by_subject.at("Plain").uid, 2u);
    // Only the message the run changed was fetched whole: the plain one was passed over
    // by the filter from the listing alone.
    for (auto& store : host->profile().stores()) {
        if (auto* office = dynamic_cast<mailhost::imap::ImapStore*>(store.get())) {
            EXPECT_EQ(office->mailbox().body_counts().messages, 1u);
        }
    }
    // The message another client marked is neither compressed nor expunged.
    const auto& marked = by_subject.at("Marked elsewhere");
    EXPECT_EQ(marked.uid, 3u);
    EXPECT_NE(std::find(marked.flags.begin(), marked.flags.end(), "\\Deleted"), marked.flags.end());

    // The archive holds the original attachment.
    server_box->select("INBOX");
    std::string whole;
    fs::create_directories(env / "fetched");
    server_box->fetch({quarterly.uid}, env / "fetched", [&](std::uint32_t, platform::posix::Fd fd) {
        ASSERT_EQ(platform::posix::read_all(fd.get(), whole), 0);
    });
    const auto stored = mailhost::parse_message(whole);
    ASSERT_EQ(stored.attachments.size(), 1u);
    const fs::path zip = env / "report.zip";
    write_file(zip, stored.attachments[0].content());
    EXPECT_EQ(entries(zip), std::vector<std::string>{"report.txt"});
    EXPECT_EQ(entry_bytes(zip, "report.txt"), text_bytes(40000, "report"));
    EXPECT_EQ(server->faults(), "");

    // The server's mailbox is the default one: the run counted its bytes, and the
    // statistics, kept in its Inbox's hidden message, are read again at the next start.
    const auto counted = state().results.InOriginal;
    EXPECT_EQ(counted, 40000);
    stop();
    state_ = std::make_unique<trimly::ModuleState>();
    start();
    EXPECT_EQ(state().results.InOriginal, counted) << "the statistics survive a restart";
    EXPECT_EQ(open()->list("INBOX").size(), 3u) << "hidden messages stay off the server";
}

TEST_F(ImapFolderRun, RemovalTakesTheAttachmentsOffTheServersCopy) {
    auto inbox = folder("\\\\Office\\Inbox");
    ASSERT_TRUE(inbox);
    auto form = open_dialog("\\\\Office\\Inbox");
    ASSERT_TRUE(form);
    std::vector<std::shared_ptr<mailhost::ItemImpl>> chosen;
    for (auto& item : host->items(inbox))
        if (item->Subject() == "Quarterly") chosen.push_back(item);
    ASSERT_EQ(chosen.size(), 1u);
    host->select(chosen);
    form->check("chkRemove", true);
    answer({sys::vbYes});
    form->click("cmdOK");
    auto server_box = open();
    for (const auto& m : server_box->list("INBOX"))
        if (m.subject == "Quarterly") {
            EXPECT_GT(m.uid, 3u);
            EXPECT_TRUE(m.attachments.empty());
        }
    EXPECT_EQ(server_box->list("INBOX").size(), 3u);
}

// The server goes away in the middle of a run: the run stops at once, says at which
// message of which folder, and loses nothing; after a restart the next run completes.
TEST_F(ImapFolderRun, AServerGoneMidRunStopsTheRunSayingWhereAndTheNextRunCompletes) {
    std::map<std::string, std::string> attached;
    for (int i = 0; i < 6; ++i) {
        const std::string subject = "Doc " + std::to_string(i);
        attached[subject] = text_bytes(30000 + i, "doc");
        deliver("INBOX", message(subject, attached[subject]));
    }
    ASSERT_TRUE(folder("\\\\Office\\Inbox"));
    int polls = 0;
    loop.on_do_events = [&] {
        if (++polls == 4) server->stop();
    };
    run("\\\\Office\\Inbox", false, false, true, false);
    loop.on_do_events = {};
    ASSERT_FALSE(box->shown.empty());
    const std::string told = box->shown.back().text;
    EXPECT_TRUE(told.starts_with("Stopped at the message \"")) << told;
    EXPECT_NE(told.find("in the folder Inbox: the mail store cannot be reached."),
              std::string::npos)
        << told;

    ASSERT_TRUE(server->restart());
    stop();
    state_ = std::make_unique<trimly::ModuleState>();
    start();
    run("\\\\Office\\Inbox", false, false, true, false);
    const auto listed = open()->list("INBOX");
    EXPECT_EQ(listed.size(), 9u) << "one copy of each message, none lost";
    std::map<std::string, int> copies;
    for (const auto& m : listed) {
        ++copies[m.subject];
        if (!attached.count(m.subject)) continue;
        ASSERT_EQ(m.attachments.size(), 1u) << m.subject;
        EXPECT_EQ(m.attachments[0].name, "report.zip") << m.subject;
    }
    for (const auto& [subject, n] : copies) EXPECT_EQ(n, 1) << subject;
}

}  // namespace

int main(int argc, char** argv) {
    // Dovecot serves no mail as root: the test leaves it first.
    if (!testing_support::leave_root_for_dovecot()) return 1;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
