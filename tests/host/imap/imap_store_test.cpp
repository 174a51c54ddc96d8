// The IMAP store as the object model sees it: listing a folder reads no body (the
// connection's own counts show it), opening a message fetches its body with those of the
// next messages of its kind by one ranged command, and a message another client removed
// after the listing opens as gone.
#include "host/imap/imap_store.h"

#include <algorithm>
#include <map>

#include "host/imap/imap_profile.h"
#include "host/store/message.h"
#include "tests/host/imap/imap_fixture.h"

namespace {

using namespace imap_testing;

class ImapStoreTest : public ImapTest {
  protected:
    void SetUp() override {
        start();
        // Two with attachments around one without, then a fourth with one.
        deliver("INBOX", message("First", std::string(300000, 'a'), "a.bin"));
        deliver("INBOX", message("Plain"));
        deliver("INBOX", message("Third", std::string(200000, 'c'), "c.bin"));
        deliver("INBOX", message("Fourth", std::string(100000, 'd'), "d.bin"));
        profile_ = std::make_unique<mailhost::Profile>(dir_.path() / "profile");
        const auto entry =
            mailhost::imap::add_store(profile_->dir(), account(), "Office", "", false, false);
        store_ = std::make_unique<mailhost::imap::ImapStore>(
            *profile_, entry, mailhost::imap::read_password(account()));
        for (auto& c : store_->root().children)
            if (c->name == "Inbox") inbox_ = c.get();
        ASSERT_NE(inbox_, nullptr);
    }
    const mailhost::imap::Mailbox::BodyCounts& counts() { return store_->mailbox().body_counts(); }
    size_t spooled() const {
        size_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(inbox_->dir / "cur", ec)) {
            (void)e;
            ++n;
        }
        return n;
    }
    std::unique_ptr<mailhost::Profile> profile_;
    std::unique_ptr<mailhost::imap::ImapStore> store_;
    mailhost::FolderNode* inbox_ = nullptr;
};

TEST_F(ImapStoreTest, AListingFetchesNoBodyAndOpeningOneFetchesItsKindByOneRange) {
    const auto files = store_->list(*inbox_, false);
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(counts().commands, 0u) << "the listing sent no body fetch";
    EXPECT_EQ(spooled(), 0u);
    // The filter's view comes from the listing alone.
    const auto summary = store_->listed_summary(files[0]);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->top.header("Subject"), "First");
    EXPECT_EQ(summary->attachments, 1);
    EXPECT_EQ(store_->listed_summary(files[1])->attachments, 0);
    EXPECT_EQ(counts().commands, 0u);

    // Opening the first brings it and the other two with attachments, in one command.
    const auto first = store_->relocate(files[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(mailhost::parse_message_file(first->path).header("Subject"), "First");
    EXPECT_EQ(counts().commands, 1u);
    EXPECT_EQ(counts().messages, 3u);
    EXPECT_TRUE(store_->relocate(files[2]));
    EXPECT_TRUE(store_->relocate(files[3]));
    EXPECT_EQ(counts().commands, 1u) << "read ahead: no round trip per message";
    // The message without attachments comes when it is opened itself.
    const auto plain = store_->find(*inbox_, false, files[1].unique);
    ASSERT_TRUE(plain);
    EXPECT_EQ(mailhost::parse_message_file(plain->path).header("Subject"), "Plain");
    EXPECT_EQ(counts().commands, 2u);
    EXPECT_EQ(counts().messages, 4u);
}

TEST_F(ImapStoreTest, AMessageRemovedElsewhereAfterTheListingOpensAsGone) {
    const auto files = store_->list(*inbox_, false);
    ASSERT_EQ(files.size(), 4u);
    auto other = open(account());
    other->select("INBOX");
    other->expunge_uid(1);
    EXPECT_FALSE(store_->relocate(files[0])) << "no body, no message";
    EXPECT_TRUE(store_->relocate(files[2])) << "the others open as before";
}

// Read or not is the server's: marking one read sets \\Seen there and keeps what another
// client set on it; the others stay unread.
TEST_F(ImapStoreTest, MarkingReadSetsSeenOnTheServerAndKeepsOtherClientsFlags) {
    auto other = open(account());
    other->select("INBOX");
    other->add_flags(2, {"\\Flagged"});
    const auto files = store_->list(*inbox_, false);
    ASSERT_EQ(files.size(), 4u);
    for (const auto& f : files) EXPECT_TRUE(store_->is_unread(f)) << f.unique;
    ASSERT_TRUE(store_->mark_seen(files[1]));
    EXPECT_FALSE(store_->is_unread(files[1]));
    EXPECT_TRUE(store_->is_unread(files[0]));

    std::map<std::uint32_t, std::vector<std::string>> flags;
    for (auto& m : other->list("INBOX")) {
        std::sort(m.flags.begin(), m.flags.end());
        flags[m.uid] = m.flags;
    }
    EXPECT_EQ(flags[2], (std::vector<std::string>{"\\Flagged", "\\Seen"}));
    EXPECT_EQ(flags[1], std::vector<std::string>{});
    // A listing made again sees it read.
    EXPECT_FALSE(store_->is_unread(store_->list(*inbox_, false)[1]));
}

}  // namespace

int main(int argc, char** argv) {
    return imap_testing::run_as_nobody(argc, argv);
}
