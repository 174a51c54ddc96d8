// The add-in's life inside the mail host: connection, start-up, teardown triggers,
// the CDO check, the .zip association and the environment report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "addin/compression/file_names.h"
#include "addin/core/install_paths.h"
#include "addin/core/settings.h"
#include "addin/lifecycle/connect.h"
#include "host/cdo/cdo_session.h"
#include "host/cli/driver.h"
#include "platform/com/com.h"
#include "platform/system/system.h"
#include "tests/support/error_log.h"
#include "tests/support/testing.h"

using namespace trimly;
namespace sys = platform::system;
using testing_support::IsolatedEnvironment;
using testing_support::read_file;
using testing_support::ScopedEnv;

namespace {

// Each test gets its own IsolatedEnvironment for the hive and profile, and TRIMLY_EVENTLOG is 0
// for the whole test.
class LifecycleTest : public ::testing::Test {
  protected:
    IsolatedEnvironment env;
    ScopedEnv no_event_log{"TRIMLY_EVENTLOG", "0"};
    // The person, answering through the host's message box.
    std::shared_ptr<sys::ScriptedMessageBox> box = std::make_shared<sys::ScriptedMessageBox>();

    // Assigns through the pointer instead of replacing it. Hosts that were already given box
    // through options() therefore see the new answers.
    void answer(std::vector<int> answers) { *box = sys::ScriptedMessageBox(std::move(answers)); }

    // The profile's host settings, written before the host starts.
    void profile_setting(const std::string& key, const std::string& value) {
        // This setting is read when a driver starts. Once a host is running, the test changes its
        // profile through host->profile(), as EnvironmentReport does.
        mailhost::Profile(env / "profile").set_setting(key, value);
    }

    // Every call builds fresh options that point at the isolated profile and the shared scripted
    // box.
    mailhost::StartOptions options() {
        mailhost::StartOptions o;
        o.profile = env / "profile";
        o.ui.message_box = box;
        return o;
    }

    // The host without its own add-in loading: the test connects the add-in itself.
    std::unique_ptr<mailhost::Driver> start(mailhost::StartOptions o) {
        // Turns off the driver's own add-in loading, so the connect() below makes the only
        // connection.
        o.load_addins = false;
        return std::make_unique<mailhost::Driver>(o);
    }
    std::unique_ptr<mailhost::Driver> start() { return start(options()); }

    // Connects the add-in as the host's add-in manager does, to a state the test sees.
    std::shared_ptr<Connect> connect(mailhost::Driver& host, ModuleState& state) {
        // Makes the call the host's add-in manager makes at startup. The add-in is listed as an
        // entry whose connection it is, then OnConnection gets ext_cm_Startup and an empty custom
        // array.
        auto addin = std::make_shared<Connect>(state);
        auto entry = std::make_shared<mailhost::COMAddInImpl>(kProgId, "Tern Hill Trimly");
        entry->connection = addin;
        host.app()->addins().push_back(entry);
        std::vector<Variant> custom;
        addin->OnConnection(host.app(), host::ext_cm_Startup, entry, custom);
        return addin;
    }

