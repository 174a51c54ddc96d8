// The add-in in the host's desktop windows, driven through the real widgets (offscreen):
// its bars as toolbars, the Manage dialog and its run, sending with the item window's
// buttons, the options window, Send To, reminders and where the bars stay.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "addin/core/settings.h"
#include "addin/folders/frm_compress.h"
#include "addin/folders/run_log.h"
#include "addin/lifecycle/connect.h"
#include "addin/ui/frm_options.h"
#include "host/cli/driver.h"
#include "host/gui/command_bar_view.h"
#include "host/gui/desktop.h"
#include "host/gui/window_system.h"
#include "host/model/reminder_clock.h"
#include "host/store/text_util.h"
#include "platform/base/format.h"
#include "platform/com/com.h"
#include "platform/forms/glib_event_loop.h"
#include "platform/forms/qt/qt_renderer.h"
#include "platform/system/dialogs.h"
#include "tests/support/addin.h"
#include "tests/support/archives.h"
#include "tests/support/pinned_locale.h"
#include "tests/support/testing.h"

namespace {

namespace fs = std::filesystem;
namespace sys = platform::system;
namespace th = trimly::host;
using mailhost::gui::Desktop;
using mailhost::gui::ItemWindow;
using testing_support::read_file;
using testing_support::shell_quote;
using testing_support::text_bytes;
using testing_support::write_file;

// Each test gets its own environment, locale and event loop. Members are built in declaration
// order: env comes before outbox, which is derived from it, and loop comes before windows, which
// takes it. Everything the program owns is dropped in stop() before these members are destroyed.
class DesktopTest : public ::testing::Test {
  protected:
    // The root of every path the test writes: profile, files, outbox and the sendmail script.
    testing_support::IsolatedEnvironment env;
    // Sets TRIMLY_EVENTLOG to "0" for as long as the fixture lives.
    testing_support::ScopedEnv no_event_log{"TRIMLY_EVENTLOG", "0"};
    // Pins formatting to en_US.UTF-8, so formatted times and texts compared below do not vary with
    // the machine's locale.
    platform::ScopedFormatLocale pin{testing_support::pinned_locale("en_US.UTF-8")};
    // The one loop that wait_for, press and the reminder clock all drive.
    platform::forms::GLibLoop loop;
    mailhost::gui::WindowSystem windows{loop};
    // The host keeps this same pointer. Tests therefore script answers by assigning through it
    // (*box = ...) instead of replacing the pointer, and they read back what was shown from its
    // `shown` list.
    std::shared_ptr<sys::ScriptedMessageBox> box = std::make_shared<sys::ScriptedMessageBox>();
    // Scripted like the message box: each pick the host asks for returns the next list of paths
    // given here.
    std::shared_ptr<sys::ScriptedFileDialog> file_dialog =
        std::make_shared<sys::ScriptedFileDialog>();
    // Collects open requests in `requests` in place of launching anything.
    std::shared_ptr<sys::RecordingShell> shell = std::make_shared<sys::RecordingShell>();
    // The program's objects are made in start() and dropped in stop(), in reverse order of making.
    std::unique_ptr<trimly::ModuleState> state;
    std::unique_ptr<mailhost::Driver> host;
    std::shared_ptr<trimly::Connect> addin;
    std::unique_ptr<Desktop> desktop;
    // Where the sendmail script leaves one .eml file per message handed to it.
    fs::path outbox = env / "handed-over";
    // The scripted clock: noon on the first of January 2026.
    platform::LocalTime clock_now = platform::LocalTime(std::chrono::seconds(1767268800));

    // Runs before each test's start(), so the profile already names this sendmail when the host
    // first reads its settings.
    void SetUp() override {
        // The script writes into this folder, so it must exist before the first message is sent.
        fs::create_directories(outbox);
        // A sendmail that keeps each message it is handed, as a mail program would.
        fs::path sendmail = env / "sendmail.sh";
        // The script copies its standard input into a new file in the outbox. The
        // seconds-and-nanoseconds stamp plus the shell's process id keep two messages from sharing
        // a name. shell_quote keeps a path with spaces or quotes in it as one word.
        write_file(sendmail, "#!/bin/sh\nexec cat > " + shell_quote(outbox) +
                                 "/\"msg-$(date +%s%N)-$$.eml\"\n");
        // Setting owner_all makes the script executable for the owner; without it, running the
        // script as sendmail would fail.
        fs::permissions(sendmail, fs::perms::owner_all);
        // Written into the same profile directory that start() hands the host, so each start and
        // restart reads this sendmail setting.
        mailhost::Profile(env / "profile").set_setting("sendmail", sendmail.string());
    }
    // Goes through stop() even when a test ends early on an ASSERT, so no window or host outlives
    // its test.
    void TearDown() override { stop(); }

    // The program starts: the host with the add-in connected, then its windows.
    void start(mailhost::StartOptions o = {}) {
        // The same profile directory on every start, so a restart sees what the previous run left
        // there.
        o.profile = env / "profile";
        // Add-ins are not loaded from the profile. The add-in is connected below against this
        // run's own ModuleState.
        o.load_addins = false;
        // Starts from the window system's real UI, then swaps in the scripted dialogs and shell so
        // nothing waits on a real person.
        o.ui = windows.ui();
        o.ui.message_box = box;
        o.ui.file_dialog = file_dialog;
        o.ui.shell = shell;
        // A new ModuleState on every start. After a restart only what was written to the profile
        // on disk carries over, which the bar-position and window-size tests rely on.
        state = std::make_unique<trimly::ModuleState>();
        host = std::make_unique<mailhost::Driver>(o);
        // The add-in is connected to the host before the Desktop's windows are built.
        addin = addin_testing::connect_trimly(*host, *state);
        host->show_send_to_window();
        // The lambda reads clock_now each time it is called, so moving clock_now forward in a test
        // moves the desktop's time too.
        desktop = std::make_unique<Desktop>(host->app(), [this] { return clock_now; });
        desktop->show();
    }
    // A fixture that was never started has no host, so TearDown and a first restart do nothing
    // here.
    void stop() {
        if (!host) return;
        // The desktop quits before the host it was built on, and the add-in and module state are
        // dropped only after the host.
        desktop->quit();
        desktop.reset();
        host->quit();
        host.reset();
        addin.reset();
        state.reset();
    }
    // Everything in env, the profile included, survives the stop.
    void restart(mailhost::StartOptions o = {}) {
        stop();
        start(std::move(o));
    }

