// The item options dialog shown without waiting: it stays open on the host's loop while
// the host goes on (another item is sent, a reminder falls due), and still answers the
// person afterwards.
#include <gtest/gtest.h>

#include <chrono>

#include "addin/ui/frm_options.h"
#include "host/model/reminder_clock.h"
#include "host/store/text_util.h"
#include "platform/forms/event_loop.h"
#include "platform/forms/scripted_renderer.h"
#include "tests/addin/compression/send_fixture.h"

using namespace send_testing;
using namespace std::chrono_literals;

namespace {

class ModelessOptions : public SendTest {
  protected:
    platform::system::RecordingShell shell;
};

struct Reminders : trimly::host::ApplicationEvents {
    std::vector<std::string> seen;
    void Reminder(const std::shared_ptr<trimly::host::Item>& item) override {
        seen.push_back(item->Subject());
    }
};

TEST_F(ModelessOptions, TheDialogStaysOpenWhileTheHostGoesOn) {
    platform::forms::ScriptedLoop loop;
    platform::forms::ScriptedRenderer renderer({}, &loop);
    mailhost::ReminderClock clock(*host->app(), loop, 50ms);
    Reminders reminders;
    auto conn = host->app()->advise(&reminders);
    auto task = host->app()->CreateItem(trimly::host::olTaskItem);
    task->set_Subject("Compress attachments");
    task->set_ReminderSet(true);
    task->set_ReminderTime(mailhost::local_now());
    task->Save();

    auto marked = compose("Contract", {});
    marked->set_BillingInformation("client 1");
    trimly::frmOptions form(state(), *box, shell);
    renderer.show_modeless(form);
    EXPECT_EQ(renderer.shown_modeless, 1);
    ASSERT_TRUE(form.is_open()) << "show_modeless returned with the dialog up";

    // The host goes on: another mail is written and sent, and the loop runs on its own
    // past the reminder clock's next look.
    auto other = compose("Lunch", {});
    host->send(other);
    EXPECT_TRUE(reminders.seen.empty());
    loop.advance(50ms);
    EXPECT_EQ(reminders.seen, std::vector<std::string>{"Compress attachments"});
    EXPECT_EQ(handed_over().size(), 1u);
    EXPECT_TRUE(form.is_open());

    // Back at the marked item, the person cancels: its billing field comes back.
    ASSERT_TRUE(form.click("CancelButton"));
    EXPECT_FALSE(form.is_loaded());
    EXPECT_EQ(marked->BillingInformation(), "client 1");
}

}  // namespace
