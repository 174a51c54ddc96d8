#include "platform/system/system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "tests/support/testing.h"

using namespace platform::system;
using testing_support::IsolatedEnvironment;
using testing_support::ScopedEnv;

namespace {

TEST(SystemTest, VersionIsTheRealKernel) {
    VersionInfo v = get_version();
    EXPECT_EQ(v.platform_id, kPlatformLinux);
    EXPECT_EQ(v.system_name, "Linux");
    EXPECT_GT(v.major, 1);
}

TEST(SystemTest, TempFolderIsPrivate) {
    IsolatedEnvironment env;
    std::string t = temp_folder();
    ASSERT_EQ(t, (env / "tmp").string() + "/");
    struct stat st {};
    ASSERT_EQ(::lstat(t.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Loosened permissions are tightened again.
    ::chmod(t.c_str(), 0777);
    EXPECT_EQ(temp_folder(), t);
    ::lstat(t.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A symbolic link planted where the folder should be is refused: the private folder
    // in the home's cache serves instead, never a shared name in /tmp, and nothing does
    // when that is taken as well.
    auto link = env / "planted";
    std::filesystem::create_directory(env / "elsewhere");
    std::filesystem::create_directory_symlink(env / "elsewhere", link);
    ScopedEnv planted("TRIMLY_TEMP", link.string());
    ScopedEnv no_runtime("XDG_RUNTIME_DIR", "");
    {
        ScopedEnv no_cache("XDG_CACHE_HOME", "");
        EXPECT_EQ(temp_folder(), (env / "home" / ".cache" / "trimly").string() + "/");
    }
    ScopedEnv cache("XDG_CACHE_HOME", (env / "cache").string());
    EXPECT_EQ(temp_folder(), (env / "cache" / "trimly").string() + "/");
    std::filesystem::remove(env / "cache" / "trimly");
    std::filesystem::create_directory_symlink(env / "elsewhere", env / "cache" / "trimly");
    EXPECT_EQ(temp_folder(), "");
}

TEST(SystemTest, DesktopShellStartsProgramsWithoutAShellAndWithoutWaiting) {
    IsolatedEnvironment env;
    auto shell = make_desktop_shell();
    auto marker = env / "made; rm -rf x";
    // The argument is one argument, never shell text.
    EXPECT_TRUE(shell->run_program("touch", {marker.string()}));
    EXPECT_TRUE(testing_support::eventually([&] { return std::filesystem::exists(marker); }));
    EXPECT_FALSE(shell->run_program("/nonexistent/program", {}));
    // A program that waits for the test is running when the call returns.
    auto release = env / "release";
    EXPECT_TRUE(shell->run_program(
        "sh", {"-c", "while [ ! -e \"$1\" ]; do sleep 0.05; done; touch \"$1.seen\"", "sh",
               release.string()}));
    testing_support::write_file(release, "");
    EXPECT_TRUE(testing_support::eventually(
        [&] { return std::filesystem::exists(release.string() + ".seen"); }));
    // Browsers that cannot be started are passed over; one that starts is the answer.
    ScopedEnv browser("BROWSER", "/nonexistent/browser:touch");
    EXPECT_TRUE(shell->open_url((env / "opened").string()));
    EXPECT_TRUE(
        testing_support::eventually([&] { return std::filesystem::exists(env / "opened"); }));
}

TEST(SystemTest, HelpOpensTheTopicPageOrTheContents) {
    IsolatedEnvironment env;
    // A stand-in for xdg-open that notes what it was asked to open.
    auto bin = env / "bin";
    std::filesystem::create_directories(bin);
    testing_support::write_file(
        bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/opened\"\n");
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    ScopedEnv path("PATH", bin.string() + ":" + std::getenv("PATH"));
    auto shell = make_desktop_shell();
    const std::string help = data_folder() + "/help/trimly.chm";
    EXPECT_TRUE(shell->open_help(help, 20));
    EXPECT_TRUE(shell->open_help(help, 0));
    EXPECT_TRUE(shell->open_help(help, 999));  // unknown topic: the contents
    EXPECT_FALSE(shell->open_help((env / "nohelp.chm").string(), 0));
    // Each page's program runs on its own, so their lines come in any order.
    const std::string dir = data_folder() + "/help/trimly/";
    std::vector<std::string> lines;
    EXPECT_TRUE(testing_support::eventually([&] {
        std::istringstream in(testing_support::read_file(bin / "opened"));
        lines.clear();
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines.size() >= 3;
    }));
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{dir + "index.html", dir + "index.html",
                                               dir + "topic20.html"}));
}

}  // namespace
