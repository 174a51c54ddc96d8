// Text from outside as a terminal is given it: what would be a command to the terminal
// is written as an escape, every other character as it is.
#include "platform/base/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the table; name becomes the test's name through the generator lambda at the end, so
// each must be a unique identifier.
struct Case {
    const char* name;
    std::string in;
    std::string out;
};

class TerminalText : public ::testing::TestWithParam<Case> {};

// One equality per case: terminal_text must map in to exactly out, so any added or missing escape
// fails.
TEST_P(TerminalText, EscapesWhatATerminalWouldObey) {
    EXPECT_EQ(platform::terminal_text(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalText,
                         ::testing::Values(Case{"plain", "Quarterly report (final)",
                                                "Quarterly report (final)"},
                                           Case{"letters_outside_ascii",
                                                "Gr\xc3\xbc\xc3\x9f"
                                                "e \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
                                                "Gr\xc3\xbc\xc3\x9f"
                                                "e \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"},
                                           Case{"title_and_clear_screen", "\x1b]0;pwned\x07\x1b[2J",
                                                "\\x1b]0;pwned\\x07\\x1b[2J"},
                                           Case{"tab_and_line_breaks", "a\tb\r\nc", "a\\tb\\r\\nc"},
                                           Case{"del", "a\x7f", "a\\x7f"},
                                           Case{"c1_csi",
                                                "\xc2\x9b"
                                                "31m",
                                                "\\u009b31m"},
                                           Case{"right_to_left_override",
                                                "cod\xe2\x80\xae"
                                                "fdp.exe",
                                                "cod\\u202efdp.exe"},
                                           Case{"backslash_stays_readable", "C:\\x1b", "C:\\\\x1b"},
                                           Case{"lone_c1_byte",
                                                "a\x9b"
                                                "b",
                                                "a\\x9bb"},
                                           Case{"cut_sequence", "a\xe2\x80", "a\\xe2\\x80"},
                                           Case{"overlong_escape", "\xc0\x9b", "\\xc0\\x9b"},
                                           Case{"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