    // Lets the program run until `done`; a program that never gets there fails the
    // test instead of hanging it.
    void wait_for(const std::function<bool()>& done) {
        // Set by the 20-second timeout, so run_until stops even when `done` never holds.
        bool gave_up = false;
        auto cap = loop.add_timeout(std::chrono::seconds(20), [&] {
            gave_up = true;
            return false;
        });
        // `done` is checked on each turn of the loop. A caller may use it to capture what it
        // found, as the dialog lookups do.
        loop.run_until([&] { return gave_up || done(); });
        // An ASSERT inside a helper leaves only the helper, so callers follow up with an ASSERT of
        // their own on what they waited for.
        ASSERT_FALSE(gave_up) << "the windows never got there";
    }

    // Presses a toolbar's button for the action, as the person does with the mouse, and
    // lets the windows catch up.
    void press(QToolBar* bar, QAction* action) {
        // As in wait_for, a failed ASSERT returns from press only, and the caller's later checks
        // then fail on the missing result.
        ASSERT_TRUE(bar && action);
        // widgetForAction gives the button the bar made for the action, or null when the action is
        // not on that bar. The failure message names the action.
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
        ASSERT_TRUE(button) << action->objectName().toStdString();
        // A real click, not trigger(), so it goes through the button's own enabled and checkable
        // handling.
        QTest::mouseClick(button, Qt::LeftButton);
        // Lets the events the click started run before the test looks at the result.
        loop.do_events();
    }
    // The add-in's button with the tag, pressed in a window's bars.
    void press(mailhost::gui::CommandBarView& bars, const std::string& bar,
               const std::string& tag) {
        // The bar is found by its name and the action by its tag, within the same set of bars.
        press(bars.toolbar(bar), bars.action(tag));
    }

    fs::path file(const std::string& name, const std::string& content) {
        // Test files go under env/files. An existing file of that name is overwritten.
        fs::path p = env / "files" / name;
        fs::create_directories(p.parent_path());
        write_file(p, content);
        return p;
    }

    std::vector<mailhost::MessageData> sent_items() {
        std::vector<mailhost::MessageData> out;
        // Only what the host filed in its Sent Mail folder, taken as message data.
        for (auto& item : host->items(host->default_folder(th::olFolderSentMail)))
            out.push_back(item->data());
        return out;
    }

    // The window as the person sees it, kept when TRIMLY_SCREENSHOT_DIR names a folder
    // (run under a display to look at the program; the tests check nothing of it).
    void screenshot(QWidget* w, const char* name) {
        // Nothing is saved unless the variable names a non-empty folder and there is a widget.
        const char* dir = std::getenv("TRIMLY_SCREENSHOT_DIR");
        if (!dir || !*dir || !w) return;
        loop.do_events();
        // Saved as <folder>/<name>.png, after pending events have run so the picture is current.
        w->grab().save(QString(dir) + "/" + name + ".png");
    }

    // A check box clicked on its box, as the person does (its label may be narrower than
    // the widget).
    static void tick(QCheckBox* box) {
        // Clicks 6 pixels from the left edge at half the height (for a box 20 high, at 6,10),
        // where the indicator sits.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }

    // The window comes to the front, where the keyboard reaches it.
    static void activate(QWidget* w) {
        // Both calls are made, so Qt counts this window as active and focusWidget and key clicks
        // reach it.
        w->activateWindow();
        QApplication::setActiveWindow(w);
    }

    // Returns the first visible top-level widget with this object name. A hidden or closed form
    // does not count.
    QWidget* form_window(const char* name) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == name && w->isVisible()) return w;
        return nullptr;
    }
};

// Checks the explorer's Trimly bar: its three actions, their texts, tooltips and icons, and
// Manage's key.
TEST_F(DesktopTest, TheTrimlyBarShowsManageResultsAndHelpWithTheirTooltipsAndFaces) {
    start();
    auto& bars = desktop->explorer()->bars();
    QToolBar* trimly = bars.toolbar("Trimly");
    ASSERT_TRUE(trimly);
    // isVisibleTo asks whether the bar shows as part of the explorer, independent of the offscreen
    // screen.
    EXPECT_TRUE(trimly->isVisibleTo(desktop->explorer()));
    struct Expected {
        const char* tag;
        const char* text;
        const char* tooltip;
    };
    // The & in a text marks its access key, as in "&Manage" and "Res&ults".
    for (const Expected& e :
         {Expected{"Trimly Tool", "&Manage", "Manage Attachments in Folder"},
          Expected{"Trimly Results", "Res&ults", "Show Trimly compression results"},
          Expected{"Trimly Help Explorer", "Help", "Display Trimly Help"}}) {
        // Each failure below is labelled with the tag of the action it is about.
        SCOPED_TRACE(e.tag);
        QAction* a = bars.action(e.tag);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->text().toStdString(), e.text);
        EXPECT_EQ(a->toolTip().toStdString(), e.tooltip);
        EXPECT_FALSE(a->icon().isNull()) << "a face of ours is installed for it";
        EXPECT_TRUE(trimly->actions().contains(a));
    }
    // Alt and the access key press Manage.
    EXPECT_EQ(bars.action("Trimly Tool")->shortcut(), QKeySequence("Alt+M"));
}

