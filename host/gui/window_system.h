#pragma once
// The windowing side of the desktop program: Qt's application object (made first, as
// everything of Qt needs it, and gone last) and the ways the add-ins talk to the person
// as windows: forms, message boxes, file and folder dialogs, the busy pointer.
#include <memory>

#include "platform/forms/event_loop.h"
#include "platform/mailapi/user_interface.h"

class QApplication;

namespace platform::forms::qt {
class QtRenderer;
}

namespace mailhost::gui {

// The ways of talking to the person as windows, with `forms` showing the forms.
trimly::host::UserInterface qt_user_interface(std::shared_ptr<platform::forms::Renderer> forms);

class WindowSystem {
  public:
    // The loop runs the forms' timers; Qt's events run on the same (GLib) loop.
    explicit WindowSystem(platform::forms::EventLoop& loop);
    ~WindowSystem();
    WindowSystem(const WindowSystem&) = delete;
    WindowSystem& operator=(const WindowSystem&) = delete;

    trimly::host::UserInterface ui() const;
    platform::forms::qt::QtRenderer& renderer() const { return *renderer_; }

    // True when windows can be shown (a display, or a Qt platform named for tests).
    static bool display_available();

  private:
    std::unique_ptr<QApplication> app_;
    std::shared_ptr<platform::forms::qt::QtRenderer> renderer_;
};

}  // namespace mailhost::gui
