// Adding files to the archive and deleting entries from it.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "platform/base/resume.h"
#include "viewer/logic/error_texts.h"
#include "viewer/logic/frm_overwrite.h"
#include "viewer/logic/frm_zip_shell.h"

namespace trimview {

namespace fs = std::filesystem;
namespace sys = platform::system;
namespace zr = platform::zip::zip_result;
namespace ur = platform::zip::unzip_result;
namespace ua = platform::zip::unzip_action;
namespace za = platform::zip::zip_action;
namespace zm = platform::zip::zip_member;
namespace um = platform::zip::unzip_member;

namespace {

// A chosen file, or the files below a chosen folder (links are not followed into), in
// a stable order.
void files_below(const std::string& path, std::vector<std::string>& out) {
    // With an error code nothing throws; a path whose status cannot be read is not a directory
    // here, so it is passed on as a file.
    std::error_code ec;
    // symlink_status makes a link to a folder count as a single item that is not walked into.
    if (!fs::is_directory(fs::symlink_status(path, ec))) {
        out.push_back(path);
        return;
    }
    std::vector<std::string> found;
    // The walk stops at the first error and keeps the files found up to that point; links are
    // skipped.
    for (auto it = fs::recursive_directory_iterator(path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) found.push_back(it->path().string());
    // Sorted so a folder's files are added in the same order on every run.
    std::sort(found.begin(), found.end());
    out.insert(out.end(), found.begin(), found.end());
}

// The name a path is stored under: its parts without a root, "." and "..".
std::string stored_name_of(const std::string& path) {
    // Parts are dropped, not resolved: "/data/x/../y.txt" gives "data/x/y.txt".
    std::string name;
    for (const auto& part : fs::path(path)) {
        const std::string p = part.string();
        if (p.empty() || p == "/" || p == "." || p == "..") continue;
        if (!name.empty()) name += '/';
        name += p;
    }
    return name;
}

// The same file on disk (the archive never goes into itself), whatever the spelling.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    // When either file cannot be stat'ed, only identical spellings count as the same file.
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return a == b;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

void frmZipShell::AddFiles() {
    const std::vector<std::string> chosen = choose_files_to_add();
    if (!chosen.empty()) AddPaths(chosen);
}

std::vector<std::string> frmZipShell::choose_files_to_add() {
    sys::OpenFileRequest request;
    request.title = "Trimly Viewer - Select Files To Add";
    request.filters = {{"All Files (*.*)", "*"}};
    request.initial_folder = (*this)["IDE_EXTRACTTO"].text;
    request.multi_select = true;
    request.must_exist = true;
    std::vector<std::string> chosen;
    // When platform::step returns true, the choice is discarded and nothing is added.
    if (platform::step([&] { chosen = ports_.files.open_files(request); })) return {};
    return chosen;
}

bool frmZipShell::may_replace_entry(const std::string& entry) {
    // A Yes to all or No to all answer stands for the rest of the run without asking again.
    if (state_.OverwriteAnswer == platform::zip::kAnswerYesToAll) return true;
    if (state_.OverwriteAnswer == platform::zip::kAnswerNoToAll) return false;
    frmOverwrite dialog(state_.OverwriteAnswer);
    dialog.set_question("'" + entry + "' is already in the archive.\nReplace it?");
    // The dialog writes its answer into state_.OverwriteAnswer, which is read on return.
    ports_.renderer.show_modal(dialog);
    return state_.OverwriteAnswer == platform::zip::kAnswerYes ||
           state_.OverwriteAnswer == platform::zip::kAnswerYesToAll;
}

void frmZipShell::AddPaths(const std::vector<std::string>& chosen) {
    reset_zip();
    zip_.set(zm::kArchivePath, state_.archive_path);
    // Another program's changes to the archive are shown before ours are made.
    relisted_after_outside_change(false);
    SaveStatus();

    // The names already there, to ask before one is replaced.
    std::set<std::string> listed;
    // The path and name columns together give the entry's full stored name, the same form that
    // stored_name_of produces.
    for (const auto& row : (*this)["ListView1"].rows)
        listed.insert(row[column::kPath] + row[column::kName]);
    // Each run starts without an answer, so a to-all answer from an earlier run does not carry
    // over.
    state_.OverwriteAnswer = -1;

    // Each chosen file, or each file of a chosen folder, grouped by the folder the chosen
    // item lies in: names are taken below it, so a folder keeps its name and its
    // subfolders' (with saved paths, the whole path is the name, as before).
    std::map<std::string, std::vector<std::string>> groups;
    const std::string archive = zip_.get(zm::kArchivePath).as_text();
    int count = 0;
    bool cancelled = false;
    if (chosen.size() == 1) SetStatus(2, 0, "Adding 1 item");
    for (const auto& path : chosen) {
        // After a cancel, the remaining chosen items are skipped without being walked.
        if (path.empty() || cancelled) continue;
        std::vector<std::string> found;
        files_below(path, found);
        // Names are taken below the chosen item's parent folder, so a chosen folder keeps its own
        // name.
        const std::string parent = fs::path(path).parent_path().string();
        for (const auto& file : found) {
            if (same_file(file, archive)) {
                const std::string shown = chosen.size() == 1 ? file : "'" + file + "'";
                ports_.box.show("You are trying to add " + shown +
                                    " to itself, which is not permitted.  Skipping this item...",
                                sys::vbExclamation, kViewerTitle);
                continue;
            }
            // For the chosen folder "/d/pics" and the file "/d/pics/a/b.png", the entry is
            // "pics/a/b.png", or "d/pics/a/b.png" with saved paths.
            const std::string entry = state_.SavePaths ? stored_name_of(file)
                                                       : stored_name_of(file.substr(parent.size()));
            // Declining the replace skips only this file; Cancel ends the whole scan.
            if (listed.count(entry) && !may_replace_entry(entry)) {
                if (state_.OverwriteAnswer == platform::zip::kAnswerCancel) cancelled = true;
                if (cancelled) break;
                continue;
            }
            // With saved paths every file goes into one group under the empty folder; otherwise
            // there is one group per parent folder, and each group becomes one add job relative to
            // that folder.
            groups[state_.SavePaths ? std::string() : parent].push_back(file);
            ++count;
        }
    }
    // A cancelled scan adds nothing, not even the files accepted before the cancel.
    if (cancelled) {
        RestoreStatus();
        return;
    }
    if (count > 0) {
        JobScope job(*this);
        if (state_.UseTempFolder && !ensure_temp_folder(false)) return;
        SetStatus(2, 0, "Adding " + std::to_string(count) + "Item(s)");
        state_.archive_path = zip_.get(zm::kArchivePath).as_text();
        state_.CancelRequested = false;
        (*this)["IDC_CANCEL"].enabled = true;
        start_progress();
        for (const auto& [folder, files] : groups) {
            std::string file_list;
            for (const auto& file : files) {
                if (!file_list.empty()) file_list += ' ';
                // Each file is quoted and the files are separated by spaces to form the engine's
                // item list.
                file_list += "\"" + file + "\"";
            }
            zip_.set(zm::kArchivePath, state_.archive_path);
            zip_.set(zm::kNoFolderNames, false);
            zip_.relative_to = folder;
            zip_.set(zm::kDeleteOriginals, state_.DeleteOriginals);
            zip_.set(zm::kLevel, std::int32_t{state_.CompressionLevel});
            if (state_.UseTempFolder) {
                zip_.set(zm::kUseTempFolder, true);
                zip_.set(zm::kTempFolder, state_.TempFolder);
            }
            zip_.set(zm::kLfToCrlf, state_.LF2CRLF != 0);
            zip_.set(zm::kItemList, file_list);
            zip_.set(zm::kEncrypt, state_.UsePassword);
            if (state_.UsePassword) zip_.set(zm::kPassword, (*this)["IDC_ENCRYPTCODE"].text);
            zip_.set(zm::kMultiVolume, std::int32_t{0});
            // The result is read straight after the action is set; a failing group stops the
            // groups after it.
            zip_.set(zm::kAction, std::int32_t{za::kAdd});
            // The password went into the engine for this job only.
            zip_.set(zm::kPassword, "");
            zip_.relative_to.clear();
            if (zip_.result != zr::kOk) {
                ports_.box.show("ZIP error: " + ViewerZipError(zip_.result), sys::vbInformation,
                                kViewerTitle);
                break;
            }
        }
        state_.CancelRequested = false;
        (*this)["IDC_CANCEL"].enabled = false;
    }
    RestoreStatus();
    ListArchive();
}

void frmZipShell::DeleteSelected() {
    reset_zip();
    reset_unzip();
    zip_.set(zm::kArchivePath, state_.archive_path);
    auto& list = (*this)["ListView1"];
    const std::vector<int> rows = list.selected_rows();
    const int m = static_cast<int>(rows.size());
    // Nothing happens when no row is selected or the list is empty.
    if (m == 0 || list.list_count() == 0) return;
    // The rows name entries as listed; a rewritten archive is listed again first.
    if (relisted_after_outside_change(true)) return;

    JobScope job(*this);
    unzip_.set(um::kArchivePath, state_.archive_path);
    // The archive is opened first to learn its entry count.
    unzip_.set(um::kAction, std::int32_t{ua::kOpen});
    if (unzip_.result != ur::kOk) {
        ports_.box.show("ZIP error: " + ViewerUnzipError(unzip_.result), sys::vbInformation,
                        kViewerTitle);
        return;
    }
    // Comparing against the archive's count refuses a delete that would leave the archive empty.
    if (m == unzip_.count) {
        ports_.box.show("You cannot delete all the items in the zip file.", sys::vbCritical,
                        kAppTitle);
        return;
    }
    // One question for the whole selection.
    if (state_.ConfirmDelete) {
        const std::string what =
            m == 1 ? "'" + list.rows[static_cast<size_t>(rows.front())][column::kName] + "'"
                   : std::to_string(m) + " items";
        if (ports_.box.show("Delete " + what + "?", sys::vbYesNo + sys::vbQuestion, kViewerTitle) !=
            sys::vbYes)
            return;
    }
    SaveStatus();
    std::string file_list;
    int k = 0;
    for (int row : rows) {
        unzip_.set(um::kArchivePath, state_.archive_path);
        // Each row is mapped to the engine's entry index and loaded to get its stored name; a row
        // that fails to load is left out of the delete.
        unzip_.set(um::kIndex, std::int32_t{selected_index(row)});
        unzip_.set(um::kAction, std::int32_t{ua::kLoad});
        if (unzip_.result != ur::kOk) continue;
        file_list += "\"" + unzip_.entry.name + "\" ";
        ++k;
    }
    if (k > 0) {
        // Drops the trailing space; k above zero means the list is not empty.
        file_list.pop_back();
        zip_.set(zm::kItemList, file_list);
        int percent = 0;
        // The bar's current percentage is kept when it holds a long value, otherwise 0.
        if (const auto* p = (*this)["dstatocx2"].value.long_if()) percent = *p;
        SetStatus(2, percent, "Deleting " + std::to_string(k) + " item(s)");
        state_.archive_path = zip_.get(zm::kArchivePath).as_text();
        zip_.set(zm::kMultiVolume, std::int32_t{0});
        zip_.set(zm::kAction, std::int32_t{za::kDelete});
        if (zip_.result != zr::kOk)
            ports_.box.show("ZIP error: " + ViewerZipError(zip_.result),
                            sys::vbInformation + sys::vbOKCancel, kViewerTitle);
    }
    // The bar ends at 100 with its text unchanged.
    SetStatus(2, 100, (*this)["dstatocx2"].text);
    RestoreStatus();
    // The list is reread only when something was actually sent for deletion.
    if (k > 0) ListArchive();
}

}  // namespace trimview
