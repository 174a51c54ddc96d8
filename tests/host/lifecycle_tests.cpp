// The host's life with add-ins: loading by ProgID, connection events, clicks by tag.
#include "platform/com/com.h"
#include "platform/registry/registry.h"
#include "tests/host/host_fixture.h"

namespace host_tests {
namespace {

namespace reg = platform::registry;

// Writes the add-in's entry under the user or machine root: LoadBehavior, FriendlyName set to the
// ProgID, and Description. The tests use 3 for an add-in loaded at start-up and 2 for one that is
// listed but not loaded.
void list_addin(reg::Root root, const std::string& prog_id, std::uint32_t load_behavior,
                const std::string& text) {
    reg::Key k;
    ASSERT_EQ(
        reg::RegCreateKey(root, "Software\\Microsoft\\Office\\Outlook\\Addins\\" + prog_id, k), 0);
    reg::write_dword(k, "LoadBehavior", load_behavior);
    reg::write_string(k, "FriendlyName", prog_id);
    reg::write_string(k, "Description", text);
}

class AddinTest : public HostTest {
  protected:
    // The test add-in appends its events to the file named in TRIMLY_TEST_ADDIN_LOG. events()
    // returns an empty string when the add-in never wrote one.
    fs::path log = env / "addin.log";
    testing_support::ScopedEnv log_env{"TRIMLY_TEST_ADDIN_LOG", (env / "addin.log").string()};
    std::string events() {
        std::error_code ec;
        return fs::exists(log, ec) ? testing_support::read_file(log) : std::string();
    }
    void SetUp() override { platform::com::register_server(HOST_TEST_ADDIN); }
};

TEST_F(AddinTest, RegisteredAddinIsLoadedByProgIdAndHearsItsHostsLife) {
    list_addin(reg::HKEY_CURRENT_USER, "HostTest.Connect", 3, "Test add-in of the host");
    // Missing.Connect is listed but never registered as a server. It must show as not connected,
    // and host.log must name it.
    list_addin(reg::HKEY_LOCAL_MACHINE, "Missing.Connect", 3, "Not installed");
    list_addin(reg::HKEY_CURRENT_USER, "Dormant.Connect", 2, "Not loaded at start-up");
    auto host = start(true);
    // Only HostTest.Connect connects, seeing one explorer; the Dormant entry with LoadBehavior 2
    // gets no events.
    EXPECT_EQ(events(), "OnConnection 1 HostTest.Connect explorers=1\nOnStartupComplete\n");
    auto addins = host->app()->COMAddIns();
    ASSERT_EQ(addins->Count(), 3);
    std::map<std::string, std::pair<bool, std::string>> seen;
    for (long i = 1; i <= 3; ++i)
        seen[addins->Item(i)->ProgId()] = {addins->Item(i)->Connect(),
                                           addins->Item(i)->Description()};
    EXPECT_EQ(seen["HostTest.Connect"],
              std::make_pair(true, std::string("Test add-in of the host")));
    EXPECT_FALSE(seen["Missing.Connect"].first);
    EXPECT_FALSE(seen["Dormant.Connect"].first);
    EXPECT_NE(testing_support::read_file(profile_dir() / "host.log").find("Missing.Connect"),
              std::string::npos);

    // A click on a button with the add-in's tag, from any explorer, reaches its sink.
    EXPECT_TRUE(host->click(host->explorer(), "HostTestButton"));
    // The second click comes from a new explorer on Sent Mail, showing that the tag is found in
    // any explorer.
    host->open_explorer(host->default_folder(th::olFolderSentMail));
    EXPECT_TRUE(host->click(host->explorer(), "HostTestButton"));
    EXPECT_FALSE(host->click(host->explorer(), "NoSuchTag"));
    host->quit();
    // Quit is heard first, then OnBeginShutdown, then OnDisconnection with mode 0.
    EXPECT_EQ(
        events(),
        "OnConnection 1 HostTest.Connect explorers=1\nOnStartupComplete\nClick HostTestButton\n"
        "Click HostTestButton\nQuit\nOnBeginShutdown\nOnDisconnection 0\n");

    // The button stays in the host's bars; after the next start the add-in finds it
    // again by its tag instead of adding a second one.
    auto again = start(true);
    // After a restart, exactly one button carries the tag, so the add-in reused the button it had
    // added instead of adding another.
    auto standard = again->explorer()->CommandBars()->Item("Standard");
    int buttons = 0;
    for (long i = 1; i <= standard->Controls()->Count(); ++i)
        buttons += standard->Controls()->Item(i)->Tag() == "HostTestButton";
    EXPECT_EQ(buttons, 1);
}

// A sink that lets go of another one during a click: the one let go hears nothing more
// (it may already be gone).
TEST_F(AddinTest, SinkDisconnectedDuringAClickIsNotCalled) {
    list_addin(reg::HKEY_CURRENT_USER, "HostTest.Connect", 3, "Test add-in of the host");
    auto host = start(true);
    struct Sink : th::CommandBarButtonEvents {
        Sink(std::vector<std::string>* s, std::string n) : seen(s), name(std::move(n)) {}
        std::vector<std::string>* seen;
        std::string name;
        th::EventConnection* other = nullptr;
        void Click(const std::shared_ptr<th::CommandBarButton>&, bool&) override {
            seen->push_back(name);
            if (other) other->reset();
        }
    };
    std::vector<std::string> seen;
    auto add = [](const std::shared_ptr<th::CommandBars>& bars) {
        auto b = bars->Item("Standard")->Controls()->Add();
        b->set_Tag("Shared");
        // "!<ProgID>" ties the button to the add-in of that ProgID; a click on it is passed to the
        // sinks advised on buttons with the same tag.
        b->set_OnAction("!<HostTest.Connect>");
        return b;
    };
    auto in_explorer = add(host->explorer()->CommandBars());
    auto inspector = host->open(host->new_mail("x"));
    auto in_inspector = add(inspector->CommandBars());
    Sink first(&seen, "first"), second(&seen, "second");
    auto first_conn = in_explorer->advise(&first);
    auto second_conn = in_inspector->advise(&second);
    // first is called before second in this round, and it drops second's connection, so second
    // never hears the click. The expectation relies on that order.
    first.other = &second_conn;
    EXPECT_TRUE(host->click(inspector, "Shared"));
    EXPECT_EQ(seen, std::vector<std::string>{"first"});
}

TEST_F(AddinTest, AddinThatThrowsAtConnectionIsListedAsNotConnected) {
    list_addin(reg::HKEY_CURRENT_USER, "HostTest.Connect", 3, "Test add-in of the host");
    // The add-in throws during OnConnection. start must not pass the error on, and the add-in
    // stays listed with Connect false.
    testing_support::ScopedEnv faulty("TRIMLY_TEST_ADDIN_THROW", "1");
    std::unique_ptr<mailhost::Driver> host;
    ASSERT_NO_THROW(host = start(true));
    auto addins = host->app()->COMAddIns();
    ASSERT_EQ(addins->Count(), 1);
    EXPECT_FALSE(addins->Item(1)->Connect());
    host->quit();
    // An add-in that never connected is not told to disconnect.
    EXPECT_EQ(events().find("OnDisconnection"), std::string::npos);
}

TEST_F(AddinTest, ClickWithoutAConnectedAddinGoesNowhere) {
    // start(false) loads no add-ins, so the click finds no sink for the OnAction and returns
    // false.
    auto host = start(false);
    auto button = host->explorer()->CommandBars()->Item("Standard")->Controls()->Add();
    button->set_Tag("Orphan");
    button->set_OnAction("!<HostTest.Connect>");
    EXPECT_FALSE(host->click(host->explorer(), "Orphan"));
}

TEST_F(HostTest, HostDescribesItselfFromTheProfile) {
    {
        // The profile is closed at the end of this block, before start opens it again.
        mailhost::Profile p(profile_dir());
        p.set_setting("language", "1031");
    }
    auto host = start();
    EXPECT_EQ(host->app()->Version(), "9.0.0.4100");
    // The language setting stored in the profile, 1031, comes back as the UI language ID.
    EXPECT_EQ(host->app()->LanguageSettings()->LanguageID(th::msoLanguageIDUI), 1031);
    EXPECT_FALSE(host->app()->ProductCode().empty());
    // The Options dialog asks for pages.
    struct Pages : th::ApplicationEvents {
        void OptionsPagesAdd(const std::shared_ptr<th::PropertyPages>& pages) override {
            pages->Add("VEZ.Trimly", "Tern Hill Trimly");
        }
    } sink;
    auto conn = host->app()->advise(&sink);
    // open_options_dialog fires OptionsPagesAdd and returns the pages that were added; second
    // holds the caption.
    auto pages = host->open_options_dialog();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].second, "Tern Hill Trimly");
}

