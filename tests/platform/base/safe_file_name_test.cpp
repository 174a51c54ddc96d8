/*
 * Tests how arbitrary names become one file name, and how files are created and saved in a folder
 * without following links or overwriting what is already there. safe_file_name drops path parts on
 * either separator, trims white space, turns control bytes and invalid UTF-8 into underscores, and
 * falls back to a default when nothing is left. It then cuts the result to the byte limit, keeping
 * the extension and whole characters. numbered_file_name and save_unique_file number names that
 * are taken. save_file_at replaces the file at a path with a new one, except for a file made fresh
 * and held with hold_fresh_file, which the first successful save writes in place.
 */
#include "platform/base/safe_file_name.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/base/fresh_files.h"
#include "platform/base/host_error.h"
#include "tests/support/testing.h"

namespace {

namespace fs = std::filesystem;
using platform::HostError;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// label names the generated test, raw is the name as given, and expected is what safe_file_name
// must return with its defaults.
struct NameCase {
    const char* label;
    std::string raw;
    std::string expected;
};

class SafeFileNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeFileNameTest, BecomesOneFileName) {
    const NameCase& c = GetParam();
    // Called with the name alone, so the defaults apply; going by the cases, that means a 255-byte
    // limit and "attachment" when nothing is left.
    std::string got = platform::safe_file_name(c.raw);
    EXPECT_EQ(got, c.expected);
    // Whatever came in, the result is one entry of a folder.
    EXPECT_FALSE(got.empty());
    EXPECT_EQ(got.find('/'), std::string::npos);
    EXPECT_EQ(got.find('\\'), std::string::npos);
    EXPECT_NE(got, ".");
    EXPECT_NE(got, "..");
    EXPECT_LE(got.size(), platform::kMaxFileNameBytes);
}