// One inbox message with a 60000-byte text attachment gives the Manage run something to act on.
// With its log box ticked, the run should leave a message whose subject starts with the run-log
// subject.
TEST_F(DesktopTest, ManageOpensTheDialogAndItsRunLeavesTheLogMessageInTheList) {
    start();
    auto inbox = host->default_folder(th::olFolderInbox);
    mailhost::MessageData m;
    m.set_header("Subject", "Figures");
    m.set_header("From", "carol@example.org");
    mailhost::AttachmentData a;
    a.file_name = "figures.txt";
    a.set_content(text_bytes(60000, "figures"));
    m.attachments.push_back(a);
    inbox->store()->add(*inbox->node(), false, mailhost::write_message(m));

    press(desktop->explorer()->bars(), "Trimly", "Trimly Tool");
    QWidget* dialog = nullptr;
    // The lookup stores the window it finds, so once the wait ends `dialog` points at the shown
    // frmCompress.
    wait_for([&] { return (dialog = form_window("frmCompress")) != nullptr; });
    ASSERT_TRUE(dialog);
    auto* log = dialog->findChild<QCheckBox*>("chkLog");
    ASSERT_TRUE(log);
    // Clicking toggles the box, so it is only clicked when it is not already ticked.
    if (!log->isChecked()) tick(log);
    ASSERT_TRUE(log->isChecked());
    *box = sys::ScriptedMessageBox({sys::vbYes, sys::vbOK, sys::vbOK});
    QTest::mouseClick(dialog->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);

    auto* list = desktop->explorer()->message_list();
    // Column 2 holds the subject. A row counts as the log when its subject starts with
    // kRunLogSubject.
    auto log_row = [&]() -> QTreeWidgetItem* {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(2).startsWith(trimly::kRunLogSubject))
                return list->topLevelItem(i);
        return nullptr;
    };
    wait_for([&] { return log_row() != nullptr; });
    ASSERT_TRUE(log_row());
    // Two rows: the Figures message and the log message.
    EXPECT_EQ(list->topLevelItemCount(), 2);
    // The log row is selected so the screenshot shows it in the reading pane.
    list->setCurrentItem(log_row());
    screenshot(desktop->explorer(), "explorer");
}

// The person writes a new message with two attachments and sends it with the window's
// Send button, the add-in's Trimly button pressed (on) or not (off).
struct SendCase {
    // Also used as the instantiated test's name suffix.
    const char* name;
    bool on;
    // The attachment names expected on the filed copy in Sent Mail.
    std::vector<std::string> sent_names;
};

// Runs the fixture once for each SendCase.
class DesktopSend : public DesktopTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(DesktopSend, TheItemWindowSendsWhatTheTrimlyButtonSays) {
    const SendCase& c = GetParam();
    start();
    // Two text files of 80000 and 40000 bytes, attached together in one pick from the scripted
    // file dialog.
    const std::string report = text_bytes(80000, "report"), notes = text_bytes(40000, "notes");
    ItemWindow* w = desktop->new_item(th::olMailItem);
    ASSERT_TRUE(w);
    QTest::keyClicks(w->to_field(), "bob@example.org");
    QTest::keyClicks(w->findChild<QLineEdit*>("cc"), "carol@example.org");
    QTest::keyClicks(w->subject_field(), "Quarterly");
    const std::vector<std::string> chosen{file("report.doc", report).string(),
                                          file("notes.txt", notes).string()};
    *file_dialog = sys::ScriptedFileDialog(std::vector<std::vector<std::string>>{chosen});
    QTest::mouseClick(w->findChild<QPushButton*>("attach"), Qt::LeftButton);
    // Both chosen files are listed before the Trimly button is looked at.
    ASSERT_EQ(w->attachment_list()->count(), 2);

    auto& bars = w->bars();
    QAction* trimly = bars.action("Trimly");
    ASSERT_TRUE(trimly);
    // A press toggles the button, so it is pressed only when its state differs from the case's.
    if (trimly->isChecked() != c.on) press(bars, "Standard", "Trimly");
    // Looked up again after the possible press, so the checks read the action the bars hold now.
    trimly = bars.action("Trimly");
    ASSERT_EQ(trimly->isChecked(), c.on);
    // The text follows the checked state: "&Trimly On" when on, "&Trimly Off" when off.
    EXPECT_EQ(trimly->text().toStdString(), c.on ? "&Trimly On" : "&Trimly Off");
    if (c.on) screenshot(w, "item-window");

    press(bars.toolbar("Standard"), w->send_action());
    // The item window closes once the item has gone, so an empty window list marks the send as
    // done.
    wait_for([&] { return desktop->item_windows().empty(); });
    const auto filed = sent_items();
    ASSERT_EQ(filed.size(), 1u);
    // On, the two files go as one archive, named report.zip in this case. Off, they go under their
    // own names, in the order attached.
    EXPECT_EQ(addin_testing::names(filed[0]), c.sent_names);
    EXPECT_EQ(filed[0].header("Subject"), "Quarterly");
    EXPECT_EQ(filed[0].header("To"), "bob@example.org");
    EXPECT_EQ(filed[0].header("Cc"), "carol@example.org");
}

// Each instance is named after its case's name field, for example
// OnAndOff/DesktopSend.TheItemWindowSendsWhatTheTrimlyButtonSays/OnSendsOneArchive.
INSTANTIATE_TEST_SUITE_P(
    OnAndOff, DesktopSend,
    ::testing::Values(SendCase{"OnSendsOneArchive", true, {"report.zip"}},
                      SendCase{"OffSendsTheFilesAsTheyAre", false, {"report.doc", "notes.txt"}}),
    [](const auto& c) { return std::string(c.param.name); });

