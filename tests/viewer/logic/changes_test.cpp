// Adding files (with a password) and deleting entries, and another program's changes to
// the open archive.
#include "tests/viewer/logic/viewer_fixture.h"

namespace viewer_testing {
namespace {

using namespace trimview;
using platform::forms::ScriptedRenderer;
using testing_support::write_file;
namespace sys = platform::system;

// Each test starts from the same three-entry archive of a.txt, b.txt and c.txt, rebuilt in SetUp
// before the test body runs.
class Changes : public ViewerTest {
  protected:
    void SetUp() override {
        ViewerTest::SetUp();
        make_archive(archive, {{"a.txt", "alpha"}, {"b.txt", "beta"}, {"c.txt", "gamma"}});
    }
};

TEST_F(Changes, AddedFilesAreEncryptedWithTheTypedPassword) {
    fs::create_directories(env / "in");
    write_file(env / "in" / "new.txt", std::string(5000, 'n'));
    write_file(env / "in" / "more.txt", "more");
    // The dialog returns three paths and the last one is the archive itself, so the viewer has to
    // skip that one with its message and add only the other two files.
    files = sys::ScriptedFileDialog({{(env / "in" / "new.txt").string(),
                                      (env / "in" / "more.txt").string(), archive.string()}});
    auto f = start(archive);
    ASSERT_TRUE(f->check("IDC_ENCRYPT", true));
    ASSERT_TRUE(f->type("IDC_ENCRYPTCODE", "open sesame"));
    ASSERT_TRUE(f->click("IDB_ADDFILES"));
    // The archive itself was skipped with its message, the others added.
    ASSERT_EQ(box.shown.size(), 1u) << box.shown[1].text;
    EXPECT_EQ(box.shown[0].text, "You are trying to add '" + archive.string() +
                                     "' to itself, which is not permitted.  Skipping this item...");
    EXPECT_EQ(files.requests.at(0).title, "Trimly Viewer - Select Files To Add");
    EXPECT_TRUE(files.requests.at(0).multi_select);
    // Three original entries plus the two added give 5 items, and the sizes add up as 5 (alpha) +
    // 4 (beta) + 5 (gamma) + 5000 + 4 (more) = 5,018 bytes.
    EXPECT_EQ(list(*f).list_count(), 5);
    EXPECT_EQ((*f)["dstatocx2"].text, "5 Total Items, 5,018 Bytes Total");
    EXPECT_EQ(content_of(archive, "new.txt", "open sesame"), std::string(5000, 'n'));
    EXPECT_EQ(content_of(archive, "new.txt"), "<no entry>");  // no way in without it
    EXPECT_EQ(content_of(archive, "a.txt"), "alpha");
    // After the add, focus is expected back on the list rather than on the button that was
    // clicked.
    EXPECT_EQ(f->focus(), "ListView1");
    expect_other_tools_accept(archive, "open sesame");
}

// No paths are scripted for the file dialog here, and the add is expected to leave the archive
// byte for byte as it was, with no message box.
TEST_F(Changes, ACancelledFileDialogChangesNothing) {
    auto f = start(archive);
    const auto before = testing_support::read_file(archive);
    ASSERT_TRUE(f->click("IDB_ADDFILES"));
    EXPECT_EQ(testing_support::read_file(archive), before);
    EXPECT_TRUE(box.shown.empty());
}

TEST_F(Changes, DeletingSeveralEntriesAsksOnceAndNoKeepsThemAll) {
    // Each case pairs the answer given to the confirmation with the names that should remain once
    // a.txt and c.txt are selected for deletion.
    const struct {
        int answer;
        std::vector<std::string> left;
    } cases[] = {{sys::vbYes, {"b.txt"}}, {sys::vbNo, {"a.txt", "b.txt", "c.txt"}}};
    for (const auto& c : cases) {
        // The archive is rebuilt and a fresh window started for each case, so the Yes case's
        // deletions cannot leak into the No case.
        make_archive(archive, {{"a.txt", "alpha"}, {"b.txt", "beta"}, {"c.txt", "gamma"}});
        auto f = start(archive);
        select_names(*f, {"a.txt", "c.txt"});
        // Only one answer is queued and exactly one message must be shown, so deleting two
        // selected entries asks a single question rather than one per entry.
        answers({c.answer});
        ASSERT_TRUE(f->click("IDB_DELETEFILES"));
        ASSERT_EQ(box.shown.size(), 1u);
        EXPECT_EQ(box.shown[0].text, "Delete 2 items?");
        EXPECT_EQ(names_in(archive), c.left);
        EXPECT_EQ(list(*f).list_count(), static_cast<int>(c.left.size()));
        expect_other_tools_accept(archive);
    }
}

// The folder holds a subfolder, and the two loose files clash with entries already in the archive,
// so the add both recurses and asks about replacements.
TEST_F(Changes, AFolderIsAddedWithItsContentsAndAReplacementIsAskedFor) {
    fs::create_directories(env / "in" / "site" / "css");
    write_file(env / "in" / "site" / "index.html", "<p>new</p>");
    write_file(env / "in" / "site" / "css" / "main.css", "p{}");
    write_file(env / "in" / "a.txt", "alpha, newer");
    write_file(env / "in" / "b.txt", "beta, newer");
    auto f = start(archive);
    // a.txt: No; b.txt: Yes.
    std::vector<std::string> questions;
    // The script first records the overwrite dialog's body and then answers it with Command2 (No,
    // for a.txt); the second dialog gets Command1 (Yes, for b.txt), so only one question is
    // recorded.
    renderer.then({ScriptedRenderer::inspect([&](platform::forms::Form& d) {
                       questions.push_back(d["OverwriteBody"].caption);
                   }),
                   ScriptedRenderer::click("Command2"), ScriptedRenderer::click("Command1")});
    f->AddPaths({(env / "in" / "site").string(), (env / "in" / "a.txt").string(),
                 (env / "in" / "b.txt").string()});
    EXPECT_EQ(questions,
              std::vector<std::string>{"'a.txt' is already in the archive.\nReplace it?"});
    EXPECT_EQ(content_of(archive, "site/index.html"), "<p>new</p>");
    EXPECT_EQ(content_of(archive, "site/css/main.css"), "p{}");
    EXPECT_EQ(content_of(archive, "a.txt"), "alpha");
    EXPECT_EQ(content_of(archive, "b.txt"), "beta, newer");
    // The count of 5 is the three original entries plus site/index.html and site/css/main.css; the
    // replaced b.txt adds no row.
    EXPECT_EQ(list(*f).list_count(), 5);
    expect_other_tools_accept(archive);
}

TEST_F(Changes, NoToAllKeepsEveryEntryOfThatNameWithoutAskingAgain) {
    write_file(env / "a.txt", "alpha, newer");
    write_file(env / "b.txt", "beta, newer");
    write_file(env / "new.txt", "new");
    auto f = start(archive);
    // Only one answer is scripted and exactly one dialog may be shown, so the Command5 choice must
    // cover b.txt as well, while new.txt, which clashes with nothing, still goes in.
    renderer.then({ScriptedRenderer::click("Command5")});
    f->AddPaths({(env / "a.txt").string(), (env / "b.txt").string(), (env / "new.txt").string()});
    EXPECT_EQ(renderer.shown, 1);
    EXPECT_EQ(content_of(archive, "a.txt"), "alpha");
    EXPECT_EQ(content_of(archive, "b.txt"), "beta");
    EXPECT_EQ(content_of(archive, "new.txt"), "new");
}

TEST_F(Changes, DeletingEveryEntryIsRefused) {
    auto f = start(archive);
    // Select-all takes every one of the three entries, which is what makes the delete refused.
    ASSERT_TRUE(f->click("IDC_SELECTALL"));
    ASSERT_TRUE(f->click("IDB_DELETEFILES"));
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, "You cannot delete all the items in the zip file.");
    EXPECT_EQ(names_in(archive).size(), 3u);
}

TEST_F(Changes, TheRowShownIsTheEntryDeletedAfterSorting) {
    auto f = start(archive);
    // After the sort, row 0 holds c.txt rather than the archive's first entry, so the delete must
    // map the shown row back to its entry and not to a position in the file.
    ASSERT_TRUE(f->column_click("ListView1", column::kName));  // descending: c, b, a
    ASSERT_TRUE(f->select("ListView1", 0));
    answers({sys::vbYes});
    ASSERT_TRUE(f->click("IDB_DELETEFILES"));
    EXPECT_EQ(names_in(archive), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(Changes, AnArchiveRewrittenByAnotherProgramIsListedAgainBeforeAnyChange) {
    auto f = start(archive);
    select_names(*f, {"a.txt"});
    // Another program rewrites the archive: "a.txt" moves, a new entry comes first.
    make_archive(archive, {{"first.txt", "other program"},
                           {"b.txt", "beta"},
                           {"a.txt", "alpha"},
                           {"c.txt", "gamma"}});
    // The first answer is for the notice about the outside change; the second stays queued for the
    // confirmation of the later delete.
    answers({sys::vbOK, sys::vbYes});
    ASSERT_TRUE(f->click("IDB_DELETEFILES"));
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_NE(box.shown[0].text.find("was changed by another program"), std::string::npos);
    // The first delete removes nothing: the archive keeps all four entries and the list is
    // refreshed to show them.
    EXPECT_EQ(names_in(archive).size(), 4u);
    EXPECT_EQ(list(*f).list_count(), 4);
    // The next delete, on the new listing, removes what the person chose.
    select_names(*f, {"a.txt"});
    ASSERT_TRUE(f->click("IDB_DELETEFILES"));
    // The result keeps the other program's order, with first.txt still first.
    EXPECT_EQ(names_in(archive), (std::vector<std::string>{"first.txt", "b.txt", "c.txt"}));
}

TEST_F(Changes, AddingKeepsWhatAnotherProgramAddedMeanwhile) {
    auto f = start(archive);
    // The archive is rewritten after the window opened, dropping b.txt and c.txt and adding
    // theirs.txt, so the add must build on the file as it is now and not on the old listing.
    make_archive(archive, {{"a.txt", "alpha"}, {"theirs.txt", "theirs"}});
    write_file(env / "mine.txt", "mine");
    files = sys::ScriptedFileDialog({{(env / "mine.txt").string()}});
    ASSERT_TRUE(f->click("IDB_ADDFILES"));
    EXPECT_EQ(names_in(archive), (std::vector<std::string>{"a.txt", "theirs.txt", "mine.txt"}));
    EXPECT_EQ(list(*f).list_count(), 3);
    expect_other_tools_accept(archive);
}

}  // namespace
}  // namespace viewer_testing
