/*
 * Runs reminder checks from the host's event loop. The constructor registers a timeout that calls
 * check() at each interval and returns whether the application is still running. check() asks the
 * application to fire the reminders due at the injected clock's time, and logs host errors rather
 * than passing them on. It adds each result to a running total, which raised() reports.
 */
#include "host/model/reminder_clock.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "host/model/object_model.h"
#include "host/store/text_util.h"

namespace mailhost {

platform::forms::Millis ReminderClock::default_interval() {
    if (const char* v = std::getenv("TRIMLY_REMINDER_INTERVAL_MS"); v && *v) {
        try {
            const long ms = std::stol(v);
            // Zero, negative and non-numeric values fall through to the 30-second default.
            // Overflow also falls through, because stol then throws out_of_range, which the catch
            // takes.
            if (ms > 0) return platform::forms::Millis(ms);
        } catch (const std::exception&) {
            // not a number: the usual interval
        }
    }
    return std::chrono::seconds(30);
}

ReminderClock::ReminderClock(ApplicationImpl& app, platform::forms::EventLoop& loop,
                             platform::forms::Millis interval,
                             std::function<platform::LocalTime()> now)
    : app_(app), now_(now ? std::move(now) : std::function<platform::LocalTime()>(local_now)) {
    timer_ = loop.add_timeout(interval, [this] {
        check();
        return app_.running();
    });
}

int ReminderClock::check() {
    // A reminder's handler may let messages run, and the next look must not start
    // inside this one.
    if (checking_ || !app_.running()) return 0;
    checking_ = true;
    int n = 0;
    try {
        n = app_.fire_reminders(now_());
    } catch (const platform::HostError& e) {
        app_.profile().log("reminders: " + e.description);
    }
    checking_ = false;
    raised_ += n;
    return n;
}

}  // namespace mailhost
