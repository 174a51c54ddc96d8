// The real loop: GLib's main context with the monotonic clock. Intervals are short
// and the checks are about order and counts, never about how fast the machine is.
#include "platform/forms/glib_event_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "platform/forms/form.h"
#include "platform/forms/scripted_renderer.h"

using namespace platform::forms;
using namespace std::chrono_literals;

namespace {

TEST(GLibLoopTest, AHiddenFormsTimerFiresOnceAfterItsInterval) {
    GLibLoop loop;
    Form timer_form("frmTimer", "Form1");
    auto& t = timer_form.add("Timer1", Kind::Timer);
    t.enabled = false;
    t.interval = 200;
    std::vector<Millis> ticks;
    t.timer = [&] {
        timer_form["Timer1"].enabled = false;
        ticks.push_back(loop.now());
    };
    ScriptedRenderer r({}, &loop);
    r.load(timer_form);
    ASSERT_FALSE(timer_form.is_open());

    const Millis armed = loop.now();
    timer_form["Timer1"].enabled = true;
    bool later = false;
    TimeoutHandle alarm = loop.add_timeout(700ms, [&] {
        later = true;
        return false;
    });
    loop.run_until([&] { return later; });
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_GE(ticks[0] - armed, 200ms);
}

// A progress dialog whose Cancel sets a flag that a long run checks.
class RunForm : public Form {
  public:
    bool blnCancel = false;
    RunForm() : Form("frmCompress", "Compress Attachments") {
        auto& cancel = add("cmdCancel", Kind::Button, "Cancel");
        cancel.cancel_button = true;
        cancel.click = [this] { blnCancel = true; };
        add("ProgressBar1", Kind::ProgressBar).max = 100000;
    }
};

TEST(GLibLoopTest, ALongRunThatLetsMessagesRunSeesACancelClick) {
    GLibLoop loop;
    RunForm form;
    ScriptedRenderer r({}, &loop);
    r.show_modeless(form);
    // The person's click arrives as input on a pipe, from another thread, while the run
    // is going on.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    TimeoutHandle input = loop.watch_input(fds[0], [&] {
        char c = 0;
        if (::read(fds[0], &c, 1) == 1 && c == 'c') form.click("cmdCancel");
        return true;
    });
    std::thread person([w = fds[1]] {
        std::this_thread::sleep_for(100ms);
        const char c = 'c';
        EXPECT_EQ(::write(w, &c, 1), 1);
    });
    int done = 0;
    for (; done < 100000; ++done) {
        if (form.blnCancel) break;
        std::this_thread::sleep_for(1ms);  // one item's work
        form["ProgressBar1"].value = done + 1;
        loop.do_events();
    }
    person.join();
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_TRUE(form.blnCancel);
    EXPECT_LT(done, 100000) << "the run stopped at its next check";
}

TEST(GLibLoopTest, WithoutLettingMessagesRunTheClickWaits) {
    GLibLoop loop;
    RunForm form;
    ScriptedRenderer r({}, &loop);
    r.show_modeless(form);
    TimeoutHandle person = loop.add_timeout(10ms, [&] {
        form.click("cmdCancel");
        return false;
    });
    std::this_thread::sleep_for(50ms);  // busy, not polling
    EXPECT_FALSE(form.blnCancel);
    loop.do_events();
    EXPECT_TRUE(form.blnCancel);
}

}  // namespace
