/*
 * Tests for CFileInfo: it is pointed at a path, then reports names, sizes, times, attribute bits,
 * type text and icon, and can write some of these back to the file. Every fixture test runs with
 * TZ pinned to a fixed rule, and its files go under env_, built through make_file and opened
 * through info(). The table-driven suites cover name splitting, and timestamp round trips through
 * local time. Registry keys under the current user's classes drive the type and icon lookups. A
 * separate fixture pins a formatting locale for the static size and date formatters.
 */
#include "shared/CFileInfo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry/registry.h"
#include "tests/support/pinned_locale.h"
#include "tests/support/testing.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using platform::LocalTime;
using shared::CFileInfo;
using testing_support::write_file;

// Central European time with its summer rule, spelt out so no zone database is needed.
constexpr const char* kZone = "CET-1CEST,M3.5.0,M10.5.0/3";

// Wall-clock time with no zone applied, as the object's time getters and setters take it.
LocalTime at(year_month_day d, int h, int m, int s) {
    return local_days{d} + hours{h} + minutes{m} + seconds{s};
}

// Seconds since the epoch in UTC, as stat reports them. This lets a case compare the UTC second
// with the local time the object was given.
std::int64_t utc(year_month_day d, int h, int m, int s) {
    return (sys_days{d} + hours{h} + minutes{m} + seconds{s}).time_since_epoch().count();
}

// EXPECT rather than ASSERT: a failed stat is recorded and a zeroed struct is returned, so the
// caller's own check then fails too.
struct stat stat_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st;
}

class FileInfoTest : public ::testing::Test {
  protected:
    // zone_ is built with the fixture, before SetUp runs, so tzset here picks up the pinned TZ.
    void SetUp() override { ::tzset(); }
    // The old TZ must be back in the environment before tzset runs, so the next test does not
    // inherit the pinned zone.
    void TearDown() override {
        zone_.reset();
        ::tzset();
    }

    // Creates any missing parent folders, so names such as "dir/x" or "sub/x.txt" work in a fresh
    // env_.
    fs::path make_file(const std::string& name, const std::string& content = "data") {
        fs::path p = env_ / name;
        fs::create_directories(p.parent_path());
        write_file(p, content);
        return p;
    }

    // Reaches the file only through the setter that takes the path, as the program would.
    static CFileInfo info(const fs::path& p) {
        CFileInfo fi;
        fi.FullPathName(p.string());
        return fi;
    }

    testing_support::IsolatedEnvironment env_;
    std::unique_ptr<testing_support::ScopedEnv> zone_ =
        std::make_unique<testing_support::ScopedEnv>("TZ", kZone);
};

// ---- names ----

struct NameCase {
    const char* name;
    const char* extension;
    const char* short_name;
    bool hidden;
};

class FileInfoNames : public FileInfoTest, public ::testing::WithParamInterface<NameCase> {};

// For each name, the expected parts follow one rule. The extension is what follows the last dot,
// so "trailing." has none. A leading dot marks the file hidden, and all that follows that dot is
// the extension. The short name is the upper-cased name, non-ASCII letters included.
TEST_P(FileInfoNames, DescribeTheFile) {
    const NameCase& c = GetParam();
    const fs::path p = make_file(std::string("dir/") + c.name);
    const CFileInfo fi = info(p);
    const std::string folder = (env_ / "dir").string() + "/";
    ASSERT_TRUE(fi.FileExists());
    EXPECT_TRUE(fi.PathExists());
    EXPECT_EQ(fi.FileName(), c.name);
    EXPECT_EQ(fi.FilePath(), folder);
    EXPECT_EQ(fi.FullPathName(), folder + c.name);
    EXPECT_EQ(fi.FileExtension(), c.extension);
    EXPECT_EQ(fi.ShortName(), c.short_name);
    // No short names here: the long path is the only one that opens the file.
    EXPECT_EQ(fi.ShortPathName(), fi.FullPathName());
    EXPECT_EQ(fi.ShortPath(), folder);
    EXPECT_EQ(fi.DisplayName(), c.name);
    EXPECT_EQ(fi.attrHidden(), c.hidden);
}