    std::string log_text() { return addin_testing::error_log_text(); }
};

// Registering the library lets this driver, which loads add-ins by default, find exactly one. The
// add-in has hooked events while it is connected, and quit leaves none.
TEST_F(LifecycleTest, LoadedByProgIdTheAddinConnectsAndWritesItsFirstRun) {
    platform::com::register_server((testing_support::build_dir() / "bin/libtrimly.so").string());
    {
        mailhost::Driver host(options());
        auto addins = host.app()->COMAddIns();
        ASSERT_EQ(addins->Count(), 1);
        EXPECT_TRUE(addins->Item(1)->Connect());
        EXPECT_EQ(addins->Item(1)->ProgId(), kProgId);
        EXPECT_FALSE(host.app()->events().empty());
        host.quit();
        EXPECT_TRUE(host.app()->events().empty());
    }
    // These reads come after the driver is destroyed, so they show the settings the first run left
    // behind: FirstRun, Version, the Block list and MailItems 1.
    EXPECT_EQ(ReadUserSetting("FirstRun").as_text(), "0");
    EXPECT_EQ(ReadUserSetting("Version").as_text(), "2.2.2321");
    EXPECT_EQ(ReadUserSetting("Block").as_text(), kStartupLevel1List);
    EXPECT_EQ(ReadUserSetting("MailItems"), Variant(1));
}

// The mail host program (which links no zip library) with the add-in registered: the
// add-in's library opens the zip library for its first zip, not when it connects.
TEST_F(LifecycleTest, TheAddinsLibraryOpensTheZipLibraryOnlyForItsFirstZip) {
    namespace fs = std::filesystem;
    using testing_support::shell_quote;
    // The host program is run as a separate process here, so loading of the zip library is seen in
    // that process's own output.
    platform::com::register_server((testing_support::build_dir() / "bin/libtrimly.so").string());
    const fs::path outbox = env / "handed-over";
    fs::create_directories(outbox);
    testing_support::write_file(
        env / "sendmail.sh", "#!/bin/sh\nexec cat > " + shell_quote(outbox / "message.eml") + "\n");
    fs::permissions(env / "sendmail.sh", fs::perms::owner_all);
    profile_setting("sendmail", (env / "sendmail.sh").string());
    testing_support::write_file(env / "report.txt", std::string(20000, 'x'));
    // LD_DEBUG=files makes the dynamic loader print each library it opens, so libzip appears in
    // the output only if it is loaded.
    const std::string host = "LD_DEBUG=files " +
                             shell_quote(testing_support::build_dir() / "bin/trimly-host") +
                             " --profile " + shell_quote(env / "profile");

    // The addins command only connects. The absence of libzip in its output shows that connecting
    // does not load it.
    const auto started = testing_support::run_command(host + " addins");
    ASSERT_NE(started.output.find("TernHillTrimly.Connect\tconnected"), std::string::npos)
        << started.output;
    EXPECT_EQ(started.output.find("libzip"), std::string::npos);

    // Scripted session: a new message to one recipient with the 20000-byte file attached, sent,
    // then quit.
    const auto sent = testing_support::run_command(
        "printf 'new Report\\nto bob@example.org\\nattach %s\\nsend\\nquit\\n' " +
        shell_quote(env / "report.txt") + " | " + host + " run");
    EXPECT_NE(sent.output.find("libzip"), std::string::npos);
    const std::string message = read_file(outbox / "message.eml");
    // The first 3000 characters of the loader's output are printed if the zipped name is missing.
    EXPECT_NE(message.find("report.zip"), std::string::npos) << sent.output.substr(0, 3000);
}

// With CDO absent, the first No declines the install and the second declines any further
// prompting. rfind(text, 0) == 0 checks that a message starts with text.
TEST_F(LifecycleTest, LoadedByProgIdTheAddinAsksItsQuestionsThroughTheHost) {
    platform::com::register_server((testing_support::build_dir() / "bin/libtrimly.so").string());
    profile_setting("cdo", "absent");
    answer({sys::vbNo, sys::vbNo});
    {
        mailhost::Driver host(options());
        EXPECT_TRUE(host.app()->COMAddIns()->Item(1)->Connect());
        host.quit();
    }
    ASSERT_EQ(box->shown.size(), 2u);
    EXPECT_EQ(box->shown[0].text.rfind("Trimly Attachment management requires Collaboration "
                                       "Data Objects (CDO).",
                                       0),
              0u);
    EXPECT_EQ(box->shown[1].text.rfind("Management of attachments in folders will not be "
                                       "available until CDO is installed.",
                                       0),
              0u);
    // The second No reached the add-in: it stops offering.
    EXPECT_EQ(ReadUserSetting("NoWarningCDO"), Variant(1));
}

// The user hive is overwritten with text that is not a hive. Registration must throw
// ERROR_CANTWRITE and leave the file byte for byte as it was.
TEST_F(LifecycleTest, RegistrationFailsWhenTheHostsListingCannotBeWritten) {
    testing_support::write_file(env.user_hive(), "not a hive [[[\n");
    try {
        platform::com::register_server(
            (testing_support::build_dir() / "bin/libtrimly.so").string());
        FAIL() << "registered over a malformed user hive";
    } catch (const platform::HostError& e) {
        EXPECT_EQ(e.number, platform::registry::ERROR_CANTWRITE);
    }
    EXPECT_EQ(read_file(env.user_hive()), "not a hive [[[\n");
}

// With no explorer the add-in connects but stays inert. Even after an inspector opens it hooks no
// events, writes nothing to the hive and logs nothing.
TEST_F(LifecycleTest, StartedWithoutWindowsStaysInertForTheWholeConnection) {
    platform::com::register_server((testing_support::build_dir() / "bin/libtrimly.so").string());
    std::string before = read_file(env.user_hive());
    auto no_windows = options();
    no_windows.explorer = false;
    mailhost::Driver host(no_windows);
    EXPECT_TRUE(host.app()->COMAddIns()->Item(1)->Connect());
    host.open(host.new_mail("later"));
    EXPECT_TRUE(host.app()->events().empty());
    host.quit();
    EXPECT_EQ(read_file(env.user_hive()), before);
    EXPECT_EQ(log_text(), "");
}

// In send-to mode there is no explorer, and the add-in's objMailItem comes from the send-to
// window. Sending that mail tears the add-in down and unhooks its events. The later quit only
// releases trimly(); objApp is already clear.
TEST_F(LifecycleTest, SendToStartTearsDownAfterTheSendAndDisconnectionDoesNothingMore) {
    ModuleState state;
    auto send_to = options();
    send_to.send_to = true;
    auto host = start(send_to);
    auto addin = connect(*host, state);
    ASSERT_TRUE(state.objApp);
    EXPECT_FALSE(addin->trimly()->objExpl);
    host->show_send_to_window();
    auto mail = addin->trimly()->objMailItem;
    ASSERT_TRUE(mail);
    host->send(std::dynamic_pointer_cast<mailhost::ItemImpl>(mail));
    EXPECT_FALSE(state.objApp);
    EXPECT_TRUE(host->app()->events().empty());
    host->quit();
    EXPECT_FALSE(addin->trimly());
    EXPECT_FALSE(state.objApp);
}

// Within 9.0, build 4100 counts as unguarded and 4527 as guarded, and 10.x is guarded. The options
// key follows the major version.
TEST_F(LifecycleTest, HostVersionDecidesWhetherItGuardsAttachments) {
    struct Case {
        const char* version;
        bool security;
        const char* options_key;
    };
    const Case cases[] = {
        {"9.0.0.4100", false, "Software\\Microsoft\\Office\\9.0\\Outlook\\Options\\Mail"},
        {"9.0.0.4527", true, "Software\\Microsoft\\Office\\9.0\\Outlook\\Options\\Mail"},
        {"10.0.2627", true, "Software\\Microsoft\\Office\\10.0\\Outlook\\Options\\Mail"},
    };
    // Each case gets a fresh state and host. Its profile_setting overwrites the version the
    // previous case wrote.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        profile_setting("version", c.version);
        ModuleState state;
        auto host = start();
        connect(*host, state);
        EXPECT_EQ(state.blnOutlookSecurity, c.security);
        EXPECT_EQ(state.strMailOptionsKey, c.options_key);
    }
}

