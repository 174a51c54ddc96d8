// Folder counts remembered between runs stay true when another program changes the mail.
#include "host/store/folder_counts.h"

#include "tests/host/host_fixture.h"

namespace host_tests {
namespace {

std::string with_attachments(int n) {
    std::string m =
        "Subject: s\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n"
        "--b\nContent-Type: text/plain\n\nbody\n";
    for (int i = 0; i < n; ++i)
        m += "--b\nContent-Type: application/octet-stream\nContent-Disposition: attachment; "
             "filename=f" +
             std::to_string(i) + ".bin\n\nxx\n";
    return m + "--b--\n";
}

TEST_F(HostTest, RememberedCountsFollowChangesMadeElsewhere) {
    const fs::path tree = env / "Maildir";
    for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(tree / sub);
    write("Maildir/cur/1.M1P1.mx:2,S", with_attachments(1));
    write("Maildir/cur/2.M2P2.mx:2,S", with_attachments(2));
    write("Maildir/new/3.M3P3.mx", "not a message\n");
    mailhost::Profile profile(profile_dir());
    auto& store = profile.add_tree_store(tree, "Mail", mailhost::StoreKind::Mailbox, true);
    auto* inbox = store.default_folder(6);
    ASSERT_NE(inbox, nullptr);
    const fs::path cache_file = store.dir() / "counts.cache";
    auto count = [&] {
        mailhost::CountCache cache(cache_file);
        const auto c = mailhost::count_folder(store, *inbox, &cache);
        cache.save();
        return std::vector<long>{c.messages, c.attachments, c.unreadable};
    };
    EXPECT_EQ(count(), (std::vector<long>{2, 3, 1}));
    EXPECT_TRUE(fs::exists(cache_file));
    EXPECT_EQ(count(), (std::vector<long>{2, 3, 1}));
    // Rewritten as Maildir writers do, flagged, removed, delivered.
    write("Maildir/tmp/x", with_attachments(4));
    fs::rename(tree / "tmp" / "x", tree / "cur" / "1.M1P1.mx:2,S");
    fs::rename(tree / "cur" / "2.M2P2.mx:2,S", tree / "cur" / "2.M2P2.mx:2,ST");
    fs::remove(tree / "new" / "3.M3P3.mx");
    write("Maildir/new/4.M4P4.mx", with_attachments(0));
    EXPECT_EQ(count(), (std::vector<long>{3, 6, 0}));
    // A damaged cache only costs time: garbage, or a cache cut short by a crash in the
    // middle of a count (its first line ends in the 4 of the first message).
    const std::string saved = testing_support::read_file(cache_file);
    testing_support::write_file(cache_file, "garbage\tline\n\x01\x02");
    EXPECT_EQ(count(), (std::vector<long>{3, 6, 0}));
    ASSERT_EQ(saved.substr(saved.find('\n') - 2, 2), "\t4");
    testing_support::write_file(cache_file, saved.substr(0, saved.find('\n') - 1));
    EXPECT_EQ(count(), (std::vector<long>{3, 6, 0}));
    EXPECT_EQ(mailhost::count_folder(store, *inbox).attachments, 6);
}

}  // namespace
}  // namespace host_tests
