// A list view in report mode: columns, several selected rows, sorting by a column
// with the header glyph, rows that keep their identity through sorts.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/base/host_error.h"
#include "platform/forms/form.h"
#include "platform/forms/scripted_renderer.h"
#include "platform/forms/text_view.h"

using namespace platform::forms;

namespace {

// A listing like the viewer's: a click on a header sorts by it, again flips the order,
// sizes sort as numbers, and the sorted header carries the glyph of its order.
class ListingForm : public Form {
  public:
    // Column of the previous header click. Starting at -1 means the first click on any column
    // sorts ascending, because the order flips only when the same column is clicked twice.
    int last_header = -1;
    SortOrder order = SortOrder::Ascending;

    ListingForm() : Form("frmListing", "Listing") {
        auto& icons = add("imgColumnIcons", Kind::ImageList);
        // Column images index this list from 1. sort_by sets 1 for ascending and 2 for descending,
        // and 0 leaves a header without a glyph, as the expected headers "Name ^" and "Name v"
        // confirm.
        icons.images = {{kGlyphSortAscending, "", "^"}, {kGlyphSortDescending, "", "v"}};
        auto& lv = add("ListView1", Kind::ListView);
        // The Index column passes 0 where Name and Size pass -1, and the drawing test below shows
        // it as hidden.
        lv.columns = {{"Name", -1, Align::Left, 0, true}, {"Size", -1, Align::Right}, {"Index", 0}};
        lv.multi_select = true;
        lv.image_list = "imgColumnIcons";
        lv.column_click = [this](int column) { sort_by(column); };
        // The sizes are chosen so that text order ("1,000" < "20" < "5") differs from number order
        // (5 < 20 < 1000), which lets the Size case tell the two apart.
        lv.add_row({"beta.txt", "1,000", "0"});
        lv.add_row({"Alpha.txt", "20", "1"});
        lv.add_row({"gamma.txt", "5", "2"});
    }

    // The order becomes Descending only on a second click of the same column while ascending; any
    // other click starts at Ascending. Clicks 0,0 give Ascending then Descending. Clicks 0,1 give
    // Ascending on Name, then Ascending again on Size because the column changed.
    void sort_by(int column) {
        auto& lv = (*this)["ListView1"];
        order = column == last_header && order == SortOrder::Ascending ? SortOrder::Descending
                                                                       : SortOrder::Ascending;
        last_header = column;
        if (column == 1) {
            // The Size order is by number, so the list's own text-sort flag is cleared rather than
            // left claiming a text order.
            lv.sorted = false;
            const bool down = order == SortOrder::Descending;
            lv.sort_rows([down](const auto& a, const auto& b) {
                // Commas are stripped before std::atol, so "1,000" reads as 1000 instead of
                // stopping at the comma as 1.
                auto number = [](std::string s) {
                    std::erase(s, ',');
                    return std::atol(s.c_str());
                };
                const long d = number(a[1]) - number(b[1]);
                // The difference is reduced to -1, 0 or 1 and negated for Descending; ascending
                // gives gamma (5), Alpha (20), beta (1000).
                const int c = d < 0 ? -1 : (d > 0 ? 1 : 0);
                return down ? -c : c;
            });
        } else {
            lv.sort_by_text(column, order);
        }
        // Clearing every column's image first leaves exactly one glyph, on the clicked column.
        for (auto& col : lv.columns) col.image = 0;
        lv.columns[static_cast<size_t>(column)].image = order == SortOrder::Ascending ? 1 : 2;
    }

    // First-column texts in the rows' current order, which is what the sort tests compare.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& r : (*this)["ListView1"].rows) out.push_back(r[0]);
        return out;
    }
};

using Names = std::vector<std::string>;

struct SortCase {
    const char* name;
    std::vector<int> clicks;
    Names expected;
    // Left-aligned Name puts its glyph after the title ("Name ^") and right-aligned Size puts it
    // before ("^ Size"), so the expected text pins both the glyph and its side.
    const char* header;  // how the header line is drawn
};

class ListViewSort : public ::testing::TestWithParam<SortCase> {};