// The add-in tracks only the newest inspector, as objInsp shows. Closing the older one therefore
// goes unseen, and only closing newer, with no explorer left, ends the add-in.
TEST_F(LifecycleTest, TheLastWindowsEndTheAddin) {
    ModuleState state;
    auto host = start();
    auto addin = connect(*host, state);
    auto older = host->open(host->new_mail("older"));
    auto newer = host->open(host->new_mail("newer"));
    EXPECT_EQ(addin->trimly()->objInsp, newer);
    // The last explorer closes while inspectors are open: the add-in stays.
    host->explorer()->Close();
    EXPECT_TRUE(state.objApp);
    // The older inspector's close is not seen.
    host->close(older);
    EXPECT_TRUE(state.objApp);
    host->close(newer);
    EXPECT_FALSE(state.objApp);
}

// One teardown on quit clears objApp, releases trimly() and unhooks every event before the
// disconnection.
TEST_F(LifecycleTest, QuitTearsDownOnceBeforeTheDisconnection) {
    ModuleState state;
    auto host = start();
    auto addin = connect(*host, state);
    ASSERT_TRUE(addin->trimly());
    host->quit();
    EXPECT_FALSE(state.objApp);
    EXPECT_FALSE(addin->trimly());
    EXPECT_TRUE(host->app()->events().empty());
}

