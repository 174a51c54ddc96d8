// The .zip association on the desktop: GIO and the mimeapps.list files of this test's
// own configuration and data folders, so the desktop's MIME database is a temporary
// one. What the desktop answers afterwards is asked in a process of its own (`gio mime`),
// as a file manager started later would see it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "addin/compression/file_names.h"
#include "addin/core/settings.h"
#include "addin/diagnostics/zip_association.h"
#include "tests/support/error_log.h"
#include "tests/support/testing.h"

using namespace trimly;
namespace fs = std::filesystem;
using testing_support::IsolatedEnvironment;
using testing_support::read_file;
using testing_support::run_command;
using testing_support::ScopedEnv;
using testing_support::write_file;

namespace {

// A desktop entry of a program that opens zip archives; its program is on PATH.
std::string desktop_entry(const std::string& name) {
    return "[Desktop Entry]\nType=Application\nName=" + name +
           "\nExec=true %f\n"
           "MimeType=application/zip;\n";
}

class DesktopZipDefault : public ::testing::Test {
  protected:
    // HOME, XDG_CONFIG_HOME ("config"), XDG_DATA_HOME ("data"), the hives, the work folder
    IsolatedEnvironment env;
    ScopedEnv no_event_log{"TRIMLY_EVENTLOG", "0"};
    ScopedEnv data_dirs{"XDG_DATA_DIRS", (env / "system-data").string()};
    ScopedEnv config_dirs{"XDG_CONFIG_DIRS", (env / "system-config").string()};
    // The plain freedesktop.org lookup, whatever desktop runs the tests.
    ScopedEnv desktop{"XDG_CURRENT_DESKTOP", "X-Generic"};

    fs::path mimeapps() const { return env / "config/mimeapps.list"; }

    void make_file(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        write_file(path, text);
    }
    void install_entry(const std::string& folder, const std::string& name) {
        make_file(env / folder / "applications" / name, desktop_entry(name));
    }

    // The desktop's answer in a new process: "" when it names no program.
    std::string desktop_default() {
        auto r = run_command("LC_ALL=C.UTF-8 gio mime application/zip");
        const std::string key = "Default application for \u201capplication/zip\u201d: ";
        auto at = r.output.find(key);
        if (at == std::string::npos) return {};
        at += key.size();
        return r.output.substr(at, r.output.find('\n', at) - at);
    }

