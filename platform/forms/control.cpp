/*
 * Keeps the row state of list-style controls: the public rows plus two private vectors in parallel
 * with them, a key per row and a selected flag per row. Code may change rows directly, so fit
 * first brings both vectors to its length, giving new rows fresh keys and no selection. list_index
 * holds the single selection of kinds other than ListView and is moved by each insert, removal and
 * reorder. Sorting works on a permutation of indices that reorder_rows checks and then applies to
 * all three vectors at once. compare_text gives the order used both for sorted insertion and for
 * keep_sorted.
 */
#include "platform/forms/control.h"

#include <algorithm>
#include <numeric>

#include "platform/base/host_error.h"
#include "platform/base/text.h"

namespace platform::forms {

namespace {

[[noreturn]] void invalid_row() {
    throw HostError(err::kInvalidProcedureCall, "Invalid procedure call or argument");
}

}  // namespace

void Control::fit() const {
    // Rows put in directly get keys of their own and start unselected.
    while (row_keys_.size() < rows.size()) row_keys_.push_back(next_key_++);
    row_keys_.resize(rows.size());
    selected_.resize(rows.size(), 0);
}

void Control::insert_row(size_t at, std::vector<std::string> cells) {
    fit();
    // Cells are padded to the largest of column_count, the number of columns, the cells given and
    // 1. With column_count 2, three columns and one cell, the row gets three cells.
    const size_t cell_count = static_cast<size_t>(std::max<int>(
        {column_count, static_cast<int>(columns.size()), static_cast<int>(cells.size()), 1}));
    cells.resize(cell_count);
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(cells));
    row_keys_.insert(row_keys_.begin() + static_cast<std::ptrdiff_t>(at), next_key_++);
    selected_.insert(selected_.begin() + static_cast<std::ptrdiff_t>(at), 0);
    // A selection at or after the insert point moves down one: list_index 2 with an insert at 2
    // becomes 3. A list_index of -1 stays, since at is never negative.
    if (list_index >= static_cast<int>(at)) ++list_index;
}

void Control::add_row(std::vector<std::string> cells) {
    if (cells.size() < static_cast<size_t>(column_count > 0 ? column_count : 1))
        cells.resize(static_cast<size_t>(column_count > 0 ? column_count : 1));
    if (!sorted) {
        insert_row(rows.size(), std::move(cells));
        return;
    }
    // A sorted list takes a new row at its place (after equal ones).
    const size_t k = static_cast<size_t>(std::max(sort_key, 0));
    const std::string& cell = k < cells.size() ? cells[k] : std::string();
    size_t at = 0;
    // The loop stops at the first row that sorts after the new one, so rows equal to it stay
    // before it. Ascending with keys a, b, b, c, a new b goes in at position 3.
    while (at < rows.size()) {
        const std::string& other = k < rows[at].size() ? rows[at][k] : std::string();
        int c = compare_text(cell, other);
        if (sort_order == SortOrder::Descending) c = -c;
        if (c < 0) break;
        ++at;
    }
    insert_row(at, std::move(cells));
}

void Control::remove_row(int row) {
    fit();
    // A row out of range raises the invalid-call error before anything changes.
    if (row < 0 || row >= list_count()) invalid_row();
    const auto at = static_cast<std::ptrdiff_t>(row);
    rows.erase(rows.begin() + at);
    row_keys_.erase(row_keys_.begin() + at);
    selected_.erase(selected_.begin() + at);
    // With list_index 3, removing row 1 gives 2. Removing row 3 itself keeps 3, which now names
    // the next row; if that was the last row it falls back to the new last row, or to -1 when the
    // list is empty.
    if (row < list_index) --list_index;  // the selected row moved up by one
    if (list_index >= list_count()) list_index = list_count() - 1;
}

void Control::clear_rows() {
    rows.clear();
    row_keys_.clear();
    selected_.clear();
    // next_key_ is left as it is, so keys of cleared rows are not given out again.
    list_index = -1;
}

std::uint64_t Control::row_key(int row) const {
    fit();
    // 0 stands for no row, and find_row never matches key 0.
    if (row < 0 || static_cast<size_t>(row) >= row_keys_.size()) return 0;
    return row_keys_[static_cast<size_t>(row)];
}

int Control::find_row(std::uint64_t key) const {
    fit();
    auto it = std::find(row_keys_.begin(), row_keys_.end(), key);
    return key == 0 || it == row_keys_.end() ? -1 : static_cast<int>(it - row_keys_.begin());
}

bool Control::row_selected(int row) const {
    fit();
    // Kinds other than ListView have only the one selection held in list_index; ListView keeps a
    // flag per row.
    if (kind != Kind::ListView) return row >= 0 && row == list_index;
    return row >= 0 && static_cast<size_t>(row) < selected_.size() &&
           selected_[static_cast<size_t>(row)] != 0;
}

