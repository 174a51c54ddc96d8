// Item folders in the real work folder: what a killed process left goes, what a live
// one holds stays, and links are never followed.
#include "addin/compression/item_work_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "addin/core/install_paths.h"
#include "platform/base/posix.h"
#include "platform/base/safe_file_name.h"
#include "tests/support/testing.h"

namespace fs = std::filesystem;
using namespace trimly;
using platform::posix::Fd;
using testing_support::read_file;
using testing_support::write_file;

namespace {

class ItemFolders : public ::testing::Test {
  protected:
    testing_support::IsolatedEnvironment env;
    fs::path work = WorkFolderPath();
    fs::path outside = env / "outside";

    void SetUp() override {
        ASSERT_FALSE(work.empty());
        fs::create_directories(outside);
        write_file(outside / "keep.txt", "not the work folder's");
    }
    // An item folder as a process killed at work leaves it.
    fs::path leftover(const std::string& name) {
        const fs::path dir = work / name;
        fs::create_directories(dir / "archive");
        write_file(dir / "report.txt", "copy");
        write_file(dir / "archive" / "report.zip", "PK");
        return dir;
    }
    bool outside_whole() { return read_file(outside / "keep.txt") == "not the work folder's"; }
};

TEST_F(ItemFolders, TheFolderOfAProcessKilledAtWorkIsRemovedByTheNextRun) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ItemWorkFolder folder;
        write_file(folder.reserve("report.txt"), "copy");
        write_file(folder.subfolder("archive") + "report.zip", "PK");
        const char c = folder.usable() ? 'y' : 'n';
        if (::write(ready[1], &c, 1) != 1) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(c, 'y');
    // While the process lives, its folder is its own.
    EXPECT_EQ(RemoveItemFolderLeftovers(), 0);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    size_t left = 0;
    for (const auto& e : fs::directory_iterator(work))
        if (e.path().filename().string().starts_with("item-")) ++left;
    ASSERT_EQ(left, 1u);

    EXPECT_EQ(RemoveItemFolderLeftovers(), 1);
    for (const auto& e : fs::directory_iterator(work))
        EXPECT_FALSE(e.path().filename().string().starts_with("item-")) << e.path();
}

TEST_F(ItemFolders, AFolderInUseInThisProcessStaysWithItsFiles) {
    ItemWorkFolder mine;
    ASSERT_TRUE(mine.usable());
    const std::string copy = mine.reserve("report.txt");
    write_file(copy, "copy");
    leftover("item-AbC123");
    EXPECT_EQ(RemoveItemFolderLeftovers(), 1);
    EXPECT_EQ(read_file(copy), "copy");
    EXPECT_FALSE(fs::exists(work / "item-AbC123"));
}

TEST_F(ItemFolders, LinksAreRemovedAsLinksAndWhatTheyPointToStays) {
    // A link that stands where an item folder would: not ours, left alone.
    fs::create_directory_symlink(outside, work / "item-Linked");
    // Links inside a leftover: removed themselves, never followed.
    const fs::path dir = leftover("item-Dead01");
    fs::create_directory_symlink(outside, dir / "archive" / "elsewhere");
    fs::create_symlink(outside / "keep.txt", dir / "keep.txt");

    EXPECT_EQ(RemoveItemFolderLeftovers(), 1);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir)));
    EXPECT_TRUE(fs::is_symlink(work / "item-Linked"));
    EXPECT_TRUE(outside_whole());
}