// Values written under HKEY_LOCAL_MACHINE are copied into the user's keys when the add-in
// connects. A machine-wide Combine also sets blnCombineFixed.
TEST_F(LifecycleTest, MachineWideValuesAreCopiedBeforeTheDefaultsFillTheRest) {
    ASSERT_TRUE(WriteSetting(HKEY_LOCAL_MACHINE, kAddinKey, "Combine", "0", REG_SZ));
    ASSERT_TRUE(WriteSetting(HKEY_LOCAL_MACHINE, kAddinKey, "Exclude", ".mp3", REG_SZ));
    ASSERT_TRUE(WriteSetting(HKEY_LOCAL_MACHINE, kAddinKey, "Block", ".exe", REG_SZ));
    profile_setting("version", "10.0.2627");
    ModuleState state;
    {
        auto host = start();
        connect(*host, state);
    }
    EXPECT_TRUE(state.blnCombineFixed);
    EXPECT_EQ(ReadUserSetting("Combine").as_text(), "0");
    EXPECT_EQ(ReadUserSetting("Exclude").as_text(), ".mp3");
    EXPECT_EQ(ReadUserSetting("Block").as_text(), ".exe");  // the administrator's list
    // Warn is 0 because version 10.0.2627 guards attachments itself, as
    // HostVersionDecidesWhetherItGuardsAttachments shows.
    EXPECT_EQ(ReadUserSetting("Warn"), Variant(0));         // the host guards attachments

    // A later start: the user's own choice stays, a machine-wide one comes back.
    WriteUserSetting("MailItems", 0, REG_DWORD);
    WriteUserSetting("Combine", "1", REG_SZ);
    auto host = start();
    connect(*host, state);
    EXPECT_EQ(ReadUserSetting("MailItems"), Variant(0));
    EXPECT_EQ(ReadUserSetting("Combine").as_text(), "0");
}

// Machine-wide values that are empty strings count as absent. The defaults fill in the user's
// keys, and neither Fixed flag is set.
TEST_F(LifecycleTest, EmptyMachineWideTextsLeaveTheUsersValuesAndTheDefaults) {
    for (const char* name : {"MailItems", "Block", "Combine", "OnOffState", "Exclude"})
        ASSERT_TRUE(WriteSetting(HKEY_LOCAL_MACHINE, kAddinKey, name, "", REG_SZ));
    ModuleState state;
    {
        auto host = start();
        connect(*host, state);
    }
    EXPECT_EQ(ReadUserSetting("MailItems"), Variant(1));
    EXPECT_EQ(ReadUserSetting("Block").as_text(), kStartupLevel1List);
    EXPECT_EQ(ReadUserSetting("Combine").as_text(), "1");
    EXPECT_EQ(ReadUserSetting("Exclude").as_text(), kDefaultExcludeList);
    EXPECT_FALSE(state.blnCombineFixed);
    EXPECT_FALSE(state.blnOnOffFixed);
}

// The default profile has CDO, so a session opens without a question and the log holds no CheckCDO
// entry.
TEST_F(LifecycleTest, CdoPresentNeedsNoQuestion) {
    ModuleState state;
    auto host = start();
    connect(*host, state);
    EXPECT_TRUE(state.blnCDO);
    EXPECT_TRUE(state.objSession);
    EXPECT_TRUE(box->shown.empty());
    EXPECT_EQ(log_text().find("CheckCDO"), std::string::npos);
}

