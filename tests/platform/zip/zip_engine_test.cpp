// The zip engine against real archives in a temporary folder, checked with the
// engine itself and with Info-ZIP and 7-Zip.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/base/host_error.h"
#include "platform/base/posix.h"
#include "platform/zip/parallel_deflate.h"
#include "platform/zip/zip_engine.h"
#include "tests/support/testing.h"

namespace fs = std::filesystem;
using namespace platform::zip;
using testing_support::read_file;
using testing_support::run_command;
using testing_support::shell_quote;
using testing_support::TempDir;
using testing_support::tree;
using testing_support::write_file;

namespace {

// Seeded, so the same seed always gives the same bytes. Random bytes barely deflate, so they make
// the entries large and slow enough for progress and cancelling to show.
std::string noise(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

// A 56-byte line repeated and cut to n bytes. It deflates very well, so compressed sizes stay
// clearly below the original.
std::string text(size_t n) {
    std::string s;
    while (s.size() < n) s += "The quick brown fox jumps over the lazy dog. 0123456789\n";
    return s.substr(0, n);
}

// Answers the engine's questions from a script and counts what it heard.
class ScriptedEvents : public EngineEvents {
  public:
    std::vector<int> answers;
    int stop_after_status = -1;  // answer -1 from this status event on
    int statuses = 0;
    std::vector<Message> asked;

    // Every status event is counted. With stop_after_status at 1 the first event returns 0 and the
    // second returns -1, and the default of -1 never stops.
    int status(int, std::string_view, int) override {
        ++statuses;
        return stop_after_status >= 0 && statuses > stop_after_status ? -1 : 0;
    }
    // The nth question gets answers[n-1]. Once the scripted answers run out, every further
    // question gets kAnswerNone.
    int message(Message& m) override {
        asked.push_back(m);
        return asked.size() <= answers.size() ? answers[asked.size() - 1] : kAnswerNone;
    }
};

// Writes an archive with libzip directly, for names and contents the engine would
// never write itself.
void raw_archive(const fs::path& path,
                 const std::vector<std::pair<std::string, std::string>>& entries) {
    // The names are added without a UTF-8 flag, and libzip keeps the buffers until zip_close.
    // `entries` outlives that call.
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, data] : entries) {
        zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
        ASSERT_GE(zip_file_add(z, name.c_str(), s, 0), 0) << name;
    }
    ASSERT_EQ(zip_close(z), 0);
}

// Every test gets a temporary folder of its own with the archive path out.zip inside it. That is
// why the tree listings below always include "out.zip".
class ZipEngine : public ::testing::Test {
  protected:
    TempDir dir;
    fs::path archive = dir / "out.zip";

    // The parent folders are created, so names such as "sub/dir/a.txt" work.
    fs::path file(const std::string& name, const std::string& content) {
        fs::path p = dir / name;
        fs::create_directories(p.parent_path());
        write_file(p, content);
        return p;
    }

    // A new ZipControl on each call, so no member set by an earlier call carries over. The list is
    // of quoted paths separated by spaces, only the file name is stored, and encryption is on
    // exactly when a password is given.
    std::int16_t add(const std::string& list, std::int16_t level = 5, const std::string& pw = {},
                     EngineEvents* events = nullptr) {
        ZipControl z(events);
        z.archive_path = archive;
        z.item_list = list;
        z.level = level;
        z.no_folder_names = true;
        z.encrypt = !pw.empty();
        z.password = pw;
        return z.run(zip_action::kAdd);
    }

    // kNext fills `entry` with the next entry, count times after kOpen. An archive that does not
    // open gives an empty list.
    std::vector<EntryInfo> list(const fs::path& a) {
        UnzipControl u;
        u.archive_path = a;
        std::vector<EntryInfo> out;
        if (u.run(unzip_action::kOpen) != 0) return out;
        for (int i = 0; i < u.count; ++i) {
            EXPECT_EQ(u.run(unzip_action::kNext), 0);
            out.push_back(u.entry);
        }
        return out;
    }

    // `folders` false strips the folder part of the entry name, so the file lands directly in
    // `dest`.
    std::int16_t extract(const fs::path& a, int index, const fs::path& dest,
                         const std::string& pw = {}, EngineEvents* events = nullptr,
                         bool folders = false) {
        UnzipControl u(events);
        u.archive_path = a;
        u.destination = dest;
        u.index = index;
        u.no_folder_names = !folders;
        u.decrypt = !pw.empty();
        u.password = pw;
        return u.run(unzip_action::kExtract);
    }
};

// ---- archives other tools accept ----

struct RoundTrip {
    const char* name;
    std::int16_t level;
    const char* password;
};

class ZipRoundTrip : public ZipEngine, public ::testing::WithParamInterface<RoundTrip> {};

// Two files, one text and one random, with a two-line comment, at the case's level and password.
// Info-ZIP and 7-Zip must test the result clean, and the engine must read it back byte for byte.
TEST_P(ZipRoundTrip, OtherToolsAndTheEngineReadWhatItWrites) {
    const auto& c = GetParam();
    std::string pw = c.password;
    auto a = file("my report.txt", text(200000));
    auto b = file("data.bin", noise(50000, 7));
    ZipControl z;
    z.archive_path = archive;
    // Each path is quoted because "my report.txt" has a space in it.
    z.item_list = "\"" + a.string() + "\" \"" + b.string() + "\"";
    z.level = c.level;
    z.no_folder_names = true;
    z.comment_on = true;
    z.comment = "Created by a test\r\nsecond line";
    z.encrypt = !pw.empty();
    z.password = pw;
    ASSERT_EQ(z.run(zip_action::kAdd), 0);

    std::string p = pw.empty() ? "" : " -P '" + pw + "'";
    auto t = run_command("unzip -t" + p + " " + shell_quote(archive));
    EXPECT_EQ(t.status, 0) << t.output;
    // 7z always gets a password, "x" when the archive has none, so it never waits to ask for one.
    auto s = run_command("7z t '-p" + (pw.empty() ? std::string("x") : pw) + "' " +
                         shell_quote(archive));
    EXPECT_EQ(s.status, 0) << s.output;
    auto zc = run_command("unzip -z " + shell_quote(archive));
    EXPECT_NE(zc.output.find("Created by a test"), std::string::npos) << zc.output;
    if (!pw.empty()) {
        // A wrong password has to fail the test, which shows the archive really is encrypted.
        auto wrong = run_command("unzip -t -P wrong " + shell_quote(archive));
        EXPECT_NE(wrong.status, 0);
    }

    auto entries = list(archive);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "my report.txt");
    EXPECT_EQ(entries[0].size, 200000);
    // Method 8 is deflate. The text has to come out smaller than 200000 bytes.
    EXPECT_EQ(entries[0].method, 8);
    EXPECT_LT(entries[0].compressed_size, 200000);
    EXPECT_EQ(entries[1].name, "data.bin");
    EXPECT_EQ(bool(entries[0].attributes & kAttrEncrypted), !pw.empty());
    fs::path dest = dir / "dest";
    ASSERT_EQ(extract(archive, 0, dest, pw), 0);
    ASSERT_EQ(extract(archive, 1, dest, pw), 0);
    EXPECT_EQ(read_file(dest / "my report.txt"), read_file(a));
    EXPECT_EQ(read_file(dest / "data.bin"), read_file(b));
}

INSTANTIATE_TEST_SUITE_P(Levels, ZipRoundTrip,
                         ::testing::Values(RoundTrip{"fastest", 1, ""},
                                           RoundTrip{"fast", 3, "pass word"},
                                           RoundTrip{"normal", 5, ""},
                                           RoundTrip{"best", 9, "s3cr3t"}),
                         [](const auto& p) { return std::string(p.param.name); });

