// The add-in's toolbars in the real host: the explorer's "Trimly" bar, the item
// windows' buttons, their clicks, and what the host keeps of them from one start to
// the next.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "addin/core/settings.h"
#include "addin/lifecycle/connect.h"
#include "host/model/bar_display.h"
#include "host/cli/driver.h"
#include "platform/com/com.h"
#include "platform/system/system.h"
#include "tests/support/testing.h"

using namespace trimly;
namespace sys = platform::system;
using testing_support::IsolatedEnvironment;
using testing_support::read_file;
using testing_support::ScopedEnv;

namespace {

constexpr const char* kOutlook2000 = "9.0.0.4527";
constexpr const char* kOutlook2002 = "10.0.2627";

// Each start builds a fresh ModuleState, host and Connect, as a new process would, while the
// profile and registry in env carry over.
class ToolbarTest : public ::testing::Test {
  protected:
    IsolatedEnvironment env;
    ScopedEnv no_event_log{"TRIMLY_EVENTLOG", "0"};
    std::shared_ptr<sys::ScriptedMessageBox> box;
    std::shared_ptr<sys::RecordingShell> shell = std::make_shared<sys::RecordingShell>();
    std::unique_ptr<ModuleState> state;
    std::unique_ptr<mailhost::Driver> host;
    std::shared_ptr<Connect> addin;

    // An empty answer list means a start expects no message box needing an answer.
    void SetUp() override { answer({}); }
    void TearDown() override {
        // Some tests reset host themselves, so it can be null here.
        if (host) host->quit();
    }

    // The person's answers to the host's message boxes of the next start.
    void answer(std::vector<int> answers) {
        // The new box only reaches the host at the next start(), which copies the pointer into the
        // start options.
        box = std::make_shared<sys::ScriptedMessageBox>(std::move(answers));
    }
    void profile_setting(const std::string& key, const std::string& value) {
        mailhost::Profile(env / "profile").set_setting(key, value);
    }
    // Word edits mail (HTML) in the host version given.
    void word_as_editor(const std::string& version) {
        profile_setting("version", version);
        // The text before the first dot selects the key path: "10.0.2627" gives "10", so the value
        // goes under the "10.0" branch.
        const std::string major = version.substr(0, version.find('.'));
        WriteSetting(HKEY_CURRENT_USER,
                     "Software\\Microsoft\\Office\\" + major + ".0\\Outlook\\Options\\Mail",
                     "EditorPreference", 0x20001, REG_DWORD);
    }

    // Starts the host (a new process: a fresh module state) with the add-in connected.
    void start(mailhost::StartOptions o = {}) {
        // profile, load_addins and the UI hooks are always overwritten; send_to and other fields
        // the caller set are kept.
        o.profile = env / "profile";
        o.load_addins = false;
        o.ui.message_box = box;
        o.ui.shell = shell;
        // state is created before Connect, which is built on *state.
        state = std::make_unique<ModuleState>();
        host = std::make_unique<mailhost::Driver>(o);
        addin = std::make_shared<Connect>(*state);
        auto entry = std::make_shared<mailhost::COMAddInImpl>(kProgId, "Tern Hill Trimly");
        entry->connection = addin;
        host->app()->addins().push_back(entry);
        std::vector<Variant> custom;
        addin->OnConnection(host->app(), host::ext_cm_Startup, entry, custom);
    }
    void restart() {
        // quit() before reset() lets the host write what it keeps between starts.
        host->quit();
        host.reset();
        start();
    }

