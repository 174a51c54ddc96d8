// Schedules: the task the dialog makes, its reminder raised by the host's clock, and
// the run three seconds later with the task's options.
#include "addin/folders/frm_timer.h"
#include "addin/folders/run_log.h"
#include "tests/addin/folders/folders_fixture.h"

using namespace folders_testing;
using platform::Variant;
using namespace std::chrono_literals;

namespace {

class Schedule : public FoldersTest {
  protected:
    // The dialog's Schedule button; the task window it left open, saved by the person.
    std::shared_ptr<trimly::host::Item> schedule_task(const std::string& folder_path,
                                                      bool subfolders, bool stationery, bool log) {
        auto form = open_dialog(folder_path);
        form->check("chkSubfolders", subfolders);
        form->check("chkHTML", stationery);
        form->check("chkLog", log);
        form->click("cmdSchedule");
        EXPECT_FALSE(form->is_loaded());
        auto window = host->app()->ActiveInspector();
        EXPECT_TRUE(window);
        if (!window) return nullptr;
        auto task = window->CurrentItem();
        task->Save();
        return task;
    }
};

TEST_F(Schedule, TheReminderStartsTheRunThreeSecondsLaterWithTheTasksOptions) {
    setting("NoPromptSchedule", Variant(std::int32_t{1}));
    auto projects = subfolder("\\Inbox", "Projects");
    put(projects, message("Deep", {{"deep.txt", text_bytes(6000, "deep")}}));
    put(folder("\\Inbox"),
        message("Letter",
                {{"paper.jpg", random_bytes(1000, 4), "p1"}, {"top.txt", text_bytes(6000, "t")}},
                "<BODY background=cid:p1>x</BODY>"));
    auto task = schedule_task("\\Inbox", true, false, true);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->Subject(), "Trimly Compress Attachments - Inbox");
    EXPECT_EQ(task->BillingInformation(), mailbox() + "\\Inbox");
    EXPECT_EQ(task->Mileage(), "101");
    EXPECT_TRUE(task->ReminderSet());

    EXPECT_EQ(host->fire_reminders(platform::now_local() + std::chrono::minutes(1)), 1);
    EXPECT_TRUE(task->Complete());
    EXPECT_TRUE(host->app()->due_reminders().empty()) << "the schedule's own needs no answer";
    loop.advance(2999ms);
    EXPECT_EQ(names(stored(projects, "Deep")), std::vector<std::string>{"deep.txt"});
    loop.advance(1ms);
    EXPECT_EQ(names(stored(projects, "Deep")), std::vector<std::string>{"deep.zip"});
    // Stationery stays (the task's second option is off), the rest is zipped.
    EXPECT_EQ(names(stored(folder("\\Inbox"), "Letter")),
              (std::vector<std::string>{"paper.jpg", "top.zip"}));
    auto logs = run_logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].html.find("<strong>Attachments</strong>"), std::string::npos);
    EXPECT_FALSE(trimly::IsBusy(state()));
    EXPECT_GT(state().results.InOriginal, 0);
}

TEST_F(Schedule, OptionsZeroOneOneDoOnlyTheFolderAndRemoveStationery) {
    setting("NoPromptSchedule", Variant(std::int32_t{1}));
    auto projects = subfolder("\\Inbox", "Projects");
    put(projects, message("Deep", {{"deep.txt", text_bytes(6000, "deep")}}));
    put(folder("\\Inbox"), message("Letter", {{"paper.jpg", random_bytes(1000, 4), "p1"}},
                                   "<BODY background=cid:p1>x</BODY>"));
    auto task = schedule_task("\\Inbox", false, true, true);
    EXPECT_EQ(task->Mileage(), "011");
    host->fire_reminders(platform::now_local() + std::chrono::minutes(1));
    loop.advance(3s);
    EXPECT_TRUE(stored(folder("\\Inbox"), "Letter").attachments.empty());
    EXPECT_EQ(names(stored(projects, "Deep")), std::vector<std::string>{"deep.txt"});
}

// A scheduled run of a folder with ten attachments in five messages, started by the
// reminder while the person may have the Manage dialog open on another folder.
class ScheduledRun : public Schedule {
  protected:
    static constexpr int kMessages = 5;
    static constexpr std::int32_t kAttachmentBytes = 6000;
    std::shared_ptr<mailhost::FolderImpl> projects;

