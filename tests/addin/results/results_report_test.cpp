// The results report: the template filled in the user's locale, the page written and
// handed to the browser.
#include <gtest/gtest.h>

#include <filesystem>

#include "addin/results/results_report.h"
#include "platform/base/format.h"
#include "platform/system/system.h"
#include "tests/support/pinned_locale.h"
#include "tests/support/testing.h"

namespace {

namespace fs = std::filesystem;
namespace sys = platform::system;
using testing_support::read_file;
using testing_support::write_file;

// Holds every placeholder word once, split by bars so each replacement can be checked by position.
// The title gains the store name, and outorig directly followed by xyz shows that a word is
// replaced even inside longer text.
const char* kAllWords =
    "<title>Trimly Compression Results</title>|inorig|incomp|outorig|outcomp|instationery|"
    "insavings|outsavings|inratio|outratio|Subtotal: outorigxyz";

// One parameter set: name becomes the test's suffix, chart says whether the chart form of the page
// is filled, and expected is the whole filled text.
struct FillCase {
    const char* name;
    trimly::CompressionResults results;
    bool chart;
    const char* expected;
};

class FillTemplate : public ::testing::TestWithParam<FillCase> {
  protected:
    platform::ScopedFormatLocale pin{testing_support::pinned_locale("en_US.UTF-8")};
};

TEST_P(FillTemplate, ReplacesEveryPlaceholderWord) {
    EXPECT_EQ(trimly::FillResultsTemplate(kAllWords, GetParam().results, "Mailbox - Pat",
                                          GetParam().chart),
              GetParam().expected);
}

// Results are listed as stationery, incoming original, incoming compressed, outgoing original and
// outgoing compressed. A zero original gives no ratio: &nbsp; in the table-only page and nothing
// with the chart. Stationery of 2097152 shows as -2.00, incoming savings are 3.00 - 1.00 = 2.00,
// and the ratio 2/3 gives 66.67%.
INSTANTIATE_TEST_SUITE_P(
    Cases, FillTemplate,
    ::testing::Values(
        FillCase{"AllZeroTable",
                 {},
                 false,
                 "<title>Trimly Compression Results for Mailbox - Pat</title>|0.00|0.00|0.00|0.00|"
                 "0.00|0.00|0.00|&nbsp;|&nbsp;|Subtotal: 0.00xyz"},
        FillCase{"AllZeroChart",
                 {},
                 true,
                 "<title>Trimly Compression Results for Mailbox - Pat</title>|0.00|0.00|0.00|0.00|"
                 "0.00|0.00|0.00|||Subtotal: 0.00xyz"},
        FillCase{"HalfOfAMegabyteSavedOutgoing",
                 {0, 0, 0, 1048576, 524288},
                 false,
                 "<title>Trimly Compression Results for Mailbox - Pat</title>|0.00|0.00|1.00|0.50|"
                 "0.00|0.00|0.50|&nbsp;|50.00%|Subtotal: 1.00xyz"},
        FillCase{"StationeryShowsAsRemoved",
                 {2097152, 3145728, 1048576, 0, 0},
                 true,
                 "<title>Trimly Compression Results for Mailbox - Pat</title>|3.00|1.00|0.00|0.00|"
                 "-2.00|2.00|0.00|66.67%||Subtotal: 0.00xyz"}),
    [](const auto& c) { return std::string(c.param.name); });

// The store name is HTML-escaped, and the " for ..." suffix follows the title words even where no
// title tag surrounds them.
TEST(ResultsReport, TheStoreNameIsTextInThePage) {
    platform::ScopedFormatLocale pin{testing_support::pinned_locale("en_US.UTF-8")};
    EXPECT_EQ(trimly::FillResultsTemplate("Trimly Compression Results", {},
                                          "<script>alert(1)</script>", true),
              "Trimly Compression Results for &lt;script&gt;alert(1)&lt;/script&gt;");
}

// Under de_DE, 1500 MiB prints with a dot for thousands and a comma for decimals, and (1500 - 0.5)
// / 1500 = 99.967% rounds to 99,97%.
TEST(ResultsReport, NumbersFollowTheUsersLocale) {
    platform::ScopedFormatLocale pin{testing_support::pinned_locale("de_DE.UTF-8")};
    trimly::CompressionResults r;
    r.OutOriginal = 1048576 * 1500;
    r.OutCompressed = 524288;
    EXPECT_EQ(trimly::FillResultsTemplate("outorig outratio", r, "", true), "1.500,00 99,97%");
}

// Writes pages for real: templates are copied into an install folder and the page goes to a temp
// folder, both with blanks in their paths.
class ReportPage : public ::testing::Test {
  protected:
    testing_support::IsolatedEnvironment env;
    testing_support::ScopedEnv no_event_log{"TRIMLY_EVENTLOG", "0"};
    // Installed and working in folders with blanks in their names.
    fs::path data = env / "install dir" / "share";
    testing_support::ScopedEnv data_dir{"TRIMLY_DATA_DIR",
                                        (env / "install dir" / "share").string()};
    testing_support::ScopedEnv temp_dir{"TRIMLY_TEMP", (env / "my temp").string()};
    platform::ScopedFormatLocale pin{testing_support::pinned_locale("en_US.UTF-8")};
    sys::ScriptedMessageBox box;
    sys::RecordingShell shell;
    trimly::ModuleState state;