// The third field is upper-cased text, not an 8.3 alias, since ShortName just upper-cases here.
INSTANTIATE_TEST_SUITE_P(Table, FileInfoNames,
                         ::testing::Values(NameCase{"readme.txt", "txt", "README.TXT", false},
                                           NameCase{"a.b.c", "c", "A.B.C", false},
                                           NameCase{"Makefile", "", "MAKEFILE", false},
                                           NameCase{"trailing.", "", "TRAILING.", false},
                                           NameCase{".profile", "profile", ".PROFILE", true},
                                           NameCase{" blank edges ", "", " BLANK EDGES ", false},
                                           NameCase{"café.straße", "straße", "CAFÉ.STRAßE", false}),
                         [](const ::testing::TestParamInfo<NameCase>& tp) {
                             return testing_support::case_name(tp.param.name);
                         });

// Resolution is purely textual here. ".." at the root stays at the root, and an embedded NUL ends
// the path. A path longer than PATH_MAX resolves to the empty string.
TEST_F(FileInfoTest, PathsResolveWithoutTheFileSystem) {
    using shared::detail::GetFullPathName;
    EXPECT_EQ(GetFullPathName("/a/b/../c/./d"), "/a/c/d");
    EXPECT_EQ(GetFullPathName("//a///b/"), "/a/b");
    EXPECT_EQ(GetFullPathName("/../.."), "/");
    EXPECT_EQ(GetFullPathName(""), "");
    EXPECT_EQ(GetFullPathName(std::string("/a/b\0/c", 7)), "/a/b");
    // One slash plus PATH_MAX characters is one past the limit.
    EXPECT_EQ(GetFullPathName("/" + std::string(PATH_MAX, 'x')), "");

    const fs::path p = make_file("sub/x.txt");
    const fs::path old_cwd = fs::current_path();
    fs::current_path(env_ / "sub");
    CFileInfo fi;
    // A relative path is resolved against the working folder at the moment of this call. The
    // working folder is restored before the checks, so a failed expectation cannot leave it
    // changed for later tests.
    fi.FullPathName("../sub/./x.txt");
    fs::current_path(old_cwd);
    EXPECT_TRUE(fi.FileExists());
    EXPECT_EQ(fi.FullPathName(), p.string());
}

// Each component must exist as a folder. Any missing one, or a final component that is a regular
// file, gives the empty string. A trailing slash is dropped.
TEST_F(FileInfoTest, FolderPathsAreCheckedFolderByFolder) {
    using shared::detail::LongFolderPath;
    make_file("a/b/file");
    const std::string a = (env_ / "a").string();
    EXPECT_EQ(LongFolderPath("/"), "/");
    EXPECT_EQ(LongFolderPath(a + "/b/"), a + "/b");
    EXPECT_EQ(LongFolderPath(a + "/missing/b"), "");
    EXPECT_EQ(LongFolderPath(a + "/b/file"), "");  // not a folder
}

TEST_F(FileInfoTest, TheRootPlaysTheDriveRoot) {
    // A folder right below the root has the root as its folder.
    auto first = env_.dir().path().begin();  // "/" itself
    // The path's first element is "/", so one step forward gives the name of the top-level folder
    // that holds env_.
    const std::string top = (++first)->string();
    const CFileInfo fi = info("/" + top);
    ASSERT_TRUE(fi.FileExists());
    EXPECT_EQ(fi.FilePath(), "/");
    EXPECT_EQ(fi.FullPathName(), "/" + top);
    EXPECT_TRUE(fi.Attributes() & shared::FILE_ATTRIBUTE_DIRECTORY);
    // Like a drive root, the root itself is no file.
    EXPECT_FALSE(info("/").FileExists());
}