    void SetUp() override {
        Schedule::SetUp();
        setting("NoPromptSchedule", Variant(std::int32_t{1}));
        projects = subfolder("\\Inbox", "Projects");
        for (int i = 0; i < kMessages; ++i) {
            const std::string n = std::to_string(i);
            put(projects, message("Report " + n, {{"a" + n + ".txt", text_bytes(6000, "a" + n)},
                                                  {"b" + n + ".txt", text_bytes(6000, "b" + n)}}));
        }
        put(folder("\\Inbox"), message("Letter", {{"letter.txt", text_bytes(6000, "l")}}));
        ASSERT_TRUE(schedule_task("\\Inbox\\Projects", false, false, true));
    }
    // The reminder, and the run three seconds later; `meanwhile` acts once while the
    // run lets messages run, after it has gone through two messages.
    void run_with(const std::function<void()>& meanwhile) {
        int polled = 0;
        loop.on_do_events = [&] {
            if (++polled == 6) meanwhile();
        };
        ASSERT_EQ(host->fire_reminders(platform::now_local() + std::chrono::minutes(1)), 1);
        loop.advance(3s);
        loop.on_do_events = nullptr;
        EXPECT_FALSE(trimly::IsBusy(state()));
        EXPECT_FALSE(trimly::LoadedCompressForm(state())) << "the run closed its window";
    }
    int zipped_messages() {
        int n = 0;
        for (int i = 0; i < kMessages; ++i) {
            const std::string k = std::to_string(i);
            if (names(stored(projects, "Report " + k)) ==
                std::vector<std::string>{"a" + k + ".zip"})
                ++n;
        }
        return n;
    }
    // The log and the statistics count the attachments of the zipped messages, no more
    // and no fewer.
    void expect_counted(int messages) {
        const std::int32_t attachments = 2 * messages;
        const std::int32_t bytes = attachments * kAttachmentBytes;
        EXPECT_EQ(state().results.InOriginal, bytes);
        auto logs = run_logs();
        ASSERT_EQ(logs.size(), 1u);
        const std::int32_t compressed = state().results.InCompressed;
        EXPECT_NE(logs[0].html.find(trimly::RunLogRow(mailbox() + "\\Inbox\\Projects", attachments,
                                                      bytes, compressed)),
                  std::string::npos)
            << logs[0].html;
        EXPECT_NE(logs[0].html.find(trimly::RunLogTotal(attachments, bytes, compressed)),
                  std::string::npos)
            << logs[0].html;
    }
};

// OK on the open dialog starts no second run inside the first, and Manage says why
// nothing happens; the run goes on to the end and counts every attachment it zipped.
TEST_F(ScheduledRun, NoSecondRunStartsWhileOneGoesOn) {
    auto dialog = open_dialog("\\Inbox");
    ASSERT_TRUE(dialog);
    bool ok_taken = true;
    run_with([&] {
        answer({sys::vbYes});
        ok_taken = dialog->click("cmdOK");
        trimly::cbbTrimlyToolMenu_Click(state());
    });
    EXPECT_FALSE(ok_taken) << "the dialog shows the run, without OK";
    ASSERT_EQ(box->shown.size(), 1u);
    EXPECT_EQ(box->shown[0].text, trimly::kRunInProgress);
    EXPECT_EQ(zipped_messages(), kMessages);
    EXPECT_EQ(names(stored(folder("\\Inbox"), "Letter")), std::vector<std::string>{"letter.txt"});
    expect_counted(kMessages);
}

// Cancel and the close box stop the run, on the dialog the person had open as on the
// run's own window; what was done is logged and counted.
struct StopCase {
    const char* name;
    bool dialog_open;
    bool close_box;
};

class StoppedRun : public ScheduledRun, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StoppedRun, ReachesTheRunningRun) {
    const StopCase& c = GetParam();
    if (c.dialog_open) {
        ASSERT_TRUE(open_dialog("\\Inbox"));
    }
    bool heard = false;
    run_with([&] {
        auto window = trimly::LoadedCompressForm(state());
        ASSERT_TRUE(window);
        heard = c.close_box ? window->close_box() : window->click("cmdCancel");
        EXPECT_TRUE(window->is_loaded()) << "it stays until the run has ended";
    });
    EXPECT_TRUE(heard);
    const int zipped = zipped_messages();
    EXPECT_GE(zipped, 1);
    EXPECT_LT(zipped, kMessages);
    expect_counted(zipped);
}

INSTANTIATE_TEST_SUITE_P(Schedule, StoppedRun,
                         ::testing::Values(StopCase{"CancelOnTheOpenDialog", true, false},
                                           StopCase{"CloseBoxOfTheOpenDialog", true, true},
                                           StopCase{"CancelOnTheRunsWindow", false, false},
                                           StopCase{"CloseBoxOfTheRunsWindow", false, true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Schedule, ThePromptAnsweredNoMakesNoTaskAndKeepsTheDialog) {
    auto form = open_dialog("\\Inbox");
    renderer->then({platform::forms::ScriptedRenderer::click("cmdNo")});
    form->click("cmdSchedule");
    EXPECT_TRUE(form->is_open());
    EXPECT_FALSE(host->app()->ActiveInspector());
    renderer->then({platform::forms::ScriptedRenderer::check("chkDisplay", true),
                    platform::forms::ScriptedRenderer::click("cmdYes")});
    form->click("cmdSchedule");
    EXPECT_FALSE(form->is_loaded());
    EXPECT_TRUE(host->app()->ActiveInspector());
    EXPECT_EQ(trimly::ReadUserSetting("NoPromptSchedule").as_long(), 1);
}

TEST_F(Schedule, RemindersOfOtherItemsDoNothing) {
    auto other = host->app()->CreateItem(trimly::host::olTaskItem);
    other->set_Subject("Call the bank");
    other->set_ReminderSet(true);
    other->set_ReminderTime(platform::now_local());
    other->Save();
    put(folder("\\Inbox"), message("Mail", {{"m.txt", text_bytes(6000, "m")}}));
    host->fire_reminders(platform::now_local() + std::chrono::minutes(1));
    loop.advance(10s);
    EXPECT_FALSE(other->Complete());
    EXPECT_EQ(names(stored(folder("\\Inbox"), "Mail")), std::vector<std::string>{"m.txt"});
    // The host shows it to the person, who has not answered yet.
    EXPECT_TRUE(other->ReminderSet());
    ASSERT_EQ(host->app()->due_reminders().size(), 1u);
    EXPECT_EQ(host->app()->due_reminders()[0].subject, "Call the bank");
}

}  // namespace
