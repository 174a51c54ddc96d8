// The results report, shared by the toolbar's Results command and the dialog's
// Results button.
#include "addin/results/results_report.h"

#include <filesystem>
#include <fstream>
#include <utility>

#include "addin/core/error_line.h"
#include "addin/core/error_log.h"
#include "addin/core/install_paths.h"
#include "platform/base/format.h"
#include "platform/base/html_escape.h"
#include "platform/base/resume.h"
#include "platform/base/safe_file_name.h"

namespace trimly {

using platform::HostError;
namespace sys = platform::system;

namespace {

// Byte counts are shown in binary megabytes, for example 3145728 bytes as 3.
constexpr float kMegabyte = 1024.0f * 1024.0f;

// The search resumes after the inserted text, so a replacement that contains the word is not
// scanned again; an empty word returns at once, since it would match everywhere.
void replace_all(std::string& text, std::string_view word, const std::string& by) {
    if (word.empty()) return;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + by.size()))
        text.replace(at, word.size(), by);
}

std::string standard(float mb) {
    return platform::format_number(static_cast<double>(mb), "Standard");
}

// The template's lines, one after the other without line breaks.
std::string read_joined(const std::string& path) {
    // Read as binary with any trailing CR dropped, so CRLF and LF templates join alike.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw HostError(platform::err::kFileNotFound, "File not found");
    std::string joined, line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        joined += line;
    }
    // End of file ends the loop without error; only a stream gone bad counts as an I/O failure.
    if (in.bad()) throw HostError(platform::err::kDeviceIO, "Device I/O error");
    return joined;
}

}  // namespace

// Example: InOriginal 4194304 and InCompressed 1048576 give inorig 4, incomp 1, insavings 3 and
// inratio 0.75 formatted as Percent. Stationery bytes are negated, so they show as a negative
// figure.
std::string FillResultsTemplate(std::string text, const CompressionResults& r,
                                const std::string& store_name, bool chart) {
    const float inorig = static_cast<float>(r.InOriginal) / kMegabyte;
    const float incomp = static_cast<float>(r.InCompressed) / kMegabyte;
    const float outorig = static_cast<float>(r.OutOriginal) / kMegabyte;
    const float outcomp = static_cast<float>(r.OutCompressed) / kMegabyte;
    const float stationery = -(static_cast<float>(r.InDeletedStationery) / kMegabyte);
    // 6
    replace_all(text, "inorig", standard(inorig));
    replace_all(text, "incomp", standard(incomp));
    replace_all(text, "outorig", standard(outorig));
    replace_all(text, "outcomp", standard(outcomp));
    replace_all(text, "instationery", standard(stationery));
    const std::string title = store_name.empty() ? std::string(kReportTitle)
                                                 : std::string(kReportTitle) + " for " +
                                                       platform::html_escape(store_name);
    // The title is replaced after the number placeholders, with the store name HTML-escaped.
    replace_all(text, kReportTitle, title);
    // 7
    const std::string filler = chart ? "" : "&nbsp;";
    auto ratio = [&](float original, float compressed) {
        // A zero original gives an empty ratio in the chart template and a non-breaking space in
        // the table template.
        if (original == 0) return filler;
        return platform::format_number(static_cast<double>((original - compressed) / original),
                                       "Percent");
    };
    replace_all(text, "insavings", standard(inorig - incomp));
    replace_all(text, "outsavings", standard(outorig - outcomp));
    replace_all(text, "inratio", ratio(inorig, incomp));
    replace_all(text, "outratio", ratio(outorig, outcomp));
    return text;
}

std::string ResultsPagePath() {
    return TempFolderPath() + kReportPage;
}

// Letters, digits and /-_.~ pass through; every other byte becomes an uppercase %XX, for example a
// space becomes %20 and a backslash %5C.
std::string FileUrl(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 0xF];
        }
    }
    return url;
}

// Returns false when a template is missing or the page cannot be written; once the open has been
// tried it returns true, even if the open failed.
bool ShowResultsReport(ModuleState& state, const ResultsReportSteps& steps) {
    // 1: the chart is drawn by the page, so the chart template serves wherever it is
    // installed
    const std::string folder = WindowsFolder();
    std::error_code ec;
    // The chart template wins whenever it exists; the table template is the fallback.
    const bool chart = std::filesystem::exists(folder + "/" + kChartTemplate, ec);
    const std::string template_path = folder + "/" + (chart ? kChartTemplate : kTableTemplate);
    // 4
    if (folder.empty() || !std::filesystem::exists(template_path, ec)) {
        steps.box.show(
            "This operation requires a file which is unavailable.\rYou must Repair your Trimly "
            "installation in order to view your compression results.",
            sys::vbCritical, "Trimly");
        return false;
    }
    std::string store_name;
    // Without a host, or if the lookup fails, the store name stays empty and the title is the
    // plain report title.
    if (state.objApp)
        platform::step([&] {
            store_name = state.objApp->GetNamespace("MAPI")
                             ->GetDefaultFolder(host::olFolderInbox)
                             ->Parent()
                             ->Name();
        });
    // 5 to 8
    const std::string page = ResultsPagePath();
    try {
        std::string text =
            FillResultsTemplate(read_joined(template_path), state.results, store_name, chart);
        // The temp folder is checked only after the template has been read and filled.
        if (TempFolderPath().empty())
            throw HostError(platform::err::kPathNotFound, "Path not found");
        platform::save_file_at(page, text + "\r\n");
    } catch (const HostError& e) {
        LogError(ErrorLine(steps.label, e), kEventError);
        return false;
    }
    // 9 to 11: without a browser nothing opens and nothing is said
    if (steps.before_open) steps.before_open();
    // A failed open is absorbed by step and nothing is shown to the person.
    platform::step([&] { steps.shell.open_url(FileUrl(page)); });
    return true;
}

void cbbTrimlyResults_Click(ModuleState& state) {
    // Uses the toolbar label for logging and runs nothing before the page opens.
    ShowResultsReport(state, {MessageBox(state), Shell(state), "cbbTrimlyResults", {}});
}

}  // namespace trimly
