// Folder runs over a real profile: what each kind of stored message becomes, what is
// never touched, and what the run counts and logs.
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <set>

#include "addin/folders/run_log.h"
#include "host/store/fsutil.h"
#include "tests/addin/folders/folders_fixture.h"

using namespace folders_testing;
using platform::Variant;

namespace {

// Has no members of its own. Each TEST_F on it gets the full FoldersTest setup.
class FolderRun : public FoldersTest {};

TEST_F(FolderRun, DocumentsGoIntoOneArchiveNamedAfterTheFirstAndTheZipStays) {
    // The two documents differ in size, so their entries can be told apart. photo.zip holds random
    // bytes, and the test expects it to be left outside the archive.
    const std::string report = text_bytes(200000, "report"), data = text_bytes(90000, "cells");
    const std::string photo = random_bytes(5000, 7);
    auto inbox = folder("\\Inbox");
    put(inbox,
        message("Quarterly", {{"report.doc", report}, {"photo.zip", photo}, {"data.xls", data}}));
    run("\\Inbox");

    auto m = stored(inbox, "Quarterly");
    // The kept zip comes first and the new archive last. The archive takes the first zipped file's
    // name with .zip in place of .doc, even though data.xls came after photo.zip.
    ASSERT_EQ(names(m), (std::vector<std::string>{"photo.zip", "report.zip"}));
    EXPECT_EQ(named(m, "photo.zip")->content(), photo);
    fs::path archive = saved(*named(m, "report.zip"), "report.zip");
    expect_valid_zip(archive);
    EXPECT_EQ(entries(archive), (std::vector<std::string>{"report.doc", "data.xls"}));
    EXPECT_EQ(entry_bytes(archive, "report.doc"), report);
    EXPECT_EQ(entry_bytes(archive, "data.xls"), data);
    // Readable by whoever extracts them, as attached files are, not only by their owner.
    EXPECT_EQ(testing_support::entry_modes(archive),
              (std::map<std::string, std::string>{{"report.doc", "-rw-r--r--"},
                                                  {"data.xls", "-rw-r--r--"}}));
    // Headers and bodies stay.
    EXPECT_EQ(m.header("From"), "Ann <ann@example.org>");
    EXPECT_EQ(m.body, "Hello\n");

    auto logs = run_logs();
    ASSERT_EQ(logs.size(), 1u);
    // Three attachments counted, the kept one included; the bytes are those zipped.
    const auto orig = static_cast<std::int32_t>(report.size() + data.size());
    EXPECT_EQ(state().results.InOriginal, orig);
    EXPECT_GT(state().results.InCompressed, 0);
    EXPECT_LT(state().results.InCompressed, orig / 10);
    std::string html = logs[0].html;
    while (!html.empty() && (html.back() == '\n' || html.back() == '\r')) html.pop_back();
    // The expected log is built from the add-in's own RunLog pieces, with the row keyed by the
    // mailbox prefix plus \Inbox, and with the compressed size the run itself recorded.
    EXPECT_EQ(html,
              trimly::RunLogHeader(false) +
                  trimly::RunLogRow(mailbox() + "\\Inbox", 3, orig, state().results.InCompressed) +
                  trimly::RunLogTotal(3, orig, state().results.InCompressed) +
                  trimly::RunLogEnd(0));
    EXPECT_EQ(logs[0].field("sent-on-behalf-of"), "Tern Hill Trimly");
    // After a completed run, no temporary file may remain in the add-in's work folder.
    EXPECT_TRUE(work_leftovers().empty());
    // A second run finds nothing left to zip and leaves the message's file as it is.
    const std::string after = files(inbox)["Quarterly"];
    run("\\Inbox");
    EXPECT_EQ(files(inbox)["Quarterly"], after);
}

// Two attachments named notes.txt must not overwrite each other. The second becomes "notes
// (2).txt", and README is zipped even though it has no extension.
TEST_F(FolderRun, AttachmentsOfOneNameAllReachTheArchive) {
    const std::string one = text_bytes(3000, "first"), two = text_bytes(4000, "second");
    auto inbox = folder("\\Inbox");
    put(inbox, message("Twins", {{"notes.txt", one}, {"notes.txt", two}, {"README", "read me\n"}}));
    run("\\Inbox");
    auto m = stored(inbox, "Twins");
    ASSERT_EQ(names(m), std::vector<std::string>{"notes.zip"});
    fs::path archive = saved(m.attachments[0], "notes.zip");
    expect_valid_zip(archive);
    EXPECT_EQ(entries(archive), (std::vector<std::string>{"notes.txt", "notes (2).txt", "README"}));
    EXPECT_EQ(entry_bytes(archive, "notes.txt"), one);
    EXPECT_EQ(entry_bytes(archive, "notes (2).txt"), two);
}

// A large message is read with its attachments left in its file; the run replaces that
// file while the kept attachment is still read from the old one.
TEST_F(FolderRun, ALargeMessageReadFromItsFileKeepsEveryByte) {
    // Sized to take the large-message path described above. photo.zip must come through whole even
    // though its source file is replaced during the run.
    const std::string big = text_bytes(1500000, "ledger"), photo = random_bytes(300000, 3);
    auto inbox = folder("\\Inbox");
    put(inbox, message("Large", {{"ledger.txt", big}, {"photo.zip", photo}}));
    run("\\Inbox");
    auto m = stored(inbox, "Large");
    ASSERT_EQ(names(m), (std::vector<std::string>{"photo.zip", "ledger.zip"}));
    EXPECT_EQ(named(m, "photo.zip")->content(), photo);
    fs::path archive = saved(*named(m, "ledger.zip"), "ledger.zip");
    expect_valid_zip(archive);
    EXPECT_EQ(entry_bytes(archive, "ledger.txt"), big);
    EXPECT_TRUE(work_leftovers().empty());
}

TEST_F(FolderRun, NamesFromMailNeverLeaveTheWorkFolder) {
    const std::string evil = text_bytes(3000, "evil");
    auto inbox = folder("\\Inbox");
    // The name tries to climb three directories out of the work folder.
    put(inbox, message("Escape", {{"../../../outside.txt", evil}}));
    run("\\Inbox");
    // env is the test's isolated root, so a file here would mean the mail name was used as a path.
    EXPECT_FALSE(fs::exists(env / "outside.txt"));
    auto m = stored(inbox, "Escape");
    ASSERT_EQ(m.attachments.size(), 1u);
    // The archive is named after the safe name, not the stranger's path.
    EXPECT_EQ(m.attachments[0].file_name, "outside.zip");
    EXPECT_EQ(m.attachments[0].shown_name(), "outside.zip");
    // The second argument only names the local copy and is not part of what is checked.
    fs::path archive = saved(m.attachments[0], "escape.zip");
    expect_valid_zip(archive);
    EXPECT_EQ(entries(archive), std::vector<std::string>{"outside.txt"});
    EXPECT_EQ(entry_bytes(archive, "outside.txt"), evil);
}

// The zip job's list quotes each path: a name with a double quote in it is zipped with "_"
// in its place, instead of breaking the list and staying as it came.
TEST_F(FolderRun, ANameWithDoubleQuotesIsZippedToo) {
    const std::string text = text_bytes(3000, "quoted");
    auto inbox = folder("\\Inbox");
    put(inbox, message("Quoted", {{"say \"hi\".txt", text}}));
    run("\\Inbox");
    auto m = stored(inbox, "Quoted");
    ASSERT_EQ(m.attachments.size(), 1u);
    ASSERT_TRUE(m.attachments[0].file_name.ends_with(".zip")) << m.attachments[0].file_name;
    fs::path archive = saved(m.attachments[0], "quoted.zip");
    expect_valid_zip(archive);
    // Each double quote becomes an underscore: say "hi".txt is stored as say _hi_.txt.
    EXPECT_EQ(entries(archive), std::vector<std::string>{"say _hi_.txt"});
    EXPECT_EQ(entry_bytes(archive, "say _hi_.txt"), text);
}

// Messages a run must leave as they are, byte for byte.
struct UntouchedCase {
    // Used as the test-name suffix by the generator lambda in the instantiation below.
    const char* name;
    mailhost::MessageData message;
};

class UntouchedMessages : public FoldersTest,
                          public ::testing::WithParamInterface<UntouchedCase> {};

TEST_P(UntouchedMessages, AreNeitherChangedNorRewritten) {
    auto inbox = folder("\\Inbox");
    put(inbox, GetParam().message);
    // The folder holds one message, so begin() is that message's file.
    const std::string before = files(inbox).begin()->second;
    // Compress on, with no subfolders, no stationery and no log. No log message is written, so the
    // Inbox should still hold only this one file.
    run("\\Inbox", false, false, true, false);
    // Besides the bytes being equal, the count shows that no second copy or extra message
    // appeared.
    ASSERT_EQ(files(inbox).size(), 1u);
    EXPECT_EQ(files(inbox).begin()->second, before);
}

// The only attachment is a whole message that itself carries a compressible .doc. The case expects
// neither the outer file nor the inner attachment to be zipped.
mailhost::MessageData embedded_message() {
    auto m = message("Forwarded", {});
    mailhost::AttachmentData inner;
    inner.method = mailhost::AttachMethod::Embedded;
    inner.file_name = "original.eml";
    inner.embedded = std::make_shared<mailhost::MessageData>(
        message("Inner", {{"inner.doc", text_bytes(5000, "inner")}}));
    m.attachments.push_back(inner);
    return m;
}

// Each case is one reason to leave a message alone. The cases are: only an excluded .zip, a
// picture the HTML names directly, one it names by content id, an embedded message, a custom form
// class, and a report class.
INSTANTIATE_TEST_SUITE_P(
    Kinds, UntouchedMessages,
    ::testing::Values(
        UntouchedCase{"OnlyExcluded", message("Zip", {{"archive.zip", "PK"}})},
        UntouchedCase{"InlinePicture", message("Inline", {{"chart.png", random_bytes(900, 2)}},
                                               "<p><img src=\"chart.png\"></p>")},
        UntouchedCase{"ContentId", message("Cid", {{"logo.gif", random_bytes(800, 3), "logo1"}},
                                           "<p><img src=\"cid:logo1\"></p>")},
        UntouchedCase{"Embedded", embedded_message()},
        UntouchedCase{"CustomForm", message("Custom", {{"a.doc", text_bytes(3000, "c")}}, {},
                                            "IPM.Note.Invoice")},
        UntouchedCase{"ReportClass", message("Report", {{"a.doc", text_bytes(3000, "r")}}, {},
                                             "REPORT.IPM.Note.NDR")}),
    [](const auto& c) { return std::string(c.param.name); });

// This is the same message as the CustomForm case, except that CustomItems is set to 1 (stored as
// a DWORD). With that setting, its .doc is zipped.
TEST_F(FolderRun, CustomFormsAreCompressedWhenCustomItemsIsOn) {
    setting("CustomItems", Variant(std::int32_t{1}));
    auto inbox = folder("\\Inbox");
    put(inbox, message("Custom", {{"a.doc", text_bytes(3000, "c")}}, {}, "IPM.Note.Invoice"));
    run("\\Inbox");
    EXPECT_EQ(names(stored(inbox, "Custom")), std::vector<std::string>{"a.zip"});
}

// put_raw stores this text as is. The contract.doc lies inside the signed part, so zipping it
// would change signed content.
const char* kSigned =
    "From: Ann <ann@example.org>\r\nTo: pat@example.org\r\nSubject: Signed\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; "
    "micalg=sha-256; boundary=\"S\"\r\n\r\n"
    "--S\r\nContent-Type: multipart/mixed; boundary=\"M\"\r\n\r\n"
    "--M\r\nContent-Type: text/plain\r\n\r\nSigned text\r\n"
    "--M\r\nContent-Type: application/msword\r\nContent-Disposition: attachment; "
    "filename=\"contract.doc\"\r\n\r\ncontract contract contract contract\r\n--M--\r\n"
    "--S\r\nContent-Type: application/pkcs7-signature; name=\"smime.p7s\"\r\n"
    "Content-Disposition: attachment; filename=\"smime.p7s\"\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\nMIAGCSqGSIb3DQEHAqCAMIACAQEx\r\n--S--\r\n";

// The only part of this message is the enveloped data.
const char* kEncrypted =
    "From: Ann <ann@example.org>\r\nTo: pat@example.org\r\nSubject: Sealed\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: application/pkcs7-mime; smime-type=enveloped-data; name=\"smime.p7m\"\r\n"
    "Content-Disposition: attachment; filename=\"smime.p7m\"\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\nMIAGCSqGSIb3DQEHA6CAMIACAQAx\r\n";

// A multipart/encrypted message whose second part is an armored block.
const char* kPgp =
    "From: Ann <ann@example.org>\r\nTo: pat@example.org\r\nSubject: Pgp\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/encrypted; protocol=\"application/pgp-encrypted\"; "
    "boundary=\"E\"\r\n\r\n"
    "--E\r\nContent-Type: application/pgp-encrypted\r\n\r\nVersion: 1\r\n"
    "--E\r\nContent-Type: application/octet-stream; name=\"encrypted.asc\"\r\n\r\n"
    "-----BEGIN PGP MESSAGE-----\r\nhQEMA\r\n-----END PGP MESSAGE-----\r\n--E--\r\n";

TEST_F(FolderRun, SignedAndEncryptedMailIsLeftWholeAndCountedAsSkipped) {
    auto inbox = folder("\\Inbox");
    put_raw(inbox, kSigned);
    put_raw(inbox, kEncrypted);
    put_raw(inbox, kPgp);
    put(inbox, message("Plain", {{"plain.doc", text_bytes(3000, "plain")}}));
    auto before = files(inbox);
    // Runs with stationery on and compress and log at their defaults, next to a plain message that
    // must still be zipped.
    run("\\Inbox", false, true);
    auto after = files(inbox);
    // Each of the three raw messages must keep its exact bytes.
    for (const char* subject : {"Signed", "Sealed", "Pgp"})
        EXPECT_EQ(after[subject], before[subject]) << subject;
    EXPECT_EQ(names(stored(inbox, "Plain")), std::vector<std::string>{"plain.zip"});
    auto logs = run_logs();
    ASSERT_EQ(logs.size(), 1u);
    // The log reports the three as skipped.
    EXPECT_NE(logs[0].html.find("<p>Signed or encrypted messages left unchanged: 3</p>"),
              std::string::npos)
        << logs[0].html;
}

TEST_F(FolderRun, StationeryPictureIsDeletedWhenTheBodyNamesIt) {
    const std::string background = random_bytes(4096, 9);
    auto inbox = folder("\\Inbox");
    // The BODY background names cid:paper1, which matches this picture's content id.
    put(inbox,
        message("Letter", {{"paper.jpg", background, "paper1"}},
                "<html><BODY background=cid:paper1 bgColor=#ffffff><p>Hi</p></BODY></html>"));
    // cid:nomatch matches no attachment, so paper2 does not count as stationery here.
    put(inbox, message("Other", {{"paper.jpg", background, "paper2"}},
                       "<html><BODY background=cid:nomatch><p>Hi</p></BODY></html>"));
    const std::string other_before = files(inbox)["Other"];
    // Stationery on, compress off, log off.
    run("\\Inbox", false, true, false, false);
    auto letter = stored(inbox, "Letter");
    EXPECT_TRUE(letter.attachments.empty());
    // The picture goes, but the HTML still carries its reference.
    EXPECT_NE(letter.html.find("BODY background=cid:paper1"), std::string::npos);
    EXPECT_EQ(files(inbox)["Other"], other_before);
    // Counts the deleted stationery in bytes: one picture of 4096.
    EXPECT_EQ(state().results.InDeletedStationery, 4096);
    EXPECT_TRUE(run_logs().empty());
}

TEST_F(FolderRun, FolderNamesFromMailAreEscapedInTheLog) {
    // A folder name carrying HTML markup and an ampersand.
    auto evil = subfolder("\\Inbox", "<b>R&D</b>");
    put(evil, message("Lab", {{"lab.txt", text_bytes(5000, "lab")}}));
    run("\\Inbox", true);
    auto logs = run_logs();
    ASSERT_EQ(logs.size(), 1u);
    // The raw markup must not appear anywhere in the log. It must appear escaped as &lt; &gt;
    // &amp; in the subfolder's path cell.
    EXPECT_EQ(logs[0].html.find("<b>R&D"), std::string::npos);
    EXPECT_NE(logs[0].html.find("\\Inbox\\&lt;b&gt;R&amp;D&lt;/b&gt;</td>"), std::string::npos)
        << logs[0].html;
    // A folder without messages with attachments has no row: only the subfolder's.
    EXPECT_EQ(logs[0].html.find(mailbox() + "\\Inbox</td>"), std::string::npos);
}

TEST_F(FolderRun, CancelDuringASubfolderRunStillWritesTheRowsAndTheStatistics) {
    auto projects = subfolder("\\Inbox", "Projects");
    // Zlater is expected to come after Projects, so a Cancel inside Projects leaves it unvisited.
    auto later = subfolder("\\Inbox", "Zlater");
    for (int i = 0; i < 6; ++i)
        put(projects, message("P" + std::to_string(i), {{"p.txt", text_bytes(5000, "p")}}));
    put(later, message("L", {{"l.txt", text_bytes(5000, "l")}}));
    auto form = open_dialog("\\Inbox");
    form->check("chkSubfolders", true);
    // The person presses Cancel while the third message of Projects is being done.
    int events = 0;
    loop.on_do_events = [&] {
        // Clicks Cancel on the sixth DoEvents call, and only while the dialog is still open.
        if (++events == 6 && form->is_open()) form->click("cmdCancel");
    };
    // This answer is for the confirmation shown when OK is clicked.
    answer({sys::vbYes});
    form->click("cmdOK");
    // Cleared so that no later event loop triggers the Cancel again.
    loop.on_do_events = nullptr;
    EXPECT_FALSE(form->is_loaded());
    int zipped = 0;
    for (auto& [subject, bytes] : files(projects))
        zipped += mailhost::parse_message(bytes).attachments.at(0).file_name == "p.zip";
    // Some messages were zipped before the Cancel and some were not, so the run stopped partway
    // through.
    EXPECT_GT(zipped, 0);
    EXPECT_LT(zipped, 6);
    EXPECT_EQ(names(stored(later, "L")), std::vector<std::string>{"l.txt"});
    auto logs = run_logs();
    ASSERT_EQ(logs.size(), 1u);
    // The Projects row shows only the messages finished before the Cancel, and a Total row still
    // follows.
    EXPECT_NE(logs[0].html.find("\\Inbox\\Projects</td><td width='16%' align='right'>" +
                                std::to_string(zipped) + "</td>"),
              std::string::npos)
        << logs[0].html;
    EXPECT_NE(logs[0].html.find("<tr><td width='44%'>Total"), std::string::npos);
    EXPECT_EQ(logs[0].html.find("Zlater"), std::string::npos);
    // Each finished message adds its 5000 original bytes.
    EXPECT_EQ(state().results.InOriginal, zipped * 5000);
}

TEST_F(FolderRun, PersonalFoldersRunButAreNotCounted) {
    // Adding a store takes effect only after the host is stopped and started again.
    host->profile().add_store(mailhost::StoreKind::Personal, "Archive");
    stop();
    start();
    auto archive_top = folder("\\\\Archive");
    ASSERT_TRUE(archive_top);
    put(archive_top, message("Old", {{"old.txt", text_bytes(8000, "old")}}));
    run("\\\\Archive");
    EXPECT_EQ(names(stored(archive_top, "Old")), std::vector<std::string>{"old.zip"});
    // The message is zipped, yet the statistics do not grow.
    EXPECT_EQ(state().results.InOriginal, 0);
}

TEST_F(FolderRun, PublicFoldersAreRefused) {
    host->profile().add_store(mailhost::StoreKind::Public, "Public Folders");
    stop();
    start();
    // A public store: the menu opens no dialog and shows one explanatory message box.
    host->switch_folder(folder("\\\\Public Folders"));
    trimly::cbbTrimlyToolMenu_Click(state());
    EXPECT_FALSE(trimly::LoadedCompressForm(state()));
    ASSERT_EQ(box->shown.size(), 1u);
    EXPECT_EQ(box->shown[0].text,
              "Cannot manage attachments in \r\n\\Public Folders\r\nYou can only manage "
              "attachments in your mailbox or personal folders.");
}

// A host that enforces attachment security of its own: contacts are left alone.
class SecureHost : public FoldersTest {
  protected:
    void prepare_profile(mailhost::Profile& profile) override {
        // prepare_profile runs in SetUp before start, so the host reads this setting when it opens
        // the profile.
        profile.set_setting("version", "10.0.0.2627");
    }
};

TEST_F(SecureHost, ContactsFoldersAreLeftOut) {
    auto contacts = folder("\\Contacts");
    put(contacts, message("Card", {{"photo.txt", text_bytes(3000, "c")}}, {}, "IPM.Contact"));
    put(folder("\\Inbox"), message("Mail", {{"mail.txt", text_bytes(3000, "m")}}));
    const std::string before = files(contacts)["Card"];
    // Covers the whole default mailbox with subfolders, so both Contacts and Inbox are in scope.
    run("\\" + mailbox(), true);
    EXPECT_EQ(files(contacts)["Card"], before);
    EXPECT_EQ(names(stored(folder("\\Inbox"), "Mail")), std::vector<std::string>{"mail.zip"});
}

// Exercises how the dialog's checkboxes enable and clear one another, and what the OK confirmation
// says.
TEST_F(FolderRun, DialogChecksFollowTheirRules) {
    auto form = open_dialog("\\Inbox");
    ASSERT_TRUE(form);
    EXPECT_EQ((*form)["lblFolderPath"].caption, mailbox() + "\\Inbox");
    form->check("chkHTML", true);
    form->check("chkCompress", false);
    EXPECT_TRUE((*form)["chkLog"].enabled);
    // With both Compress and HTML off, Log is disabled and cleared and cmdSchedule is disabled.
    form->check("chkHTML", false);
    EXPECT_FALSE((*form)["chkLog"].enabled);
    EXPECT_FALSE((*form)["chkLog"].value.as_bool());
    EXPECT_FALSE((*form)["cmdSchedule"].enabled);
    // Turning HTML back on enables Log again but leaves it unchecked.
    form->check("chkHTML", true);
    EXPECT_TRUE((*form)["chkLog"].enabled);
    EXPECT_FALSE((*form)["chkLog"].value.as_bool());
    // Checking and then unchecking Remove leaves all four boxes enabled and unchecked.
    form->check("chkRemove", true);
    form->check("chkRemove", false);
    for (const char* c : {"chkCompress", "chkSubfolders", "chkHTML", "chkLog"}) {
        EXPECT_TRUE((*form)[c].enabled) << c;
        EXPECT_FALSE((*form)[c].value.as_bool()) << c;
    }
    // A declined confirmation keeps the dialog open.
    form->check("chkCompress", true);
    // A No to the confirmation must leave the dialog open, and the question lists each option's
    // state.
    answer({sys::vbNo});
    form->click("cmdOK");
    EXPECT_TRUE(form->is_open());
    ASSERT_EQ(box->shown.size(), 1u);
    EXPECT_EQ(box->shown[0].text,
              "Manage attachments in Inbox?\r\nCompress attachments: Yes\r\nInclude "
              "Subfolders: No\r\nRemove Stationery: No\r\nCreate Log: No");
    form->click("cmdCancel");
    EXPECT_FALSE(form->is_loaded());
}

// Another program changes a message after the run read it and before the run stores
// its replacement: the replacement is refused, the other program's version stays, what
// the run had counted for it comes off, and the run goes on with the next message.
TEST_F(FolderRun, AMessageChangedElsewhereMeanwhileKeepsTheOtherVersionAndTheRunGoesOn) {
    auto inbox = folder("\\Inbox");
    std::map<std::string, std::string> attached;  // by subject, each of its own size
    for (const auto& [subject, size] : std::vector<std::pair<std::string, size_t>>{
             {"One", 3000}, {"Two", 4000}, {"Three", 5000}}) {
        attached[subject] = text_bytes(size, subject);
        put(inbox, message(subject, {{"notes.txt", attached[subject]}}));
    }
    // As the run starts on its second message (read already, the third not yet), the
    // other program rewrites both that are left, as Maildir writers do: a new file renamed
    // over the old one.
    std::map<std::string, std::string> theirs;  // by the new subject, the file's bytes
    std::string first;
    loop.on_do_events = [&] {
        auto form = trimly::LoadedCompressForm(state());
        // Acts once: only while theirs is still empty, a dialog is loaded, and its progress bar
        // reads 2.
        if (!theirs.empty() || !form || (*form)["ProgressBar1"].value.as_long() != 2) return;
        for (const auto& file : inbox->store()->list(*inbox->node(), false)) {
            auto m = mailhost::parse_message(read_file(file.path));
            // A message that no longer carries notes.txt is the one already zipped, so it is
            // remembered as first and left alone.
            if (names(m) != std::vector<std::string>{"notes.txt"}) {
                first = m.header("Subject");
                continue;
            }
            // The new subject tells the other program's version apart. Writing a separate file and
            // renaming it over the old one replaces the file in a single step.
            m.set_header("Subject", m.header("Subject") + ", edited elsewhere");
            const std::string bytes = mailhost::write_message(m);
            write_file(env / "theirs.eml", bytes);
            fs::rename(env / "theirs.eml", file.path);
            theirs[m.header("Subject")] = bytes;
        }
    };
    run("\\Inbox");
    loop.on_do_events = nullptr;
    // If the bar never reached 2, nothing was rewritten and the rest of the test would prove
    // nothing.
    ASSERT_EQ(theirs.size(), 2u) << "the run did not come to its second message";

    const auto after = files(inbox);
    // Three messages plus the log message, which is also stored in the Inbox.
    ASSERT_EQ(after.size(), 4u);  // the three and the run's log
    EXPECT_EQ(names(mailhost::parse_message(after.at(first))),
              std::vector<std::string>{"notes.zip"});
    // One of the two was the message in hand: kept as the other program wrote it. The
    // other was read after the change, and zipped as it then was.
    std::string kept, zipped_after;
    // Of the two rewritten messages, the one whose stored bytes still equal theirs was refused.
    // The other must hold a zip of its own notes.txt, found by cutting the subject at the comma:
    // "Two, edited elsewhere" gives "Two".
    for (const auto& [subject, bytes] : theirs) {
        ASSERT_TRUE(after.count(subject)) << subject;
        if (after.at(subject) == bytes) {
            kept = subject;
            continue;
        }
        zipped_after = subject;
        const auto m = mailhost::parse_message(after.at(subject));
        ASSERT_EQ(names(m), std::vector<std::string>{"notes.zip"}) << subject;
        EXPECT_EQ(entry_bytes(saved(m.attachments[0], "after.zip"), "notes.txt"),
                  attached.at(subject.substr(0, subject.find(','))));
    }
    ASSERT_FALSE(kept.empty()) << "the change elsewhere was overwritten";
    ASSERT_FALSE(zipped_after.empty());
    // Counted: the two zipped, not the one refused.
    const auto counted = static_cast<std::int32_t>(
        attached.at(first).size() +
        attached.at(zipped_after.substr(0, zipped_after.find(','))).size());
    EXPECT_EQ(state().results.InOriginal, counted);
    auto logs = run_logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].html.find(trimly::RunLogTotal(2, counted, state().results.InCompressed)),
              std::string::npos)
        << logs[0].html;
    // The refusal is recorded in the host's log.
    EXPECT_NE(read_file(env / "profile" / "host.log").find("changed by another program"),
              std::string::npos);
    EXPECT_TRUE(work_leftovers().empty());
}

}  // namespace