// 300000 bytes of text followed by 30000 random bytes, added at levels 1 and 9. The archive is
// removed each time, so the second size comes from a new archive and not from a replaced entry.
TEST_F(ZipEngine, HigherLevelsCompressAtLeastAsWell) {
    auto a = file("a.txt", text(300000) + noise(30000, 3));
    std::vector<std::int32_t> sizes;
    for (std::int16_t level : {1, 9}) {
        fs::remove(archive);
        ASSERT_EQ(add("\"" + a.string() + "\"", level), 0);
        sizes.push_back(list(archive).at(0).compressed_size);
    }
    EXPECT_LE(sizes[1], sizes[0]);
}

// Adding a.txt again replaces its entry in place. The count stays 2, a.txt keeps the first
// position, and its size becomes 14, the length of "first, changed".
TEST_F(ZipEngine, AddingKeepsWhatTheArchiveHeldAndReplacesSameNames) {
    auto a = file("a.txt", "first");
    auto b = file("b.txt", "second");
    ASSERT_EQ(add("\"" + a.string() + "\""), 0);
    ASSERT_EQ(add("\"" + b.string() + "\""), 0);
    write_file(a, "first, changed");
    ASSERT_EQ(add("\"" + a.string() + "\""), 0);
    auto entries = list(archive);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "a.txt");
    EXPECT_EQ(entries[0].size, 14);
    EXPECT_EQ(entries[1].name, "b.txt");
}

// delete_originals removes files only after the whole job succeeds. A missing second item fails
// the job with kOpenToRead, and a.txt survives it.
TEST_F(ZipEngine, AddedFilesAreRemovedOnlyAfterSuccess) {
    auto a = file("a.txt", "a");
    ZipControl z;
    z.archive_path = archive;
    z.delete_originals = true;
    z.item_list = "\"" + a.string() + "\" \"" + (dir / "missing").string() + "\"";
    EXPECT_EQ(z.run(zip_action::kAdd), zip_result::kOpenToRead);
    EXPECT_TRUE(fs::exists(a));
    z.item_list = "\"" + a.string() + "\"";
    EXPECT_EQ(z.run(zip_action::kAdd), 0);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(list(archive).size(), 1u);

    // only files whose content is in the archive go: not a copy with no entry to go
    // back to, nor a file whose entry a later file of the same name took
    auto copy = file("tmp/a.txt", "changed");
    auto stranger = file("tmp/unknown.txt", "precious");
    z.item_list = "\"" + copy.string() + "\" \"" + stranger.string() + "\"";
    EXPECT_EQ(z.run(zip_action::kPutBack), 0);
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(fs::exists(stranger));
    // Both files are stored as "same.txt", so the second entry replaces the first. Only second is
    // now in the archive, and only it is deleted.
    auto first = file("x/same.txt", "first");
    auto second = file("y/same.txt", "second");
    z.no_folder_names = true;
    z.item_list = "\"" + first.string() + "\" \"" + second.string() + "\"";
    EXPECT_EQ(z.run(zip_action::kAdd), 0);
    EXPECT_TRUE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
}

// The whole path is upper-cased, including the temporary folder, so every part of it has to be
// found ignoring case. On a file system that ignores case the test has nothing to show.
TEST_F(ZipEngine, APathInAnotherCaseFindsItsFile) {
    auto a = file("Sub/Report.txt", "r");
    std::string upper = a.string();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (fs::exists(upper)) GTEST_SKIP() << "the file system ignores case";
    EXPECT_EQ(add("\"" + upper + "\""), 0);
    EXPECT_EQ(list(archive).at(0).name, "Report.txt");  // stored under its real name
    // Two files now match the upper-cased path, so it is ambiguous and the add fails with
    // kOpenToRead.
    file("sub/report.txt", "another");                  // now two candidates
    fs::remove(archive);
    EXPECT_EQ(add("\"" + upper + "\""), zip_result::kOpenToRead);
}

TEST_F(ZipEngine, FolderNamesAreStoredWithoutRootOrDots) {
    auto a = file("sub/dir/a.txt", "x");
    ZipControl z;
    z.archive_path = archive;
    z.item_list = "\"" + a.string() + "\"";
    z.no_folder_names = false;
    ASSERT_EQ(z.run(zip_action::kAdd), 0);
    // With folder names kept, the stored name is the full path without its leading '/'.
    std::string expected = fs::relative(a, "/").string();
    EXPECT_EQ(list(archive).at(0).name, expected);
}

// ---- failures leave the archive as it was ----

TEST_F(ZipEngine, AFailedAddLeavesTheArchiveUntouched) {
    auto a = file("a.txt", "keep me");
    ASSERT_EQ(add("\"" + a.string() + "\""), 0);
    std::string before = read_file(archive);
    auto big = file("big.bin", noise(8 << 20, 1));

    // An 8 MiB file is added before a missing one. The failure comes after real work, and the
    // archive's bytes must still be exactly what they were.
    EXPECT_EQ(add("\"" + big.string() + "\" \"" + (dir / "missing.txt").string() + "\""),
              zip_result::kOpenToRead);
    EXPECT_EQ(read_file(archive), before);

    ScriptedEvents stop;
    // The second status event cancels, so the job stops partway through deflating the big file.
    stop.stop_after_status = 1;
    EXPECT_EQ(add("\"" + big.string() + "\"", 9, "", &stop), zip_result::kCancelled);
    EXPECT_GT(stop.statuses, 0);
    EXPECT_EQ(read_file(archive), before);
    // no temporary file is left beside it
    EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"a.txt", "big.bin", "out.zip"}));

    // A new archive is made whole or not at all, with the permission the umask gives.
    fs::remove(archive);
    ScriptedEvents stop_new;
    stop_new.stop_after_status = 1;
    EXPECT_EQ(add("\"" + big.string() + "\"", 9, "", &stop_new), zip_result::kCancelled);
    EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"a.txt", "big.bin"}));
    // With umask 027 a new file gets 0666 & ~027 = 0640. The test's own umask is restored straight
    // after the add.
    const mode_t mask = ::umask(027);
    ASSERT_EQ(add("\"" + a.string() + "\""), 0);
    ::umask(mask);
    EXPECT_EQ(fs::status(archive).permissions(), fs::perms(0640));
    EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"a.txt", "big.bin", "out.zip"}));
}

// The file is not a zip, so the add fails with kStructure and the file's bytes stay unchanged.
TEST_F(ZipEngine, AddingToSomethingThatIsNotAnArchiveFailsWithoutTouchingIt) {
    auto a = file("a.txt", "x");
    write_file(archive, "this is not a zip file at all");
    EXPECT_EQ(add("\"" + a.string() + "\""), zip_result::kStructure);
    EXPECT_EQ(read_file(archive), "this is not a zip file at all");
}

