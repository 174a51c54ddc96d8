#include "host/cli/window_ui.h"

#include <QApplication>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/forms/qt/qt_dialogs.h"
#include "platform/forms/qt/qt_renderer.h"

namespace mailhost {

namespace {

bool display_available() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* v = std::getenv(name); v && *v) return true;
    return false;
}

// The application object lives as long as the renderer that needs it.
class WindowRenderer : public platform::forms::Renderer {
  public:
    explicit WindowRenderer(platform::forms::EventLoop& loop)
        : Renderer(&loop), app_(new QApplication(argc_, argv_)), qt_(&loop) {}
    void show_modal(platform::forms::Form& form) override { qt_.show_modal(form); }
    void show_modeless(platform::forms::Form& form) override { qt_.show_modeless(form); }
    void load(platform::forms::Form& form) override { qt_.load(form); }

  private:
    static inline int argc_ = 1;
    static inline char name_[] = "trimly-host";
    static inline char* argv_[] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
    platform::forms::qt::QtRenderer qt_;
};

}  // namespace

WindowRendererFactory window_renderer_factory() {
    const char* chosen = std::getenv("TRIMLY_UI");
    if (!chosen || std::string(chosen) != "qt") return {};
    if (!display_available()) {
        std::cerr << "trimly-host: TRIMLY_UI=qt but no display; the dialogs show here\n";
        return {};
    }
    return [](platform::forms::GLibLoop& loop) {
        // The renderer first: it makes the application object the others need, and
        // goes last.
        trimly::host::UserInterface ui;
        ui.forms = std::make_shared<WindowRenderer>(loop);
        ui.message_box = platform::forms::qt::make_qt_message_box();
        ui.file_dialog = platform::forms::qt::make_qt_file_dialog();
        ui.folder_browser = platform::forms::qt::make_qt_folder_browser();
        ui.busy_pointer = platform::forms::qt::make_qt_busy_pointer();
        ui.shell = platform::system::make_desktop_shell();
        return ui;
    };
}

}  // namespace mailhost
