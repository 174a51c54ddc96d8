// Extracting selected entries, the prompts on the way, the folder history, and opening
// an entry with changed copies going back at close.
#include <sys/stat.h>

#include "tests/viewer/logic/viewer_fixture.h"

namespace viewer_testing {
namespace {

using namespace trimview;
using platform::forms::ScriptedRenderer;
using testing_support::read_file;
using testing_support::write_file;
namespace sys = platform::system;

class Extraction : public ViewerTest {
  protected:
    void SetUp() override {
        ViewerTest::SetUp();
        make_archive(archive, {{"a.txt", "alpha"}, {"docs/b.txt", "beta"}, {"c.txt", "gamma"}});
    }
    // Every text bar 1 showed while the viewer let messages run.
    std::vector<std::string> bar1_history;
    void watch_bar1(frmZipShell& f) {
        loop.on_do_events = [this, &f] {
            const auto& bar = f["dstatocx1"];
            const std::string shown = bar.text + " @" + bar.value.as_text();
            if (bar1_history.empty() || bar1_history.back() != shown) bar1_history.push_back(shown);
        };
    }
};

TEST_F(Extraction, SelectedEntriesLandInTheExtractToFolderWithItemProgress) {
    auto f = start(archive);
    watch_bar1(*f);
    ASSERT_TRUE(f->click("IDC_SELECTALL"));
    ASSERT_TRUE(f->click("IDB_EXTRACTFILES"));
    EXPECT_EQ(read_file(out / "a.txt"), "alpha");
    EXPECT_EQ(read_file(out / "b.txt"), "beta");  // without its folder
    EXPECT_EQ(read_file(out / "c.txt"), "gamma");
    // The walk's counter, and between its steps the engine's report of each entry.
    EXPECT_EQ(bar1_history,
              (std::vector<std::string>{"Item 1 of 3 @33", "Extracting a.txt @100",
                                        "Item 2 of 3 @67", "Extracting docs/b.txt @100",
                                        "Item 3 of 3 @100", "Extracting c.txt @100"}));
    EXPECT_TRUE(box.shown.empty());
    EXPECT_FALSE((*f)["IDC_CANCEL"].enabled);
    EXPECT_EQ((*f)["dstatocx1"].text, "3 Item(s) Selected");  // restored
}

TEST_F(Extraction, OneEntryShowsNoItemCounter) {
    auto f = start(archive);
    watch_bar1(*f);
    select_names(*f, {"c.txt"});
    ASSERT_TRUE(f->click("IDB_EXTRACTFILES"));
    EXPECT_EQ(read_file(out / "c.txt"), "gamma");
    for (const auto& h : bar1_history) EXPECT_EQ(h.find("Item "), std::string::npos) << h;
}

TEST_F(Extraction, AppendedPathsKeepTheStoredFolders) {
    auto f = start(archive);
    ASSERT_TRUE(f->check("IDC_INCLUDEPATH", true));
    select_names(*f, {"b.txt"});
    ASSERT_TRUE(f->click("IDB_EXTRACTFILES"));
    EXPECT_EQ(read_file(out / "docs" / "b.txt"), "beta");
    EXPECT_FALSE(fs::exists(out / "b.txt"));
}

TEST_F(Extraction, YesToAllSilencesThePromptForThisExtractionOnly) {
    write_file(out / "a.txt", "old a");
    write_file(out / "c.txt", "old c");
    auto f = start(archive);
    std::vector<std::string> questions;
    renderer.then({ScriptedRenderer::inspect([&](platform::forms::Form& d) {
                       questions.push_back(d["OverwriteBody"].caption);
                   }),
                   ScriptedRenderer::click("Command3")});
    ASSERT_TRUE(f->click("IDC_SELECTALL"));
    ASSERT_TRUE(f->click("IDB_EXTRACTFILES"));
    EXPECT_EQ(read_file(out / "a.txt"), "alpha");
    EXPECT_EQ(read_file(out / "c.txt"), "gamma");
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0],
              "'" + (out / "a.txt").string() + "' already exists.\nOverwrite the existing file?");
    // The next extraction asks again; No keeps the file.
    write_file(out / "a.txt", "newer a");
    renderer.then({ScriptedRenderer::click("Command2")});
    select_names(*f, {"a.txt"});
    ASSERT_TRUE(f->click("IDB_EXTRACTFILES"));
    EXPECT_EQ(read_file(out / "a.txt"), "newer a");
    EXPECT_EQ(renderer.shown, 2);
}

