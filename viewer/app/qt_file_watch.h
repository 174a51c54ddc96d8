#pragma once
// The viewer's file watcher on Qt's (inotify underneath): a copy written in place, or
// replaced by an editor that saves to a new file and renames it over the old one, is
// reported; the folder is watched too, since a replaced file drops out of a file watch.
#include <QFileSystemWatcher>
#include <functional>
#include <map>
#include <string>

#include "viewer/logic/viewer_ports.h"

namespace trimview::app {

class QtFileWatch : public FileWatchPort {
  public:
    QtFileWatch();
    void watch(const std::string& path, std::function<void()> changed) override;
    void unwatch(const std::string& path) override;

  private:
    void file_changed(const QString& path);
    void folder_changed(const QString& folder);

    QFileSystemWatcher watcher_;
    std::map<std::string, std::function<void()>> watched_;
};

}  // namespace trimview::app