// Each bad input gets its own code. Level 12 is refused as a bad parameter, while levels 0 to 9
// are used elsewhere in these tests.
TEST_F(ZipEngine, BadInputsGiveTheirCodes) {
    auto a = file("a.txt", "x");
    EXPECT_EQ(add(""), zip_result::kNothingToDo);
    EXPECT_EQ(add("\"" + a.string() + "\"", 12), zip_result::kBadParameters);
    ZipControl z;
    z.archive_path = archive;
    z.item_list = "\"" + a.string() + "\"";
    z.encrypt = true;  // and no password
    EXPECT_EQ(z.run(zip_action::kAdd), zip_result::kBadCombination);
    z.encrypt = false;
    // 3 is not a ZipControl action.
    EXPECT_EQ(z.run(3), zip_result::kBadParameters);
    z.item_list = "\"" + dir.path().string() + "\"";  // a folder
    EXPECT_EQ(z.run(zip_action::kAdd), zip_result::kOpenToRead);
    z.item_list = "\"" + a.string() + "\"";
    z.comment_on = true;
    // A zip comment's length is a 16-bit field, at most 65535, so 70000 characters cannot be
    // stored.
    z.comment = std::string(70000, 'c');
    EXPECT_EQ(z.run(zip_action::kAdd), zip_result::kCommentFormat);
    z.comment_on = false;
    // The parent folder of the archive does not exist. The engine must fail with kOpenToWrite
    // rather than create it.
    z.archive_path = (dir / "nowhere" / "x.zip").string();
    z.item_list = "\"" + a.string() + "\"";
    EXPECT_EQ(z.run(zip_action::kAdd), zip_result::kOpenToWrite);
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

// ---- delete, put back, entry from text ----

TEST_F(ZipEngine, DeleteRemovesOnlyTheListedEntries) {
    // The list names "docs\\b c.txt" with a backslash, and it still matches the stored "docs/b
    // c.txt".
    raw_archive(archive, {{"a.txt", "a"}, {"docs/b c.txt", "b"}, {"c.txt", "c"}});
    ZipControl z;
    z.archive_path = archive;
    z.item_list = "\"docs\\b c.txt\" \"c.txt\"";
    ASSERT_EQ(z.run(zip_action::kDelete), 0);
    auto entries = list(archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "a.txt");
    z.item_list = "\"nothing.txt\"";
    // A list that matches no entry gives kNothingToDo, and a missing archive gives
    // kMissingArchive.
    EXPECT_EQ(z.run(zip_action::kDelete), zip_result::kNothingToDo);
    z.archive_path = (dir / "missing.zip").string();
    EXPECT_EQ(z.run(zip_action::kDelete), zip_result::kMissingArchive);
}

TEST_F(ZipEngine, PutBackReplacesTheEntryOfTheChangedCopy) {
    // The copy in tmp has a different folder and is matched to "docs/report.txt" by its file name.
    // The entry keeps its place and full name, and its size becomes 14, the length of "new and
    // longer".
    raw_archive(archive, {{"docs/report.txt", "old"}, {"other.txt", "o"}});
    fs::path copy = file("tmp/report.txt", "new and longer");
    ZipControl z;
    z.archive_path = archive;
    z.item_list = "\"" + copy.string() + "\"";
    ASSERT_EQ(z.run(zip_action::kPutBack), 0);
    auto entries = list(archive);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "docs/report.txt");
    EXPECT_EQ(entries[0].size, 14);
    z.item_list = "\"" + file("tmp/unknown.txt", "u").string() + "\"";
    EXPECT_EQ(z.run(zip_action::kPutBack), zip_result::kNothingToDo);
}

TEST_F(ZipEngine, TextEntryWithCommentAndLineEndConversion) {
    ZipControl z;
    z.archive_path = archive;
    z.item_list = "\"!_read me.txt\"";
    z.content = "line 1\nline 2\r\n";
    z.lf_to_crlf = true;
    z.comment_on = true;
    z.comment = "the comment";
    ASSERT_EQ(z.run(zip_action::kAddFromText), 0);
    EXPECT_EQ(run_command("unzip -t " + shell_quote(archive)).status, 0);
    auto entries = list(archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "!_read me.txt");
    ASSERT_EQ(extract(archive, 0, dir / "d"), 0);
    EXPECT_EQ(read_file(dir / "d" / "!_read me.txt"), "line 1\r\nline 2\r\n");
    EXPECT_NE(run_command("unzip -z " + shell_quote(archive)).output.find("the comment"),
              std::string::npos);
}

TEST_F(ZipEngine, ExtractionConvertsLineEndsOfTextEntriesOnly) {
    // The NUL byte marks this entry as binary, so its LFs must come out unchanged while the text
    // entry's LFs become CRLF.
    std::string binary = std::string("a\nb\0c\n", 6);
    raw_archive(archive, {{"t.txt", "a\nb\r\nc\n"}, {"b.bin", binary}});
    UnzipControl u;
    u.archive_path = archive;
    u.destination = dir / "d";
    u.lf_to_crlf = true;
    u.index = 0;
    ASSERT_EQ(u.run(unzip_action::kExtract), 0);
    u.index = 1;
    ASSERT_EQ(u.run(unzip_action::kExtract), 0);
    EXPECT_EQ(read_file(dir / "d" / "t.txt"), "a\r\nb\r\nc\r\n");
    EXPECT_EQ(read_file(dir / "d" / "b.bin"), binary);
}

// ---- reading entries ----

TEST_F(ZipEngine, EntryInformation) {
    // The file is made read-only and stored at level 0. Method 0 is stored, and the compressed
    // size equals the 9 bytes of "read only".
    auto ro = file("ro.txt", "read only");
    ::chmod(ro.c_str(), 0444);
    ZipControl z;
    z.archive_path = archive;
    z.item_list = "\"" + ro.string() + "\"";
    z.no_folder_names = true;
    z.level = 0;
    ASSERT_EQ(z.run(zip_action::kAdd), 0);
    auto e = list(archive).at(0);
    EXPECT_EQ(e.index, 0);
    EXPECT_EQ(e.method, 0);  // stored
    EXPECT_EQ(e.size, 9);
    EXPECT_EQ(e.compressed_size, 9);
    // 0x01 is the read-only bit and 0x10 the folder bit, as in DOS attributes.
    EXPECT_EQ(e.attributes & 0x11, 0x01);  // read-only, not a folder
    ASSERT_EQ(e.date_time.size(), 19u);
    EXPECT_EQ(e.date_time[4], '-');
    EXPECT_EQ(e.date_time[13], ':');

    UnzipControl u;
    u.archive_path = archive;
    ASSERT_EQ(u.run(unzip_action::kOpen), 0);
    ASSERT_EQ(u.run(unzip_action::kNext), 0);
    // A kNext past the last entry fails and clears `entry`, so a caller cannot read the previous
    // entry's data by mistake.
    EXPECT_EQ(u.run(unzip_action::kNext), unzip_result::kIndexOutOfBounds);
    EXPECT_EQ(u.entry.name, "");  // nothing of the last entry is left behind
    // kLoad reads the entry at `index`. 5 is out of range in a one-entry archive.
    u.index = 5;
    EXPECT_EQ(u.run(unzip_action::kLoad), unzip_result::kIndexOutOfBounds);
    u.index = 0;
    EXPECT_EQ(u.run(unzip_action::kLoad), 0);
    EXPECT_EQ(u.entry.name, "ro.txt");
}

