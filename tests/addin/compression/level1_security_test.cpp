// Level 1 attachments: removed at send time with a log line and a notice in the
// Inbox, a warning when an item holding them opens, and the administrator's list.
#include "addin/compression/level1_security.h"

#include <gtest/gtest.h>

#include "addin/compression/file_names.h"
#include "addin/compression/zip_jobs.h"
#include "addin/core/settings.h"
#include "platform/base/text.h"
#include "tests/addin/compression/send_fixture.h"

using namespace send_testing;
using trimly::Variant;
namespace sys = platform::system;

namespace {

// The fixture adds one helper to SendTest: a way to find the security notices the add-in leaves in
// the Inbox, since these tests check those notices and not only what was sent.
class Level1 : public SendTest {
  protected:
    std::vector<std::shared_ptr<mailhost::ItemImpl>> notices() {
        std::vector<std::shared_ptr<mailhost::ItemImpl>> out;
        // Every Inbox item is checked and kept when its subject starts with the notice prefix, so
        // both the bare subject and the form with " - " and the item's subject are counted; other
        // Inbox mail is passed over.
        for (auto& item : host->items(host->default_folder(trimly::host::olFolderInbox)))
            if (item->Subject().starts_with("Trimly Attachment Security")) out.push_back(item);
        return out;
    }
};

// With BlockOn at 1, the three Level 1 files go and only the document is sent, zipped; the item's
// subject keeps its markup, unescaped, in both the log line and the plain-text notice subject.
TEST_F(Level1, BlockingRemovesLevel1AttachmentsLogsThemAndLeavesANoticeInTheInbox) {
    setting("BlockOn", Variant(1));
    // Twenty thousand bytes of repeated text compress well, so the one file that survives is
    // zipped rather than sent as it came.
    const std::string doc = text_bytes(20000, "safe");
    auto mail = compose("Tools <b>&</b>", {file("setup.exe", random_bytes(3000, 1)),
                                           file("notes.doc", doc), file("run.vbs", "x")});
    // Added by reference rather than as a copy, yet the notice body below still lists it among the
    // removed files.
    mail->Attachments()->Add(file("shortcut.txt", "l").string(), trimly::host::olByReference);
    host->send(mail);

    auto out = the_sent_message();
    ASSERT_EQ(names(out), std::vector<std::string>{"notes.zip"});
    EXPECT_EQ(entry_bytes(saved(out.attachments[0], "n.zip"), "notes.doc"), doc);
    std::string log = log_text();
    EXPECT_NE(log.find("Potentially harmful Level 1 Attachments deleted from Tools <b>&</b>"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("setup.exe"), std::string::npos);
    auto found = notices();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->Subject(), "Trimly Attachment Security - Tools <b>&</b>");
    EXPECT_EQ(found[0]->SentOnBehalfOfName(), "Tern Hill Trimly");
    const std::string body = found[0]->Body();
    // The notice body names every removed file, including the one attached by reference.
    for (const char* name : {"setup.exe", "run.vbs", "shortcut.txt"})
        EXPECT_NE(body.find(name), std::string::npos) << name;
}

// Desktops run launchers when they are opened; the administrator's list, written for
// Windows, does not name them, and stays as the administrator wrote it.
TEST_F(Level1, ALinuxLauncherIsGuardedWhateverBlockSaysAndBlockKeepsItsText) {
    // The Block list names only .exe and .vbs, so the .desktop file is removed by a separate guard
    // and not because of this text.
    const std::string block = ".exe:.vbs";
    setting("Block", Variant(block));
    setting("BlockOn", Variant(1));
    const std::string launcher = "[Desktop Entry]\nType=Application\nExec=sh -c id\n";
    const std::string doc = text_bytes(20000, "safe");
    host->send(compose("Launcher", {file("evil.desktop", launcher), file("notes.doc", doc)}));
    auto out = the_sent_message();
    EXPECT_EQ(names(out), std::vector<std::string>{"notes.zip"});
    EXPECT_NE(log_text().find("evil.desktop"), std::string::npos) << log_text();
    // Removing the launcher does not write .desktop into Block; the administrator's text reads
    // back exactly as set.
    EXPECT_EQ(trimly::ReadUserSetting("Block").as_text(), block);

    // Not blocked, it goes zipped and the archive is marked as holding a Level 1 file.
    setting("BlockOn", Variant(0));
    // Check is turned on so that the unblocked launcher is zipped together with the Level 1
    // warning entry.
    setting("Check", Variant(1));
    // The outbox is emptied so that the_sent_message sees only the second send.
    fs::remove_all(outbox);
    fs::create_directories(outbox);
    host->send(compose("Launcher again", {file("evil.desktop", launcher)}));
    auto again = the_sent_message();
    ASSERT_EQ(names(again), std::vector<std::string>{"evil.zip"});
    // The launcher comes first in the archive and the warning entry after it.
    EXPECT_EQ(entries(saved(again.attachments[0], "evil.zip")),
              (std::vector<std::string>{"evil.desktop", trimly::kLevel1WarningEntry}));
    EXPECT_EQ(trimly::ReadUserSetting("Block").as_text(), block);
}

TEST_F(Level1, TheWordEditorNoticeIsHtmlWithTheSubjectEscaped) {
    trimly::ModuleState& s = state();
    s.objApp = host->app();
    trimly::ShowSecurityNotice(s, "Deleted from <script>x</script>\r\nFile Name(s):\r\na.exe\r\n",
                               "<script>x</script>", true);
    auto found = notices();
    ASSERT_EQ(found.size(), 1u);
    const std::string html = found[0]->HTMLBody();
    EXPECT_EQ(html.find("<script>"), std::string::npos) << html;
    EXPECT_NE(html.find("&lt;script&gt;x&lt;/script&gt;"), std::string::npos) << html;
    EXPECT_NE(html.find("<BR>"), std::string::npos);
    EXPECT_NE(html.find("<A HREF ='outlook://"), std::string::npos) << html;
}

TEST_F(Level1, AnEmptySubjectGivesTheBareNoticeSubjectAndNoLink) {
    // An empty subject with the last argument false gives the bare notice subject, and the plain
    // body, once trimmed, is exactly the text that was passed in.
    trimly::ShowSecurityNotice(state(), "text", "", false);
    auto found = notices();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->Subject(), "Trimly Attachment Security");
    EXPECT_EQ(platform::trim(found[0]->Body()), "text");
}

