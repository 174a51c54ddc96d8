/*
 * Drives the registry API against hive files kept as regedit-style text, one per root, inside an
 * IsolatedEnvironment that each fixture creates. Tests write values through the API and often
 * append a comment line to the hive so the next call parses the file again. They then compare the
 * type and bytes that come back. Other cases write hive text directly to check parsing, error
 * messages with line numbers, and the limits on key depth and name length. HKEY_CLASSES_ROOT is
 * checked as a merge of the user's and the machine's Software\Classes. The last tests fork
 * processes to check that a change from elsewhere is seen, that concurrent writes all land and
 * that a killed writer leaves a whole file.
 */
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>

#include "tests/support/testing.h"

namespace reg = platform::registry;
using namespace reg;
using testing_support::IsolatedEnvironment;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::write_file;

namespace {

// Copies the characters without any terminator, so an embedded NUL passed by length stays and an
// empty view gives no bytes.
std::vector<std::uint8_t> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

// Creates or opens the key. A failure is recorded, but the Key is still returned and the test goes
// on.
Key create(Root root, std::string_view path) {
    Key k;
    EXPECT_EQ(RegCreateKey(root, path, k), ERROR_SUCCESS);
    return k;
}

// The open's own result is not checked; only read_value's code is compared with expect, and the
// value is returned as read.
Value get(Root root, std::string_view path, std::string_view name, LONG expect = ERROR_SUCCESS) {
    Key k;
    Value v;
    RegOpenKey(root, path, k);
    EXPECT_EQ(read_value(k, name, v), expect) << path << " " << name;
    return v;
}

// The hive is re-read from its file; what another process wrote is seen.
class RegistryTest : public ::testing::Test {
  protected:
    // Gives each test its own user and machine hive files, reached through user_hive() and
    // machine_hive().
    IsolatedEnvironment env;
};

TEST_F(RegistryTest, ValuesOfEveryTypeSurviveTheFileByteForByte) {
    struct Case {
        const char* name;
        DWORD type;
        std::vector<std::uint8_t> data;
    };
    // The empty name is the key's default value. Other cases cover an embedded NUL, empty data, a
    // type number outside the named constants, and UTF-8 in both name and data, and each must come
    // back with the same type and bytes.
    const Case cases[] = {
        {"", REG_SZ, bytes("default")},
        {"plain", REG_SZ, bytes("C:\\Program Files\\\"quoted\"")},
        {"with nul", REG_SZ, bytes(std::string_view("abc\0", 4))},
        {"multi line", REG_SZ, bytes("one\r\ntwo")},
        {"empty", REG_SZ, {}},
        {"expand", REG_EXPAND_SZ, bytes("%HOME%/x")},
        {"binary", REG_BINARY, {0, 1, 2, 255}},
        {"dword", REG_DWORD, {0x01, 0x00, 0x01, 0x00}},
        {"multi", REG_MULTI_SZ, bytes(std::string_view("a\0b\0\0", 5))},
        {"odd type", 11, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"utf8 näme", REG_SZ, bytes("grüße")},
    };
    Key k = create(HKEY_CURRENT_USER, "Software\\Tern Hill\\Test");
    for (const auto& c : cases)
        ASSERT_EQ(RegSetValueEx(k, c.name, c.type, c.data.data(), DWORD(c.data.size())),
                  ERROR_SUCCESS);
    // Force a fresh parse of the file by rewriting it with the same text plus a comment.
    std::string text = read_file(env.user_hive());
    EXPECT_NE(text.find("Windows Registry Editor Version 5.00"), std::string::npos);
    // The DWORD bytes 01 00 01 00 are little-endian, so they read as 0x00010001 and are written as
    // dword:00010001.
    EXPECT_NE(text.find("\"dword\"=dword:00010001"), std::string::npos);
    // Appending a comment changes the file, so the reads below come from a fresh parse rather than
    // from what the writes left held.
    write_file(env.user_hive(), text + "; touched\n");
    for (const auto& c : cases) {
        Value v = get(HKEY_CURRENT_USER, "Software\\Tern Hill\\Test", c.name);
        EXPECT_EQ(v.type, c.type) << c.name;
        EXPECT_EQ(v.data, c.data) << c.name;
    }
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirCase) {
    Key k = create(HKEY_CURRENT_USER, "Software\\Mixed\\Case");
    ASSERT_EQ(write_string(k, "ValueName", "x"), ERROR_SUCCESS);
    // Every part of the key path and the value name matches regardless of case.
    EXPECT_EQ(get(HKEY_CURRENT_USER, "SOFTWARE\\mixed\\CASE", "valuename").data, bytes("x"));
    Key same;
    ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "software\\MIXED", same), ERROR_SUCCESS);
    // Writing under another spelling replaces the value and keeps the name as first written, which
    // the file text checked below confirms.
    ASSERT_EQ(write_string(k, "VALUENAME", "y"), ERROR_SUCCESS);  // replaces, not adds
    std::string text = read_file(env.user_hive());
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Mixed\\Case]"), std::string::npos);
    EXPECT_NE(text.find("\"ValueName\"=\"y\""), std::string::npos);
    EXPECT_EQ(text.find("VALUENAME"), std::string::npos);

    // A key without values, reached later through a path in another case, keeps its own
    // case once the file is read again.
    create(HKEY_CURRENT_USER, "Tern\\Hill");
    // Child is created through an upper-case path to the existing Tern\Hill. After the re-read,
    // enumeration still returns the first spelling.
    write_string(create(HKEY_CURRENT_USER, "TERN\\HILL\\Child"), "v", "x");
    write_file(env.user_hive(), read_file(env.user_hive()) + "; touched\n");
    std::string name;
    // Index 0 at the root is Software, created in the first half of the test, so Tern is at index
    // 1.
    ASSERT_EQ(RegEnumKey(Key(HKEY_CURRENT_USER, ""), 1, name), ERROR_SUCCESS);
    EXPECT_EQ(name, "Tern");
    ASSERT_EQ(RegEnumKey(Key(HKEY_CURRENT_USER, "tern"), 0, name), ERROR_SUCCESS);
    EXPECT_EQ(name, "Hill");
}