    std::shared_ptr<host::CommandBar> explorer_bar() {
        auto bars = host->explorer()->CommandBars();
        // Bars are numbered from 1 to Count(); the first bar named "Trimly" is returned.
        for (long i = 1; i <= bars->Count(); ++i)
            if (bars->Item(i)->Name() == "Trimly") return bars->Item(i);
        // With no such bar, tags() and visible_tags() give empty lists rather than failing.
        return nullptr;
    }
    static std::vector<std::string> tags(const std::shared_ptr<host::CommandBar>& bar) {
        std::vector<std::string> out;
        if (!bar) return out;
        auto controls = bar->Controls();
        for (long i = 1; i <= controls->Count(); ++i) out.push_back(controls->Item(i)->Tag());
        return out;
    }
    // Tags of the add-in's controls on a bar, visible ones only.
    static std::vector<std::string> visible_tags(const std::shared_ptr<host::CommandBar>& bar) {
        std::vector<std::string> out;
        if (!bar) return out;
        auto controls = bar->Controls();
        for (long i = 1; i <= controls->Count(); ++i)
            if (controls->Item(i)->Visible()) out.push_back(controls->Item(i)->Tag());
        return out;
    }
    // The lines of the bars the host keeps between starts that belong to the add-in
    // (its bar, or a control with its tag or its action), every window kind together.
    std::string stored_addin_bars() {
        std::string found;
        // A file missing from the profile is skipped, so an empty result also covers a profile
        // where nothing was written.
        for (const char* f : {"explorer.bars", "inspector.bars", "word.bars"}) {
            const auto p = env / "profile" / "commandbars" / f;
            if (!std::filesystem::exists(p)) continue;
            std::istringstream lines(read_file(p));
            // Only the lines holding one of the two substrings are kept, so an empty string means
            // the host stored nothing of the add-in.
            for (std::string line; std::getline(lines, line);)
                if (line.find("=Trimly") != std::string::npos ||
                    line.find("TernHillTrimly") != std::string::npos)
                    found += line + "\n";
        }
        return found;
    }
};

using Tags = std::vector<std::string>;

// On a fresh profile the bar is created visible at the top, with three buttons in a fixed order.
TEST_F(ToolbarTest, FirstStartShowsTheBarDockedAtTheTopWithTheFolderButtons) {
    start();
    auto bar = explorer_bar();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->Visible());
    EXPECT_EQ(bar->Position(), host::msoBarTop);
    EXPECT_EQ(tags(bar), (Tags{"Trimly Tool", "Trimly Results", "Trimly Help Explorer"}));
    struct Expected {
        const char* tag;
        const char* caption;
        int face;
        const char* tooltip;
    };
    for (const Expected& e :
         {Expected{"Trimly Tool", "&Manage", 1709, "Manage Attachments in Folder"},
          Expected{"Trimly Results", "Res&ults", 17, "Show Trimly compression results"},
          Expected{"Trimly Help Explorer", "Help", 2133, "Display Trimly Help"}}) {
        SCOPED_TRACE(e.tag);
        auto b = bar->FindControl(e.tag);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->Caption(), e.caption);
        EXPECT_EQ(b->FaceId(), e.face);
        EXPECT_EQ(b->TooltipText(), e.tooltip);
        EXPECT_EQ(b->Style(), host::msoButtonIcon);
        // Each button's Parameter repeats its tag, and its OnAction routes its click to the
        // add-in's connection.
        EXPECT_EQ(b->Parameter(), e.tag);
        EXPECT_EQ(b->OnAction(), "!<TernHillTrimly.Connect>");
        EXPECT_TRUE(b->Visible());
    }
    // Help opens the help file at its default topic.
    EXPECT_TRUE(host->click(host->explorer(), "Trimly Help Explorer"));
    ASSERT_EQ(shell->requests.size(), 1u);
    EXPECT_EQ(shell->requests[0], "help " + state->strHelpFile + " 0");
}

// Deleting the Results button and switching folders makes the add-in put it back. The re-added
// button has the caption "Results" without the accelerator, while the untouched Tool keeps
// "&Manage".
TEST_F(ToolbarTest, FolderSwitchesAddMissingButtonsWithTheirShortCaptions) {
    start();
    explorer_bar()->FindControl("Trimly Results")->Delete();
    host->switch_folder(host->default_folder(host::olFolderSentMail));
    auto results = explorer_bar()->FindControl("Trimly Results");
    ASSERT_TRUE(results);
    EXPECT_EQ(results->Caption(), "Results");
    EXPECT_EQ(explorer_bar()->FindControl("Trimly Tool")->Caption(), "&Manage");
}