    std::string log_text() { return addin_testing::error_log_text(); }
};

struct Case {
    const char* name;
    // Desktop entries installed as "<data folder>/applications/<entry>".
    std::vector<std::pair<std::string, std::string>> entries;
    // Files made before the add-in starts, relative to the test's folder.
    std::vector<std::pair<std::string, std::string>> files;
    // The program the desktop opens archives with afterwards.
    const char* default_after;
    // Whether the user's mimeapps.list is written.
    bool registers;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class DesktopZipDefaultCases : public DesktopZipDefault,
                               public ::testing::WithParamInterface<Case> {};

TEST_P(DesktopZipDefaultCases, OnlyADesktopNamingNoOtherProgramGetsTheViewer) {
    const Case& c = GetParam();
    std::error_code ec;
    for (const auto& [folder, name] : c.entries) install_entry(folder, name);
    for (const auto& [path, text] : c.files) make_file(env / path, text);
    const bool had_list = fs::exists(mimeapps(), ec);
    const std::string before = had_list ? read_file(mimeapps()) : "";
    const auto written_before = had_list ? fs::last_write_time(mimeapps()) : fs::file_time_type{};

    RegisterDesktopZipDefault();

    if (c.registers) {
        ASSERT_TRUE(fs::exists(mimeapps(), ec));
        EXPECT_NE(read_file(mimeapps()).find("application/zip=" + ViewerDesktopEntry()),
                  std::string::npos)
            << read_file(mimeapps());
    } else {
        ASSERT_EQ(fs::exists(mimeapps(), ec), had_list);
        if (had_list) {
            EXPECT_EQ(read_file(mimeapps()), before);
            EXPECT_EQ(fs::last_write_time(mimeapps()), written_before);
        }
    }
    EXPECT_EQ(desktop_default(), c.default_after);
    EXPECT_EQ(log_text(), "");
}

const std::string kArkDefault =
    "[Default Applications]\n\napplication/zip=ark.desktop\n\n[Added Associations]\n";
const std::string kOurDefault = "[Default Applications]\n\napplication/zip=trimview.desktop\n\n";
const std::string kGoneDefault = "[Default Applications]\napplication/zip=gone.desktop;\n";
// The desktop's index of who claims which type, as update-desktop-database writes it.
std::string index_naming(const std::string& entry) {
    return "[MIME Cache]\napplication/zip=" + entry + ";\n";
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, DesktopZipDefaultCases,
    ::testing::Values(
        Case{"TheViewerOfferedAloneBecomesTheUsersDefault",
             {{"system-data", "trimview.desktop"}},
             {{"system-data/applications/mimeinfo.cache", index_naming("trimview.desktop")}},
             "trimview.desktop",
             true},
        Case{"AnInstalledViewerTheDesktopHasNotIndexedBecomesTheDefault",
             {{"system-data", "trimview.desktop"}},
             {},
             "trimview.desktop",
             true},
        Case{"AnotherProgramsDefaultIsUntouched",
             {{"data", "ark.desktop"}, {"system-data", "trimview.desktop"}},
             {{"config/mimeapps.list", kArkDefault}},
             "ark.desktop",
             false},
        Case{"OurOwnDefaultIsUntouched",
             {{"system-data", "trimview.desktop"}},
             {{"config/mimeapps.list", kOurDefault}},
             "trimview.desktop",
             false},
        Case{"ASystemWideDefaultIsUntouched",
             {{"system-data", "ark.desktop"}, {"system-data", "trimview.desktop"}},
             {{"system-config/mimeapps.list", kArkDefault}},
             "ark.desktop",
             false},
        Case{"TheDesktopsOwnDefaultIsUntouched",
             {{"system-data", "ark.desktop"}, {"system-data", "trimview.desktop"}},
             {{"system-config/x-generic-mimeapps.list", kArkDefault}},
             "ark.desktop",
             false},
        // The desktop offers an installed archiver that claims zip archives.
        Case{"AnInstalledArchiverIsTheDefault",
             {{"data", "ark.desktop"}, {"system-data", "trimview.desktop"}},
             {{"data/applications/mimeinfo.cache", index_naming("ark.desktop")},
              {"system-data/applications/mimeinfo.cache", index_naming("trimview.desktop")}},
             "ark.desktop",
             false},
        // A default whose program is gone names nothing.
        Case{"ADefaultNoLongerInstalledIsPassedOver",
             {{"system-data", "trimview.desktop"}},
             {{"config/mimeapps.list", kGoneDefault}},
             "trimview.desktop",
             true}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(DesktopZipDefault, WithoutTheViewerInstalledNothingIsWrittenAndOneLineIsLogged) {
    // Two starts, as in a build tree: the hive's association is made by the first.
    RegisterZipAssociation();
    RegisterZipAssociation();

    const std::string log = log_text();
    const auto first = log.find("trimview.desktop is not installed");
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("RegisterZipAssociation", first + 1), std::string::npos) << log;
    EXPECT_EQ(ReadSetting(HKEY_CLASSES_ROOT, ".zip", "").as_text(), "Trimly");
    std::error_code ec;
    EXPECT_FALSE(fs::exists(mimeapps(), ec));
    EXPECT_EQ(desktop_default(), "");
}

TEST_F(DesktopZipDefault, TheDesktopIsAskedOnlyWhenTheHivesAssociationWasJustWritten) {
    install_entry("system-data", "trimview.desktop");
    WriteSetting(HKEY_CLASSES_ROOT, ".zip", "", "Ark.zip", REG_SZ);

    RegisterZipAssociation();

    std::error_code ec;
    EXPECT_FALSE(fs::exists(mimeapps(), ec));
    EXPECT_EQ(ReadSetting(HKEY_CLASSES_ROOT, ".zip", "").as_text(), "Ark.zip");
}

}  // namespace
