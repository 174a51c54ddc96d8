// Names in local code pages: conversion to UTF-8 and the guess of the code page.
#include "platform/base/code_page.h"

#include <gtest/gtest.h>

namespace {

using platform::guess_code_page;
using platform::to_utf8;

// One case: a name for the generated test, the raw names as an archive holds them, and the code
// page expected back.
struct Guess {
    const char* case_name;
    std::vector<std::string> names;
    const char* code_page;
};

class CodePageGuess : public ::testing::TestWithParam<Guess> {};

TEST_P(CodePageGuess, PicksTheReadingThatLooksLikeWords) {
    // guess_code_page takes views, so views over the case's strings are made. They stay valid
    // while GetParam() keeps referring to the stored parameter during the test.
    std::vector<std::string_view> views(GetParam().names.begin(), GetParam().names.end());
    EXPECT_EQ(guess_code_page(views), GetParam().code_page);
}

// Pure ASCII fits every candidate, and then the expected answer is CP437. A byte-escaped literal
// is split where the next character would otherwise be read as more hex digits. For example,
// "\xe1" "e" is used rather than "\xe1e".
INSTANTIATE_TEST_SUITE_P(
    Names, CodePageGuess,
    ::testing::Values(
        Guess{"ascii_is_the_zip_default", {"readme.txt", "src/main.c"}, "CP437"},
        Guess{"valid_utf8", {"Größe.txt", "naïve.doc"}, "UTF-8"},
        Guess{"german_cp437",
              {"Gr\x94\xe1"
               "e.txt",
               "\x9a"
               "bersicht.doc"},
              "CP437"},
        Guess{"portuguese_cp850", {"S\xc6o Paulo.txt", "Informa\x87\xc6o.doc"}, "CP850"},
        Guess{"russian_cp866",
              {"\x8f\xe0\xa8\xa2\xa5\xe2.txt", "\x84\xae\xaa\xe3\xac\xa5\xad\xe2.doc"},
              "CP866"},
        Guess{"japanese_shift_jis",
              {"\x83\x65\x83\x58\x83\x67.txt", "\x93\xfa\x96\x7b\x8c\xea.doc"},
              "SHIFT_JIS"},
        Guess{"chinese_gbk", {"\xd6\xd0\xce\xc4.txt", "\xce\xc4\xbc\xfe.doc"}, "GBK"}),
    [](const auto& p) { return std::string(p.param.case_name); });

// to_utf8 gives no value, not a partial string, for bytes invalid in the named code page, a
// multi-byte character cut short, or an unknown code page name. is_utf8 rejects a truncated
// sequence and an encoded surrogate.
TEST(CodePage, ConvertsOrRefuses) {
    EXPECT_EQ(to_utf8("\x8f\xe0\xa8\xa2\xa5\xe2", "CP866"), "Привет");
    EXPECT_EQ(to_utf8("\xd6\xd0\xce\xc4", "GBK"), "中文");
    EXPECT_EQ(to_utf8("plain", "UTF-8"), "plain");
    EXPECT_EQ(to_utf8("\xff\xfe", "UTF-8"), std::nullopt);
    EXPECT_EQ(to_utf8("\x81", "SHIFT_JIS"), std::nullopt);  // a lead byte without its trail
    EXPECT_EQ(to_utf8("x", "NO-SUCH-CODE-PAGE"), std::nullopt);
    EXPECT_FALSE(platform::is_utf8("\xc3"));
    EXPECT_FALSE(platform::is_utf8("\xed\xa0\x80"));  // a surrogate
    EXPECT_TRUE(platform::is_utf8("日本"));
}

}  // namespace
