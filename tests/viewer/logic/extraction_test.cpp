// Extracting selected entries, the prompts on the way, the folder history, and opening
// an entry with changed copies going back at close.
#include <sys/stat.h>

#include <map>

#include "tests/viewer/logic/viewer_fixture.h"

namespace viewer_testing {
namespace {

using namespace trimview;
using platform::forms::ScriptedRenderer;
using testing_support::read_file;
using testing_support::write_file;
namespace sys = platform::system;

// Tests that extract or open entries; the archive holds one entry inside a folder, docs/b.txt, so
// the path switch has something to keep or drop.
class Extraction : public ViewerTest {
  protected:
    // Counts every file and folder below dir at any depth; 0 means dir is empty.
    static size_t tree_size(const fs::path& dir) {
        size_t n = 0;
        for (auto it = fs::recursive_directory_iterator(dir);
             it != fs::recursive_directory_iterator(); ++it)
            ++n;
        return n;
    }
    void SetUp() override {
        ViewerTest::SetUp();
        make_archive(archive, {{"a.txt", "alpha"}, {"docs/b.txt", "beta"}, {"c.txt", "gamma"}});
    }
    // Every text bar 1 showed while the viewer let messages run.
    std::vector<std::string> bar1_history;
    // Each time the viewer lets messages run, bar 1's text and value are recorded as one string,
    // with repeats dropped so the history holds only changes. The callback holds f by reference,
    // so it is cleared before that window goes away.
    void watch_bar1(frmZipShell& f) {
        loop.on_do_events = [this, &f] {
            const auto& bar = f["dstatocx1"];
            const std::string shown = bar.text + " @" + bar.value.as_text();
            if (bar1_history.empty() || bar1_history.back() != shown) bar1_history.push_back(shown);
        };
    }
};

TEST_F(Extraction, SelectedEntriesLandInTheExtractToFolderWithProgressOnTheClock) {
    // A clock that moves a whole interval between two looks shows every step; a clock
    // that stands still shows the first one only, however many entries follow.
    const struct {
        // The clock's step between two looks decides which progress updates get drawn.
        platform::forms::Millis step;
        std::vector<std::string> shown;
    } cases[] = {
        {platform::forms::Millis{250},
         {"Item 1 of 3 @33", "Extracting a.txt @100", "Item 2 of 3 @67",
          "Extracting docs/b.txt @100", "Item 3 of 3 @100", "Extracting c.txt @100"}},
        {platform::forms::Millis{0}, {"Item 1 of 3 @33"}},
    };
    // Each case empties the output folder and the history and sets the clock step before the
    // window starts, so the window sees that clock from its first look.
    for (const auto& c : cases) {
        // With a 250 ms step every update is drawn: item 1 of 3 shows 33, item 2 of 3 shows 67 and
        // item 3 of 3 shows 100, while each "Extracting" line shows 100.
        SCOPED_TRACE(c.step.count());
        fs::remove_all(out);
        fs::create_directories(out);
        bar1_history.clear();
        loop.step = c.step;
        auto f = start(archive);
        watch_bar1(*f);
        ASSERT_TRUE(f->click("IDC_SELECTALL"));
        ASSERT_TRUE(f->click("IDB_EXTRACTFILES"));
        EXPECT_EQ(read_file(out / "a.txt"), "alpha");
        EXPECT_EQ(read_file(out / "b.txt"), "beta");  // without its folder
        EXPECT_EQ(read_file(out / "c.txt"), "gamma");
        EXPECT_EQ(bar1_history, c.shown);
        EXPECT_TRUE(box.shown.empty());
        EXPECT_FALSE((*f)["IDC_CANCEL"].enabled);
        // Once the extraction ends, bar 1 goes back to the selection summary and Cancel is
        // disabled again.
        EXPECT_EQ((*f)["dstatocx1"].text, "3 Item(s) Selected");  // restored
        loop.on_do_events = {};
    }
}

TEST_F(Extraction, OneEntryShowsNoItemCounter) {
    auto f = start(archive);
    watch_bar1(*f);
    select_names(*f, {"c.txt"});
    ASSERT_TRUE(f->click("IDB_EXTRACTFILES"));
    EXPECT_EQ(read_file(out / "c.txt"), "gamma");
    // With a single entry there is no counter, so no recorded text may contain "Item ".
    for (const auto& h : bar1_history) EXPECT_EQ(h.find("Item "), std::string::npos) << h;
}

TEST_F(Extraction, AppendedPathsKeepTheStoredFolders) {
    auto f = start(archive);
    // With the path switch on, docs/b.txt keeps its folder under the output folder, unlike the
    // flat layout of the first test.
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
    // Both a.txt and c.txt already exist. One inspect step and one Command3 click are scripted, so
    // exactly one question is recorded and c.txt must be overwritten without a second dialog.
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
    // A second extraction starts with the yes-to-all choice gone: the dialog appears again (two
    // dialogs in all) and Command2 keeps the newer file.
    renderer.then({ScriptedRenderer::click("Command2")});
    select_names(*f, {"a.txt"});
    ASSERT_TRUE(f->click("IDB_EXTRACTFILES"));
    EXPECT_EQ(read_file(out / "a.txt"), "newer a");
    EXPECT_EQ(renderer.shown, 2);
}

TEST_F(Extraction, CancelAtThePromptEndsTheWalkWithoutAMessage) {
    write_file(out / "a.txt", "old a");
    auto f = start(archive);
    // Command4 at a.txt's prompt ends the whole walk: docs/b.txt is never written and no message
    // box follows.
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
    // The read-only case is asked through a message box rather than the overwrite dialog. No keeps
    // the file, and c.txt is still extracted afterwards.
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
    // With WarnOverwriteRO set to 0, a read-only target is left as it is and no message is shown.
    f->state().WarnOverwriteRO = 0;
    ASSERT_TRUE(f->click("IDC_SELECTALL"));
    ASSERT_TRUE(f->click("IDB_EXTRACTFILES"));
    EXPECT_TRUE(box.shown.empty());
    EXPECT_EQ(read_file(out / "a.txt"), "kept");
}

TEST_F(Extraction, TheHistoryKeepsTenFoldersTheCurrentOneFirst) {
    auto f = start(archive);
    select_names(*f, {"a.txt"});
    // Twelve rounds browse to f0 to f11 and extract into each, so the history overflows its limit
    // of ten.
    for (int i = 0; i < 12; ++i) {
        folders = sys::ScriptedFolderBrowser({(env / ("f" + std::to_string(i))).string()});
        ASSERT_TRUE(f->click("IDB_BROWSE"));
        ASSERT_TRUE(f->click("IDB_EXTRACTFILES"));
    }
    auto& to = (*f)["IDE_EXTRACTTO"];
    // The newest is first, so f11 sits at row 0 and f2 at row 9, while f0 and f1 have dropped off.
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
    // The heading of the last browse request names f10, which was the current folder when that
    // twelfth browse began.
    EXPECT_EQ(folders.requests.back().heading, "Current Folder: " + (env / "f10").string());
}

TEST_F(Extraction, EntriesDraggedOutAreWrittenToAPrivateFolderAndTheChoicesStay) {
    auto f = start(archive);
    ASSERT_TRUE(f->check("IDC_INCLUDEPATH", true));
    select_names(*f, {"a.txt", "b.txt"});
    // The drag copies go into a subfolder of TempFolder. A mode of 077 masked to 0 means group and
    // others have no access, and b.txt is written flat even with the path switch on.
    const std::vector<std::string> dragged = f->ExtractForDrag();
    ASSERT_EQ(dragged.size(), 2u);
    EXPECT_EQ(read_file(dragged[0]), "alpha");
    EXPECT_EQ(read_file(dragged[1]), "beta");  // without its folder, as the row shows it
    const fs::path folder = fs::path(dragged[0]).parent_path();
    EXPECT_EQ(folder.parent_path(), fs::path(f->state().TempFolder));
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    // The extract-to folder, its history and the path switch are the person's as before.
    EXPECT_EQ(f->state().ExtractToFolder, out.string());
    EXPECT_EQ((*f)["IDE_EXTRACTTO"].text, out.string());
    EXPECT_EQ(f->state().AppendPath, 1);
    // The drag must leave the person's settings and the output folder untouched: ExtractToFolder,
    // the field, AppendPath and an empty out.
    EXPECT_EQ(tree_size(out), 0u);
    // The folder goes with the window.
    ASSERT_TRUE(f->click("cmdClose"));
    EXPECT_FALSE(fs::exists(folder));
}

// ---- opening entries ----

class Opening : public Extraction {
  protected:
    // Builds the path where a stored entry's copy sits under the window's copy folder, keeping the
    // entry's stored folders.
    std::string copy_of(frmZipShell& f, const std::string& stored) {
        return (fs::path(f.copy_folder()) / stored).string();
    }
};

TEST_F(Opening, AnEntryOpensFromAPrivateCopyAtItsStoredPath) {
    auto f = start(archive);
    select_names(*f, {"b.txt"});
    // The shell is asked to open the copy with a "file " request, and the copy sits at the entry's
    // stored path docs/b.txt inside the private folder.
    ASSERT_TRUE(f->click("IDB_EXECUTE"));
    const std::string copy = copy_of(*f, "docs/b.txt");
    ASSERT_EQ(shell.requests, (std::vector<std::string>{"file " + copy}));
    EXPECT_EQ(read_file(copy), "beta");
    struct stat st {};
    ASSERT_EQ(::stat(f->state().TempFolder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    // Opened again: an unchanged copy is written anew, an edited one is kept as it is.
    ASSERT_TRUE(f->double_click("ListView1"));
    EXPECT_EQ(read_file(copy), "beta");
    write_file(copy, "scribbled");
    ASSERT_TRUE(f->double_click("ListView1"));
    EXPECT_EQ(read_file(copy), "scribbled");
    EXPECT_EQ(shell.requests.size(), 3u);
    EXPECT_TRUE(box.shown.empty());
}

TEST_F(Opening, OnlyALauncherThatCannotStartOffersTheDefaultViewer) {
    auto f = start(archive);
    // With the launcher made to fail, a Yes answer sends a "run" request for DefaultViewer with
    // the copy's path.
    shell.succeed = false;
    answers({sys::vbYes});
    select_names(*f, {"a.txt"});
    ASSERT_TRUE(f->click("IDB_EXECUTE"));
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text,
              "This file can not be executed, and has no program associated with it.  Do you "
              "want to run the default viewer to display it?");
    EXPECT_EQ(shell.requests.back(),
              "run " + f->state().DefaultViewer + " " + copy_of(*f, "a.txt"));
}

TEST_F(Opening, AChangedCopyGoesBackIntoTheArchiveAtClose) {
    auto f = start(archive);
    select_names(*f, {"b.txt"});
    ASSERT_TRUE(f->click("IDB_EXECUTE"));
    select_names(*f, {"a.txt"});
    // Two entries are opened but only b's copy is edited, so close asks one question. Afterwards
    // both copies and the copy folder are gone.
    ASSERT_TRUE(f->click("IDB_EXECUTE"));
    const fs::path changed = copy_of(*f, "docs/b.txt");
    const fs::path unchanged = copy_of(*f, "a.txt");
    write_file(changed, "beta, edited");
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
    EXPECT_FALSE(fs::exists(f->copy_folder()));  // the folders the copies needed went too
    expect_other_tools_accept(archive);
}

TEST_F(Opening, TwoEntriesOfOneNameInTwoFoldersAreTwoCopiesAndBothGoBack) {
    make_archive(archive, {{"site/index.html", "<p>site</p>"},
                           {"docs/index.html", "<p>docs</p>"},
                           {"a.txt", "alpha"}});
    auto f = start(archive);
    auto& l = list(*f);
    std::vector<std::string> copies;
    // Both rows named index.html are found by scanning the list. Because the selection is set by
    // hand, UpdateSelectionSummary is called so the button sees it, and substr(5) strips the "file
    // " prefix from the shell request.
    for (int r = 0; r < l.list_count(); ++r) {
        if (l.rows[static_cast<size_t>(r)][0] != "index.html") continue;
        l.clear_selection();
        l.set_row_selected(r, true);
        f->UpdateSelectionSummary();
        ASSERT_TRUE(f->click("IDB_EXECUTE"));
        copies.push_back(shell.requests.back().substr(5));
    }
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_NE(copies[0], copies[1]);
    for (const auto& c : copies) write_file(c, read_file(c) + " edited");
    answers({sys::vbYes, sys::vbYes});
    ASSERT_TRUE(f->click("cmdClose"));
    EXPECT_TRUE(f->finished());
    EXPECT_EQ(box.shown.size(), 2u);
    EXPECT_EQ(content_of(archive, "site/index.html"), "<p>site</p> edited");
    EXPECT_EQ(content_of(archive, "docs/index.html"), "<p>docs</p> edited");
    expect_other_tools_accept(archive);
}

TEST_F(Opening, AnEditGoesBackIntoAZipPArchiveWithThePasswordItWasOpenedWith) {
    using testing_support::run_command;
    using testing_support::shell_quote;
    fs::create_directories(env / "src");
    write_file(env / "src" / "note.txt", "the original note");
    fs::remove(archive);
    // The archive is made with the zip command and the password 'pa ss', and the viewer is not
    // given the password in its window.
    auto made = run_command("cd " + shell_quote(env / "src") + " && zip -q -P 'pa ss' " +
                            shell_quote(archive) + " note.txt");
    ASSERT_EQ(made.status, 0) << made.output;
    auto f = start(archive);
    // Not typed in the window: asked for when the encrypted entry is met.
    renderer.then(
        {ScriptedRenderer::type("txtPassword", "pa ss"), ScriptedRenderer::click("cmdOK")});
    select_names(*f, {"note.txt"});
    ASSERT_TRUE(f->click("IDB_EXECUTE"));
    const std::string copy = copy_of(*f, "note.txt");
    ASSERT_EQ(read_file(copy), "the original note");
    write_file(copy, "the edited note");
    answers({sys::vbYes});
    ASSERT_TRUE(f->click("cmdClose"));
    ASSERT_EQ(box.shown.size(), 1u) << box.shown.back().text;
    // The unzip command with the password reads the edit, while content_of without the password
    // finds no entry, which shows the entry stayed encrypted.
    auto read = run_command("unzip -p -P 'pa ss' " + shell_quote(archive) + " note.txt");
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.output, "the edited note");
    EXPECT_EQ(content_of(archive, "note.txt"), "<no entry>");  // still encrypted
}

TEST_F(Opening, NoAtCloseKeepsTheCopyAndSaysWhere) {
    auto f = start(archive);
    select_names(*f, {"a.txt"});
    ASSERT_TRUE(f->click("IDB_EXECUTE"));
    const std::string copy = copy_of(*f, "a.txt");
    write_file(copy, "alpha, edited");
    // No at close keeps the edited copy, and a second message tells where it is; the archive still
    // holds the old text.
    answers({sys::vbNo});
    ASSERT_TRUE(f->click("cmdClose"));
    EXPECT_TRUE(f->finished());
    ASSERT_EQ(box.shown.size(), 2u);
    EXPECT_EQ(box.shown[1].text, "The changed copy was kept:\n'" + copy + "'");
    EXPECT_EQ(read_file(copy), "alpha, edited");
    EXPECT_EQ(content_of(archive, "a.txt"), "alpha");
}

TEST_F(Opening, ACopyOpenedBeforeARelistingIsStillOfferedBack) {
    auto f = start(archive);
    select_names(*f, {"c.txt"});
    ASSERT_TRUE(f->click("IDB_EXECUTE"));
    const std::string copy = copy_of(*f, "c.txt");
    // Relisting and sorting between opening and close must not lose track of the opened copy.
    f->ListArchive();
    f->SortByColumn(column::kOriginal);
    write_file(copy, "gamma, edited");
    answers({sys::vbYes});
    ASSERT_TRUE(f->click("cmdClose"));
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(content_of(archive, "c.txt"), "gamma, edited");
}

// The edited copy is all there is of the person's change: when it cannot go back (the
// archive was made unreadable meanwhile), it stays where it is and the person is told.
TEST_F(Opening, AChangedCopyThatCannotGoBackIsKeptAndThePersonIsToldWhere) {
    auto f = start(archive);
    select_names(*f, {"a.txt"});
    ASSERT_TRUE(f->click("IDB_EXECUTE"));
    const std::string copy = copy_of(*f, "a.txt");
    write_file(copy, "alpha, edited");
    // The archive is replaced by plain text, so writing back at close fails. The second message
    // starts with "ZIP error: " and names the kept copy, and the archive file is left as it was.
    write_file(archive, "no longer an archive");
    answers({sys::vbYes});
    ASSERT_TRUE(f->click("cmdClose"));
    ASSERT_EQ(box.shown.size(), 2u) << ::testing::PrintToString(messages());
    EXPECT_TRUE(box.shown[1].text.starts_with("ZIP error: ")) << box.shown[1].text;
    EXPECT_TRUE(box.shown[1].text.ends_with("\n'" + copy + "' was kept.")) << box.shown[1].text;
    EXPECT_EQ(read_file(copy), "alpha, edited");
    EXPECT_EQ(read_file(archive), "no longer an archive");
}

TEST_F(Opening, CancelAtCloseKeepsTheWindowAndTheCopy) {
    auto f = start(archive);
    select_names(*f, {"a.txt"});
    ASSERT_TRUE(f->click("IDB_EXECUTE"));
    const fs::path copy = copy_of(*f, "a.txt");
    write_file(copy, "alpha, edited");
    // Cancel at the close question leaves the window open and unfinished, with the copy in place
    // and the archive unchanged.
    answers({sys::vbCancel});
    ASSERT_TRUE(f->click("cmdClose"));
    EXPECT_FALSE(f->finished());
    EXPECT_TRUE(f->is_open());
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_EQ(content_of(archive, "a.txt"), "alpha");
}

// The desktop's notice of a changed file, delivered when the test says.
class NotingWatcher : public FileWatchPort {
  public:
    void watch(const std::string& path, std::function<void()> changed) override {
        watched[path] = std::move(changed);
    }
    void unwatch(const std::string& path) override { watched.erase(path); }
    std::map<std::string, std::function<void()>> watched;
};

TEST_F(Opening, AChangeNoticedWhileOpenIsOfferedAtOnceAndAgainOnlyAfterAnotherChange) {
    NotingWatcher watcher;
    auto p = ports();
    p.watcher = &watcher;
    // The window is built directly from ports with this watcher plugged in, instead of through
    // start, and the archive path is passed in quotes.
    auto f = std::make_unique<frmZipShell>(p, "\"" + archive.string() + "\"");
    f->open();
    select_names(*f, {"a.txt"});
    ASSERT_TRUE(f->click("IDB_EXECUTE"));
    select_names(*f, {"c.txt"});
    ASSERT_TRUE(f->click("IDB_EXECUTE"));
    const std::string a = copy_of(*f, "a.txt"), c = copy_of(*f, "c.txt");
    ASSERT_EQ(watcher.watched.size(), 2u);
    // A notice without a change (the copy written by opening it) asks nothing.
    watcher.watched.at(a)();
    EXPECT_TRUE(box.shown.empty());
    write_file(a, "alpha, saved");
    write_file(c, "gamma, saved");
    // Yes writes a's saved copy back into the archive. No leaves c.txt as it was and puts the
    // copy's location in bar 2.
    answers({sys::vbYes, sys::vbNo});
    watcher.watched.at(a)();
    watcher.watched.at(c)();
    ASSERT_EQ(box.shown.size(), 2u);
    EXPECT_EQ(content_of(archive, "a.txt"), "alpha, saved");
    EXPECT_EQ(content_of(archive, "c.txt"), "gamma");
    EXPECT_EQ((*f)["dstatocx2"].text, "The changed copy stays at '" + c + "'");
    // Declined: not asked again until it changes again; at close it is offered once more.
    watcher.watched.at(c)();
    EXPECT_EQ(box.shown.size(), 2u);
    answers({sys::vbYes});
    // At close, only c's declined copy is offered again, and afterwards every watched path has
    // been unwatched.
    ASSERT_TRUE(f->click("cmdClose"));
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, "'" + c + "'\nhas been changed. Update zip with changed file?");
    EXPECT_EQ(content_of(archive, "c.txt"), "gamma, saved");
    EXPECT_TRUE(watcher.watched.empty());
}

}  // namespace
}  // namespace viewer_testing
