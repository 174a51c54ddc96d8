// Listing the archive into the list, and sorting the list by a column.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

#include "platform/base/code_page.h"
#include "platform/base/format.h"
#include "platform/base/resume.h"
#include "platform/base/text.h"
#include "viewer/logic/frm_zip_shell.h"

namespace trimview {

using platform::LocalTime;
using platform::forms::SortOrder;
namespace sys = platform::system;
namespace zr = platform::zip::unzip_result;
namespace um = platform::zip::unzip_member;

namespace {

// Maps method numbers 0 to 8 onto the table by position, so 8 gives "Deflated"; any number outside
// 0..8, such as -1 or 9, gives "Unknown" and never reads past the table.
const char* method_name(std::int32_t method) {
    static constexpr const char* kNames[] = {"Stored",   "Shrunk",    "Reduced1",
                                             "Reduced2", "Reduced3",  "Reduced4",
                                             "Imploded", "Tokenized", "Deflated"};
    if (method < 0 || method > 8) return "Unknown";
    return kNames[method];
}

// Always eight characters, one per tested bit, so the column lines up: bits 33 (32 + 1) give
// "a----r" followed by two spaces when neither the encrypted nor the link bit is set.
std::string attribute_text(std::int32_t bits) {
    std::string s;
    s += (bits & 32) ? 'a' : '-';
    s += (bits & 16) ? 'd' : '-';
    s += (bits & 8) ? 'v' : '-';
    s += (bits & 4) ? 's' : '-';
    s += (bits & 2) ? 'h' : '-';
    s += (bits & 1) ? 'r' : '-';
    s += (bits & platform::zip::kAttrEncrypted) ? '*' : ' ';
    s += (bits & platform::zip::kAttrLink) ? 'L' : ' ';
    return s;
}

// "YYYY-MM-DD hh:mm:ss" as the unzip control reports an entry's time.
std::optional<LocalTime> parse_entry_time(std::string_view t) {
    // Reads six numbers, skipping exactly one separator character of any kind after each of the
    // first five; text after the seconds is ignored, and a missing or non-numeric field makes the
    // whole parse fail.
    int f[6] = {};
    const char* p = t.data();
    const char* end = t.data() + t.size();
    for (int i = 0; i < 6; ++i) {
        auto [next, ec] = std::from_chars(p, end, f[i]);
        if (ec != std::errc()) return std::nullopt;
        p = next;
        if (i < 5) {
            if (p == end) return std::nullopt;
            ++p;
        }
    }
    using namespace std::chrono;
    // Only the date part is range-checked: ok() rejects month 13 or day 31 of a 30-day month, and
    // a negative month turns into a huge unsigned one that also fails, while hours, minutes and
    // seconds are simply added, so 25 hours lands in the next day.
    const year_month_day ymd{year{f[0]}, month{static_cast<unsigned>(f[1])},
                             day{static_cast<unsigned>(f[2])}};
    if (!ymd.ok()) return std::nullopt;
    return local_days{ymd} + hours{f[3]} + minutes{f[4]} + seconds{f[5]};
}

// Space saved in whole per cent, halves to the even neighbour, never below 0.
std::int64_t percent_saved(std::uint64_t original, std::uint64_t zipped) {
    // An empty original gives 0 rather than dividing by zero.
    if (original == 0) return 0;
    const double saved = (static_cast<double>(original) - static_cast<double>(zipped)) * 100.0 /
                         static_cast<double>(original);
    // With the default rounding mode, nearbyint rounds halves to even: 1000 bytes zipped to 875 is
    // 12.5 and gives 12, while 13.5 would give 14; an entry that grew, 100 to 110, is -10 and is
    // reported as 0.
    const double r = std::nearbyint(saved);
    return r < 0 ? 0 : static_cast<std::int64_t>(r);
}

// The entry index a row's hidden "Index" cell holds; -1 when it holds none.
int index_of(const std::vector<std::string>& cells) {
    // A row too short to have the column gives -1; the whole cell must be digits, so "12x" or an
    // empty cell also gives -1.
    if (cells.size() <= static_cast<size_t>(column::kIndex)) return -1;
    const std::string& s = cells[column::kIndex];
    int idx = -1;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), idx);
    return ec == std::errc() && p == s.data() + s.size() ? idx : -1;
}

}  // namespace