// ---- existence ----

TEST_F(FileInfoTest, NewObjectAndMissingFileAreEmpty) {
    CFileInfo fresh;
    EXPECT_EQ(fresh.FullPathName(), "");
    EXPECT_EQ(fresh.ModifyTime(), shared::kDateZero);
    EXPECT_EQ(fresh.hIcon(), "");

    // A missing file still keeps its resolved full path, but every other field stays at its empty
    // value.
    const CFileInfo fi = info(env_ / "nothing.txt");
    EXPECT_FALSE(fi.FileExists());
    EXPECT_FALSE(fi.PathExists());
    EXPECT_EQ(fi.FullPathName(), (env_ / "nothing.txt").string());
    EXPECT_EQ(fi.FileName(), "");
    EXPECT_EQ(fi.FileSize(), 0);
    EXPECT_EQ(fi.TypeName(), "");
    EXPECT_EQ(fi.Attributes(), 0);
}

TEST_F(FileInfoTest, FileThatGoesAwayKeepsItsOldValues) {
    const fs::path p = make_file("gone.zip", std::string(3000, 'z'));
    CFileInfo fi = info(p);
    const LocalTime modified = fi.ModifyTime();
    fs::remove(p);
    // Refresh on a file that is gone keeps the values read before it vanished. The cached type
    // text is kept as well.
    fi.Refresh();
    EXPECT_FALSE(fi.FileExists());
    EXPECT_TRUE(fi.PathExists());  // never cleared
    EXPECT_EQ(fi.FileName(), "gone.zip");
    EXPECT_EQ(fi.FileSize(), 3000);
    EXPECT_EQ(fi.ModifyTime(), modified);
    EXPECT_EQ(fi.TypeName(), "ZIP File");

    // Text that does not resolve changes nothing at all.
    fi.FullPathName("");
    EXPECT_EQ(fi.FullPathName(), p.string());
}

// ---- sizes ----

TEST_F(FileInfoTest, SizesSplitIntoSignedHalves) {
    // Below 4 GiB the high half is 0, and the low half is the whole size.
    const fs::path small = make_file("small.bin", std::string(5000, 'x'));
    CFileInfo fi = info(small);
    EXPECT_EQ(fi.FileSize(), 5000);
    EXPECT_EQ(fi.FileSizeHigh(), 0);
    // An ordinary file occupies its size, not the blocks rounded up.
    EXPECT_EQ(fi.CompressedFileSize(), 5000);

    // A sparse file past 4 GiB with bit 31 of the low half set: nothing on disk.
    const fs::path big = env_ / "sparse.bin";
    write_file(big, "");
    // The size is 1 × 2^32 + 0x80000005. That gives a high half of 1, and a low half of
    // 0x80000005. Read as a signed 32-bit value, the low half is -2147483643.
    fs::resize_file(big, (std::uint64_t{1} << 32) + 0x80000005u);
    fi = info(big);
    EXPECT_EQ(fi.FileSizeHigh(), 1);
    EXPECT_EQ(fi.FileSize(), static_cast<std::int32_t>(0x80000005u));
    EXPECT_LT(fi.FileSize(), 0);
    EXPECT_EQ(fi.CompressedFileSizeHigh(), 0);
    EXPECT_GE(fi.CompressedFileSize(), 0);
    // Resizing allocates nothing, so the on-disk size stays far below the apparent size. The bound
    // is 1 MiB, which leaves room for metadata blocks.
    EXPECT_LT(fi.CompressedFileSize(), 1 << 20);

    // A folder reports 0 for both sizes, whatever its directory blocks occupy.
    fi = info(env_.dir().path());
    EXPECT_EQ(fi.FileSize(), 0);
    EXPECT_EQ(fi.CompressedFileSize(), 0);
}

// ---- times ----

struct TimeCase {
    const char* label;
    LocalTime local;
    std::int64_t utc;
};

