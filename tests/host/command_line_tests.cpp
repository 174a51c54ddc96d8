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

class CommandLine : public HostTest, public ::testing::WithParamInterface<CommandCase> {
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

}  // namespace
}  // namespace host_tests
