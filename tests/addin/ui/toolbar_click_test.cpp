// Clicks on command bar buttons reach the add-in: a click connection hears the clicks
// of every button with its button's tag, in any window, and lets go when told.
#include <gtest/gtest.h>

#include "addin/lifecycle/connect.h"
#include "host/cli/driver.h"
#include "platform/system/system.h"
#include "tests/support/testing.h"

using namespace trimly;
using testing_support::IsolatedEnvironment;
using testing_support::ScopedEnv;

namespace {

// The add-in is connected by hand instead of being loaded by the host, so the test holds the
// Connect object and its module state.
class ToolbarClickTest : public ::testing::Test {
  protected:
    IsolatedEnvironment env;
    ScopedEnv no_event_log{"TRIMLY_EVENTLOG", "0"};
    std::unique_ptr<mailhost::Driver> host;
    ModuleState state;
    std::shared_ptr<Connect> addin;

    void SetUp() override {
        mailhost::StartOptions o;
        o.profile = env / "profile";
        o.load_addins = false;
        // A scripted box with no answers keeps any message the host shows from waiting on a
        // person.
        o.ui.message_box = std::make_shared<platform::system::ScriptedMessageBox>();
        host = std::make_unique<mailhost::Driver>(o);
        addin = std::make_shared<Connect>(state);
        // The add-in is entered in the host's add-in list before OnConnection, with its connection
        // pointing at this Connect.
        auto entry = std::make_shared<mailhost::COMAddInImpl>(kProgId, "Tern Hill Trimly");
        entry->connection = addin;
        host->app()->addins().push_back(entry);
        std::vector<Variant> custom;
        addin->OnConnection(host->app(), host::ext_cm_Startup, entry, custom);
        // OnConnection must have built the add-in object; the tests below call into it through
        // trimly().
        ASSERT_NE(addin->trimly(), nullptr);
    }
    // The host is quit after each test so its windows and bars are torn down.
    void TearDown() override { host->quit(); }

    // A button of the add-in on a bar of the windows of that kind.
    static std::shared_ptr<host::CommandBarButton> button(
        const std::shared_ptr<host::CommandBars>& bars, const std::string& tag) {
        std::shared_ptr<host::CommandBar> bar;
        // Item throws HostError when no bar of that name exists; the bar is added then, so later
        // calls put their buttons on the same bar.
        try {
            bar = bars->Item("Trimly Test");
        } catch (const platform::HostError&) {
            bar = bars->Add("Trimly Test");
        }
        auto b = bar->Controls()->Add();
        b->set_Caption(tag);
        b->set_Tag(tag);
        // The action "!<progid>" is what routes the button's click to this add-in.
        b->set_OnAction(std::string("!<") + kProgId + ">");
        return b;
    }
};

// Two connections, each tied to one button, must each hear only their own button's click, passed
// the button itself.
TEST_F(ToolbarClickTest, AClickReachesTheHandlerOfItsTagWithTheButton) {
    auto bars = host->explorer()->CommandBars();
    auto results = button(bars, "TrimlyResults");
    auto manage = button(bars, "TrimlyManage");
    struct Heard {
        std::string handler, tag;
    };
    std::vector<Heard> heard;
    // The results handler sets cancel_default to true; the manage handler leaves it untouched.
    host::ButtonClickConnection on_results([&](const auto& ctrl, bool& cancel_default) {
        heard.push_back({"results", ctrl->Tag()});
        cancel_default = true;
    });
    host::ButtonClickConnection on_manage([&](const auto& ctrl, bool&) {
        heard.push_back({"manage", ctrl->Tag()});
    });
    on_results.connect(results);
    on_manage.connect(manage);

    // click() returns whether any connection heard the click; the false after disconnect() shows
    // this.
    EXPECT_TRUE(host->click(host->explorer(), "TrimlyResults"));
    EXPECT_TRUE(host->click(host->explorer(), "TrimlyManage"));
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].handler, "results");
    EXPECT_EQ(heard[0].tag, "TrimlyResults");
    EXPECT_EQ(heard[1].handler, "manage");
    EXPECT_EQ(heard[1].tag, "TrimlyManage");

    // The same tag in an item window's bar reaches the explorer's connection too.
    auto inspector = host->open(host->new_mail("Hello"));
    button(inspector->CommandBars(), "TrimlyResults");
    EXPECT_TRUE(host->click(inspector, "TrimlyResults"));
    // The explorer's results connection hears the item window's button too, so the count rises to
    // three.
    EXPECT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[2].handler, "results");

    on_results.disconnect();
    EXPECT_FALSE(host->click(host->explorer(), "TrimlyResults")) << "nobody listens any more";
    EXPECT_EQ(heard.size(), 3u);
}

// connect_buttons ties one connection to each non-null toolbar member of the module state.
// Emptying a member and calling it again releases that button, and ShutdownAddin releases all of
// them.
TEST_F(ToolbarClickTest, TheAddinHoldsAConnectionForEachButtonMemberItHas) {
    Trimly& t = *addin->trimly();
    auto bars = host->explorer()->CommandBars();
    state.toolbars.cbbTrimlyResults = button(bars, "TrimlyResults");
    state.toolbars.cbbTrimlyToolMenu = button(bars, "TrimlyManage");
    // Buttons stored in state are not heard until connect_buttons runs.
    EXPECT_FALSE(host->click(host->explorer(), "TrimlyResults")) << "not tied yet";
    t.connect_buttons();
    EXPECT_TRUE(host->click(host->explorer(), "TrimlyResults"));
    EXPECT_TRUE(host->click(host->explorer(), "TrimlyManage"));
    state.toolbars.cbbTrimlyToolMenu.reset();
    t.connect_buttons();
    EXPECT_FALSE(host->click(host->explorer(), "TrimlyManage")) << "an emptied member lets go";
    t.ShutdownAddin();
    EXPECT_FALSE(host->click(host->explorer(), "TrimlyResults")) << "shutdown lets go of all";
}

}  // namespace