TEST_F(Extraction, CancelAtThePromptEndsTheWalkWithoutAMessage) {
    write_file(out / "a.txt", "old a");
    auto f = start(archive);
    renderer.then({ScriptedRenderer::click("Command4")});
    ASSERT_TRUE(f->click("IDC_SELECTALL"));
    ASSERT_TRUE(f->click("IDB_EXTRACTFILES"));
    EXPECT_EQ(read_file(out / "a.txt"), "old a");
    EXPECT_FALSE(fs::exists(out / "b.txt"));
    EXPECT_TRUE(box.shown.empty());
}

TEST_F(Extraction, AReadOnlyTargetIsAskedForAndSkippedOnNo) {
    write_file(out / "a.txt", "kept");
    ::chmod((out / "a.txt").c_str(), 0444);
    auto f = start(archive);
    answers({sys::vbNo});
    ASSERT_TRUE(f->click("IDC_SELECTALL"));
    ASSERT_TRUE(f->click("IDB_EXTRACTFILES"));
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, "'" + (out / "a.txt").string() +
                                     "' is marked read-only.\nOverwrite the existing file?");
    EXPECT_EQ(box.shown[0].title, "Trimly Viewer");
    EXPECT_EQ(read_file(out / "a.txt"), "kept");
    EXPECT_EQ(read_file(out / "c.txt"), "gamma");  // the walk went on
}

TEST_F(Extraction, AReadOnlyTargetIsSkippedSilentlyWhenThePreferenceIsOff) {
    write_file(out / "a.txt", "kept");
    ::chmod((out / "a.txt").c_str(), 0444);
    auto f = start(archive);
    f->state().WarnOverwriteRO = 0;
    ASSERT_TRUE(f->click("IDC_SELECTALL"));
    ASSERT_TRUE(f->click("IDB_EXTRACTFILES"));
    EXPECT_TRUE(box.shown.empty());
    EXPECT_EQ(read_file(out / "a.txt"), "kept");
}

TEST_F(Extraction, TheHistoryKeepsTenFoldersTheCurrentOneFirst) {
    auto f = start(archive);
    select_names(*f, {"a.txt"});
    for (int i = 0; i < 12; ++i) {
        folders = sys::ScriptedFolderBrowser({(env / ("f" + std::to_string(i))).string()});
        ASSERT_TRUE(f->click("IDB_BROWSE"));
        ASSERT_TRUE(f->click("IDB_EXTRACTFILES"));
    }
    auto& to = (*f)["IDE_EXTRACTTO"];
    ASSERT_EQ(to.list_count(), 10);
    EXPECT_EQ(to.rows[0][0], (env / "f11").string());
    EXPECT_EQ(to.rows[9][0], (env / "f2").string());
    EXPECT_EQ(f->state().ExtractToFolder, (env / "f11").string());
    EXPECT_TRUE(fs::exists(env / "f11" / "a.txt"));
    // Choosing an older entry makes it current and moves it up after the next extraction.
    ASSERT_TRUE(f->select("IDE_EXTRACTTO", 5));
    ASSERT_TRUE(f->click("IDB_EXTRACTFILES"));
    EXPECT_EQ(to.rows[0][0], (env / "f6").string());
    EXPECT_EQ(to.list_count(), 10);
    EXPECT_EQ(folders.requests.back().heading, "Current Folder: " + (env / "f10").string());
}

// ---- opening entries ----

class Opening : public Extraction {};

