#pragma once
// The event loop dialogs and long runs live on: a clock, timers, "let pending window
// messages run", and the timer controls of the forms it watches. The host runs the
// real one over GLib's main loop (glib_event_loop.h); tests use ScriptedLoop, whose
// clock moves only when the test says so.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace platform::forms {

class Form;
struct Control;

using Millis = std::chrono::milliseconds;

// A timeout added to a loop; it stops when this goes (or on stop()).
class TimeoutHandle {
  public:
    TimeoutHandle() = default;
    explicit TimeoutHandle(std::function<void()> stop) : stop_(std::move(stop)) {}
    TimeoutHandle(TimeoutHandle&& o) noexcept : stop_(std::exchange(o.stop_, {})) {}
    TimeoutHandle& operator=(TimeoutHandle&& o) noexcept {
        if (this != &o) {
            stop();
            stop_ = std::exchange(o.stop_, {});
        }
        return *this;
    }
    ~TimeoutHandle() { stop(); }
    void stop() {
        if (auto s = std::exchange(stop_, {})) s();
    }
    bool active() const { return static_cast<bool>(stop_); }

  private:
    std::function<void()> stop_;
};

class EventLoop {
  public:
    EventLoop() = default;
    virtual ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Monotonic time of the loop.
    virtual Millis now() const = 0;
    // Lets pending window messages run: whatever is due (timers, input, repaints)
    // runs now; returns without waiting for more.
    virtual void do_events() = 0;
    // Runs the loop until done() answers true (asked after every event). Modal shows
    // wait with it. False when nothing could ever make done() true (no timer left in
    // a scripted loop).
    virtual bool run_until(const std::function<bool()>& done) = 0;
    // Calls f every interval while it answers true, the first time one interval from
    // now. The call comes from the loop, never from inside add_timeout.
    virtual TimeoutHandle add_timeout(Millis interval, std::function<bool()> f) = 0;

    // Forms whose timer controls run: a loaded form's enabled timer with an interval
    // fires `timer` once per interval, counted from when the loop first saw it enabled
    // (disabling and enabling again starts the count anew). A form stops being
    // watched when it is destroyed.
    void watch(Form& form);
    void unwatch(Form& form);
    bool watching(const Form& form) const;

  protected:
    // Arms the timers switched on since the last look and forgets those switched off;
    // the wait until the next one falls due (0: one is due now), if any.
    std::optional<Millis> scan_form_timers();
    // Fires the timers that are due.
    void fire_form_timers();
    std::optional<Millis> run_form_timers() {
        fire_form_timers();
        return scan_form_timers();
    }

  private:
    friend class GLibLoopAccess;
    struct Armed {
        Millis due;
        int interval;
    };
    std::vector<Form*> forms_;
    std::map<const Control*, Armed> armed_;
};

// A loop with a scripted clock, for tests: time moves only in advance().
class ScriptedLoop : public EventLoop {
  public:
    ScriptedLoop() = default;
    ~ScriptedLoop() override;
    Millis now() const override { return now_; }
    void do_events() override;
    bool run_until(const std::function<bool()>& done) override;
    TimeoutHandle add_timeout(Millis interval, std::function<bool()> f) override;

    // Moves the clock forward by d, running everything that falls due on the way in
    // the order it falls due.
    void advance(Millis d);
    // How often do_events was called (a long run that polls shows here).
    int events_polled = 0;
    // Called on every do_events: a test acts there as the person would while a long
    // run lets messages run (clicks Cancel, say).
    std::function<void()> on_do_events;

  private:
    struct Timeout {
        std::uint64_t id;
        Millis interval;
        Millis due;
        std::function<bool()> f;
    };
    // Runs what is due now; true when something ran.
    bool run_due();
    std::optional<Millis> next_due();
    Millis now_{0};
    std::shared_ptr<std::vector<Timeout>> timeouts_ = std::make_shared<std::vector<Timeout>>();
    std::uint64_t next_id_ = 1;
};

}  // namespace platform::forms
