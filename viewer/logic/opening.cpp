// Opening one entry through a private temporary copy, and offering changed copies back
// to the archive when the viewer closes.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <unordered_map>

#include "platform/base/resume.h"
#include "platform/system/launch_kind.h"
#include "shared/CFileInfo.h"
#include "viewer/logic/error_texts.h"
#include "viewer/logic/frm_zip_shell.h"
#include "viewer/logic/shown_name.h"

namespace trimview {

using platform::step;
namespace sys = platform::system;
namespace zr = platform::zip::unzip_result;
namespace ua = platform::zip::unzip_action;
namespace za = platform::zip::zip_action;

namespace {

// A copy is data to look at, whatever modes the archive gave it.
void drop_execute_bits(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111))
        ::chmod(path.c_str(), st.st_mode & 07666);
}

bool is_private_folder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

}  // namespace

bool frmZipShell::ensure_temp_folder(bool ok_cancel_message) {
    // The folder is the viewer's own, inside the user's private work folder: it is made
    // when missing, without a question; only a folder that cannot be had is reported.
    const std::string& folder = state_.TempFolder;
    if (!folder.empty() && is_private_folder(folder)) return true;
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ec);
        ::mkdir(folder.c_str(), 0700);
        if (is_private_folder(folder)) return true;
    }
    if (ok_cancel_message)
        ports_.box.show(
            "Could not create Temporary Directory <" + folder + ">. Operation cancelled.",
            sys::vbOKCancel, kViewerTitle);
    else
        ports_.box.show(
            "Could not create Temporary Directory '" + folder + "'. Operation cancelled.",
            sys::vbCritical, kViewerTitle);
    return false;
}

void frmZipShell::OpenEntry() {
    SaveStatus();
    auto& list = (*this)["ListView1"];
    const std::vector<int> rows = list.selected_rows();
    if (rows.size() != 1) return;
    if (relisted_after_outside_change(true)) return;
    const int row = rows.front();
    const int index = selected_index(row);
    if (!ensure_temp_folder(true)) return;

    JobScope job(*this);
    reset_unzip();
    unzip_.set(1, state_.archive_path);
    unzip_.set(4, state_.TempFolder);
    unzip_.set(3, std::int32_t{index});
    unzip_.set(6, false);
    unzip_.set(34, std::int32_t{ua::kLoad});
    if (unzip_.result != zr::kOk) {
        RestoreStatus();
        return;
    }
    const std::string file = list.rows[static_cast<size_t>(row)][column::kName];
    const std::string copy = state_.TempFolder + "/" + file;

    reset_unzip();
    unzip_.set(1, state_.archive_path);
    unzip_.set(4, state_.TempFolder);
    unzip_.set(3, std::int32_t{index});
    unzip_.set(10, true);
    unzip_.set(11, true);
    unzip_.set(13, true);  // the copy lies directly in the temporary folder
    unzip_.set(19, state_.LF2CRLF != 0);
    unzip_.set(20, state_.UsePassword);
    if (state_.UsePassword) unzip_.set(21, (*this)["IDC_ENCRYPTCODE"].text);
    unzip_.set(34, std::int32_t{ua::kExtract});
    if (unzip_.result != zr::kOk) {
        ports_.box.show("UNZIP error, could not extract item (may be encrypted).", sys::vbCritical,
                        kViewerTitle);
        refresh();
        RestoreStatus();
        return;
    }

    // The desktop's opener runs programs and launchers: those are never handed to it, and
    // a script is shown as the text it is.
    drop_execute_bits(copy);
    const auto kind = sys::launch_kind(copy);
    if (kind == sys::LaunchKind::kProgram) {
        ::unlink(copy.c_str());
        ports_.box.show("'" + shown_entry_name(file) +
                            "' is a program or a launcher; Trimview does not run programs from "
                            "archives. Extract it if you trust it.",
                        sys::vbExclamation, kViewerTitle);
        RestoreStatus();
        return;
    }

    // Every row of that name now has a copy that may come back changed.
    std::unordered_map<std::uint64_t, int> row_of_key;
    for (int r = 0; r < list.list_count(); ++r) row_of_key[list.row_key(r)] = r;
    for (auto& o : opened_) {
        auto it = row_of_key.find(o.row_key);
        if (it != row_of_key.end() &&
            list.rows[static_cast<size_t>(it->second)][column::kName] == file)
            o.opened = true;
    }

    if (kind == sys::LaunchKind::kScript) {
        step([&] { ports_.shell.run_program(state_.DefaultViewer, {copy}); });
        RestoreStatus();
        return;
    }
    bool opened = false;
    step([&] { opened = ports_.shell.open_file(copy); });
    if (!opened) {
        const int answer = ports_.box.show(
            "This file can not be executed, and has no program associated with it.  Do you want "
            "to run the default viewer to display it?",
            sys::vbYesNo + sys::vbQuestion, kViewerTitle);
        if (answer == sys::vbYes)
            step([&] { ports_.shell.run_program(state_.DefaultViewer, {copy}); });
    }
    RestoreStatus();
}

bool frmZipShell::CheckOpenedEntries() {
    auto& list = (*this)["ListView1"];
    std::unordered_map<std::uint64_t, int> row_of_key;
    for (int r = 0; r < list.list_count(); ++r) row_of_key[list.row_key(r)] = r;
    for (auto& o : opened_) {
        if (!o.opened) continue;
        auto it = row_of_key.find(o.row_key);
        if (it == row_of_key.end()) continue;
        const std::string file = list.rows[static_cast<size_t>(it->second)][column::kName];
        shared::CFileInfo copy;
        copy.FullPathName(state_.TempFolder + "/" + file);
        if (!copy.FileExists()) continue;
        // Later than the entry's own time, to the second: a change made in the minute
        // the entry was written is a change too.
        bool keep_copy = false;
        if (copy.ModifyTime() > o.listed_time) {
            const int answer = ports_.box.show(
                "'" + copy.FullPathName() + "'\nhas been changed. Update zip with changed file?",
                sys::vbYesNoCancel + sys::vbQuestion, kAppTitle);
            if (answer == sys::vbCancel) return false;
            if (answer == sys::vbYes) {
                JobScope job(*this);
                zip_.set(1, unzip_.get(1).as_text().empty() ? state_.archive_path
                                                            : unzip_.get(1).as_text());
                zip_.name_code_page = code_page_;
                zip_.set(2, "\"" + copy.FullPathName() + "\"");
                zip_.set(40, std::int32_t{za::kPutBack});
                if (zip_.result != platform::zip::zip_result::kOk) {
                    // The changed copy is all there is of the change: it stays.
                    ports_.box.show("ZIP error: " + ViewerZipError(zip_.result) + "\n'" +
                                        copy.FullPathName() + "' was kept.",
                                    sys::vbInformation, kViewerTitle);
                    keep_copy = true;
                }
            }
        }
        if (!keep_copy) ::unlink(copy.FullPathName().c_str());
    }
    return true;
}

}  // namespace trimview