TEST_F(Opening, AnEntryOpensFromAPrivateCopy) {
    auto f = start(archive);
    select_names(*f, {"b.txt"});
    ASSERT_TRUE(f->click("IDB_EXECUTE"));
    const fs::path copy = fs::path(f->state().TempFolder) / "b.txt";
    ASSERT_EQ(shell.requests, (std::vector<std::string>{"file " + copy.string()}));
    EXPECT_EQ(read_file(copy), "beta");
    struct stat st {};
    ASSERT_EQ(::stat(f->state().TempFolder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    // Opening it again replaces the copy without a question.
    write_file(copy, "scribbled");
    ASSERT_TRUE(f->double_click("ListView1"));
    EXPECT_EQ(read_file(copy), "beta");
    EXPECT_TRUE(box.shown.empty());
}

TEST_F(Opening, WithoutAnAssociatedProgramTheDefaultViewerIsOffered) {
    auto f = start(archive);
    shell.succeed = false;
    answers({sys::vbYes});
    select_names(*f, {"a.txt"});
    ASSERT_TRUE(f->click("IDB_EXECUTE"));
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text,
              "This file can not be executed, and has no program associated with it.  Do you "
              "want to run the default viewer to display it?");
    const std::string copy = f->state().TempFolder + "/a.txt";
    EXPECT_EQ(shell.requests.back(), "run " + f->state().DefaultViewer + " " + copy);
}

TEST_F(Opening, AChangedCopyGoesBackIntoTheArchiveAtClose) {
    auto f = start(archive);
    select_names(*f, {"b.txt"});
    ASSERT_TRUE(f->click("IDB_EXECUTE"));
    select_names(*f, {"a.txt"});
    ASSERT_TRUE(f->click("IDB_EXECUTE"));
    const fs::path changed = fs::path(f->state().TempFolder) / "b.txt";
    const fs::path unchanged = fs::path(f->state().TempFolder) / "a.txt";
    write_file(changed, "beta, edited");  // written now, long after the entry's time
    answers({sys::vbYes});
    ASSERT_TRUE(f->click("cmdClose"));
    EXPECT_TRUE(f->finished());
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text,
              "'" + changed.string() + "'\nhas been changed. Update zip with changed file?");
    EXPECT_EQ(content_of(archive, "docs/b.txt"), "beta, edited");
    EXPECT_EQ(content_of(archive, "a.txt"), "alpha");
    EXPECT_FALSE(fs::exists(changed));
    EXPECT_FALSE(fs::exists(unchanged));
    expect_other_tools_accept(archive);
}

// The edited copy is all there is of the person's change: when it cannot go back (the
// archive was made unreadable meanwhile), it stays where it is and the person is told.
TEST_F(Opening, AChangedCopyThatCannotGoBackIsKeptAndThePersonIsToldWhere) {
    auto f = start(archive);
    select_names(*f, {"a.txt"});
    ASSERT_TRUE(f->click("IDB_EXECUTE"));
    const fs::path copy = fs::path(f->state().TempFolder) / "a.txt";
    write_file(copy, "alpha, edited");
    write_file(archive, "no longer an archive");
    answers({sys::vbYes});
    ASSERT_TRUE(f->click("cmdClose"));
    ASSERT_EQ(box.shown.size(), 2u) << ::testing::PrintToString(messages());
    EXPECT_TRUE(box.shown[1].text.starts_with("ZIP error: ")) << box.shown[1].text;
    EXPECT_TRUE(box.shown[1].text.ends_with("\n'" + copy.string() + "' was kept."))
        << box.shown[1].text;
    EXPECT_EQ(read_file(copy), "alpha, edited");
    EXPECT_EQ(read_file(archive), "no longer an archive");
}

TEST_F(Opening, CancelAtCloseKeepsTheWindowAndTheCopy) {
    auto f = start(archive);
    select_names(*f, {"a.txt"});
    ASSERT_TRUE(f->click("IDB_EXECUTE"));
    const fs::path copy = fs::path(f->state().TempFolder) / "a.txt";
    write_file(copy, "alpha, edited");
    answers({sys::vbCancel});
    ASSERT_TRUE(f->click("cmdClose"));
    EXPECT_FALSE(f->finished());
    EXPECT_TRUE(f->is_open());
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_EQ(content_of(archive, "a.txt"), "alpha");
}

}  // namespace
}  // namespace viewer_testing