// What the administrator's machine-wide values hide on the explorer bar.
struct AdminCase {
    const char* name;
    // Each name listed is written as 1 under the machine key before the start.
    std::vector<const char*> flags;  // machine values set to 1
    Tags shown_at_start, shown_after_switch;
};

class AdminFlags : public ToolbarTest, public ::testing::WithParamInterface<AdminCase> {};

// The explorer's visible buttons are checked both at start and after a folder switch, since the
// switch can hide more.
TEST_P(AdminFlags, HideTheirButtons) {
    for (const char* flag : GetParam().flags)
        WriteSetting(HKEY_LOCAL_MACHINE, kAddinKey, flag, 1, REG_DWORD);
    start();
    EXPECT_EQ(visible_tags(explorer_bar()), GetParam().shown_at_start);
    host->switch_folder(host->default_folder(host::olFolderSentMail));
    EXPECT_EQ(visible_tags(explorer_bar()), GetParam().shown_after_switch);
}

// NoManage hides Tool at start and, after a switch, Results too, leaving Help; NoUI hides
// everything.
INSTANTIATE_TEST_SUITE_P(
    Toolbar, AdminFlags,
    ::testing::Values(AdminCase{"None",
                                {},
                                {"Trimly Tool", "Trimly Results", "Trimly Help Explorer"},
                                {"Trimly Tool", "Trimly Results", "Trimly Help Explorer"}},
                      AdminCase{"NoManage",
                                {"NoManageAttachments"},
                                {"Trimly Results", "Trimly Help Explorer"},
                                {"Trimly Help Explorer"}},
                      AdminCase{"NoUI", {"NoUI"}, {}, {}}),
    [](const auto& c) { return std::string(c.param.name); });

// The user's choice of showing the bar outlives a view that is not a folder.
struct HiddenViewCase {
    const char* name;
    bool user_hides;
    // The text expected in tbVisible after quitting.
    const char* saved;
};

class BarVisibility : public ToolbarTest, public ::testing::WithParamInterface<HiddenViewCase> {};

TEST_P(BarVisibility, QuittingInAViewThatIsNotAFolderSavesTheUsersChoice) {
    start();
    if (GetParam().user_hides) explorer_bar()->set_Visible(false);
    host->show_non_folder_view();
    // A non-folder view hides the bar whatever the user chose. The saved value must therefore come
    // from the user's choice, not the bar's state at quit.
    EXPECT_FALSE(explorer_bar()->Visible());
    host->quit();
    EXPECT_EQ(ReadUserSetting("tbVisible").as_text(), GetParam().saved);
    host.reset();
    start();
    // After a restart the bar shows as the user left it, not as the non-folder view left it.
    EXPECT_EQ(explorer_bar()->Visible(), !GetParam().user_hides);
    // Back in a folder the bar shows as the user left it.
    host->show_non_folder_view();
    host->switch_folder(host->default_folder(host::olFolderInbox));
    EXPECT_EQ(explorer_bar()->Visible(), !GetParam().user_hides);
}

INSTANTIATE_TEST_SUITE_P(Toolbar, BarVisibility,
                         ::testing::Values(HiddenViewCase{"HiddenByTheUser", true, "False"},
                                           HiddenViewCase{"Shown", false, "True"}),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(ToolbarTest, ThePlaceOfTheBarComesBackAfterARestart) {
    start();
    auto bar = explorer_bar();
    bar->set_Position(3);  // docked at the bottom
    bar->set_RowIndex(2);
    bar->set_Left(40);
    bar->set_Top(7);
    bar->set_Height(30);
    host->quit();
    // Quitting writes the bar's five placement values and tbVisible to the user settings.
    EXPECT_EQ(ReadUserSetting("tbPosition"), Variant(3));
    EXPECT_EQ(ReadUserSetting("tbRowIndex"), Variant(2));
    EXPECT_EQ(ReadUserSetting("tbLeft"), Variant(40));
    EXPECT_EQ(ReadUserSetting("tbTop"), Variant(7));
    EXPECT_EQ(ReadUserSetting("tbHeight"), Variant(30));
    EXPECT_EQ(ReadUserSetting("tbVisible").as_text(), "True");
    // The bar itself is not kept by the host: the add-in builds it at every start.
    EXPECT_EQ(stored_addin_bars(), "");
    host.reset();

    // The second start rebuilds the bar and gives it back the stored placement.
    start();
    bar = explorer_bar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->Position(), 3);
    EXPECT_EQ(bar->RowIndex(), 2);
    EXPECT_EQ(bar->Left(), 40);
    EXPECT_EQ(bar->Top(), 7);
    EXPECT_EQ(bar->Height(), 30);
}

