// Extracting the selected entries, the overwrite prompt, and the extract-to folder
// history.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "platform/base/format.h"
#include "platform/base/resume.h"
#include "platform/base/text.h"
#include "shared/CFileInfo.h"
#include "viewer/logic/error_texts.h"
#include "viewer/logic/frm_overwrite.h"
#include "viewer/logic/frm_zip_shell.h"

namespace trimview {

using platform::step;
namespace sys = platform::system;
namespace zr = platform::zip::unzip_result;
namespace ua = platform::zip::unzip_action;
namespace um = platform::zip::unzip_member;

namespace {

// A stored name as a path below the extract-to folder: '/' between folders.
std::string stored_as_path(std::string stored) {
    // Anything from the first NUL on is dropped, and backslash separators become '/', so
    // "a\\b.txt" yields "a/b.txt".
    stored = stored.substr(0, stored.find('\0'));
    std::replace(stored.begin(), stored.end(), '\\', '/');
    return stored;
}

// The part after the last '/', or the whole path when it has none.
std::string file_part(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Adds a '/' only when needed: "x" with "y" and "x/" with "y" both give "x/y", and an empty folder
// gives just the name.
std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// A byte count with the locale's digit grouping, exact at any size.
std::string grouped(std::uint64_t n) {
    // A separator goes before each digit that has a multiple of three digits after it: for 1234567
    // (7 digits) it goes before positions 1 and 4, giving "1,234,567" with a comma separator.
    const std::string digits = std::to_string(n);
    const std::string sep = platform::format_locale()->thousands_separator();
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += sep;
        text += digits[i];
    }
    return text;
}

// Free bytes where a folder is (or would be created).
std::optional<std::uint64_t> free_bytes(std::filesystem::path folder) {
    std::error_code ec;
    // Walks up to the nearest existing ancestor, since the target folder may not exist yet:
    // "/home/u/new/sub" is measured at "/home/u" if that is the first one that exists. A relative
    // path can run out to empty, and the result is then unknown.
    while (!folder.empty() && !std::filesystem::exists(folder, ec)) {
        auto parent = folder.parent_path();
        if (parent == folder) break;
        folder = parent;
    }
    // Blocks available to unprivileged users times the fragment size gives the free bytes.
    struct statvfs vfs {};
    if (folder.empty() || ::statvfs(folder.c_str(), &vfs) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
}

}  // namespace

bool frmZipShell::enough_space_for(const std::vector<int>& rows) {
    // Sums the listed sizes of the selected entries; a row whose index falls outside listed_ adds
    // nothing.
    std::uint64_t needed = 0;
    for (int r : rows) {
        const int idx = selected_index(r);
        if (idx >= 0 && static_cast<size_t>(idx) < listed_.size())
            needed += listed_[static_cast<size_t>(idx)].size;
    }
    auto available = free_bytes(state_.ExtractToFolder);
    // When the free space cannot be found, the extraction is allowed to go ahead.
    if (!available || needed <= *available) return true;
    ports_.box.show("The selected item(s) need " + grouped(needed) + " bytes, but only " +
                        grouped(*available) + " bytes are free for '" + state_.ExtractToFolder +
                        "'. Nothing was extracted.",
                    sys::vbExclamation, kViewerTitle);
    return false;
}

void frmZipShell::ExtractSelected() {
    JobScope job(*this);
    reset_unzip();
    unzip_.set(22, true);
    // Forgets any Yes-to-all or No-to-all from an earlier extraction, so OverwritePrompt asks
    // afresh.
    state_.OverwriteAnswer = -1;
    unzip_.set(um::kArchivePath, state_.archive_path);
    // The engine options follow the settings: folder names are kept only when AppendPath is set,
    // and files are overwritten without asking only when WarnOverwrite is 0.
    unzip_.set(um::kNoFolderNames, state_.AppendPath == 0);
    unzip_.set(um::kOverwrite, state_.WarnOverwrite == 0);
    unzip_.set(um::kLfToCrlf, state_.LF2CRLF != 0);
    unzip_.set(um::kDestination, (*this)["IDE_EXTRACTTO"].text);

    auto& list = (*this)["ListView1"];
    const std::vector<int> rows = list.selected_rows();
    const int m = static_cast<int>(rows.size());
    // The options above are set even when nothing is selected; the job then ends without touching
    // the progress or the status.
    if (m == 0 || list.list_count() == 0) return;
    // Rows stand for the entries as listed: an archive rewritten since is listed again.
    if (relisted_after_outside_change(true)) return;
    if (!enough_space_for(rows)) return;

    SaveStatus();
    SetStatus(2, 0, "Extracting " + std::to_string(m) + " item(s)");
    state_.CancelRequested = false;
    (*this)["IDC_CANCEL"].enabled = true;
    start_progress();

    // A refused name stops only its own entry: the others are written, and the refused
    // ones are listed at the end.
    std::vector<std::string> refused;
    std::optional<std::string> asked_password;
    auto& bar1 = (*this)["dstatocx1"];
    int c = 0;
    for (int row : rows) {
        ++c;
        // With a single item there is no per-item progress and no cancel check.
        if (m > 1) {
            if (progress_due()) {
                // For example, the second of three items shows lround(66.67) = 67.
                bar1.value = static_cast<std::int32_t>(std::lround(c * 100.0 / m));
                bar1.text = "Item " + std::to_string(c) + " of " + std::to_string(m);
                let_messages_run();
            }
            if (state_.CancelRequested) {
                ports_.box.show("UNZIP error: " + ViewerUnzipError(zr::kCancelled),
                                sys::vbExclamation, kViewerTitle);
                break;
            }
        }
        // Each entry is first loaded by its listed index; a failed load skips just that entry, and
        // the engine's own entry index is used for the extract.
        unzip_.set(um::kArchivePath, state_.archive_path);
        unzip_.set(um::kIndex, std::int32_t{selected_index(row)});
        unzip_.set(um::kAction, std::int32_t{ua::kLoad});
        if (unzip_.result != zr::kOk) continue;
        unzip_.set(um::kIndex, unzip_.get(um::kEntryIndex));
        // An entry counts as encrypted by its attribute bit; with UsePassword set, the password
        // typed in IDC_ENCRYPTCODE is used for every entry instead.
        if ((unzip_.entry.attributes & platform::zip::kAttrEncrypted) && !state_.UsePassword) {
            // Asked once for this extraction, for the first encrypted entry met.
            if (!asked_password) asked_password = password_for_loaded_entry();
            // Refusing the password ends the whole extraction, not just this entry.
            if (!asked_password) break;
            unzip_.set(um::kDecrypt, true);
            unzip_.set(um::kPassword, *asked_password);
        } else {
            unzip_.set(um::kDecrypt, state_.UsePassword);
            if (state_.UsePassword) unzip_.set(um::kPassword, (*this)["IDC_ENCRYPTCODE"].text);
        }

        // With stored paths, the target is the entry's stored path under the folder; otherwise it
        // is the listed name, matching the flat layout the engine writes with kNoFolderNames.
        const std::string target =
            joined(state_.ExtractToFolder,
                   state_.AppendPath != 0 ? stored_as_path(unzip_.entry.name)
                                          : list.rows[static_cast<size_t>(row)][column::kName]);
        shared::CFileInfo info;
        info.FullPathName(target);
        // Read-only files are handled here, before the engine runs: with WarnOverwriteRO at 0 they
        // are skipped silently, otherwise only a Yes overwrites them.
        if (info.FileExists() && info.attrReadOnly()) {
            if (state_.WarnOverwriteRO == 0) continue;
            const int answer = ports_.box.show(
                "'" + target + "' is marked read-only.\nOverwrite the existing file?",
                sys::vbYesNo + sys::vbExclamation + 256, kAppTitle);
            if (answer != sys::vbYes) continue;
        }
        unzip_.set(um::kAction, std::int32_t{ua::kExtract});
        const std::int16_t result = unzip_.result;
        // Skipped entries count as done; a cancel ends the loop without a message of its own here.
        if (result == zr::kOk || result == zr::kSkipped) continue;
        if (result == zr::kCancelled) break;
        if (result == zr::kUnsafeName) {
            refused.push_back(unzip_.entry.name);
            continue;
        }
        std::string text = "UNZIP error: " + ViewerUnzipError(result);
        // Which entry it was matters when a write failed.
        if (result == zr::kCreateOutput || result == zr::kDiskFull)
            text += "\n'" + unzip_.entry.name + "'";
        ports_.box.show(text, sys::vbExclamation, kViewerTitle);
        // Any other error stops the remaining entries.
        break;
    }
    // Reached on every way out of the loop: the asked password is wiped and the engine's copy is
    // cleared, so neither outlives the job.
    if (asked_password) platform::wipe_secret(*asked_password);
    unzip_.set(um::kPassword, "");
    state_.CancelRequested = false;
    (*this)["IDC_CANCEL"].enabled = false;
    // The bar ends full even after a cancel or an error.
    bar1.value = std::int32_t{100};
    RestoreStatus();
    if (!refused.empty()) {
        std::string text = "UNZIP error: " + ViewerUnzipError(zr::kUnsafeName);
        for (const auto& entry : refused) text += "\n'" + entry + "'";
        ports_.box.show(text, sys::vbExclamation, kViewerTitle);
    }
}

std::vector<std::string> frmZipShell::ExtractForDrag() {
    std::vector<std::string> written;
    if (!ensure_temp_folder(false)) return written;
    // A folder of this drag's own (another viewer of the same person may be dragging
    // too); it goes when the window closes, when the file manager has long copied it.
    std::string folder = state_.TempFolder + "/drag-XXXXXX";
    // mkdtemp replaces the XXXXXX in place with a unique name and creates the folder; if it fails,
    // nothing is extracted and the list is empty.
    if (!::mkdtemp(folder.data())) return written;
    // Recorded at once, so the folder goes with the window even if the extraction writes nothing.
    drag_folders_.push_back(folder);
    std::error_code ec;
    // The extraction as the person runs it, into that folder without stored paths.
    auto& to = (*this)["IDE_EXTRACTTO"];
    const std::string was_shown = to.text, was_folder = state_.ExtractToFolder;
    const std::int32_t was_append = state_.AppendPath;
    // Both the shown text and the state are switched, since ExtractSelected reads the destination
    // from IDE_EXTRACTTO and builds its targets from ExtractToFolder; AppendPath 0 keeps every
    // file at the folder's top level.
    to.text = state_.ExtractToFolder = folder;
    state_.AppendPath = 0;
    ExtractSelected();
    // Restored after every outcome, because each of ExtractSelected's early exits is a normal
    // return.
    to.text = was_shown;
    state_.ExtractToFolder = was_folder;
    state_.AppendPath = was_append;
    // What lies in the folder is what was written, so entries that were skipped or refused are
    // absent; a listing error leaves the list short.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        written.push_back(e.path().string());
    std::sort(written.begin(), written.end());
    return written;
}

int frmZipShell::OverwritePrompt(const platform::zip::Message&) {
    // A stored Yes-to-all answers each later file at once, and a stored No-to-all answers No for
    // each one, without showing the dialog.
    if (state_.OverwriteAnswer == platform::zip::kAnswerYesToAll)
        return platform::zip::kAnswerYesToAll;
    if (state_.OverwriteAnswer == platform::zip::kAnswerNoToAll) return platform::zip::kAnswerNo;
    const std::string stored = stored_as_path(unzip_.entry.name);
    // The question names the path the file would get: the full stored path when stored paths are
    // kept, else only its last part.
    const std::string x = state_.AppendPath != 0 ? stored : file_part(stored);
    frmOverwrite dialog(state_.OverwriteAnswer);
    dialog.set_question("'" + joined(state_.ExtractToFolder, x) + "' already exists.\n" +
                        "Overwrite the existing file?");
    ports_.renderer.show_modal(dialog);
    // The dialog's choice is read back from OverwriteAnswer; No-to-all stays there for later files
    // but is returned as No for this one.
    return state_.OverwriteAnswer == platform::zip::kAnswerNoToAll ? platform::zip::kAnswerNo
                                                                   : state_.OverwriteAnswer;
}

void frmZipShell::PushRecentFolder() {
    auto& to = (*this)["IDE_EXTRACTTO"];
    // The current folder first, then the others in their order without gaps, so the
    // history keeps ten folders (the current one's older copy goes).
    std::array<std::string, kRecentFolderSlots> slots;
    // Example: with rows A, B, C and current folder B, the slots become B, A, C; empty rows and
    // the current folder's older copy are left out, and rows beyond the slot count drop off.
    slots[0] = state_.ExtractToFolder;
    size_t filled = 1;
    for (int i = 0; i < to.list_count() && filled < slots.size(); ++i) {
        const std::string& entry = to.rows[static_cast<size_t>(i)][0];
        if (entry != state_.ExtractToFolder && !entry.empty()) slots[filled++] = entry;
    }
    to.clear_rows();
    for (const auto& s : slots)
        if (!s.empty()) to.add_row({s});
    // The saved history is rebuilt from the rows as shown, and unused slots end up empty.
    state_.RecentFolders = {};
    for (int i = 0; i < to.list_count() && i < kRecentFolderSlots; ++i)
        state_.RecentFolders[static_cast<size_t>(i)] = to.rows[static_cast<size_t>(i)][0];
    // The selection is found by searching the rows, so it stays -1 when the current folder is
    // empty and was not added.
    to.list_index = -1;
    for (int r = 0; r < to.list_count(); ++r)
        if (to.rows[static_cast<size_t>(r)][0] == state_.ExtractToFolder) {
            to.list_index = r;
            break;
        }
    to.text = state_.ExtractToFolder;
}

void frmZipShell::BrowseExtractFolder() {
    auto& to = (*this)["IDE_EXTRACTTO"];
    sys::FolderRequest request;
    request.heading = "Current Folder: " + to.text;
    request.initial_folder = to.text;
    std::optional<std::string> chosen;
    step([&] { chosen = ports_.folders.browse_folder(request); });
    // A cancelled or empty choice leaves the folder and the history as they were.
    if (!chosen || chosen->empty()) return;
    // A full history takes the new folder and lets its oldest entry go.
    std::array<std::string, kRecentFolderSlots> slots;
    // Each old entry moves down one slot, and the entry in the last slot drops.
    slots[0] = *chosen;
    for (int i = 1; i < kRecentFolderSlots; ++i)
        slots[static_cast<size_t>(i)] = state_.RecentFolders[static_cast<size_t>(i - 1)];
    to.clear_rows();
    state_.RecentFolders = slots;
    for (const auto& s : slots)
        if (!s.empty()) to.add_row({s});
    // The new folder is in row 0, so it is selected directly.
    to.list_index = 0;
    state_.ExtractToFolder = *chosen;
    to.text = *chosen;
}

}  // namespace trimview
