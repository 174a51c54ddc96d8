// The report page as a browser shows it: headless Chromium loads the written page,
// runs its own chart drawing and shows the numbers.
#include <gtest/gtest.h>

#include <filesystem>

#include "addin/results/results_report.h"
#include "platform/base/format.h"
#include "tests/support/pinned_locale.h"
#include "tests/support/testing.h"

namespace {

namespace fs = std::filesystem;
using testing_support::run_command;
using testing_support::shell_quote;

// Each test gets an isolated environment with event logging off, the source data folder as the
// template folder and a temp folder whose name has a blank. The locale is pinned so figures print
// as 1.00, and the recording shell captures the browser request instead of opening anything.
class ReportInBrowser : public ::testing::Test {
  protected:
    testing_support::IsolatedEnvironment env;
    testing_support::ScopedEnv no_event_log{"TRIMLY_EVENTLOG", "0"};
    testing_support::ScopedEnv data_dir{"TRIMLY_DATA_DIR", TRIMLY_SOURCE_DATA};
    testing_support::ScopedEnv temp_dir{"TRIMLY_TEMP", (env / "with blank").string()};
    platform::ScopedFormatLocale pin{testing_support::pinned_locale("en_US.UTF-8")};
    platform::system::ScriptedMessageBox box;
    platform::system::RecordingShell shell;
    trimly::ModuleState state;

    // Runs headless Chromium on the page named by the first recorded shell request, keeping its
    // profile inside the isolated environment and adding the flags in what. Stderr is dropped and
    // stdout is returned, so --dump-dom yields the DOM after the page's own scripts have run.
    std::string chromium(const std::string& what) {
        // Drops the four-character "url " prefix that the report puts before the file URL.
        const std::string url = shell.requests.at(0).substr(4);
        auto r = run_command(
            "chromium --headless --no-sandbox --disable-gpu "
            "--no-first-run --user-data-dir=" +
            shell_quote(env / "chromium") + " " + what + " " + shell_quote(url) + " 2>/dev/null");
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }
};

TEST_F(ReportInBrowser, ShowsTheNumbersAndDrawsTheChartWithoutTheNetwork) {
    // Sizes are in bytes, and 1048576 shows as 1.00: outgoing 1.00 to 0.50 saves 50.00%,
    // stationery shows as -2.00, and incoming 3.00 to 1.00 saves 66.67%.
    state.results.OutOriginal = 1048576;
    state.results.OutCompressed = 524288;
    state.results.InDeletedStationery = 2097152;
    state.results.InOriginal = 3145728;
    state.results.InCompressed = 1048576;
    ASSERT_TRUE(trimly::ShowResultsReport(state, {box, shell, "cbbTrimlyResults", {}}));
    ASSERT_EQ(shell.requests.size(), 1u);
    const std::string dom = chromium("--dump-dom");
    for (const char* shown : {">1.00<", ">0.50<", ">50.00%<", ">-2.00<", ">3.00<", ">66.67%<"})
        EXPECT_NE(dom.find(shown), std::string::npos) << shown << "\n" << dom;
    // The page's own drawing: five bars, their heights from the table's figures.
    size_t bars = 0;
    // Each search restarts one past the last match, so every bar element is counted once.
    for (size_t at = dom.find("class=\"bar\""); at != std::string::npos;
         at = dom.find("class=\"bar\"", at + 1))
        ++bars;
    EXPECT_EQ(bars, 5u) << dom;
    EXPECT_NE(dom.find("height=\"230\""), std::string::npos) << dom;  // the tallest bar
    // The screenshot is taken only when the variable is set and not empty.
    if (const char* shots = std::getenv("TRIMLY_SCREENSHOT_DIR"); shots && *shots) {
        fs::create_directories(shots);
        chromium("--window-size=760,620 --screenshot=" +
                 shell_quote(fs::path(shots) / "results-report.png"));
    }
}

}  // namespace
