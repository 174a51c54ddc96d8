// An installation under a prefix of its own, staged in a temporary DESTDIR as a
// package build does, and the installed programs run from there: each finds its data
// and the others relative to its own place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry/registry.h"
#include "tests/support/testing.h"

namespace fs = std::filesystem;
namespace reg = platform::registry;
using testing_support::IsolatedEnvironment;
using testing_support::read_file;
using testing_support::run_command;
using testing_support::ScopedEnv;
using testing_support::shell_quote;

namespace {

// Installs the build once per suite with cmake --install into a temporary DESTDIR under this
// prefix, then each test inspects or runs the staged copy. SetUpTestSuite records the install's
// status and output, and SetUp stops every test when that install failed. staged() maps a path
// under the prefix into the staging folder. Each test gets its own isolated environment and
// variable overrides as fixture members, so the programs do not see the build tree's data or
// services.
constexpr const char* kPrefix = "/opt/trimly-test";

// A value of a desktop entry's main group.
std::string entry_value(const fs::path& entry, const std::string& key) {
    // The first line that starts with "key=" wins, so the result is the main group's value only
    // while that group precedes the action groups. For example,
    // "Exec=/opt/trimly-test/bin/trimview %f" with key "Exec" yields
    // "/opt/trimly-test/bin/trimview %f". An absent key gives an empty string.
    std::istringstream lines(read_file(entry));
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

// Every file of a hive, to compare before and after.
std::string hive_text(const fs::path& hive) {
    std::error_code ec;
    // A hive that does not exist reads as empty, so an untouched hive compares equal to "". The
    // error_code overload keeps exists from throwing.
    return fs::exists(hive, ec) ? read_file(hive) : std::string();
}

class InstalledTree : public ::testing::Test {
  protected:
    // Runs once for the whole suite. The pointers live as long as the suite and are freed in
    // TearDownTestSuite. The status is stored rather than asserted here, so each test reports the
    // failure along with the install log.
    static void SetUpTestSuite() {
        stage_ = new testing_support::TempDir();
        const auto r =
            run_command("DESTDIR=" + shell_quote(stage_->path()) + " cmake --install " +
                        shell_quote(testing_support::build_dir()) + " --prefix " + kPrefix);
        install_output_ = new std::string(r.output);
        install_status_ = r.status;
    }
    static void TearDownTestSuite() {
        delete stage_;
        delete install_output_;
    }
    // Every test stops here with the install output when the staged install failed.
    void SetUp() override { ASSERT_EQ(install_status_, 0) << *install_output_; }

    // Where a path under the prefix lies in the staging folder.
    static fs::path staged(const std::string& under_prefix) {
        // substr(1) drops the prefix's leading '/'; otherwise operator/ would replace the staging
        // path instead of appending to it. For example, staged("bin/trimview") gives
        // <stage>/opt/trimly-test/bin/trimview.
        return stage_->path() / (std::string(kPrefix).substr(1) + "/" + under_prefix);
    }
    static std::string installed(const std::string& under_prefix) {
        return staged(under_prefix).string();
    }

    IsolatedEnvironment env;
    ScopedEnv no_event_log{"TRIMLY_EVENTLOG", "0"};
    // What the build tree would otherwise point the programs at.
    ScopedEnv no_data_dir{"TRIMLY_DATA_DIR", ""};
    ScopedEnv no_services{"TRIMLY_HOST_SERVICES", ""};

    static testing_support::TempDir* stage_;
    static std::string* install_output_;
    static int install_status_;
};

testing_support::TempDir* InstalledTree::stage_ = nullptr;
std::string* InstalledTree::install_output_ = nullptr;
// It stays -1 until SetUpTestSuite runs, so SetUp fails whenever the install did not happen.
int InstalledTree::install_status_ = -1;

TEST_F(InstalledTree, PutsEveryPartInItsPlace) {
    for (const char* part : {"bin/trimly-host",
                             "bin/trimview",
                             "bin/trimly-regsvr",
                             "lib/trimly/libtrimly.so",
                             "lib/trimly/libquillmark.so",
                             "lib/trimly/libtrimlysfx.so",
                             "lib/trimly/libtrimly_host_services.so",
                             "lib/trimly/trimly-sfx.sh",
                             "share/trimly/TrimlyTm.htm",
                             "share/trimly/TrimlyTb.htm",
                             "share/trimly/Trimly.oft",
                             "share/trimly/help/trimly/index.html",
                             "share/icons/hicolor/scalable/apps/trimly.svg",
                             "share/applications/trimview.desktop",
                             "share/applications/trimly-host.desktop",
                             "share/applications/trimly-mail.desktop",
                             "share/trimly/faces/1087.xpm",
                             "share/man/man1/trimly-host.1.gz",
                             "share/man/man1/trimview.1.gz",
                             "share/man/man1/trimly-regsvr.1.gz"}) {
        std::error_code ec;
        // With the error_code overload, an unreadable path counts as missing instead of throwing.
        // The failing part is printed.
        EXPECT_TRUE(fs::exists(staged(part), ec)) << part;
    }
}

TEST_F(InstalledTree, DesktopEntriesStartTheInstalledProgramsAndAreValid) {
    struct Case {
        const char* entry;
        const char* program;
        const char* arguments;
    };
    // Each argument string carries its own leading space, so program + arguments is the whole Exec
    // line. Two entries start the same host program with different subcommands.
    for (const Case& c : {Case{"trimview.desktop", "trimview", " %f"},
                          Case{"trimly-host.desktop", "trimly-host", " run"},
                          Case{"trimly-mail.desktop", "trimly-host", " gui"}}) {
        SCOPED_TRACE(c.entry);
        const fs::path entry = staged(std::string("share/applications/") + c.entry);
        // The expected path uses the real prefix, not the staging folder, because the entry must
        // name where the program lives once packaged.
        const std::string program = std::string(kPrefix) + "/bin/" + c.program;
        EXPECT_EQ(entry_value(entry, "Exec"), program + c.arguments);
        EXPECT_EQ(entry_value(entry, "TryExec"), program);
        EXPECT_EQ(entry_value(entry, "Icon"), "trimly");
        // Its actions start the installed program too: no placeholder is left anywhere.
        EXPECT_EQ(read_file(entry).find('@'), std::string::npos) << read_file(entry);
        // substr(1) maps that prefix path back into the stage, so the program the entry names can
        // be checked for the owner's execute bit.
        const fs::path on_disk = stage_->path() / program.substr(1);
        EXPECT_EQ(fs::status(on_disk).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
        const auto valid = run_command("desktop-file-validate " + shell_quote(entry));
        EXPECT_EQ(valid.status, 0) << valid.output;
        // Exit status 0 alone is not enough: any output, warnings included, fails the case.
        EXPECT_EQ(valid.output, "");
    }
}

TEST_F(InstalledTree, ManualPagesReadWithoutWarnings) {
    for (const char* page : {"trimly-host", "trimview", "trimly-regsvr"}) {
        SCOPED_TRACE(page);
        const std::string file = installed(std::string("share/man/man1/") + page + ".1.gz");
        const auto shown =
            run_command("MANWIDTH=80 LC_ALL=C.UTF-8 man -l " + shell_quote(file) + " 2>/dev/null");
        EXPECT_EQ(shown.status, 0);
        EXPECT_NE(shown.output.find("NAME"), std::string::npos) << shown.output;
        EXPECT_NE(shown.output.find(page), std::string::npos) << shown.output;
        // "2>&1 >/dev/null" sends standard error into the captured output and then discards
        // standard output. Any warning text therefore fails the case.
        const auto warnings = run_command("MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l " +
                                          shell_quote(file) + " 2>&1 >/dev/null");
        EXPECT_EQ(warnings.output, "");
    }
}

TEST_F(InstalledTree, TheViewerFindsItsHelpBesideItsInstallation) {
    // The staged binary runs in place with no data folder set. It must derive the help folder from
    // its own location, so the path it prints is the staging path.
    const auto help = run_command(shell_quote(staged("bin/trimview")) + " --help");
    ASSERT_EQ(help.status, 0) << help.output;
    const std::string folder = installed("share/trimly") + "/help";
    EXPECT_NE(help.output.find("Help pages: " + folder + "\n"), std::string::npos) << help.output;
    EXPECT_TRUE(fs::exists(fs::path(folder) / "trimly/index.html"));
}

// The package's registration for every user, then a user's first and second start.
TEST_F(InstalledTree, AUsersStartsRegisterNothingTheMachineHasAndMakeTheProfileOnce) {
    const std::string libraries = shell_quote(staged("lib/trimly/libquillmark.so")) + " " +
                                  shell_quote(staged("lib/trimly/libtrimlysfx.so")) + " " +
                                  shell_quote(staged("lib/trimly/libtrimly.so"));
    const std::string regsvr = shell_quote(staged("bin/trimly-regsvr"));
    // Machine-wide registration of the three libraries, as the package would do it.
    const auto registered = run_command(regsvr + " --machine " + libraries);
    ASSERT_EQ(registered.status, 0) << registered.output;
    // Registering for the machine must write nothing to the user's hive.
    EXPECT_EQ(hive_text(env.user_hive()), "");
    const std::string machine = hive_text(env.machine_hive());
    EXPECT_NE(machine.find("TernHillTrimly.Connect"), std::string::npos) << machine;

    // The user cannot write the machine's hive; the profile is the default one.
    ScopedEnv user{"TRIMLY_MACHINE_READONLY", "1"};
    ScopedEnv default_profile{"TRIMLY_PROFILE", ""};
    const fs::path profile = env / "data/trimly/profile";
    const std::string host = shell_quote(staged("bin/trimly-host")) + " addins";
    // (run_command merges what is left of standard error into the output.)
    const auto first = run_command("(" + host + " 2>" + shell_quote(env / "first.err") + ")");
    ASSERT_EQ(first.status, 0) << first.output << read_file(env / "first.err");
    EXPECT_NE(first.output.find("TernHillTrimly.Connect\tconnected"), std::string::npos)
        << first.output;
    EXPECT_NE(read_file(env / "first.err").find("making a new mail profile in " + profile.string()),
              std::string::npos)
        << read_file(env / "first.err");
    EXPECT_TRUE(fs::exists(profile / "profile.ini"));
    // Starting as a user must leave the machine hive byte for byte as the registration left it.
    EXPECT_EQ(hive_text(env.machine_hive()), machine);

    // The user's hive holds the .zip association, pointing at the installed viewer,
    // and none of the package's registrations, after the first start as after the next.
    auto holds_nothing_of_the_package = [&] {
        // A substring search over the whole hive text, so any key or value containing one of these
        // strings counts as a leftover.
        const std::string user_hive = hive_text(env.user_hive());
        // The classes' keys and the add-in's listing (its settings share the key).
        for (const char* registered_by_package :
             {"Classes\\TernHillTrimly", "Classes\\TernHillWriteEventLog", "Classes\\TrimlySfx",
              "{7E1F3A52-2C4B-4D8E-9A61-3B5C0D2E7F10}", "LoadBehavior"})
            EXPECT_EQ(user_hive.find(registered_by_package), std::string::npos)
                << registered_by_package << "\n"
                << user_hive;
    };
    holds_nothing_of_the_package();
    // The association points at the viewer where it was run from, quoted, with "%1" for the file.
    EXPECT_EQ(reg::read_string(reg::HKEY_CURRENT_USER,
                               "Software\\Classes\\Trimly\\shell\\open\\command", ""),
              "\"" + installed("bin/trimview") + "\" \"%1\"");
    // The class id is read through HKEY_CLASSES_ROOT and must resolve to the staged host services
    // library.
    EXPECT_EQ(reg::read_string(reg::HKEY_CLASSES_ROOT,
                               "CLSID\\{A47C0E93-1B5D-4E28-9F36-D2B8C4E7A051}\\InprocServer32", ""),
              installed("lib/trimly/libtrimly_host_services.so"));

    const auto second = run_command("(" + host + " 2>" + shell_quote(env / "second.err") + ")");
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_NE(second.output.find("TernHillTrimly.Connect\tconnected"), std::string::npos)
        << second.output << read_file(env / "second.err");
    // The profile made on the first start is reused, so the message must not appear again.
    EXPECT_EQ(read_file(env / "second.err").find("making a new mail profile"), std::string::npos);
    holds_nothing_of_the_package();
    // Snapshot after the second start, compared after the package's registration is removed.
    const std::string user_hive = hive_text(env.user_hive());

    // Removing the package's registration leaves the user's hive as it is.
    ScopedEnv root{"TRIMLY_MACHINE_READONLY", "0"};
    // Removal needs a writable machine hive, which the variable set just above restores.
    const auto removed = run_command(regsvr + " --machine -u " + libraries);
    ASSERT_EQ(removed.status, 0) << removed.output;
    EXPECT_EQ(hive_text(env.user_hive()), user_hive);
    // After unregistering, the add-in's class no longer appears in the machine hive.
    EXPECT_EQ(hive_text(env.machine_hive()).find("TernHillTrimly.Connect"), std::string::npos);
}

}  // namespace