TEST_F(HostTest, ExplorerReportsFolderSwitchesAndSelection) {
    auto host = start();
    struct Sink : th::ExplorerEvents {
        std::vector<std::string> seen;
        void BeforeFolderSwitch(const std::shared_ptr<th::Folder>& f, bool&) override {
            seen.push_back(f ? f->Name() : "(none)");
        }
    } sink;
    auto conn = host->explorer()->advise(&sink);
    host->switch_folder(host->default_folder(th::olFolderContacts));
    // Leaving for a view with no folder fires BeforeFolderSwitch with a null folder, recorded as
    // "(none)", and leaves CurrentFolder empty.
    host->show_non_folder_view();
    EXPECT_EQ(sink.seen, (std::vector<std::string>{"Contacts", "(none)"}));
    EXPECT_FALSE(host->explorer()->CurrentFolder());
    auto inbox = host->default_folder(th::olFolderInbox);
    host->switch_folder(inbox);
    auto a = inbox->Items()->Add("IPM.Note");
    a->Save();
    auto b = inbox->Items()->Add("IPM.Note");
    b->Save();
    auto items = host->items(inbox);
    // The selection keeps the order it was given: Item(1) is items[1].
    host->select({items[1], items[0]});
    auto sel = host->explorer()->Selection();
    ASSERT_EQ(sel->Count(), 2);
    EXPECT_EQ(sel->Item(1)->EntryID(), items[1]->EntryID());
}

}  // namespace
}  // namespace host_tests