void Control::set_row_selected(int row, bool on) {
    fit();
    if (row < 0 || row >= list_count()) invalid_row();
    if (kind != Kind::ListView) {
        if (on)
            list_index = row;
        else if (list_index == row)
            list_index = -1;
        return;
    }
    // Without multi_select, selecting a row first clears every other flag. Clearing a row leaves
    // the others as they are.
    if (on && !multi_select) clear_selection();
    selected_[static_cast<size_t>(row)] = on ? 1 : 0;
}

int Control::selected_count() const {
    fit();
    if (kind != Kind::ListView) return list_index >= 0 ? 1 : 0;
    return static_cast<int>(std::count(selected_.begin(), selected_.end(), 1));
}

std::vector<int> Control::selected_rows() const {
    std::vector<int> out;
    for (int r = 0; r < list_count(); ++r)
        if (row_selected(r)) out.push_back(r);
    return out;
}

void Control::clear_selection() {
    if (kind != Kind::ListView) {
        list_index = -1;
        return;
    }
    std::fill(selected_.begin(), selected_.end(), 0);
}

void Control::sort_rows(const RowCompare& compare) {
    // Sorting indices rather than rows lets reorder_rows carry the keys, flags and list_index
    // along. stable_sort keeps equal rows in their present order.
    std::vector<size_t> order(rows.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return compare(rows[a], rows[b]) < 0; });
    reorder_rows(order);
}

void Control::reorder_rows(const std::vector<size_t>& order) {
    fit();
    // Checked whole before any row moves, so a wrong order loses nothing.
    if (order.size() != rows.size()) invalid_row();
    // Each source index must appear exactly once: [1, 0, 2] swaps the first two rows, while [0, 0,
    // 2] is refused.
    std::vector<char> seen(order.size(), 0);
    for (size_t from : order) {
        if (from >= seen.size() || seen[from]) invalid_row();
        seen[from] = 1;
    }
    std::vector<std::vector<std::string>> new_rows;
    std::vector<std::uint64_t> new_keys;
    std::vector<char> new_selected;
    new_rows.reserve(order.size());
    new_keys.reserve(order.size());
    new_selected.reserve(order.size());
    int new_index = -1;
    for (size_t i = 0; i < order.size(); ++i) {
        new_rows.push_back(std::move(rows[order[i]]));
        new_keys.push_back(row_keys_[order[i]]);
        new_selected.push_back(selected_[order[i]]);
        // list_index follows its row to its new place; -1 matches no source row and stays -1.
        if (static_cast<int>(order[i]) == list_index) new_index = static_cast<int>(i);
    }
    rows = std::move(new_rows);
    row_keys_ = std::move(new_keys);
    selected_ = std::move(new_selected);
    list_index = new_index;
}

void Control::keep_sorted() {
    // Uses the same column and direction rules as add_row, so rows added later land where a full
    // sort would put them.
    const size_t k = static_cast<size_t>(std::max(sort_key, 0));
    const bool descending = sort_order == SortOrder::Descending;
    sort_rows([k, descending](const auto& a, const auto& b) {
        int c = compare_text(k < a.size() ? a[k] : std::string(), k < b.size() ? b[k] : "");
        return descending ? -c : c;
    });
}

void Control::sort_by_text(int column, SortOrder order) {
    // With sorted set, later add_row calls insert each row at its place.
    sorted = true;
    sort_key = column;
    sort_order = order;
    keep_sorted();
}

const Image* Control::header_image(const std::vector<Image>* list, int column) const {
    if (!list || column < 0 || static_cast<size_t>(column) >= columns.size()) return nullptr;
    // Column images count from 1 into the list. Image 1 is the list's first entry, and 0 or a
    // number past the list's end gives null.
    const int i = columns[static_cast<size_t>(column)].image;
    if (i < 1 || static_cast<size_t>(i) > list->size()) return nullptr;
    return &(*list)[static_cast<size_t>(i - 1)];
}

std::string plain_caption(std::string_view caption) {
    std::string out;
    // A single & is dropped and && becomes one &, so "&Save && Exit" reads "Save & Exit"; a
    // trailing & is dropped.
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] != '&') {
            out += caption[i];
        } else if (i + 1 < caption.size() && caption[i + 1] == '&') {
            out += '&';
            ++i;
        }
    }
    return out;
}

std::string masked_text(const Control& c) {
    if (c.password_char.empty()) return c.text;
    std::string out;
    for (unsigned char ch : c.text)
        if ((ch & 0xC0) != 0x80) out += c.password_char;
    return out;
}

int compare_text(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char x = ascii_lower(a[i]), y = ascii_lower(b[i]);
        // Bytes compare after ascii_lower, as unsigned values.
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    // When a text is a prefix of the other, the shorter sorts first. Texts that differ only by
    // case fall back to plain byte order, so "B" sorts before "b" and 0 means identical texts.
    return a < b ? -1 : (a == b ? 0 : 1);
}

}  // namespace platform::forms
