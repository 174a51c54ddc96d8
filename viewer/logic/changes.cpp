// Adding files to the archive and deleting entries from it.
#include <sys/stat.h>

#include "platform/base/resume.h"
#include "viewer/logic/error_texts.h"
#include "viewer/logic/frm_zip_shell.h"

namespace trimview {

namespace sys = platform::system;
namespace zr = platform::zip::zip_result;
namespace ur = platform::zip::unzip_result;
namespace ua = platform::zip::unzip_action;
namespace za = platform::zip::zip_action;

namespace {

// The same file on disk (the archive never goes into itself), whatever the spelling.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return a == b;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

void frmZipShell::AddFiles() {
    reset_zip();
    zip_.set(1, state_.archive_path);
    sys::OpenFileRequest request;
    request.title = "Trimly Viewer - Select Files To Add";
    request.filters = {{"All Files (*.*)", "*"}};
    request.initial_folder = (*this)["IDE_EXTRACTTO"].text;
    request.multi_select = true;
    request.must_exist = true;
    std::vector<std::string> chosen;
    if (platform::step([&] { chosen = ports_.files.open_files(request); }) || chosen.empty())
        return;
    // Another program's changes to the archive are shown before ours are made.
    relisted_after_outside_change(false);
    SaveStatus();

    std::string file_list;
    int count = 0;
    const std::string archive = zip_.get(1).as_text();
    if (chosen.size() == 1) SetStatus(2, 0, "Adding 1 item");
    for (const auto& path : chosen) {
        if (path.empty()) continue;
        if (same_file(path, archive)) {
            const std::string shown = chosen.size() == 1 ? path : "'" + path + "'";
            ports_.box.show("You are trying to add " + shown +
                                " to itself, which is not permitted.  Skipping this item...",
                            sys::vbExclamation, kViewerTitle);
            continue;
        }
        if (!file_list.empty()) file_list += ' ';
        file_list += "\"" + path + "\"";
        ++count;
    }
    if (count > 0) {
        JobScope job(*this);
        zip_.set(17, !state_.SavePaths);
        zip_.set(15, state_.DeleteOriginals);
        zip_.set(8, std::int32_t{state_.CompressionLevel});
        if (state_.UseTempFolder) {
            zip_.set(10, true);
            zip_.set(11, state_.TempFolder);
            if (!ensure_temp_folder(false)) return;
        }
        SetStatus(2, 0, "Adding " + std::to_string(count) + "Item(s)");
        state_.archive_path = zip_.get(1).as_text();
        zip_.set(18, state_.LF2CRLF != 0);
        zip_.set(2, file_list);
        zip_.set(34, state_.UsePassword);
        if (state_.UsePassword) zip_.set(35, (*this)["IDC_ENCRYPTCODE"].text);
        state_.CancelRequested = false;
        (*this)["IDC_CANCEL"].enabled = true;
        zip_.set(37, std::int32_t{0});
        zip_.set(40, std::int32_t{za::kAdd});
        state_.CancelRequested = false;
        (*this)["IDC_CANCEL"].enabled = false;
        // The password went into the engine for this job only.
        zip_.set(35, "");
        if (zip_.result != zr::kOk)
            ports_.box.show("ZIP error: " + ViewerZipError(zip_.result), sys::vbInformation,
                            kViewerTitle);
    }
    RestoreStatus();
    ListArchive();
}

void frmZipShell::DeleteSelected() {
    reset_zip();
    reset_unzip();
    zip_.set(1, state_.archive_path);
    auto& list = (*this)["ListView1"];
    const std::vector<int> rows = list.selected_rows();
    const int m = static_cast<int>(rows.size());
    if (m == 0 || list.list_count() == 0) return;
    // The rows name entries as listed; a rewritten archive is listed again first.
    if (relisted_after_outside_change(true)) return;

    JobScope job(*this);
    unzip_.set(1, state_.archive_path);
    unzip_.set(34, std::int32_t{ua::kOpen});
    if (unzip_.result != ur::kOk) {
        ports_.box.show("ZIP error: " + ViewerUnzipError(unzip_.result), sys::vbInformation,
                        kViewerTitle);
        return;
    }
    if (m == unzip_.count) {
        ports_.box.show("You cannot delete all the items in the zip file.", sys::vbCritical,
                        kAppTitle);
        return;
    }
    SaveStatus();
    std::string file_list;
    int k = 0;
    for (int row : rows) {
        unzip_.set(1, state_.archive_path);
        unzip_.set(3, std::int32_t{selected_index(row)});
        unzip_.set(34, std::int32_t{ua::kLoad});
        if (unzip_.result != ur::kOk) continue;
        if (state_.ConfirmDelete) {
            const int answer = ports_.box.show(
                "Delete '" + list.rows[static_cast<size_t>(row)][column::kName] + "'?",
                sys::vbYesNo + sys::vbQuestion, kViewerTitle);
            if (answer != sys::vbYes) continue;
        }
        file_list += "\"" + unzip_.entry.name + "\" ";
        ++k;
    }
    if (k > 0) {
        file_list.pop_back();
        zip_.set(2, file_list);
        int percent = 0;
        if (const auto* p = (*this)["dstatocx2"].value.long_if()) percent = *p;
        SetStatus(2, percent, "Deleting " + std::to_string(k) + " item(s)");
        state_.archive_path = zip_.get(1).as_text();
        zip_.set(37, std::int32_t{0});
        zip_.set(40, std::int32_t{za::kDelete});
        if (zip_.result != zr::kOk)
            ports_.box.show("ZIP error: " + ViewerZipError(zip_.result),
                            sys::vbInformation + sys::vbOKCancel, kViewerTitle);
    }
    SetStatus(2, 100, (*this)["dstatocx2"].text);
    RestoreStatus();
    if (k > 0) ListArchive();
}

}  // namespace trimview