// The archive is read once at kOpen. Replacing the file by rename halfway must not change the rest
// of this listing, and a new kOpen must see the new archive with its 4 entries.
TEST_F(ZipEngine, AListingWalksTheArchiveAsItWasOpened) {
    raw_archive(archive, {{"one.txt", "1"}, {"two.txt", "2"}, {"three.txt", "3"}});
    UnzipControl u;
    u.archive_path = archive;
    ASSERT_EQ(u.run(unzip_action::kOpen), 0);
    ASSERT_EQ(u.count, 3);
    ASSERT_EQ(u.run(unzip_action::kNext), 0);
    EXPECT_EQ(u.entry.name, "one.txt");
    // Another program replaces the archive halfway: the listing goes on with the
    // entries it started with, never half of one archive and half of another.
    const fs::path other = dir / "other.zip";
    raw_archive(other, {{"x.txt", "x"}, {"y.txt", "y"}, {"z.txt", "z"}, {"w.txt", "w"}});
    fs::rename(other, archive);
    ASSERT_EQ(u.run(unzip_action::kNext), 0);
    EXPECT_EQ(u.entry.name, "two.txt");
    ASSERT_EQ(u.run(unzip_action::kNext), 0);
    EXPECT_EQ(u.entry.name, "three.txt");
    EXPECT_EQ(u.run(unzip_action::kNext), unzip_result::kIndexOutOfBounds);
    // A new listing sees the new archive.
    ASSERT_EQ(u.run(unzip_action::kOpen), 0);
    EXPECT_EQ(u.count, 4);
    ASSERT_EQ(u.run(unzip_action::kNext), 0);
    EXPECT_EQ(u.entry.name, "x.txt");
}

// Members are set and read by number, and setting 40 runs the action, whose result is then read as
// member 39. An unknown number such as 99 keeps whatever it is given. A text given to the numeric
// member 8, or 70000, which does not fit in 16 bits, throws HostError.
TEST_F(ZipEngine, MembersByNumber) {
    auto a = file("a.txt", "abc");
    ZipControl z;
    z.set(1, std::string(archive));
    z.set(2, "\"" + a.string() + "\"");
    z.set(8, std::int32_t{9});
    z.set(17, true);
    z.set(99, "kept");
    z.set(40, std::int32_t{4});  // runs the action
    EXPECT_EQ(z.get(39).as_long(), 0);
    EXPECT_EQ(z.get(99).as_text(), "kept");
    EXPECT_THROW(z.set(8, "not a number"), platform::HostError);
    EXPECT_THROW(z.set(8, std::int32_t{70000}), platform::HostError);

    UnzipControl u;
    u.set(1, std::string(archive));
    u.set(34, std::int32_t{1});
    EXPECT_EQ(u.get(24).as_long(), 0);
    EXPECT_EQ(u.get(16).as_long(), 1);
    u.set(34, std::int32_t{2});
    EXPECT_EQ(u.get(32).as_text(), "a.txt");
    EXPECT_EQ(u.get(26).as_long(), 3);
    EXPECT_EQ(u.get(25).as_long(), 0);
    // clear resets every member, so the index member 3 reads -1 and the archive path is empty.
    u.clear();
    EXPECT_EQ(u.get(3).as_long(), -1);
    EXPECT_EQ(u.get(1).as_text(), "");
}

// A program that resets the controls from tables of member numbers, as the viewer
// does, gets neutral controls that still work.
TEST_F(ZipEngine, ResetsByMemberNumber) {
    // Every member is reset by number with a neutral value. Setting 40 to 0 runs nothing, and
    // afterwards encrypt and password are cleared, member 38 keeps 2, and a real add still
    // succeeds.
    auto a = file("a.txt", "abc");
    ZipControl z;
    z.encrypt = true;
    z.password = "left over";
    z.set(40, std::int32_t{0});  // an action of 0 runs nothing
    for (int id : {3, 4, 5, 36}) z.set(id, true);
    for (int id :
         {6, 7, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19, 21, 23, 24, 26, 28, 29, 30, 32, 33, 34})
        z.set(id, false);
    for (int id : {1, 2, 11, 20, 22, 25, 27, 31, 35, 42, 44}) z.set(id, "");
    z.set(8, std::int32_t{5});
    for (int id : {37, 41}) z.set(id, std::int32_t{0});
    z.set(38, std::int32_t{2});
    EXPECT_FALSE(z.encrypt);
    EXPECT_EQ(z.password, "");
    EXPECT_EQ(z.get(38).as_long(), 2);
    z.set(1, std::string(archive));
    z.set(2, "\"" + a.string() + "\"");
    z.set(40, std::int32_t{4});
    EXPECT_EQ(z.get(39).as_long(), 0);

    UnzipControl u;
    u.set(34, std::int32_t{0});
    for (int id : {5, 6, 7, 13, 14, 15}) u.set(id, true);
    for (int id : {8, 9, 10, 11, 12, 18, 19, 20, 22, 35}) u.set(id, false);
    for (int id : {1, 2, 4, 17, 21, 31, 32, 37}) u.set(id, "");
    for (int id : {16, 24, 25, 26, 27, 28, 29, 30, 33, 38, 39, 40, 42, 43})
        u.set(id, std::int32_t{0});
    // Setting member 3 to -1 shows up directly as index -1.
    u.set(3, std::int32_t{-1});
    u.set(23, std::int32_t{2});
    EXPECT_TRUE(u.no_folder_names);
    EXPECT_EQ(u.index, -1);
    u.set(1, std::string(archive));
    u.set(34, std::int32_t{1});
    EXPECT_EQ(u.get(24).as_long(), 0);
    EXPECT_EQ(u.get(16).as_long(), 1);
    u.set(34, std::int32_t{2});
    EXPECT_EQ(u.get(32).as_text(), fs::relative(a, "/").string());  // member 17 False: with folders
}

// The status handler calls run on the same control while an extraction is running. The inner call
// must be refused with kBusy, and the outer extraction still finishes with 0.
TEST_F(ZipEngine, AnActionStartedFromAnEventIsRefusedAsBusy) {
    auto a = file("a.bin", noise(1 << 20, 2));
    struct Reenter : EngineEvents {
        UnzipControl* u = nullptr;
        std::int16_t inner = 0;
        int status(int, std::string_view, int) override {
            inner = u->run(unzip_action::kOpen);
            return 0;
        }
    } events;
    ASSERT_EQ(add("\"" + a.string() + "\""), 0);
    UnzipControl u(&events);
    events.u = &u;
    u.archive_path = archive;
    u.destination = dir / "d";
    u.index = 0;
    EXPECT_EQ(u.run(unzip_action::kExtract), 0);
    EXPECT_EQ(events.inner, unzip_result::kBusy);
}

// ---- hostile and damaged archives ----

struct Hostile {
    const char* name;
    const char* stored;
    bool with_folders;
};

class HostileNames : public ZipEngine, public ::testing::WithParamInterface<Hostile> {};

// The destination lies two folders down, so a name that climbs out would land inside the test
// folder and show up in its tree. The tree must hold only the folders and out.zip.
TEST_P(HostileNames, NeverWriteOutsideTheDestination) {
    const auto& c = GetParam();
    raw_archive(archive, {{c.stored, "payload"}});
    fs::path dest = dir / "a" / "b" / "dest";
    fs::create_directories(dest);
    EXPECT_EQ(extract(archive, 0, dest, "", nullptr, c.with_folders), unzip_result::kUnsafeName);
    EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"a", "a/b", "a/b/dest", "out.zip"}));
}