TEST_F(Level1, NoMessageKeepsTheNoticeOutButStillRemovesAndLogs) {
    setting("BlockOn", Variant(1));
    // blnNoMessage holds back only the Inbox notice; the attachment is still removed and still
    // logged.
    state().blnNoMessage = true;
    host->send(compose("Quiet", {file("tool.exe", "MZ")}));
    // tool.exe was the only attachment, so nothing at all is left on the sent message.
    EXPECT_TRUE(the_sent_message().attachments.empty());
    EXPECT_TRUE(notices().empty());
    EXPECT_NE(log_text().find("tool.exe"), std::string::npos);
}

// Blocking comes before the item is looked at for compression: an item that is not
// compressed loses its Level 1 attachments all the same, and keeps the rest as they came.
struct NotCompressed {
    // Used as the suffix of each instantiated test's name.
    const char* name;
    const char* setting;        // set to 0 for the case; empty: none
    const char* message_class;  // the item's; empty: a plain mail
};

class Level1NotCompressed : public Level1, public ::testing::WithParamInterface<NotCompressed> {};

TEST_P(Level1NotCompressed, StillLosesItsLevel1AttachmentsAndKeepsTheRestAsTheyCame) {
    setting("BlockOn", Variant(1));
    setting("AlwaysReset", Variant(0));
    // An empty C string marks "no setting"; its first character is the terminating zero, which
    // tests false.
    if (*GetParam().setting) setting(GetParam().setting, Variant(0));
    const std::string doc = text_bytes(20000, "kept");
    auto mail =
        compose("Outside", {file("setup.exe", random_bytes(3000, 4)), file("notes.doc", doc)});
    if (*GetParam().message_class) mail->set_MessageClass(GetParam().message_class);
    host->send(mail);

    auto out = the_sent_message();
    ASSERT_EQ(names(out), std::vector<std::string>{"notes.doc"});
    EXPECT_EQ(out.attachments[0].content(), doc);
    EXPECT_NE(log_text().find("Potentially harmful Level 1 Attachments deleted from Outside"),
              std::string::npos)
        << log_text();
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_NE(notices()[0]->Body().find("setup.exe"), std::string::npos);
    EXPECT_EQ(state().results.OutOriginal, 0);
}

// The three ways compression is bypassed: switched off entirely, mail items not chosen, and a
// message class of the item's own.
INSTANTIATE_TEST_SUITE_P(
    Gate, Level1NotCompressed,
    ::testing::Values(NotCompressed{"CompressionSwitchedOff", "OnOffState", ""},
                      NotCompressed{"MailItemsNotChosen", "MailItems", ""},
                      NotCompressed{"AClassOfItsOwn", "", "IPM.Note.Expense Report"}),
    [](const auto& c) { return std::string(c.param.name); });