class FileInfoTimes : public FileInfoTest, public ::testing::WithParamInterface<TimeCase> {};

// Both stamps are first fixed to known seconds, so a setter that wrote the wrong stamp would show
// up. Each setter must change only its own stamp. The second check of st_mtim proves that setting
// the access time kept the earlier write.
TEST_P(FileInfoTimes, SettersTouchOnlyTheirStamp) {
    const TimeCase& c = GetParam();
    const fs::path p = make_file("stamped.txt");
    timespec old_times[2] = {{1000000000, 0}, {1100000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), old_times, 0), 0);
    CFileInfo fi = info(p);
    const LocalTime created = fi.CreationTime();

    fi.ModifyTime(c.local);
    EXPECT_EQ(fi.ModifyTime(), c.local) << c.label;
    EXPECT_EQ(stat_of(p).st_mtim.tv_sec, c.utc) << c.label;
    EXPECT_EQ(stat_of(p).st_atim.tv_sec, 1000000000);
    EXPECT_EQ(fi.LastAccessTime(), shared::detail::DateFromFileTime(1000000000));
    EXPECT_EQ(fi.CreationTime(), created);

    fi.LastAccessTime(c.local);
    EXPECT_EQ(fi.LastAccessTime(), c.local);
    EXPECT_EQ(stat_of(p).st_atim.tv_sec, c.utc);
    EXPECT_EQ(stat_of(p).st_mtim.tv_sec, c.utc);  // from the step before
}

// The UTC values follow the pinned zone. For example, 13:15:17 in December is UTC+1, giving
// 12:15:17 UTC. 00:30 on 1 July is UTC+2, giving 22:30 on 30 June. The 1969 case gives a negative
// epoch count.
INSTANTIATE_TEST_SUITE_P(Table, FileInfoTimes,
                         ::testing::Values(TimeCase{"winter", at(2000y / December / 14, 13, 15, 17),
                                                    utc(2000y / December / 14, 12, 15, 17)},
                                           TimeCase{"summer", at(2004y / July / 1, 0, 30, 0),
                                                    utc(2004y / June / 30, 22, 30, 0)},
                                           TimeCase{"before 1970",
                                                    at(1969y / December / 31, 23, 59, 59),
                                                    utc(1969y / December / 31, 22, 59, 59)}),
                         [](const ::testing::TestParamInfo<TimeCase>& tp) {
                             return testing_support::case_name(tp.param.label);
                         });

