#pragma once
// The system's dialogs and the pointer as Qt windows: message boxes, the open-file
// dialog, the folder browser and the hourglass. Need a QApplication.
#include <memory>

#include "platform/system/dialogs.h"
#include "platform/system/system.h"

namespace platform::forms::qt {

std::unique_ptr<system::MessageBoxPort> make_qt_message_box();
std::unique_ptr<system::FileDialogPort> make_qt_file_dialog();
std::unique_ptr<system::FolderBrowserPort> make_qt_folder_browser();
std::unique_ptr<system::BusyPointerPort> make_qt_busy_pointer();

}  // namespace platform::forms::qt
