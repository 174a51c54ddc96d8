// Windows packages run under Wine, unattended, as an administrator would run them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/sfx/sfx_factory.h"
#include "tests/platform/sfx/sfx_fixture.h"

namespace {

using namespace sfx_test;
using platform::sfx::FrontEnd;
using testing_support::run_command;
using testing_support::shell_quote;

// "Z:" is the root of the Linux file system in every Wine prefix.
std::string windows_path(const fs::path& p) {
    // "/tmp/a b/x" becomes "Z:\tmp\a b\x": the Linux path under Wine's Z: drive, with backslashes.
    std::string out = "Z:" + p.string();
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

class WindowsPackage : public ::testing::Test {
  protected:
    // Wine and the cross-built stub are optional on a developer machine. When either is missing
    // the test is skipped, but under CI it fails, so a CI run cannot pass without testing
    // anything.
    void SetUp() override {
        const std::string wine = TRIMLY_WINE_PROGRAM;
        fs::path stub = testing_support::build_dir() / "bin" / platform::sfx::kWindowsStubName;
        // Only the first missing piece is named: Wine is checked before the stub.
        std::string missing = wine.empty()        ? "Wine (wine64)"
                              : !fs::exists(stub) ? "the Windows stub (mingw-w64)"
                                                  : "";
        if (!missing.empty()) {
            if (std::getenv("CI")) FAIL() << missing << " is not installed";
            GTEST_SKIP() << missing << " is not installed: scripts/install-deps.sh installs it";
        }
    }

    // Each call registers and makes a factory of its own and writes over a.zip. The package name
    // holds non-ASCII letters and spaces, so the stub must take its own path as Unicode. A failed
    // build is only an EXPECT, so the test goes on to run whatever was written.
    fs::path package_of(const ArchiveCase& c) {
        auto factory = registered_factory();
        factory->SetFrontEnd(FrontEnd::kWindows);
        write_archive(c, env / "a.zip");
        fs::path package = env / "Päckchen mit Leerzeichen.exe";
        EXPECT_EQ(make_package(*factory, env / "a.adx", env / "a.zip", package), 0);
        return package;
    }

    // WINEDEBUG=-all keeps Wine's own debug lines out of the captured output, so the messages that
    // tests search for are the stub's. Every test uses the same prefix under the build folder.
    testing_support::CommandResult wine(const fs::path& package, const std::string& args) {
        fs::path prefix = testing_support::build_dir() / "Testing/wine-prefix";
        return run_command("WINEDEBUG=-all WINEPREFIX=" + shell_quote(prefix) + " " +
                           shell_quote(TRIMLY_WINE_PROGRAM) + " " + shell_quote(package) + " " +
                           args);
    }

    testing_support::IsolatedEnvironment env;
};

class WindowsPackageArchive : public WindowsPackage,
                              public ::testing::WithParamInterface<ArchiveCase> {};

// The output folder has a space and an umlaut. /password is given only for a case with a password,
// and the extracted tree must equal the case's expected tree, folders and empty files included.
TEST_P(WindowsPackageArchive, ExtractsEveryFileByteForByte) {
    const ArchiveCase& c = GetParam();
    fs::path package = package_of(c);
    fs::path out = env / "Ausgabe für alle";
    std::string password = c.password.empty() ? "" : " /password " + shell_quote(c.password);
    auto r = wine(package, "/auto " + shell_quote(windows_path(out)) + password);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(tree(out), expected_tree(c)) << r.output;
}

// Each file must appear as its size, two spaces, then its name. No folder named after the package
// may appear: listing extracts nothing, not even to a default folder.
TEST_P(WindowsPackageArchive, ListsItsEntriesWithoutExtracting) {
    fs::path package = package_of(GetParam());
    auto r = wine(package, "/list");
    EXPECT_EQ(r.status, 0) << r.output;
    for (const auto& [name, bytes] : GetParam().files)
        EXPECT_NE(r.output.find(std::to_string(bytes.size()) + "  " + name), std::string::npos)
            << r.output;
    EXPECT_EQ(tree(env / "Päckchen mit Leerzeichen"), (std::map<std::string, std::string>{}));
}

// Cases are named by their ArchiveCase name, such as "Plain" or "Utf8Names".
INSTANTIATE_TEST_SUITE_P(Archives, WindowsPackageArchive, ::testing::ValuesIn(archive_cases()),
                         [](const auto& p) { return p.param.name; });

// Index 1 of archive_cases is the password case. The ASSERT stops the test if the table is
// reordered and that case no longer has a password.
TEST_F(WindowsPackage, AWrongOrMissingPasswordExtractsNothingAndSaysSo) {
    ArchiveCase c = archive_cases()[1];
    ASSERT_FALSE(c.password.empty());
    fs::path package = package_of(c);
    fs::path out = env / "out";
    auto wrong = wine(package, "/auto " + shell_quote(windows_path(out)) + " /password wrong");
    // The high byte of the status is compared, and both the wrong and the missing password must
    // give 1. After neither attempt may the output folder exist at all.
    EXPECT_EQ(wrong.status >> 8, 1) << wrong.output;
    EXPECT_NE(wrong.output.find("the password is not correct"), std::string::npos) << wrong.output;
    EXPECT_NE(wrong.output.find("Nothing was extracted."), std::string::npos) << wrong.output;
    auto none = wine(package, "/auto " + shell_quote(windows_path(out)));
    EXPECT_EQ(none.status >> 8, 1) << none.output;
    EXPECT_NE(none.output.find("protected by a password"), std::string::npos) << none.output;
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(WindowsPackage, ADamagedEntryIsFoundBeforeAnythingIsWritten) {
    // Index 0 is the plain case.
    fs::path package = package_of(archive_cases()[0]);
    // Flip one byte in the middle of the first entry's data: its CRC no longer matches.
    std::string bytes = testing_support::read_file(package);
    auto stub_size =
        fs::file_size(testing_support::build_dir() / "bin" / platform::sfx::kWindowsStubName);
    // The search starts after the stub's own bytes, so a zip signature inside the stub is not
    // taken for the first entry.
    size_t first_entry = bytes.find("PK\x03\x04", stub_size);
    ASSERT_NE(first_entry, std::string::npos);
    // 30 is the fixed length of a zip local header. The first file in map order is photo.bin,
    // whose 70000 random bytes barely compress, so the flipped byte lies well inside its data.
    bytes[first_entry + 30 + 20 + 500] ^= 0x55;
    testing_support::write_file(package, bytes);
    fs::path out = env / "out";
    auto r = wine(package, "/auto " + shell_quote(windows_path(out)));
    EXPECT_EQ(r.status >> 8, 1) << r.output;
    EXPECT_NE(r.output.find("damaged"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(out));
}

class WindowsPackageEscapingName : public WindowsPackage,
                                   public ::testing::WithParamInterface<std::string> {};

// The output goes to work/out and work is made beforehand. An entry that climbed one level out
// would land in work and show in its tree, and env/x is checked as well.
TEST_P(WindowsPackageEscapingName, WritesNothingAnywhere) {
    fs::path package = package_of(escaping_case(GetParam()));
    fs::create_directories(env / "work");
    auto r = wine(package, "/auto " + shell_quote(windows_path(env / "work/out")));
    EXPECT_EQ(r.status >> 8, 1) << r.output;
    EXPECT_NE(r.output.find("would leave the chosen folder"), std::string::npos) << r.output;
    EXPECT_TRUE(tree(env / "work").empty());
    EXPECT_FALSE(fs::exists(env / "x"));
}

// A link entry would be written as a plain file, and the entry below it then fail
// midway: the package is refused before anything is written.
TEST_F(WindowsPackage, ALinkEntryIsRefusedBeforeAnythingIsWritten) {
    // The stub would reject a hostile name on its own, so a harmless name is used here to make the
    // link the only thing refused.
    auto factory = registered_factory();
    factory->SetFrontEnd(FrontEnd::kWindows);
    write_archive(escaping_case("inside2.txt"), env / "l.zip");
    // The link "sub" points two levels up, and the entry "sub/x" is added below it.
    add_link_entry(env / "l.zip", "sub", "../..");
    fs::path package = env / "link.exe";
    ASSERT_EQ(make_package(*factory, env / "l.adx", env / "l.zip", package), 0);
    fs::create_directories(env / "work");
    auto r = wine(package, "/auto " + shell_quote(windows_path(env / "work/out")));
    EXPECT_EQ(r.status >> 8, 1) << r.output;
    EXPECT_NE(r.output.find("Nothing was extracted"), std::string::npos) << r.output;
    EXPECT_TRUE(tree(env / "work").empty());
}

// Each hostile name becomes a test, named through escaping_case_name.
INSTANTIATE_TEST_SUITE_P(Names, WindowsPackageEscapingName, ::testing::ValuesIn(escaping_names()),
                         [](const auto& p) { return escaping_case_name(p.param, p.index); });
// Windows opens a device, not a file, for these names in any folder.
INSTANTIATE_TEST_SUITE_P(Devices, WindowsPackageEscapingName, ::testing::Values("CON"),
                         [](const auto& p) { return escaping_case_name(p.param, p.index); });

}  // namespace