// Buttons that act on the listing stay disabled until listing ends; the Add and Select All buttons
// are enabled again below only on the paths that reach the end of the loop.
void frmZipShell::ListArchive() {
    JobScope job(*this);
    for (const char* b :
         {"IDB_ADDFILES", "IDB_EXTRACTFILES", "IDB_DELETEFILES", "IDB_EXECUTE", "IDC_SELECTALL"})
        (*this)[b].enabled = false;
    ResetStatus(1);
    ResetStatus(2);
    reset_unzip();

    auto& list = (*this)["ListView1"];
    // The path is given to the control before the empty check, so a cleared path also clears the
    // control's archive; the no-archive case empties the rows and the per-entry records together
    // and bumps the generation.
    unzip_.set(um::kArchivePath, state_.archive_path);
    if (state_.archive_path.empty() || state_.archive_path == kNoZipFile) {
        state_.archive_path = kNoZipFile;
        (*this)["IDE_ZIPFILENAME"].text = kNoZipFile;
        list.clear_rows();
        listed_.clear();
        ++list_generation_;
        ResetStatus(1);
        ResetStatus(2);
        return;
    }
    // The shown path is the one the control reports back, not the one that was set.
    state_.archive_path = unzip_.get(um::kArchivePath).as_text();
    (*this)["IDE_ZIPFILENAME"].text = state_.archive_path;

    // The names' code page: the person's choice, else a guess from this archive's bytes.
    unzip_.name_code_page.clear();
    code_page_.clear();
    // The entry count is read only after kOpen; on failure the control's path is cleared and the
    // remembered identity reset, but the rows already in the list are left as they were.
    unzip_.set(um::kAction, std::int32_t{platform::zip::unzip_action::kOpen});
    const std::int32_t n = unzip_.count;
    if (unzip_.result != zr::kOk) {
        ports_.box.show(state_.archive_path + " is an invalid Zip file, operation canceled.",
                        sys::vbExclamation, kViewerTitle);
        unzip_.set(um::kArchivePath, "");
        ResetStatus(1);
        ResetStatus(2);
        listed_identity_ = {};
        return;
    }
    code_page_ = state_.NameCodePage;
    if (code_page_.empty()) {
        code_page_ = unzip_.guess_name_code_page();
        // What libzip reads by itself needs no conversion of ours.
        if (code_page_ == platform::kCodePageUtf8 || code_page_ == platform::kCodePageCp437)
            code_page_.clear();
    }
    // Set before any kNext so every entry name below is read with this code page.
    unzip_.name_code_page = code_page_;
    remember_archive_identity();

    // Rows go in archive order; the last sort is applied again once they are all in.
    list.sorted = false;
    list.clear_rows();
    // The records are indexed by entry index, not row, and sized from the count; a negative count
    // gives none.
    listed_.assign(static_cast<size_t>(std::max(n, 0)), ListedEntry{});
    ++list_generation_;
    std::uint64_t total = 0;
    SetStatus(2, 0, "Reading " + state_.archive_path);
    state_.CancelRequested = false;
    (*this)["IDC_CANCEL"].enabled = true;
    auto& bar2 = (*this)["dstatocx2"];
    int shown_percent = 0;
    list.rows.reserve(static_cast<size_t>(std::max(n, 0)));
    const auto locale = platform::format_locale();  // once, not per cell
    bool complete = false;
    // The loop ends on a failed kNext, on Stop, or after n entries; only the last of these marks
    // the listing complete.
    for (std::int32_t i = 0;; ++i) {
        unzip_.set(um::kAction, std::int32_t{platform::zip::unzip_action::kNext});
        if (unzip_.result != zr::kOk || state_.CancelRequested) break;
        const auto& e = unzip_.entry;
        std::string stored = e.name;
        // Backslashes count as folder separators: "docs\a.txt" gives the name "a.txt" and the path
        // "docs/", keeping the trailing slash, while a name with no slash gets an empty path.
        std::replace(stored.begin(), stored.end(), '\\', '/');
        const size_t slash = stored.rfind('/');
        std::string file = slash == std::string::npos ? stored : stored.substr(slash + 1);
        std::string folder =
            slash == std::string::npos ? std::string() : stored.substr(0, slash + 1);
        std::vector<std::string> cells(column::kCount);
        cells[column::kName] = std::move(file);
        ListedEntry listed;
        listed.size = e.full_size;
        listed.compressed_size = e.full_compressed_size;
        // An unparsable time leaves the Modified cell empty and the record's time at its default.
        if (auto t = parse_entry_time(e.date_time)) {
            listed.modified = *t;
            cells[column::kModified] = platform::format_date(*t, "General Date", *locale);
        }
        cells[column::kOriginal] =
            platform::format_number(static_cast<double>(e.full_size), "#,#", *locale);
        cells[column::kZipped] =
            platform::format_number(static_cast<double>(e.full_compressed_size), "#,#", *locale);
        cells[column::kPercent] =
            std::to_string(percent_saved(e.full_size, e.full_compressed_size));
        cells[column::kMethod] = method_name(e.method);
        cells[column::kAttributes] = attribute_text(e.attributes);
        cells[column::kPath] = std::move(folder);
        cells[column::kIndex] = std::to_string(e.index);
        // An index outside the records still gets a row; such a row has no record, so it sorts
        // with key 0 below.
        if (e.index >= 0 && static_cast<size_t>(e.index) < listed_.size())
            listed_[static_cast<size_t>(e.index)] = std::move(listed);
        list.add_row(std::move(cells));
        total += e.full_size;
        // Small listings show no progress. For larger ones the bar moves only when the rounded
        // percent changes: with n = 200, i = 1 gives lround(0.5) = 1, so messages run about a
        // hundred times, not per entry.
        if (n > 20) {
            const int percent = static_cast<int>(std::lround(i * 100.0 / n));
            if (percent != shown_percent) {
                shown_percent = percent;
                bar2.value = std::int32_t{percent};
                let_messages_run();  // the bar moves, and Stop can be pressed
            }
        }
        // i counts from 0, so i + 1 is the number of entries read; reaching n ends the loop
        // without another kNext.
        if (i + 1 >= n) {
            complete = true;
            break;
        }
    }
    (*this)["IDC_CANCEL"].enabled = false;
    // Read before the flag is cleared, to tell a Stop from a failed kNext below.
    const bool stopped = state_.CancelRequested;
    state_.CancelRequested = false;
    ++list_generation_;
    // An incomplete listing leaves Select All disabled; only a Stop gets a message, and a failed
    // kNext just clears the status.
    if (!complete) {
        ResetStatus(1);
        ResetStatus(2);
        if (stopped)
            SetStatus(2, 0,
                      "Listing stopped after " + std::to_string(list.list_count()) + " item(s)");
        (*this)["IDB_ADDFILES"].enabled = true;
    } else {
        SetStatus(2, 0,
                  std::to_string(n) + " Total Items, " +
                      platform::format_number(static_cast<double>(total), "#,#") + " Bytes Total");
        SetStatus(1, 0, "0 Item(s) Selected");
        (*this)["IDB_ADDFILES"].enabled = true;
        (*this)["IDC_SELECTALL"].enabled = n > 0;
    }
    // Reapplies the last column with sort_order_ unchanged, so a relisting keeps both the column
    // and its direction.
    if (last_sorted_column_ >= 0 && list.list_count() > 0) apply_sort(last_sorted_column_);
}

