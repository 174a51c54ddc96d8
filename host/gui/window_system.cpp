/*
 * Sets up Qt for the desktop program: the constructor makes the QApplication unless one exists
 * already and a QtRenderer bound to the given event loop, and ui() bundles that renderer with Qt
 * message boxes, file and folder dialogs, a busy pointer and the desktop shell.
 */
#include "host/gui/window_system.h"

#include <QApplication>
#include <cstdlib>

#include "platform/forms/qt/qt_dialogs.h"
#include "platform/forms/qt/qt_renderer.h"
#include "platform/system/system.h"

namespace mailhost::gui {

namespace {
// QApplication keeps references to argc and argv, so they live for the whole program rather than
// on the constructor's stack.
int argc = 1;
char name[] = "trimly-host";
char* argv[] = {name, nullptr};
}  // namespace

bool WindowSystem::display_available() {
    // Any one of these set to a non-empty value counts; a variable that is set but empty does not.
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* s = std::getenv(v); s && *s) return true;
    return false;
}

WindowSystem::WindowSystem(platform::forms::EventLoop& loop) {
    // A test may have made the application object already.
    if (!QApplication::instance()) app_ = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName("Trimly Mail");
    QApplication::setDesktopFileName("trimly-mail");
    renderer_ = std::make_shared<platform::forms::qt::QtRenderer>(&loop);
}

WindowSystem::~WindowSystem() {
    // The renderer is released first, while the QApplication it draws with still exists.
    renderer_.reset();
}

trimly::host::UserInterface qt_user_interface(std::shared_ptr<platform::forms::Renderer> forms) {
    trimly::host::UserInterface ui;
    ui.forms = std::move(forms);
    ui.message_box = platform::forms::qt::make_qt_message_box();
    ui.file_dialog = platform::forms::qt::make_qt_file_dialog();
    ui.folder_browser = platform::forms::qt::make_qt_folder_browser();
    ui.busy_pointer = platform::forms::qt::make_qt_busy_pointer();
    ui.shell = platform::system::make_desktop_shell();
    return ui;
}

trimly::host::UserInterface WindowSystem::ui() const {
    return qt_user_interface(renderer_);
}

}  // namespace mailhost::gui
