#pragma once
// The host raises due reminders by itself while it runs: a look at the task reminders
// on start and then at every interval of the host's event loop, as a mail program's
// reminder window does, whether or not the person is doing anything.
#include <chrono>
#include <functional>

#include "platform/base/variant.h"
#include "platform/forms/event_loop.h"

namespace mailhost {

class ApplicationImpl;

class ReminderClock {
  public:
    // The interval: $TRIMLY_REMINDER_INTERVAL_MS when set (tests), else 30 seconds.
    static platform::forms::Millis default_interval();

    // The time of day comes from `now` (the local clock unless a test drives it).
    ReminderClock(ApplicationImpl& app, platform::forms::EventLoop& loop,
                  platform::forms::Millis interval = default_interval(),
                  std::function<platform::LocalTime()> now = {});
    ReminderClock(const ReminderClock&) = delete;
    ReminderClock& operator=(const ReminderClock&) = delete;

    // Looks now; the number of reminders raised.
    int check();
    int raised() const { return raised_; }

  private:
    ApplicationImpl& app_;
    std::function<platform::LocalTime()> now_;
    platform::forms::TimeoutHandle timer_;
    int raised_ = 0;
    bool checking_ = false;
};

}  // namespace mailhost