TEST_F(ToolbarTest, AnItemWindowGetsItsButtonsAndHelpEntryAndLosesThemAtShutdown) {
    start();
    auto mail = host->new_mail("Report", "a@example.org");
    auto window = host->open(mail);
    auto standard = window->CommandBars()->Item("Standard");
    // The item window's Standard bar gains three controls in this order.
    EXPECT_EQ(tags(standard), (Tags{"Trimly", "TrimlyCombine", "TrimlyOptions"}));
    auto on_off = standard->FindControl("Trimly");
    EXPECT_EQ(on_off->Caption(), "&Trimly On");
    EXPECT_EQ(on_off->FaceId(), 1087);
    // The On/Off button is pressed down while compression is on.
    EXPECT_EQ(on_off->State(), host::msoButtonDown);
    EXPECT_EQ(on_off->Style(), host::msoButtonIconAndCaption);
    EXPECT_EQ(on_off->TooltipText(), "Toggle On/Off");
    EXPECT_TRUE(on_off->BeginGroup());
    auto combine = standard->FindControl("TrimlyCombine");
    EXPECT_EQ(combine->Caption(), "Combine");
    EXPECT_EQ(combine->DescriptionText(), "Creates combined or separate zip for Trimly operations");
    auto options = standard->FindControl("TrimlyOptions");
    EXPECT_EQ(options->FaceId(), 2102);
    EXPECT_EQ(options->Style(), host::msoButtonIcon);
    EXPECT_EQ(options->Caption(), "");
    auto help = window->CommandBars()->Item("Help")->FindControl("Trimly Help");
    ASSERT_TRUE(help);
    EXPECT_EQ(help->Caption(), "Tern Hill Trimly Help");
    // The Help entry's click reaches the shell as well, giving one request.
    EXPECT_TRUE(host->click(window, "Trimly Help"));
    EXPECT_EQ(shell->requests.size(), 1u);

    // A second window finds the same buttons rather than adding more.
    auto second = host->open(host->new_mail("Other"));
    EXPECT_EQ(tags(second->CommandBars()->Item("Standard")),
              (Tags{"Trimly", "TrimlyCombine", "TrimlyOptions"}));

    // Clicking On/Off switches compression off and every window shows it.
    EXPECT_TRUE(host->click(second, "Trimly"));
    // A click in the second window turns OnOffState to 0. The first window's button then shows Off
    // and raised, so every open window is updated.
    EXPECT_EQ(ReadUserSetting("OnOffState"), Variant(0));
    EXPECT_EQ(standard->FindControl("Trimly")->Caption(), "&Trimly Off");
    EXPECT_EQ(standard->FindControl("Trimly")->State(), host::msoButtonUp);
    EXPECT_TRUE(host->click(second, "TrimlyCombine"));
    // Combine toggles to "0" and the button caption reads "Separate".
    EXPECT_EQ(ReadUserSetting("Combine").as_text(), "0");
    EXPECT_EQ(standard->FindControl("TrimlyCombine")->Caption(), "Separate");

    host->send(mail);
    host->quit();
    // Nothing of the add-in's buttons is stored by the host after quit, so a start without the
    // add-in shows none.
    EXPECT_EQ(stored_addin_bars(), "");
    host.reset();
    // Started without the add-in, the host shows none of its buttons.
    mailhost::StartOptions o;
    o.profile = env / "profile";
    o.load_addins = false;
    host = std::make_unique<mailhost::Driver>(o);
    auto later = host->open(host->new_mail("Later"));
    EXPECT_EQ(tags(later->CommandBars()->Item("Standard")), Tags{});
    EXPECT_EQ(later->CommandBars()->Item("Help")->FindControl("Trimly Help"), nullptr);
}

