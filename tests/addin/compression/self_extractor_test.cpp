// Self-extractor packaging: the factory's calls, the log entry for each code it
// reports, and real packages from the installed factory and stubs.
#include "addin/compression/self_extractor.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "addin/compression/factory_errors.h"
#include "addin/core/settings.h"
#include "platform/com/com.h"
#include "platform/sfx/sfx_factory.h"
#include "platform/system/system_log.h"
#include "tests/eventlog/log_receiver.h"
#include "tests/platform/sfx/sfx_fixture.h"
#include "tests/support/error_log.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedEnv;

// getline splits on '\n' only, so any '\r' stays at the end of each line, and a final newline does
// not add an empty line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

using addin_testing::error_log_lines;

// An isolated add-in with its log file and a journal to read events from.
class SelfExtractor : public ::testing::Test {
  protected:
    // The test library is registered in place of the real factory, and only then is TEST_SFX_CODE
    // set; the ScopedEnv restores the variable when the fixture goes away.
    void use_recording_factory(int code) {
        platform::com::register_server(
            (testing_support::build_dir() / "lib/libtest_recording_factory.so").string());
        code_env = std::make_unique<ScopedEnv>("TEST_SFX_CODE", std::to_string(code));
    }
    void package(const std::string& icon = "") {
        trimly::CreateTrimlyPackage(script.string(), archive.string(), exe.string(), icon);
    }

    testing_support::IsolatedEnvironment env;
    // TRIMLY_EVENTLOG at 1 sends each logged error to the system log as well; the test that sets
    // it to 0 shows the file line on its own.
    ScopedEnv eventlog{"TRIMLY_EVENTLOG", "1"};
    // The journal socket is pointed at the receiver in the test's folder and the syslog socket is
    // left empty, so events can only arrive at that receiver.
    ScopedEnv journal_env{platform::system::kJournalSocketVariable,
                          (env / "journal.sock").string()};
    ScopedEnv syslog_env{platform::system::kSyslogSocketVariable, ""};
    ScopedEnv calls_env{"TEST_SFX_CALLS", (env / "calls.txt").string()};
    std::unique_ptr<ScopedEnv> code_env;
    quillmark_test::LogReceiver journal{env / "journal.sock"};
    fs::path script = env / "tmp/report.adx";
    fs::path archive = env / "tmp/report.zip";
    fs::path exe = env / "tmp/report.exe";
};

// The vector comparison fails on any call that is added, missing or out of order: the script is
// opened, its numbers and texts are set, and BuildPackage comes last with 0. Code 0 logs nothing.
TEST_F(SelfExtractor, DescribesThePackageInItsFixedOrder) {
    use_recording_factory(0);
    package("\"/opt/trimly/Trimly.ico;0\"");
    const std::string s = script.string();
    const std::string t = "Trimly Self-Extractor";
    std::vector<std::string> expected = {
        "OpenScript " + s,
        "SetScriptNumber " + s + " 0 0",
        "SetScriptNumber " + s + " 200 0",
        "SetScriptText " + s + " 100 " + archive.string(),
        "SetScriptText " + s + " 101 " + exe.string(),
        "SetScriptText " + s + " 103 \"/opt/trimly/Trimly.ico;0\"",
        "SetScriptNumber " + s + " 300 -1",
        "SetScriptNumber " + s + " 301 1",
        "SetScriptNumber " + s + " 302 0",
        "SetScriptNumber " + s + " 303 0",
        "SetScriptText " + s + " 72701 " + t,
        "SetScriptText " + s + " 72401 " + t,
        "SetScriptText " + s + " 72801 Select Extract-to Path",
        "SetScriptText " + s + " 72501 ",
        "SetScriptText " + s + " 72502 ",
    };
    // Each of these entries is given the title text alone.
    for (int entry : {72601, 70101, 72301, 70001, 70201, 70301, 70401, 70701, 72101, 70801, 70901,
                      71001, 71501, 71601})
        expected.push_back("SetScriptText " + s + " " + std::to_string(entry) + " " + t);
    expected.push_back("SetScriptText " + s +
                       " 71602 The extraction process did not complete successfully.  This may "
                       "have been caused by an operator Cancel or other error such as an "
                       "incorrect password.");
    expected.push_back("SetScriptText " + s + " 71701 " + t);
    expected.push_back("SetScriptText " + s +
                       " 71702 Your system does not have enough available memory to "
                       "successfully extract the items from this Self-Extracting zip file.");
    for (int entry : {71801, 72001, 71901, 72201})
        expected.push_back("SetScriptText " + s + " " + std::to_string(entry) + " " + t);
    expected.push_back("SetScriptText " + s +
                       " 72731 Please select from the list below any item(s) you want to "
                       "extract, and then confirm or modify the \"Extract-to Path\". Click the "
                       "Extract Item(s) button to extract the selected item(s).");
    // The script path and a 0 are passed to the build step.
    expected.push_back("BuildPackage " + s + " 0");
    EXPECT_EQ(lines_of(testing_support::read_file(env / "calls.txt")), expected);
    EXPECT_TRUE(error_log_lines().empty());
}

