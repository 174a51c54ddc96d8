// Listing an archive into the list and sorting it, names in local code pages included.
#include <ctime>

#include "tests/viewer/logic/viewer_fixture.h"

namespace viewer_testing {
namespace {

using namespace trimview;

TEST_F(ViewerTest, EachEntryBecomesARowOfItsCells) {
    // The fourth value stores noise.bin uncompressed.
    make_archive(archive, {{"docs/2000/report.txt", std::string(1000, 'r')},
                           {"empty.txt", ""},
                           {"noise.bin", "q8#Lz!", "", true}});
    auto f = start(archive);
    auto& l = list(*f);
    ASSERT_EQ(l.list_count(), 3);
    const auto& report = l.rows[2];  // sorted by name: empty, noise, report
    EXPECT_EQ(report[column::kName], "report.txt");
    EXPECT_EQ(report[column::kPath], "docs/2000/");
    // The original size is shown with a thousands separator.
    EXPECT_EQ(report[column::kOriginal], "1,000");
    EXPECT_EQ(report[column::kMethod], "Deflated");
    // Converting to a number and back gives the same text, so the cell is a bare integer with no
    // sign or padding.
    EXPECT_EQ(report[column::kPercent], std::to_string(std::stoi(report[column::kPercent])));
    // A thousand repeated letters shrink to under a tenth of their size.
    EXPECT_GT(std::stoi(report[column::kPercent]), 90);
    // 1700000000 is 22:13:20 UTC, an hour later in the fixture's zone.
    EXPECT_EQ(report[column::kModified], "11/14/2023 11:13:20 PM");
    const auto& empty = l.rows[0];
    // An empty entry shows 0 percent and blank size cells.
    EXPECT_EQ(empty[column::kPercent], "0");
    EXPECT_EQ(empty[column::kOriginal], "");
    EXPECT_EQ(empty[column::kZipped], "");
    const auto& noise = l.rows[1];
    EXPECT_EQ(noise[column::kMethod], "Stored");
    EXPECT_EQ(noise[column::kPercent], "0");
    // The attribute cell is always eight characters wide.
    EXPECT_EQ(noise[column::kAttributes].size(), 8u);
    EXPECT_EQ(l.columns[column::kIndex].width, 0);  // never seen
}

TEST_F(ViewerTest, TheSummaryCountsEntriesAndBytes) {
    make_archive(
        archive,
        {{"a", std::string(1000, 'a')}, {"b", std::string(20, 'b')}, {"c", std::string(5, 'c')}});
    auto f = start(archive);
    // 1000 + 20 + 5 bytes make the 1,025 total.
    EXPECT_EQ((*f)["dstatocx2"].text, "3 Total Items, 1,025 Bytes Total");
}

TEST_F(ViewerTest, EncryptedEntriesAreMarkedInTheirAttributes) {
    make_archive(archive, {{"secret.txt", "s", "pw"}});
    auto f = start(archive);
    // The seventh attribute character marks encryption.
    EXPECT_EQ(list(*f).rows[0][column::kAttributes][6], '*');
}

TEST_F(ViewerTest, HeadersSortAsTextNumbersOrDatesAndShowTheirOrder) {
    // All three are stored, so their zipped sizes equal their lengths: 9, 100 and 10.
    make_archive(archive, {{"b.txt", std::string(9, 'b'), "", true},
                           {"a.txt", std::string(100, 'a'), "", true},
                           {"C.txt", std::string(10, 'c'), "", true}});
    auto f = start(archive);
    // The first listing sorts by name ignoring case, so C.txt comes after b.txt.
    EXPECT_EQ(column(*f, column::kName), (std::vector<std::string>{"a.txt", "b.txt", "C.txt"}));
    ASSERT_TRUE(f->column_click("ListView1", column::kName));
    // A second click on the column already sorted reverses its order.
    EXPECT_EQ(column(*f, column::kName), (std::vector<std::string>{"C.txt", "b.txt", "a.txt"}));
    EXPECT_EQ(list(*f).columns[column::kName].image, 2);  // descending glyph
    ASSERT_TRUE(f->column_click("ListView1", column::kZipped));
    // A numeric sort: as text the order would be 10, 100, 9.
    EXPECT_EQ(column(*f, column::kZipped), (std::vector<std::string>{"9", "10", "100"}));
    // The glyph moves to the new sort column: 0 is none and 1 is ascending.
    EXPECT_EQ(list(*f).columns[column::kName].image, 0);
    EXPECT_EQ(list(*f).columns[column::kZipped].image, 1);
    ASSERT_TRUE(f->column_click("ListView1", column::kIndex));
    EXPECT_EQ(column(*f, column::kIndex), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_GE(pointer.changes.size(), 8u);  // the hourglass on and off for each sort
    // After the last sort the pointer is no longer busy.
    EXPECT_FALSE(pointer.busy);
}

TEST_F(ViewerTest, TheModifiedColumnSortsByTimeNotByText) {
    int err = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    // 9 and 10 in the day of the month: text order and time order differ.
    const std::pair<const char*, time_t> entries[] = {
        {"tenth", 1699600000}, {"ninth", 1699513600}, {"later", 1702000000}};
    for (const auto& [name, when] : entries) {
        // A one-byte buffer per entry. The 0 flag leaves the buffer to its caller.
        zip_source_t* s = zip_source_buffer(z, "x", 1, 0);
        zip_int64_t i = zip_file_add(z, name, s, 0);
        zip_file_set_mtime(z, static_cast<zip_uint64_t>(i), when, 0);
    }
    ASSERT_EQ(zip_close(z), 0);
    auto f = start(archive);
    ASSERT_TRUE(f->column_click("ListView1", column::kModified));
    EXPECT_EQ(column(*f, column::kName), (std::vector<std::string>{"ninth", "tenth", "later"}));
    ASSERT_TRUE(f->column_click("ListView1", column::kModified));
    EXPECT_EQ(column(*f, column::kName), (std::vector<std::string>{"later", "tenth", "ninth"}));
}

TEST_F(ViewerTest, ThePercentColumnSortsAsText) {
    make_archive(archive, {{"a", std::string(10, 'a') + "0123456789"},
                           {"b", "0123456789abcdefghijklmnopqrstuvwxyz0123456789", "", true},
                           {"c", std::string(4000, 'c')}});
    auto f = start(archive);
    ASSERT_TRUE(f->column_click("ListView1", column::kPercent));
    auto p = column(*f, column::kPercent);
    // is_sorted on the strings checks lexical order, not numeric order.
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
}

TEST_F(ViewerTest, AnArchiveOf32767EntriesIsListedWhole) {
    {
        int err = 0;
        zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        ASSERT_NE(z, nullptr);
        // 32767 entries spread over the folders dir0 to dir6. Each holds 4 stored bytes, so the
        // total is 32767 × 4 = 131,068.
        for (int i = 0; i < 32767; ++i) {
            zip_source_t* s = zip_source_buffer(z, "data", 4, 0);
            zip_int64_t k = zip_file_add(
                z, ("dir" + std::to_string(i % 7) + "/file" + std::to_string(i) + ".txt").c_str(),
                s, 0);
            ASSERT_GE(k, 0);
            zip_set_file_compression(z, static_cast<zip_uint64_t>(k), ZIP_CM_STORE, 0);
        }
        ASSERT_EQ(zip_close(z), 0);
    }
    int polled_before = loop.events_polled;
    auto f = start(archive);
    EXPECT_EQ(list(*f).list_count(), 32767);
    EXPECT_EQ((*f)["dstatocx2"].text, "32767 Total Items, 131,068 Bytes Total");
    // The event loop was polled at least 90 times while the rows were read.
    EXPECT_GE(loop.events_polled - polled_before, 90);  // the bar moved while it read
    ASSERT_TRUE(f->column_click("ListView1", column::kOriginal));
    ASSERT_TRUE(f->column_click("ListView1", column::kPath));
    // Sorting by Path after Original puts a dir0/ row first.
    EXPECT_EQ(list(*f).rows.front()[column::kPath], "dir0/");
    ASSERT_TRUE(f->click("IDC_SELECTALL"));
    EXPECT_EQ((*f)["dstatocx1"].text, "32767 Item(s) Selected");
}

TEST_F(ViewerTest, StopEndsAListingWithTheRowsReadSoFar) {
    std::vector<Entry> entries;
    for (int i = 0; i < 400; ++i) entries.emplace_back("f" + std::to_string(i), "x");
    make_archive(archive, entries);
    // The form is built by hand instead of with start(), so the hook can reach it during the
    // listing. The hook checks f because polls can occur before f is assigned.
    std::unique_ptr<frmZipShell> f;
    loop.on_do_events = [&] {
        // The counter equals 10 on only one poll, so Stop is pressed once, partway through.
        if (f && loop.events_polled == 10) f->click("IDC_CANCEL");
    };
    f = std::make_unique<frmZipShell>(ports(), std::string());
    f->open();
    f->state().archive_path = archive.string();
    f->ListArchive();
    EXPECT_GT(list(*f).list_count(), 0);
    // Some rows were read and the rest were not.
    EXPECT_LT(list(*f).list_count(), 400);
    // After the stop, Add is enabled again and Cancel is disabled.
    EXPECT_TRUE((*f)["IDB_ADDFILES"].enabled);
    EXPECT_FALSE((*f)["IDC_CANCEL"].enabled);
    EXPECT_NE((*f)["dstatocx2"].text.find("stopped"), std::string::npos);
}

// ---- names in local code pages ----

struct NamedInCodePage {
    const char* case_name;
    const char* code_page;
    std::string raw;   // the bytes an older program stored
    std::string utf8;  // what the person must see
};

class CodePageNames : public ViewerTest, public ::testing::WithParamInterface<NamedInCodePage> {};

TEST_P(CodePageNames, AreShownAsWrittenAndCanBeDeleted) {
    const auto& c = GetParam();
    // The raw bytes become the entry's stored name, unchanged.
    make_archive(archive, {{c.raw + ".txt", "one"}, {"keep.txt", "two"}});
    auto f = start(archive);
    // An empty code page is read as the CP437 default.
    EXPECT_EQ(f->name_code_page().empty() ? std::string("CP437") : f->name_code_page(),
              c.code_page);
    auto names = column(*f, column::kName);
    EXPECT_NE(std::find(names.begin(), names.end(), c.utf8 + ".txt"), names.end()) << names.front();
    // Deleting finds the entry by the name as shown.
    select_names(*f, {c.utf8 + ".txt"});
    // Answers the delete confirmation with Yes.
    answers({platform::system::vbYes});
    ASSERT_TRUE(f->click("IDB_DELETEFILES"));
    EXPECT_EQ(names_in(archive), (std::vector<std::string>{"keep.txt"}));
}

INSTANTIATE_TEST_SUITE_P(
    Guessed, CodePageNames,
    ::testing::Values(NamedInCodePage{"cp437", "CP437",
                                      "Gr\x94\xe1"
                                      "e",
                                      "Größe"},
                      NamedInCodePage{"cp850", "CP850", "S\xc6o Paulo", "São Paulo"},
                      NamedInCodePage{"cp866", "CP866", "\x8f\xe0\xa8\xa2\xa5\xe2", "Привет"},
                      NamedInCodePage{"shift_jis", "SHIFT_JIS", "\x83\x65\x83\x58\x83\x67",
                                      "テスト"},
                      NamedInCodePage{"gbk", "GBK", "\xd6\xd0\xce\xc4", "中文"}),
    [](const auto& p) { return std::string(p.param.case_name); });

TEST_F(ViewerTest, TheCodePageChosenInPreferencesWinsOverTheGuess) {
    make_archive(archive, {{"\x8f\xe0\xa8\xa2\xa5\xe2.txt", "x"}});
    // The setting forces CP437 for entry names.
    WriteText(platform::registry::HKEY_CURRENT_USER, kSettingsKey, "NameCodePage", "CP437");
    auto f = start(archive);
    // These are the cp866 case's bytes, read as CP437 instead of as the guessed page.
    EXPECT_EQ(list(*f).rows[0][column::kName], "Åα¿óÑΓ.txt");
}

}  // namespace
}  // namespace viewer_testing