// Every kind of item the person can make goes out as the object model sends it: a mail
// as itself, an appointment as a meeting request to its attendees, a task as a task
// request; the window goes once it has.
struct KindCase {
    const char* name;
    // The kind of item created, as passed to new_item.
    int type;
    // The class the filed copy in Sent Mail must have.
    long sent_class;
    int own_folder;         // where the organiser's copy stays (0: none)
    const char* own_field;  // what the copy says of the request that went out
};

// Runs the fixture once for each KindCase.
class DesktopKinds : public DesktopTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(DesktopKinds, AnItemSentFromItsWindowGoesAsItsKindDoes) {
    const KindCase& c = GetParam();
    start();
    ItemWindow* w = desktop->new_item(c.type);
    ASSERT_TRUE(w);
    QTest::keyClicks(w->to_field(), "bob@example.org");
    QTest::keyClicks(w->subject_field(), "Planning");
    // Sent with the Send action on the item window's Standard bar, as for mail.
    press(w->bars().toolbar("Standard"), w->send_action());
    wait_for([&] { return desktop->item_windows().empty(); });
    auto filed = host->items(host->default_folder(th::olFolderSentMail));
    ASSERT_EQ(filed.size(), 1u);
    // What went out is the kind's request, for example a meeting request for an appointment, not
    // the item itself.
    EXPECT_EQ(filed[0]->Class(), c.sent_class);
    EXPECT_EQ(filed[0]->Subject(), "Planning");
    EXPECT_EQ(filed[0]->To(), "bob@example.org");
    // Only appointments and tasks keep a copy in their own folder, and that copy must have its
    // field set to "1".
    if (c.own_folder) {
        auto kept = host->items(host->default_folder(c.own_folder));
        ASSERT_EQ(kept.size(), 1u) << "the organiser's copy stays";
        EXPECT_EQ(kept[0]->data().field(c.own_field), "1");
    }
}

// A mail leaves no copy behind. An appointment keeps its copy in Calendar with meeting-status "1",
// and a task keeps its copy in Tasks with delegation-state "1".
INSTANTIATE_TEST_SUITE_P(
    Kinds, DesktopKinds,
    ::testing::Values(KindCase{"Mail", th::olMailItem, th::olMail, 0, ""},
                      KindCase{"MeetingToTheAttendees", th::olAppointmentItem, th::olMeetingRequest,
                               th::olFolderCalendar, "meeting-status"},
                      KindCase{"TaskToItsOwner", th::olTaskItem, th::olTaskRequest,
                               th::olFolderTasks, "delegation-state"}),
    [](const auto& c) { return std::string(c.param.name); });

// Covers a received HTML message, which offers no Send action and shows its body read-only as
// text, and then a new post, which is filed into the Inbox.
TEST_F(DesktopTest, AReceivedMessageIsNotSentAgainAndAPostGoesIntoTheFolderShown) {
    start();
    auto inbox = host->default_folder(th::olFolderInbox);
    mailhost::MessageData m;
    m.set_header("Subject", "Newsletter");
    m.set_header("From", "news@example.org");
    m.html = "<p>Hello <b>reader</b></p>";
    inbox->store()->add(*inbox->node(), false, mailhost::write_message(m));
    // Opens the first Inbox item in its own window: the Newsletter, the only item stored at this
    // point.
    ItemWindow* received = desktop->open_item(host->items(inbox).front());
    ASSERT_TRUE(received);
    // A received item's Standard bar has no Send action.
    EXPECT_FALSE(received->bars().toolbar("Standard")->actions().contains(received->send_action()));
    auto* body = received->findChild<QPlainTextEdit*>("bodyText");
    ASSERT_TRUE(body);
    EXPECT_TRUE(body->isReadOnly()) << "an HTML body is read, not edited, here";
    // "<p>Hello <b>reader</b></p>" shows as "Hello reader", with the tags dropped.
    EXPECT_EQ(body->toPlainText().toStdString(), "Hello reader");
    received->close();

    ItemWindow* post = desktop->new_item(th::olPostItem);
    ASSERT_TRUE(post);
    QTest::keyClicks(post->subject_field(), "Notes for all");
    press(post->bars().toolbar("Standard"), post->send_action());
    wait_for([&] { return desktop->item_windows().empty(); });
    std::vector<std::string> posts;
    for (auto& item : host->items(inbox))
        if (item->Class() == th::olPost) posts.push_back(item->Subject());
    EXPECT_EQ(posts, std::vector<std::string>{"Notes for all"});
}

