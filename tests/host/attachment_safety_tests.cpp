// Attachments of received mail are data, never instructions: a link that arrived is not
// followed, and a name is never a path.
#include "platform/base/host_error.h"
#include "tests/host/host_fixture.h"
#include "tests/support/testing.h"

namespace host_tests {
namespace {

// receive writes a message file straight into the Inbox's maildir "cur" folder, as a delivered
// message, and then starts the host so that it reads the item.
class AttachmentSafety : public HostTest {
  protected:
    // Puts a received message into the Inbox and returns the host's items there.
    std::unique_ptr<mailhost::Driver> receive(const std::string& text) {
        fs::path inbox_dir;
        {
            // The profile only supplies the Inbox directory and is dropped before start().
            mailhost::Profile profile(profile_dir());
            inbox_dir = profile.default_store().default_folder(6)->dir;
        }
        // A maildir file name whose info part ":2,S" marks the message as seen.
        message_file_ = inbox_dir / "cur" / "1700000000.M1P1Q1.elsewhere:2,S";
        testing_support::write_file(message_file_, text);
        return start();
    }
    fs::path message_file_;
};

// A two-part mixed message whose second part is message/external-body with access-type=local-file
// naming target, that is, a link to a local file; extra_header goes among that part's headers,
// just before Content-Disposition.
std::string link_message(const fs::path& target, const std::string& extra_header = "") {
    return "Subject: link\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=B\n\n"
           "--B\nContent-Type: text/plain\n\nsee\n"
           "--B\nContent-Type: message/external-body; access-type=local-file; name=\"" +
           target.string() + "\"\n" + extra_header +
           "Content-Disposition: attachment; filename=\"host\"\n\nContent-Type: "
           "text/plain\n\n--B--\n";
}

// Saving must throw a HostError with kPermissionDenied and a description that mentions the
// message, and must leave no file at out; a save that returns normally is a failure.
void expect_refused(const std::shared_ptr<th::Attachment>& a, const fs::path& out) {
    try {
        a->SaveAsFile(out.string());
        ADD_FAILURE() << "the linked file was read";
    } catch (const platform::HostError& e) {
        EXPECT_EQ(e.number, platform::err::kPermissionDenied);
        EXPECT_NE(e.description.find("came with a message"), std::string::npos) << e.description;
    }
    EXPECT_FALSE(fs::exists(out));
}

// A received link is refused, and saving the item writes the part back as it came, so after a
// restart the link is still refused.
TEST_F(AttachmentSafety, LinkThatArrivedIsNotReadAndKeepsItsBytes) {
    const fs::path secret = write("secret.txt", "private");
    const std::string received = link_message(secret);
    auto host = receive(received);
    auto items = host->items(host->default_folder(th::olFolderInbox));
    ASSERT_EQ(items.size(), 1u);
    auto link = items[0]->Attachments()->Item(1);
    ASSERT_EQ(link->Type(), th::olByReference);
    expect_refused(link, env / "copy.txt");
    // Saved again, the part is written as it came.
    items[0]->set_Mileage("saved");
    items[0]->Save();
    const std::string part =
        "Content-Type: message/external-body; access-type=local-file; name=\"" + secret.string() +
        "\"\nContent-Disposition: attachment; filename=\"host\"\n";
    EXPECT_NE(testing_support::read_file(items[0]->file()->path).find(part), std::string::npos);
    // A fresh host reads the rewritten file from disk.
    auto again = start();
    auto reread = again->items(again->default_folder(th::olFolderInbox));
    ASSERT_EQ(reread.size(), 1u);
    expect_refused(reread[0]->Attachments()->Item(1), env / "copy.txt");
}

struct NulHeader {
    const char* label;
    std::string line;
};

class LinkWithANulInAHeader : public AttachmentSafety,
                              public ::testing::WithParamInterface<NulHeader> {};

// A NUL cuts a header short in the mail library: written back as it came, the header
// would run into the next one or the part's body and change what the part is.
TEST_P(LinkWithANulInAHeader, StaysTheSameLink) {
    const fs::path secret = write("secret.txt", "private");
    auto host = receive(link_message(secret, GetParam().line));
    auto items = host->items(host->default_folder(th::olFolderInbox));
    ASSERT_EQ(items.size(), 1u);
    items[0]->set_Mileage("saved");
    items[0]->Save();
    auto again = start();
    auto reread = again->items(again->default_folder(th::olFolderInbox));
    ASSERT_EQ(reread.size(), 1u);
    // Still one attachment, by reference and with its own file name, so the NUL neither merged
    // headers nor turned the part into something else.
    ASSERT_EQ(reread[0]->Attachments()->Count(), 1);
    auto link = reread[0]->Attachments()->Item(1);
    EXPECT_EQ(link->Type(), th::olByReference);
    EXPECT_EQ(link->FileName(), "host");
    expect_refused(link, env / "copy.txt");
}

using namespace std::string_literals;
// The s literals keep the embedded NUL, which a plain const char* would cut off.
INSTANTIATE_TEST_SUITE_P(AttachmentSafety, LinkWithANulInAHeader,
                         ::testing::Values(NulHeader{"inside its value",
                                                     "X-Note: before\0after\n"s},
                                           NulHeader{"right after its colon", "X-Note:\0after\n"s}),
                         [](const auto& p) { return testing_support::case_name(p.param.label); });

// A seal header that arrived in received mail, and was not made by this host for this message,
// does not unlock the link.
TEST_F(AttachmentSafety, ASealMadeUpBySomeoneElseIsNotTrusted) {
    const fs::path secret = write("secret.txt", "private");
    auto host =
        receive(link_message(secret,
                             "X-Trimly-Link-Seal: "
                             "0000000000000000000000000000000000000000000000000000000000000000\n"));
    auto items = host->items(host->default_folder(th::olFolderInbox));
    ASSERT_EQ(items.size(), 1u);
    expect_refused(items[0]->Attachments()->Item(1), env / "copy.txt");
}

// A seal holds for the message it was made for: copied with its path into another
// message, it opens nothing.
TEST_F(AttachmentSafety, ASealCopiedIntoAnotherMessageIsNotHonoured) {
    const fs::path secret = write("secret.txt", "private");
    std::string seal;
    {
        auto host = start();
        // Saving a draft with a by-reference attachment gives it a seal header, found below in the
        // stored file.
        auto mail = host->new_mail("mine", "bob@example.org");
        mail->Attachments()->Add(secret.string(), th::olByReference);
        mail->Save();
        const std::string stored = testing_support::read_file(mail->file()->path);
        const auto at = stored.find("X-Trimly-Link-Seal: ");
        ASSERT_NE(at, std::string::npos) << stored;
        // The length runs through the newline, so seal holds the whole header line.
        seal = stored.substr(at, stored.find('\n', at) - at + 1);
        // Its own message follows it.
        auto reread = host->items(host->default_folder(th::olFolderDrafts));
        ASSERT_EQ(reread.size(), 1u);
        // The draft's own link opens, so the seal works in the message it was made for.
        reread[0]->Attachments()->Item(1)->SaveAsFile((env / "mine.txt").string());
        EXPECT_EQ(testing_support::read_file(env / "mine.txt"), "private");
    }
    // Another Message-ID makes this a different message carrying the copied seal and the same
    // path.
    auto host = receive("Message-ID: <other@example.net>\n" + link_message(secret, seal));
    auto items = host->items(host->default_folder(th::olFolderInbox));
    ASSERT_EQ(items.size(), 1u);
    expect_refused(items[0]->Attachments()->Item(1), env / "copy.txt");
}

// Names taken from headers are cut to their last component, whether separated by "/" or by
// backslashes, and SaveAsFile replaces a symlink at the destination with a regular file instead of
// writing through it.
TEST_F(AttachmentSafety, NamesFromMailAreFileNamesAndSavingDoesNotFollowALink) {
    auto host = receive(
        "Subject: names\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=B\n\n"
        "--B\nContent-Type: text/plain\n\nsee\n"
        "--B\nContent-Type: text/plain\nContent-Disposition: attachment; "
        "filename=\"../../evil.txt\"\n\none\n"
        "--B\nContent-Type: text/plain\nContent-Disposition: attachment; "
        "filename=\"/etc/passwd\"\n\ntwo\n"
        "--B\nContent-Type: text/plain\nContent-Disposition: attachment; "
        "filename=\"..\\\\..\\\\win.txt\"\n\nthree\n--B--\n");
    auto items = host->items(host->default_folder(th::olFolderInbox));
    ASSERT_EQ(items.size(), 1u);
    auto atts = items[0]->Attachments();
    ASSERT_EQ(atts->Count(), 3);
    EXPECT_EQ(atts->Item(1)->FileName(), "evil.txt");
    EXPECT_EQ(atts->Item(2)->FileName(), "passwd");
    EXPECT_EQ(atts->Item(3)->FileName(), "win.txt");

    const fs::path kept = write("kept.txt", "kept");
    const fs::path out = env / "out.txt";
    // out is a symlink to kept; after saving, kept must still hold its old content.
    fs::create_symlink(kept, out);
    atts->Item(1)->SaveAsFile(out.string());
    EXPECT_FALSE(fs::is_symlink(out));
    EXPECT_EQ(testing_support::read_file(out), "one");
    EXPECT_EQ(testing_support::read_file(kept), "kept");
}

}  // namespace
}  // namespace host_tests
