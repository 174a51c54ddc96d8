/*
 * Gives the terminal session a factory that makes Qt windowed dialogs when TRIMLY_UI is "qt" and a
 * display seems present. Otherwise it gives an empty factory, and the session then shows its
 * dialogs in the terminal.
 */
#include "host/window_ui.h"

#include <QApplication>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/forms/qt/qt_renderer.h"

namespace mailhost {

namespace {

bool display_available() {
    // Any one non-empty variable counts, so a non-empty QT_QPA_PLATFORM passes even with no
    // display variable set.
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
    // Static, because QApplication keeps references to argc and argv, which must therefore outlive
    // it.
    static inline int argc_ = 1;
    static inline char name_[] = "trimly-host";
    static inline char* argv_[] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
    platform::forms::qt::QtRenderer qt_;
};

}  // namespace

WindowRendererFactory window_renderer_factory() {
    const char* ui = std::getenv("TRIMLY_UI");
    if (!ui || std::string(ui) != "qt") return {};
    if (!display_available()) {
        std::cerr << "trimly-host: TRIMLY_UI=qt but no display; the dialogs show here\n";
        return {};
    }
    return [](platform::forms::GLibLoop& loop) -> std::unique_ptr<platform::forms::Renderer> {
        return std::make_unique<WindowRenderer>(loop);
    };
}

}  // namespace mailhost