struct CodeCase {
    const char* name;
    int code;
    std::string description;
};

class SelfExtractorCode : public SelfExtractor, public ::testing::WithParamInterface<CodeCase> {};

// Each of the 38 calls in the ordered script above (15 + 14 + 1 + 1 + 1 + 4 + 1, plus
// BuildPackage) returns the configured code, and each one gives a file line and an event.
TEST_P(SelfExtractorCode, EveryCallThatReportsItGetsItsOwnLogLineAndEvent) {
    use_recording_factory(GetParam().code);
    // The journal reads as it comes, as journald does, until every call's event is in; the
    // long wait only keeps a lost event from hanging the test.
    constexpr std::size_t kCalls = 38;
    std::vector<std::string> events;
    // The reader starts before packaging so events are taken as they arrive; it stops at 38 events
    // or on the first receive that times out.
    std::thread reader([&] {
        while (events.size() < kCalls)
            if (auto event = journal.receive(std::chrono::seconds(60)))
                events.push_back(*event);
            else
                break;
    });
    package();
    // The reader must finish before events is read, as both threads touch it.
    reader.join();
    const std::string text = "Trimly Version 2.2.2321 Procedure: CreateTrimlyPackage Error#: " +
                             std::to_string(GetParam().code) +
                             " Description: " + GetParam().description;
    auto lines = error_log_lines();
    ASSERT_EQ(lines.size(), kCalls);
    for (const auto& line : lines) {
        // Every file line ends with the message and a carriage return.
        EXPECT_TRUE(line.ends_with(" " + text + "\r")) << line;
        // The date comes first on the line, so it cannot start with a space.
        EXPECT_NE(line.front(), ' ') << "the line starts with the date: " << line;
    }
    ASSERT_EQ(events.size(), kCalls);
    for (const auto& event : events) {
        auto fields = quillmark_test::parse_journal(event);
        EXPECT_EQ(quillmark_test::field(fields, "MESSAGE"), text);
        EXPECT_EQ(quillmark_test::field(fields, "SYSLOG_IDENTIFIER"), "Trimly");
        EXPECT_EQ(quillmark_test::field(fields, "PRIORITY"), "6");  // information
    }
    // Nothing arrived beyond the 38 expected events.
    EXPECT_TRUE(journal.empty());
}

// Codes 37 and 13 have texts; 42 is past the table, so the line ends with "Description: " and
// nothing after it.
INSTANTIATE_TEST_SUITE_P(
    Codes, SelfExtractorCode,
    ::testing::Values(CodeCase{"TooBusy", 37, "ADFACTRY is too busy to handle a request"},
                      CodeCase{"ExtractToInterface", 13, "Requested Extract-to interface"},
                      CodeCase{"Unknown", 42, ""}),
    [](const auto& p) { return std::string(p.param.name); });

// With no factory registered, nothing is built, and the failure leaves no file line and no event.
TEST_F(SelfExtractor, WithoutAFactoryNothingIsMadeAndNothingLogged) {
    package();
    EXPECT_FALSE(fs::exists(exe));
    EXPECT_TRUE(error_log_lines().empty());
    EXPECT_TRUE(journal.empty());
}

// With the system log off, code 26 gives a file line only, and code 0 writes nothing at all, so
// exactly one line is left.
TEST_F(SelfExtractor, WithoutTheSystemLogOnlyTheFileLineIsWritten) {
    ScopedEnv off{"TRIMLY_EVENTLOG", "0"};
    trimly::LogFactoryError(26);
    trimly::LogFactoryError(0);
    auto lines = error_log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Error#: 26 Description: Front end module sfxfe16, sfxfe32 missing"),
              std::string::npos);
    EXPECT_TRUE(journal.empty());
}

class SelfExtractorRealFactory : public SelfExtractor {
  protected:
    // The installed factory library is registered, and the fourth archive case is written where
    // the package will look for the archive.
    void SetUp() override {
        fs::create_directories(env / "tmp");
        platform::com::register_server(sfx_test::factory_library().string());
        sfx_test::write_archive(sfx_test::archive_cases()[3], archive);
    }
    // The icon is given in quotes with a ";0" suffix, the same form the recorded script test
    // passes.
    std::string icon = "\"" + (testing_support::build_dir() / "bin/Trimly.ico").string() + ";0\"";
};

