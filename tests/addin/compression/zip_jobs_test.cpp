// The zip job runner against real archives, a real settings hive and the real log.
#include "addin/compression/zip_jobs.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>

#include "addin/compression/file_names.h"
#include "addin/core/settings.h"
#include "platform/base/format.h"
#include "tests/support/error_log.h"
#include "tests/support/pinned_locale.h"
#include "tests/support/testing.h"

namespace fs = std::filesystem;
using namespace trimly;
using testing_support::IsolatedEnvironment;
using testing_support::read_file;
using testing_support::run_command;
using testing_support::ScopedEnv;
using testing_support::shell_quote;
using testing_support::write_file;

namespace {

// Lists entry names in archive order. It opens the archive, then takes one next-entry step per
// counted entry, stopping at the first step that fails. An archive that cannot be opened gives an
// empty list.
std::vector<std::string> names_in(const fs::path& archive) {
    platform::zip::UnzipControl u;
    u.archive_path = archive;
    std::vector<std::string> out;
    if (u.run(platform::zip::unzip_action::kOpen) != 0) return out;
    for (int i = 0; i < u.count && u.run(platform::zip::unzip_action::kNext) == 0; ++i)
        out.push_back(u.entry.name);
    return out;
}

// Each test gets its own settings and log in an isolated environment. The event log is turned off,
// and the locale is pinned so the creation line's date has a fixed form.
class ZipJobs : public ::testing::Test {
  protected:
    IsolatedEnvironment env;
    ScopedEnv no_event_log{"TRIMLY_EVENTLOG", "0"};
    platform::ScopedFormatLocale pin{testing_support::pinned_locale("en_US.UTF-8")};
    ZipJobState state;
    fs::path work = env / "work";
    fs::path archive = work / "out.zip";

    void SetUp() override { fs::create_directories(work); }

