// The copies of opened entries: offered back when they change and when the viewer
// closes, put back into their own entry with the password they were opened with, and
// kept, with word of where, whenever they do not go back.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "platform/base/text.h"
#include "viewer/logic/error_texts.h"
#include "viewer/logic/frm_password.h"
#include "viewer/logic/frm_zip_shell.h"

namespace trimview {

namespace sys = platform::system;
namespace za = platform::zip::zip_action;
namespace zm = platform::zip::zip_member;

OpenedCopy::~OpenedCopy() {
    platform::wipe_secret(password);
}

std::string frmZipShell::copy_folder() const {
    // One folder per archive, named after it and told apart from others of that name by
    // its full path.
    const std::string& archive = state_.archive_path;
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(archive));
    return state_.TempFolder + "/" + archive.substr(archive.rfind('/') + 1) + "-" + hash;
}

std::optional<std::string> frmZipShell::password_for_loaded_entry() {
    if (state_.UsePassword) return (*this)["IDC_ENCRYPTCODE"].text;
    frmPassword ask(unzip_.entry.name);
    ports_.renderer.show_modal(ask);
    return ask.take_answer();
}

bool frmZipShell::put_back(OpenedCopy& copy) {
    JobScope job(*this);
    reset_zip();
    zip_.set(zm::kArchivePath, state_.archive_path);
    zip_.put_back_entry = copy.entry_name;
    zip_.set(zm::kItemList, "\"" + copy.path + "\"");
    // An encrypted entry stays encrypted, with the password it was opened with.
    zip_.set(zm::kEncrypt, !copy.password.empty());
    zip_.set(zm::kPassword, copy.password);
    zip_.set(zm::kAction, std::int32_t{za::kPutBack});
    zip_.set(zm::kPassword, "");
    zip_.set(zm::kEncrypt, false);
    zip_.put_back_entry.clear();
    if (zip_.result != platform::zip::zip_result::kOk) {
        // The changed copy is all there is of the change: it stays.
        ports_.box.show(
            "ZIP error: " + ViewerZipError(zip_.result) + "\n'" + copy.path + "' was kept.",
            sys::vbInformation, kViewerTitle);
        return false;
    }
    copy.written = FileStamp::of(copy.path);
    copy.declined = {};
    return true;
}

void frmZipShell::forget_copy(size_t i) {
    if (ports_.watcher) ports_.watcher->unwatch(copies_[i].path);
    copies_.erase(copies_.begin() + static_cast<std::ptrdiff_t>(i));
}

void frmZipShell::CopyChanged(const std::string& path) {
    if (offering_copy_ || job_running() || !is_open()) return;
    auto it = std::find_if(copies_.begin(), copies_.end(),
                           [&](const OpenedCopy& c) { return c.path == path; });
    if (it == copies_.end()) return;
    const FileStamp now = FileStamp::of(path);
    if (!now.known || now == it->written || now == it->declined) return;
    offering_copy_ = true;
    const int answer =
        ports_.box.show("'" + path + "'\nhas been changed. Update zip with changed file?",
                        sys::vbYesNo + sys::vbQuestion, kAppTitle);
    // The list may have changed meanwhile; the copy is looked for again.
    it = std::find_if(copies_.begin(), copies_.end(),
                      [&](const OpenedCopy& c) { return c.path == path; });
    if (it != copies_.end()) {
        if (answer == sys::vbYes) {
            if (put_back(*it)) ListArchive();
        } else {
            it->declined = now;
            SetStatus(2, 0, "The changed copy stays at '" + path + "'");
        }
    }
    offering_copy_ = false;
}

bool frmZipShell::CheckOpenedEntries() {
    std::vector<size_t> done;
    for (size_t i = 0; i < copies_.size(); ++i) {
        OpenedCopy& copy = copies_[i];
        if (!FileStamp::of(copy.path).known) {
            done.push_back(i);
            continue;
        }
        if (copy.changed()) {
            const int answer = ports_.box.show(
                "'" + copy.path + "'\nhas been changed. Update zip with changed file?",
                sys::vbYesNoCancel + sys::vbQuestion, kAppTitle);
            if (answer == sys::vbCancel) return false;
            if (answer != sys::vbYes) {
                ports_.box.show("The changed copy was kept:\n'" + copy.path + "'",
                                sys::vbInformation, kViewerTitle);
                done.push_back(i);
                continue;
            }
            if (!put_back(copy)) {
                done.push_back(i);
                continue;
            }
        }
        ::unlink(copy.path.c_str());
        done.push_back(i);
    }
    for (auto i = done.rbegin(); i != done.rend(); ++i) forget_copy(*i);
    // Folders the copies left empty go; any that still hold a kept copy stay.
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root = copy_folder();
    std::vector<fs::path> folders;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec)) folders.push_back(it->path());
    std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
        return a.native().size() > b.native().size();
    });
    for (const auto& f : folders) ::rmdir(f.c_str());
    ::rmdir(root.c_str());
    return true;
}

}  // namespace trimview