    // Copies one template from the source data folder into the install folder, overwriting any
    // copy already there.
    void install(const char* name) {
        fs::create_directories(data);
        fs::copy_file(fs::path(TRIMLY_SOURCE_DATA) / name, data / name,
                      fs::copy_options::overwrite_existing);
    }
    bool show() { return trimly::ShowResultsReport(state, {box, shell, "cbbTrimlyResults", {}}); }
};

// With both templates present, the chart page is written to Trimly.htm in the temp folder and
// opened by one url request. The blank is encoded as %20, the file ends in CRLF, and no message is
// shown.
TEST_F(ReportPage, IsWrittenAndOpenedThroughTheBrowserPort) {
    install("TrimlyTm.htm");
    install("TrimlyTb.htm");
    state.results.OutOriginal = 1048576;
    state.results.OutCompressed = 524288;
    ASSERT_TRUE(show());
    const fs::path page = env / "my temp" / "Trimly.htm";
    ASSERT_EQ(shell.requests.size(), 1u);
    EXPECT_EQ(shell.requests[0], "url " + trimly::FileUrl(page.string()));
    EXPECT_NE(shell.requests[0].find("/my%20temp/Trimly.htm"), std::string::npos);
    const std::string text = read_file(page);
    EXPECT_NE(text.find(">50.00%<"), std::string::npos);
    EXPECT_NE(text.find("<svg id=\"chart\""), std::string::npos);
    EXPECT_TRUE(text.ends_with("</html>\r\n"));
    EXPECT_TRUE(box.shown.empty());
}

// With all-zero results and only TrimlyTb.htm present, the page has no svg and the empty ratios
// appear as &nbsp;.
TEST_F(ReportPage, WithoutTheChartTemplateTheTableOnlyOneServes) {
    install("TrimlyTb.htm");
    ASSERT_TRUE(show());
    const std::string text = read_file(env / "my temp" / "Trimly.htm");
    EXPECT_EQ(text.find("<svg"), std::string::npos);
    EXPECT_NE(text.find("&nbsp;"), std::string::npos);
}

// With no templates at all, one critical message is shown, no page is written and the browser is
// never asked.
TEST_F(ReportPage, AMissingTemplateIsToldAndNothingIsWritten) {
    fs::create_directories(data);
    EXPECT_FALSE(show());
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text,
              "This operation requires a file which is unavailable.\rYou must Repair your Trimly "
              "installation in order to view your compression results.");
    EXPECT_EQ(box.shown[0].style, sys::vbCritical);
    EXPECT_FALSE(fs::exists(env / "my temp" / "Trimly.htm"));
    EXPECT_TRUE(shell.requests.empty());
}

}  // namespace