    fs::path file(const std::string& name, const std::string& content) {
        fs::path p = work / name;
        write_file(p, content);
        return p;
    }
    std::string log() { return addin_testing::error_log_text(); }
    // `unzip -z` prints the archive comment, which is where the creation line and any chosen
    // comment end up.
    std::string comment(const fs::path& a) {
        return run_command("unzip -z " + shell_quote(a)).output;
    }
};

// The path is passed without quotes even though it contains a blank, so ZipFiles must quote it
// itself to get the single entry "my notes.txt".
TEST_F(ZipJobs, ASinglePathWithBlanksIsQuotedAndZippedWithTheCreationLine) {
    auto a = file("my notes.txt", "some notes");
    ASSERT_EQ(ZipFiles(state, archive.string(), a.string(), 5), 0);
    EXPECT_EQ(run_command("unzip -t " + shell_quote(archive)).status, 0);
    EXPECT_EQ(names_in(archive), std::vector<std::string>{"my notes.txt"});
    EXPECT_NE(comment(archive).find("Created by Tern Hill Trimly 2.2.2321 on "), std::string::npos)
        << comment(archive);
}

TEST_F(ZipJobs, BlanksAroundASinglePathAreNotPartOfTheName) {
    auto a = file("notes.txt", "some notes");
    // Two blanks before and one after the path are trimmed, so the entry is "notes.txt" and not a
    // name with spaces.
    ASSERT_EQ(ZipFiles(state, archive.string(), "  " + a.string() + " ", 5), 0);
    EXPECT_EQ(names_in(archive), std::vector<std::string>{"notes.txt"});
}

// The expected output shows each control character (escape, bell, CR, LF) as a blank. The single
// high byte comes back as a two-byte UTF-8 sequence.
TEST_F(ZipJobs, ACommentTheFormatCannotCarryAsItIsIsWrittenReadably) {
    auto a = file("a.txt", "first");
    ArchiveChoices choices;
    choices.comment_on = true;
    // A pasted escape sequence and a bell, then a Western text from an older program.
    choices.comment = "see\x1b[1m here\x07\r\nCaf\xe9 menu";
    ASSERT_EQ(ZipFiles(state, archive.string(), a.string(), 5, &choices), 0);
    const std::string shown = comment(archive);
    EXPECT_NE(shown.find("see [1m here "), std::string::npos) << shown;
    EXPECT_NE(shown.find("Caf\xc3\xa9 menu"), std::string::npos) << shown;
}

TEST_F(ZipJobs, CreationLineUsesTheGeneralDate) {
    using namespace std::chrono;
    // 13:15:17 on 14 December 2000 is shown in the pinned en_US general date as 12/14/2000 1:15:17
    // PM. The hour has no leading zero and uses a 12-hour clock.
    auto when = local_days{2000y / 12 / 14} + 13h + 15min + 17s;
    EXPECT_EQ(CreationLine(when), "Created by Tern Hill Trimly 2.2.2321 on 12/14/2000 1:15:17 PM");
}

// The second job uses level 1 and the first used level 9. The second adds to the archive instead
// of replacing it, and the result still tests clean.
TEST_F(ZipJobs, ASecondZipFilesOnTheSameArchiveKeepsBothFiles) {
    auto a = file("a.txt", "first");
    auto b = file("b.txt", "second");
    ASSERT_EQ(ZipFiles(state, archive.string(), "\"" + a.string() + "\"", 9), 0);
    ASSERT_EQ(ZipFiles(state, archive.string(), "\"" + b.string() + "\"", 1), 0);
    EXPECT_EQ(names_in(archive), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(run_command("unzip -t " + shell_quote(archive)).status, 0);
}

// The choices handed to a job protect its archives; a job handed none gets neither.
TEST_F(ZipJobs, AnItemsPasswordAndCommentServeTheArchivesTheyAreHandedTo) {
    auto a = file("a.txt", std::string(5000, 'a'));
    ArchiveChoices choices;
    choices.password = "pass word";
    choices.comment_on = true;
    choices.comment = "Please read";
    ASSERT_EQ(ZipFiles(state, archive.string(), a.string(), 5, &choices), 0);
    // The password reaches the archive but is cleared from the control once the job ends.
    EXPECT_EQ(state.dz.zipctrl.password, "");  // not kept in the control
    // Both unzip and 7z accept the password, including its blank, and a wrong password is refused.
    EXPECT_EQ(run_command("unzip -t -P 'pass word' " + shell_quote(archive)).status, 0);
    EXPECT_EQ(run_command("7z t '-ppass word' " + shell_quote(archive)).status, 0);
    EXPECT_NE(run_command("unzip -t -P wrong " + shell_quote(archive)).status, 0);
    std::string c = comment(archive);
    EXPECT_NE(c.find("Created by Tern Hill Trimly 2.2.2321 on "), std::string::npos);
    std::string bytes = read_file(archive);  // the comment ends the file
    // "\r\nPlease read" is 13 bytes (2 for CR LF, 11 for the text). The chosen comment follows the
    // creation line and ends the file.
    EXPECT_EQ(bytes.substr(bytes.size() - 13), "\r\nPlease read");

    // A job on another archive with no choices passed gets neither the earlier password nor the
    // earlier comment.
    fs::path second = work / "second.zip";
    ASSERT_EQ(ZipFiles(state, second.string(), a.string(), 5), 0);
    EXPECT_EQ(run_command("unzip -t -P '' " + shell_quote(second)).status, 0);  // no password
    EXPECT_EQ(comment(second).find("Please read"), std::string::npos);
    // the log never sees a password
    EXPECT_EQ(log().find("pass word"), std::string::npos);
}

// Default choices have an empty password, and an empty password means no encryption, so an empty
// -P still tests clean.
TEST_F(ZipJobs, AnEmptyItemPasswordTurnsEncryptionOff) {
    auto a = file("a.txt", "x");
    ArchiveChoices choices;
    ASSERT_EQ(ZipFiles(state, archive.string(), a.string(), 5, &choices), 0);
    EXPECT_EQ(run_command("unzip -t -P '' " + shell_quote(archive)).status, 0);
}

// Code 18 comes back from ZipFiles and is logged with its text as a warning.
TEST_F(ZipJobs, AFailureIsLoggedAsAWarningAndReturned) {
    auto a = file("a.txt", "x");
    ASSERT_EQ(ZipFiles(state, archive.string(), a.string(), 5), 0);
    std::string before = read_file(archive);
    state.blnFolderRun = true;
    EXPECT_EQ(ZipFiles(state, archive.string(), (work / "missing.txt").string(), 5), 18);
    EXPECT_NE(log().find("Procedure: ZipFiles Error#: 18 Description: Could not open a specified "
                         "file to read\r\n"),
              std::string::npos)
        << log();
    // The failed job leaves the existing archive unchanged byte for byte.
    EXPECT_EQ(read_file(archive), before);
    // `blnFolderRun` is set, yet the failure means no entry sizes are summed.
    EXPECT_EQ(state.lngOrigBytes, 0);  // no summing after a failure
}

// With Check on, the fallback Level 1 list is written to the Block setting. The warning entry is
// appended after the entries that were zipped.
TEST_F(ZipJobs, CheckWritesTheFallbackListAndMarksTheArchive) {
    WriteUserSetting("Check", platform::Variant(std::int32_t{1}), REG_DWORD);
    auto a = file("SETUP.EXE", "MZ pretend program");
    auto b = file("readme.txt", "read me");
    ASSERT_EQ(ZipFiles(state, archive.string(), "\"" + a.string() + "\" \"" + b.string() + "\"", 5),
              0);
    EXPECT_EQ(ReadUserSetting("Block").as_text(), kFallbackLevel1List);
    EXPECT_EQ(names_in(archive),
              (std::vector<std::string>{"SETUP.EXE", "readme.txt", kLevel1WarningEntry}));
    EXPECT_EQ(run_command("unzip -t " + shell_quote(archive)).status, 0);

    // a later job on the same archive renews the one warning entry
    auto c = file("macro.vbs", "x");
    // The later job's file goes after the warning entry. The archive keeps a single warning entry,
    // and its text now names macro.vbs.
    ASSERT_EQ(ZipFiles(state, archive.string(), c.string(), 5), 0);
    EXPECT_EQ(names_in(archive), (std::vector<std::string>{"SETUP.EXE", "readme.txt",
                                                           kLevel1WarningEntry, "macro.vbs"}));
    EXPECT_NE(run_command("unzip -p " + shell_quote(archive) + " '" + kLevel1WarningEntry + "'")
                  .output.find("macro.vbs"),
              std::string::npos);
}

// An archive made by the zip command line, carrying a sender's comment, gets the warning entry
// added after its own entries. Its comment then holds the warning text.
TEST_F(ZipJobs, TheWarningGoesIntoAReceivedArchive) {
    // an archive made by another program, as it arrives by mail
    auto a = file("SETUP.EXE", "MZ pretend program");
    auto b = file("notes.txt", "notes");
    auto c = file("x.c", "int main;");
    fs::path received = work / "received.zip";
    ASSERT_EQ(
        run_command("cd " + shell_quote(work) +
                    " && echo 'sender comment' | zip -q -z received.zip SETUP.EXE notes.txt x.c")
            .status,
        0);
    // SETUP.EXE and x.c match the list, so CheckZipContent returns true. notes.txt does not match.
    ASSERT_TRUE(CheckZipContent(state, received.string(), kFallbackLevel1List));

    EXPECT_EQ(run_command("unzip -t " + shell_quote(received)).status, 0);
    EXPECT_EQ(names_in(received),
              (std::vector<std::string>{"SETUP.EXE", "notes.txt", "x.c", kLevel1WarningEntry}));
    const std::string expected =
        "Tern Hill Trimly Level 1 Attachment Warning\r\n"
        "This Zip file contains Level 1 files.\r\n"
        "Level 1 files contain potentially harmful content.\r\n"
        "Take appropriate precautions before opening these files.\r\n"
        "File Name(s):\r\n"
        "SETUP.EXE\r\n"
        "x.c\r\n";  // x.c is listed: ".c" is the start of ".chm"
    EXPECT_EQ(
        run_command("unzip -p " + shell_quote(received) + " '" + kLevel1WarningEntry + "'").output,
        expected);
    EXPECT_NE(comment(received).find("Take appropriate precautions"), std::string::npos);
    // Entries without a match are left readable and unchanged.
    EXPECT_EQ(run_command("unzip -p " + shell_quote(received) + " notes.txt").output, "notes");
}

// CheckZipContent returns false and changes nothing in three cases: no matching entries, no
// entries at all, and no file.
TEST_F(ZipJobs, NoWarningWithoutLevel1EntriesOrEntries) {
    auto b = file("notes.txt", "notes");
    ASSERT_EQ(ZipFiles(state, archive.string(), b.string(), 5), 0);
    std::string before = read_file(archive);
    EXPECT_FALSE(CheckZipContent(state, archive.string(), kFallbackLevel1List));
    EXPECT_EQ(read_file(archive), before);

    // an archive without entries: one next-entry step that fails, and no warning
    fs::path empty = work / "empty.zip";
    // 22 bytes: the signature followed by zeroed fields, an archive that lists no entries.
    write_file(empty, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    EXPECT_FALSE(CheckZipContent(state, empty.string(), kFallbackLevel1List));
    EXPECT_EQ(fs::file_size(empty), 22u);
    // Summing an archive with no entries adds nothing.
    SumZipEntrySizes(state, empty.string());
    EXPECT_EQ(state.lngOrigBytes, 0);

    EXPECT_FALSE(CheckZipContent(state, (work / "missing.zip").string(), kFallbackLevel1List));
}

// Sums are added per entry, and an entry is skipped when adding it would go past INT32_MAX.
TEST_F(ZipJobs, FolderRunsSumTheEntrySizesWithoutOverflow) {
    auto a = file("a.txt", std::string(10000, 'a'));
    auto b = file("b.txt", std::string(3000, 'b'));
    state.blnFolderRun = true;
    ASSERT_EQ(ZipFiles(state, archive.string(), "\"" + a.string() + "\" \"" + b.string() + "\"", 9),
              0);
    EXPECT_EQ(state.lngOrigBytes, 13000);
    EXPECT_GT(state.lngCompBytes, 0);
    EXPECT_LT(state.lngCompBytes, 13000);

    std::int32_t comp = state.lngCompBytes;
    // Starting at INT32_MAX - 12000, adding 10000 gives INT32_MAX - 2000. Adding 3000 more would
    // pass the limit by 1000, so that entry is skipped.
    state.lngOrigBytes = INT32_MAX - 12000;  // 10000 fits, 3000 more would not
    SumZipEntrySizes(state, archive.string());
    EXPECT_EQ(state.lngOrigBytes, INT32_MAX - 12000 + 10000);
    // The compressed total is still added for both entries, so starting from `comp` it reaches
    // twice `comp`.
    EXPECT_EQ(state.lngCompBytes, 2 * comp);
}

TEST(ZipJobTexts, ErrorTexts) {
    EXPECT_EQ(ZipErrorText(2), "Unexpected end of zip file");
    EXPECT_EQ(ZipErrorText(9), "User interrupt or termination");
    EXPECT_EQ(ZipErrorText(15), "Couldn't open to write");
    EXPECT_EQ(ZipErrorText(21), "Improper use of a Multi-Volume Zip file");
    // Codes outside the known table, including 0 and negatives, give the generic text.
    for (std::int16_t code : {0, 1, 22, 48, -1})
        EXPECT_EQ(ZipErrorText(code), "Unknown error") << code;
}

TEST(ZipJobTexts, LevelFromSetting) {
    struct Case {
        platform::Variant setting;
        std::int16_t level;
    };
    // Only the exact lowercase settings map to 9, 3 and 1. Empty, null, uppercase and numeric
    // values all fall back to level 5.
    for (const auto& c : {Case{"-ex", 9}, Case{"-ef", 3}, Case{"-es", 1}, Case{"", 5},
                          Case{platform::Variant(), 5}, Case{"-EX", 5}, Case{std::int32_t{9}, 5}})
        EXPECT_EQ(CompressionLevel(c.setting), c.level) << c.setting.as_text();
}

}  // namespace