// A user "0" written after start-up is kept when the first window opens. After a restart, deleting
// Combine makes the first window write the default "1".
TEST_F(ToolbarTest, TheFirstWindowKeepsTheUsersSeparateAndFillsAMissingCombine) {
    start();
    WriteUserSetting("Combine", "0", REG_SZ);
    auto first = host->open(host->new_mail("First"));
    EXPECT_EQ(first->CommandBars()->Item("Standard")->FindControl("TrimlyCombine")->Caption(),
              "Separate");
    EXPECT_EQ(ReadUserSetting("Combine").as_text(), "0") << "the user's choice stays";
    host->quit();
    host.reset();
    // A value gone after the start-up: the first window writes the default.
    start();
    platform::registry::Key k;
    platform::registry::RegOpenKey(HKEY_CURRENT_USER, kAddinKey, k);
    platform::registry::RegDeleteValue(k, "Combine");
    host->open(host->new_mail("Next"));
    EXPECT_EQ(ReadUserSetting("Combine").as_text(), "1");
}

// The machine's "0" hides the Combine button in the item window, and the user setting reads "0".
TEST_F(ToolbarTest, AnAdministratorsSeparateStaysWhenTheFirstWindowOpens) {
    WriteSetting(HKEY_LOCAL_MACHINE, kAddinKey, "Combine", "0", REG_SZ);
    start();
    auto first = host->open(host->new_mail("First"));
    EXPECT_FALSE(first->CommandBars()->Item("Standard")->FindControl("TrimlyCombine")->Visible());
    EXPECT_EQ(ReadUserSetting("Combine").as_text(), "0");
}

// Which item windows show the buttons.
struct ItemCase {
    const char* name;
    const char* message_class;
    // When null, no setting is written before the window opens.
    const char* setting;  // set before the window opens, or null
    int value;
    // When true, the CustomItems value is deleted before the window opens.
    bool delete_custom_items;
    bool shown;
};

class ItemWindows : public ToolbarTest, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(ItemWindows, ShowTheButtonsForTheKindsSwitchedOn) {
    const ItemCase& c = GetParam();
    start();
    if (c.setting) WriteUserSetting(c.setting, c.value, REG_DWORD);
    if (c.delete_custom_items) {
        platform::registry::Key k;
        platform::registry::RegOpenKey(HKEY_CURRENT_USER, kAddinKey, k);
        platform::registry::RegDeleteValue(k, "CustomItems");
    }
    auto item = host->new_mail(c.name);
    item->set_MessageClass(c.message_class);
    auto window = host->open(item);
    // Either all three buttons are visible or none are.
    EXPECT_EQ(visible_tags(window->CommandBars()->Item("Standard")).size(), c.shown ? 3u : 0u);
    // The Help entry is there whatever the kind of a tracked item; a meeting request's
    // window is not tracked and is left alone.
    const bool tracked = std::string(c.message_class).rfind("IPM.Schedule", 0) != 0;
    EXPECT_EQ(window->CommandBars()->Item("Help")->FindControl("Trimly Help") != nullptr, tracked);
}

// Post items are off by default, and a custom form is off unless CustomItems is 1. Deleting
// CustomItems shows the buttons for a custom form as well.
INSTANTIATE_TEST_SUITE_P(
    Toolbar, ItemWindows,
    ::testing::Values(
        ItemCase{"Mail", "IPM.Note", nullptr, 0, false, true},
        ItemCase{"MailSwitchedOff", "IPM.Note", "MailItems", 0, false, false},
        ItemCase{"Post", "IPM.Post", nullptr, 0, false, false},
        ItemCase{"Task", "IPM.Task", nullptr, 0, false, true},
        ItemCase{"CustomForm", "IPM.Note.Expense", nullptr, 0, false, false},
        ItemCase{"CustomFormAllowed", "IPM.Note.Expense", "CustomItems", 1, false, true},
        ItemCase{"CustomFormNoSetting", "IPM.Note.Expense", nullptr, 0, true, true},
        ItemCase{"MeetingRequest", "IPM.Schedule.Meeting.Request", nullptr, 0, false, false}),
    [](const auto& c) { return std::string(c.param.name); });