TEST_F(RegistryTest, QueryFollowsTheSizeProtocol) {
    Key k = create(HKEY_CURRENT_USER, "Software\\Q");
    ASSERT_EQ(write_string(k, "s", "hello"), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // With no buffer, the call reports the type and the size needed: 5 bytes for hello, with no
    // terminator counted.
    ASSERT_EQ(RegQueryValueEx(k, "s", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 5u);
    std::uint8_t small[2];
    size = sizeof small;
    // A buffer that is too small gets ERROR_MORE_DATA, and size is rewritten to the 5 bytes
    // needed.
    EXPECT_EQ(RegQueryValueEx(k, "s", nullptr, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(RegQueryValueEx(k, "missing", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    Key missing;
    EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software\\Nope", missing), ERROR_FILE_NOT_FOUND);
    // A Key whose open failed is refused as an invalid handle, not reported as a missing value.
    EXPECT_EQ(RegQueryValueEx(missing, "s", &type, nullptr, &size), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, EnumeratesAndDeletes) {
    create(HKEY_CURRENT_USER, "Software\\E\\a");
    create(HKEY_CURRENT_USER, "Software\\E\\b\\deep");
    Key e = create(HKEY_CURRENT_USER, "Software\\E");
    write_dword(e, "one", 1);
    write_dword(e, "two", 2);
    std::vector<std::string> keys, values;
    std::string name;
    // Both enumerations run until the first code other than success; subkeys come back as a then
    // b, and values as one then two.
    for (DWORD i = 0; RegEnumKey(e, i, name) == ERROR_SUCCESS; ++i) keys.push_back(name);
    for (DWORD i = 0; RegEnumValue(e, i, name, nullptr, nullptr) == ERROR_SUCCESS; ++i)
        values.push_back(name);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(values, (std::vector<std::string>{"one", "two"}));
    // RegDeleteKey refuses a key with subkeys. RegDeleteTree removes it together with deep below
    // it, which the final open confirms.
    EXPECT_EQ(RegDeleteKey(e, "b"), ERROR_KEY_HAS_CHILDREN);
    EXPECT_EQ(RegDeleteTree(e, "b"), ERROR_SUCCESS);
    // Value names match without case, so ONE deletes one, and a second delete finds nothing.
    EXPECT_EQ(RegDeleteValue(e, "ONE"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(e, "one"), ERROR_FILE_NOT_FOUND);
    Key gone;
    EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software\\E\\b\\deep", gone), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ClassesRootMergesUserOverMachine) {
    Key m = create(HKEY_LOCAL_MACHINE, "Software\\Classes\\.zip");
    write_string(m, "", "MachineZip");
    write_string(m, "Content Type", "application/zip");
    Key u = create(HKEY_CURRENT_USER, "Software\\Classes\\.zip");
    write_string(u, "", "UserZip");
    // For the same value the user's key wins over the machine's, and a value that only the machine
    // has still shows through the merged view.
    EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, ".ZIP", ""), "UserZip");
    EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, ".zip", "Content Type"), "application/zip");

    // A new classes key goes to the machine when it may be written, else to the user.
    Key c;
    // While the machine hive is writable, a new classes key lands under HKEY_LOCAL_MACHINE's
    // Software\Classes.
    ASSERT_EQ(RegCreateKey(HKEY_CLASSES_ROOT, "Machine.Class", c), ERROR_SUCCESS);
    write_string(c, "", "m");
    EXPECT_EQ(read_string(HKEY_LOCAL_MACHINE, "Software\\Classes\\Machine.Class", ""), "m");
    // Setting TRIMLY_MACHINE_READONLY to 1 makes the machine hive read-only. The next new classes
    // key therefore goes to the user's Software\Classes and still reads back through the merged
    // view.
    ScopedEnv readonly("TRIMLY_MACHINE_READONLY", "1");
    ASSERT_EQ(RegCreateKey(HKEY_CLASSES_ROOT, "User.Class", c), ERROR_SUCCESS);
    write_string(c, "", "u");
    EXPECT_EQ(read_string(HKEY_CURRENT_USER, "Software\\Classes\\User.Class", ""), "u");
    EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, "User.Class", ""), "u");
}

TEST_F(RegistryTest, MachineHiveRefusesWritesItsUserCannotMake) {
    Key k = create(HKEY_LOCAL_MACHINE, "Software\\Policy");
    write_dword(k, "v", 1);
    std::string before = read_file(env.machine_hive());
    ScopedEnv readonly("TRIMLY_MACHINE_READONLY", "1");
    // Both a change to an existing value and a new key are refused. The machine file stays byte
    // for byte as it was, with v still 1.
    EXPECT_EQ(write_dword(k, "v", 2), ERROR_ACCESS_DENIED);
    Key other;
    EXPECT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\Other", other), ERROR_ACCESS_DENIED);
    EXPECT_EQ(read_file(env.machine_hive()), before);
    EXPECT_EQ(get(HKEY_LOCAL_MACHINE, "Software\\Policy", "v").data,
              (std::vector<std::uint8_t>{1, 0, 0, 0}));
}

TEST_F(RegistryTest, MalformedHiveIsReportedAndNeverEmptied) {
    const std::string bad =
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\A]\n"
        "\"good\"=\"1\"\n\"broken\" \"no equals\"\n";
    write_file(env.user_hive(), bad);
    Key k;
    // Opening and creating both fail with ERROR_BADDB, hive_error names the line, and the file is
    // never rewritten.
    EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software\\A", k), ERROR_BADDB);
    EXPECT_NE(hive_error(HKEY_CURRENT_USER).find("line 5"), std::string::npos)
        << hive_error(HKEY_CURRENT_USER);
    EXPECT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\B", k), ERROR_BADDB);
    EXPECT_EQ(read_file(env.user_hive()), bad);

    // A file without the header is refused the same way.
    write_file(env.user_hive(), "this is not a registry file\n");
    EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software", k), ERROR_BADDB);
    EXPECT_EQ(error_text(ERROR_BADDB), "The configuration registry database is corrupt.");
}

TEST_F(RegistryTest, ReadsRegeditStyleFilesWithContinuationLines) {
    // Besides CRLF endings and a comment line, the hex list for bin runs onto the next line after
    // a trailing backslash and is read as the single list 01 02 03 04. The @ names the default
    // value.
    write_file(env.user_hive(),
               "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
               "; exported\r\n[HKEY_CURRENT_USER\\Software\\R]\r\n"
               "\"bin\"=hex:01,02,\\\r\n  03,04\r\n@=\"d\"\r\n");
    EXPECT_EQ(get(HKEY_CURRENT_USER, "Software\\R", "bin").data,
              (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(get(HKEY_CURRENT_USER, "Software\\R", "").data, bytes("d"));
}

// Joins the given number of copies of name with backslashes; deep_path(3) is k\k\k, and zero
// levels give an empty path.
std::string deep_path(int levels, std::string_view name = "k") {
    std::string path;
    for (int i = 0; i < levels; ++i) {
        if (i) path += '\\';
        path += name;
    }
    return path;
}

std::string hive_with_key(const std::string& path) {
    return "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\" + path +
           "]\n\"v\"=\"1\"\n";
}

std::string repeat(std::string_view s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// error holds the expected message that follows the hive path and the line prefix; an empty error
// means the path is within the limits.
struct KeyLimitCase {
    const char* label;
    std::string path;
    std::string error;  // "" when the key is fine
};

class KeyLimitTest : public ::testing::TestWithParam<KeyLimitCase> {
  protected:
    IsolatedEnvironment env;
};

// The registry's own limits hold for a hive file and for a program alike, so one stray
// line cannot make every later read and write of the session crawl.
TEST_P(KeyLimitTest, KeyLineWithinTheLimitsIsReadOtherwiseReportedWithItsLine) {
    const KeyLimitCase& c = GetParam();
    const std::string text = hive_with_key(c.path);
    write_file(env.user_hive(), text);
    Key k;
    // Within the limits, the key reads back. Another key's write then makes the hive be written
    // again, and the long path is still in the file and reads the same.
    if (c.error.empty()) {
        ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, c.path, k), ERROR_SUCCESS);
        EXPECT_EQ(get(HKEY_CURRENT_USER, c.path, "v").data, bytes("1"));
        // Written back, the file reads the same.
        write_string(create(HKEY_CURRENT_USER, "Other"), "w", "2");
        EXPECT_EQ(get(HKEY_CURRENT_USER, c.path, "v").data, bytes("1"));
        EXPECT_NE(read_file(env.user_hive()).find(c.path), std::string::npos);
    } else {
        // Once the hive holds a bad line, even an unrelated key cannot be opened.
        EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Other", k), ERROR_BADDB);
        EXPECT_EQ(hive_error(HKEY_CURRENT_USER).substr(env.user_hive().string().size()),
                  ": line 3: " + c.error);
        // The refused file is left exactly as written.
        EXPECT_EQ(read_file(env.user_hive()), text);
    }
}

// The same path asked of the registry by a program: refused before anything is written.
TEST_P(KeyLimitTest, CreatingAKeyBeyondTheLimitsIsRefused) {
    const KeyLimitCase& c = GetParam();
    Key k;
    // A program's path is checked against the same limits before any write, so each refused case
    // ends with no hive file created at all.
    EXPECT_EQ(RegCreateKey(HKEY_CURRENT_USER, c.path, k),
              c.error.empty() ? ERROR_SUCCESS : ERROR_BAD_PATHNAME);
    Key classes;
    // Classes keys sit under Software\Classes, so each refused path is refused through that view
    // too.
    if (!c.error.empty()) {
        EXPECT_FALSE(std::filesystem::exists(env.user_hive()));
        // Through the merged classes view, whose keys live two levels deeper.
        EXPECT_EQ(RegCreateKey(HKEY_CLASSES_ROOT, c.path, classes), ERROR_BAD_PATHNAME);
    }
}

// 512 levels pass and 513 fail. Names count characters, not bytes, so 255 two-byte characters (510
// bytes) pass while 256 one-byte ones fail with the first 40 characters and dots. The last path is
// A, an empty name, then B.
INSTANTIATE_TEST_SUITE_P(
    Limits, KeyLimitTest,
    ::testing::Values(
        KeyLimitCase{"depth_512_is_read", deep_path(512), ""},
        KeyLimitCase{"depth_513_is_refused", deep_path(513), "key path deeper than 512 levels"},
        KeyLimitCase{"name_of_255_characters_is_read", "A\\" + std::string(255, 'n'), ""},
        KeyLimitCase{"name_of_255_two_byte_characters_is_read", "A\\" + repeat("\xc3\xa9", 255),
                     ""},
        KeyLimitCase{"name_of_256_characters_is_refused", "A\\" + std::string(256, 'n'),
                     "key name longer than 255 characters: " + std::string(40, 'n') + "..."},
        KeyLimitCase{"empty_name_is_refused", "A\\\\B", "empty key name in A\\\\B"}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

TEST_F(RegistryTest, ClassesViewCountsTheLevelsOfItsRealKey) {
    Key k;
    // The real key adds Software\Classes, so 510 levels become 512 and pass, while 511 become 513
    // and fail.
    EXPECT_EQ(RegCreateKey(HKEY_CLASSES_ROOT, deep_path(510), k), ERROR_SUCCESS);
    EXPECT_EQ(RegCreateKey(HKEY_CLASSES_ROOT, deep_path(511), k), ERROR_BAD_PATHNAME);
}

// A text that contains "=hex" and ends with a backslash is one line, not the start of a
// continued hex list that swallows the next value.
TEST_F(RegistryTest, TextEndingInABackslashIsNotAContinuedHexList) {
    Key k = create(HKEY_CURRENT_USER, "Software\\Paths");
    // The text holds =hex and ends with a backslash. Written as a quoted string, it must not read
    // as a hex list that continues onto the next line and absorbs next.
    ASSERT_EQ(write_string(k, "tools", "C:\\tools=hex\\"), ERROR_SUCCESS);
    ASSERT_EQ(write_string(k, "next", "kept"), ERROR_SUCCESS);
    // The appended comment makes the reads below parse the file again.
    write_file(env.user_hive(), read_file(env.user_hive()) + "; touched\n");
    EXPECT_EQ(get(HKEY_CURRENT_USER, "Software\\Paths", "tools").data, bytes("C:\\tools=hex\\"));
    EXPECT_EQ(get(HKEY_CURRENT_USER, "Software\\Paths", "next").data, bytes("kept"));
}

// Found by fuzzing: a value name cut short by a backslash at the line's end threw from
// the parser instead of being reported.
TEST_F(RegistryTest, ValueNameEndingInABackslashIsReportedWithItsLine) {
    write_file(env.user_hive(),
               "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"name\\\n");
    Key k;
    EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "A", k), ERROR_BADDB);
    EXPECT_NE(hive_error(HKEY_CURRENT_USER).find(": line 3: "), std::string::npos)
        << hive_error(HKEY_CURRENT_USER);
}

// Another program changes the hive while this one holds it read: every way of changing
// it is seen by the next read, and a write afterwards keeps the other's value. Values
// of one length keep the file's size; an old time stamp is what lets a reader trust
// the file's stamp instead of reading it.
TEST_F(RegistryTest, WhatAnotherProgramWritesIsSeenByTheNextRead) {
    // The values one, two and six have the same length, so each change keeps the file's size.
    const auto hive_with = [](std::string_view value) {
        return "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\S]\n"
               "\"v\"=\"" +
               std::string(value) + "\"\n";
    };
    // Sets both the access and the modification time an hour back, so a later change made with age
    // is not marked by a recent stamp, and with equal sizes not by size either.
    const auto age = [](const std::filesystem::path& p) {
        const timespec an_hour_ago[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), an_hour_ago, 0), 0);
    };
    struct Case {
        const char* how;
        bool aged_before;
        std::function<void(const std::filesystem::path&, const std::string&)> change;
    };
    // Writes the new text to a sibling file and renames it over the hive, so the hive becomes a
    // different file; with aged, that file gets the old time first.
    const auto replace = [&](bool aged) {
        return [&, aged](const std::filesystem::path& p, const std::string& text) {
            const auto other = p.string() + ".other";
            write_file(other, text);
            if (aged) age(other);
            ASSERT_EQ(::rename(other.c_str(), p.c_str()), 0);
        };
    };
    // Rewrites the same file in place; with aged, its time is set back again after the write.
    const auto in_place = [&](bool aged) {
        return [&, aged](const std::filesystem::path& p, const std::string& text) {
            write_file(p, text);
            if (aged) age(p);
        };
    };
    const std::vector<Case> cases = {
        {"renamed over it at once", false, replace(false)},
        {"renamed over an old file", true, replace(false)},
        {"an old file renamed over an old file", true, replace(true)},
        {"written in place at once", false, in_place(false)},
        {"written in place with its old time kept", true, in_place(true)},
    };
    // The hive starts at one and is read twice, so the second read may come from what was held.
    // After the change to two, the next read must see two. A write of another value must then keep
    // two in the file rather than the held one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        write_file(env.user_hive(), hive_with("one"));
        if (c.aged_before) age(env.user_hive());
        EXPECT_EQ(read_string(HKEY_CURRENT_USER, "Software\\S", "v"), "one");
        EXPECT_EQ(read_string(HKEY_CURRENT_USER, "Software\\S", "v"), "one");
        c.change(env.user_hive(), hive_with("two"));
        EXPECT_EQ(read_string(HKEY_CURRENT_USER, "Software\\S", "v"), "two");
        Key k = create(HKEY_CURRENT_USER, "Software\\S");
        EXPECT_EQ(write_string(k, "w", "mine"), ERROR_SUCCESS);
        EXPECT_EQ(read_string(HKEY_CURRENT_USER, "Software\\S", "v"), "two");
        EXPECT_NE(read_file(env.user_hive()).find("\"v\"=\"two\""), std::string::npos);

        // A second change, to six, is seen as well, and after the file is deleted the value reads
        // as empty.
        c.change(env.user_hive(), hive_with("six"));
        EXPECT_EQ(read_string(HKEY_CURRENT_USER, "Software\\S", "v"), "six");
        ASSERT_EQ(::unlink(env.user_hive().c_str()), 0);
        EXPECT_EQ(read_string(HKEY_CURRENT_USER, "Software\\S", "v"), "");
    }
}