// 300 bytes, beyond the 255-byte limit the long-name cases are cut to.
const std::string k300(300, 'a');
// "é" is two bytes: 200 of them are 400 bytes, more than a name may have.
std::string repeated(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// Worked lengths: 300 a's plus ".txt" become 251 a's plus ".txt", 255 bytes in all. For 200 "é"
// plus ".txt", 125 "é" (250 bytes) plus 4 give 254, since a 126th would make 256. An extension too
// long to keep apart counts as name, so "a." plus 253 a's is 255. "\xc0\xaf" is an overlong form
// of '/', so it is no separator and each byte becomes an underscore, as do the three surrogate
// bytes.
INSTANTIATE_TEST_SUITE_P(
    HostileNames, SafeFileNameTest,
    ::testing::Values(
        NameCase{"plain_name_is_kept", "report.pdf", "report.pdf"},
        NameCase{"utf8_name_is_kept", "Caf\xc3\xa9 \xe2\x82\xac.txt",
                 "Caf\xc3\xa9 \xe2\x82\xac.txt"},
        NameCase{"parent_steps_are_dropped", "../../evil.txt", "evil.txt"},
        NameCase{"absolute_path_keeps_its_name", "/etc/passwd", "passwd"},
        NameCase{"backslash_parent_steps_are_dropped", "..\\..\\win.txt", "win.txt"},
        NameCase{"drive_path_keeps_its_name", "C:\\Windows\\system.ini", "system.ini"},
        NameCase{"mixed_separators", "a/b\\c/d.doc", "d.doc"},
        NameCase{"trailing_separator_names_the_folder", "docs/", "docs"},
        NameCase{"trailing_parent_step_names_the_part_before", "docs/..", "docs"},
        NameCase{"dot_dot_alone_is_no_name", "..", "attachment"},
        NameCase{"dot_alone_is_no_name", ".", "attachment"},
        NameCase{"only_dots_is_no_name", "....", "attachment"},
        NameCase{"only_separators_is_no_name", "/\\//", "attachment"},
        NameCase{"empty_is_no_name", "", "attachment"},
        NameCase{"white_space_is_no_name", " \t ", "attachment"},
        NameCase{"surrounding_white_space_is_trimmed", "  a.txt \r\n", "a.txt"},
        NameCase{"line_break_inside_becomes_underscore", "a\nb.txt", "a_b.txt"},
        NameCase{"nul_inside_becomes_underscore", std::string("a\0b.txt", 7), "a_b.txt"},
        NameCase{"escape_and_delete_become_underscores", "a\x1b[31m\x7f.txt", "a_[31m_.txt"},
        NameCase{"c1_control_becomes_underscore", "a\xc2\x85z.txt", "a_z.txt"},
        NameCase{"latin1_byte_becomes_underscore", "Caf\xe9.txt", "Caf_.txt"},
        NameCase{"overlong_slash_is_not_a_separator", "a\xc0\xafz", "a__z"},
        NameCase{"surrogate_bytes_become_underscores", "\xed\xa0\x80x", "___x"},
        NameCase{"hidden_file_is_kept", ".profile", ".profile"},
        NameCase{"long_name_keeps_its_extension", k300 + ".txt", std::string(251, 'a') + ".txt"},
        NameCase{"long_name_without_extension_is_cut", k300, std::string(255, 'a')},
        NameCase{"long_utf8_name_is_cut_between_characters", repeated("\xc3\xa9", 200) + ".txt",
                 repeated("\xc3\xa9", 125) + ".txt"},
        NameCase{"long_extension_counts_as_name", "a." + k300, "a." + std::string(253, 'a')}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

TEST(SafeFileName, FallbackIsUsedAndItselfMadeSafe) {
    // The fallback is used when the name leaves nothing, and it goes through the same rules:
    // "../x" gives "x", and an empty fallback ends as "_".
    EXPECT_EQ(platform::safe_file_name("../", 255, "part.bin"), "part.bin");
    EXPECT_EQ(platform::safe_file_name("", 255, "../x"), "x");
    EXPECT_EQ(platform::safe_file_name("", 255, ""), "_");
}

TEST(SafeFileName, NumberedNameGoesBeforeTheExtensionAndStaysWithinTheLimit) {
    // The number goes in as " (n)" before the extension, or at the end of a name without one.
    EXPECT_EQ(platform::numbered_file_name("a.txt", 2), "a (2).txt");
    EXPECT_EQ(platform::numbered_file_name("README", 3), "README (3)");
    std::string numbered = platform::numbered_file_name(std::string(255, 'a'), 12);
    // " (12)" is 5 bytes, so 255 a's are cut to 250 to keep the total at 255.
    EXPECT_EQ(numbered, std::string(250, 'a') + " (12)");
}

TEST(CreateUniqueFile, TakenNamesAreNumberedAndNeverOpened) {
    TempDir dir;
    write_file(dir / "a.txt", "old");
    // a.txt exists, so the first free name is "a (2).txt". The second call's "../a.txt" is first
    // made into "a.txt" and takes the next number. Both calls return the full path.
    std::string first = platform::save_unique_file(dir.path(), "a.txt", "one");
    std::string second = platform::save_unique_file(dir.path(), "../a.txt", "two");
    EXPECT_EQ(first, (dir / "a (2).txt").string());
    EXPECT_EQ(second, (dir / "a (3).txt").string());
    // The file that held the name is not written to.
    EXPECT_EQ(read_file(dir / "a.txt"), "old");
    EXPECT_EQ(read_file(first), "one");
    EXPECT_EQ(read_file(second), "two");
}

TEST(CreateUniqueFile, LinksInTheFolderAreNotFollowed) {
    TempDir dir;
    fs::create_directory(dir / "in");
    fs::create_directory(dir / "out");
    write_file(dir / "out" / "target.txt", "kept");
    fs::create_symlink(dir / "out" / "target.txt", dir / "in" / "x.txt");
    fs::create_symlink(dir / "out" / "made.txt", dir / "in" / "y.txt");  // dangling
    // A link counts as a taken name whether or not its target exists, so neither link is followed.
    // The target keeps its text, and the dangling link's target is never created.
    std::string x = platform::save_unique_file(dir / "in", "x.txt", "new");
    std::string y = platform::save_unique_file(dir / "in", "y.txt", "new");
    EXPECT_EQ(x, (dir / "in" / "x (2).txt").string());
    EXPECT_EQ(y, (dir / "in" / "y (2).txt").string());
    EXPECT_EQ(read_file(dir / "out" / "target.txt"), "kept");
    EXPECT_FALSE(fs::exists(dir / "out" / "made.txt"));
}

TEST(CreateUniqueFile, MissingFolderIsPathNotFound) {
    TempDir dir;
    try {
        // A missing folder is reported as HostError with kPathNotFound; the FAIL is reached only
        // if nothing is thrown.
        platform::create_unique_file(dir / "missing", "a.txt");
        FAIL() << "no error";
    } catch (const HostError& e) {
        EXPECT_EQ(e.number, platform::err::kPathNotFound);
    }
}

TEST(SaveFileAt, ReplacesALinkInsteadOfWritingThroughIt) {
    TempDir dir;
    write_file(dir / "secret", "kept");
    fs::create_symlink(dir / "secret", dir / "save.txt");
    // The link is replaced by a regular file holding the new bytes, and the file it pointed to
    // keeps its content.
    platform::save_file_at(dir / "save.txt", "attachment");
    EXPECT_FALSE(fs::is_symlink(dir / "save.txt"));
    EXPECT_EQ(read_file(dir / "save.txt"), "attachment");
    EXPECT_EQ(read_file(dir / "secret"), "kept");
}

TEST(SaveFileAt, FailedWriteLeavesTheOldFileAndNoLeftovers) {
    TempDir dir;
    write_file(dir / "a.txt", "old");
    // The writer throws before writing anything; the old file stays and no leftover entry joins it
    // in the folder.
    EXPECT_THROW(
        platform::save_file_at(
            dir / "a.txt",
            [](int) -> void { throw HostError(platform::err::kPermissionDenied, "disk full"); }),
        HostError);
    EXPECT_EQ(read_file(dir / "a.txt"), "old");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(SaveFileAt, AFolderAtThePathIsAnError) {
    TempDir dir;
    fs::create_directory(dir / "sub");
    try {
        // A folder at the path gives kPermissionDenied and is left as it was.
        platform::save_file_at(dir / "sub", "x");
        FAIL() << "no error";
    } catch (const HostError& e) {
        EXPECT_EQ(e.number, platform::err::kPermissionDenied);
    }
    EXPECT_TRUE(fs::is_directory(dir / "sub"));
}

// lstat, so a link gives its own inode rather than its target's; 0 when the path cannot be
// examined.
ino_t inode_of(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A file made fresh and held: the first save writes into it, a failing one leaves it
// empty for the next, and a second save puts a new file at the path the ordinary way.
TEST(SaveFileAt, AFreshFileIsWrittenInPlaceOnceThenReplacedAsAnyOther) {
    TempDir dir;
    // create_unique_file returns a NewFile holding the open file. take() hands that over to
    // hold_fresh_file, which keeps it for the path.
    platform::NewFile made = platform::create_unique_file(dir.path().string(), "copy.txt", 0600);
    const std::string path = made.path();
    // Recorded to tell whether later saves write into this same file or put another in its place.
    const ino_t fresh = inode_of(path);
    platform::hold_fresh_file(path, made.take());

    // The writer puts "half" into the fresh file and then throws. Afterwards the file is empty
    // again and still held for the next save.
    EXPECT_THROW(platform::save_file_at(path,
                                        [](int fd) {
                                            ASSERT_EQ(::write(fd, "half", 4), 4);
                                            throw HostError(platform::err::kPermissionDenied,
                                                            "disk full");
                                        }),
                 HostError);
    EXPECT_EQ(read_file(path), "");
    platform::save_file_at(path, "attachment");
    EXPECT_EQ(read_file(path), "attachment");
    // The same inode: the first successful save wrote into the fresh file in place.
    EXPECT_EQ(inode_of(path), fresh);

    platform::save_file_at(path, "again");
    EXPECT_EQ(read_file(path), "again");
    // A different inode: the second save put a new file at the path, as for any other file.
    EXPECT_NE(inode_of(path), fresh);
    // Let go of already: nothing is held for the path any more.
    EXPECT_FALSE(platform::drop_fresh_file(path));
}

}  // namespace