// After two No answers, error 429 from CheckCDO is in the log and NoWarningCDO is 1.
TEST_F(LifecycleTest, CdoMissingAndDeclinedTwiceIsNotOfferedAgain) {
    profile_setting("cdo", "absent");
    answer({sys::vbNo, sys::vbNo});
    ModuleState state;
    {
        auto host = start();
        connect(*host, state);
    }
    EXPECT_FALSE(state.blnCDO);
    ASSERT_EQ(box->shown.size(), 2u);
    EXPECT_EQ(box->shown[0].text,
              "Trimly Attachment management requires Collaboration Data Objects (CDO).\r\n"
              "You will need to access to your Microsoft Office CD or network installation "
              "share.\r\nInstall Collaboration Data Objects?");
    EXPECT_EQ(box->shown[0].style, sys::vbYesNo + sys::vbQuestion);
    EXPECT_EQ(box->shown[0].title, "Trimly");
    EXPECT_EQ(ReadUserSetting("NoWarningCDO"), Variant(1));
    EXPECT_NE(log_text().find("Procedure: CheckCDO Error#: 429 Description: "), std::string::npos);

    // No answers are queued, so the empty shown list proves that the second start asked nothing.
    answer({});
    ModuleState next;
    auto host = start();
    connect(*host, next);
    EXPECT_TRUE(box->shown.empty());
    EXPECT_FALSE(next.blnCDO);
}

// Yes installs CDO, the profile's cdo setting becomes installed, and the same connection already
// has blnCDO set.
TEST_F(LifecycleTest, CdoInstalledOnRequestWorksWithoutARestart) {
    profile_setting("cdo", "absent");
    answer({sys::vbYes});
    ModuleState state;
    auto host = start();
    connect(*host, state);
    EXPECT_TRUE(state.blnCDO);
    EXPECT_EQ(box->shown.size(), 1u);
    EXPECT_EQ(host->profile().setting("cdo"), "installed");
}

// Here the install succeeds but the logon fails, so a second question asks whether to keep
// prompting. No to that question sets NoWarningCDO.
TEST_F(LifecycleTest, CdoInstalledButItsLogonFailingIsReportedAndCanBeSilenced) {
    profile_setting("cdo", "absent");
    profile_setting("cdo-logon", "fails");
    answer({sys::vbYes, sys::vbNo});
    ModuleState state;
    auto host = start();
    connect(*host, state);
    EXPECT_FALSE(state.blnCDO);
    EXPECT_FALSE(state.objSession);
    EXPECT_EQ(host->profile().setting("cdo"), "installed");
    ASSERT_EQ(box->shown.size(), 2u);
    EXPECT_EQ(box->shown[1].text,
              "Trimly cannot find or install the Collaboration Data Objects component.\r\n"
              "Attachment management in folders will be disabled until CDO is installed.\r\n"
              "Continue to prompt me about CDO installation?");
    EXPECT_EQ(ReadUserSetting("NoWarningCDO"), Variant(1));
    // Both failures are in the log: the missing class, then the logon.
    const std::string log = log_text();
    EXPECT_NE(log.find("CheckCDO Error#: 429 "), std::string::npos) << log;
    // The logon failure is logged with the CDO error number and the MAPI logon description, after
    // the earlier 429.
    EXPECT_NE(log.find("CheckCDO Error#: " + std::to_string(host::cdo::CdoE_LOGON_FAILED) +
                       " Description: [Collaboration Data Objects - [MAPI_E_LOGON_FAILED"),
              std::string::npos)
        << log;
}

// The installer class is deleted after the host has started and before connect. The Yes therefore
// leads straight to the failure question.
TEST_F(LifecycleTest, WithoutAnInstallerTheFailureQuestionComesAtOnce) {
    profile_setting("cdo", "absent");
    answer({sys::vbYes, sys::vbNo});
    ModuleState state;
    auto host = start();
    platform::registry::Key root;
    platform::registry::RegOpenKey(HKEY_CLASSES_ROOT, "", root);
    platform::registry::RegDeleteTree(root, "WindowsInstaller.Installer");
    connect(*host, state);
    EXPECT_FALSE(state.blnCDO);
    ASSERT_EQ(box->shown.size(), 2u);
    EXPECT_EQ(box->shown[1].text.rfind("Trimly cannot find or install the Collaboration Data "
                                       "Objects component.",
                                       0),
              0u);
    EXPECT_EQ(ReadUserSetting("NoWarningCDO"), Variant(1));
}

