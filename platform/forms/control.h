#pragma once
// A control of a form as a model: what it shows (caption, text, value, rows), its state
// (enabled, visible, focus, selection) and the handlers it fires. Renderers draw it and
// feed the person's actions back through the form.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/variant.h"

namespace platform::forms {

enum class Kind {
    Label,
    TextBox,
    Button,
    CheckBox,
    ListBox,
    ComboBox,
    Frame,
    ProgressBar,
    Picture,
    ListView,   // report view: columns with headers, rows of cells
    ImageList,  // pictures other controls refer to by index (header glyphs)
    Status,     // a percent bar with one line of text
    Timer       // never drawn: fires `timer` every `interval` ms while enabled
};

enum class Align { Left, Right, Center };
enum class SortOrder { Ascending, Descending };

// A column of a list view.
struct Column {
    std::string caption;
    int width = -1;  // twips; -1: the renderer's choice; 0: hidden
    Align align = Align::Left;
    int image = 0;  // 1-based index into the list's image list; 0: none
    bool image_on_right = false;
};

// A picture of an image list.
struct Image {
    std::string key;
    std::string file;   // a picture file; empty: the renderer's own glyph for the key
    std::string glyph;  // what a text renderer shows for it
};

// Keys of the pictures every renderer draws without a file.
inline constexpr const char* kGlyphSortAscending = "sort-ascending";
inline constexpr const char* kGlyphSortDescending = "sort-descending";

struct Control {
    std::string name;
    Kind kind = Kind::Label;
    std::string caption;  // '&' marks the access key, "&&" is a plain '&'
    bool enabled = true;
    bool visible = true;
    Variant value;  // check boxes, progress bars and status controls (percent)
    std::string text;
    std::string tool_tip;
    int max_length = 0;  // text boxes, in characters; 0: no limit

    // Place on the form in twips; all zero lets the renderer lay the control out.
    int left = 0, top = 0, width = 0, height = 0;
    int tab_index = 0;  // set by Form::add, changed by Form::set_tab_order
    bool tab_stop = true;

    // Buttons: Enter clicks the default button, Escape the cancel button.
    bool default_button = false;
    bool cancel_button = false;

    // Text boxes. A password character is shown once per character instead of the
    // text, and no renderer ever writes the text itself anywhere.
    std::string password_char;
    bool read_only = false;  // the person cannot change it; code can
    bool multi_line = false;
    bool scroll_bars = false;  // vertical, for multi-line boxes
    bool border = false;       // labels with a frame

    // Progress bars: value runs from min to max.
    int min = 0;
    int max = 100;

    // List and combo boxes and list views: rows of cells, the first cell is the row's
    // text. Change rows only through the functions below, which keep the selection,
    // the row keys and a sorted list in step.
    int column_count = 1;
    std::vector<std::vector<std::string>> rows;
    int list_index = -1;  // the current (selected) row, -1 none

    // List views.
    std::vector<Column> columns;
    bool multi_select = false;
    bool grid_lines = false;
    std::string image_list;  // the ImageList control the header images come from
    // The list's own sort: while `sorted` is on, rows are kept in text order of
    // column `sort_key` (case-insensitive).
    bool sorted = false;
    int sort_key = 0;
    SortOrder sort_order = SortOrder::Ascending;

    // Image lists.
    std::vector<Image> images;

    // Timers.
    int interval = 0;  // ms; 0 never fires

    std::function<void()> click;
    std::function<void()> change;
    std::function<void()> dbl_click;
    std::function<void(int column)> column_click;  // 0-based column index
    std::function<void()> timer;

    // ---- rows ----
    void add_row(std::vector<std::string> cells);
    void remove_row(int row);
    void clear_rows();
    int list_count() const { return static_cast<int>(rows.size()); }

    // A key that stays with its row while rows are sorted or removed; 0 for none.
    std::uint64_t row_key(int row) const;
    int find_row(std::uint64_t key) const;

    // Selection of list views (a list box's selection is list_index alone).
    bool row_selected(int row) const;
    void set_row_selected(int row, bool on);
    int selected_count() const;
    std::vector<int> selected_rows() const;
    void clear_selection();

    // Sorts the rows (stable) with a three-way comparison of two rows' cells; keys,
    // selection and the current row move with their rows.
    using RowCompare =
        std::function<int(const std::vector<std::string>&, const std::vector<std::string>&)>;
    void sort_rows(const RowCompare& compare);
    // Puts the rows in this order: `order[i]` is the present position of the row that
    // goes to position i (a permutation of 0..list_count()-1). For callers that sort
    // on keys of their own, made once per row.
    void reorder_rows(const std::vector<size_t>& order);
    // The list's own text sort: switches `sorted` on with this column and order.
    void sort_by_text(int column, SortOrder order);

    // The column header's picture, from the named image list of the form; null if none.
    const Image* header_image(const std::vector<Image>* list, int column) const;

  private:
    void insert_row(size_t at, std::vector<std::string> cells);
    void keep_sorted();
    void fit() const;
    mutable std::vector<std::uint64_t> row_keys_;
    mutable std::vector<char> selected_;
    mutable std::uint64_t next_key_ = 1;
};

// Forms are laid out at 96 dots per inch: 15 twips to a pixel.
inline constexpr int kTwipsPerPixel = 15;

// Places a control by pixels.
inline void place_pixels(Control& c, int x, int y, int w, int h) {
    c.left = x * kTwipsPerPixel;
    c.top = y * kTwipsPerPixel;
    c.width = w * kTwipsPerPixel;
    c.height = h * kTwipsPerPixel;
}

// The caption as a person reads it: access-key marks removed ("&Yes" -> "Yes").
std::string plain_caption(std::string_view caption);
// The text a password box shows: the password character once per UTF-8 character.
std::string masked_text(const Control& c);
// Text comparison of the list's own sort (case-insensitive, then by bytes).
int compare_text(std::string_view a, std::string_view b);

}  // namespace platform::forms
