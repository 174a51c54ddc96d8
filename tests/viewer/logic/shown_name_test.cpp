// Names padded with blanks show what they end with.
#include <gtest/gtest.h>

#include "tests/support/testing.h"
#include "viewer/logic/shown_name.h"

namespace {

struct Case {
    const char* label;
    std::string name;
    std::string shown;
};

class ShownEntryName : public ::testing::TestWithParam<Case> {};

TEST_P(ShownEntryName, CountsOutRunsOfBlanks) {
    EXPECT_EQ(trimview::shown_entry_name(GetParam().name), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ShownEntryName,
    ::testing::Values(
        Case{"a plain name", "report.pdf", "report.pdf"},
        Case{"single spaces", "my report 2024.pdf", "my report 2024.pdf"},
        Case{"blanks before the real extension", "invoice.pdf" + std::string(60, ' ') + ".desktop",
             "invoice.pdf [60 blanks] .desktop"},
        Case{"trailing blanks", "x.desktop   ", "x.desktop [3 blanks]"},
        Case{"a tab", "a\tb", "a [1 blank] b"},
        Case{"no-break and em spaces", "a.pdf\xc2\xa0\xe2\x80\x83.exe", "a.pdf [2 blanks] .exe"},
        Case{"an invisible space", "a.pdf\xe2\x80\x8b.desktop", "a.pdf [1 blank] .desktop"},
        Case{"letters outside ASCII stay", "\xc3\x84rger.txt", "\xc3\x84rger.txt"}),
    [](const auto& p) { return testing_support::case_name(p.param.label); });

}  // namespace
