#pragma once
// Everything the viewer asks of the person and the desktop, passed in by the program
// (Qt windows) or by a test (scripted answers). Nothing here is process-wide.
#include "platform/forms/event_loop.h"
#include "platform/forms/renderer.h"
#include "platform/system/dialogs.h"
#include "platform/system/system.h"

namespace trimview {

struct ViewerPorts {
    platform::system::MessageBoxPort& box;
    platform::system::ShellPort& shell;
    platform::system::FileDialogPort& files;
    platform::system::FolderBrowserPort& folders;
    platform::system::BusyPointerPort& pointer;
    platform::forms::Renderer& renderer;  // shows the viewer's dialogs
    // Lets pending window messages run during long work (Stop, repaints); may be null.
    platform::forms::EventLoop* loop = nullptr;
};

}  // namespace trimview