// Opening an item that holds a Level 1 attachment shows one warning. Answering No writes the
// NoWarn marker into BillingInformation, so after a restart the same saved draft opens without any
// box.
TEST_F(Level1, OpeningWarnsOnceAndAfterNoNeverAgain) {
    auto mail = host->new_mail("Has tools", "bob@example.org");
    mail->Attachments()->Add(file("setup.exe", "MZ").string());
    mail->Save();
    // answer queues the replies the message box will give, in the order boxes appear.
    answer({sys::vbNo});
    host->close(host->open(mail));
    ASSERT_EQ(box->shown.size(), 1u);
    EXPECT_EQ(box->shown[0].title, "Trimly Attachment Warning");
    EXPECT_NE(box->shown[0].text.find("setup.exe"), std::string::npos);
    EXPECT_NE(box->shown[0].text.find("Continue to warn for this item?"), std::string::npos);
    EXPECT_EQ(mail->BillingInformation(), "NoWarn");

    // restart brings up fresh add-in state, so the marker must come back from the stored draft.
    restart();
    answer({});
    auto again = host->items(host->default_folder(trimly::host::olFolderDrafts));
    ASSERT_EQ(again.size(), 1u);
    host->open(again[0]);
    EXPECT_TRUE(box->shown.empty());
}

// When BillingInformation already holds text, the marker is written to Mileage instead and the
// billing text stays as it was.
TEST_F(Level1, ABillingTextKeepsItsPlaceAndTheMarkerGoesIntoMileage) {
    auto mail = host->new_mail("Billed", "bob@example.org");
    mail->set_BillingInformation("client 7");
    mail->Attachments()->Add(file("macro.js", "x").string());
    answer({sys::vbNo});
    host->open(mail);
    EXPECT_EQ(mail->BillingInformation(), "client 7");
    EXPECT_EQ(mail->Mileage(), "NoWarn");
}

// Extensions are given without dots and separated by semicolons; only whole entries of the
// colon-separated list are dropped. "ws" matches no whole entry, so the list comes back unchanged,
// and after "wsh" is removed the list ends with ".wsf".
TEST_F(Level1, RemoveLevel1EntriesDropsWholeEntriesOnly) {
    const std::string list = trimly::kStartupLevel1List;
    std::string without = trimly::RemoveLevel1Entries(list, "exe;vbs");
    EXPECT_EQ(without.find(".exe"), std::string::npos);
    EXPECT_EQ(without.find(".vbs:"), std::string::npos);
    // Neighbouring entries are left joined as they were.
    EXPECT_NE(without.find(".vbe:.wsc"), std::string::npos);
    EXPECT_FALSE(trimly::RemoveLevel1Entries(list, "wsh").ends_with(".wsh"));
    EXPECT_TRUE(trimly::RemoveLevel1Entries(list, "wsh").ends_with(".wsf"));
    EXPECT_EQ(trimly::RemoveLevel1Entries(list, "ws"), list);
}

// Start-up reads the administrator's settings: the CheckAdminSettings policy turns them on, and
// Level1Remove "js" takes .js out of the Block list the user ends up with.
TEST_F(Level1, TheAdministratorsItemAddsAndRemovesExtensions) {
    // The administrator's settings item in the public folders.
    auto& profile = host->profile();
    (void)profile;
    mailhost::StartOptions o;
    // The add-in is stopped and given a new demo profile with an empty sendmail setting before the
    // registry values are written.
    stop();
    fs::remove_all(env / "profile");
    mailhost::make_demo_profile(env / "profile");
    mailhost::Profile(env / "profile").set_setting("sendmail", "");
    trimly::WriteSetting(trimly::HKEY_CURRENT_USER, "Software\\Policies\\Microsoft\\Security",
                         "CheckAdminSettings", Variant(1), trimly::REG_DWORD);
    trimly::WriteSetting(trimly::HKEY_CURRENT_USER,
                         "Software\\Microsoft\\Office\\10.0\\Outlook\\Security", "Level1Remove",
                         Variant("js"), trimly::REG_SZ);
    // A new ModuleState keeps anything read in the earlier start from carrying over into this one.
    state_ = std::make_unique<trimly::ModuleState>();
    start();
    // intAdminSettings reads 1 only if start read the policy value written above.
    EXPECT_EQ(state().intAdminSettings, 1);
    EXPECT_TRUE(state().blnAllowUserAttach);
    std::string block = trimly::ReadUserSetting("Block").as_text();
    EXPECT_TRUE(block.ends_with(".mdb:.ade")) << block;
    EXPECT_EQ(block.find(".url"), std::string::npos) << block;
    EXPECT_EQ(block.find(".js:"), std::string::npos) << block;
}

}  // namespace
