#pragma once
// Forms as Qt 6 Widgets windows. Each control kind maps to its widget (list views and
// list boxes to tables, status controls to a bar with a line of text); captions keep
// their '&' access keys; tool tips, enabled and visible states, tab order, default
// and cancel buttons and geometry follow the model; the person's actions go back to
// the model through the form's actions, after which every window is brought up to
// date. Needs a QApplication.
#include <memory>
#include <vector>

#include "platform/forms/renderer.h"

class QObject;
class QWidget;

namespace platform::forms::qt {

class QtRenderer : public Renderer {
  public:
    // The loop runs the forms' timers and, on Linux, Qt's own events as well (Qt's
    // dispatcher runs on GLib's main context); without a loop a modal showing waits
    // in Qt's event processing.
    explicit QtRenderer(EventLoop* loop = nullptr);
    ~QtRenderer() override;

    void show_modal(Form& form) override;
    void show_modeless(Form& form) override;

    // The window of a form that is shown; null when none (tests, screenshots).
    QWidget* window_of(const Form& form) const;
    // Brings every window up to date with its model; closes those whose form is
    // hidden, unloaded or gone.
    void refresh_all();

  private:
    class Window;
    Window* window_for(Form& form);
    void prune();
    std::vector<std::unique_ptr<Window>> windows_;
    std::unique_ptr<QObject> context_;  // owns the refresh timer
    bool prune_pending_ = false;
};

}  // namespace platform::forms::qt