TEST_P(ListViewSort, SortsByTheClickedColumn) {
    ListingForm f;
    ScriptedRenderer r;
    r.show_modeless(f);
    // Each click goes through the form as a header click would, reaching column_click and so
    // sort_by.
    for (int column : GetParam().clicks) ASSERT_TRUE(f.column_click("ListView1", column));
    EXPECT_EQ(f.names(), GetParam().expected);
    std::ostringstream drawn;
    draw_form(f, drawn);
    EXPECT_NE(drawn.str().find(GetParam().header), std::string::npos) << drawn.str();
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, ListViewSort,
    ::testing::Values(
        SortCase{"NameAscendingIgnoresCase",
                 {0},
                 {"Alpha.txt", "beta.txt", "gamma.txt"},
                 "Name ^\tSize\n"},
        SortCase{
            "NameTwiceDescends", {0, 0}, {"gamma.txt", "beta.txt", "Alpha.txt"}, "Name v\tSize\n"},
        SortCase{
            "SizeSortsAsNumbers", {0, 1}, {"gamma.txt", "Alpha.txt", "beta.txt"}, "Name\t^ Size\n"},
        SortCase{
            "SizeTwiceDescends", {1, 1}, {"beta.txt", "Alpha.txt", "gamma.txt"}, "Name\tv Size\n"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// The keys of beta and gamma are taken before any sort. After Name ascending (Alpha, beta, gamma)
// they move from rows 0 and 2 to rows 1 and 2, and the selection follows them. The current row was
// last set by toggling row 2 and stays on gamma.
TEST(ListView, RowsKeepTheirKeysAndSelectionThroughSorts) {
    ListingForm f;
    ScriptedRenderer r;
    r.show_modeless(f);
    auto& lv = f["ListView1"];
    const auto beta = lv.row_key(0), gamma = lv.row_key(2);
    ASSERT_TRUE(f.select("ListView1", 0));
    ASSERT_TRUE(f.toggle_row("ListView1", 2));
    EXPECT_EQ(lv.selected_count(), 2);
    f.column_click("ListView1", 0);  // Alpha, beta, gamma
    EXPECT_EQ(lv.find_row(beta), 1);
    EXPECT_EQ(lv.find_row(gamma), 2);
    EXPECT_EQ(lv.selected_rows(), (std::vector<int>{1, 2}));
    EXPECT_EQ(lv.list_index, 2) << "the current row moves with its row";
    // Toggling a row that is already selected deselects it, which leaves only gamma.
    ASSERT_TRUE(f.toggle_row("ListView1", 1));
    EXPECT_EQ(lv.selected_rows(), (std::vector<int>{2}));
    ASSERT_TRUE(f.select_all("ListView1"));
    EXPECT_EQ(lv.selected_count(), 3);
    ASSERT_TRUE(f.select("ListView1", 1));  // a plain click selects that row alone
    EXPECT_EQ(lv.selected_rows(), (std::vector<int>{1}));
    // Removing Alpha shifts beta up to row 0 with its selection kept.
    lv.remove_row(0);
    EXPECT_EQ(lv.find_row(beta), 0);
    EXPECT_TRUE(lv.row_selected(0));
}

TEST(ListView, AnOrderOfItsOwnMovesKeysAndSelectionAndAWrongOneLosesNothing) {
    ListingForm f;
    auto& lv = f["ListView1"];
    const auto alpha = lv.row_key(1);
    lv.set_row_selected(1, true);
    lv.list_index = 1;
    // Each entry gives the old index of the row for that new position: old 1 (Alpha), old 2
    // (gamma), old 0 (beta). The selection and current row on old row 1 move with it to 0.
    lv.reorder_rows({1, 2, 0});  // Alpha, gamma, beta
    EXPECT_EQ(f.names(), (Names{"Alpha.txt", "gamma.txt", "beta.txt"}));
    EXPECT_EQ(lv.find_row(alpha), 0);
    EXPECT_EQ(lv.selected_rows(), (std::vector<int>{0}));
    EXPECT_EQ(lv.list_index, 0);
    // A duplicate index, a list that is too short and an out-of-range index each throw HostError
    // and leave the order as it was.
    for (const std::vector<size_t>& wrong :
         {std::vector<size_t>{0, 0, 1}, std::vector<size_t>{0, 1}, std::vector<size_t>{0, 1, 3}}) {
        EXPECT_THROW(lv.reorder_rows(wrong), platform::HostError);
        EXPECT_EQ(f.names(), (Names{"Alpha.txt", "gamma.txt", "beta.txt"}));
    }
}

TEST(ListView, TheListsOwnSortPlacesNewRows) {
    ListingForm f;
    auto& lv = f["ListView1"];
    // After the list's own descending text sort, added rows are placed in order without regard to
    // case. Zulu.txt goes first and delta.txt goes between gamma.txt and beta.txt.
    lv.sort_by_text(0, SortOrder::Descending);
    lv.add_row({"delta.txt", "7", "3"});
    lv.add_row({"Zulu.txt", "8", "4"});
    EXPECT_EQ(f.names(), (Names{"Zulu.txt", "gamma.txt", "delta.txt", "beta.txt", "Alpha.txt"}));
}

TEST(ListView, OneRowAtATimeUnlessSeveralAreAllowed) {
    ListingForm f;
    f["ListView1"].multi_select = false;
    ScriptedRenderer r;
    r.show_modeless(f);
    // With multi_select off, a plain select still works, but toggling another row and select-all
    // are refused, so one row stays selected.
    EXPECT_TRUE(f.select("ListView1", 0));
    EXPECT_FALSE(f.toggle_row("ListView1", 1));
    EXPECT_FALSE(f.select_all("ListView1"));
    EXPECT_EQ(f["ListView1"].selected_count(), 1);
}

TEST(ListView, GridLinesAndHiddenColumnsInTheDrawing) {
    ListingForm f;
    // With grid lines, cells are joined by " | " both in the renderer's transcript and in
    // draw_form's text.
    f["ListView1"].grid_lines = true;
    ScriptedRenderer r;
    r.show_modeless(f);
    f.select("ListView1", 1);
    EXPECT_NE(r.transcript.find("Name | Size\n"), std::string::npos) << r.transcript;
    std::ostringstream drawn;
    draw_form(f, drawn);
    EXPECT_NE(drawn.str().find(">* 1\tAlpha.txt | 20\n"), std::string::npos) << drawn.str();
    EXPECT_EQ(drawn.str().find("Index"), std::string::npos) << "a zero-width column is hidden";
}

}  // namespace