// Nine names cover parent steps, backslashes, absolute paths and drive letters, each tried with
// folders kept and with them stripped.
INSTANTIATE_TEST_SUITE_P(Names, HostileNames,
                         ::testing::Values(Hostile{"parent", "../evil.txt", true},
                                           Hostile{"parent_flat", "../evil.txt", false},
                                           Hostile{"deep", "../../../evil.txt", true},
                                           Hostile{"backslash", "..\\..\\evil.txt", true},
                                           Hostile{"inner", "x/../../../evil.txt", true},
                                           Hostile{"absolute", "/tmp/trimly-evil.txt", true},
                                           Hostile{"drive", "C:\\evil.txt", true},
                                           Hostile{"drive_slash", "c:/evil.txt", false},
                                           Hostile{"dotdot_only", "..", true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ZipEngine, ALinkBelowTheDestinationIsNotFollowed) {
    fs::path outside = dir / "outside";
    fs::path dest = dir / "dest";
    fs::create_directories(outside);
    fs::create_directories(dest);
    // A link inside the destination points outside it. An entry below the link must fail with
    // kCreateOutput rather than be written through it.
    fs::create_directory_symlink(outside, dest / "link");
    raw_archive(archive, {{"link/evil.txt", "payload"}});
    EXPECT_EQ(extract(archive, 0, dest, "", nullptr, true), unzip_result::kCreateOutput);
    EXPECT_TRUE(fs::is_empty(outside));
    // and a link in the place of the file itself is replaced, not written through
    write_file(outside / "target.txt", "precious");
    // With overwrite on, the link at the file's own place is replaced by a plain file. The target
    // outside keeps "precious".
    fs::create_symlink(outside / "target.txt", dest / "t.txt");
    raw_archive(archive, {{"t.txt", "payload"}});
    UnzipControl u;
    u.archive_path = archive;
    u.destination = dest;
    u.index = 0;
    u.overwrite = true;
    EXPECT_EQ(u.run(unzip_action::kExtract), 0);
    EXPECT_EQ(read_file(outside / "target.txt"), "precious");
    EXPECT_FALSE(fs::is_symlink(dest / "t.txt"));
    EXPECT_EQ(read_file(dest / "t.txt"), "payload");
}

TEST_F(ZipEngine, NestedFoldersAreCreatedBelowTheDestination) {
    // A folder entry, a file in it, and a name with "." steps, which are dropped, so "./x/./y.txt"
    // lands at x/y.txt.
    raw_archive(archive, {{"docs/2000/", ""}, {"docs/2000/report.txt", "r"}, {"./x/./y.txt", "y"}});
    fs::path dest = dir / "dest";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(extract(archive, i, dest, "", nullptr, true), 0) << i;
    EXPECT_EQ(read_file(dest / "docs/2000/report.txt"), "r");
    EXPECT_EQ(read_file(dest / "x/y.txt"), "y");
    fs::path flat = dir / "flat";
    // Without folder names the file lands directly in `flat`.
    EXPECT_EQ(extract(archive, 1, flat), 0);
    EXPECT_EQ(read_file(flat / "report.txt"), "r");
}

TEST_F(ZipEngine, DamagedArchivesGiveTheirCodes) {
    auto a = file("a.txt", text(100000));
    ASSERT_EQ(add("\"" + a.string() + "\""), 0);
    std::string whole = read_file(archive);
    struct Case {
        const char* what;
        std::string bytes;
        std::int16_t open_code;
    };
    std::string bad_crc = whole;
    // Flipping one byte changes the data without changing the stored CRC.
    bad_crc[40] ^= 0x55;  // inside the compressed data
    // Cutting off the last 10 bytes breaks the end record, which closes the archive, so opening
    // fails just as it does for a file cut in half.
    const Case cases[] = {
        {"truncated", whole.substr(0, whole.size() / 2), unzip_result::kUnexpectedEnd},
        {"not a zip", "hello, I am text and not an archive", unzip_result::kStructure},
        {"no end record", whole.substr(0, whole.size() - 10), unzip_result::kUnexpectedEnd},
    };
    for (const auto& c : cases) {
        fs::path p = dir / "damaged.zip";
        write_file(p, c.bytes);
        UnzipControl u;
        u.archive_path = p;
        EXPECT_EQ(u.run(unzip_action::kOpen), c.open_code) << c.what;
        u.index = 0;
        u.destination = dir / "dest";
        // Whatever fails at open must fail at extract too.
        EXPECT_NE(u.run(unzip_action::kExtract), 0) << c.what;
    }
    fs::path p = dir / "crc.zip";
    write_file(p, bad_crc);
    std::int16_t code = extract(p, 0, dir / "dest");
    // Either code is accepted, depending on whether the damaged data still inflates. Either way no
    // a.txt may be left, and dest is empty or absent.
    EXPECT_TRUE(code == unzip_result::kBadCrc || code == unzip_result::kStructure) << code;
    EXPECT_FALSE(fs::exists(dir / "dest" / "a.txt"));
    EXPECT_TRUE(!fs::exists(dir / "dest") || fs::is_empty(dir / "dest"));

    // adding to a damaged archive fails and leaves it as it was
    fs::path cut = dir / "cut.zip";
    write_file(cut, whole.substr(0, whole.size() / 2));
    ZipControl z;
    z.archive_path = cut;
    z.item_list = "\"" + a.string() + "\"";
    // Adding to an archive cut in half fails with kUnexpectedEnd and leaves its bytes as they
    // were.
    EXPECT_EQ(z.run(zip_action::kAdd), zip_result::kUnexpectedEnd);
    EXPECT_EQ(read_file(cut), whole.substr(0, whole.size() / 2));

    UnzipControl missing;
    missing.archive_path = dir / "missing.zip";
    EXPECT_EQ(missing.run(unzip_action::kOpen), unzip_result::kFileNotFound);
}

// Every wrong password, differing in case, a trailing space or length, gives kBadPassword. No
// password gives kEncrypted, and neither leaves a file.
TEST_F(ZipEngine, PasswordsDecideWhetherAnEntryOpens) {
    auto a = file("secret.txt", text(5000));
    ASSERT_EQ(add("\"" + a.string() + "\"", 5, "right"), 0);
    fs::path dest = dir / "dest";
    // a wrong password of any kind: never a file, always the decrypt code
    for (const char* wrong : {"wrong", "Right", "right ", "x", "0123456789"})
        EXPECT_EQ(extract(archive, 0, dest, wrong), unzip_result::kBadPassword) << wrong;
    EXPECT_EQ(extract(archive, 0, dest), unzip_result::kEncrypted);
    EXPECT_TRUE(!fs::exists(dest) || fs::is_empty(dest));
    EXPECT_EQ(extract(archive, 0, dest, "right"), 0);
    EXPECT_EQ(read_file(dest / "secret.txt"), read_file(a));
}

// ---- overwrite questions and cancelling ----

struct Overwrite {
    const char* name;
    int answer;
    std::int16_t result;
    bool replaced;
};

class OverwriteAnswers : public ZipEngine, public ::testing::WithParamInterface<Overwrite> {};

// The first question's answer decides a.txt's fate. `answers` holds that single answer, so any
// later question gets kAnswerNone and skips, except after yes to all, which is remembered and asks
// nothing.
TEST_P(OverwriteAnswers, TheAnswerDecides) {
    const auto& c = GetParam();
    raw_archive(archive, {{"a.txt", "new a"}, {"b.txt", "new b"}});
    fs::path dest = dir / "dest";
    fs::create_directories(dest);
    write_file(dest / "a.txt", "old a");
    write_file(dest / "b.txt", "old b");
    ScriptedEvents events;
    events.answers = {c.answer};
    UnzipControl u(&events);
    u.archive_path = archive;
    u.destination = dest;
    u.index = 0;
    EXPECT_EQ(u.run(unzip_action::kExtract), c.result);
    ASSERT_EQ(events.asked.size(), 1u);
    EXPECT_EQ(events.asked[0].kind, kMessageOverwrite);
    EXPECT_NE(events.asked[0].prompt.find("a.txt"), std::string::npos);
    EXPECT_EQ(read_file(dest / "a.txt"), c.replaced ? "new a" : "old a");

    // the second entry: yes to all answers it without asking, all others ask again
    u.index = 1;
    u.run(unzip_action::kExtract);
    EXPECT_EQ(events.asked.size(), c.answer == kAnswerYesToAll ? 1u : 2u);
    EXPECT_EQ(read_file(dest / "b.txt"), c.answer == kAnswerYesToAll ? "new b" : "old b");

    // a new extraction (the overwrite member set again) asks again
    u.overwrite = false;
    u.set(10, false);
    u.index = 0;
    u.run(unzip_action::kExtract);
    EXPECT_EQ(events.asked.size(), c.answer == kAnswerYesToAll ? 2u : 3u);
    EXPECT_EQ(tree(dest), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// No answer at all behaves like no: the entry is skipped and the old file stays.
INSTANTIATE_TEST_SUITE_P(
    Answers, OverwriteAnswers,
    ::testing::Values(Overwrite{"yes", kAnswerYes, 0, true},
                      Overwrite{"no", kAnswerNo, unzip_result::kSkipped, false},
                      Overwrite{"yes_to_all", kAnswerYesToAll, 0, true},
                      Overwrite{"cancel", kAnswerCancel, unzip_result::kCancelled, false},
                      Overwrite{"unanswered", kAnswerNone, unzip_result::kSkipped, false}),
    [](const auto& p) { return std::string(p.param.name); });

// Without an events object no question can be answered, so the existing file is skipped. Only
// overwrite replaces it.
TEST_F(ZipEngine, OverwriteWithoutAskingAndWithoutEvents) {
    raw_archive(archive, {{"a.txt", "new"}});
    fs::path dest = dir / "dest";
    fs::create_directories(dest);
    write_file(dest / "a.txt", "old");
    UnzipControl u;  // nobody handles the question: the file stays
    u.archive_path = archive;
    u.destination = dest;
    u.index = 0;
    EXPECT_EQ(u.run(unzip_action::kExtract), unzip_result::kSkipped);
    EXPECT_EQ(read_file(dest / "a.txt"), "old");
    u.overwrite = true;
    EXPECT_EQ(u.run(unzip_action::kExtract), 0);
    EXPECT_EQ(read_file(dest / "a.txt"), "new");
}

// The third status event stops the extraction. The code is kApplicationCancelled, not kCancelled,
// and the old big.bin stays whole with no partial file beside it.
TEST_F(ZipEngine, CancellingALongExtractionLeavesNoFile) {
    auto big = file("big.bin", noise(6 << 20, 9));
    ASSERT_EQ(add("\"" + big.string() + "\"", 1), 0);
    fs::path dest = dir / "dest";
    fs::create_directories(dest);
    write_file(dest / "big.bin", "old");
    ScriptedEvents events;
    events.stop_after_status = 2;
    UnzipControl u(&events);
    u.archive_path = archive;
    u.destination = dest;
    u.index = 0;
    u.overwrite = true;
    EXPECT_EQ(u.run(unzip_action::kExtract), unzip_result::kApplicationCancelled);
    EXPECT_EQ(events.statuses, 3);
    EXPECT_EQ(tree(dest), std::vector<std::string>{"big.bin"});
    EXPECT_EQ(read_file(dest / "big.bin"), "old");
}

// Two 2 MiB random files at level 1. The entry channel begins with a.bin and ends with b.bin at
// 100, and the whole job's channel ends at 100 with its own text and never goes down.
TEST_F(ZipEngine, ZippingReportsTheEntryAndTheWhole) {
    auto a = file("a.bin", noise(2 << 20, 5));
    auto b = file("b.bin", noise(2 << 20, 6));
    struct Recorder : EngineEvents {
        std::vector<std::pair<std::string, int>> entry, whole;
        int status(int channel, std::string_view text, int percent) override {
            (channel == kStatusEntry ? entry : whole).emplace_back(std::string(text), percent);
            return 0;
        }
    } events;
    ASSERT_EQ(add("\"" + a.string() + "\" \"" + b.string() + "\"", 1, "", &events), 0);
    ASSERT_FALSE(events.entry.empty());
    ASSERT_FALSE(events.whole.empty());
    EXPECT_EQ(events.entry.front().first, "a.bin");
    EXPECT_EQ(events.entry.back(), (std::pair<std::string, int>{"b.bin", 100}));
    EXPECT_EQ(events.whole.back(),
              (std::pair<std::string, int>{"Zipping " + archive.string(), 100}));
    for (size_t i = 1; i < events.whole.size(); ++i)
        EXPECT_GE(events.whole[i].second, events.whole[i - 1].second);
}

// OperationEvents passes status percentages to the context's progress callback and checks its stop
// function. With stop true, the add is cancelled and no archive is made.
TEST_F(ZipEngine, OperationContextCarriesProgressAndStop) {
    auto big = file("big.bin", noise(4 << 20, 4));
    std::vector<int> percents;
    bool stop = false;
    platform::OperationContext ctx{[&](std::string_view, int pc) { percents.push_back(pc); },
                                   [&] { return stop; }};
    OperationEvents events(ctx);
    ASSERT_EQ(add("\"" + big.string() + "\"", 1, "", &events), 0);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    stop = true;
    fs::remove(archive);
    EXPECT_EQ(add("\"" + big.string() + "\"", 1, "", &events), zip_result::kCancelled);
    EXPECT_FALSE(fs::exists(archive));
}

}  // namespace

namespace {

// Several files are deflated side by side; the archive must not show it.
TEST_F(ZipEngine, ManyFilesKeepTheirOrderAndBytesWhenDeflatedSideBySide) {
    // The sizes go 1000, 41000, 81000 by i % 3. Odd i is random and even i draws only from 'a' to
    // 'c', so it compresses, and i == 4 is empty. The names run part8 down to part0, so entries
    // must keep the list's order, not name order, in both an unencrypted and an encrypted pass.
    for (const char* pw : {"", "side by side"}) {
        SCOPED_TRACE(pw);
        fs::remove(archive);
        std::mt19937 gen(7);
        std::vector<std::pair<std::string, std::string>> made;
        std::string items;
        for (int i = 0; i < 9; ++i) {
            std::string bytes(static_cast<size_t>(1000 + 40000 * (i % 3)), '\0');
            for (auto& c : bytes) c = static_cast<char>(i % 2 ? gen() : 'a' + gen() % 3);
            if (i == 4) bytes.clear();  // an empty file among them
            std::string name = "part" + std::to_string(8 - i) + ".bin";
            file(name, bytes);
            made.emplace_back(name, bytes);
            items += " \"" + (dir / name).string() + "\"";
        }
        ASSERT_EQ(add(items.substr(1), 6, pw), 0);
        auto entries = list(archive);
        ASSERT_EQ(entries.size(), made.size());
        for (size_t i = 0; i < made.size(); ++i) {
            EXPECT_EQ(entries[i].name, made[i].first);
            EXPECT_EQ(entries[i].size, static_cast<std::int32_t>(made[i].second.size()));
            std::string p = *pw ? " -P " + shell_quote(pw) : "";
            // unzip -p prints the entry's bytes, which must equal what was written, for every
            // entry.
            EXPECT_EQ(run_command("unzip -p" + p + " " + shell_quote(archive) + " " + made[i].first)
                          .output,
                      made[i].second);
        }
        std::string p7 = *pw ? " -p" + shell_quote(pw) : "";
        auto seven = run_command("7z t" + p7 + " " + shell_quote(archive));
        EXPECT_EQ(seven.status, 0) << seven.output;
        auto unzip = run_command("unzip -t" + std::string(*pw ? " -P " + shell_quote(pw) : "") +
                                 " " + shell_quote(archive));
        EXPECT_EQ(unzip.status, 0) << unzip.output;
    }
}

// A stop asked for while files are deflated side by side reaches every worker at its
// next chunk: no file is finished, and the job ends as cancelled.
TEST_F(ZipEngine, AStopReachesTheWorkersDeflatingSideBySide) {
    // Four 4 MiB random files are deflated together by deflate_files. The stop callback always
    // returns true, so every worker has to see the stop and report ECANCELED.
    std::vector<std::string> paths;
    std::string items;
    for (unsigned i = 0; i < 4; ++i) {
        paths.push_back(file("big" + std::to_string(i) + ".bin", noise(4 << 20, 30 + i)).string());
        items += " \"" + paths.back() + "\"";
    }
    int asked = 0;
    auto results =
        detail::deflate_files(paths, 6, dir.path().string(), [&](double) { return ++asked > 0; });
    EXPECT_GE(asked, 1);
    ASSERT_EQ(results.size(), paths.size());
    for (const auto& r : results) EXPECT_EQ(r.error, ECANCELED);

    // The stop is already set before the add starts, so the job must end as cancelled with no
    // archive.
    bool stop = false;
    platform::OperationContext ctx{{}, [&] { return stop; }};
    OperationEvents events(ctx);
    stop = true;
    EXPECT_EQ(add(items.substr(1), 6, "", &events), zip_result::kCancelled);
    EXPECT_FALSE(fs::exists(archive));
}

}  // namespace

namespace {

// The block size the engine deflates one large file in, on several cores.
constexpr size_t kBlock = detail::kDeflateBlock;

std::string quoted(const fs::path& p) {
    return "\"" + p.string() + "\"";
}

// Text whose repeats reach back across block boundaries (so a block primed with the
// wrong window reads back wrong), with stretches of noise that deflate stores.
std::string blocky(size_t n, unsigned seed) {
    // One chunk in five on average is noise of 1000 to 20999 bytes, which deflate stores. The rest
    // is text of 3000 to 62999 bytes starting 0 to 39 bytes into the line, so chunks begin
    // mid-line. The final resize cuts the last chunk to exactly n.
    std::mt19937 gen(seed);
    std::string s;
    s.reserve(n + 4096);
    while (s.size() < n) {
        if (gen() % 5 == 0) {
            s += noise(1000 + gen() % 20000, gen());
        } else {
            const size_t len = 3000 + gen() % 60000;
            const size_t shift = gen() % 40;
            const std::string t = text(len + shift);
            s.append(t, shift, len);
        }
    }
    s.resize(n);
    return s;
}

// The entry's stored bytes, inflated as one raw deflate stream that must end exactly
// where the entry ends: a block that ended the stream early or bytes after its end
// show here even where a reader forgives them.
std::string inflate_entry(const fs::path& archive, const std::string& name) {
    int err = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &err);
    if (!z) return "cannot open";
    zip_stat_t st;
    zip_stat_init(&st);
    std::string out = "no entry";
    // Only a deflated entry is inflated. A stored or missing entry leaves "no entry".
    if (zip_stat(z, name.c_str(), 0, &st) == 0 && st.comp_method == ZIP_CM_DEFLATE) {
        std::string packed(st.comp_size, '\0');
        // ZIP_FL_COMPRESSED returns the entry's bytes as stored, so libzip does not inflate them
        // itself.
        zip_file_t* f = zip_fopen(z, name.c_str(), ZIP_FL_COMPRESSED);
        const auto got = f ? zip_fread(f, packed.data(), packed.size()) : -1;
        if (f) zip_fclose(f);
        z_stream s{};
        inflateInit2(&s, -MAX_WBITS);
        // One byte more than the entry's size, so a stream that would yield extra bytes fills it
        // and shows as a mismatch.
        out.assign(st.size + 1, '\0');  // room for a byte too many
        s.next_in = reinterpret_cast<Bytef*>(packed.data());
        s.avail_in = static_cast<uInt>(packed.size());
        s.next_out = reinterpret_cast<Bytef*>(out.data());
        s.avail_out = static_cast<uInt>(out.size());
        const int rc = inflate(&s, Z_FINISH);
        // A short read, a stream that did not reach its end, or input left after the end all
        // produce a message in place of the bytes.
        if (got != static_cast<zip_int64_t>(packed.size()) || rc != Z_STREAM_END || s.avail_in != 0)
            out = "not one whole stream: " + std::to_string(rc) + ", " +
                  std::to_string(s.avail_in) + " bytes after its end";
        else
            out.resize(s.total_out);
        inflateEnd(&s);
    }
    zip_close(z);
    return out;
}

struct BlockCase {
    const char* name;
    size_t size;
};

class BlocksOfOneFile : public ZipEngine, public ::testing::WithParamInterface<BlockCase> {};

// A file deflated in blocks on every core is one ordinary entry: its bytes, its CRC
// and its stream, for sizes around the block boundaries, alone and beside others.
TEST_P(BlocksOfOneFile, ReadBackByteExactByEveryReader) {
    // The size is also the seed, so each case has fixed bytes. Every size is tried at three
    // levels, alone and with a small file beside it.
    const BlockCase c = GetParam();
    const std::string bytes = blocky(c.size, static_cast<unsigned>(c.size));
    const auto path = file("large.dat", bytes);
    const auto small = file("small.txt", text(5000));
    for (int level : {1, 6, 9}) {
        for (const bool alone : {true, false}) {
            SCOPED_TRACE("level " + std::to_string(level) +
                         (alone ? ", alone" : ", beside another"));
            fs::remove(archive);
            const std::string items = quoted(path) + (alone ? "" : " " + quoted(small));
            ASSERT_EQ(add(items, static_cast<std::int16_t>(level)), 0);
            // libzip checks the CRC as it reads
            ASSERT_EQ(extract(archive, 0, dir / "out"), 0);
            // EXPECT_TRUE on == reports a mismatch without printing both strings, which can run to
            // megabytes.
            EXPECT_TRUE(read_file(dir / "out" / "large.dat") == bytes);
            fs::remove_all(dir / "out");
            EXPECT_TRUE(inflate_entry(archive, "large.dat") == bytes);
            auto unzip = run_command("unzip -t " + shell_quote(archive));
            EXPECT_EQ(unzip.status, 0) << unzip.output;
            auto seven = run_command("7z t " + shell_quote(archive));
            EXPECT_EQ(seven.status, 0) << seven.output;
        }
    }
}

// Sizes around the block boundary: nothing, one byte, exactly one block, a block and a byte, one
// block plus 32 KiB, whole blocks, and blocks with a remainder.
INSTANTIATE_TEST_SUITE_P(
    Sizes, BlocksOfOneFile,
    ::testing::Values(BlockCase{"empty", 0}, BlockCase{"one_byte", 1},
                      BlockCase{"one_block", kBlock}, BlockCase{"one_block_and_a_byte", kBlock + 1},
                      BlockCase{"a_window_into_the_second_block", kBlock + 32 * 1024},
                      BlockCase{"three_blocks", 3 * kBlock},
                      BlockCase{"five_blocks_and_some", 5 * kBlock + 12345}),
    [](const auto& c) { return std::string(c.param.name); });

// The deflated blocks of one file join to the size a single pass makes, give or take
// the few bytes each boundary costs.
TEST_F(ZipEngine, BlocksCostAlmostNothingInSize) {
    // Six blocks of blocky data at level 6, compared with Info-ZIP's zip -6 of the same file. Ours
    // must stay under 1.002 times theirs, so for 1000000 bytes from zip, below 1002000.
    const std::string bytes = blocky(6 * kBlock, 11);
    const auto path = file("large.dat", bytes);
    ASSERT_EQ(add(quoted(path), 6), 0);
    const auto ours = fs::file_size(archive);
    auto zip = run_command("cd " + shell_quote(dir.path()) + " && zip -q -6 theirs.zip large.dat");
    ASSERT_EQ(zip.status, 0) << zip.output;
    EXPECT_LT(static_cast<double>(ours),
              1.002 * static_cast<double>(fs::file_size(dir / "theirs.zip")));
}

// One large file: both bars move while its blocks are deflated, never back, and reach
// 100; a stop then leaves no archive and no temporary file.
TEST_F(ZipEngine, OneLargeFileShowsProgressAndStopsMidway) {
    // Twelve blocks at level 9, so there are many progress steps.
    const auto big = file("big.dat", blocky(12 * kBlock, 3));
    struct Recorder : EngineEvents {
        std::vector<int> entry, whole;
        bool stop_midway = false;
        int status(int channel, std::string_view, int percent) override {
            (channel == kStatusEntry ? entry : whole).push_back(percent);
            // Stopped from the whole job's bar, which the entry's may run ahead of.
            return stop_midway && channel == kStatusAction && percent > 0 ? -1 : 0;
        }
    } events;
    ASSERT_EQ(add(quoted(big), 9, "", &events), 0);
    // Both channels must never go down, must pass through some value between 10 and 90, and must
    // end at 100.
    for (const auto* bar : {&events.entry, &events.whole}) {
        ASSERT_FALSE(bar->empty());
        EXPECT_TRUE(std::is_sorted(bar->begin(), bar->end()));
        EXPECT_TRUE(
            std::any_of(bar->begin(), bar->end(), [](int pc) { return pc > 10 && pc < 90; }));
        EXPECT_EQ(bar->back(), 100);
    }

    fs::remove(archive);
    // Resetting the recorder clears both lists. The stopped run must end below 90 and leave only
    // big.dat in the folder.
    events = {};
    events.stop_midway = true;
    EXPECT_EQ(add(quoted(big), 9, "", &events), zip_result::kCancelled);
    ASSERT_FALSE(events.whole.empty());
    EXPECT_LT(events.whole.back(), 90);  // it stopped while deflating, not at the end
    EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"big.dat"}));
}