// The zip job reads attachments the host keeps open through links named as the
// attachments: numbered like copies, gone with the folder, the host's file untouched.
TEST_F(ItemFolders, LinksToOpenFilesReadThemUnderTheirNamesAndLeaveThemWhole) {
    Fd kept(::open((outside / "keep.txt").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(kept);
    std::string first, second;
    {
        ItemWorkFolder folder;
        ASSERT_TRUE(folder.usable());
        first = folder.link_to_open_file("report.txt", kept.get());
        second = folder.link_to_open_file("report.txt", kept.get());
        EXPECT_EQ(fs::path(first).filename(), "report.txt");
        EXPECT_EQ(fs::path(second).filename(), platform::numbered_file_name("report.txt", 2));
        EXPECT_EQ(read_file(first), "not the work folder's");
        EXPECT_EQ(read_file(second), "not the work folder's");

        int pipe_ends[2];
        ASSERT_EQ(::pipe(pipe_ends), 0);
        Fd read_end(pipe_ends[0]), write_end(pipe_ends[1]);
        EXPECT_EQ(folder.link_to_open_file("pipe.txt", read_end.get()), "");
        EXPECT_EQ(folder.link_to_open_file("closed.txt", -1), "");
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(first)));
    EXPECT_TRUE(outside_whole());
}

TEST_F(ItemFolders, OnlyItemFoldersAreTouched) {
    write_file(work / "trimly.log", "log line\n");
    write_file(work / "item-File01", "a file with an item folder's name");
    fs::create_directories(work / "items" / "kept");
    fs::create_directories(work / "item-TooLongName");
    leftover("item-Dead02");

    EXPECT_EQ(RemoveItemFolderLeftovers(), 1);
    EXPECT_EQ(read_file(work / "trimly.log"), "log line\n");
    EXPECT_EQ(read_file(work / "item-File01"), "a file with an item folder's name");
    EXPECT_TRUE(fs::is_directory(work / "items" / "kept"));
    EXPECT_TRUE(fs::is_directory(work / "item-TooLongName"));
    EXPECT_FALSE(fs::exists(work / "item-Dead02"));
}

// A copy is saved into the very file reserved for it, readable by others in the archive,
// and goes with its folder; a second copy of the same name is numbered beside it.
TEST_F(ItemFolders, ACopySavedToItsReservedFileIsWholeAndGoesWithTheFolder) {
    std::string copy, second, folder_path;
    {
        ItemWorkFolder folder;
        ASSERT_TRUE(folder.usable());
        folder_path = folder.path();
        copy = folder.reserve("report.txt");
        second = folder.reserve("report.txt");
        EXPECT_EQ(fs::path(second).filename(), platform::numbered_file_name("report.txt", 2));
        struct stat reserved {};
        ASSERT_EQ(::lstat(copy.c_str(), &reserved), 0);
        platform::save_file_at(copy, "the attachment");
        folder.give_attached_mode(copy);
        folder.give_attached_mode(second);
        struct stat saved {};
        ASSERT_EQ(::lstat(copy.c_str(), &saved), 0);
        EXPECT_EQ(saved.st_ino, reserved.st_ino);
        EXPECT_EQ(saved.st_mode & 0777, 0644u);
        EXPECT_EQ(read_file(copy), "the attachment");
        EXPECT_EQ(read_file(second), "");
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder_path)));
}

// The work folder is held open between items; one removed or moved away meanwhile is
// made again where its path leads, and the new item's folder is there.
TEST_F(ItemFolders, AWorkFolderRemovedOrMovedBetweenItemsIsMadeAgain) {
    const fs::path moved = env / "moved";
    for (const bool remove : {true, false}) {
        SCOPED_TRACE(remove ? "removed" : "moved");
        {
            ItemWorkFolder first;
            ASSERT_TRUE(first.usable());
        }
        if (remove)
            fs::remove_all(work);
        else
            fs::rename(work.parent_path(), moved);
        ItemWorkFolder next;
        ASSERT_TRUE(next.usable());
        EXPECT_TRUE(fs::is_directory(next.path()));
        EXPECT_EQ(fs::path(next.path()).parent_path().parent_path(), work.parent_path());
        write_file(next.reserve("report.txt"), "copy");
        EXPECT_EQ(RemoveItemFolderLeftovers(), 0);
    }
}

}  // namespace
