/*
 * Turns an HTML page into terminal text. Scripts and style sheets are cut out first. Each table
 * row then becomes one line, with each cell reduced to plain text and padded to the widest cell in
 * its column. Paragraphs found after a table are collected and printed after all the rows. plain
 * strips tags and decodes a few entities, columns measures width in characters rather than bytes,
 * and table_text walks a lower-cased copy of the page whose positions it applies to the original.
 */
#include "tools/demo/html_text.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/base/text.h"

namespace demo {

namespace {

// The text between tags, entities decoded and blanks folded.
std::string plain(std::string_view html) {
    // Only these six entities are decoded; any other '&' stays as it is, so "&copy;" comes out
    // unchanged.
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&amp;", "&"},   {"&lt;", "<"},  {"&gt;", ">"},
        {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}};
    std::string text;
    bool in_tag = false;
    for (size_t i = 0; i < html.size(); ++i) {
        const char c = html[i];
        if (in_tag) {
            // Everything up to and including the closing '>' is dropped, and a tag leaves no blank
            // behind, so "a<br>b" reads "ab".
            in_tag = c != '>';
            continue;
        }
        if (c == '<') {
            in_tag = true;
            continue;
        }
        if (c == '&') {
            bool decoded = false;
            for (const auto& [entity, shown] : kEntities)
                if (html.substr(i).starts_with(entity)) {
                    text += shown;
                    // Moves to the entity's last character; the loop's own ++i then steps past it.
                    i += std::string_view(entity).size() - 1;
                    decoded = true;
                    break;
                }
            if (decoded) continue;
        }
        text += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
    }
    // Runs of blanks collapse to one, and leading and trailing blanks go: "a&amp;\n  b" first
    // becomes "a&   b", then "a& b".
    std::string folded;
    for (char c : text)
        if (c != ' ' || (!folded.empty() && folded.back() != ' ')) folded += c;
    while (!folded.empty() && folded.back() == ' ') folded.pop_back();
    return folded;
}

// Columns a text takes on the terminal: UTF-8 continuation bytes take none.
size_t columns(const std::string& s) {
    // Counts every byte that does not begin with the bits 10, so "é", stored in two bytes, takes
    // one column.
    return static_cast<size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The page without its scripts and style sheets, which a reader never sees as text.
std::string without_code(std::string_view page) {
    std::string html(page);
    for (const char* element : {"script", "style"}) {
        const std::string open = std::string("<") + element, close = std::string("</") + element;
        // Each search restarts at the erased position because the text after it has moved there.
        // If the closing tag is missing, end is npos and the rest of the page is erased.
        for (size_t at = platform::to_lower(html).find(open); at != std::string::npos;
             at = platform::to_lower(html).find(open, at)) {
            const size_t end =
                platform::to_lower(html).find('>', platform::to_lower(html).find(close, at));
            html.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
        }
    }
    return html;
}

}  // namespace

std::string table_text(std::string_view page, std::string_view indent) {
    const std::string html = without_code(page);
    // Positions found in low are used on html, so lowercasing must keep the text's length.
    const std::string low = platform::to_lower(html);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> after;  // paragraphs after the tables
    size_t at = 0;
    while (at < low.size()) {
        const size_t row = low.find("<tr", at);
        const size_t table_end = low.find("</table", at);
        // A table ends before the next row, or no row is left: read the paragraphs up to the next
        // table, then go on from that table or stop.
        if (row == std::string::npos || (table_end != std::string::npos && table_end < row)) {
            if (table_end == std::string::npos) break;
            const size_t next_table = std::min(low.find("<table", table_end), low.size());
            // Paragraphs only: the labels of a drawing are no text to read.
            for (size_t p = low.find("<p", table_end); p < next_table; p = low.find("<p", p + 2)) {
                // Only "<p>" and "<p " open a paragraph; "<pre", "<path" and the like are passed
                // over.
                if (p + 2 < low.size() && low[p + 2] != '>' && low[p + 2] != ' ') continue;
                // A paragraph without its closing tag ends at the next table or at the page's end.
                const size_t end = std::min(low.find("</p", p), next_table);
                const std::string text = plain(std::string_view(html).substr(p, end - p));
                if (!text.empty()) after.push_back(text);
            }
            if (next_table == low.size()) break;
            at = next_table;
            continue;
        }
        const size_t row_end = std::min(low.find("</tr", row), low.size());
        std::vector<std::string> cells;
        // Searching starts past "<tr"; other tags that begin with "<t" are rejected by the check
        // below.
        for (size_t cell = low.find("<t", row + 3); cell < row_end;
             cell = low.find("<t", cell + 1)) {
            if (low.compare(cell, 3, "<td") != 0 && low.compare(cell, 3, "<th") != 0) continue;
            // A cell ends at its closing tag, the row's end or the next cell, whichever comes
            // first, so cells that are never closed are still split.
            size_t end = std::min({low.find("</td", cell), low.find("</th", cell), row_end});
            const size_t next = std::min(low.find("<td", cell + 3), low.find("<th", cell + 3));
            end = std::min(end, next);
            cells.push_back(plain(html.substr(cell, end - cell)));
        }
        rows.push_back(std::move(cells));
        at = row_end;
    }
    std::vector<size_t> width;
    for (const auto& r : rows)
        for (size_t i = 0; i < r.size(); ++i) {
            if (width.size() <= i) width.push_back(0);
            // Rows may hold different numbers of cells; width grows to the longest row and keeps
            // each column's widest cell, so the padding below is never negative.
            width[i] = std::max(width[i], columns(r[i]));
        }
    std::string out;
    for (const auto& r : rows) {
        std::string line(indent);
        for (size_t i = 0; i < r.size(); ++i) {
            // The first column is text, the others figures: those align on the right.
            const std::string pad(width[i] - columns(r[i]), ' ');
            // With widths 5 and 3, the row "Total", "12" becomes "Total", then two spaces, one pad
            // blank and "12": "Total   12".
            line += i == 0 ? r[i] + pad : "  " + pad + r[i];
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    // All paragraphs come after every row, not after their own table.
    for (const auto& text : after) out += std::string(indent) + text + "\n";
    return out;
}

}  // namespace demo