// The first connection writes the .zip association to Trimly, an open command and an icon for
// trimview from AddinFolder, and the zip content type.
TEST_F(LifecycleTest, ZipAssociationIsWrittenOnlyWhereThereIsNone) {
    {
        ModuleState state;
        auto host = start();
        connect(*host, state);
    }
    std::string viewer = AddinFolder() + "/trimview";
    EXPECT_EQ(ReadSetting(HKEY_CLASSES_ROOT, ".zip", "").as_text(), "Trimly");
    EXPECT_EQ(ReadSetting(HKEY_CLASSES_ROOT, "Trimly\\shell\\open\\command", "").as_text(),
              "\"" + viewer + "\" \"%1\"");
    EXPECT_EQ(ReadSetting(HKEY_CLASSES_ROOT, "Trimly\\DefaultIcon", "").as_text(), viewer + ",0");
    EXPECT_EQ(ReadSetting(HKEY_LOCAL_MACHINE, "Software\\CLASSES\\.zip", "Content Type").as_text(),
              "application/x-zip-compressed");

    // Another archiver's association is left alone.
    IsolatedEnvironment other;
    // Another archiver's .zip association is already present before this connect. It must stay,
    // and no Trimly class key may be created.
    WriteSetting(HKEY_CLASSES_ROOT, ".zip", "", "Ark.zip", REG_SZ);
    ModuleState state;
    auto host = start();
    connect(*host, state);
    EXPECT_EQ(ReadSetting(HKEY_CLASSES_ROOT, ".zip", "").as_text(), "Ark.zip");
    EXPECT_TRUE(ReadSetting(HKEY_CLASSES_ROOT, "Trimly", "").is_empty());
}

// Every file below a folder with its bytes and time, to see that a start wrote none.
std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> files_below(
    const std::filesystem::path& dir) {
    // The error_code overloads make a missing directory yield an empty map instead of throwing.
    // increment(ec) also ends the loop on the first error.
    std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file())
            files[it->path().string()] = {read_file(it->path()), it->last_write_time()};
    return files;
}

// The XDG directories point into env, and mimeapps.list makes ark the default for application/zip.
// Each start must neither run a MIME tool nor change any file there, while the hive association is
// still written.
TEST_F(LifecycleTest, AStartWithTheDesktopsDefaultSetStartsNoProcessAndWritesNothingThere) {
    namespace fs = std::filesystem;
    // A desktop whose user chose another archiver for zip archives.
    ScopedEnv data_dirs{"XDG_DATA_DIRS", (env / "system-data").string()};
    ScopedEnv config_dirs{"XDG_CONFIG_DIRS", (env / "system-config").string()};
    fs::create_directories(env / "data/applications");
    for (const char* entry : {"ark.desktop", "trimview.desktop"})
        testing_support::write_file(env / "data/applications" / entry,
                                    std::string("[Desktop Entry]\nType=Application\nName=") +
                                        entry + "\nExec=true %f\nMimeType=application/zip;\n");
    fs::create_directories(env / "config");
    testing_support::write_file(env / "config/mimeapps.list",
                                "[Default Applications]\napplication/zip=ark.desktop\n");
    // Programs that would change the desktop's MIME database, recording any call.
    const fs::path tools = env / "recording-tools";
    fs::create_directories(tools);
    // Each stub appends its own path and arguments to calls, so any run of a stub leaves that file
    // behind.
    for (const char* tool : {"xdg-mime", "update-desktop-database", "update-mime-database"}) {
        testing_support::write_file(
            tools / tool,
            "#!/bin/sh\necho \"$0 $*\" >> " + testing_support::shell_quote(env / "calls") + "\n");
        fs::permissions(tools / tool, fs::perms::owner_all);
    }
    // The stubs come first in PATH, so a lookup of these tool names finds them before the real
    // ones.
    ScopedEnv path{"PATH", tools.string() + ":" + std::getenv("PATH")};

    // The first start, which writes the hive's association, and a later one.
    for (int start_number : {1, 2}) {
        SCOPED_TRACE(start_number);
        // Contents and write times are both compared, so a rewrite with identical bytes still
        // shows up.
        const auto config = files_below(env / "config");
        const auto data = files_below(env / "data");
        {
            ModuleState state;
            auto host = start();
            connect(*host, state);
            host->quit();
        }
        EXPECT_FALSE(fs::exists(env / "calls")) << read_file(env / "calls");
        EXPECT_TRUE(files_below(env / "config") == config);
        EXPECT_TRUE(files_below(env / "data") == data);
        EXPECT_EQ(ReadSetting(HKEY_CLASSES_ROOT, ".zip", "").as_text(), "Trimly");
    }
}