// Tools > Options: the add-in's page in the host's Options dialog, a window of its own
// that writes its settings on its OK.
TEST_F(DesktopTest, TheOptionsDialogShowsTheAddinsPageAndItsOKWritesTheSettings) {
    // Registers the built add-in library with the platform's COM layer before the host starts.
    platform::com::register_server((testing_support::build_dir() / "bin/libtrimly.so").string());
    start();
    QAction* options = nullptr;
    // The host's menu action is found by its text, "&Options...". If several match, the last one
    // found wins.
    for (QAction* a : desktop->explorer()->findChildren<QAction*>())
        if (a->text() == "&Options...") options = a;
    ASSERT_TRUE(options);
    // The person, once the page is up: ticks a box and presses OK.
    bool answered = false;
    // trigger() only returns once the page is closed, so the person's clicks have to come from
    // this timer, which fires every 20 ms while the dialog runs.
    QTimer person;
    QObject::connect(&person, &QTimer::timeout, [&] {
        QWidget* page = form_window("frmOptionsPage");
        // `answered` makes the timer act once, even if it fires again before the page has gone.
        if (!page || answered) return;
        answered = true;
        auto* contacts = page->findChild<QCheckBox*>("chkContactItems");
        // A failed ASSERT here only leaves the lambda. The `answered` and setting checks after
        // trigger() then report the failure.
        ASSERT_TRUE(contacts);
        ASSERT_FALSE(contacts->isChecked());
        tick(contacts);
        QTest::mouseClick(page->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
    });
    person.start(20);
    options->trigger();
    EXPECT_TRUE(answered);
    // The ticked box is stored as the user setting ContactItems with the value 1.
    EXPECT_EQ(trimly::ReadUserSetting("ContactItems"), platform::Variant(1));
    // Neither the page nor its OK showed a message box.
    EXPECT_TRUE(box->shown.empty());
}

// The reading pane opens an attachment through the desktop when it is a document, and
// never hands over a program or a script, whatever its name says.
TEST_F(DesktopTest, TheReadingPaneOpensADocumentAndNeverAScript) {
    start();
    auto inbox = host->default_folder(th::olFolderInbox);
    mailhost::MessageData m;
    m.set_header("Subject", "Two files");
    m.set_header("From", "erin@example.org");
    m.body = "See attached.\n";
    // The second attachment is named .txt but its content starts with "#!", a shell script.
    for (const auto& [name, bytes] :
         {std::pair<std::string, std::string>{"notes.txt", "plain notes\n"},
          {"invoice.txt", "#!/bin/sh\nrm -rf ~\n"}}) {
        mailhost::AttachmentData a;
        a.file_name = name;
        a.set_content(bytes);
        m.attachments.push_back(a);
    }
    inbox->store()->add(*inbox->node(), false, mailhost::write_message(m));
    // Brings the explorer's list up to date with the newly stored message.
    desktop->sync();
    auto* explorer = desktop->explorer();
    // Selecting the message fills the attachment list with its two files.
    explorer->message_list()->setCurrentItem(explorer->message_list()->topLevelItem(0));
    ASSERT_EQ(explorer->attachment_list()->count(), 2);
    auto* open = explorer->findChild<QPushButton*>("openAttachment");
    ASSERT_TRUE(open);

    explorer->attachment_list()->setCurrentRow(0);
    QTest::mouseClick(open, Qt::LeftButton);
    // The document was handed to the shell once.
    ASSERT_EQ(shell->requests.size(), 1u);
    EXPECT_TRUE(shell->requests[0].ends_with("/notes.txt")) << shell->requests[0];
    // Skips the first five characters of the request to get the path, then reads the saved copy's
    // content back.
    EXPECT_EQ(read_file(shell->requests[0].substr(5)), "plain notes\n");

    explorer->attachment_list()->setCurrentRow(1);
    QTest::mouseClick(open, Qt::LeftButton);
    // The request count stays at one after opening the script.
    EXPECT_EQ(shell->requests.size(), 1u) << "the script is not handed over";
    ASSERT_EQ(box->shown.size(), 1u);
    // A message box explains the refusal instead.
    EXPECT_NE(box->shown[0].text.find("is a program or a script"), std::string::npos);
}

TEST_F(DesktopTest, ClosingTheMainWindowAsksAboutAnItemWindowsUnsavedText) {
    start();
    ItemWindow* w = desktop->new_item(th::olMailItem);
    ASSERT_TRUE(w);
    QTest::keyClicks(w->subject_field(), "Half written");
    // Cancel: nothing closes.
    *box = sys::ScriptedMessageBox({sys::vbCancel});
    // Cancelling makes close() return false, and both the app and the item window stay.
    EXPECT_FALSE(desktop->explorer()->close());
    ASSERT_EQ(box->shown.size(), 1u);
    EXPECT_EQ(box->shown[0].text, "Do you want to save changes?");
    EXPECT_TRUE(host->app()->running());
    EXPECT_EQ(desktop->item_windows().size(), 1u);
    // Yes: the draft is saved, then everything closes.
    *box = sys::ScriptedMessageBox({sys::vbYes});
    // Yes saves the draft first, then close() succeeds and the app stops running.
    EXPECT_TRUE(desktop->explorer()->close());
    EXPECT_FALSE(host->app()->running());
    std::vector<std::string> drafts;
    // Reads the Drafts folder's files straight from the default store and parses each one's
    // subject.
    for (const auto& f : host->profile().default_store().list(
             *host->profile().default_store().default_folder(th::olFolderDrafts), false))
        drafts.push_back(mailhost::parse_message(read_file(f.path)).header("Subject"));
    EXPECT_EQ(drafts, std::vector<std::string>{"Half written"});
}

TEST_F(DesktopTest, ATaskWrittenInItsWindowKeepsItsReminder) {
    start();
    ItemWindow* w = desktop->new_item(th::olTaskItem);
    ASSERT_TRUE(w);
    QTest::keyClicks(w->subject_field(), "File the taxes");
    auto* reminder = w->findChild<QCheckBox*>("reminder");
    auto* when = w->findChild<QDateTimeEdit*>("reminderTime");
    ASSERT_TRUE(reminder && when);
    // Ticked only when not already ticked, since a click toggles.
    if (!reminder->isChecked()) tick(reminder);
    ASSERT_TRUE(reminder->isChecked());
    // 9:30 UTC on 1 March 2027 is stored as "2027-03-01T09:30:00".
    when->setDateTime(QDateTime(QDate(2027, 3, 1), QTime(9, 30), Qt::UTC));
    activate(w);
    // Ctrl+S saves the task. The window was made active so the key reaches its focused widget.
    QTest::keyClick(w->focusWidget(), Qt::Key_S, Qt::ControlModifier);
    auto tasks = host->items(host->default_folder(th::olFolderTasks));
    ASSERT_EQ(tasks.size(), 1u);
    // The task's stored file is parsed, so the checks cover what was written, not the in-memory
    // item.
    auto stored = mailhost::parse_message(read_file(tasks[0]->file()->path));
    EXPECT_EQ(stored.header("Subject"), "File the taxes");
    EXPECT_EQ(stored.field("reminder-set"), "1");
    EXPECT_EQ(stored.field("reminder-time"), "2027-03-01T09:30:00");
    EXPECT_EQ(stored.field("due-date"), "") << "no due date was chosen";
}

TEST_F(DesktopTest, FilesDroppedOnTheWindowAreAttachedAndRemoveTakesOneOff) {
    start();
    ItemWindow* w = desktop->new_item(th::olMailItem);
    ASSERT_TRUE(w);
    QMimeData dropped;
    // Two local files and a web address are dropped. Only the local files are expected to become
    // attachments.
    dropped.setUrls({QUrl::fromLocalFile(QString::fromStdString(file("a.txt", "one").string())),
                     QUrl::fromLocalFile(QString::fromStdString(file("b.txt", "two").string())),
                     QUrl("https://example.org/not-a-file")});
    // Events are sent straight to the window. The enter event has to be accepted for the window to
    // take the drop.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &drop);
    // Both files are attached in the order dropped. The web address adds nothing.
    EXPECT_EQ(addin_testing::names(w->item()->data()),
              (std::vector<std::string>{"a.txt", "b.txt"}));
    ASSERT_EQ(w->attachment_list()->count(), 2);

    w->attachment_list()->setCurrentRow(0);
    // Remove takes off the selected row 0, a.txt, leaving b.txt both in the item and in the list.
    QTest::mouseClick(w->findChild<QPushButton*>("remove"), Qt::LeftButton);
    EXPECT_EQ(addin_testing::names(w->item()->data()), (std::vector<std::string>{"b.txt"}));
    EXPECT_EQ(w->attachment_list()->count(), 1);
}

TEST_F(DesktopTest, TheKeyboardOpensWalksAndClosesTheWindows) {
    start();
    auto inbox = host->default_folder(th::olFolderInbox);
    mailhost::MessageData m;
    m.set_header("Subject", "Lunch?");
    m.set_header("From", "dave@example.org");
    m.body = "At noon.\n";
    inbox->store()->add(*inbox->node(), false, mailhost::write_message(m));
    desktop->sync();
    auto* list = desktop->explorer()->message_list();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    // The list gets focus so the Return key below reaches it.
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(0));
    // Making the row current shows its body in the reading pane.
    EXPECT_EQ(desktop->explorer()->reading_pane()->toPlainText().toStdString(), "At noon.\n");
    // Enter opens the message in a window of its own.
    QTest::keyClick(list, Qt::Key_Return);
    auto open = desktop->item_windows();
    ASSERT_EQ(open.size(), 1u);
    ItemWindow* w = open.front();
    EXPECT_EQ(w->subject_field()->text().toStdString(), "Lunch?");

    // Tab walks the fields in the order they stand.
    activate(w);
    // The walk starts from the To field.
    w->to_field()->setFocus();
    std::vector<std::string> order{w->focusWidget()->objectName().toStdString()};
    // Three Tabs from To should reach Cc, Subject and then the body, in that order.
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(w->focusWidget(), Qt::Key_Tab);
        order.push_back(w->focusWidget()->objectName().toStdString());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"to", "cc", "subject", "bodyText"}));

    // Escape closes it: nothing was changed, so nothing is asked.
    QTest::keyClick(w->focusWidget(), Qt::Key_Escape);
    // The Escape closes the window once pending events have run.
    loop.do_events();
    EXPECT_TRUE(desktop->item_windows().empty());
    // The window closed without asking anything, since nothing was changed.
    EXPECT_TRUE(box->shown.empty());
}

