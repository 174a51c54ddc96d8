// Opening one entry through a private temporary copy.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/base/resume.h"
#include "platform/base/text.h"
#include "platform/system/launch_kind.h"
#include "viewer/logic/error_texts.h"
#include "viewer/logic/frm_zip_shell.h"
#include "viewer/logic/shown_name.h"

namespace trimview {

using platform::step;
namespace sys = platform::system;
namespace zr = platform::zip::unzip_result;
namespace ua = platform::zip::unzip_action;
namespace um = platform::zip::unzip_member;

namespace {

// A copy is data to look at, whatever modes the archive gave it.
void drop_execute_bits(const std::string& path) {
    // lstat does not follow a link, so only a regular file with any execute bit is changed; the
    // mask clears the three execute bits and keeps all other mode bits.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111))
        ::chmod(path.c_str(), st.st_mode & 07666);
}

// Private means a real directory, not a link, owned by the running user, with no group or other
// permission bits.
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
        // Parents are made with default modes and only the last folder gets 0700; the check is
        // repeated because an existing folder with group or other bits makes mkdir fail and still
        // fails the check.
        std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ec);
        ::mkdir(folder.c_str(), 0700);
        if (is_private_folder(folder)) return true;
    }
    // The flag changes only the buttons and quotes of the message; its answer is not read and
    // false is returned either way.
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
    // Only exactly one selected row opens; none or several do nothing.
    if (rows.size() != 1) return;
    if (relisted_after_outside_change(true)) return;
    const int row = rows.front();
    const int index = selected_index(row);
    if (!ensure_temp_folder(true)) return;

    JobScope job(*this);
    reset_unzip();
    unzip_.set(um::kArchivePath, state_.archive_path);
    unzip_.set(um::kDestination, copy_folder());
    unzip_.set(um::kIndex, std::int32_t{index});
    unzip_.set(6, false);
    // This first kLoad supplies unzip_.entry, whose name and attributes decide whether to extract
    // and whether to ask for a password.
    unzip_.set(um::kAction, std::int32_t{ua::kLoad});
    if (unzip_.result != zr::kOk) {
        RestoreStatus();
        return;
    }
    const std::string entry_name = unzip_.entry.name;
    auto known = std::find_if(copies_.begin(), copies_.end(),
                              [&](const OpenedCopy& c) { return c.entry_name == entry_name; });
    // A copy holding changes that are not in the archive yet is opened as it is: writing
    // the entry over it would lose them.
    const bool keep_earlier = known != copies_.end() && known->changed();
    std::string password;
    // A password is asked for only when the entry will be extracted and is encrypted; cancelling
    // the question stops before anything is written.
    if (!keep_earlier && (unzip_.entry.attributes & platform::zip::kAttrEncrypted)) {
        auto answer = password_for_loaded_entry();
        if (!answer) {
            RestoreStatus();
            return;
        }
        password = std::move(*answer);
    }
    sys::LaunchKind kind = sys::LaunchKind::kDocument;
    if (!keep_earlier) {
        // The control is reset after the load, so every member is set again before kExtract.
        reset_unzip();
        unzip_.set(um::kArchivePath, state_.archive_path);
        unzip_.set(um::kDestination, copy_folder());
        unzip_.set(um::kIndex, std::int32_t{index});
        unzip_.set(um::kOverwrite, true);
        unzip_.set(11, true);
        unzip_.set(um::kNoFolderNames,
                   false);  // below the archive's folder at the entry's stored path
        unzip_.set(um::kLfToCrlf, state_.LF2CRLF != 0);
        unzip_.set(um::kDecrypt, !password.empty());
        unzip_.set(um::kPassword, password);
        unzip_.set(um::kAction, std::int32_t{ua::kExtract});
        // The password is cleared from the control right after the action that needed it.
        unzip_.set(um::kPassword, "");
        if (unzip_.result != zr::kOk) {
            ports_.box.show("UNZIP error, could not extract item (may be encrypted).",
                            sys::vbCritical, kViewerTitle);
            refresh();
            RestoreStatus();
            return;
        }
        // The desktop's opener runs programs and launchers: those are never handed to it,
        // and a script is shown as the text it is.
        const std::string written = unzip_.written_path;
        drop_execute_bits(written);
        // A program is deleted at once and refused; its password is wiped because no copy record
        // will hold it.
        kind = sys::launch_kind(written);
        if (kind == sys::LaunchKind::kProgram) {
            ::unlink(written.c_str());
            platform::wipe_secret(password);
            ports_.box.show(
                "'" + shown_entry_name(std::filesystem::path(entry_name).filename().string()) +
                    "' is a program or a launcher; Trimview does not run programs "
                    "from archives. Extract it if you trust it.",
                sys::vbExclamation, kViewerTitle);
            RestoreStatus();
            return;
        }
        // Each entry name gets one record; the watcher callback captures the path by value, so it
        // stays valid when copies_ reallocates.
        if (known == copies_.end()) {
            OpenedCopy fresh;
            fresh.entry_name = entry_name;
            fresh.path = unzip_.written_path;
            copies_.push_back(std::move(fresh));
            known = copies_.end() - 1;
            if (ports_.watcher) {
                const std::string path = known->path;
                ports_.watcher->watch(path, [this, path] { CopyChanged(path); });
            }
        }
        // The old password is wiped before being replaced; the written stamp is the baseline that
        // later change checks compare with, and clearing declined lets a new change be offered
        // again.
        platform::wipe_secret(known->password);
        known->password = std::move(password);
        known->written = FileStamp::of(known->path);
        known->declined = {};
    } else {
        // An earlier copy with unsaved changes is opened as it is, with no extraction and no
        // password.
        kind = sys::launch_kind(known->path);
    }
    // Copied because the lambdas below capture by reference and the record's vector can change
    // while they run.
    const std::string copy = known->path;

    // Scripts go to the default viewer as text, never to the desktop opener.
    if (kind == sys::LaunchKind::kScript) {
        step([&] { ports_.shell.run_program(state_.DefaultViewer, {copy}); });
        RestoreStatus();
        return;
    }
    bool opened = false;
    step([&] { opened = ports_.shell.open_file(copy); });
    // Only a failed open offers the default viewer, and only a Yes runs it.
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

}  // namespace trimview