// Word as the e-mail editor, by host version.
struct WordCase {
    const char* name;
    const char* version;
    Tags explorer_tags;
};

class WordEditor : public ToolbarTest, public ::testing::WithParamInterface<WordCase> {};

// Runs with the other mail editor that word_as_editor selects.
TEST_P(WordEditor, PutsTheTogglesOnTheExplorerOnlyInTheFirstVersion) {
    word_as_editor(GetParam().version);
    start();
    EXPECT_EQ(tags(explorer_bar()), GetParam().explorer_tags);
    host->switch_folder(host->default_folder(host::olFolderSentMail));
    EXPECT_EQ(tags(explorer_bar()), GetParam().explorer_tags) << "a folder switch keeps them";

    // A Word-edited mail window carries the buttons on Word's own bar, which loses them
    // again as the window closes.
    auto mail = host->new_mail("Word mail");
    auto window = host->open(mail);
    // IsWordMail confirms the window is edited by that editor, so the buttons go on the editor's
    // own bars.
    ASSERT_TRUE(window->IsWordMail());
    auto word_standard = host->app()->word_bars().view()->Item("Standard");
    EXPECT_EQ(tags(word_standard), (Tags{"Trimly", "TrimlyCombine", "TrimlyOptions"}));
    // The host's own item bars get none of the buttons in this case.
    EXPECT_EQ(tags(host->app()->inspector_bars().view()->Item("Standard")), Tags{});
    host->close(window);
    // Closing the window takes the buttons off the editor's Standard bar again.
    EXPECT_EQ(tags(word_standard), Tags{});

    host->open(host->new_mail("Still open at quit"));
    host->quit();
    EXPECT_EQ(stored_addin_bars(), "");
}

// Under the first version the explorer bar also carries the three toggles with the "Expl" suffix;
// under the second it carries only the folder buttons.
INSTANTIATE_TEST_SUITE_P(
    Toolbar, WordEditor,
    ::testing::Values(WordCase{"Outlook2000",
                               kOutlook2000,
                               {"Trimly Tool", "Trimly Results", "Trimly Help Explorer",
                                "TrimlyExpl", "TrimlyCombineExpl", "TrimlyOptionsExpl"}},
                      WordCase{"Outlook2002",
                               kOutlook2002,
                               {"Trimly Tool", "Trimly Results", "Trimly Help Explorer"}}),
    [](const auto& c) { return std::string(c.param.name); });

// Both explorers show the same "Trimly" bar. A click in either updates the setting and the toggle
// in both.
TEST_F(ToolbarTest, TwoExplorersToggleTogether) {
    word_as_editor(kOutlook2000);
    WriteUserSetting("OnOffState", 1, REG_DWORD);
    start();
    auto first = host->explorer();
    auto second = host->open_explorer(host->default_folder(host::olFolderSentMail));
    auto toggle = explorer_bar()->FindControl("TrimlyExpl");
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->Caption(), "&Trimly On");
    EXPECT_EQ(toggle->DescriptionText(),
              "If Trimly is On, automatically creates a zip file for each attachment in the "
              "message.");
    EXPECT_TRUE(host->click(second, "TrimlyExpl"));
    EXPECT_EQ(ReadUserSetting("OnOffState"), Variant(0));
    for (const auto& e : {first, second}) {
        auto b = e->CommandBars()->Item("Trimly")->FindControl("TrimlyExpl");
        EXPECT_EQ(b->Caption(), "&Trimly Off");
        // The face changes along with the caption when the state flips.
        EXPECT_EQ(b->FaceId(), 1088);
    }
    EXPECT_TRUE(host->click(first, "TrimlyCombineExpl"));
    EXPECT_EQ(ReadUserSetting("Combine").as_text(), "0");
    EXPECT_EQ(second->CommandBars()->Item("Trimly")->FindControl("TrimlyCombineExpl")->Caption(),
              "Separate");
    // An item window opening brings the explorer's toggles into line too.
    WriteUserSetting("OnOffState", 1, REG_DWORD);
    host->open(host->new_mail("Word mail"));
    EXPECT_EQ(explorer_bar()->FindControl("TrimlyExpl")->Caption(), "&Trimly On");
}

