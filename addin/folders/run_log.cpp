/*
 * Builds the run log's HTML as separate strings that the caller joins in order: the header, one
 * row per folder, the total row, then the end. number_cells closes the first cell and adds the
 * count, byte and percent cells with the same widths (44/16/18/18/4) as the header row, so every
 * row lines up. Only the folder path is escaped. Numbers go through format_number and
 * SavedPercent.
 */
#include "addin/folders/run_log.h"

#include "platform/base/format.h"
#include "platform/base/html_escape.h"

namespace trimly {

namespace {

// The pattern "#,0" groups thousands. Any int32 fits a double exactly, so the conversion loses
// nothing.
std::string grouped(std::int32_t n) {
    return platform::format_number(static_cast<double>(n), "#,0");
}

// count arrives already formatted, so folder rows and the total share this tail. It begins with
// "</td>" to close the name cell its caller opened.
std::string number_cells(const std::string& count, std::int32_t original, std::int32_t compressed) {
    return "</td><td width='16%' align='right'>" + count + "</td><td width='18%' align='right'>" +
           grouped(original) + "</td><td width='18%' align='right'>" + grouped(compressed) +
           "</td><td width='4%' align='right'>" +
           std::to_string(SavedPercent(original, compressed)) + "</td></tr>";
}

}  // namespace

std::string RunLogHeader(bool scheduled) {
    return std::string(
               "<html><head><title>Trimly Compress Attachments Log</title></head><body>"
               "<table border='1' width='100%'><tr><td width='44%'><strong>Folder</strong></td>"
               "<td width='16%' align='right'><strong>") +
           (scheduled ? "Attachments" : "Compressed Attachments") +
           "</strong></td><td width='18%' align='right'><strong>Original bytes</strong></td>"
           "<td width='18%' align='right'><strong>Compressed bytes</strong></td>"
           "<td width='4%' align='right'><strong>%</strong></td></tr>";
}

std::string RunLogRow(std::string_view folder_path, std::int32_t attachments, std::int32_t original,
                      std::int32_t compressed) {
    // Folder names come from mail and may hold characters such as < or &, which would break the
    // table unescaped.
    return "<tr><td width='44%'>" + platform::html_escape(folder_path) +
           number_cells(grouped(attachments), original, compressed);
}

std::string RunLogTotal(std::int32_t attachments, std::int32_t original, std::int32_t compressed) {
    // The literal "Total" takes the place of a folder name and needs no escaping.
    return "<tr><td width='44%'>Total" + number_cells(grouped(attachments), original, compressed);
}

std::string RunLogEnd(std::int32_t skipped_secure) {
    std::string end = "</table>";
    // Zero or a negative count leaves the paragraph out.
    if (skipped_secure > 0)
        end +=
            "<p>Signed or encrypted messages left unchanged: " + grouped(skipped_secure) + "</p>";
    return end + "</body></html>";
}

std::int32_t SavedPercent(std::int32_t original, std::int32_t compressed) {
    // Whole numbers, so 300 of 1000 saves 70 and not 69.999...
    if (original <= 0 || compressed >= original) return 0;
    // Widening to 64 bits keeps saved * 100 from overflowing. For example, an original of
    // 2,000,000,000 with 0 compressed gives 200,000,000,000 before the division.
    const std::int64_t saved = static_cast<std::int64_t>(original) - compressed;
    // Integer division truncates: 1000 original and 301 compressed gives 699 * 100 / 1000 = 69.
    return static_cast<std::int32_t>(saved * 100 / original);
}

}  // namespace trimly
