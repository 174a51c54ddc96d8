// Send-time compression through the mail host: what reaches the recipient, what is
// filed in Sent Items, and that nothing is ever lost.
#include <gtest/gtest.h>

#include <map>

#include "addin/compression/zip_jobs.h"
#include "platform/com/com.h"
#include "tests/addin/compression/send_fixture.h"

using namespace send_testing;
using trimly::Variant;

namespace {

// Each TEST_F gets a new SendTest instance, so host, outbox, settings and state start over for
// every test below.
class SendCompression : public SendTest {};

// In the default combined mode the two compressible files share one archive named after the first
// of them, and photo.zip, already an archive, travels beside it unchanged.
TEST_F(SendCompression, CombinedModeSendsOneArchiveFirstAndKeepsTheExcludedZip) {
    // These sizes return at the OutOriginal check: 200000 + 90000 = 290000 bytes went into the
    // archive.
    const std::string report = text_bytes(200000, "report"), data = text_bytes(90000, "cells");
    // Random bytes do not shrink. Keeping them out of the archive therefore rests on the .zip name
    // alone.
    const std::string photo = random_bytes(5000, 7);
    auto mail = compose("Quarterly", {file("report.doc", report), file("photo.zip", photo),
                                      file("data.xls", data)});
    host->send(mail);

    auto out = the_sent_message();
    // The archive is listed first, although photo.zip sat between the two files it holds.
    ASSERT_EQ(names(out), (std::vector<std::string>{"report.zip", "photo.zip"}));
    // saved writes the attachment out as a file so the zip tools below can open it.
    fs::path archive = saved(*named(out, "report.zip"), "report.zip");
    expect_valid_zip(archive);
    // Entries follow attachment order with the excluded zip skipped, so data.xls comes right after
    // report.doc.
    EXPECT_EQ(entries(archive), (std::vector<std::string>{"report.doc", "data.xls"}));
    EXPECT_EQ(entry_bytes(archive, "report.doc"), report);
    EXPECT_EQ(entry_bytes(archive, "data.xls"), data);
    EXPECT_EQ(named(out, "photo.zip")->content(), photo);
    // zipinfo -z prints the archive comment, where the engine writes its creator line.
    EXPECT_NE(run_command("zipinfo -z " + shell_quote(archive))
                  .output.find("Created by Tern Hill Trimly 2.2.2321 on "),
              std::string::npos);

    // Sent Items holds what went out.
    auto filed = sent_items();
    // Exactly one filed item: the send is filed once, not once before and once after compression.
    ASSERT_EQ(filed.size(), 1u);
    EXPECT_EQ(names(filed[0]->data()), names(out));
    // Comparing bytes shows that the archive in Sent Items is the very one that went out.
    EXPECT_EQ(filed[0]->data().attachments[0].content(), out.attachments[0].content());

    // Only the bytes put into archives count. photo.zip's 5000 bytes are not in OutOriginal.
    EXPECT_EQ(state().results.OutOriginal, static_cast<std::int32_t>(report.size() + data.size()));
    // OutCompressed is the archive's full size on disk, headers and comment included.
    EXPECT_EQ(state().results.OutCompressed, static_cast<std::int32_t>(fs::file_size(archive)));
    // No copy or half-made archive remains in the work folder once the send is done.
    EXPECT_TRUE(work_leftovers().empty());
}

// Attachments the host keeps in files of its own are zipped where they are; one it
// holds in memory (as from a received message) is copied; both go in under their names.
TEST_F(SendCompression, AttachmentsInTheHostsFilesAndInMemoryAreZippedUnderTheirNames) {
    const std::string kept = text_bytes(50000, "spooled"), held = text_bytes(40000, "in memory");
    // held.txt starts as a file holding "placeholder". Its content is then replaced in memory, so
    // the archive must hold the in-memory bytes and not the file's.
    auto mail = compose("Mixed", {file("kept.txt", kept), file("held.txt", "placeholder")});
    mail->data().attachments.back().set_content(held);
    host->send(mail);

    auto out = the_sent_message();
    // One archive, named after the first attachment: kept.txt gives kept.zip.
    ASSERT_EQ(names(out), (std::vector<std::string>{"kept.zip"}));
    fs::path archive = saved(out.attachments[0], "kept.zip");
    expect_valid_zip(archive);
    EXPECT_EQ(entries(archive), (std::vector<std::string>{"kept.txt", "held.txt"}));
    EXPECT_EQ(entry_bytes(archive, "kept.txt"), kept);
    // The 40000 in-memory bytes are what went in, not the 11-byte placeholder file.
    EXPECT_EQ(entry_bytes(archive, "held.txt"), held);
    EXPECT_TRUE(work_leftovers().empty());
}

// A recipient extracting on Linux gets files as the sender had them: the attached
// file's own mode where the host keeps the attachment in a file, else the usual one.
TEST_F(SendCompression, EntriesCarryTheModeOfTheAttachedFileOrTheUsualOne) {
    fs::path shared = file("shared.txt", text_bytes(5000, "shared"));
    fs::path own = file("own.txt", text_bytes(5000, "own"));
    fs::path script = file("tool.dat", text_bytes(5000, "tool"));
    // 0640, 0600 and 0755 differ in every class of bits, so a mode taken from the wrong file would
    // show.
    fs::permissions(shared, fs::perms(0640));
    fs::permissions(own, fs::perms(0600));
    fs::permissions(script, fs::perms(0755));
    // held.txt is again replaced in memory below, so it has no file of its own whose mode could be
    // copied.
    auto mail = compose("Modes", {shared, own, script, file("held.txt", "placeholder")});
    mail->data().attachments.back().set_content(text_bytes(5000, "held in memory"));
    host->send(mail);

    auto out = the_sent_message();
    ASSERT_EQ(names(out), std::vector<std::string>{"shared.zip"});
    fs::path archive = saved(out.attachments[0], "shared.zip");
    // 0640 reads as -rw-r-----, 0600 as -rw-------, 0755 as -rwxr-xr-x. The in-memory file gets
    // 0644, -rw-r--r--.
    EXPECT_EQ(testing_support::entry_modes(archive),
              (std::map<std::string, std::string>{{"shared.txt", "-rw-r-----"},
                                                  {"own.txt", "-rw-------"},
                                                  {"tool.dat", "-rwxr-xr-x"},
                                                  {"held.txt", "-rw-r--r--"}}));
}

TEST_F(SendCompression, SeparateModeGivesOneArchivePerBaseNameInTheOriginalOrder) {
    // Combine "0" switches to one archive per base name.
    setting("Combine", Variant("0"));
    const std::string a_doc = text_bytes(30000, "doc"), a_xls = text_bytes(40000, "xls"),
                      b = text_bytes(50000, "txt");
    const std::string vcard = "BEGIN:VCARD\r\nEND:VCARD\r\n";
    // a.doc and a.xls share the base name "a" and go into one archive although card.vcf lies
    // between them.
    host->send(compose("Separate", {file("a.doc", a_doc), file("card.vcf", vcard),
                                    file("a.xls", a_xls), file("b.txt", b)}));
    auto out = the_sent_message();
    // Archives keep the order of their first members, a then b. card.vcf stays unzipped and comes
    // after them, though it was second.
    ASSERT_EQ(names(out), (std::vector<std::string>{"a.zip", "b.zip", "card.vcf"}));
    fs::path a = saved(*named(out, "a.zip"), "a.zip");
    fs::path bz = saved(*named(out, "b.zip"), "b.zip");
    expect_valid_zip(a);
    expect_valid_zip(bz);
    EXPECT_EQ(entries(a), (std::vector<std::string>{"a.doc", "a.xls"}));
    EXPECT_EQ(entry_bytes(a, "a.doc"), a_doc);
    EXPECT_EQ(entry_bytes(a, "a.xls"), a_xls);
    EXPECT_EQ(entry_bytes(bz, "b.txt"), b);
    EXPECT_EQ(named(out, "card.vcf")->content(), vcard);
    // What each archive holds is counted once.
    EXPECT_EQ(state().results.OutOriginal,
              static_cast<std::int32_t>(a_doc.size() + a_xls.size() + b.size()));
    // Both archives' sizes on disk are added up, just as their inputs are added in OutOriginal.
    EXPECT_EQ(state().results.OutCompressed,
              static_cast<std::int32_t>(fs::file_size(a) + fs::file_size(bz)));
}

TEST_F(SendCompression, PasswordAndCommentChosenForTheItemProtectEveryArchive) {
    // The same protection must hold in combined and separate mode, so the body runs once for each.
    for (const char* combine : {"1", "0"}) {
        SCOPED_TRACE(std::string("Combine ") + combine);
        setting("Combine", Variant(combine));
        // Emptying the outbox lets the_sent_message see only this pass's message.
        fs::remove_all(outbox);
        fs::create_directories(outbox);
        const std::string one = text_bytes(20000, "one"), two = text_bytes(20000, "two");
        auto mail = compose("Secret", {file("one.txt", one), file("two.txt", two)});
        // The options dialog marked this item and recorded its choices.
        mail->set_BillingInformation("Trimly Options 1/2/2026 10:00:00 AM");
        auto& opt = state().zip.item_options;
        opt.strItemMarker = "Trimly Options 1/2/2026 10:00:00 AM";
        opt.strSavedBilling = "client 42";
        opt.strItemPassword = "s3cret pass";
        // Each choice needs its flag set as well as its string.
        opt.blnItemPassword = true;
        opt.strItemComments = "Please read first";
        opt.blnItemComments = true;
        host->send(mail);

        auto out = the_sent_message();
        EXPECT_EQ(out.field("billing-information"), "client 42");
        // Every archive is checked, whether the mode made one or two.
        for (const auto& a : out.attachments) {
            fs::path z = saved(a, a.file_name);
            expect_valid_zip(z, "s3cret pass");
            // unzip -t with a wrong password must fail, so the archive is really encrypted, not
            // just readable with any password.
            auto wrong = run_command("unzip -t -P wrong " + shell_quote(z));
            EXPECT_NE(wrong.status, 0) << wrong.output;
            auto comment = run_command("zipinfo -z " + shell_quote(z)).output;
            EXPECT_NE(comment.find("Please read first"), std::string::npos) << comment;
        }
        // In both modes the first archive holds one.txt: the combined archive, or one.zip in
        // separate mode.
        fs::path first = saved(out.attachments[0], "first.zip");
        EXPECT_EQ(entry_bytes(first, "one.txt", "s3cret pass"), one);
        // After the send the password and its flag are cleared, so no later item inherits them.
        EXPECT_EQ(opt.strItemPassword, "");
        EXPECT_FALSE(opt.blnItemPassword);
    }
}

// The person sets a password and a comment on A, then writes and sends B before A:
// A's archive carries both, B's neither.
TEST_F(SendCompression, OptionsChosenForAnotherItemAreNotApplied) {
    const std::string a_text = text_bytes(6000, "a"), b_text = text_bytes(5000, "b");
    auto a = compose("A", {file("a.txt", a_text)});
    // A was composed last, so the options window acts on A. B does not exist yet.
    ASSERT_NO_FATAL_FAILURE(choose_in_options_window("s3cret", "A comment"));

    // B leaves first while A's choices are still recorded.
    host->send(compose("B", {file("b.txt", b_text)}));
    fs::path b_zip = saved(the_sent_message().attachments.at(0), "b.zip");
    // No password is passed, so B's archive must open without one.
    expect_valid_zip(b_zip);  // no password
    EXPECT_EQ(run_command("zipinfo -z " + shell_quote(b_zip)).output.find("A comment"),
              std::string::npos);
    // Emptying the outbox makes the_sent_message return A's message, not B's.
    fs::remove_all(outbox);
    fs::create_directories(outbox);

    host->send(a);
    auto out = the_sent_message();
    ASSERT_EQ(names(out), std::vector<std::string>{"a.zip"});
    fs::path a_zip = saved(out.attachments[0], "a.zip");
    EXPECT_EQ(run_command("unzip -t -P s3cret " + shell_quote(a_zip)).status, 0);
    auto wrong = run_command("unzip -t -P wrong " + shell_quote(a_zip));
    EXPECT_NE(wrong.status, 0) << wrong.output;
    EXPECT_EQ(entry_bytes(a_zip, "a.txt", "s3cret"), a_text);
    const std::string comment = run_command("zipinfo -z " + shell_quote(a_zip)).output;
    EXPECT_NE(comment.find("A comment"), std::string::npos) << comment;
    // Sending A used up its choices: the recorded password is empty again.
    EXPECT_EQ(state().zip.item_options.strItemPassword, "");
}

// A self-extractor no smaller than the files leaves them as they came (random bytes do
// not shrink); but a password chosen with it goes on the archive instead, never on bare
// files.
TEST_F(SendCompression, ASelfExtractorNoSmallerLeavesTheFilesUnlessAPasswordMustTravel) {
    // Incompressible bytes ensure any self-extractor is at least as large as the file.
    const std::string bytes = random_bytes(40000, 31);
    for (const bool with_password : {false, true}) {
        SCOPED_TRACE(with_password ? "with a password" : "alone");
        fs::remove_all(outbox);
        fs::create_directories(outbox);
        auto mail = compose("Package", {file("data.bin", bytes)});
        // The last argument asks for a self-extractor. Only the password differs between the two
        // passes.
        choose_for(*mail, with_password ? "s3cret" : "", "", true);
        host->send(mail);
        auto out = the_sent_message();
        // With no password the file leaves as it came, not as a larger package.
        if (!with_password) {
            ASSERT_EQ(names(out), std::vector<std::string>{"data.bin"});
            EXPECT_EQ(out.attachments[0].content(), bytes);
            continue;
        }
        // With a password it still leaves as an ordinary encrypted data.zip, never as a bare
        // data.bin.
        ASSERT_EQ(names(out), std::vector<std::string>{"data.zip"});
        fs::path z = saved(out.attachments[0], "data.zip");
        EXPECT_EQ(entry_bytes(z, "data.bin", "s3cret"), bytes);
        auto wrong = run_command("unzip -t -P wrong " + shell_quote(z));
        EXPECT_NE(wrong.status, 0) << wrong.output;
    }
    // Neither outcome troubles the person with a message box.
    EXPECT_TRUE(box->shown.empty());
}

// The self-extractor the person chose cannot be made (no factory is registered here):
// the item is held back with its files, not sent without it.
TEST_F(SendCompression, AChosenSelfExtractorThatCannotBeMadeHoldsTheItemBack) {
    // 200000 text bytes compress well, so size alone would not stop a self-extractor being made.
    const std::string text = text_bytes(200000, "package");
    auto mail = compose("Package", {file("notes.txt", text)});
    choose_for(*mail, "", "", true);
    host->send(mail);
    // Nothing reaches the mail program.
    EXPECT_TRUE(handed_over().empty());
    // Exactly one box tells the person, and its text names both that the item stayed and that no
    // self-extractor was made.
    ASSERT_EQ(box->shown.size(), 1u);
    const std::string told = box->shown[0].text;
    EXPECT_NE(told.find("could not give it the self-extractor"), std::string::npos) << told;
    EXPECT_NE(told.find("no self-extractor was made"), std::string::npos) << told;
    // The item keeps its original attachment, bytes unchanged.
    ASSERT_EQ(names(mail->data()), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(mail->data().attachments[0].content(), text);
    // The self-extractor choice is still recorded for the item after it was held back.
    EXPECT_TRUE(state().zip.item_options.blnItemSelfEx);
}

TEST_F(SendCompression, MinimumSizeKeepsSmallerAttachmentsAsTheyAre) {
    // lngMinZipBytes is the threshold. 9999 is one byte under it and 10000 exactly on it, so an
    // attachment of exactly the minimum is zipped.
    state().lngMinZipBytes = 10000;
    const std::string small = text_bytes(9999, "s"), big = text_bytes(10000, "b");
    host->send(compose("Sizes", {file("small.txt", small), file("big.txt", big)}));
    auto out = the_sent_message();
    // The archive goes first although small.txt was attached first.
    ASSERT_EQ(names(out), (std::vector<std::string>{"big.zip", "small.txt"}));
    EXPECT_EQ(named(out, "small.txt")->content(), small);
    EXPECT_EQ(entry_bytes(saved(*named(out, "big.zip"), "big.zip"), "big.txt"), big);
}

TEST_F(SendCompression, StationeryPicturesOfHtmlMailStayAndArePlainFilesElsewhere) {
    const std::string gif = random_bytes(3000, 3);
    // The HTML body refers to logo.gif by cid, so it is a stationery picture and must stay as it
    // is.
    host->send(compose("Html", {file("logo.gif", gif)}, "<p>Hi <img src=\"cid:logo.gif\"></p>"));
    // The same picture in a plain mail is just a file and gets zipped, random bytes and all.
    host->send(compose("Plain", {file("logo.gif", gif)}));
    // handed_over gives both messages, which are then matched by subject, not by order.
    auto out = handed_over();
    ASSERT_EQ(out.size(), 2u);
    for (const auto& m : out) {
        if (m.header("Subject") == "Html")
            EXPECT_EQ(names(m), std::vector<std::string>{"logo.gif"});
        else
            EXPECT_EQ(names(m), std::vector<std::string>{"logo.zip"});
    }
}

TEST_F(SendCompression, LinksAndEmbeddedObjectsStayWhenBlockingIsOff) {
    fs::path linked = file("linked.txt", "linked");
    fs::path ole = file("object.bin", random_bytes(2000, 5));
    auto mail = host->new_mail("Links", "bob@example.org");
    // olByReference and olOLE attach a link and an embedded object instead of a plain file.
    mail->Attachments()->Add(linked.string(), trimly::host::olByReference);
    mail->Attachments()->Add(ole.string(), trimly::host::olOLE);
    host->open(mail);
    host->send(mail);
    auto out = the_sent_message();
    ASSERT_EQ(out.attachments.size(), 2u);
    // Both keep their attach methods and their order.
    EXPECT_EQ(out.attachments[0].method, mailhost::AttachMethod::Link);
    EXPECT_EQ(out.attachments[1].method, mailhost::AttachMethod::Ole);
    // Neither counts toward OutOriginal.
    EXPECT_EQ(state().results.OutOriginal, 0);
}

TEST_F(SendCompression, AReceivedZipWithALevel1EntryGoesOnMarkedAsTheLastAttachment) {
    fs::path inner = file("in/setup.exe", random_bytes(4000, 9));
    fs::path received = env / "files" / "received.zip";
    // Zipping from inside the folder makes the entry name setup.exe with no folder part.
    ASSERT_EQ(run_command("cd " + shell_quote(files / "in") + " && zip -q " +
                          shell_quote(received) + " setup.exe")
                  .status,
              0);
    const std::string doc = text_bytes(8000, "doc");
    host->send(compose("Fwd", {received, file("notes.doc", doc)}));
    auto out = the_sent_message();
    // notes.doc is zipped and listed first. The received zip goes last, not into notes.zip.
    ASSERT_EQ(names(out), (std::vector<std::string>{"notes.zip", "received.zip"}));
    fs::path marked = saved(*named(out, "received.zip"), "received.zip");
    expect_valid_zip(marked);
    // kLevel1WarningEntry is appended after the received entry.
    EXPECT_EQ(entries(marked),
              (std::vector<std::string>{"setup.exe", trimly::kLevel1WarningEntry}));
    // The received entry's bytes are unchanged.
    EXPECT_EQ(entry_bytes(marked, "setup.exe"), read_file(inner));
}

TEST_F(SendCompression, SwitchedOffTheItemLeavesAsItCameAndAlwaysResetSwitchesBackOn) {
    // reset 0 and 1 test AlwaysReset off and on with the add-in switched off.
    for (int reset : {0, 1}) {
        SCOPED_TRACE(reset);
        fs::remove_all(outbox);
        fs::create_directories(outbox);
        setting("OnOffState", Variant(0));
        setting("AlwaysReset", Variant(reset));
        // Another item's window stays open meanwhile; its button shows the switch.
        auto draft = host->open(host->new_mail("Draft"));
        // The control is looked up again at each check instead of being held.
        auto on_off = [&] { return draft->CommandBars()->Item("Standard")->FindControl("Trimly"); };
        ASSERT_TRUE(on_off());
        EXPECT_EQ(on_off()->Caption(), "&Trimly Off");
        const std::string doc = text_bytes(20000, "doc");
        // The item must leave as it came: 20000 compressible bytes, not zipped.
        host->send(compose("Off", {file("off.doc", doc)}));
        auto out = the_sent_message();
        EXPECT_EQ(names(out), std::vector<std::string>{"off.doc"});
        EXPECT_EQ(out.attachments.at(0).content(), doc);
        // With AlwaysReset 1 the send turns OnOffState back to 1. With 0 it stays 0.
        EXPECT_EQ(trimly::ReadUserSetting("OnOffState").as_long(), reset);
        // Caption and button state of the other open window follow the setting.
        EXPECT_EQ(on_off()->Caption(), reset ? "&Trimly On" : "&Trimly Off");
        EXPECT_EQ(on_off()->State(),
                  reset ? trimly::host::msoButtonDown : trimly::host::msoButtonUp);
        // Closing the draft lets the next pass open a new one.
        host->close(draft);
    }
}

TEST_F(SendCompression, AMeetingAndATaskAssignmentGoOutCompressedOnce) {
    // With .zip off the list, a second pass would zip the archive again: it would show.
    setting("Exclude", Variant(".exe"));
    const std::string agenda = text_bytes(30000, "agenda"), plan = text_bytes(30000, "plan");
    auto meeting = std::dynamic_pointer_cast<mailhost::ItemImpl>(
        host->app()->CreateItem(trimly::host::olAppointmentItem));
    meeting->set_Subject("Planning");
    meeting->set_To("team@example.org");
    meeting->Attachments()->Add(file("agenda.doc", agenda).string());
    // Opening the item before sending takes the same route a person's window would.
    host->open(meeting);
    host->send(meeting);

    auto task = std::dynamic_pointer_cast<mailhost::ItemImpl>(
        host->app()->CreateItem(trimly::host::olTaskItem));
    task->set_Subject("Do it");
    task->set_To("worker@example.org");
    task->Attachments()->Add(file("plan.doc", plan).string());
    host->open(task);
    host->send(task);

    auto out = handed_over();
    ASSERT_EQ(out.size(), 2u);
    std::map<std::string, std::string> archives;  // subject → the one attachment's name
    for (const auto& m : out) {
        // Each item left with exactly one attachment.
        ASSERT_EQ(names(m).size(), 1u) << m.header("Subject");
        archives[m.header("Subject")] = names(m)[0];
    }
    EXPECT_EQ(archives, (std::map<std::string, std::string>{{"Planning", "agenda.zip"},
                                                            {"Do it", "plan.zip"}}));
    for (const auto& m : out) {
        const bool is_meeting = m.header("Subject") == "Planning";
        fs::path z = saved(m.attachments[0], m.attachments[0].file_name);
        expect_valid_zip(z);
        // The single entry is the original document, not a nested archive.
        EXPECT_EQ(entries(z), std::vector<std::string>{is_meeting ? "agenda.doc" : "plan.doc"});
        EXPECT_EQ(entry_bytes(z, is_meeting ? "agenda.doc" : "plan.doc"),
                  is_meeting ? agenda : plan);
    }
    // 30000 + 30000 = 60000: each document is counted once.
    EXPECT_EQ(state().results.OutOriginal, static_cast<std::int32_t>(agenda.size() + plan.size()));
}

TEST_F(SendCompression, NamesFromMailNeverLeaveTheWorkFolderAndSameNamesAreAllKept) {
    const std::vector<std::pair<std::string, std::string>> hostile = {
        {"../escape.txt", text_bytes(3000, "up")},    {"/etc/passwd", text_bytes(3000, "root")},
        {"line\nbreak.txt", text_bytes(3000, "ctl")}, {"same.txt", text_bytes(3000, "first")},
        {"same.txt", text_bytes(3000, "second")},
    };
    auto mail = host->new_mail("Names", "bob@example.org");
    for (size_t i = 0; i < hostile.size(); ++i) {
        // Each source file gets a plain name, src0 to src4. The hostile name is set on the
        // attachment afterwards.
        fs::path p = file("src" + std::to_string(i), hostile[i].second);
        mail->Attachments()->Add(p.string());
        // The name as a received message could carry it.
        mail->data().attachments.back().file_name = hostile[i].first;
    }
    host->open(mail);
    host->send(mail);
    auto out = the_sent_message();
    ASSERT_EQ(out.attachments.size(), 1u);
    // Named after the first attachment's safe name.
    EXPECT_EQ(out.attachments[0].file_name, "escape.zip");
    EXPECT_EQ(out.attachments[0].shown_name(), "escape.zip");
    // Saved under a name of the test's own, so nothing depends on the attachment's name.
    fs::path z = saved(out.attachments[0], "names.zip");
    expect_valid_zip(z);
    auto list = entries(z);
    // Five entries: both same.txt attachments are kept, not merged.
    ASSERT_EQ(list.size(), hostile.size());
    for (const auto& e : list) {
        // No entry name carries a slash or a line break.
        EXPECT_EQ(e.find('/'), std::string::npos) << e;
        EXPECT_EQ(e.find('\n'), std::string::npos) << e;
    }
    // Every attachment's bytes are in the archive, the two same names included.
    std::vector<std::string> contents;
    // Bytes are matched by content, because entry names may differ from what the mail carried.
    for (const auto& e : list) contents.push_back(entry_bytes(z, e));
    for (const auto& [name, bytes] : hostile)
        EXPECT_NE(std::find(contents.begin(), contents.end(), bytes), contents.end()) << name;
    // The "../" name wrote nothing beside the work folder or at its top.
    EXPECT_FALSE(fs::exists(env / "tmp" / "escape.txt"));
    EXPECT_FALSE(fs::exists(trimly::TempFolderPath() + "escape.txt"));
    EXPECT_TRUE(work_leftovers().empty());
}

}  // namespace

namespace {

// As a person at the host's command line: the add-in loaded by its ProgID from the
// built library, a new mail, a file attached, sent.
TEST_F(SendCompression, TheHostsCommandLineSendsTheMailCompressed) {
    // The fixture's host is stopped so the standalone host program below runs alone.
    stop();
    // Registering the built library lets the host load the add-in by its ProgID.
    platform::com::register_server((testing_support::build_dir() / "bin/libtrimly.so").string());
    const std::string doc = text_bytes(60000, "typed");
    fs::path attachment = file("typed.doc", doc);
    fs::path script = env / "commands.txt";
    // The commands go to the host on standard input, one per line, and end with quit so it exits.
    write_file(script, "new Typed at the prompt\nto bob@example.org\nattach " +
                           attachment.string() + "\nsend\nquit\n");
    auto r =
        run_command(shell_quote(testing_support::build_dir() / "bin/trimly-host") + " --profile " +
                    shell_quote(env / "profile") + " run < " + shell_quote(script));
    // A nonzero exit prints the host's output to explain why.
    ASSERT_EQ(r.status, 0) << r.output;
    auto out = the_sent_message();
    // The typed mail left with its one file zipped.
    ASSERT_EQ(names(out), std::vector<std::string>{"typed.zip"}) << r.output;
    fs::path z = saved(out.attachments[0], "typed.zip");
    expect_valid_zip(z);
    EXPECT_EQ(entry_bytes(z, "typed.doc"), doc);
}

}  // namespace