// Without an item window, the explorer's Options toggle shows an information message and opens no
// form. Once a window exists, the same click opens the form and shows no further message.
TEST_F(ToolbarTest, TheOptionsToggleWithoutAnItemWindowAsksForANewMessage) {
    word_as_editor(kOutlook2000);
    start();
    EXPECT_TRUE(host->click(host->explorer(), "TrimlyOptionsExpl"));
    ASSERT_EQ(box->shown.size(), 1u);
    EXPECT_EQ(box->shown[0].text, "You must create a new message before you set Trimly Options.");
    EXPECT_EQ(box->shown[0].title, "Trimly");
    EXPECT_EQ(box->shown[0].style, sys::vbInformation);
    EXPECT_FALSE(state->frmOptions) << "no dialog opens";

    host->open(host->new_mail("Now there is one"));
    EXPECT_TRUE(host->click(host->explorer(), "TrimlyOptionsExpl"));
    EXPECT_EQ(box->shown.size(), 1u);
    EXPECT_TRUE(state->frmOptions);
}

// Without CDO the folder buttons never show; the bar stays only for Word's toggles.
struct NoCdoCase {
    const char* name;
    bool word;
    // Whether a "Trimly" explorer bar exists after the start.
    bool bar_left;
    Tags explorer_tags;
};

class NoCdo : public ToolbarTest, public ::testing::WithParamInterface<NoCdoCase> {};

TEST_P(NoCdo, LeavesNoFolderButtons) {
    profile_setting("cdo", "absent");
    if (GetParam().word) word_as_editor(kOutlook2000);
    // A bar a crashed session left behind, with its folder buttons.
    {
        // A host run without the add-in leaves behind a "Trimly" bar holding a Tool button.
        mailhost::StartOptions o;
        o.profile = env / "profile";
        o.load_addins = false;
        mailhost::Driver old(o);
        auto bar = old.explorer()->CommandBars()->Add("Trimly", host::msoBarTop, false);
        bar->Controls()->Add()->set_Tag("Trimly Tool");
        old.quit();
    }
    // The start's two message boxes are both answered No.
    answer({sys::vbNo, sys::vbNo});
    start();
    // blnCDO false is the state the no-CDO profile setting produces.
    EXPECT_FALSE(state->blnCDO);
    EXPECT_EQ(static_cast<bool>(explorer_bar()), GetParam().bar_left);
    EXPECT_EQ(tags(explorer_bar()), GetParam().explorer_tags);
    host->switch_folder(host->default_folder(host::olFolderSentMail));
    EXPECT_EQ(static_cast<bool>(explorer_bar()), GetParam().bar_left);
    EXPECT_EQ(tags(explorer_bar()), GetParam().explorer_tags);
    host->quit();
    EXPECT_EQ(stored_addin_bars(), "");
}

// Without the other editor the leftover bar is removed. With it, the bar stays but holds only the
// three toggles, and the stale Tool button is gone.
INSTANTIATE_TEST_SUITE_P(Toolbar, NoCdo,
                         ::testing::Values(NoCdoCase{"OutlookEditor", false, false, {}},
                                           NoCdoCase{"WordOnOutlook2000",
                                                     true,
                                                     true,
                                                     {"TrimlyExpl", "TrimlyCombineExpl",
                                                      "TrimlyOptionsExpl"}}),
                         [](const auto& c) { return std::string(c.param.name); });

