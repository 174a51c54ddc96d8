// trimview's file-manager actions as the file manager runs them: the program started with
// an action and files, no window, its exit status and what it wrote.
#include "tests/viewer/logic/viewer_fixture.h"

namespace viewer_testing {
namespace {

using testing_support::read_file;
using testing_support::run_command;
using testing_support::shell_quote;
using testing_support::write_file;

class FileActions : public ViewerTest {
  protected:
    void SetUp() override {
        ViewerTest::SetUp();
        program = testing_support::build_dir() / "bin" / "trimview";
        // When no bin/trimview binary exists in the build folder, every test here is skipped
        // rather than failed.
        if (!fs::exists(program)) GTEST_SKIP() << "trimview is built with Qt only";
    }
    // Runs the binary through the shell with each path quoted. Stdin reads end-of-file at once, so
    // the test sees only the exit status and the output.
    testing_support::CommandResult trimview(const std::string& args) {
        // No terminal to answer on: questions take their safe default.
        return run_command(shell_quote(program) + " " + args + " </dev/null");
    }
    fs::path program;
};

TEST_F(FileActions, ExtractToWritesEveryArchiveWithItsFolders) {
    make_archive(env / "one.zip", {{"a.txt", "alpha"}, {"docs/b.txt", "beta"}});
    make_archive(env / "two.zip", {{"c.txt", "gamma"}});
    // Both archives go into one extract-to folder. Folder parts of entry names, such as docs/, are
    // recreated beneath it.
    auto r = trimview("--extract-to " + shell_quote(env / "to") + " " +
                      shell_quote(env / "one.zip") + " " + shell_quote(env / "two.zip"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(read_file(env / "to" / "a.txt"), "alpha");
    EXPECT_EQ(read_file(env / "to" / "docs" / "b.txt"), "beta");
    EXPECT_EQ(read_file(env / "to" / "c.txt"), "gamma");
    // Three files were written but two archives were given, so the count of 2 matches the
    // archives, not the entries.
    EXPECT_NE(r.output.find("Extracted 2 item(s)"), std::string::npos) << r.output;
}

TEST_F(FileActions, ExtractHereMakesAFolderUnlessTheEntriesBringOne) {
    make_archive(env / "loose.zip", {{"a.txt", "alpha"}, {"docs/b.txt", "beta"}});
    make_archive(env / "tidy.zip", {{"project/a.txt", "alpha"}, {"project/src/b.txt", "beta"}});
    // loose.zip has a.txt at its top level, so its entries go into a new folder named after the
    // archive, env/loose. Every entry of tidy.zip already sits under project/, so it is written
    // straight beside the archive and no env/tidy is made.
    auto r = trimview("--extract-here " + shell_quote(env / "loose.zip") + " " +
                      shell_quote(env / "tidy.zip"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(read_file(env / "loose" / "a.txt"), "alpha");
    EXPECT_EQ(read_file(env / "loose" / "docs" / "b.txt"), "beta");
    EXPECT_EQ(read_file(env / "project" / "src" / "b.txt"), "beta");
    EXPECT_FALSE(fs::exists(env / "tidy"));
}

TEST_F(FileActions, WhatCouldNotBeDoneSaysSoAndEndsWithStatusOne) {
    // Each case prepares files with make and then runs args. When said is set, the output must
    // contain that phrase and the run must end with exit status 1. When said is empty, the run
    // must succeed quietly.
    const struct {
        const char* case_name;
        std::function<void()> make;
        std::string args;
        std::string said;
    } cases[] = {
        {"refused name",
         [&] {
             make_archive(env / "bad.zip", {{"../../evil.txt", "x"}, {"good.txt", "good"}});
         },
         "--extract-to " + shell_quote(env / "to") + " " + shell_quote(env / "bad.zip"),
         "would leave the extract-to folder"},
        {"not an archive", [&] { write_file(env / "text.zip", "just text"); },
         "--extract-here " + shell_quote(env / "text.zip"), "is an invalid Zip file"},
        {"existing file kept",
         [&] {
             make_archive(env / "again.zip", {{"good.txt", "newer"}});
             fs::create_directories(env / "to");
             write_file(env / "to" / "good.txt", "mine");
         },
         "--extract-to " + shell_quote(env / "to") + " " + shell_quote(env / "again.zip"), ""},
    };
    // The cases share env and run in order. The last one writes env/to/good.txt itself just before
    // it runs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.case_name);
        c.make();
        auto r = trimview(c.args);
        if (c.said.empty()) {
            // Nobody could be asked whether to replace it: it stays, and that is no fault.
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_EQ(read_file(env / "to" / "good.txt"), "mine");
            continue;
        }
        // waitpid keeps the exit code in the bits above the low eight. So 256 is exit code 1 and
        // 512 is exit code 2.
        EXPECT_EQ(r.status, 256) << r.output;  // exit status 1, as waitpid reports it
        EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
    }
    // Checked once more after every case has run, so the file survives the whole sequence.
    EXPECT_EQ(read_file(env / "to" / "good.txt"), "mine");
    // Whatever the refused names pointed at, no evil.txt appears beside the archives.
    EXPECT_FALSE(fs::exists(env / "evil.txt"));
}

TEST_F(FileActions, AddToMakesOrExtendsAnArchiveWithFilesAndFolders) {
    fs::create_directories(env / "in" / "site" / "css");
    write_file(env / "in" / "site" / "index.html", "<p>hi</p>");
    write_file(env / "in" / "site" / "css" / "main.css", "p{}");
    write_file(env / "in" / "note.txt", "note");
    const fs::path made = env / "made.zip";
    auto r = trimview("--add-to " + shell_quote(made) + " " + shell_quote(env / "in" / "site") +
                      " " + shell_quote(env / "in" / "note.txt"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(content_of(made, "site/index.html"), "<p>hi</p>");
    EXPECT_EQ(content_of(made, "site/css/main.css"), "p{}");
    EXPECT_EQ(content_of(made, "note.txt"), "note");
    write_file(env / "in" / "more.txt", "more");
    r = trimview("--add-to " + shell_quote(made) + " " + shell_quote(env / "in" / "more.txt"));
    EXPECT_EQ(r.status, 0) << r.output;
    // Three entries from the first run plus more.txt make four, so extending keeps what the
    // archive already held.
    EXPECT_EQ(names_in(made).size(), 4u);
    expect_other_tools_accept(made);
}

TEST_F(FileActions, AWrongCommandLineGetsTheUsageAndStatusTwo) {
    // Three wrong lines: an action with no folder and no archive, an archive with nothing to add,
    // and an unknown action.
    for (const std::string args : {"--extract-to", "--add-to only.zip", "--frobnicate x.zip"}) {
        auto r = trimview(args);
        EXPECT_EQ(r.status, 512) << args;
        EXPECT_NE(r.output.find("usage: trimview"), std::string::npos) << r.output;
    }
}

TEST_F(FileActions, OnATerminalAProgressLineIsRewrittenInPlace) {
    make_archive(env / "one.zip", {{"a.txt", "alpha"}, {"b.txt", "beta"}});
    // script -qec runs the command under a pseudo-terminal and discards its typescript into
    // /dev/null, so trimview finds a terminal on its output. The command is quoted once for
    // script's -c and again for the outer shell.
    auto r = run_command("script -qec " +
                         shell_quote(shell_quote(program) + " --extract-to " +
                                     shell_quote(env / "to") + " " + shell_quote(env / "one.zip")) +
                         " /dev/null");
    EXPECT_EQ(r.status, 0) << r.output;
    // A carriage return followed by the ANSI erase-to-end-of-line sequence redraws the same line
    // instead of printing new ones.
    EXPECT_NE(r.output.find("\r\033[K"), std::string::npos) << r.output;
    EXPECT_EQ(read_file(env / "to" / "b.txt"), "beta");
}

}  // namespace
}  // namespace viewer_testing