// A run killed in its second folder: the counts of the folder it finished are stored.
TEST_F(FolderRun, AKilledRunKeepsTheCountsOfTheFoldersItFinished) {
    auto inbox = folder("\\Inbox");
    auto projects = subfolder("\\Inbox", "Projects");
    for (int i = 0; i < 3; ++i) {
        put(inbox, message("In " + std::to_string(i), {{"i.txt", text_bytes(4000, "i")}}));
        put(projects, message("P " + std::to_string(i), {{"p.txt", text_bytes(5000, "p")}}));
    }
    // Lists Projects' cur directory before the run. Any path missing from this set is a message
    // file the run wrote.
    const fs::path projects_cur = projects->node()->dir / "cur";
    const auto unchanged = [&] {
        std::set<fs::path> names;
        for (const auto& e : fs::directory_iterator(projects_cur)) names.insert(e.path());
        return names;
    }();
    // Flushed before the fork so that buffered output is not written a second time by the child.
    std::cout.flush();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The process dies the moment the first new message file of Projects is in place.
        mailhost::set_write_hook([&](std::string_view stage) {
            if (stage != "linked") return;
            for (const auto& e : fs::directory_iterator(projects_cur))
                if (!unchanged.count(e.path())) ::_exit(9);
        });
        // Subfolders on, stationery off, compress on, log off. Reaching _exit(0) means the hook
        // never fired.
        run("\\Inbox", true, false, true, false);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Only status 9 shows that the child died at the intended point.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << status;
    // A fresh ModuleState and a restart read the counts back from storage. Only the Inbox's 3 ×
    // 4000 = 12000 bytes were kept, and nothing from Projects.
    stop();
    state_ = std::make_unique<trimly::ModuleState>();
    start();
    EXPECT_EQ(state().results.InOriginal, 3 * 4000);
}
