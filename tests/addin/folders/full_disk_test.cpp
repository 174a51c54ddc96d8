// A folder run over mail on a disk that fills up: the run stops at the first message it
// cannot write, tells the person how far it got, and every message stays either as it
// was or whole with its archive. The disk is a small tmpfs the test mounts (as root) and
// unmounts; where mounting is refused the test is skipped.
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "tests/addin/folders/folders_fixture.h"

namespace {

using namespace folders_testing;

class FullDisk : public FoldersTest {
  protected:
    void prepare_profile(mailhost::Profile& profile) override {
        fs::create_directories(disk);
        if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1536k") != 0) {
            refused = std::strerror(errno);
            return;
        }
        mounted = true;
        for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(tree / sub);
        profile.add_tree_store(tree, "Mailbox", mailhost::StoreKind::Mailbox, true);
    }
    void TearDown() override {
        FoldersTest::TearDown();
        if (mounted) ::umount2(disk.c_str(), MNT_DETACH);
    }
    // Takes all the room there is but `leave` bytes.
    void fill_disk_but(std::uintmax_t leave) {
        std::ofstream filler(disk / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size())) filler.flush();
        filler.close();
        fs::resize_file(disk / "filler", fs::file_size(disk / "filler") - leave);
    }
    fs::path disk = env / "disk";
    fs::path tree = disk / "Maildir";
    bool mounted = false;
    std::string refused;
};

TEST_F(FullDisk, ARunStopsWhenTheDiskIsFullSaysHowFarItGotAndLosesNothing) {
    if (!mounted) GTEST_SKIP() << "a tmpfs cannot be mounted here: " << refused;
    auto inbox = folder("\\Inbox");
    std::map<std::string, std::string> attached;
    for (int i = 0; i < 30; ++i) {
        const std::string subject = "Message " + std::to_string(i);
        attached[subject] = text_bytes(12000 + i, "d");
        put(inbox, message(subject, {{"doc" + std::to_string(i) + ".txt", attached[subject]}}));
    }
    const auto originals = files(inbox);
    // Each message also lies in another folder of the disk (as a server's copy to another
    // folder links it), so a replacement frees nothing: room for a few new files only.
    fs::create_directories(disk / "copies");
    for (const char* sub : {"cur", "new"})
        for (const auto& f : fs::directory_iterator(tree / sub))
            fs::create_hard_link(f.path(), disk / "copies" / f.path().filename());
    fill_disk_but(60 * 1024);

    run("\\Inbox", false, false, true, true);

    ASSERT_FALSE(box->shown.empty());
    const std::string told = box->shown.back().text;
    EXPECT_TRUE(told.starts_with("Stopped: the disk is full. ")) << told;
    int compressed = 0;
    const auto after = files(inbox);
    for (const auto& [subject, bytes] : originals) {
        ASSERT_TRUE(after.count(subject)) << subject;
        if (after.at(subject) == bytes) continue;
        const auto m = mailhost::parse_message(after.at(subject));
        ASSERT_EQ(m.attachments.size(), 1u) << subject;
        const fs::path archive = env / "archive.zip";
        write_file(archive, m.attachments[0].content());
        EXPECT_EQ(entry_bytes(archive, "doc" + subject.substr(8) + ".txt"), attached[subject]);
        ++compressed;
    }
    EXPECT_EQ(told, "Stopped: the disk is full. " + std::to_string(compressed) +
                        " messages compressed, " + std::to_string(30 - compressed) +
                        " left as they were.");
    EXPECT_GT(compressed, 0);
    EXPECT_LT(compressed, 30);
    // Said in the error log too.
    EXPECT_NE(read_file(env / "tmp" / "Ziptemp" / "trimly.log").find(told), std::string::npos);
}

}  // namespace
