/*
 * Checks locale-aware number and date formatting against fixed tables of expected text, each case
 * formatted under a locale obtained through pinned_locale. The number cases cover grouping,
 * rounding half away from zero on the 15-digit decimal form, the named formats "Standard" and
 * "Percent", and quoted literal text. The date cases cover the named formats, including the
 * date-only and time-only forms "General Date" takes at midnight and on day zero. Further tests
 * check that nested ScopedFormatLocale objects decide what the locale-less shorthands use, that
 * from_environment reads each category on its own, and that two threads with different locales
 * each get only their own.
 */
#include "platform/base/format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/pinned_locale.h"
#include "tests/support/testing.h"

namespace {

using namespace std::chrono;
using platform::FormatLocale;
using platform::LocalTime;
using testing_support::pinned_locale;

// Builds a local time from a calendar day plus a clock time that defaults to midnight.
LocalTime at(year_month_day d, int h = 0, int m = 0, int s = 0) {
    return local_days{d} + hours{h} + minutes{m} + seconds{s};
}

struct NumberCase {
    const char* locale;
    double value;
    const char* format;
    const char* expected;
};

class FormatNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(FormatNumber, GivesTheLocalesLook) {
    const NumberCase& c = GetParam();
    // Kept alive in loc for the whole call, which takes the FormatLocale by reference.
    auto loc = pinned_locale(c.locale);
    EXPECT_EQ(platform::format_number(c.value, c.format, *loc), c.expected)
        << c.value << " with \"" << c.format << "\" in " << c.locale;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormatNumber,
    ::testing::Values(NumberCase{"en_US.UTF-8", 0, "#,##0", "0"},
                      NumberCase{"en_US.UTF-8", 1023, "#,##0", "1,023"},
                      NumberCase{"en_US.UTF-8", 1234567, "#,0", "1,234,567"},
                      NumberCase{"en_US.UTF-8", -2147483648.0, "#,0", "-2,147,483,648"},
                      NumberCase{"en_US.UTF-8", 999, "#,0", "999"},
                      // whole numbers on both sides of 10^15, where the digits' source changes
                      NumberCase{"en_US.UTF-8", 0, "#,#", ""},
                      NumberCase{"en_US.UTF-8", 4294967296.0, "#,#", "4,294,967,296"},
                      NumberCase{"en_US.UTF-8", 999999999999999.0, "#,0", "999,999,999,999,999"},
                      NumberCase{"en_US.UTF-8", 1e15, "#,0", "1,000,000,000,000,000"},
                      NumberCase{"en_US.UTF-8", 1e15 + 2, "#,0", "1,000,000,000,000,000"},
                      NumberCase{"en_US.UTF-8", 123456, "0.00", "123456.00"},
                      // half away from zero, not to even
                      NumberCase{"en_US.UTF-8", 2.5, "0", "3"},
                      NumberCase{"en_US.UTF-8", -2.5, "0", "-3"},
                      NumberCase{"en_US.UTF-8", 0.05, "0.0", "0.1"},
                      // decided on the 15-digit decimal form, not the binary value just below
                      NumberCase{"en_US.UTF-8", 2.675, "0.00", "2.68"},
                      NumberCase{"en_US.UTF-8", 1.005, "0.00", "1.01"},
                      NumberCase{"en_US.UTF-8", 999.999, "0", "1000"},
                      NumberCase{"en_US.UTF-8", 0.9765625, "0.00", "0.98"},
                      NumberCase{"en_US.UTF-8", 99.99, "0.0", "100.0"},
                      NumberCase{"en_US.UTF-8", 1234.5, "Standard", "1,234.50"},
                      NumberCase{"en_US.UTF-8", 1234567.891, "standard", "1,234,567.89"},
                      NumberCase{"en_US.UTF-8", -0.004, "Standard", "0.00"},
                      NumberCase{"en_US.UTF-8", 0.12345, "Percent", "12.35%"},
                      NumberCase{"en_US.UTF-8", 12.3456, "Percent", "1234.56%"},
                      NumberCase{"en_US.UTF-8", 1.5, "0.00\" MB\"", "1.50 MB"},
                      NumberCase{"en_US.UTF-8", 0.25, "#.##", ".25"},
                      NumberCase{"de_DE.UTF-8", 1234567, "#,0", "1.234.567"},
                      NumberCase{"de_DE.UTF-8", 1234.5, "Standard", "1.234,50"},
                      NumberCase{"de_DE.UTF-8", 0.5, "Percent", "50,00%"},
                      NumberCase{"de_DE.UTF-8", 1.5, "0.00", "1,50"},
                      NumberCase{"de_DE.UTF-8", 1023, "#,##0", "1.023"},
                      NumberCase{"C", 1234567, "#,0", "1234567"}),
    [](const ::testing::TestParamInfo<NumberCase>& tp) {
        // The index keeps names unique where locale and expected text repeat, as in the two cases
        // that both give "1,000,000,000,000,000". An empty expected text is named "nothing" so
        // that the name still says something.
        const NumberCase& c = tp.param;
        return testing_support::case_name(std::to_string(tp.index) + " " +
                                          std::string(c.locale).substr(0, 5) + " gives " +
                                          (*c.expected ? c.expected : "nothing"));
    });

struct DateCase {
    const char* locale;
    LocalTime t;
    const char* format;
    const char* expected;
};

class FormatDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(FormatDate, GivesTheLocalesLook) {
    const DateCase& c = GetParam();
    auto loc = pinned_locale(c.locale);
    EXPECT_EQ(platform::format_date(c.t, c.format, *loc), c.expected)
        << "\"" << c.format << "\" in " << c.locale;
}

const LocalTime kAfternoon = at(2000y / December / 14, 13, 15, 17);
const LocalTime kMidnight = at(2000y / December / 14);
// 30 December 1899 is day zero of the serial date count. On that day "General Date" shows only the
// time, and at its midnight the time "12:00:00 AM" rather than nothing.
const LocalTime kDayZeroTime = at(1899y / December / 30, 13, 15, 17);
const LocalTime kDayZero = at(1899y / December / 30);

// On any other day, midnight drops the time from "General Date" and leaves only the date. "Long
// Time" pads the hour in de_DE ("09") but not in en_US ("12:05:09 AM").
INSTANTIATE_TEST_SUITE_P(
    Table, FormatDate,
    ::testing::Values(
        DateCase{"en_US.UTF-8", kAfternoon, "General Date", "12/14/2000 1:15:17 PM"},
        DateCase{"en_US.UTF-8", kMidnight, "General Date", "12/14/2000"},
        DateCase{"en_US.UTF-8", kDayZeroTime, "General Date", "1:15:17 PM"},
        DateCase{"en_US.UTF-8", kDayZero, "General Date", "12:00:00 AM"},
        DateCase{"en_US.UTF-8", kAfternoon, "Long Date", "Thursday, December 14, 2000"},
        DateCase{"en_US.UTF-8", kAfternoon, "Long Time", "1:15:17 PM"},
        DateCase{"en_US.UTF-8", at(2001y / January / 5, 0, 5, 9), "long time", "12:05:09 AM"},
        DateCase{"en_US.UTF-8", at(2001y / January / 5, 0, 5, 9), "Short Date", "01/05/2001"},
        DateCase{"de_DE.UTF-8", kAfternoon, "General Date", "14.12.2000 13:15:17"},
        DateCase{"de_DE.UTF-8", kMidnight, "General Date", "14.12.2000"},
        DateCase{"de_DE.UTF-8", kAfternoon, "Long Date", "Donnerstag, 14. Dezember 2000"},
        DateCase{"de_DE.UTF-8", at(2001y / January / 5, 9, 5, 3), "Long Time", "09:05:03"}),
    [](const ::testing::TestParamInfo<DateCase>& tp) {
        const DateCase& c = tp.param;
        return testing_support::case_name(std::to_string(tp.index) + " " +
                                          std::string(c.locale).substr(0, 5) + " " + c.format);
    });

// The inner ScopedFormatLocale is in force for its block, and the outer one is in force again once
// the block ends. The shorthands without a locale argument follow whichever is innermost.
TEST(FormatLocale, ScopedLocaleIsWhatTheShorthandsUse) {
    auto de = pinned_locale("de_DE.UTF-8");
    auto en = pinned_locale("en_US.UTF-8");
    platform::ScopedFormatLocale outer(en);
    {
        platform::ScopedFormatLocale inner(de);
        EXPECT_EQ(platform::format_number(1234.5, "Standard"), "1.234,50");
        EXPECT_EQ(platform::format_long_date(kAfternoon), "Donnerstag, 14. Dezember 2000");
    }
    EXPECT_EQ(platform::format_number(1234.5, "Standard"), "1,234.50");
    EXPECT_EQ(platform::format_general_date(kAfternoon), "12/14/2000 1:15:17 PM");
}

TEST(FormatLocale, EnvironmentIsReadCategoryByCategory) {
    pinned_locale("de_DE.UTF-8");  // installed or built, and found through LOCPATH
    // LC_ALL and LANG are set empty so that only the per-category variables decide.
    testing_support::ScopedEnv all("LC_ALL", "");
    testing_support::ScopedEnv lang("LANG", "");
    testing_support::ScopedEnv numeric("LC_NUMERIC", "de_DE.UTF-8");
    // A missing locale for dates must not cost the numbers theirs.
    testing_support::ScopedEnv time("LC_TIME", "xx_NOWHERE.UTF-8");
    // from_environment still returns a locale when one category names a locale that does not
    // exist. Numbers follow LC_NUMERIC's de_DE, while dates come out in a form other than de_DE's
    // ("12/14/00", not "14.12.2000").
    auto loc = FormatLocale::from_environment();
    ASSERT_TRUE(loc);
    EXPECT_EQ(loc->decimal_point(), ",");
    EXPECT_EQ(loc->thousands_separator(), ".");
    EXPECT_EQ(platform::format_date(kAfternoon, "Short Date", *loc), "12/14/00");
}

TEST(FormatLocale, LocalesDoNotLeakAcrossThreads) {
    auto de = pinned_locale("de_DE.UTF-8");
    auto en = pinned_locale("en_US.UTF-8");
    // Each run formats 2000 times with its own locale and counts every result that differs from
    // the expected text. A locale kept for the whole process instead of for the call would show up
    // as wrong text in one of the two runs.
    auto run = [](const FormatLocale& loc, const char* number, const char* date, int& bad) {
        for (int i = 0; i < 2000; ++i) {
            if (platform::format_number(1234.5, "Standard", loc) != number) ++bad;
            if (platform::format_date(kAfternoon, "Long Date", loc) != date) ++bad;
        }
    };
    int bad_de = 0, bad_en = 0;
    // std::thread copies its arguments, so std::cref avoids copying the locale and std::ref makes
    // the count reach bad_de rather than a copy that would leave it at zero.
    std::thread a(run, std::cref(*de), "1.234,50", "Donnerstag, 14. Dezember 2000",
                  std::ref(bad_de));
    // The calling thread runs the en_US loop at the same time, so both locales are in use at once.
    run(*en, "1,234.50", "Thursday, December 14, 2000", bad_en);
    // Joined before bad_de is read, because the other thread writes it.
    a.join();
    EXPECT_EQ(bad_de, 0);
    EXPECT_EQ(bad_en, 0);
}

}  // namespace
