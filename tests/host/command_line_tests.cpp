// trimly-host as a script runs it: its commands, their help and their exit codes.
#include <sys/wait.h>

#include "tests/host/host_fixture.h"

namespace host_tests {
namespace {

struct CommandCase {
    const char* name;
    std::string args;  // after "trimly-host --profile P"
    int exit_code;
    std::vector<std::string> output;  // lines or parts of lines the output holds
};

class MailTree : public HostTest {
  protected:
    // A Maildir++ tree as a mail program leaves it, added as the default store.
    void SetUp() override {
        for (const char* dir : {".", ".Sent", ".Work.Projects"})
            for (const char* sub : {"cur", "new", "tmp"})
                fs::create_directories(env / "Maildir" / dir / sub);
        fs::create_directories(env / "plain" / "docs");
        write("Maildir/cur/1.M1P1.mx:2,S", "From: a@example.org\nSubject: hello\n\nhi\n");
        write("Maildir/.Sent/cur/2.M2P2.mx:2,S",
              "From: me@example.org\nSubject: the report\nMIME-Version: 1.0\n"
              "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\n"
              "attached\n--b\nContent-Type: application/pdf\nContent-Disposition: attachment; "
              "filename=report.pdf\nContent-Transfer-Encoding: base64\n\nJVBERi0xLjQK\n--b--\n");
        const auto added = run("add-store " + testing_support::shell_quote(env / "Maildir") +
                               " --name 'My mail' --default");
        ASSERT_EQ(added.status, 0) << added.output;
        EXPECT_NE(added.output.find("Projects"), std::string::npos) << added.output;
    }
    testing_support::CommandResult run(const std::string& args) {
        return testing_support::run_command(std::string(TRIMLY_HOST_EXE) + " --profile " +
                                            testing_support::shell_quote(profile_dir()) + " " +
                                            args);
    }
};

class CommandLine : public MailTree, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandLine, AnswersWithItsExitCodeAndOutput) {
    const auto r = run(GetParam().args);
    ASSERT_TRUE(WIFEXITED(r.status)) << r.output;
    EXPECT_EQ(WEXITSTATUS(r.status), GetParam().exit_code) << r.output;
    for (const auto& part : GetParam().output)
        EXPECT_NE(r.output.find(part), std::string::npos) << part << "\n" << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandLine,
    ::testing::Values(
        CommandCase{"FoldersWithCounts",
                    "folders",
                    0,
                    {"store My mail (Microsoft Exchange Server, default)",
                     "Inbox  [IPF.Note]  1 message, 0 attachments",
                     "Sent  [IPF.Note]  1 message, 1 attachment", "      Projects"}},
        CommandCase{"ListShowsAttachments",
                    "list '\\Sent'",
                    0,
                    {"IPM.Note\tthe report\n\treport.pdf\t9\tfile\n"}},
        CommandCase{"HelpOfACommand", "add-store --help", 0, {"--kind", "--default", "Exit codes"}},
        CommandCase{"HelpOfList", "list --help", 0, {"PATH", "attachments"}},
        CommandCase{"NoCommand", "", 2, {}},
        CommandCase{"UnknownKind", "add-store /tmp --kind shared", 2, {"--kind"}},
        CommandCase{"MissingTree", "add-store /nonexistent/Maildir", 3, {"/nonexistent/Maildir"}},
        CommandCase{"NotAMaildir",
                    "add-store \"$(dirname $TRIMLY_PROFILE)/plain\"",
                    1,
                    {"is not a Maildir"}},
        CommandCase{"SameTreeTwice",
                    "add-store \"$(dirname $TRIMLY_PROFILE)/Maildir\"",
                    1,
                    {"already the store"}},
        CommandCase{"NoSuchFolder", "list '\\Nowhere'", 3, {"No folder"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A stranger's subject, attachment name and folder name reach the terminal as escapes,
// never as the commands they would be (a new window title, a cleared screen, text shown
// reversed).
TEST_F(MailTree, ControlCharactersInListingsAreShownEscaped) {
    for (const char* sub : {"cur", "new", "tmp"})
        fs::create_directories(env / "Maildir" / ".Strange\x1b[2J" / sub);
    write("Maildir/.Strange\x1b[2J/cur/3.M3P3.mx:2,S",
          "From: stranger@example.net\nSubject: =?utf-8?q?=1B]0;pwned=07=1B[2Jhi=C2=9B31m?=\n"
          "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
          "Content-Type: text/plain\n\nsee\n--b\nContent-Type: application/pdf\n"
          "Content-Disposition: attachment; filename=\"=?utf-8?q?cod=E2=80=AEfdp.exe?=\"\n\n"
          "x\n--b--\n");
    const auto folders = run("folders");
    ASSERT_EQ(folders.status, 0) << folders.output;
    EXPECT_NE(folders.output.find("  Strange\\x1b[2J  [IPF.Note]  1 message"), std::string::npos)
        << folders.output;
    const auto listed = run("list '\\Strange\x1b[2J'");
    ASSERT_EQ(listed.status, 0) << listed.output;
    EXPECT_NE(listed.output.find("IPM.Note\t\\x1b]0;pwned\\x07\\x1b[2Jhi\\u009b31m\n"),
              std::string::npos)
        << listed.output;
    EXPECT_NE(listed.output.find("\tcod\\u202efdp.exe\t"), std::string::npos) << listed.output;
    for (const auto& output : {folders.output, listed.output}) {
        EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
        EXPECT_EQ(output.find('\x07'), std::string::npos) << output;
        EXPECT_EQ(output.find("\xc2\x9b"), std::string::npos) << output;
        EXPECT_EQ(output.find("\xe2\x80\xae"), std::string::npos) << output;
    }
}

}  // namespace
}  // namespace host_tests