TEST_F(FileInfoTest, CreationTimeCannotBeSetAndSaysNothing) {
    const fs::path p = make_file("born.txt");
    CFileInfo fi = info(p);
    const LocalTime created = fi.CreationTime();
    const auto before = stat_of(p);
    // The setter has no effect: neither the cached creation time nor either stamp on the disk
    // changes.
    fi.CreationTime(at(1999y / January / 1, 0, 0, 0));
    EXPECT_EQ(fi.CreationTime(), created);
    EXPECT_EQ(stat_of(p).st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(stat_of(p).st_atim.tv_sec, before.st_atim.tv_sec);
}

TEST_F(FileInfoTest, TimeSettersOnAMissingFileDoNothing) {
    const fs::path p = make_file("late.txt");
    // The object is made while the path is missing; the rename then creates the file behind its
    // back.
    CFileInfo fi = info(env_ / "late.txt.missing");
    fs::rename(p, env_ / "late.txt.missing");
    // The object still believes the file is missing: it must not write.
    fi.ModifyTime(at(2001y / May / 5, 5, 5, 5));
    EXPECT_FALSE(fi.FileExists());
    // 05:05:05 local in May falls in summer time, so 03:05:05 UTC would be the stamp had the
    // setter written.
    EXPECT_NE(stat_of(env_ / "late.txt.missing").st_mtim.tv_sec, utc(2001y / May / 5, 3, 5, 5));
}

// ---- attributes ----

TEST_F(FileInfoTest, AttributeWordMapsTheFile) {
    const fs::path plain = make_file("plain.txt");
    const fs::path locked = make_file("locked.txt");
    // With no write bit for anyone, the file reports as read-only.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read);
    const fs::path hidden = make_file(".hidden");
    const fs::path link = env_ / "link.txt";
    fs::create_symlink(locked, link);
    const fs::path dangling = env_ / "dangling";
    fs::create_symlink(env_ / "nowhere", dangling);
    ::mkfifo((env_ / "pipe").c_str(), 0644);

    EXPECT_EQ(info(plain).Attributes(), shared::FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(info(locked).Attributes(), shared::FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(info(hidden).Attributes(), shared::FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(info(env_ / "home").Attributes(), shared::FILE_ATTRIBUTE_DIRECTORY);
    // A symlink is followed for the mode and the size, so these are the target's: read-only, and 4
    // bytes of "data". The reparse bit is added for the link itself.
    EXPECT_EQ(info(link).Attributes(),
              shared::FILE_ATTRIBUTE_READONLY | shared::FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(info(link).FileSize(), 4);  // the target's
    // A dangling link still counts as existing, since the link itself is there.
    EXPECT_TRUE(info(dangling).FileExists());
    // A FIFO, as a special file, gets the system bit.
    EXPECT_TRUE(info(env_ / "pipe").attrSystem());
    EXPECT_FALSE(info(plain).attrArchive());
}

// Starting from 0660, setting read-only clears every write bit, giving 0440. Clearing it restores
// only the owner's bit, giving 0640.
TEST_F(FileInfoTest, ReadOnlyWritesTheWriteBits) {
    const fs::path p = make_file("flip.txt");
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::group_write);
    CFileInfo fi = info(p);
    fi.attrReadOnly(true);
    EXPECT_TRUE(fi.attrReadOnly());
    EXPECT_EQ(stat_of(p).st_mode & 0777, 0440u);

    fi.attrReadOnly(false);
    EXPECT_FALSE(fi.attrReadOnly());
    // Only the owner gets write access back.
    EXPECT_EQ(stat_of(p).st_mode & 0777, 0640u);
}

// None of these bits has a counterpart in the mode or the name: hidden does not rename to a dot
// name. Each setter leaves the word, the mode and the name as they were.
TEST_F(FileInfoTest, BitsWithoutAHomeChangeNothing) {
    const fs::path p = make_file("still.txt");
    CFileInfo fi = info(p);
    const auto mode = stat_of(p).st_mode;
    fi.attrTemporary(true);
    fi.attrCompressed(true);
    fi.attrArchive(true);
    fi.attrSystem(true);
    fi.attrHidden(true);
    EXPECT_EQ(fi.Attributes(), shared::FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(stat_of(p).st_mode, mode);
    EXPECT_EQ(fi.FileName(), "still.txt");
}

// When the written word equals the cached one, the object neither calls into the file system nor
// re-reads it. So the cached size and word stay stale, and the outside chmod stays in place.
TEST_F(FileInfoTest, WritingTheCurrentWordNeitherTouchesNorRefreshes) {
    const fs::path p = make_file("same.txt", "12345");
    CFileInfo fi = info(p);
    const std::int32_t word = fi.Attributes();
    // Behind the object's back: the file grows and becomes read-only.
    write_file(p, "1234567890");
    fs::permissions(p, fs::perms::owner_read);
    fi.Attributes(word);
    EXPECT_EQ(fi.FileSize(), 5);                  // not refreshed
    EXPECT_EQ(stat_of(p).st_mode & 0777, 0400u);  // not touched
    EXPECT_EQ(fi.Attributes(), shared::FILE_ATTRIBUTE_NORMAL);
}

// The object's stale belief that the file is missing stops the chmod, so the owner write bit
// survives.
TEST_F(FileInfoTest, AttributeWriteOnAMissingFileDoesNothing) {
    const fs::path p = make_file("ro.txt");
    CFileInfo fi = info(env_ / "ro.txt.missing");
    fs::rename(p, env_ / "ro.txt.missing");
    fi.attrReadOnly(true);
    EXPECT_EQ(stat_of(env_ / "ro.txt.missing").st_mode & 0200, 0200u);
    EXPECT_FALSE(fi.FileExists());
}

// ---- type and icon ----

void register_class(const std::string& ext, const std::string& cls, const std::string& text,
                    const std::string& icon) {
    namespace reg = platform::registry;
    // Each RegCreateKey call reuses key for the next level. The extension key holds the class
    // name, the class key holds the type text, and DefaultIcon holds the icon. An empty class or
    // icon stops the chain early. A failing ASSERT only returns from this helper; the calling test
    // carries on.
    reg::Key key;
    ASSERT_EQ(reg::RegCreateKey(reg::HKEY_CURRENT_USER, "Software\\Classes\\." + ext, key), 0);
    ASSERT_EQ(reg::write_string(key, "", cls), 0);
    if (cls.empty()) return;
    ASSERT_EQ(reg::RegCreateKey(reg::HKEY_CURRENT_USER, "Software\\Classes\\" + cls, key), 0);
    ASSERT_EQ(reg::write_string(key, "", text), 0);
    if (icon.empty()) return;
    ASSERT_EQ(reg::RegCreateKey(reg::HKEY_CURRENT_USER,
                                "Software\\Classes\\" + cls + "\\DefaultIcon", key),
              0);
    ASSERT_EQ(reg::write_string(key, "", icon), 0);
}

TEST_F(FileInfoTest, TypeAndIconComeFromTheClassesRoot) {
    namespace reg = platform::registry;
    // The blank class has text of spaces only, so the lookup falls back as if no class were set.
    // The .zip key has a Content Type but no class; the expected icon follows from that MIME type.
    register_class("abz", "AbzFile", "Abz Archive", "package-x-generic");
    register_class("blank", "BlankFile", "   ", "");
    reg::Key key;
    ASSERT_EQ(reg::RegCreateKey(reg::HKEY_CURRENT_USER, "Software\\Classes\\.zip", key), 0);
    ASSERT_EQ(reg::write_string(key, "Content Type", "application/zip"), 0);
    // A class reachable only through a backslash in a file name.
    register_class("evil", "EvilFile", "Evil", "");
    // The name "d.evil\Shell" has the extension "evil\Shell", which could address this key as a
    // subkey. The expected type shows the lookup does not follow it and falls back to the generic
    // text.
    ASSERT_EQ(reg::RegCreateKey(reg::HKEY_CURRENT_USER, "Software\\Classes\\.evil\\Shell", key), 0);
    ASSERT_EQ(reg::write_string(key, "", "EvilFile"), 0);

    struct Case {
        const char* name;
        const char* type;
        const char* icon;
    } cases[] = {
        {"a.abz", "Abz Archive", "package-x-generic"},
        {"a.ABZ", "Abz Archive", "package-x-generic"},
        {"notes.abc", "ABC File", "text-x-generic"},
        {"README", "File", "text-x-generic"},
        {"b.blank", "BLANK File", "text-x-generic"},
        {"c.zip", "ZIP File", "application-zip"},
        {"d.evil\\Shell", "EVIL\\SHELL File", "text-x-generic"},
    };
    // The expected results follow a few rules. The extension matches case-insensitively. An
    // unregistered extension gives "<EXT> File", and no extension gives "File". A plain file
    // without its own icon gets the generic text icon.
    for (const Case& c : cases) {
        const CFileInfo fi = info(make_file(c.name));
        EXPECT_EQ(fi.TypeName(), c.type) << c.name;
        EXPECT_EQ(fi.hIcon(), c.icon) << c.name;
    }
    const fs::path tool = make_file("tool");
    // Adding the owner's execute bit is enough to pick the executable icon.
    fs::permissions(tool, fs::perms::owner_exec, fs::perm_options::add);
    EXPECT_EQ(info(tool).hIcon(), "application-x-executable");
    const CFileInfo folder = info(env_ / "home");
    EXPECT_EQ(folder.TypeName(), "File Folder");
    EXPECT_EQ(folder.hIcon(), "folder");
}

// When the text holds a NUL, everything before it is kept as is, spaces included. When it holds
// none, the surrounding spaces are trimmed.
TEST(FileInfoSteps, TrimAtNull) {
    using shared::detail::TrimAtNull;
    EXPECT_EQ(TrimAtNull(std::string("abc\0def", 7)), "abc");
    EXPECT_EQ(TrimAtNull(std::string(" a \0", 4)), " a ");
    EXPECT_EQ(TrimAtNull(std::string("\0abc", 4)), "");
    EXPECT_EQ(TrimAtNull("  abc  "), "abc");
}

// ---- formatting ----

class FileInfoFormat : public ::testing::Test {
  protected:
    void pin(const char* name) {
        auto loc = testing_support::pinned_locale(name);
        // Assigning make_unique's result would construct the new scope before destroying the old.
        // The reset destroys the old one first.
        scoped_.reset();  // back to the user's before the next one goes in
        scoped_ = std::make_unique<platform::ScopedFormatLocale>(loc);
    }
    std::unique_ptr<platform::ScopedFormatLocale> scoped_;
};

// Below 1024 the size shows as bytes only. After that the precision falls at each tenfold step:
// two decimals below 10240, one below 102400, none below 1024000. Hence 10239 gives "10.00KB"
// while 10240 gives "10.0KB". From 1024000 the next unit starts, so 1024000 / 1048576 gives
// "0.98MB".
TEST_F(FileInfoFormat, FileSizeSwitchesExactlyAtTheBoundaries) {
    pin("en_US.UTF-8");
    const std::pair<std::int32_t, const char*> table[] = {
        {0, "0 bytes"},
        {-5, "-5 bytes"},
        {-2147483647 - 1, "-2,147,483,648 bytes"},
        {1023, "1,023 bytes"},
        {1024, "1.00KB (1,024 bytes)"},
        {1536, "1.50KB (1,536 bytes)"},
        {10239, "10.00KB (10,239 bytes)"},
        {10240, "10.0KB (10,240 bytes)"},
        {102399, "100.0KB (102,399 bytes)"},
        {102400, "100KB (102,400 bytes)"},
        {1023999, "1000KB (1,023,999 bytes)"},
        {1024000, "0.98MB (1,024,000 bytes)"},
        {1048576, "1.00MB (1,048,576 bytes)"},
        {10239999, "9.77MB (10,239,999 bytes)"},
        {10240000, "9.8MB (10,240,000 bytes)"},
        {102400000, "98MB (102,400,000 bytes)"},
        {1023999999, "977MB (1,023,999,999 bytes)"},
        {1024000000, "0.95GB (1,024,000,000 bytes)"},
        {2147483647, "2.00GB (2,147,483,647 bytes)"},
    };
    for (const auto& [size, text] : table) EXPECT_EQ(CFileInfo::FormatFileSize(size), text);
}

TEST_F(FileInfoFormat, SizesAndDatesFollowTheLocale) {
    const LocalTime t = at(2000y / December / 14, 13, 15, 17);
    pin("en_US.UTF-8");
    EXPECT_EQ(CFileInfo::FormatFileDate(t), "Thursday, December 14, 2000 1:15:17 PM");
    pin("de_DE.UTF-8");
    EXPECT_EQ(CFileInfo::FormatFileDate(t), "Donnerstag, 14. Dezember 2000 13:15:17");
    // The decimal and grouping marks follow the locale, but the word "bytes" stays in English.
    EXPECT_EQ(CFileInfo::FormatFileSize(1536), "1,50KB (1.536 bytes)");
}

}  // namespace
