/*
 * Keeps one callback per watched path and turns the Qt watcher's signals into calls to it. watch
 * registers both the file and the folder it lies in. A file signal runs the callback directly. A
 * folder signal looks for watched files that have dropped out of the file watch but exist again,
 * which is what a rename-over replace leaves behind, and sends each through file_changed, which
 * watches it again. unwatch removes the folder only once no other watched path still lies in it.
 */
#include "viewer/app/qt_file_watch.h"

#include <QFileInfo>
#include <vector>

#include "platform/forms/qt/qt_convert.h"

namespace trimview::app {

using platform::forms::qt::q;
using platform::forms::qt::u8;

QtFileWatch::QtFileWatch() {
    QObject::connect(&watcher_, &QFileSystemWatcher::fileChanged,
                     [this](const QString& path) { file_changed(path); });
    QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged,
                     [this](const QString& folder) { folder_changed(folder); });
}

void QtFileWatch::watch(const std::string& path, std::function<void()> changed) {
    watched_[path] = std::move(changed);
    watcher_.addPath(q(path));
    // QFileSystemWatcher ignores a path it already watches, so several watched files in one folder
    // share a single folder watch.
    watcher_.addPath(QFileInfo(q(path)).absolutePath());
}

void QtFileWatch::unwatch(const std::string& path) {
    if (watched_.erase(path) == 0) return;
    watcher_.removePath(q(path));
    const QString folder = QFileInfo(q(path)).absolutePath();
    for (const auto& [other, _] : watched_)
        if (QFileInfo(q(other)).absolutePath() == folder) return;
    watcher_.removePath(folder);
}

void QtFileWatch::file_changed(const QString& path) {
    auto it = watched_.find(u8(path));
    if (it == watched_.end()) return;
    // A file replaced by a rename is watched again under its name.
    if (!watcher_.files().contains(path) && QFileInfo::exists(path)) watcher_.addPath(path);
    auto changed = it->second;  // the call may unwatch it
    changed();
}

void QtFileWatch::folder_changed(const QString& folder) {
    std::vector<std::string> touched;
    for (const auto& [path, _] : watched_)
        if (QFileInfo(q(path)).absolutePath() == folder && !watcher_.files().contains(q(path)) &&
            QFileInfo::exists(q(path)))
            touched.push_back(path);
    // The paths are gathered first because file_changed runs callbacks that may unwatch entries
    // and change watched_ during the loop.
    for (const auto& path : touched) file_changed(q(path));
}

}  // namespace trimview::app
