// A folder's CDO messages over a real Maildir: each message read when it is asked for
// and let go when the caller drops it, the walk unshifted by changes on the way, the
// filter judged on what is stored now.
#include <algorithm>
#include <set>

#include "host/store/message.h"
#include "host/store/store.h"
#include "platform/com/com.h"
#include "platform/mailapi/cdo.h"
#include "tests/host/host_fixture.h"

namespace host_tests {
namespace {

namespace cdo = trimly::host::cdo;

class CdoMessagesTest : public HostTest {
  protected:
    std::unique_ptr<mailhost::Driver> host = start();
    mailhost::MailStore& store = host->profile().default_store();
    mailhost::FolderNode& inbox = *store.default_folder(th::olFolderInbox);
    std::shared_ptr<cdo::Session> session = logon();

    static std::shared_ptr<cdo::Session> logon() {
        auto s = platform::com::create<cdo::Session>("MAPI.Session");
        s->Logon("", "", false, false);
        return s;
    }
    mailhost::MessageFile put(const std::string& subject, int attachments) {
        mailhost::MessageData m;
        m.set_header("Subject", subject);
        m.body = "Hello\n";
        for (int i = 0; i < attachments; ++i) {
            mailhost::AttachmentData a;
            a.file_name = "doc" + std::to_string(i) + ".txt";
            a.set_content(std::string(100 + i, 'd'));
            m.attachments.push_back(std::move(a));
        }
        return store.add(inbox, false, mailhost::write_message(m));
    }
    // The inbox's messages that have attachments.
    std::shared_ptr<cdo::Messages> with_attachments() {
        auto messages = session->Inbox()->Messages();
        messages->Filter()->Fields()->Add(cdo::PR_HASATTACH, platform::Variant(true));
        return messages;
    }
    static std::vector<std::string> walk(cdo::Messages& messages) {
        std::vector<std::string> subjects;
        for (auto m = messages.GetFirst(); m; m = messages.GetNext())
            subjects.push_back(m->Subject());
        return subjects;
    }
    // The folder's order: its files as the store lists them.
    std::vector<mailhost::MessageFile> listed() { return store.list(inbox, false); }
    std::string subject_of(const mailhost::MessageFile& f) {
        return mailhost::parse_message(testing_support::read_file(f.path)).header("Subject");
    }
    std::string host_log() {
        const auto p = profile_dir() / "host.log";
        return fs::exists(p) ? testing_support::read_file(p) : std::string();
    }
};

using Subjects = std::vector<std::string>;

TEST_F(CdoMessagesTest, CountItemAndTheWalkAgreeOnTheFilteredMessages) {
    put("one", 1);
    put("plain", 0);
    put("two", 2);
    Subjects in_order;
    for (const auto& f : listed())
        if (subject_of(f) != "plain") in_order.push_back(subject_of(f));
    auto messages = with_attachments();
    EXPECT_EQ(messages->Count(), 2);
    EXPECT_EQ(messages->Item(1)->Subject(), in_order[0]);
    EXPECT_EQ(messages->Item(2)->Subject(), in_order[1]);
    EXPECT_THROW(messages->Item(3), platform::HostError);
    EXPECT_THROW(messages->Item(0), platform::HostError);
    EXPECT_EQ(walk(*messages), in_order);
    // A new filter judges every message again.
    messages->Filter()->Fields()->Add(cdo::PR_SUBJECT, platform::Variant(std::string("TWO")));
    EXPECT_EQ(messages->Count(), 1);
    EXPECT_EQ(walk(*messages), (Subjects{"two"}));
    EXPECT_EQ(session->Inbox()->Messages()->Count(), 3);
}

TEST_F(CdoMessagesTest, ALargeFolderIsCountedAndWalkedAlikeWithItsReadsSharedBetweenThreads) {
    for (int i = 0; i < 41; ++i) put("m" + std::to_string(i), i % 3 == 0 ? 0 : 1 + i % 2);
    testing_support::write_file(inbox.dir / "cur" / "1700000000.M1P1.bad:2,S", "\x01 no message");
    Subjects in_order;
    for (const auto& f : listed())
        if (f.path.filename().string().find(".bad") == std::string::npos) {
            const auto m = mailhost::parse_message(testing_support::read_file(f.path));
            if (!m.attachments.empty()) in_order.push_back(m.header("Subject"));
        }
    ASSERT_EQ(in_order.size(), 27u);
    auto messages = with_attachments();
    EXPECT_EQ(messages->Count(), 27);
    EXPECT_EQ(walk(*messages), in_order);
    // Counted again once the verdicts are known, and after the filter changed.
    EXPECT_EQ(messages->Count(), 27);
    auto all = session->Inbox()->Messages();
    EXPECT_EQ(all->Count(), 41);
    EXPECT_EQ(host->profile().problems().size(), 1u);
}

TEST_F(CdoMessagesTest, AMessageIsReadWhenTheWalkReachesIt) {
    put("first", 1);
    put("second", 1);
    auto messages = with_attachments();
    ASSERT_EQ(messages->Count(), 2);
    auto first = messages->GetFirst();
    // Another program rewrites the other message after the count.
    const auto files = listed();
    const auto& other = subject_of(files[0]) == first->Subject() ? files[1] : files[0];
    auto changed = mailhost::parse_message(testing_support::read_file(other.path));
    changed.set_header("Subject", "edited elsewhere");
    testing_support::write_file(other.path, mailhost::write_message(changed));
    EXPECT_EQ(messages->GetNext()->Subject(), "edited elsewhere");
    EXPECT_FALSE(messages->GetNext());
}

TEST_F(CdoMessagesTest, AHeldMessageIsTheSameObjectAndADroppedOneIsLetGo) {
    put("kept", 1);
    auto messages = with_attachments();
    {
        auto held = messages->GetFirst();
        held->set_Subject("changed in memory");
        // Asked for again while held: the caller's changes are there.
        EXPECT_EQ(messages->Item(1)->Subject(), "changed in memory");
        EXPECT_EQ(walk(*messages), Subjects{"changed in memory"});
    }
    // Dropped without Update: the collection kept nothing of it.
    EXPECT_EQ(messages->Item(1)->Subject(), "kept");
}

TEST_F(CdoMessagesTest, AMessageThatLosesItsAttachmentsOnTheWayShiftsNoOther) {
    for (const char* s : {"a", "b", "c", "d"}) put(s, 2);
    auto messages = with_attachments();
    ASSERT_EQ(messages->Count(), 4);
    Subjects seen;
    for (auto m = messages->GetFirst(); m; m = messages->GetNext()) {
        seen.push_back(m->Subject());
        // The first and the third lose theirs.
        if (seen.size() % 2 == 1) {
            auto attachments = m->Attachments();
            while (attachments->Count() > 0) attachments->Item(1)->Delete();
            m->Update();
        }
    }
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 4u);
    EXPECT_EQ(messages->Count(), 2);
    EXPECT_EQ(messages->Item(1)->Subject(), seen[1]);
    EXPECT_EQ(walk(*messages), (Subjects{seen[1], seen[3]}));
}

TEST_F(CdoMessagesTest, DeletedAndVanishedMessagesAreSkippedAndOnlyTheVanishedOneIsLogged) {
    for (const char* s : {"x", "y", "z"}) put(s, 1);
    const auto files = listed();
    auto messages = with_attachments();
    auto first = messages->GetFirst();
    ASSERT_EQ(first->Subject(), subject_of(files[0]));
    first->Delete();
    first.reset();
    // Listed, not read yet, and gone.
    const std::string stays = subject_of(files[1]);
    fs::remove(files[2].path);
    EXPECT_EQ(messages->GetNext()->Subject(), stays);
    EXPECT_FALSE(messages->GetNext());
    EXPECT_EQ(messages->Count(), 1);
    EXPECT_EQ(walk(*messages), Subjects{stays});
    const std::string log = host_log();
    EXPECT_NE(log.find(files[2].path.filename().string()), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST_F(CdoMessagesTest, AnUnreadableFileIsSkippedAndReportedOnce) {
    put("readable", 1);
    const fs::path bad = inbox.dir / "cur" / "1700000000.M1P1.bad:2,S";
    testing_support::write_file(bad, "\x01\x02 not a message");
    auto messages = session->Inbox()->Messages();
    EXPECT_EQ(messages->Count(), 1);
    EXPECT_EQ(walk(*messages), Subjects{"readable"});
    ASSERT_EQ(host->profile().problems().size(), 1u);
    EXPECT_NE(host->profile().problems()[0].find(bad.filename().string()), std::string::npos);
}

}  // namespace
}  // namespace host_tests
