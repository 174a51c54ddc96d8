// What a send hands to the mail program: the recipients the item names on the command
// line, and a message that carries nothing a stranger put there to be sent to.
#include "host/store/message.h"
#include "tests/host/host_fixture.h"
#include "tests/support/testing.h"

namespace host_tests {
namespace {

class Sending : public HostTest {
  protected:
    // A sendmail that records its arguments (one a line) and the message it reads.
    void record_sendmail() {
        const auto program =
            write("recording-sendmail",
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" > " +
                      testing_support::shell_quote(env / "sendmail.args") + "\ncat > " +
                      testing_support::shell_quote(env / "sendmail.out") + "\n");
        fs::permissions(program, fs::perms::owner_all);
        mailhost::Profile p(profile_dir());
        p.set_setting("sendmail", program.string());
        p.set_setting("user-address", "me@example.org");
    }
    void receive(const std::string& text) {
        mailhost::Profile profile(profile_dir());
        testing_support::write_file(profile.default_store().default_folder(6)->dir / "cur" /
                                        "1700000000.M1P1Q1.elsewhere:2,S",
                                    text);
    }
    std::string arguments() const { return testing_support::read_file(env / "sendmail.args"); }
    std::string sent() const { return testing_support::read_file(env / "sendmail.out"); }
};

TEST_F(Sending, AReceivedItemGoesOnlyToWhomTheItemIsAddressed) {
    record_sendmail();
    receive(
        "From: stranger@example.net\nTo: me@example.org\nCc: cc-spy@example.net\n"
        "Bcc: bcc-spy@example.net\nResent-To: resent-spy@example.net\n"
        "Resent-Cc: resent-cc-spy@example.net\nResent-From: stranger@example.net\n"
        "X-Trimly-Cc-Seal: 6e6f742061207365616c\nSubject: please forward\n\nhello\n");
    auto host = start();
    auto items = host->items(host->default_folder(th::olFolderInbox));
    ASSERT_EQ(items.size(), 1u);
    host->open(items[0]);
    items[0]->set_To("Friend <friend@example.org>");
    host->send(items[0]);

    EXPECT_EQ(arguments(), "-i\n--\nfriend@example.org\n");
    const auto filed = message_files(host->default_folder(th::olFolderSentMail)->node()->dir);
    ASSERT_EQ(filed.size(), 1u);
    for (const std::string& message : {sent(), testing_support::read_file(filed[0])}) {
        EXPECT_NE(message.find("friend@example.org"), std::string::npos) << message;
        EXPECT_NE(message.find("Subject: please forward"), std::string::npos) << message;
        EXPECT_EQ(message.find("spy@"), std::string::npos) << message;
        EXPECT_EQ(message.find("Resent-"), std::string::npos) << message;
    }
}

// A Cc the person typed for an item of this host goes out as Cc, also from a draft saved
// and opened again after a restart; what leaves carries no seal.
TEST_F(Sending, ACcChosenForTheItemGoesOutAsCc) {
    record_sendmail();
    {
        auto host = start();
        auto draft = host->new_mail("Minutes", "bob@example.org");
        draft->set_Cc("Carol <carol@example.org>; dan@example.org");
        draft->Save();
    }
    auto host = start();
    auto drafts = host->items(host->default_folder(th::olFolderDrafts));
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0]->Cc(), "Carol <carol@example.org>, dan@example.org");
    host->send(drafts[0]);

    EXPECT_EQ(arguments(), "-i\n--\nbob@example.org\ncarol@example.org\ndan@example.org\n");
    EXPECT_NE(sent().find("Cc: Carol <carol@example.org>, dan@example.org"), std::string::npos)
        << sent();
    EXPECT_EQ(sent().find("X-Trimly-Cc-Seal"), std::string::npos) << sent();
    auto filed = host->items(host->default_folder(th::olFolderSentMail));
    ASSERT_EQ(filed.size(), 1u);
    EXPECT_EQ(filed[0]->Cc(), "Carol <carol@example.org>, dan@example.org");
}

TEST_F(Sending, RecipientsThatLookLikeOptionsStayRecipients) {
    record_sendmail();
    auto host = start();
    auto mail = host->new_mail("Report",
                               "-oQ/tmp/x@example.org; \"Bob\" <bob@example.org>; "
                               "team: ann@example.org, cid@example.org;");
    host->send(mail);
    EXPECT_EQ(arguments(),
              "-i\n--\n-oQ/tmp/x@example.org\nbob@example.org\nann@example.org\ncid@example.org\n");
}

TEST_F(Sending, AnItemWithoutRecipientsIsFiledAndNotHandedOver) {
    record_sendmail();
    auto host = start();
    auto mail = host->new_mail("Nobody", "");
    host->send(mail);
    EXPECT_FALSE(fs::exists(env / "sendmail.args"));
    EXPECT_EQ(host->default_folder(th::olFolderSentMail)->Items()->Count(), 1);
    EXPECT_NE(testing_support::read_file(profile_dir() / "host.log").find("names no recipient"),
              std::string::npos);
}

// A seal is worth something only in this profile; what leaves carries none, neither on
// the item's own links nor inside an item attached to it, and the sender's copy in Sent
// Items still opens its link.
TEST_F(Sending, LinkSealsStayInTheHost) {
    record_sendmail();
    const auto linked = write("linked.txt", "linked file");
    auto host = start();
    auto inner = host->new_mail("Inner", "ann@example.org");
    inner->Attachments()->Add(linked.string(), th::olByReference);
    const auto inner_file = env / "inner.eml";
    testing_support::write_file(inner_file, mailhost::write_message(inner->data()));
    ASSERT_NE(testing_support::read_file(inner_file).find("X-Trimly-Link-Seal"), std::string::npos);

    auto mail = host->new_mail("Links", "bob@example.org");
    mail->Attachments()->Add(linked.string(), th::olByReference);
    mail->Attachments()->Add(inner_file.string(), th::olEmbeddeditem);
    mail->Attachments()->Item(2)->SaveAsFile((env / "saved.eml").string());
    EXPECT_EQ(testing_support::read_file(env / "saved.eml").find("X-Trimly-Link-Seal"),
              std::string::npos);
    host->send(mail);

    const std::string out = sent();
    EXPECT_NE(out.find(linked.string()), std::string::npos) << out;
    EXPECT_EQ(out.find("X-Trimly-Link-Seal"), std::string::npos) << out;
    auto filed = host->items(host->default_folder(th::olFolderSentMail));
    ASSERT_EQ(filed.size(), 1u);
    filed[0]->Attachments()->Item(1)->SaveAsFile((env / "again.txt").string());
    EXPECT_EQ(testing_support::read_file(env / "again.txt"), "linked file");
}

}  // namespace
}  // namespace host_tests
