/*
 * Draws a form as plain text: one or more lines for each visible control, in the form's control
 * order, tagged with marks such as disabled or focus. Progress and status controls become a
 * ten-cell bar from a percentage. List views go through draw_list_view, which chooses the columns
 * to show and marks the current and selected rows. Pictures, image lists and timers print nothing.
 */
#include "platform/forms/text_view.h"

#include <algorithm>
#include <ostream>

namespace platform::forms {

namespace {

// A status control's value is read directly as a percentage. Other controls scale their value
// within min..max; for example, min 10, max 30 and value 25 give 15*100/20 = 75. An empty or
// inverted range gives 0.
int percent_of(const Control& c) {
    int value = 0;
    try {
        value = c.value.as_long();
    } catch (const std::exception&) {
        value = 0;  // a value that is no number draws as an empty bar
    }
    if (c.kind == Kind::Status) return std::clamp(value, 0, 100);
    if (c.max <= c.min) return 0;
    // The arithmetic is done in long long, so a wide range times 100 does not overflow int.
    const long long span = static_cast<long long>(c.max) - c.min;
    const long long at = std::clamp<long long>(value, c.min, c.max) - c.min;
    return static_cast<int>(at * 100 / span);
}

// Each full ten percent fills one cell, rounding down, so 47 draws as "[####......] 47%".
std::string bar(int percent) {
    const int filled = percent / 10;
    return "[" + std::string(static_cast<size_t>(filled), '#') +
           std::string(static_cast<size_t>(10 - filled), '.') + "] " + std::to_string(percent) +
           "%";
}

void draw_list_view(const Form& form, const Control& c, std::ostream& out) {
    const char* sep = c.grid_lines ? " | " : "\t";
    const auto* images = form.images_of(c);
    std::vector<size_t> shown;
    // Zero-width columns are hidden. With no column definitions, column_count positions (at least
    // 1) are shown and the header stays blank.
    for (size_t i = 0; i < c.columns.size(); ++i)
        if (c.columns[i].width != 0) shown.push_back(i);
    if (c.columns.empty())
        for (size_t i = 0; i < static_cast<size_t>(std::max(c.column_count, 1)); ++i)
            shown.push_back(i);
    out << "    ";
    for (size_t n = 0; n < shown.size() && !c.columns.empty(); ++n) {
        const Column& col = c.columns[shown[n]];
        std::string glyph;
        if (const Image* img = c.header_image(images, static_cast<int>(shown[n])))
            glyph = img->glyph.empty() ? img->key : img->glyph;
        out << (n ? sep : "");
        if (!glyph.empty() && !col.image_on_right) out << glyph << " ";
        out << plain_caption(col.caption);
        if (!glyph.empty() && col.image_on_right) out << " " << glyph;
    }
    out << "\n";
    for (int r = 0; r < c.list_count(); ++r) {
        // A row starts with ">" for the current row, "*" for a selected row, and then its index. A
        // row with fewer cells prints empty ones.
        out << (r == c.list_index ? ">" : " ") << (c.row_selected(r) ? "*" : " ") << " " << r;
        const auto& cells = c.rows[static_cast<size_t>(r)];
        for (size_t n = 0; n < shown.size(); ++n)
            out << (n ? sep : "\t") << (shown[n] < cells.size() ? cells[shown[n]] : "");
        out << "\n";
    }
}

}  // namespace

void draw_form(const Form& form, std::ostream& out) {
    out << "== " << form.caption << " ==\n";
    for (const Control& c : form.controls()) {
        if (!c.visible) continue;
        std::string marks = c.enabled ? "" : " (disabled)";
        if (c.read_only) marks += " (read-only)";
        if (c.default_button) marks += " (default)";
        if (c.cancel_button) marks += " (cancel)";
        // Focus is matched by control name.
        if (form.focus() == c.name) marks += " (focus)";
        switch (c.kind) {
            case Kind::Label:
                // A bordered label is drawn between bars. A label with no caption shows its text
                // instead.
                out << (c.border ? "| " : "") << plain_caption(c.caption) << (c.border ? " |" : "")
                    << (c.caption.empty() ? c.text : "") << "\n";
                break;
            case Kind::TextBox:
            case Kind::ComboBox: {
                const std::string shown = masked_text(c);
                // Multi-line text with a break prints one indented line per part. The <= keeps a
                // trailing empty part, so "a\n" prints "a" and then an empty line.
                if (c.multi_line && shown.find('\n') != std::string::npos) {
                    out << c.name << marks << ":\n";
                    size_t start = 0;
                    while (start <= shown.size()) {
                        size_t end = shown.find('\n', start);
                        if (end == std::string::npos) end = shown.size();
                        out << "  | " << shown.substr(start, end - start) << "\n";
                        start = end + 1;
                    }
                } else {
                    out << c.name << ": [" << shown << "]" << marks << "\n";
                }
                // A combo box also lists its rows, first cell only, with ">" on the current row.
                if (c.kind == Kind::ComboBox)
                    for (int r = 0; r < c.list_count(); ++r)
                        out << (r == c.list_index ? " > " : "   ") << r << "\t"
                            << c.rows[static_cast<size_t>(r)][0] << "\n";
                break;
            }
            case Kind::Button:
                out << "<" << plain_caption(c.caption) << "> " << c.name << marks << "\n";
                break;
            case Kind::CheckBox:
                out << "[" << (c.value.as_bool() ? "x" : " ") << "] " << plain_caption(c.caption)
                    << " " << c.name << marks << "\n";
                break;
            case Kind::ProgressBar:
                out << c.name << ": " << bar(percent_of(c)) << "\n";
                break;
            case Kind::Status:
                // A status control adds its text after the bar.
                out << c.name << ": " << bar(percent_of(c)) << " " << c.text << "\n";
                break;
            case Kind::ListBox:
                out << c.name << marks << ":\n";
                for (int r = 0; r < c.list_count(); ++r) {
                    out << (r == c.list_index ? " > " : "   ") << r;
                    // A list box prints every cell of each row, separated by tabs.
                    for (const auto& cell : c.rows[static_cast<size_t>(r)]) out << "\t" << cell;
                    out << "\n";
                }
                break;
            case Kind::ListView:
                out << c.name << marks << ":\n";
                draw_list_view(form, c, out);
                break;
            case Kind::Frame:
                // A frame without a caption prints nothing; the controls it holds are drawn in the
                // flat control order like all the others.
                if (!c.caption.empty()) out << "-- " << plain_caption(c.caption) << " --\n";
                break;
            case Kind::Picture:
            case Kind::ImageList:
            case Kind::Timer:
                break;
        }
    }
}

}  // namespace platform::forms
