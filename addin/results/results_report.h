#pragma once
// The results report: the statistics filled into an HTML template in the user's
// locale, written as a page and opened in the browser. The chart template draws its
// chart itself (inline SVG from the figures of its own table); the table-only template
// is used when the chart template is not installed.
#include <string>

#include "addin/core/compression_results.h"
#include "addin/core/module_state.h"
#include "platform/system/dialogs.h"
#include "platform/system/system.h"

namespace trimly {

inline constexpr const char* kChartTemplate = "TrimlyTm.htm";
inline constexpr const char* kTableTemplate = "TrimlyTb.htm";
inline constexpr const char* kReportPage = "Trimly.htm";
inline constexpr const char* kReportTitle = "Trimly Compression Results";

// The template text with every placeholder replaced; `store_name` (the top folder of
// the default store, from mail) is escaped into the title.
std::string FillResultsTemplate(std::string text, const CompressionResults& results,
                                const std::string& store_name, bool chart);

// Where the filled page goes: the user's private work root (the installation folder
// is not the user's to write).
std::string ResultsPagePath();
// "file://" and the path with blanks and other unsafe bytes percent-encoded.
std::string FileUrl(const std::string& path);

struct ResultsReportSteps {
    platform::system::MessageBoxPort& box;
    platform::system::ShellPort& shell;
    // The log line's label: "cbbTrimlyResults" or "cmdResults".
    std::string label;
    // Run just before the browser opens (the dialog hides itself there).
    std::function<void()> before_open;
};

// Builds, writes and opens the report. False when it ended early (missing template,
// unreadable template, unwritable page); the caller then ends too.
bool ShowResultsReport(ModuleState& state, const ResultsReportSteps& steps);

// The explorer toolbar's Results command: the results report in the browser.
void cbbTrimlyResults_Click(ModuleState& state);

}  // namespace trimly
