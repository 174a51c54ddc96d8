#include "host/cli/window_ui.h"

#include <QApplication>
#include <cstdlib>
#include <iostream>
#include <string>

#include "host/gui/window_system.h"
#include "platform/forms/qt/qt_renderer.h"

namespace mailhost {

namespace {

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
    if (!gui::WindowSystem::display_available()) {
        std::cerr << "trimly-host: TRIMLY_UI=qt but no display; the dialogs show here\n";
        return {};
    }
    return [](platform::forms::GLibLoop& loop) {
        // The renderer first: it makes the application object the others need, and
        // goes last.
        return gui::qt_user_interface(std::make_shared<WindowRenderer>(loop));
    };
}

}  // namespace mailhost