// In send-to mode the item window gets the buttons, but Options shows only a message. Sending the
// window's item ends the add-in, which clears objApp and removes both the buttons and the Help
// entry.
TEST_F(ToolbarTest, ASendToWindowTearsTheAddinDownAndTakesItsButtonsAlong) {
    mailhost::StartOptions o;
    o.send_to = true;
    start(o);
    host->show_send_to_window();
    auto window = host->send_to_inspector();
    EXPECT_EQ(tags(window->CommandBars()->Item("Standard")),
              (Tags{"Trimly", "TrimlyCombine", "TrimlyOptions"}));
    EXPECT_TRUE(host->click(window, "TrimlyOptions"));
    ASSERT_EQ(box->shown.size(), 1u);
    EXPECT_EQ(box->shown[0].text, "Cannot set Trimly Options in Send To mode.");
    host->send(std::dynamic_pointer_cast<mailhost::ItemImpl>(window->CurrentItem()));
    EXPECT_FALSE(state->objApp) << "the last window's send ends the add-in";
    EXPECT_EQ(tags(host->app()->inspector_bars().view()->Item("Standard")), Tags{});
    EXPECT_FALSE(host->app()->inspector_bars().view()->Item("Help")->FindControl("Trimly Help"));
}

TEST_F(ToolbarTest, TheOptionsPageIsAddedUnlessTheAdministratorSaysNo) {
    start();
    auto pages = host->open_options_dialog();
    ASSERT_EQ(pages.size(), 1u);
    // The first element of each pair is the page's identifier, the second its caption.
    EXPECT_EQ(pages[0].first, "VEZ.Trimly");
    EXPECT_EQ(pages[0].second, "Tern Hill Trimly");
    host->quit();
    host.reset();
    // The machine's NoPage value of 1 keeps the page out on the next start.
    WriteSetting(HKEY_LOCAL_MACHINE, kAddinKey, "NoPage", 1, REG_DWORD);
    start();
    EXPECT_TRUE(host->open_options_dialog().empty());
}

TEST_F(ToolbarTest, TheTerminalSessionShowsTheButtonsAndAClickByTagActs) {
    platform::com::register_server((testing_support::build_dir() / "bin/libtrimly.so").string());
    // Commands are piped to the built host in run mode with both display variables unset: list
    // bars, open a mail "Hello", list bars again, click Trimly, then quit.
    const std::string command =
        "printf 'bars\\nnew Hello\\nbars\\nclick Trimly\\nquit\\n' | env -u DISPLAY -u "
        "WAYLAND_DISPLAY " +
        testing_support::shell_quote(testing_support::build_dir() / "bin/trimly-host") +
        " --profile " + testing_support::shell_quote(env / "profile") + " run";
    auto result = testing_support::run_command(command);
    // A zero exit status means the scripted session ended normally; the output is printed if not.
    EXPECT_EQ(result.status, 0) << result.output;
    const std::string& out = result.output;
    // One line per bar, each button with its caption, its state and its tag.
    EXPECT_NE(out.find("explorer \"Trimly\" (shown): [Manage] <Trimly Tool> | [Results] <Trimly "
                       "Results> | [Help] <Trimly Help Explorer>\n"),
              std::string::npos)
        << out;
    // "on" after a caption marks a pressed button.
    EXPECT_NE(out.find("window \"Standard\": [Trimly On] on <Trimly> | [Combine] on "
                       "<TrimlyCombine> | [(Trimly Options)] <TrimlyOptions>\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("window \"Help\": [Tern Hill Trimly Help] <Trimly Help>\n"),
              std::string::npos)
        << out;
    // The click switched compression off, and the window shows it.
    EXPECT_NE(out.find("clicked\n"), std::string::npos) << out;
    // The second listing after the click shows the On/Off button with the Off caption and no "on"
    // mark.
    EXPECT_NE(out.find("window \"Standard\": [Trimly Off] <Trimly>"), std::string::npos) << out;
    // The child process wrote to the same isolated user settings the test reads.
    EXPECT_EQ(ReadUserSetting("OnOffState"), Variant(0));
}

TEST_F(ToolbarTest, TheBarsShowHiddenButtonsAsHidden) {
    WriteSetting(HKEY_LOCAL_MACHINE, kAddinKey, "NoManageAttachments", 1, REG_DWORD);
    start();
    explorer_bar()->set_Visible(false);
    // A hidden bar is described as "(hidden)", and a hidden button gets "hidden" before its tag.
    EXPECT_EQ(mailhost::describe_addin_bars(*host->app()),
              "explorer \"Trimly\" (hidden): [Manage] hidden <Trimly Tool> | [Results] <Trimly "
              "Results> | [Help] <Trimly Help Explorer>\n");
}

}  // namespace
