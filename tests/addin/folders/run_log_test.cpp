// The run log's pieces and the percentage it shows.
#include <gtest/gtest.h>

#include "addin/folders/run_log.h"
#include "platform/base/format.h"
#include "tests/support/pinned_locale.h"

namespace {

// One row of the table: the two sizes, and the whole percent saved that is expected from them.
struct PercentCase {
    const char* name;
    std::int32_t original;
    std::int32_t compressed;
    std::int32_t percent;
};

class SavedPercent : public ::testing::TestWithParam<PercentCase> {};

// The whole percent is truncated, not rounded. For example, 1000 down to 333 saves 667 of 1000,
// which is 66.7%, and gives 66.
TEST_P(SavedPercent, IsTheWholePercentSaved) {
    EXPECT_EQ(trimly::SavedPercent(GetParam().original, GetParam().compressed), GetParam().percent);
}

// A size that grew gives 0 rather than a negative number, and an original of 0 gives 0. Largest
// saves 2147483646 of 2147483647 bytes, which is 99.99…%, still truncated to 99. The lambda turns
// each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(Cases, SavedPercent,
                         ::testing::Values(PercentCase{"Grew", 1000, 1200, 0},
                                           PercentCase{"NothingOriginal", 0, 0, 0},
                                           PercentCase{"TwoThirds", 1000, 333, 66},
                                           PercentCase{"ExactSeventy", 1000, 300, 70},
                                           PercentCase{"Half", 1048576, 524288, 50},
                                           PercentCase{"AllSaved", 1000, 0, 100},
                                           PercentCase{"Largest", 2147483647, 1, 99}),
                         [](const auto& c) { return std::string(c.param.name); });

// The row saves 1000000 of 1234567 bytes, which is 81.0%, so its last cell is 81. Every count is
// grouped by the pinned locale.
TEST(RunLog, RowsGroupDigitsInTheUsersLocale) {
    {
        // The braces end this pin before de_DE is pinned below, so each expectation sees only its
        // own locale.
        platform::ScopedFormatLocale pin{testing_support::pinned_locale("en_US.UTF-8")};
        EXPECT_EQ(trimly::RunLogRow("\\Mailbox\\Inbox", 1234, 1234567, 234567),
                  "<tr><td width='44%'>\\Mailbox\\Inbox</td><td width='16%' align='right'>1,234"
                  "</td><td width='18%' align='right'>1,234,567</td><td width='18%' "
                  "align='right'>234,567</td><td width='4%' align='right'>81</td></tr>");
    }
    platform::ScopedFormatLocale pin{testing_support::pinned_locale("de_DE.UTF-8")};
    // German groups thousands with dots, so the total's original bytes appear as 1.234.567.
    EXPECT_NE(trimly::RunLogTotal(5, 1234567, 1000).find(">1.234.567</td>"), std::string::npos);
}

// RunLogHeader(false) is the header for a run from the dialog and names its second column
// Compressed Attachments. The header for a scheduled run names it Attachments alone.
TEST(RunLog, HeadersNameTheirSecondColumnByHowTheRunStarted) {
    const std::string dialog = trimly::RunLogHeader(false), scheduled = trimly::RunLogHeader(true);
    EXPECT_EQ(dialog,
              "<html><head><title>Trimly Compress Attachments Log</title></head><body><table "
              "border='1' width='100%'><tr><td width='44%'><strong>Folder</strong></td><td "
              "width='16%' align='right'><strong>Compressed Attachments</strong></td><td "
              "width='18%' align='right'><strong>Original bytes</strong></td><td width='18%' "
              "align='right'><strong>Compressed bytes</strong></td><td width='4%' "
              "align='right'><strong>%</strong></td></tr>");
    EXPECT_NE(scheduled.find("<strong>Attachments</strong>"), std::string::npos);
    EXPECT_EQ(scheduled.find("Compressed Attachments"), std::string::npos);
    // With 0 the end adds nothing but the closing tags.
    EXPECT_EQ(trimly::RunLogEnd(0), "</table></body></html>");
}

}  // namespace