// A file that cannot be read fails alone; the blocks of the others still join whole.
TEST_F(ZipEngine, AFailedFileLeavesTheBlocksOfTheOthersWhole) {
    const std::string bytes = blocky(3 * kBlock + 7, 5);
    const std::vector<std::string> paths = {file("a.dat", bytes).string(),
                                            (dir / "missing.dat").string(),
                                            file("b.dat", bytes).string()};
    // The missing middle file fails alone, with read_failed and ENOENT. The other two must carry
    // their full size and the zlib CRC of their bytes.
    auto results = detail::deflate_files(paths, 5, dir.path().string());
    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(results[1].read_failed);
    EXPECT_EQ(results[1].error, ENOENT);
    for (size_t i : {0u, 2u}) {
        EXPECT_EQ(results[i].error, 0);
        EXPECT_EQ(results[i].size, bytes.size());
        EXPECT_EQ(results[i].crc,
                  crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                        static_cast<uInt>(bytes.size())));
        ASSERT_TRUE(results[i].fd);
        // The descriptor holds the compressed output. Its size through /proc/self/fd must equal
        // compressed_size.
        EXPECT_EQ(fs::file_size("/proc/self/fd/" + std::to_string(results[i].fd.get())),
                  results[i].compressed_size);
    }
}

