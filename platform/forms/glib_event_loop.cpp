#include "platform/forms/glib_event_loop.h"

#include <glib-unix.h>
#include <glib.h>

#include <climits>
#include <iostream>
#include <memory>

namespace platform::forms {

// The GSource that runs the forms' timers: it wakes the loop when the next one falls
// due and fires them in dispatch.
struct FormTimerSource {
    GSource base;
    GLibLoop* loop;
};

class GLibLoopAccess {
  public:
    static std::optional<Millis> scan(GLibLoop& l) { return l.scan_form_timers(); }
    static void fire(GLibLoop& l) { l.fire_form_timers(); }
};

namespace {

gboolean timers_prepare(GSource* source, gint* timeout) {
    auto next = GLibLoopAccess::scan(*reinterpret_cast<FormTimerSource*>(source)->loop);
    *timeout = next ? static_cast<gint>(std::min<long long>(next->count(), INT_MAX)) : -1;
    return next && next->count() == 0;
}

gboolean timers_check(GSource* source) {
    auto next = GLibLoopAccess::scan(*reinterpret_cast<FormTimerSource*>(source)->loop);
    return next && next->count() == 0;
}

gboolean timers_dispatch(GSource* source, GSourceFunc, gpointer) {
    GLibLoopAccess::fire(*reinterpret_cast<FormTimerSource*>(source)->loop);
    return G_SOURCE_CONTINUE;
}

GSourceFuncs timer_funcs = {timers_prepare, timers_check, timers_dispatch,
                            nullptr,        nullptr,      nullptr};

// A timeout's callback, owned by its GSource.
struct Callback {
    std::function<bool()> f;
};

gboolean call_timeout(gpointer data) {
    auto* cb = static_cast<Callback*>(data);
    try {
        return cb->f() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    } catch (const std::exception& e) {
        // A callback has nobody to report to; the loop must go on.
        std::cerr << "event loop: a callback failed: " << e.what() << "\n";
        return G_SOURCE_REMOVE;
    }
}

void free_callback(gpointer data) {
    delete static_cast<Callback*>(data);
}

gboolean input_ready(gint, GIOCondition, gpointer data) {
    return call_timeout(data);
}

}  // namespace

GLibLoop::GLibLoop() : context_(g_main_context_ref_thread_default()) {
    form_timers_ = g_source_new(&timer_funcs, sizeof(FormTimerSource));
    reinterpret_cast<FormTimerSource*>(form_timers_)->loop = this;
    g_source_set_name(form_timers_, "form timers");
    g_source_attach(form_timers_, context_);
}

GLibLoop::~GLibLoop() {
    g_source_destroy(form_timers_);
    g_source_unref(form_timers_);
    g_main_context_unref(context_);
}

Millis GLibLoop::now() const {
    return Millis(g_get_monotonic_time() / 1000);
}

void GLibLoop::do_events() {
    // What is ready now runs; nothing waits. Bounded, so a source that is always ready
    // cannot keep a long run from going on.
    for (int i = 0; i < 1000 && g_main_context_iteration(context_, FALSE); ++i) {
    }
}

bool GLibLoop::run_until(const std::function<bool()>& done) {
    while (!done()) g_main_context_iteration(context_, TRUE);
    return true;
}

TimeoutHandle GLibLoop::add_timeout(Millis interval, std::function<bool()> f) {
    GSource* source =
        g_timeout_source_new(static_cast<guint>(std::max<long long>(interval.count(), 0)));
    g_source_set_callback(source, call_timeout, new Callback{std::move(f)}, free_callback);
    g_source_attach(source, context_);
    // The handle holds a reference, so stopping after the source ended is safe.
    return TimeoutHandle([source] {
        g_source_destroy(source);
        g_source_unref(source);
    });
}

TimeoutHandle GLibLoop::watch_input(int fd, std::function<bool()> f) {
    GSource* source =
        g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_source_set_callback(source, G_SOURCE_FUNC(input_ready), new Callback{std::move(f)},
                          free_callback);
    g_source_set_can_recurse(source, TRUE);
    g_source_attach(source, context_);
    return TimeoutHandle([source] {
        g_source_destroy(source);
        g_source_unref(source);
    });
}

}  // namespace platform::forms
