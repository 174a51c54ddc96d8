#pragma once
// Everything the viewer asks of the person and the desktop, passed in by the program
// (Qt windows) or by a test (scripted answers). Nothing here is process-wide.
#include <functional>
#include <string>

#include "platform/forms/event_loop.h"
#include "platform/forms/renderer.h"
#include "platform/system/dialogs.h"
#include "platform/system/system.h"

namespace trimview {

// Tells the viewer when a file it watches changes on disk (the desktop's file-change
// notices): the program passes Qt's file watcher, a test its own or none.
class FileWatchPort {
  public:
    virtual ~FileWatchPort() = default;
    // `changed` runs from the event loop after the file was written, replaced or removed.
    virtual void watch(const std::string& path, std::function<void()> changed) = 0;
    virtual void unwatch(const std::string& path) = 0;
};

struct ViewerPorts {
    platform::system::MessageBoxPort& box;
    platform::system::ShellPort& shell;
    platform::system::FileDialogPort& files;
    platform::system::FolderBrowserPort& folders;
    platform::system::BusyPointerPort& pointer;
    platform::forms::Renderer& renderer;  // shows the viewer's dialogs
    // Lets pending window messages run during long work (Stop, repaints); may be null.
    platform::forms::EventLoop* loop = nullptr;
    // Notices changes to opened copies while the viewer runs; may be null (then they are
    // offered back at close only).
    FileWatchPort* watcher = nullptr;
};

}  // namespace trimview
