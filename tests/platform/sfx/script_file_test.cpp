// The script file: what is set is what a later reader gets, whatever the text holds.
#include "platform/sfx/script_file.h"

#include <gtest/gtest.h>

#include "platform/sfx/sfx_factory.h"
#include "tests/support/testing.h"

namespace {

using platform::sfx::Script;

// name becomes the test name, and text is the value stored and read back.
struct TextCase {
    const char* name;
    std::string text;
};

class ScriptText : public ::testing::TestWithParam<TextCase> {};

// The text sits between two number entries, so a text that leaked into the following line would
// corrupt the -1 read afterwards.
TEST_P(ScriptText, SurvivesWritingAndReadingBack) {
    testing_support::TempDir dir;
    std::string path = (dir / "s.adx").string();
    Script s;
    s.set_number(0, 0);
    s.set_text(72731, GetParam().text);
    s.set_number(300, -1);
    ASSERT_EQ(platform::sfx::save_script(path, s), 0);
    Script back;
    ASSERT_EQ(platform::sfx::load_script(path, back), 0);
    EXPECT_EQ(back.text(72731), GetParam().text);
    EXPECT_EQ(back.number(300), -1);
    // One line per entry, whatever the text holds.
    std::string file = testing_support::read_file(path);
    // The header line plus three entries give four newlines. Line breaks and other bytes inside
    // the text must therefore be escaped rather than written raw.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 4) << file;
}

INSTANTIATE_TEST_SUITE_P(Texts, ScriptText,
                         ::testing::Values(TextCase{"Empty", ""},
                                           TextCase{"Quotes", "the \"Extract-to Path\" 'x'"},
                                           TextCase{"LineBreaks", "one\r\ntwo\nthree"},
                                           TextCase{"Backslashes", "C:\\x\\n is not a line break"},
                                           TextCase{"Utf8", "Grüße – 日本"},
                                           TextCase{"TrailingBlank", "ends with "},
                                           TextCase{"ControlBytes", std::string("nul\0tab\t", 8)}),
                         [](const auto& c) { return std::string(c.param.name); });

// One entry exists per number whatever its kind. Setting number 100 replaces its text in the same
// place, so the count stays 2, position 0 is still 100, and the text is gone.
TEST(ScriptFile, SettingAgainReplacesInPlace) {
    Script s;
    s.set_text(100, "a.zip");
    s.set_text(101, "a.exe");
    s.set_number(100, 5);
    ASSERT_EQ(s.entries().size(), 2u);
    EXPECT_EQ(s.entries()[0].number, 100);
    EXPECT_EQ(s.number(100), 5);
    EXPECT_EQ(s.text(100), std::nullopt);
}

TEST(ScriptFile, HandWrittenScriptsReadAsDocumented) {
    // A CRLF header, a comment line and a blank line are accepted. "T 72501" without text reads as
    // empty, and \x0A decodes to a line break.
    auto s = Script::parse(
        "TRIMLY-SFX-SCRIPT 1\r\n# a comment\n\nN 0 0\nT 72501\nT 72701 Trimly\\x0AX\n");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->number(0), 0);
    EXPECT_EQ(s->text(72501), "");
    EXPECT_EQ(s->text(72701), "Trimly\nX");
}

TEST(ScriptFile, AnythingElseIsNotAScript) {
    // These are rejected in turn: an empty input, a missing header, version 2, an unknown entry
    // kind, a non-numeric number, an out-of-range value, and an unknown escape.
    for (const char* bad :
         {"", "N 0 0\n", "TRIMLY-SFX-SCRIPT 2\n", "TRIMLY-SFX-SCRIPT 1\nX 0 0\n",
          "TRIMLY-SFX-SCRIPT 1\nN zero 0\n", "TRIMLY-SFX-SCRIPT 1\nN 0 99999999999\n",
          "TRIMLY-SFX-SCRIPT 1\nT 1 bad \\q escape\n"})
        EXPECT_FALSE(Script::parse(bad)) << bad;
}

TEST(ScriptFile, MissingAndUnreadableFilesHaveTheirCodes) {
    testing_support::TempDir dir;
    Script s;
    EXPECT_EQ(platform::sfx::load_script((dir / "none.adx").string(), s),
              platform::sfx::kScriptMissing);
    // A folder given as the script path exists but cannot be read, so it gets a different code
    // than a missing file.
    EXPECT_EQ(platform::sfx::load_script(dir.path().string(), s), platform::sfx::kCannotReadScript);
    EXPECT_EQ(platform::sfx::save_script((dir / "no/such/folder.adx").string(), s),
              platform::sfx::kCannotWriteScript);
}

}  // namespace