namespace host_tests {
namespace {

TEST_F(HostTest, DemoProfileHoldsTheMailItPromises) {
    const auto dir = env / "demo";
    mailhost::make_demo_profile(dir);
    // A second call over an existing profile directory throws rather than writing into it.
    EXPECT_THROW(mailhost::make_demo_profile(dir), platform::HostError);  // never over a profile
    mailhost::StartOptions o;
    o.profile = dir;
    o.load_addins = false;
    mailhost::Driver host(o);
    EXPECT_EQ(host.profile().stores().size(), 4u);
    EXPECT_EQ(host.folder("\\")->Name(), "Mailbox - Demo User");
    // Counted by indexing directly with Type(), so each attachment type met here must be below 7.
    int by_kind[7] = {};
    bool stationery = false;
    for (auto& item : host.items(host.folder("\\Inbox"))) {
        auto atts = item->Attachments();
        for (long i = 1; i <= atts->Count(); ++i) by_kind[atts->Item(i)->Type()]++;
        // A mail counts as stationery when its HTML body has a BODY background taken from a cid:
        // image001.gif part.
        stationery = stationery || item->HTMLBody().find("BODY background=cid:image001.gif@") !=
                                       std::string::npos;
    }
    EXPECT_TRUE(stationery);
    EXPECT_GT(by_kind[th::olByValue], 5);
    EXPECT_EQ(by_kind[th::olByReference], 1);
    EXPECT_EQ(by_kind[th::olEmbeddeditem], 1);
    EXPECT_EQ(by_kind[th::olOLE], 1);
    EXPECT_EQ(host.folder("\\Inbox\\Projects")->Folders()->Count(), 2);
    EXPECT_EQ(host.default_folder(th::olFolderContacts)->Items()->Count(), 3);
    // The security-settings item is looked up by subject in a public folder; its
    // AllowUserAttachSetting must be true.
    auto admin = host.folder("\\\\Public Folders\\All Public Folders\\Outlook Security Settings")
                     ->Items()
                     ->Find("[Subject]='Default Security Settings'");
    ASSERT_TRUE(admin);
    EXPECT_TRUE(admin->UserProperties()->Item("AllowUserAttachSetting")->Value().as_bool());
    // Opening the demo profile records no problems.
    EXPECT_TRUE(host.profile().problems().empty());
}

}  // namespace
}  // namespace host_tests
