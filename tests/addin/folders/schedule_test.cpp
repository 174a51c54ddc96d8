// Schedules: the task the dialog makes, its reminder raised by the host's clock, and
// the run three seconds later with the task's options.
#include "addin/folders/frm_timer.h"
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
}

}  // namespace