// EditorPreference 0x20000 with version 10 gives Outlook Editor - HTML, and Level 2 gives Medium.
// Only the connected add-in is listed under Connected COM Add-ins.
TEST_F(LifecycleTest, EnvironmentReport) {
    profile_setting("version", "10.0.2627");
    WriteSetting(HKEY_CURRENT_USER, "Software\\Microsoft\\Office\\10.0\\Outlook\\Options\\Mail",
                 "EditorPreference", 0x20000, REG_DWORD);
    WriteSetting(HKEY_CURRENT_USER, "Software\\Microsoft\\Office\\10.0\\Outlook\\Security", "Level",
                 2, REG_DWORD);
    ModuleState state;
    auto host = start();
    auto addin = connect(*host, state);
    // Registered but not connected: not listed.
    host->app()->addins().push_back(
        std::make_shared<mailhost::COMAddInImpl>("Other.Connect", "Other add-in"));
    std::string report = addin->GetOutlookInfo();
    // The operating system line depends on the machine. Only its prefix is checked, and everything
    // after its CRLF is compared exactly.
    auto os = report.find("\r\n");
    EXPECT_EQ(report.rfind("Operating System: Linux ", 0), 0u) << report;
    EXPECT_EQ(report.substr(os + 2),
              "Outlook Version: 10.0.2627\r\nUI Language ID: 1033\r\nCDO Version: 1.21\r\n"
              "Outlook Mode: Not Applicable\r\nMail Format: Outlook Editor - HTML\r\n"
              "Security(Attachment/Level/Trust):  Medium Trust\r\nConnected COM Add-ins:\r\n"
              "Tern Hill Trimly\r\n\r\n");

    host->profile().set_setting("cdo", "absent");
    // Brings the class registrations in line with the changed cdo setting, so the next report
    // omits the CDO Version line.
    mailhost::sync_class_registrations(*host->app());
    EXPECT_EQ(addin->GetOutlookInfo().find("CDO Version"), std::string::npos);
    host->quit();
    // Once the host has quit, the report is a fixed text.
    EXPECT_EQ(addin->GetOutlookInfo(), "Outlook object not available");
}

// The report's rows that come from the host's version and the user's Office keys.
struct ReportCase {
    // One row of the table: the host version, the values written for it, and the expected Mode,
    // Format and Security texts.
    const char* name;
    const char* version;
    struct Value {
        const char* key;  // below Software\Microsoft\Office\<version>\Outlook
        const char* name;
        Variant value;
    };
    std::vector<Value> values;
    const char* mode;
    const char* format;
    const char* security;
};

class EnvironmentReportRows : public LifecycleTest,
                              public ::testing::WithParamInterface<ReportCase> {};

TEST_P(EnvironmentReportRows, FollowTheVersionAndTheUsersKeys) {
    const ReportCase& c = GetParam();
    profile_setting("version", c.version);
    // Versions starting with 10 write under the 10.0 keys and every other version under 9.0. So
    // the 11.0 case writes keys that its own report does not read.
    const std::string office = std::string("Software\\Microsoft\\Office\\") +
                               (std::string(c.version).rfind("10", 0) == 0 ? "10.0" : "9.0") +
                               "\\Outlook";
    for (const auto& v : c.values)
        ASSERT_TRUE(WriteSetting(HKEY_CURRENT_USER, office + v.key, v.name, v.value,
                                 v.value.text_if() ? REG_SZ : REG_DWORD));
    ModuleState state;
    auto host = start();
    const std::string report = connect(*host, state)->GetOutlookInfo();
    EXPECT_NE(report.find(std::string("\r\nOutlook Mode: ") + c.mode + "\r\nMail Format: " +
                          c.format + "\r\nSecurity(Attachment/Level/Trust): " + c.security +
                          "\r\nConnected COM Add-ins:"),
              std::string::npos)
        << report;
}

const char* kMail = "\\Options\\Mail";
const char* kSecurity = "\\Security";