// ---- an archive read back right after it was written ----

// The engine keeps the bytes of an archive it has just made for the reads that follow
// (listing it, attaching it). Whatever then changes the file at that path, the next
// read sees the file, never the copy.
struct Change {
    const char* name;
    // Changes the archive at `a` (made from first.txt) into one of second.txt and
    // third.txt, or into other bytes of the same size at the same inode.
    void (*change)(const fs::path& a, const fs::path& dir);
    std::vector<std::string> entries;  // what a listing then finds; empty: not an archive
};

class AChangedArchive : public ZipEngine, public ::testing::WithParamInterface<Change> {};

TEST_P(AChangedArchive, IsReadFromTheFileNotFromTheCopyKeptOfIt) {
    // The archive is made, listed once so the engine keeps a copy of its bytes, and read here
    // twice to fix `kept`. After the change, a listing must give the entries of the file now at
    // the path.
    const Change c = GetParam();
    file("first.txt", text(3000));
    file("second.txt", text(5000));
    file("third.txt", noise(700, 3));
    ASSERT_EQ(add(quoted(dir / "first.txt")), 0);
    ASSERT_EQ(list(archive).size(), 1u);
    std::string kept;
    ASSERT_EQ(platform::posix::read_file(archive, kept), 0);
    ASSERT_EQ(kept, read_file(archive));

    c.change(archive, dir.path());
    std::string now;
    ASSERT_EQ(platform::posix::read_file(archive, now), 0);
    EXPECT_NE(now, kept);
    EXPECT_EQ(now, read_file(archive));
    std::vector<std::string> names;
    for (const auto& e : list(archive)) names.push_back(e.name);
    EXPECT_EQ(names, c.entries);
}

