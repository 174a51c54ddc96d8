// trimly-host over an IMAP mailbox: add-store keeps where the mailbox is but never the
// password, folders and list show the server's folders and messages, fetch-message writes
// one message whole.
#include "tests/host/imap/imap_fixture.h"

namespace {

using namespace imap_testing;
using testing_support::read_file;
using testing_support::run_command;
using testing_support::shell_quote;

class ImapCommandLineTest : public ImapTest {
  protected:
    testing_support::CommandResult host(const std::string& arguments) {
        return run_command(std::string(TRIMLY_HOST_EXE) + " --profile " +
                           shell_quote(dir_.path() / "profile") + " " + arguments + " 2>&1");
    }
    std::string url() const {
        return "imaps://ann@127.0.0.1:" + std::to_string(server_->tls_port()) + "/";
    }
};

TEST_F(ImapCommandLineTest, AnAddedStoreShowsItsFoldersAndMessagesAndKeepsNoPassword) {
    start();
    deliver("INBOX", message("Quarterly report", std::string(5000, 'q'), "report.pdf"));
    deliver("Work.Projects", message("Plan"));
    deliver("Sent", message("Sent before"));
    const auto added =
        host("add-store " + url() + " --name Office --ca-file " + shell_quote(server_->ca_file()) +
             " --password-command " + shell_quote("cat " + password_file_.string()));
    ASSERT_EQ(added.status, 0) << added.output;
    EXPECT_NE(added.output.find("store Office (IMAP, " + url() + ")"), std::string::npos)
        << added.output;
    EXPECT_NE(added.output.find("  Inbox  [IPF.Note]  1 message, 1 unread"), std::string::npos)
        << added.output;
    EXPECT_NE(added.output.find("    Projects  [IPF.Note]  1 message"), std::string::npos)
        << added.output;
    for (const auto& f : std::filesystem::recursive_directory_iterator(dir_.path() / "profile")) {
        if (!f.is_regular_file()) continue;
        EXPECT_EQ(read_file(f.path()).find(Dovecot::kPassword), std::string::npos) << f.path();
    }

    const auto folders = host("folders");
    ASSERT_EQ(folders.status, 0) << folders.output;
    EXPECT_NE(folders.output.find("store Office (IMAP"), std::string::npos) << folders.output;
    EXPECT_NE(folders.output.find("  Sent  [IPF.Note]  1 message, 1 unread  (Sent Items)"),
              std::string::npos)
        << folders.output;

    const auto list = host("list '\\\\Office\\Inbox'");
    ASSERT_EQ(list.status, 0) << list.output;
    EXPECT_NE(list.output.find("IPM.Note\tQuarterly report\tuid 1\n\treport.pdf\t"),
              std::string::npos)
        << list.output;
    const auto sub = host("list '\\\\Office\\Work\\Projects'");
    EXPECT_NE(sub.output.find("IPM.Note\tPlan\tuid 1"), std::string::npos) << sub.output;

    const auto fetched =
        host("fetch-message '\\\\Office\\Inbox' 1 " + shell_quote(dir_.path() / "out.eml"));
    ASSERT_EQ(fetched.status, 0) << fetched.output;
    EXPECT_EQ(read_file(dir_.path() / "out.eml"),
              message("Quarterly report", std::string(5000, 'q'), "report.pdf"));

    // The same address twice is one store.
    const auto again = host("add-store " + url() + " --ca-file " + shell_quote(server_->ca_file()) +
                            " --password-file " + shell_quote(password_file_));
    EXPECT_NE(again.status, 0);
    EXPECT_NE(again.output.find("already"), std::string::npos) << again.output;
}

TEST_F(ImapCommandLineTest, AStoreThatCannotBeReachedIsNotAdded) {
    start();
    struct Case {
        const char* what;
        std::string arguments;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"no password source", url() + " --ca-file " + shell_quote(server_->ca_file()),
         "--password-command or --password-file"},
        {"an untrusted certificate", url() + " --password-file " + shell_quote(password_file_),
         "TLS failed"},
        {"a password in the address",
         "imaps://ann:secret@127.0.0.1:" + std::to_string(server_->tls_port()) + "/",
         "does not belong in the address"},
        {"a wrong password",
         url() + " --ca-file " + shell_quote(server_->ca_file()) +
             " --password-command 'echo wrong'",
         "refused the login of ann"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = host("add-store " + c.arguments);
        EXPECT_EQ(WEXITSTATUS(r.status), 1) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "profile" / "imap"));
}

}  // namespace

int main(int argc, char** argv) {
    return imap_testing::run_as_nobody(argc, argv);
}
