#pragma once
// The real event loop: GLib's main context of the thread that makes it (the default
// one on the main thread, which Qt's event dispatcher on Linux runs on too, so windows,
// timers, input and the host's own work all share one loop). Its clock is the
// monotonic clock.
#include "platform/forms/event_loop.h"

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

namespace platform::forms {

class GLibLoop : public EventLoop {
  public:
    GLibLoop();
    ~GLibLoop() override;

    Millis now() const override;
    void do_events() override;
    bool run_until(const std::function<bool()>& done) override;
    TimeoutHandle add_timeout(Millis interval, std::function<bool()> f) override;

    // Calls f whenever the file (standard input, a pipe) has input or has ended, while
    // f answers true. Unlike other sources it also runs inside a loop that f itself
    // started (a long run that lets messages run), so input is never stuck behind it.
    TimeoutHandle watch_input(int fd, std::function<bool()> f);

    GMainContext* context() const { return context_; }

  private:
    GMainContext* context_;
    GSource* form_timers_;
};

}  // namespace platform::forms
