#pragma once
// A renderer shows forms to the person: modally (returns when the form is hidden or
// unloaded), modeless (returns at once; the form stays up while the caller goes on),
// or not at all (loaded and hidden, its timers running). Its event loop runs the
// timers of every form it loads or shows.
#include "platform/forms/event_loop.h"
#include "platform/forms/form.h"

namespace platform::forms {

class Renderer {
  public:
    explicit Renderer(EventLoop* loop = nullptr) : loop_(loop) {}
    virtual ~Renderer() = default;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    virtual void show_modal(Form& form) = 0;
    virtual void show_modeless(Form& form) = 0;
    // Load without showing.
    virtual void load(Form& form) {
        if (loop_) loop_->watch(form);
        form.load_form();
    }
    EventLoop* loop() const { return loop_; }

  protected:
    // Makes the form shown: watched by the loop, loaded, visible, activated, painted.
    void present(Form& form, bool modal) {
        if (loop_) loop_->watch(form);
        form.modal = modal;
        form.open();
        if (!form.is_open()) return;
        form.activated();
        form.painted();
    }
    EventLoop* loop_;
};

}  // namespace platform::forms