// Several processes writing the same hive at once: every write lands.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
    // Four children, each with its own key p0 to p3, write 25 DWORD values each to the same user
    // hive.
    constexpr int kProcs = 4, kWrites = 25;
    std::vector<pid_t> kids;
    for (int p = 0; p < kProcs; ++p) {
        pid_t pid = ::fork();
        if (pid == 0) {
            for (int i = 0; i < kWrites; ++i) {
                Key k;
                // Any nonzero code ends the child with status 1, which the parent checks. _exit
                // skips exit handlers and static destructors, so the forked copy of the test
                // runner does not run its own shutdown.
                if (RegCreateKey(HKEY_CURRENT_USER, "Software\\C\\p" + std::to_string(p), k) ||
                    write_dword(k, "v" + std::to_string(i), DWORD(i)))
                    ::_exit(1);
            }
            ::_exit(0);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // data[0] is the low byte of the little-endian DWORD, and it equals i because every i is below
    // 256.
    for (int p = 0; p < kProcs; ++p)
        for (int i = 0; i < kWrites; ++i)
            EXPECT_EQ(get(HKEY_CURRENT_USER, "Software\\C\\p" + std::to_string(p),
                          "v" + std::to_string(i))
                          .data[0],
                      i);
}

// A writer killed at any moment leaves the old content or the new, never neither.
TEST_F(RegistryTest, KilledWriterLeavesAWholeHive) {
    // A 20000-byte value sets the smallest size that any whole version of big can have.
    Key k = create(HKEY_CURRENT_USER, "Software\\Crash");
    write_string(k, "big", std::string(20000, 'x'));
    // Eight rounds kill the child after 2, 5, 8 and so on up to 23 ms, so the kill lands at
    // different points of a write.
    for (int round = 0; round < 8; ++round) {
        pid_t pid = ::fork();
        if (pid == 0) {
            // The child rewrites counter and big without end until it is killed. big's length
            // varies from 20000 to 20006, and its letter cycles through the alphabet.
            for (DWORD i = 0;; ++i) {
                Key kk;
                RegCreateKey(HKEY_CURRENT_USER, "Software\\Crash", kk);
                write_dword(kk, "counter", i);
                write_string(kk, "big", std::string(20000 + i % 7, char('a' + i % 26)));
            }
        }
        ::usleep(2000 + round * 3000);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // After each kill the hive still parses without error and big has at least 20000 bytes, so
        // it holds either a finished old write or a finished new one.
        Value big = get(HKEY_CURRENT_USER, "Software\\Crash", "big");
        EXPECT_GE(big.data.size(), 20000u);
        EXPECT_EQ(hive_error(HKEY_CURRENT_USER), "");
    }
}

}  // namespace
