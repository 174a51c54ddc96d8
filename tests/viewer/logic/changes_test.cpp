// Adding files (with a password) and deleting entries, and another program's changes to
// the open archive.
#include "tests/viewer/logic/viewer_fixture.h"

namespace viewer_testing {
namespace {

using namespace trimview;
using testing_support::write_file;
namespace sys = platform::system;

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
    EXPECT_EQ(list(*f).list_count(), 5);
    EXPECT_EQ((*f)["dstatocx2"].text, "5 Total Items, 5,018 Bytes Total");
    EXPECT_EQ(content_of(archive, "new.txt", "open sesame"), std::string(5000, 'n'));
    EXPECT_EQ(content_of(archive, "new.txt"), "<no entry>");  // no way in without it
    EXPECT_EQ(content_of(archive, "a.txt"), "alpha");
    EXPECT_EQ(f->focus(), "ListView1");
    expect_other_tools_accept(archive, "open sesame");
}

TEST_F(Changes, ACancelledFileDialogChangesNothing) {
    auto f = start(archive);
    const auto before = testing_support::read_file(archive);
    ASSERT_TRUE(f->click("IDB_ADDFILES"));
    EXPECT_EQ(testing_support::read_file(archive), before);
    EXPECT_TRUE(box.shown.empty());
}

TEST_F(Changes, DeletingAsksForEachEntryAndRemovesOnlyTheConfirmedOnes) {
    auto f = start(archive);
    select_names(*f, {"a.txt", "c.txt"});
    answers({sys::vbYes, sys::vbNo});
    ASSERT_TRUE(f->click("IDB_DELETEFILES"));
    ASSERT_EQ(box.shown.size(), 2u);
    EXPECT_EQ(box.shown[0].text, "Delete 'a.txt'?");
    EXPECT_EQ(box.shown[1].text, "Delete 'c.txt'?");
    EXPECT_EQ(names_in(archive), (std::vector<std::string>{"b.txt", "c.txt"}));
    EXPECT_EQ(list(*f).list_count(), 2);
    EXPECT_EQ((*f)["dstatocx1"].text, "0 Item(s) Selected");
    expect_other_tools_accept(archive);
}

TEST_F(Changes, NoForEveryEntryLeavesTheArchiveAlone) {
    auto f = start(archive);
    const auto before = testing_support::read_file(archive);
    select_names(*f, {"a.txt", "b.txt"});
    answers({sys::vbNo, sys::vbNo});
    ASSERT_TRUE(f->click("IDB_DELETEFILES"));
    EXPECT_EQ(testing_support::read_file(archive), before);
    EXPECT_EQ(box.shown.size(), 2u);
}

TEST_F(Changes, DeletingEveryEntryIsRefused) {
    auto f = start(archive);
    ASSERT_TRUE(f->click("IDC_SELECTALL"));
    ASSERT_TRUE(f->click("IDB_DELETEFILES"));
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, "You cannot delete all the items in the zip file.");
    EXPECT_EQ(names_in(archive).size(), 3u);
}

TEST_F(Changes, TheRowShownIsTheEntryDeletedAfterSorting) {
    auto f = start(archive);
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
    answers({sys::vbOK, sys::vbYes});
    ASSERT_TRUE(f->click("IDB_DELETEFILES"));
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_NE(box.shown[0].text.find("was changed by another program"), std::string::npos);
    EXPECT_EQ(names_in(archive).size(), 4u);
    EXPECT_EQ(list(*f).list_count(), 4);
    // The next delete, on the new listing, removes what the person chose.
    select_names(*f, {"a.txt"});
    ASSERT_TRUE(f->click("IDB_DELETEFILES"));
    EXPECT_EQ(names_in(archive), (std::vector<std::string>{"first.txt", "b.txt", "c.txt"}));
}

TEST_F(Changes, AddingKeepsWhatAnotherProgramAddedMeanwhile) {
    auto f = start(archive);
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
