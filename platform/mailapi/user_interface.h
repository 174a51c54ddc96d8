#pragma once
// What the host gives its add-ins for talking to the person: its form renderer (with
// the event loop the forms' timers and "let pending messages run" go through), message
// boxes, the open-file dialog, the folder browser, the busy pointer and the shell that
// opens help pages, links and files. A host without
// a person (a test, a batch run) may leave any of them empty.
#include <memory>

#include "platform/forms/renderer.h"
#include "platform/system/dialogs.h"
#include "platform/system/system.h"

namespace trimly::host {

struct UserInterface {
    std::shared_ptr<platform::forms::Renderer> forms;
    std::shared_ptr<platform::system::MessageBoxPort> message_box;
    std::shared_ptr<platform::system::FileDialogPort> file_dialog;
    std::shared_ptr<platform::system::FolderBrowserPort> folder_browser;
    std::shared_ptr<platform::system::BusyPointerPort> busy_pointer;
    std::shared_ptr<platform::system::ShellPort> shell;
};

}  // namespace trimly::host
