// Timers of loaded forms and timeouts on the scripted loop (the clock is scripted; the
// host's GLib loop has tests of its own).
#include <gtest/gtest.h>

#include "platform/forms/event_loop.h"
#include "platform/forms/form.h"
#include "platform/forms/scripted_renderer.h"

using namespace platform::forms;
using namespace std::chrono_literals;

namespace {

// A hidden form with a one-shot timer, as the scheduled run has it: the tick switches
// the timer off, so every arming is one run.
class TimerForm : public Form {
  public:
    std::vector<Millis> ticks;
    EventLoop* clock = nullptr;
    TimerForm() : Form("frmTimer", "Form1") {
        auto& t = add("Timer1", Kind::Timer);
        t.enabled = false;
        t.interval = 3000;
        t.timer = [this] {
            (*this)["Timer1"].enabled = false;
            ticks.push_back(clock->now());
        };
    }
    void arm() { (*this)["Timer1"].enabled = true; }
};

TEST(FormTimers, AHiddenFormsTimerFiresOnceAfterItsInterval) {
    ScriptedLoop loop;
    TimerForm f;
    f.clock = &loop;
    ScriptedRenderer r({}, &loop);
    r.load(f);
    loop.advance(10s);
    EXPECT_TRUE(f.ticks.empty()) << "disabled at load";
    f.arm();
    loop.do_events();  // the loop sees it armed now (10 s)
    loop.advance(2999ms);
    EXPECT_TRUE(f.ticks.empty());
    loop.advance(1ms);
    EXPECT_EQ(f.ticks, (std::vector<Millis>{13000ms}));
    loop.advance(60s);
    EXPECT_EQ(f.ticks.size(), 1u);
    // armed twice within the interval: one tick, counted from the first arming
    f.arm();
    loop.advance(1s);
    f.arm();
    loop.advance(5s);
    EXPECT_EQ(f.ticks.size(), 2u);
}

TEST(FormTimers, AnUnloadedOrDestroyedFormsTimerNeverFires) {
    ScriptedLoop loop;
    int ticks = 0;
    {
        Form f("frmGone", "Gone");
        auto& t = f.add("Timer1", Kind::Timer);
        t.interval = 100;
        t.timer = [&] { ++ticks; };
        ScriptedRenderer r({}, &loop);
        r.load(f);
        loop.advance(250ms);
        EXPECT_EQ(ticks, 2) << "a repeating timer fires once per interval";
        f.close();
        loop.advance(1s);
        EXPECT_EQ(ticks, 2);
        r.load(f);
    }
    loop.advance(1s);  // the form went with its timer still on
    EXPECT_EQ(ticks, 2);
}

TEST(FormTimers, ATickMayUnloadItsOwnForm) {
    ScriptedLoop loop;
    Form f("frmSelf", "Self");
    auto& t = f.add("Timer1", Kind::Timer);
    t.interval = 50;
    int ticks = 0;
    t.timer = [&] {
        ++ticks;
        f.close();
        loop.unwatch(f);
    };
    ScriptedRenderer r({}, &loop);
    r.load(f);
    loop.advance(1s);
    EXPECT_EQ(ticks, 1);
}

TEST(ScriptedLoopTest, TimeoutsRunInTheOrderTheyFallDue) {
    ScriptedLoop loop;
    std::vector<std::string> ran;
    auto a = loop.add_timeout(300ms, [&] {
        ran.push_back("a@" + std::to_string(loop.now().count()));
        return true;  // again
    });
    auto b = loop.add_timeout(500ms, [&] {
        ran.push_back("b@" + std::to_string(loop.now().count()));
        return false;  // once
    });
    loop.advance(1s);
    EXPECT_EQ(ran, (std::vector<std::string>{"a@300", "b@500", "a@600", "a@900"}));
    a.stop();
    loop.advance(1s);
    EXPECT_EQ(ran.size(), 4u);
}

TEST(ScriptedLoopTest, AScriptWaitLetsTheFormsTimersRun) {
    ScriptedLoop loop;
    TimerForm f;
    f.clock = &loop;
    f.add("cmdArm", Kind::Button, "Arm").click = [&] { f.arm(); };
    ScriptedRenderer r({}, &loop);
    r.then(
        {ScriptedRenderer::click("cmdArm"), r.wait(5s), ScriptedRenderer::inspect([](Form& form) {
             EXPECT_EQ(static_cast<TimerForm&>(form).ticks.size(), 1u);
         })});
    r.show_modal(f);
    EXPECT_TRUE(r.refused.empty());
}

}  // namespace