// From the rows: MailSupport 1 gives Corporate/Workgroup and 2 gives PIM Only, with nothing set in
// 9.0 meaning Internet Only, while version 10 reports Not Applicable. In EditorPreference the high
// word picks the format (1 Plain Text, 2 HTML, 3 Rich Text), and a low word of 1 gives WordMail,
// otherwise Outlook. Level 1, 2 or 3 names Low, Medium or High, and DontTrustInstalledFiles 1 adds
// No. An unknown Level together with DontTrustInstalledFiles 5 empties the whole security text.
INSTANTIATE_TEST_SUITE_P(
    Table, EnvironmentReportRows,
    ::testing::Values(ReportCase{"NothingSet9", "9.0.0.4100", {}, "Internet Only", "", " Trust"},
                      ReportCase{"CorporateWorkgroup",
                                 "9.0.0.4100",
                                 {{"\\Setup", "MailSupport", Variant(1)}},
                                 "Corporate/Workgroup",
                                 "",
                                 " Trust"},
                      ReportCase{"PimOnly",
                                 "9.0.0.4100",
                                 {{"\\Setup", "MailSupport", Variant(2)}},
                                 "PIM Only",
                                 "",
                                 " Trust"},
                      ReportCase{"UnknownMailSupport",
                                 "9.0.0.4100",
                                 {{"\\Setup", "MailSupport", Variant(7)}},
                                 "",
                                 "",
                                 " Trust"},
                      ReportCase{"Version10IsNotApplicable",
                                 "10.0.2627",
                                 {{"\\Setup", "MailSupport", Variant(1)}},
                                 "Not Applicable",
                                 "",
                                 " Trust"},
                      ReportCase{"OtherVersionsReadNoKeys",
                                 "11.0.5510",
                                 {{kMail, "EditorPreference", Variant(0x20000)}},
                                 "",
                                 "",
                                 ""},
                      ReportCase{"OutlookPlainText",
                                 "9.0.0.4100",
                                 {{kMail, "EditorPreference", Variant(0x10000)}},
                                 "Internet Only",
                                 "Outlook Editor - Plain Text",
                                 " Trust"},
                      ReportCase{"WordPlainText",
                                 "9.0.0.4100",
                                 {{kMail, "EditorPreference", Variant(0x10001)}},
                                 "Internet Only",
                                 "WordMail Editor - Plain Text",
                                 " Trust"},
                      ReportCase{"WordHtml",
                                 "10.0.2627",
                                 {{kMail, "EditorPreference", Variant(0x20001)}},
                                 "Not Applicable",
                                 "WordMail Editor - HTML",
                                 " Trust"},
                      ReportCase{"WordRichText",
                                 "10.0.2627",
                                 {{kMail, "EditorPreference", Variant(0x30001)}},
                                 "Not Applicable",
                                 "WordMail Editor - Microsoft Outlook Rich Text",
                                 " Trust"},
                      ReportCase{"OutlookRichText",
                                 "10.0.2627",
                                 {{kMail, "EditorPreference", Variant(0x30002)}},
                                 "Not Applicable",
                                 "Outlook Editor - Microsoft Outlook Rich Text",
                                 " Trust"},
                      ReportCase{"UnknownEditor",
                                 "10.0.2627",
                                 {{kMail, "EditorPreference", Variant(0x40000)}},
                                 "Not Applicable",
                                 "",
                                 " Trust"},
                      ReportCase{"LowNoTrust",
                                 "10.0.2627",
                                 {{kSecurity, "Level", Variant(1)},
                                  {kSecurity, "DontTrustInstalledFiles", Variant(1)}},
                                 "Not Applicable",
                                 "",
                                 " Low No Trust"},
                      ReportCase{
                          "HighWithAttachmentSafety",
                          "10.0.2627",
                          {{"\\Options\\General", "AttachmentSafety", Variant(std::string("1"))},
                           {kSecurity, "Level", Variant(3)}},
                          "Not Applicable",
                          "",
                          "1 High Trust"},
                      ReportCase{"UnknownTrustSaysNothing",
                                 "9.0.0.4100",
                                 {{kSecurity, "Level", Variant(9)},
                                  {kSecurity, "DontTrustInstalledFiles", Variant(5)}},
                                 "Internet Only",
                                 "",
                                 ""}),
    [](const ::testing::TestParamInfo<ReportCase>& tp) { return std::string(tp.param.name); });

}  // namespace