// Another archive made by another program, of the two other files.
void zip_others(const fs::path& to, const fs::path& dir) {
    // Run in `dir`, so the names are stored without folders. -X leaves out extra file attributes,
    // and -q keeps zip quiet.
    auto zip = run_command("cd " + shell_quote(dir) + " && zip -q -X " + shell_quote(to) +
                           " second.txt third.txt");
    ASSERT_EQ(zip.status, 0) << zip.output;
}

// Three changes: a rename, which gives a new inode; a rewrite in place with another size; and the
// same size at the same inode.
INSTANTIATE_TEST_SUITE_P(
    Changes, AChangedArchive,
    ::testing::Values(Change{"replaced_by_a_rename",
                             [](const fs::path& a, const fs::path& dir) {
                                 zip_others(dir / "other.zip", dir);
                                 fs::rename(dir / "other.zip", a);
                             },
                             {"second.txt", "third.txt"}},
                      Change{"rewritten_in_place",
                             [](const fs::path& a, const fs::path& dir) {
                                 zip_others(dir / "other.zip", dir);
                                 std::ofstream(a, std::ios::binary | std::ios::trunc)
                                     << read_file(dir / "other.zip");
                             },
                             {"second.txt", "third.txt"}},
                      // The same size at the same inode, within the clock's tick: only the time it
                      // was changed at tells (here set apart as a later write would).
                      Change{"same_size_in_place",
                             [](const fs::path& a, const fs::path&) {
                                 std::string bytes = read_file(a);
                                 // Every byte is inverted, so the file is no longer an archive and
                                 // the listing finds nothing. Opening with in | out keeps the
                                 // inode and does not truncate.
                                 for (char& ch : bytes) ch = static_cast<char>(~ch);
                                 std::ofstream(a, std::ios::binary | std::ios::in | std::ios::out)
                                     << bytes;
                                 struct stat st {};
                                 ASSERT_EQ(::stat(a.c_str(), &st), 0);
                                 struct timespec times[2] = {st.st_atim, st.st_mtim};
                                 // The modification time moves on by 1 ns, wrapping within the
                                 // second, so only the time tells the rewrite apart. The access
                                 // time is kept.
                                 times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
                                 ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), times, 0), 0);
                             },
                             {}}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