// With 32bit at 0 the package is a shell script. Run with /auto and a target folder, it must
// rebuild the archive's tree exactly.
TEST_F(SelfExtractorRealFactory, ShStubWhen32bitIsOff) {
    trimly::WriteUserSetting("32bit", std::int32_t{0}, trimly::REG_DWORD);
    package(icon);
    EXPECT_TRUE(error_log_lines().empty()) << addin_testing::error_log_text();
    ASSERT_TRUE(fs::exists(exe));
    EXPECT_EQ(testing_support::read_file(exe).substr(0, 9), "#!/bin/sh");
    auto r = testing_support::run_command("sh " + testing_support::shell_quote(exe) + " /auto " +
                                          testing_support::shell_quote(env / "out"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(sfx_test::tree(env / "out"), sfx_test::expected_tree(sfx_test::archive_cases()[3]));
}

TEST_F(SelfExtractorRealFactory, WindowsStubWhen32bitIsOn) {
    // A missing Windows stub skips the test, except when CI is set; there it counts as a failure.
    if (!fs::exists(testing_support::build_dir() / "bin/trimly-sfx-win64.exe")) {
        if (std::getenv("CI")) FAIL() << "the Windows stub was not built";
        GTEST_SKIP() << "mingw-w64 is not installed: no Windows stub";
    }
    trimly::WriteUserSetting("32bit", std::int32_t{1}, trimly::REG_DWORD);
    package(icon);
    EXPECT_TRUE(error_log_lines().empty());
    EXPECT_EQ(testing_support::read_file(exe).substr(0, 2), "MZ");
    // unzip accepts the executable, so the zip data can be read behind the stub.
    auto r = testing_support::run_command("unzip -tq " + testing_support::shell_quote(exe));
    EXPECT_EQ(r.status, 0) << r.output;
}

// An icon that cannot be opened is logged once as code 39, and no package file is left behind.
TEST_F(SelfExtractorRealFactory, AMissingIconIsLoggedAndNoPackageLeft) {
    package("\"" + (env / "nowhere/Trimly.ico").string() + ";0\"");
    auto lines = error_log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Error#: 39 Description: The icon file can not be opened"),
              std::string::npos)
        << lines[0];
    EXPECT_FALSE(fs::exists(exe));
}

TEST(SelfExOverhead, IsTheInstalledStubAndRoomForItsTexts) {
    fs::path bin = testing_support::build_dir() / "bin";
    // The overhead is the size of the installed stub plus 2048 bytes of room for its texts; the
    // Windows figure is checked only when that stub exists.
    EXPECT_EQ(trimly::SelfExOverhead(false),
              static_cast<std::int32_t>(fs::file_size(bin / "trimly-sfx.sh")) + 2048);
    if (fs::exists(bin / "trimly-sfx-win64.exe")) {
        EXPECT_EQ(trimly::SelfExOverhead(true),
                  static_cast<std::int32_t>(fs::file_size(bin / "trimly-sfx-win64.exe")) + 2048);
    }
}

// True only when 32bit is the number 1; unset, 0, or text that is not a number all fall back to
// the shell stub.
TEST(SelfExWindowsStub, FollowsThe32bitSettingAndFallsBackToSh) {
    testing_support::IsolatedEnvironment env;
    EXPECT_FALSE(trimly::SelfExWindowsStub());
    trimly::WriteUserSetting("32bit", std::int32_t{1}, trimly::REG_DWORD);
    EXPECT_TRUE(trimly::SelfExWindowsStub());
    trimly::WriteUserSetting("32bit", std::string("not a number"), trimly::REG_SZ);
    EXPECT_FALSE(trimly::SelfExWindowsStub());
    trimly::WriteUserSetting("32bit", std::int32_t{0}, trimly::REG_DWORD);
    EXPECT_FALSE(trimly::SelfExWindowsStub());
}

struct TextCase {
    const char* name;
    int code;
    std::string text;
};

class FactoryErrorText : public ::testing::TestWithParam<TextCase> {};

// Codes 1 through 41 have texts; 0, 42 and negative codes give an empty string.
TEST_P(FactoryErrorText, MapsTheCode) {
    EXPECT_EQ(trimly::FactoryErrorText(GetParam().code), GetParam().text);
}

// Cases 30 and 33 hold a typographic apostrophe, not an ASCII one.
INSTANTIATE_TEST_SUITE_P(
    Codes, FactoryErrorText,
    ::testing::Values(
        TextCase{"Success", 0, ""}, TextCase{"First", 1, "Not enough memory for operation"},
        TextCase{"ExtractTo", 13, "Requested Extract-to interface"},
        TextCase{"NoItems", 23, "There are no items to include with the package"},
        TextCase{"TypographicApostrophe", 30, "Couldn\u2019t create a temporary zip file"},
        TextCase{"Marker", 33, "Couldn\u2019t add the special marker to self extractor"},
        TextCase{"Last", 41,
                 "The user pushed a CANCEL button on a dialog presented by the "
                 "ADFACTORY"},
        TextCase{"PastTheEnd", 42, ""}, TextCase{"Negative", -1, ""}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
