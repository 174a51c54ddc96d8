// The shared text helpers: ASCII case only, trimming as each caller means it.
#include "platform/base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TrimCase {
    const char* name;
    std::string in;
    std::string whitespace;  // trim
    std::string blanks;      // trim_blanks
};

class Trim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(Trim, TakesOnlyItsOwnCharactersFromBothEnds) {
    const TrimCase& c = GetParam();
    EXPECT_EQ(platform::trim(c.in), c.whitespace);
    EXPECT_EQ(platform::trim_blanks(c.in), c.blanks);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Trim,
    ::testing::Values(TrimCase{"empty", "", "", ""}, TrimCase{"only_blanks", "   ", "", ""},
                      TrimCase{"blanks_both_ends", "  a b  ", "a b", "a b"},
                      TrimCase{"tabs_and_line_breaks", "\t a\r\n", "a", "\t a\r\n"},
                      TrimCase{"nothing_to_trim", "x", "x", "x"},
                      TrimCase{"inner_blanks_kept", " \"C:\\a b.doc\"", "\"C:\\a b.doc\"",
                               "\"C:\\a b.doc\""}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(Text, CaseFoldingTouchesAsciiLettersOnly) {
    EXPECT_EQ(platform::to_lower("Report.DOC"), "report.doc");
    // "Ä" in UTF-8 stays as it is whatever the process locale.
    EXPECT_EQ(platform::to_lower("\xC3\x84X"), "\xC3\x84x");
    EXPECT_TRUE(platform::iequals("MailItems", "mailitems"));
    EXPECT_FALSE(platform::iequals("\xC3\x84", "\xC3\xA4"));
    EXPECT_FALSE(platform::iequals("abc", "abcd"));
}

TEST(Text, AWipedSecretIsZeroedInItsMemoryAndEmpty) {
    // Long enough for memory of its own, which emptying the text keeps, bytes and all.
    std::string secret = "correct horse battery staple, hunter2 and more";
    const std::size_t length = secret.size();
    const char* memory = secret.data();
    platform::wipe_secret(secret);
    EXPECT_TRUE(secret.empty());
    ASSERT_EQ(secret.data(), memory) << "the memory the secret was in is still the string's";
    EXPECT_EQ(std::string(memory, length), std::string(length, '\0'));
}

}  // namespace