// A message shown in the reading pane or opened in its window is read: its file carries
// the seen flag (for every Maildir reader), and the folder's unread count falls.
TEST_F(DesktopTest, AMessageShownOrOpenedIsMarkedRead) {
    start();
    auto inbox = host->default_folder(th::olFolderInbox);
    const fs::path dir = inbox->node()->dir;
    // In Maildir, a file in new/ has no flags yet. The file in cur/ carries only F, so both
    // messages count as unread and the count reads "2".
    testing_support::write_file(dir / "new" / "1700000000.M1P1Q1.elsewhere",
                                "From: ann@example.org\nSubject: First\n\nhello\n");
    testing_support::write_file(dir / "cur" / "1700000001.M1P1Q2.elsewhere:2,F",
                                "From: ann@example.org\nSubject: Second\n\nhello\n");
    auto* explorer = desktop->explorer();
    // The Inbox is shown in the explorer before the sync fills the folder tree and the list.
    ASSERT_TRUE(explorer->show_folder(inbox->StoreID(), inbox->EntryID()));
    desktop->sync();
    QTreeWidgetItem* inbox_row = explorer->folder_tree()->currentItem();
    ASSERT_TRUE(inbox_row);
    // Column 1 of the folder row holds the unread count.
    EXPECT_EQ(inbox_row->text(1).toStdString(), "2");
    auto* list = explorer->message_list();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    auto row_of = [&](const char* subject) -> QTreeWidgetItem* {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(2).toStdString() == subject)
                return list->topLevelItem(i);
        return nullptr;
    };
    ASSERT_TRUE(row_of("First"));
    // An unread message's subject is shown in bold.
    EXPECT_TRUE(row_of("First")->font(2).bold());
    // Selecting the row marks it read: it loses its bold, the count drops to "1" and its file
    // moves to cur/ with ":2,S".
    list->setCurrentItem(row_of("First"));
    EXPECT_FALSE(row_of("First")->font(2).bold());
    EXPECT_EQ(inbox_row->text(1).toStdString(), "1");
    EXPECT_TRUE(fs::exists(dir / "cur" / "1700000000.M1P1Q1.elsewhere:2,S"));

    std::shared_ptr<mailhost::ItemImpl> second;
    // The Second message is taken from the items the explorer lists, so the window opens that same
    // item.
    for (const auto& item : explorer->listed())
        if (item->Subject() == "Second") second = item;
    ASSERT_TRUE(second);
    ItemWindow* w = desktop->open_item(second);
    ASSERT_TRUE(w);
    // Opening it adds S to the existing F, giving ":2,FS".
    EXPECT_TRUE(fs::exists(dir / "cur" / "1700000001.M1P1Q2.elsewhere:2,FS"));
    w->close();
    desktop->sync();
    // With no unread messages left, the count column shows an empty text, not "0".
    EXPECT_EQ(inbox_row->text(1).toStdString(), "");
    // Both messages stay listed once they have been read.
    EXPECT_EQ(explorer->message_list()->topLevelItemCount(), 2);
}

