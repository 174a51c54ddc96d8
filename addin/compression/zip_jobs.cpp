/*
 * Drives the zip engine controls kept in `state.dz` for the add-in's three archive jobs. ZipFiles
 * resets the zip control, quotes the path list and sets the archive comment, plus a password when
 * one is chosen. It runs the add, and on success may call CheckZipContent and SumZipEntrySizes on
 * the same archive. Those two share one unzip control: each resets it, opens the archive, walks
 * the entries with "next" and clears the control. Failed codes are logged through log_code with
 * ZipErrorText's wording.
 */
#include "addin/compression/zip_jobs.h"

#include <algorithm>
#include <ctime>

#include "addin/compression/file_names.h"
#include "addin/core/error_line.h"
#include "addin/core/error_log.h"
#include "addin/core/setting_names.h"
#include "addin/core/settings.h"
#include "addin/core/version.h"
#include "platform/base/format.h"
#include "platform/base/resume.h"
#include "platform/base/text.h"

namespace trimly {

using platform::step;
using namespace platform::zip;

namespace {

constexpr const char* kCrLf = "\r\n";

// Every failure is logged under the procedure name "ZipFiles", also when CheckZipContent is the
// caller; only the event type differs.
void log_code(std::int16_t code, std::int32_t event_type) {
    LogError(ErrorLine("ZipFiles", code, ZipErrorText(code)), event_type);
}

}  // namespace

// This is the first line of every archive comment ZipFiles writes. The version parts are joined
// with dots.
std::string CreationLine(platform::LocalTime when) {
    return "Created by Tern Hill Trimly " + std::to_string(kVersionMajor) + "." +
           std::to_string(kVersionMinor) + "." + std::to_string(kVersionRevision) + " on " +
           platform::format_general_date(when);
}

// The setting's text is compared exactly, so "-EX" or " -ex" gives the default 5.
std::int16_t CompressionLevel(const platform::Variant& setting) {
    std::string s = setting.as_text();
    if (s == "-ex") return 9;
    if (s == "-ef") return 3;
    if (s == "-es") return 1;
    return 5;
}

// clear() comes first so that nothing left by the previous job on this shared control, such as
// encryption or text content, carries into the next one.
void ResetZipControl(ZipControl& zip, std::int16_t level) {
    zip.clear();
    for (int id : zip_member::kNeutralSwitches) zip.set(id, true);
    zip.no_folder_names = true;
    zip.level = level;
}

void ResetUnzipControl(UnzipControl& unzip) {
    unzip.clear();
    for (int id : unzip_member::kNeutralSwitches) unzip.set(id, true);
    unzip.no_folder_names = true;
    unzip.index = -1;
}

std::int16_t ZipFiles(ZipJobState& state, std::string_view archive, std::string_view item_list,
                      std::int16_t level, const ArchiveChoices* choices) {
    ZipControl& zip = state.dz.zipctrl;
    // 1
    ResetZipControl(zip, level);
    // 2: a single path with blanks reaches the engine as one item; blanks around the
    // list are not part of any name
    std::string list(platform::trim_blanks(item_list));
    // Only the first character is tested, so a list that starts with a quote is taken as already
    // quoted. For example, `  /tmp/a b.doc ` becomes `"/tmp/a b.doc"`, and an empty list becomes
    // `""`.
    if (list.substr(0, 1) != "\"") list = "\"" + list + "\"";
    // 3
    zip.archive_path = std::string(archive);
    zip.item_list = list;
    // 4
    zip.comment_on = true;
    std::string creation;
    step([&] { creation = CreationLine(platform::now_local()); });
    // With an item comment "See attached", the archive comment is the creation line, then CR LF,
    // then "See attached".
    if (choices && choices->comment_on)
        zip.comment = creation + kCrLf + choices->comment;
    else
        zip.comment = creation;
    // 5
    if (choices && !choices->password.empty()) {
        zip.encrypt = true;
        zip.password = choices->password;
    }
    // 6
    std::int16_t code = zip.run(zip_action::kAdd);
    // The password is cleared from the shared control right after the run, whatever the result, so
    // the next job on it starts without it.
    zip.clear_password();
    if (code == 0) {
        // 7
        bool check = false;
        // "Check" is read on every call, so a change takes effect with the next archive.
        step([&] { check = ReadUserSetting(setting::kCheck).as_bool(); });
        if (check) {
            std::string level1;
            step([&] { level1 = ReadLevel1List(); });
            // The result is not used here; CheckZipContent logs its own marking failure.
            CheckZipContent(state, archive, level1);
        }
        // 8
        if (state.blnFolderRun) SumZipEntrySizes(state, archive);
    } else {
        // 9
        log_code(code, kEventWarning);
    }
    // 10
    return code;
}

// The entry names are judged first, then the archive is written, so the unzip control must let go
// of it in between.
bool CheckZipContent(ZipJobState& state, std::string_view archive, std::string_view level1_list) {
    UnzipControl& unzip = state.dz.unzipctrl;
    // 1
    ResetUnzipControl(unzip);
    unzip.archive_path = std::string(archive);
    // The header lines come first; each matching entry name is added below them, one per line.
    std::string warning = std::string("Tern Hill Trimly Level 1 Attachment Warning") + kCrLf +
                          "This Zip file contains Level 1 files." + kCrLf +
                          "Level 1 files contain potentially harmful content." + kCrLf +
                          "Take appropriate precautions before opening these files." + kCrLf +
                          "File Name(s):" + kCrLf;
    // 2
    if (unzip.run(unzip_action::kOpen) != 0) return false;
    // 3: an entry that cannot be read has no name to judge, so the walk ends there
    std::int32_t count = unzip.count;
    bool found = false;
    std::int32_t i = 0;
    do {
        // The walk stops after `count` entries or at the first entry that cannot be read,
        // whichever comes first.
        if (unzip.run(unzip_action::kNext) != 0) break;
        const std::string& name = unzip.entry.name;
        if (ExtensionListed(name, level1_list)) {
            warning += name + kCrLf;
            found = true;
        }
    } while (++i < count);
    unzip.clear();  // lets go of the archive before it is written
    // 4
    if (!found) return false;
    // 5
    ZipControl& zip = state.dz.zipctrl;
    // The warning entry is always written at level 5, whatever level the archive was made with.
    ResetZipControl(zip, 5);
    zip.archive_path = std::string(archive);
    zip.content = warning;
    // The entry name is quoted, as in ZipFiles, so that its blanks keep it one item.
    zip.item_list = std::string("\"") + kLevel1WarningEntry + "\"";
    zip.comment_on = true;
    // The same text serves as the entry's content and as the archive comment, which replaces the
    // creation line.
    zip.comment = warning;
    std::int16_t code = zip.run(zip_action::kAddFromText);
    // 6
    if (code != 0) log_code(code, kEventError);
    // 7
    return true;
}

// The two totals grow independently. If only the original total would overflow, it stays put while
// the compressed total still grows.
void SumZipEntrySizes(ZipJobState& state, std::string_view archive) {
    UnzipControl& unzip = state.dz.unzipctrl;
    // 1
    ResetUnzipControl(unzip);
    unzip.archive_path = std::string(archive);
    if (unzip.run(unzip_action::kOpen) != 0) return;
    // 2: every entry counts, beyond 32,767 as well
    std::int32_t count = unzip.count;
    std::int32_t i = 0;
    do {
        if (unzip.run(unzip_action::kNext) != 0) break;
        // For example, a total of 2,147,483,600 plus an entry of 100 bytes would pass 32 bits, so
        // the total stays 2,147,483,600.
        if (auto sum = platform::checked_add(state.lngOrigBytes, unzip.entry.size))
            state.lngOrigBytes = *sum;
        if (auto sum = platform::checked_add(state.lngCompBytes, unzip.entry.compressed_size))
            state.lngCompBytes = *sum;
    } while (++i < count);
    unzip.clear();
}

// Codes 2 to 21 have their own text; 0, 1 and any other code give "Unknown error".
std::string ZipErrorText(std::int16_t code) {
    switch (code) {
        case 2:
            return "Unexpected end of zip file";
        case 3:
            return "Zip file structure error";
        case 4:
            return "Out of memory";
        case 5:
            return "Internal logic error";
        case 6:
            return "Entry too large to split";
        case 7:
            return "Invalid comment format";
        case 8:
            return "Zip test (-T) failed or out of memory";
        case 9:
            return "User interrupt or termination";
        case 10:
            return "Error using a temp file";
        case 11:
            return "Read or seek error";
        case 12:
            return "Nothing to do";
        case 13:
            return "Missing or empty zip file";
        case 14:
            return "Error writing to a file";
        case 15:
            return "Couldn't open to write";
        case 16:
            return "Bad command line";
        case 17:
            return "Could not complete operation";
        case 18:
            return "Could not open a specified file to read";
        case 19:
            return "Media error or Hardware failure";
        case 20:
            return "Invalid combination of control parameters";
        case 21:
            return "Improper use of a Multi-Volume Zip file";
        default:
            return "Unknown error";
    }
}

}  // namespace trimly
