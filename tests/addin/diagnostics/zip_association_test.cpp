// The .zip association on the desktop: the real xdg-mime against this test's own
// configuration and data folders, so the desktop's MIME database is a temporary one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "addin/compression/file_names.h"
#include "addin/core/settings.h"
#include "addin/diagnostics/zip_association.h"
#include "platform/system/desktop_mime.h"
#include "tests/support/error_log.h"
#include "tests/support/testing.h"

using namespace trimly;
namespace fs = std::filesystem;
namespace sys = platform::system;
using testing_support::IsolatedEnvironment;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::write_file;

namespace {

bool xdg_mime_installed() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::error_code ec;
        if (end > start && fs::exists(fs::path(dirs.substr(start, end - start)) / "xdg-mime", ec))
            return true;
        start = end + 1;
    }
    return false;
}

// A desktop entry that xdg-mime counts as installed: its program is on PATH.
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

    fs::path mimeapps() const { return fs::path(std::getenv("XDG_CONFIG_HOME")) / "mimeapps.list"; }

    void make_file(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        write_file(path, text);
    }
    void install_entry(const std::string& folder, const std::string& name) {
        make_file(env / folder / "applications" / name, desktop_entry(name));
    }

    std::string log_text() { return addin_testing::error_log_text(); }
};

struct Case {
    const char* name;
    // Other programs' desktop entries, installed as "<data folder>/<entry>".
    std::vector<std::pair<std::string, std::string>> entries;
    // Files made before the add-in starts, relative to the test's folder.
    std::vector<std::pair<std::string, std::string>> files;
    // The default the desktop names afterwards.
    const char* default_after;
    // Whether the user's mimeapps.list may be written.
    bool registers;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class DesktopZipDefaultCases : public DesktopZipDefault,
                               public ::testing::WithParamInterface<Case> {};

TEST_P(DesktopZipDefaultCases, OnlyADesktopWithoutADefaultGetsOurs) {
    if (!xdg_mime_installed()) GTEST_SKIP() << "xdg-mime is not installed (package xdg-utils)";
    const Case& c = GetParam();
    std::error_code ec;
    for (const auto& [folder, name] : c.entries) install_entry(folder, name);
    for (const auto& [path, text] : c.files) make_file(env / path, text);
    const bool had_list = fs::exists(mimeapps(), ec);
    const std::string before = had_list ? read_file(mimeapps()) : "";

    RegisterDesktopZipDefault();

    if (c.registers) {
        const std::string list = read_file(mimeapps());
        EXPECT_NE(list.find("[Default Applications]\napplication/zip=" + ViewerDesktopEntry()),
                  std::string::npos)
            << list;
    } else {
        ASSERT_EQ(fs::exists(mimeapps(), ec), had_list);
        if (had_list) {
            EXPECT_EQ(read_file(mimeapps()), before);
        }
    }
    // Once the viewer's entry is installed too, the desktop opens archives with:
    install_entry("system-data", ViewerDesktopEntry());
    const sys::MimeDefault now = sys::query_default_application("application/zip");
    ASSERT_TRUE(now.result.ok()) << now.result.detail;
    EXPECT_EQ(now.desktop_entry, c.default_after);
    EXPECT_EQ(log_text(), "");
}

const std::string kArkDefault =
    "[Default Applications]\n\napplication/zip=ark.desktop\n\n[Added Associations]\n";
const std::string kOurDefault = "[Default Applications]\n\napplication/zip=trimview.desktop\n\n";

INSTANTIATE_TEST_SUITE_P(
    Desktop, DesktopZipDefaultCases,
    ::testing::Values(
        Case{"NoDefaultGetsTheViewer", {}, {}, "trimview.desktop", true},
        Case{"AnotherProgramsDefaultIsUntouched",
             {{"data", "ark.desktop"}},
             {{"config/mimeapps.list", kArkDefault}},
             "ark.desktop",
             false},
        Case{"OurOwnDefaultIsUntouched",
             {{"system-data", "trimview.desktop"}},
             {{"config/mimeapps.list", kOurDefault}},
             "trimview.desktop",
             false},
        Case{"ASystemWideDefaultIsUntouched",
             {{"system-data", "ark.desktop"}},
             {{"system-data/applications/mimeinfo.cache",
               "[MIME Cache]\napplication/zip=ark.desktop;\n"}},
             "ark.desktop",
             false},
        // xdg-mime names an installed program that claims zip archives as the default.
        Case{"AnInstalledArchiverIsTheDefault",
             {{"data", "ark.desktop"}},
             {},
             "ark.desktop",
             false}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(DesktopZipDefault, WithoutXdgMimeOneLogLineSaysSoAndTheHiveIsStillWritten) {
    fs::create_directories(env / "empty-path");
    ScopedEnv path{"PATH", (env / "empty-path").string()};

    RegisterZipAssociation();

    const std::string log = log_text();
    const auto first = log.find("xdg-mime is not installed");
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("xdg-mime", first + 1), std::string::npos) << log;
    EXPECT_EQ(ReadSetting(HKEY_CLASSES_ROOT, ".zip", "").as_text(), "Trimly");
    std::error_code ec;
    EXPECT_FALSE(fs::exists(mimeapps(), ec));
}

}  // namespace