// "Today" is no folder: the add-in hides its folder bar there, and the bar comes back
// with a folder.
TEST_F(DesktopTest, TodayIsAViewWithoutTheFolderBarAndAFolderBringsItBack) {
    start();
    auto* explorer = desktop->explorer();
    QToolBar* trimly = explorer->bars().toolbar("Trimly");
    ASSERT_TRUE(trimly);
    ASSERT_TRUE(trimly->isVisibleTo(explorer));
    // Today has no current folder in the object model, and the Trimly bar is hidden while it is
    // shown.
    explorer->show_today();
    desktop->sync();
    EXPECT_FALSE(host->explorer()->CurrentFolder());
    EXPECT_FALSE(explorer->bars().toolbar("Trimly")->isVisibleTo(explorer));
    auto inbox = host->default_folder(th::olFolderInbox);
    // Showing a folder again makes it the current folder and brings the bar back.
    ASSERT_TRUE(explorer->show_folder(inbox->StoreID(), inbox->EntryID()));
    desktop->sync();
    EXPECT_TRUE(explorer->bars().toolbar("Trimly")->isVisibleTo(explorer));
    EXPECT_EQ(host->explorer()->CurrentFolder()->EntryID(), inbox->EntryID());
}

TEST_F(DesktopTest, TheOptionsButtonOfAnItemWindowOpensTheOptionsWindow) {
    start();
    ItemWindow* w = desktop->new_item(th::olMailItem);
    ASSERT_TRUE(w);
    // TrimlyOptions is the add-in's button on the item window's Standard bar.
    press(w->bars(), "Standard", "TrimlyOptions");
    QWidget* options = nullptr;
    wait_for([&] { return (options = form_window("frmOptions")) != nullptr; });
    ASSERT_TRUE(options);
    // The options window is recognised by its password box, and no message box was shown.
    EXPECT_TRUE(options->findChild<QCheckBox*>("chkPassword"));
    EXPECT_TRUE(box->shown.empty());
}

// Two item windows: the buttons of the one the person works in act on its item, the
// active one for the add-in, whichever window opened last.
TEST_F(DesktopTest, TheOptionsOfTheWindowPressedMarkItsItemNotTheLastOpened) {
    start();
    ItemWindow* first = desktop->new_item(th::olMailItem);
    ItemWindow* second = desktop->new_item(th::olMailItem);
    ASSERT_TRUE(first && second);
    QTest::keyClicks(first->subject_field(), "First");
    QTest::keyClicks(second->subject_field(), "Second");
    // Both windows are committed before the press, so the subject the options window shows comes
    // from the first item.
    first->commit();
    second->commit();
    press(first->bars(), "Standard", "TrimlyOptions");
    QWidget* options = nullptr;
    wait_for([&] { return (options = form_window("frmOptions")) != nullptr; });
    ASSERT_TRUE(options);
    // Only the first window's item gets a billing information starting with "Trimly Options ".
    EXPECT_TRUE(first->item()->BillingInformation().starts_with("Trimly Options "));
    EXPECT_EQ(second->item()->BillingInformation(), "");
    auto* subject = options->findChild<QWidget*>("txtSubject");
    ASSERT_TRUE(subject);
    // txtSubject may hold its text as plainText or as text, so either one may match.
    EXPECT_TRUE(subject->property("plainText").toString() == "First" ||
                subject->property("text").toString() == "First");
}

TEST_F(DesktopTest, ASendToWindowHasTheFilesAndCannotHaveOptions) {
    mailhost::StartOptions o;
    // Started for Send To, with one file, instead of the main window.
    o.send_to = true;
    o.send_to_files = {file("plan.txt", text_bytes(20000, "plan")).string()};
    start(o);
    // In this mode there is no explorer, only the one item window holding the file.
    EXPECT_FALSE(desktop->explorer());
    auto open = desktop->item_windows();
    ASSERT_EQ(open.size(), 1u);
    ItemWindow* w = open.front();
    EXPECT_EQ(w->attachment_list()->count(), 1);
    // The subject is "Emailing: " followed by the file name.
    EXPECT_EQ(w->subject_field()->text().toStdString(), "Emailing: plan.txt");
    press(w->bars(), "Standard", "TrimlyOptions");
    // Pending events run before checking that no options window appeared.
    loop.do_events();
    EXPECT_FALSE(form_window("frmOptions"));
    ASSERT_EQ(box->shown.size(), 1u);
    // The single message box shows kSendToModeText instead.
    EXPECT_EQ(box->shown[0].text, trimly::kSendToModeText);
    // Sent, the window goes and the program with it.
    QTest::keyClicks(w->to_field(), "bob@example.org");
    press(w->bars().toolbar("Standard"), w->send_action());
    // Sending ends the desktop, which stops waiting on item windows.
    wait_for([&] { return desktop->finished(); });
    ASSERT_EQ(sent_items().size(), 1u);
}

