/*
 * Keeps the list of watched forms and a map of armed timer controls keyed by control address, and
 * drives them in two steps: scan_form_timers arms timers that started running and drops those that
 * stopped, and fire_form_timers calls the handlers that are due. ScriptedLoop keeps its timeouts
 * in a shared vector, so a handle that outlives the loop finds it gone and does nothing. Its clock
 * moves only in advance and run_until, jumping from one due time to the next.
 */
#include "platform/forms/event_loop.h"

#include <algorithm>

#include "platform/forms/form.h"

namespace platform::forms {

// Clears each watched form's back pointer, so a form destroyed later does not call unwatch on a
// loop that is gone.
EventLoop::~EventLoop() {
    for (Form* f : forms_) f->set_event_loop(nullptr);
}

void EventLoop::watch(Form& form) {
    // A form is watched by at most one loop: moving it first drops it, and its armed timers, from
    // the old loop.
    if (form.event_loop() && form.event_loop() != this) form.event_loop()->unwatch(form);
    if (!watching(form)) forms_.push_back(&form);
    form.set_event_loop(this);
}

void EventLoop::unwatch(Form& form) {
    std::erase(forms_, &form);
    // Dropping the armed entries means a later watch starts every count anew.
    for (const auto& c : form.controls()) armed_.erase(&c);
    if (form.event_loop() == this) form.set_event_loop(nullptr);
}

bool EventLoop::watching(const Form& form) const {
    return std::find(forms_.begin(), forms_.end(), &form) != forms_.end();
}

namespace {

bool runs(const Form& f, const Control& c) {
    // Visibility does not matter: a hidden but loaded form's timers keep firing.
    return c.kind == Kind::Timer && f.is_loaded() && c.enabled && c.interval > 0;
}

}  // namespace

std::optional<Millis> EventLoop::scan_form_timers() {
    std::optional<Millis> next;
    for (Form* f : forms_)
        for (const auto& c : f->controls()) {
            if (c.kind != Kind::Timer) continue;
            if (!runs(*f, c)) {
                armed_.erase(&c);
                continue;
            }
            auto it = armed_.find(&c);
            // A new timer, or one whose interval changed, is armed one interval from now; e.g.
            // interval 500 first seen at 1000 ms falls due at 1500.
            if (it == armed_.end() || it->second.interval != c.interval)
                it = armed_.insert_or_assign(&c, Armed{now() + Millis(c.interval), c.interval})
                         .first;
            // Clamped at zero, so a timer the loop reached late reports a wait of 0, due now.
            const Millis wait = std::max(Millis(0), it->second.due - now());
            if (!next || wait < *next) next = wait;
        }
    return next;
}

void EventLoop::fire_form_timers() {
    // Arms timers switched on since the last look before due times are compared.
    scan_form_timers();
    // A handler may unload or destroy forms and switch timers: work from a copy and
    // look again before every call.
    const std::vector<Form*> forms = forms_;
    for (Form* f : forms) {
        if (!watching(*f)) continue;
        for (const auto& c : f->controls()) {
            if (!runs(*f, c)) continue;
            auto it = armed_.find(&c);
            // A timer switched on by an earlier handler in this pass is not armed yet and waits
            // for the next scan.
            if (it == armed_.end() || it->second.due > now()) continue;
            // Rescheduled before the call, so a handler that runs the loop again does not fire it
            // twice; counting from now, a late timer does not fire again to catch up.
            it->second.due = now() + Millis(c.interval);
            if (c.timer) c.timer();
            if (!watching(*f)) break;  // the handler ended the form's watch
        }
    }
}

// ---- scripted ----

ScriptedLoop::~ScriptedLoop() {
    timeouts_->clear();
}

TimeoutHandle ScriptedLoop::add_timeout(Millis interval, std::function<bool()> f) {
    const std::uint64_t id = next_id_++;
    timeouts_->push_back({id, interval, now_ + interval, std::move(f)});
    std::weak_ptr<std::vector<Timeout>> weak = timeouts_;
    return TimeoutHandle([weak, id] {
        if (auto list = weak.lock())
            std::erase_if(*list, [id](const Timeout& t) { return t.id == id; });
    });
}

bool ScriptedLoop::run_due() {
    bool ran = false;
    // Timeouts due now, earliest first; each may add or stop others.
    for (;;) {
        auto due =
            std::min_element(timeouts_->begin(), timeouts_->end(),
                             [](const Timeout& a, const Timeout& b) { return a.due < b.due; });
        if (due == timeouts_->end() || due->due > now_) break;
        const std::uint64_t id = due->id;
        // Rescheduled and the callback copied before the call, since the callback may add or erase
        // timeouts and so invalidate `due`.
        due->due = now_ + due->interval;
        auto f = due->f;
        ran = true;
        // Erased by id, not by iterator, for the same reason.
        if (!f()) std::erase_if(*timeouts_, [id](const Timeout& t) { return t.id == id; });
    }
    run_form_timers();
    return ran;
}

std::optional<Millis> ScriptedLoop::next_due() {
    std::optional<Millis> next = run_form_timers();
    // Form timers report a wait, timeouts an absolute time; the wait becomes a time before
    // comparing.
    if (next) next = now_ + *next;
    for (const auto& t : *timeouts_)
        if (!next || t.due < *next) next = t.due;
    return next;
}

void ScriptedLoop::do_events() {
    ++events_polled;
    if (on_do_events) on_do_events();
    run_due();
}

void ScriptedLoop::advance(Millis d) {
    const Millis end = now_ + d;
    run_due();
    for (;;) {
        auto next = next_due();
        if (!next || *next > end) break;
        // The clock never moves back.
        now_ = std::max(now_, *next);
        run_due();
    }
    // The clock then lands on end exactly, and what falls due at end still runs.
    now_ = end;
    run_due();
}

bool ScriptedLoop::run_until(const std::function<bool()>& done) {
    run_due();
    while (!done()) {
        auto next = next_due();
        // No timeout and no running form timer left: nothing can make done() true.
        if (!next) return false;
        now_ = std::max(now_, *next);
        run_due();
    }
    return true;
}

}  // namespace platform::forms
