// Send-time compression with the profile's IMAP mailbox taking sent mail: the message
// that went out, its attachments zipped, is filed in the server's Sent folder, and the
// local Sent Items keep nothing; a server that cannot be reached keeps it local until it can.
#include "host/imap/imap_profile.h"
#include "tests/addin/compression/send_fixture.h"
#include "tests/host/imap/imap_fixture.h"

namespace {

using namespace send_testing;
using imap_testing::Dovecot;

class ImapSendTest : public SendTest {
  protected:
    void SetUp() override {
        server = imap_testing::start_tls_server(env.dir().path());
        ASSERT_EQ(server->error(), "");
        account = imap_testing::account_of(
            *server, imap_testing::password_file(env / "password", Dovecot::kPassword));
        mailhost::imap::add_store(env / "profile", account, "Office", "", true);
        SendTest::SetUp();
    }
    std::vector<mailhost::imap::MessageSummary> server_sent() {
        mailhost::imap::Mailbox office(account, mailhost::imap::read_password(account));
        for (const auto& f : office.folders(false))
            if (f.default_type == 5) return office.list(f.mailbox);
        return {};
    }
    std::unique_ptr<Dovecot> server;
    mailhost::imap::Account account;
};

TEST_F(ImapSendTest, TheCompressedMessageIsFiledInTheServersSentFolder) {
    const std::string report = text_bytes(200000, "report");
    auto mail = compose("Quarterly", {file("report.doc", report)});
    host->send(mail);
    ASSERT_EQ(names(the_sent_message()), (std::vector<std::string>{"report.zip"}));
    restart();  // the session that sent it ends, and files what it sent

    const auto sent = server_sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].subject, "Quarterly");
    ASSERT_EQ(sent[0].attachments.size(), 1u);
    EXPECT_EQ(sent[0].attachments[0].name, "report.zip");
    EXPECT_NE(std::find(sent[0].flags.begin(), sent[0].flags.end(), "\\Seen"), sent[0].flags.end());
    EXPECT_TRUE(sent_items().empty()) << "the local copy is gone once the server has it";
}

TEST_F(ImapSendTest, AServerThatIsDownKeepsSentMailLocalUntilItIsBack) {
    auto mail = compose("While down", {file("notes.doc", text_bytes(50000, "notes"))});
    server->stop();
    host->send(mail);
    restart();
    EXPECT_EQ(sent_items().size(), 1u) << "nothing lost while the server is away";
    EXPECT_NE(read_file(env / "profile" / "host.log").find("Sent mail stays in Sent Items"),
              std::string::npos);
    ASSERT_TRUE(server->restart()) << server->error();
    restart();
    const auto sent = server_sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].subject, "While down");
    EXPECT_TRUE(sent_items().empty());
}

}  // namespace

int main(int argc, char** argv) {
    return imap_testing::run_as_nobody(argc, argv);
}