// Clicking the same ascending column makes it descending; any other click, including a third click
// on that column or a click on a new one, sorts ascending.
void frmZipShell::SortByColumn(int k) {
    auto& list = (*this)["ListView1"];
    // An index outside the header's columns is ignored and changes nothing.
    if (k < 0 || k >= static_cast<int>(list.columns.size())) return;
    {
        // The busy pointer is released at the end of the block, before refresh.
        sys::BusyPointer busy(ports_.pointer);
        let_messages_run();
        sort_order_ = k == last_sorted_column_ && sort_order_ == SortOrder::Ascending
                          ? SortOrder::Descending
                          : SortOrder::Ascending;
        last_sorted_column_ = k;
        apply_sort(k);
    }
    refresh();
}

void frmZipShell::apply_sort(int k) {
    auto& list = (*this)["ListView1"];
    {
        list.sort_key = k;
        list.sort_order = sort_order_;
        const bool descending = sort_order_ == SortOrder::Descending;
        // Each row's key is made once, then only the keys are compared: a comparison
        // that read the cells again would parse or lower-case them n log n times.
        const size_t count = list.rows.size();
        // Rows are sorted as a permutation of their positions and moved once by reorder_rows.
        std::vector<size_t> order(count);
        std::iota(order.begin(), order.end(), size_t{0});
        if (k == column::kOriginal || k == column::kZipped || k == column::kModified) {
            // The custom sort: each row's entry as a number or a date, as the listing
            // kept them by entry index.
            list.sorted = false;
            std::vector<double> keys(count, 0.0);
            for (size_t r = 0; r < count; ++r) {
                const int idx = index_of(list.rows[r]);
                // Rows without a usable index keep key 0, so ascending puts them first.
                if (idx < 0 || static_cast<size_t>(idx) >= listed_.size()) continue;
                const ListedEntry& e = listed_[static_cast<size_t>(idx)];
                keys[r] = k == column::kOriginal ? static_cast<double>(e.size)
                          : k == column::kZipped
                              ? static_cast<double>(e.compressed_size)
                              : static_cast<double>(e.modified.time_since_epoch().count());
            }
            // The sort is stable and descending swaps the arguments instead of reversing, so rows
            // with equal keys keep their earlier relative order in both directions.
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
                return descending ? keys[b] < keys[a] : keys[a] < keys[b];
            });
        } else {
            // The list's own text sort: without regard to case, then by bytes.
            list.sorted = true;
            const size_t cell = static_cast<size_t>(k);
            std::vector<std::string> lowered(count);
            for (size_t r = 0; r < count; ++r)
                if (cell < list.rows[r].size()) lowered[r] = platform::to_lower(list.rows[r][cell]);
            auto compare = [&](size_t a, size_t b) {
                // A case-blind tie falls back to raw bytes: "Readme" and "readme" tie in
                // lowercase, then 'R' (0x52) before 'r' (0x72) puts "Readme" first.
                int c = lowered[a].compare(lowered[b]);
                if (c == 0 && cell < list.rows[a].size() && cell < list.rows[b].size())
                    c = list.rows[a][cell].compare(list.rows[b][cell]);
                return c;
            };
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
                return descending ? compare(b, a) < 0 : compare(a, b) < 0;
            });
        }
        list.reorder_rows(order);
        // Header glyphs: the sorted column shows its order.
        for (size_t i = 0; i < list.columns.size(); ++i) {
            auto& col = list.columns[i];
            col.image = 0;
            const bool right = i == static_cast<size_t>(column::kOriginal) ||
                               i == static_cast<size_t>(column::kZipped) ||
                               i == static_cast<size_t>(column::kPercent);
            col.align = right ? platform::forms::Align::Right : platform::forms::Align::Left;
            col.image_on_right = !right;
        }
        // Glyph 1 marks ascending, glyph 2 descending.
        list.columns[static_cast<size_t>(k)].image = descending ? 2 : 1;
        ++list_generation_;
    }
}

}  // namespace trimview
