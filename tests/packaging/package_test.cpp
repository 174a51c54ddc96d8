// The Debian package as `cpack -G DEB` builds it from the build folder: what it holds,
// what it depends on, its maintainer scripts, and lintian's verdict.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "tests/support/testing.h"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_command;
using testing_support::shell_quote;

namespace {

// The package that the test "package_build" made (`cpack -G DEB` into $TRIMLY_DEB_DIR).
class DebianPackage : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* dir = std::getenv("TRIMLY_DEB_DIR");
        ASSERT_NE(dir, nullptr) << "run through ctest, which builds the package first";
        std::error_code ec;
        // The error_code form keeps a missing or unreadable folder from throwing: the loop then
        // sees no entries, and the empty-path check below reports it. If several .deb files are
        // present, the last one the iterator yields wins, and that order is unspecified.
        for (const auto& e : fs::directory_iterator(dir, ec))
            if (e.path().extension() == ".deb") deb_ = e.path();
        ASSERT_FALSE(deb_.empty()) << "no package in " << dir;
        out_ = std::make_unique<testing_support::TempDir>();
    }

    // Quoted for the shell, because every command below is built as one command line for
    // run_command.
    std::string deb() const { return shell_quote(deb_); }

    fs::path deb_;
    // Created only after a package has been found; the one test that needs a scratch folder
    // extracts the control files into it.
    std::unique_ptr<testing_support::TempDir> out_;
};

TEST_F(DebianPackage, HoldsTheProgramsLibrariesDataAndDocumentsUnderUsr) {
    // dpkg-deb -c prints one tar-style line per entry ending with its path. Each expected path is
    // matched with its trailing newline so that a longer path which merely starts with it does not
    // count.
    const auto listing = run_command("dpkg-deb -c " + deb());
    ASSERT_EQ(listing.status, 0) << listing.output;
    for (const char* part :
         {"./usr/bin/trimly-host", "./usr/bin/trimview", "./usr/bin/trimly-regsvr",
          "./usr/lib/trimly/libtrimly.so", "./usr/lib/trimly/libquillmark.so",
          "./usr/lib/trimly/libtrimlysfx.so", "./usr/lib/trimly/libtrimly_host_services.so",
          "./usr/lib/trimly/trimly-sfx.sh", "./usr/share/trimly/help/trimly/index.html",
          "./usr/share/applications/trimview.desktop",
          "./usr/share/applications/trimly-mail.desktop",
          "./usr/share/icons/hicolor/scalable/apps/trimly.svg",
          "./usr/share/man/man1/trimly-host.1.gz", "./usr/share/man/man1/trimview.1.gz",
          "./usr/share/doc/trimly/copyright", "./usr/share/doc/trimly/changelog.gz"})
        EXPECT_NE(listing.output.find(std::string(part) + "\n"), std::string::npos) << part;
    // Owned by root, whoever built it ("-rwxr-xr-x root/root 123 date ./usr/...").
    std::istringstream lines(listing.output);
    // Columns 11 to 20 hold the owner/group field and the space after it, behind the ten-character
    // mode and a space. For example, "-rwxr-xr-x root/root 123 ..." gives "root/root ".
    std::string line;
    while (std::getline(lines, line)) EXPECT_EQ(line.substr(11, 10), "root/root ") << line;
}

TEST_F(DebianPackage, DependsOnTheSharedLibrariesItsProgramsNeed) {
    // With a field name, -f prints only that control field's value.
    const auto depends = run_command("dpkg-deb -f " + deb() + " Depends");
    ASSERT_EQ(depends.status, 0) << depends.output;
    // A plain substring search: a name matches anywhere in the field, whether it is followed by a
    // version constraint or is part of an alternative.
    for (const char* package :
         {"libc6", "libstdc++6", "libzip4", "libdeflate0", "libgmime-3.0-0", "libqt6widgets6"})
        EXPECT_NE(depends.output.find(package), std::string::npos) << depends.output;
}

TEST_F(DebianPackage, ItsScriptsRegisterForEveryUserAndUnregisterOnRemoval) {
    const fs::path control = out_->path() / "control";
    // dpkg-deb -e puts the maintainer scripts and the control file of the package into the given
    // folder.
    const auto extracted = run_command("dpkg-deb -e " + deb() + " " + shell_quote(control));
    ASSERT_EQ(extracted.status, 0) << extracted.output;
    // The same three libraries in the same order for both scripts: postinst registers them for the
    // machine and prerm unregisters them with -u.
    const std::string libraries =
        "/usr/lib/trimly/libquillmark.so /usr/lib/trimly/libtrimlysfx.so "
        "/usr/lib/trimly/libtrimly.so";
    EXPECT_NE(read_file(control / "postinst").find("trimly-regsvr --machine " + libraries),
              std::string::npos)
        << read_file(control / "postinst");
    EXPECT_NE(read_file(control / "prerm").find("trimly-regsvr --machine -u " + libraries),
              std::string::npos)
        << read_file(control / "prerm");
    // sh -n parses each script without running it, so only a syntax error or a missing script
    // makes the status non-zero.
    for (const char* script : {"postinst", "prerm", "postrm"}) {
        const auto syntax = run_command("sh -n " + shell_quote(control / script));
        EXPECT_EQ(syntax.status, 0) << script << ": " << syntax.output;
    }
}

TEST_F(DebianPackage, LintianFindsNoError) {
    // --fail-on error makes lintian's exit status non-zero once it reports an error-level tag. The
    // second check also looks for the "E: " prefix such tags carry in the output.
    const auto lintian = run_command("lintian --fail-on error " + deb());
    EXPECT_EQ(lintian.status, 0) << lintian.output;
    EXPECT_EQ(lintian.output.find("E: "), std::string::npos) << lintian.output;
}

}  // namespace