// A task that is no schedule of the add-in's: its reminder, raised by the host's clock,
// is shown in the reminder window and stays set in the store until the person answers.
TEST_F(DesktopTest, ATasksReminderRaisedByTheClockShowsInTheReminderWindow) {
    start();
    const auto noon = clock_now;
    // CreateItem returns the object-model interface. The cast reaches ItemImpl so the reminder can
    // be set and the task saved.
    auto make_task = [&](const std::string& subject) {
        auto task =
            std::dynamic_pointer_cast<mailhost::ItemImpl>(host->app()->CreateItem(th::olTaskItem));
        task->set_Subject(subject);
        task->set_ReminderSet(true);
        task->set_ReminderTime(noon);
        task->Save();
    };
    make_task("Water the plants");
    make_task("Call the plumber");
    // No reminder window exists before a clock has run.
    ASSERT_FALSE(desktop->reminder_window());

    // One minute past noon, so both reminders set for noon are due.
    clock_now = noon + std::chrono::minutes(1);
    // Checks every 20 ms using the test's own clock_now. The clock lives to the end of the test.
    mailhost::ReminderClock clock(*host->app(), loop, std::chrono::milliseconds(20),
                                  [&] { return clock_now; });
    wait_for([&] { return desktop->reminder_window() && desktop->reminder_window()->isVisible(); });
    auto* window = desktop->reminder_window();
    ASSERT_TRUE(window);
    // Both tasks are listed, each in its own row.
    ASSERT_EQ(window->list()->count(), 2);
    screenshot(window, "reminders");
    // Reads a task's stored file back by subject. If no task has that subject, it records a
    // failure and returns empty data.
    auto stored = [&](const std::string& subject) {
        for (auto& task : host->items(host->default_folder(th::olFolderTasks)))
            if (task->Subject() == subject)
                return mailhost::parse_message(read_file(task->file()->path));
        ADD_FAILURE() << subject;
        return mailhost::MessageData();
    };
    for (const char* subject : {"Water the plants", "Call the plumber"})
        EXPECT_EQ(stored(subject).field("reminder-set"), "1") << "never dismissed unseen";

    // Closed unanswered, the reminders wait on.
    window->close();
    // Closing the window answers nothing, so both reminders are still due.
    EXPECT_EQ(host->app()->due_reminders().size(), 2u);
    window->show();
    desktop->sync();
    // Dismissed: off in the store. Snoozed: due again five minutes on.
    for (int i = 0; i < window->list()->count(); ++i)
        if (window->list()->item(i)->text().startsWith("Water the plants"))
            window->list()->setCurrentRow(i);
    // Dismiss takes the selected row off the list.
    QTest::mouseClick(window->findChild<QPushButton*>("dismiss"), Qt::LeftButton);
    ASSERT_EQ(window->list()->count(), 1);
    window->list()->setCurrentRow(0);
    // Snooze takes the last row off too, leaving an empty list.
    QTest::mouseClick(window->findChild<QPushButton*>("snooze"), Qt::LeftButton);
    EXPECT_EQ(window->list()->count(), 0);
    EXPECT_EQ(stored("Water the plants").field("reminder-set"), "0");
    EXPECT_EQ(stored("Call the plumber").field("reminder-set"), "1");
    // Snoozed at 12:01, the reminder time becomes 12:06 on the same day, formatted as local time.
    EXPECT_EQ(stored("Call the plumber").field("reminder-time"),
              mailhost::format_local_time(clock_now + std::chrono::minutes(5)));
}

TEST_F(DesktopTest, ABarMovedStaysInItsPlaceAfterARestart) {
    start();
    auto* explorer = desktop->explorer();
    QToolBar* trimly = explorer->bars().toolbar("Trimly");
    ASSERT_TRUE(trimly);
    // The bar starts in the top area.
    ASSERT_EQ(explorer->toolBarArea(trimly), Qt::TopToolBarArea);
    // The person drags the bar to the window's left side.
    explorer->addToolBar(Qt::LeftToolBarArea, trimly);
    // The bar's place is expected to survive the stop and start.
    restart();
    explorer = desktop->explorer();
    trimly = explorer->bars().toolbar("Trimly");
    ASSERT_TRUE(trimly);
    EXPECT_EQ(explorer->toolBarArea(trimly), Qt::LeftToolBarArea);
    EXPECT_TRUE(trimly->isVisibleTo(explorer));
}

TEST_F(DesktopTest, TheWindowRemembersItsSizeAndTheLastFolder) {
    start();
    auto sent = host->default_folder(th::olFolderSentMail);
    ASSERT_TRUE(desktop->explorer()->show_folder(sent->StoreID(), sent->EntryID()));
    // The window is resized to 900 by 640 with Sent Mail shown. Both are expected back after the
    // restart.
    desktop->explorer()->resize(900, 640);
    restart();
    EXPECT_EQ(desktop->explorer()->size(), QSize(900, 640));
    EXPECT_EQ(host->explorer()->CurrentFolder()->EntryID(), sent->EntryID());
}

}  // namespace

// The QApplication exists before any test builds a widget.
int main(int argc, char** argv) {
    // Offscreen unless a display was chosen (screenshots under Xvfb use xcb).
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication takes argc and argv by reference and may remove its own arguments before gtest
    // reads them.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
