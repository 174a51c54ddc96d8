// The host on its own loop: reminders raised while it runs without anyone asking, and
// the terminal session (`trimly-host run`) on a plain terminal without a display.
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "host/model/reminder_clock.h"
#include "host/store/text_util.h"
#include "platform/com/com.h"
#include "platform/forms/event_loop.h"
#include "platform/registry/registry.h"
#include "tests/host/host_fixture.h"

namespace host_tests {
namespace {

using namespace std::chrono_literals;

struct ReminderRecorder : th::ApplicationEvents {
    std::vector<std::string> seen;
    void Reminder(const std::shared_ptr<th::Item>& item) override {
        seen.push_back(item->Subject());
    }
};

void make_task(mailhost::Driver& host, const std::string& subject, platform::LocalTime due) {
    auto task = host.app()->CreateItem(th::olTaskItem);
    task->set_Subject(subject);
    task->set_ReminderSet(true);
    task->set_ReminderTime(due);
    task->Save();
}

TEST_F(HostTest, AReminderThatFallsDueWhileTheHostRunsIsRaisedByItself) {
    auto host = start();
    // The loop's clock is the time of day too: the test moves both.
    platform::forms::ScriptedLoop loop;
    const platform::LocalTime start_time =
        std::chrono::local_days{std::chrono::year{2024} / 3 / 14} + 9h;
    auto now = [&] { return start_time + std::chrono::floor<std::chrono::seconds>(loop.now()); };
    make_task(*host, "Compress the archive", start_time + 2s);
    make_task(*host, "Next week", start_time + std::chrono::hours(24 * 7));
    ReminderRecorder rec;
    auto conn = host->app()->advise(&rec);
    mailhost::ReminderClock clock(*host->app(), loop, 100ms, now);

    loop.advance(1900ms);
    EXPECT_TRUE(rec.seen.empty()) << "not before it was due";
    loop.advance(200ms);
    EXPECT_EQ(rec.seen, std::vector<std::string>{"Compress the archive"});
    loop.advance(1000ms);
    EXPECT_EQ(rec.seen.size(), 1u) << "raised once, not again at each look";
    EXPECT_EQ(clock.raised(), 1);
    EXPECT_EQ(clock.check(), 0) << "raised once; it waits for the person";
}

// Reminders of tasks no add-in handles are shown in the session and stay set until the
// person answers them: dismissed, snoozed, or left for the next start.
TEST_F(HostTest, TheSessionShowsDueRemindersUntilThePersonAnswersThem) {
    const auto now = mailhost::local_now();
    {
        auto host = start();
        make_task(*host, "Call the bank", now - std::chrono::hours(2));
        make_task(*host, "Water the plants", now - std::chrono::hours(1));
        make_task(*host, "Pay the rent", now - std::chrono::minutes(30));
    }
    const std::string command =
        "printf 'reminders\\ndismiss 2\\nsnooze 1 60\\ndismiss 7\\nreminders\\nquit\\n' | "
        "env -u DISPLAY -u WAYLAND_DISPLAY TRIMLY_REMINDER_INTERVAL_MS=200 " +
        testing_support::shell_quote(testing_support::build_dir() / "bin/trimly-host") +
        " --profile " + testing_support::shell_quote(profile_dir()) + " run";
    auto result = testing_support::run_command(command);
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string& out = result.output;
    for (const char* shown : {"Reminder: Call the bank, due ", "Reminder: Water the plants, due ",
                              "Reminder: Pay the rent, due "})
        EXPECT_NE(out.find(shown), std::string::npos) << shown << "\n" << out;
    // Numbered in the order they fell due; the second listing keeps the rent only.
    const size_t second = out.rfind("reminder(s)");
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_NE(out.find("1\tCall the bank, due "), std::string::npos) << out;
    EXPECT_EQ(out.find("Water the plants", second), std::string::npos) << out;
    EXPECT_EQ(out.find("Call the bank", second), std::string::npos) << out;
    EXPECT_NE(out.find("3\tPay the rent, due ", second), std::string::npos) << out;
    EXPECT_NE(out.find("No reminder 7 is waiting."), std::string::npos) << out;

    auto host = start();
    std::map<std::string, std::shared_ptr<mailhost::ItemImpl>> tasks;
    for (auto& item : host->items(host->default_folder(th::olFolderTasks)))
        tasks[item->Subject()] = item;
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_FALSE(tasks["Water the plants"]->ReminderSet()) << "dismissed";
    EXPECT_TRUE(tasks["Call the bank"]->ReminderSet());
    EXPECT_GT(tasks["Call the bank"]->ReminderTime(), now + std::chrono::minutes(59)) << "snoozed";
    EXPECT_TRUE(tasks["Pay the rent"]->ReminderSet()) << "never answered, so still set";
    for (const auto& [subject, task] : tasks) EXPECT_FALSE(task->Complete()) << subject;
}

TEST_F(HostTest, TheTerminalSessionRunsOnAPlainTerminalAndRaisesRemindersByItself) {
    platform::com::register_server(HOST_TEST_ADDIN);
    namespace reg = platform::registry;
    {
        reg::Key k;
        ASSERT_EQ(
            reg::RegCreateKey(reg::HKEY_CURRENT_USER,
                              "Software\\Microsoft\\Office\\Outlook\\Addins\\HostTest.Connect", k),
            0);
        reg::write_dword(k, "LoadBehavior", 3);
        auto host = start();
        // Already due when the session starts: its first look raises it.
        make_task(*host, "Weekly compression", mailhost::local_now() - std::chrono::minutes(1));
    }
    const fs::path log = env / "addin.log";
    const fs::path output = env / "session.txt";
    // Asked for windows, but there is no display: the terminal shows the dialogs and
    // the session goes on as ever. Nobody types "reminders": the session sits at its
    // prompt until the add-in has heard the reminder, then is asked.
    const std::string command =
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM TRIMLY_UI=qt "
        "TRIMLY_REMINDER_INTERVAL_MS=200 TRIMLY_TEST_ADDIN_LOG=" +
        testing_support::shell_quote(log) + " " +
        testing_support::shell_quote(testing_support::build_dir() / "bin/trimly-host") +
        " --profile " + testing_support::shell_quote(profile_dir()) + " run >" +
        testing_support::shell_quote(output) + " 2>&1";
    FILE* session = ::popen(command.c_str(), "w");
    ASSERT_NE(session, nullptr);
    std::fputs("help\n", session);
    std::fflush(session);
    // Waits for the event, not for a time; the deadline only keeps a fault from hanging.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (testing_support::read_file(log).find("Reminder Weekly compression\n") ==
               std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    std::fputs("forms\nreminders\nquit\n", session);
    const int status = ::pclose(session);
    const testing_support::CommandResult result{status, testing_support::read_file(output)};
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("no display; the dialogs show here"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("form NAME ACTION"), std::string::npos) << "help was answered";
    EXPECT_NE(result.output.find("0 reminder(s)"), std::string::npos)
        << "already raised by the time it was asked: " << result.output;
    const std::string events = testing_support::read_file(log);
    EXPECT_NE(events.find("Reminder Weekly compression\n"), std::string::npos) << events;
    EXPECT_LT(events.find("Reminder Weekly compression"), events.find("Quit")) << events;
}

}  // namespace
}  // namespace host_tests
