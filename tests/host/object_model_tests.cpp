// The object model as the add-in uses it, over a real profile, across restarts.
#include <chrono>

#include "host/store/fsutil.h"
#include "host/store/text_util.h"
#include "platform/registry/registry.h"
#include "tests/host/host_fixture.h"
#include "tests/support/message_file_changes.h"

namespace host_tests {
namespace {

using namespace std::chrono;

// Builds n bytes from the pattern (i * 131 + 7) % 256, so the data includes zero bytes and is the
// same on every run. For example, i = 0 gives 7, i = 1 gives 138, and i = 2 gives 269 % 256 = 13.
// Because 131 is odd, each run of 256 bytes takes every byte value once.
std::string binary(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) % 256);
    return s;
}

// Saves one mail with one attachment of each kind, plus a body, an HTML body, plain fields and a
// user property. It then starts a second host on the same profile and checks that all of them read
// back unchanged.
TEST_F(HostTest, EveryAttachmentKindSurvivesARestart) {
    const auto data = write("data.bin", binary(300000));
    const auto text = write("notes.txt", "line one\r\nline two\n");
    const auto linked = write("linked.pdf", "%PDF-1.4 linked");
    const auto inner_msg =
        write("inner.eml", "Subject: Inner\nFrom: a@example.org\n\nInner body\n");
    // Declared outside the block so the first host can be destroyed before the second one starts;
    // the EntryID is the only thing carried across.
    std::string entry_id;
    {
        auto host = start();
        auto mail = host->new_mail("All kinds", "bob@example.org");
        mail->set_Body("Plain body");
        mail->set_HTMLBody("<html><body>HTML body</body></html>");
        mail->set_BillingInformation("marker");
        mail->set_Mileage("NoWarn");
        auto att = mail->Attachments();
        att->Add(data.string());
        // Position 1 puts this attachment first, ahead of data.bin, which was added before it. The
        // expected order below depends on this.
        att->Add(text.string(), th::olByValue, 1, "Shown notes");  // first
        att->Add(linked.string(), th::olByReference);
        att->Add(inner_msg.string(), th::olEmbeddeditem);
        // Position 0 appends this attachment, so it stays last. The same data.bin backs both this
        // attachment and the first one.
        att->Add(data.string(), th::olOLE, 0, "Object");
        mail->UserProperties()->Add("Colour")->set_Value(platform::Variant("blue"));
        mail->Save();
        entry_id = mail->EntryID();
        ASSERT_FALSE(entry_id.empty());
    }
    // A fresh host over the same profile directory; everything below must come from what the first
    // host saved.
    auto host = start();
    auto ns = host->app()->GetNamespace("MAPI");
    auto mail = ns->GetItemFromID(entry_id);
    EXPECT_EQ(mail->Subject(), "All kinds");
    EXPECT_EQ(mail->Body(), "Plain body");
    EXPECT_EQ(mail->HTMLBody(), "<html><body>HTML body</body></html>");
    EXPECT_EQ(mail->BillingInformation(), "marker");
    EXPECT_EQ(mail->Mileage(), "NoWarn");
    EXPECT_EQ(mail->UserProperties()->Item("Colour")->Value().as_text(), "blue");
    auto att = mail->Attachments();
    // Five attachments, one for each Add call above.
    ASSERT_EQ(att->Count(), 5);
    struct Want {
        int type;
        const char* display;
        fs::path content;
    };
    // Listed in the order the attachments are expected after the restart: notes first because of
    // its position 1, then the rest in the order they were added. The embedded item has no source
    // file to compare, so its content path is left empty.
    const Want want[] = {{th::olByValue, "Shown notes", text},
                         {th::olByValue, "data.bin", data},
                         {th::olByReference, "linked.pdf", linked},
                         {th::olEmbeddeditem, "Inner", {}},
                         {th::olOLE, "Object", data}};
    // Attachments are numbered from 1, so want is indexed with i - 1.
    for (long i = 1; i <= 5; ++i) {
        const Want& w = want[i - 1];
        auto a = att->Item(i);
        EXPECT_EQ(a->Type(), w.type) << i;
        EXPECT_EQ(a->DisplayName(), w.display) << i;
        // Each attachment is saved to its own file under env, so an earlier save cannot mask a
        // later one.
        const auto out = env / ("out" + std::to_string(i));
        a->SaveAsFile(out.string());
        // An empty content path marks the embedded message; for it the test only checks that the
        // saved output contains the inner body text.
        if (!w.content.empty()) {
            EXPECT_EQ(testing_support::read_file(out), testing_support::read_file(w.content)) << i;
        } else {
            EXPECT_NE(testing_support::read_file(out).find("Inner body"), std::string::npos);
        }
    }
    // FileName keeps the source file's name, while DisplayName shows the caption given when it was
    // added.
    EXPECT_EQ(att->Item(1)->FileName(), "notes.txt");
    // Deleting moves later attachments up by one.
    att->Item(1)->Delete();
    // After deleting the first of five, four remain, and the former second attachment (data.bin)
    // is now Item(1).
    EXPECT_EQ(att->Count(), 4);
    EXPECT_EQ(att->Item(1)->DisplayName(), "data.bin");
}

// Records every event of an item and of the application, in order.
struct Recorder : th::ItemEvents, th::ApplicationEvents {
    // Each event appends one entry, so tests compare the whole sequence.
    std::vector<std::string> seen;
    // Must be set before any Send event arrives, because Send dereferences it to count the
    // inspectors open at that moment.
    std::shared_ptr<th::Application> app;
    // The bool& arguments are left untouched by every handler, so the recorder never changes their
    // value.
    void Open(bool&) override { seen.push_back("Open"); }
    void Write(bool&) override { seen.push_back("Write"); }
    void Send(bool&) override {
        seen.push_back("Send inspectors=" + std::to_string(app->Inspectors()->Count()));
    }
    void Close(bool&) override { seen.push_back("Close"); }
    // Records the subject so the entry shows which item the application-level event was raised
    // for.
    void ItemSend(const std::shared_ptr<th::Item>& item, bool&) override {
        seen.push_back("ItemSend " + item->Subject());
    }
    void Reminder(const std::shared_ptr<th::Item>& item) override {
        seen.push_back("Reminder " + item->Subject());
    }
};

// An attachment is a copy taken when it is added, kept in a file of its own rather
// than in memory; saving it and writing the message read from that copy.
TEST_F(HostTest, AnAttachmentIsTheFileAsItWasWhenAddedAndIsNotHeldInMemory) {
    // Two million bytes, large enough that holding the content in memory would be noticeable.
    const std::string original = binary(2000000);
    const auto source = write("big.bin", original);
    auto host = start();
    auto mail = host->new_mail("Big", "bob@example.org");
    mail->Attachments()->Add(source.string());
    // Overwrites the source after Add. Later reads matching the original show that the
    // attachment's copy was taken when it was added.
    testing_support::write_file(source, "changed after attaching");
    // A reference into the item's data, checked again after the save below to see whether saving
    // changed where the content is kept.
    const auto& data = mail->data().attachments.at(0);
    EXPECT_TRUE(data.source()) << "the content was read into memory";
    // The size still reports the original two million bytes, not the length of the text written
    // over the source.
    EXPECT_EQ(data.size(), 2000000);
    const fs::path saved = env / "saved.bin";
    mail->Attachments()->Item(1)->SaveAsFile(saved.string());
    EXPECT_TRUE(testing_support::read_file(saved) == original);
    // Checked again after SaveAsFile: saving must stream from the kept copy rather than load it
    // into memory.
    EXPECT_TRUE(data.source()) << "saving read the content into memory";
    // Read where it is kept, without a copy; one held in memory has no file to offer.
    platform::posix::Fd content = mail->Attachments()->Item(1)->OpenContent();
    ASSERT_TRUE(content);
    std::string read;
    // read_all is expected to return 0 here, and to fill read with the whole content.
    EXPECT_EQ(platform::posix::read_all(content.get(), read), 0);
    EXPECT_TRUE(read == original);
    // A second attachment from the same path; set_content then moves its content into memory, so
    // OpenContent must return an empty descriptor.
    mail->Attachments()->Add(source.string());
    mail->data().attachments.at(1).set_content("held in memory");
    EXPECT_FALSE(mail->Attachments()->Item(2)->OpenContent());
    // Removed before saving, so the stored message below should have exactly the first attachment.
    mail->Attachments()->Item(2)->Delete();
    mail->Save();
    ASSERT_TRUE(mail->file());
    // Parses the file the save produced, independently of the item, to check what was actually
    // written to disk.
    auto stored = mailhost::parse_message(testing_support::read_file(mail->file()->path));
    ASSERT_EQ(stored.attachments.size(), 1u);
    EXPECT_TRUE(stored.attachments[0].content() == original);
}

// A listed message's attachments are read from its file as they are used: another
// program that removes the file, renames it (a flag) or replaces it by a rename changes
// nothing; one that rewrites it in place gets a clear error.
class ListedMessageFile : public HostTest,
                          public ::testing::WithParamInterface<testing_support::MessageFileChange> {
};

// Each parameter changes the message file in one way after its attachment was listed. The test
// then checks whether saving still yields the listed bytes or fails with kObjectChanged.
TEST_P(ListedMessageFile, AttachmentsReadAsListedOrFailClearly) {
    const std::string original = binary(1500000);
    fs::path inbox_dir;
    {
        mailhost::Profile profile(profile_dir());
        inbox_dir = profile.default_store().default_folder(6)->dir;
    }
    // The message is built and written directly, as another program would do it, not through the
    // host.
    mailhost::MessageData m;
    m.set_header("Subject", "large");
    m.body = "see\n";
    mailhost::AttachmentData a;
    a.file_name = "large.bin";
    a.set_content(original);
    m.attachments.push_back(a);
    // Written under the folder directory's cur subdirectory. The Inbox listing below must find it,
    // which the count of one checks.
    const fs::path file = inbox_dir / "cur" / "1700000000.M1P1Q1.elsewhere:2,S";
    testing_support::write_file(file, mailhost::write_message(m));
    auto host = start();
    auto items = host->items(host->default_folder(th::olFolderInbox));
    ASSERT_EQ(items.size(), 1u);
    // The attachment is taken before the change, so it refers to the file as it was listed.
    auto att = items[0]->Attachments()->Item(1);
    GetParam().change(file);
    const fs::path saved = env / "saved.bin";
    // For changes that must not matter, the saved bytes equal the original and the size is
    // unchanged.
    if (GetParam().reads_as_listed) {
        att->SaveAsFile(saved.string());
        EXPECT_TRUE(testing_support::read_file(saved) == original);
        EXPECT_EQ(items[0]->data().attachments.at(0).size(), 1500000);
        return;
    }
    // For a rewrite in place, SaveAsFile must throw a HostError with kObjectChanged and a
    // description that tells the user to open the item again.
    try {
        att->SaveAsFile(saved.string());
        ADD_FAILURE() << "an attachment of a rewritten file was saved";
    } catch (const platform::HostError& e) {
        EXPECT_EQ(e.number, mailhost::kObjectChanged);
        EXPECT_NE(e.description.find("open the item again"), std::string::npos) << e.description;
    }
    // A failed save must leave no output file behind.
    EXPECT_FALSE(fs::exists(saved));
}

// Each case is named by its label, so a failure names the change that caused it.
INSTANTIATE_TEST_SUITE_P(Changes, ListedMessageFile,
                         ::testing::ValuesIn(testing_support::message_file_changes()),
                         [](const auto& test_info) { return std::string(test_info.param.label); });

TEST_F(HostTest, SendRaisesSendThenItemSendThenFilesAndHandsToSendmail) {
    const auto captured = env / "sendmail.out";
    const auto program =
        write("fake-sendmail", "#!/bin/sh\necho \"$@\" > '" + (env / "sendmail.args").string() +
                                   "'\ncat > '" + captured.string() + "'\n");
    // The script needs execute permission, or the host could not run it.
    fs::permissions(program, fs::perms::owner_all);
    {
        // The settings are written before start() so the host reads them when it starts.
        mailhost::Profile p(profile_dir());
        p.set_setting("sendmail", program.string());
        p.set_setting("user-address", "me@example.org");
    }
    auto host = start();
    Recorder rec;
    rec.app = host->app();
    // The connection is kept until the end of the test, so application events reach rec throughout
    // the send.
    auto app_conn = host->app()->advise(&rec);
    // A line break smuggled into a header does not make a header of its own.
    auto mail = host->new_mail("Report", "bob@example.org\r\nBcc: eve@example.org");
    // Saved before advise, so this save's Write is not recorded. The draft also makes the Drafts
    // check below meaningful.
    mail->Save();  // a draft first
    auto item_conn = mail->advise(&rec);
    host->open(mail);
    // The expected sequence has no Write or Close. Send sees one inspector still open, and
    // ItemSend comes after it.
    host->send(mail);
    EXPECT_EQ(rec.seen, (std::vector<std::string>{"Open", "Send inspectors=1", "ItemSend Report"}));
    // After the send, the inspector is gone and the draft has left Drafts.
    EXPECT_EQ(host->app()->Inspectors()->Count(), 0);
    EXPECT_EQ(host->default_folder(th::olFolderDrafts)->Items()->Count(), 0);
    auto sent = host->default_folder(th::olFolderSentMail)->Items();
    ASSERT_EQ(sent->Count(), 1);
    EXPECT_EQ(sent->Item(1)->Subject(), "Report");
    const std::string out = testing_support::read_file(captured);
    EXPECT_NE(out.find("Subject: Report"), std::string::npos);
    EXPECT_NE(out.find("me@example.org"), std::string::npos);
    // Searching for a newline before Bcc means only a line that starts with Bcc counts as a
    // header.
    EXPECT_EQ(out.find("\nBcc:"), std::string::npos);
    // The smuggled address is no hidden copy: it stands in To, seen by everyone, and the
    // mail program is handed exactly the addresses that To shows.
    const auto to = out.find("\nTo: ");
    ASSERT_NE(to, std::string::npos) << out;
    // Takes the To line from its start up to the next newline and requires the smuggled address to
    // be inside it.
    EXPECT_NE(out.substr(to, out.find('\n', to + 1) - to).find("eve@example.org"),
              std::string::npos)
        << out;
    // The addresses come after "--", which ends the options, so none of them can be read as an
    // option; echo adds the final newline.
    EXPECT_EQ(testing_support::read_file(env / "sendmail.args"),
              "-i -- bob@example.org eve@example.org\n");
    // What went out is what was filed, byte for byte.
    const auto filed = message_files(host->default_folder(th::olFolderSentMail)->node()->dir);
    ASSERT_EQ(filed.size(), 1u);
    EXPECT_EQ(out, testing_support::read_file(filed[0]));
}

// A message replaced by another writer (CDO, another program) is read again by its item,
// unless the item holds edits of its own that are not saved yet.
TEST_F(HostTest, ReplacedMessageReachesItsItemButNeverOverUnsavedEdits) {
    auto host = start();
    auto inbox = host->default_folder(th::olFolderInbox);
    std::vector<std::shared_ptr<mailhost::ItemImpl>> items;
    // Two inbox items are saved under distinct subjects; only the second gets unsaved edits below.
    for (const char* subject : {"clean", "edited"}) {
        auto item = std::dynamic_pointer_cast<mailhost::ItemImpl>(inbox->Items()->Add("IPM.Note"));
        item->set_Subject(subject);
        item->Save();
        items.push_back(item);
    }
    // Only the second item holds an edit that was not saved.
    items[1]->set_Body("typed but not saved");
    for (auto& item : items) {
        // Copies each item's data and changes it, then replaces the file through the store with
        // the current file's stamp, as another writer would.
        mailhost::MessageData elsewhere = item->data();
        elsewhere.set_header("Subject", "changed elsewhere");
        elsewhere.body = "";
        item->store()->replace(*item->file(), mailhost::stamp_of(item->file()->path),
                               mailhost::write_message(elsewhere));
    }
    // Listing the inbox again is how the test lets items see the replaced files.
    auto again = host->items(inbox);
    ASSERT_EQ(again.size(), 2u);
    // The item with no edits takes up the replaced subject.
    EXPECT_EQ(items[0]->Subject(), "changed elsewhere");
    EXPECT_EQ(items[1]->Body(), "typed but not saved");
    // The edited item keeps both its unsaved body and its old subject: the replaced file is not
    // merged into it.
    EXPECT_EQ(items[1]->Subject(), "edited");
}

// A meeting and a task assignment go out as requests: ItemSend sees the request.
struct RequestCase {
    const char* name;
    int kind;
    std::vector<std::string> events;
    long outgoing_class;
};

class RequestSend : public HostTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestSend, OrganisersCopyIsSavedAndTheRequestIsSent) {
    auto host = start();
    // Write records extra state only for tasks and appointments; it reads that state through item,
    // which must be set before the events are connected.
    struct Sink : th::ItemEvents, th::ApplicationEvents {
        std::vector<std::string> seen;
        long item_send_class = 0;
        std::shared_ptr<th::Item> item;
        void Send(bool&) override { seen.push_back("Send"); }
        void Write(bool&) override {
            seen.push_back("Write");
            if (item->Class() == th::olTask)
                seen.push_back("delegated=" + std::to_string(item->DelegationState()));
            if (item->Class() == th::olAppointment)
                seen.push_back("status=" + std::to_string(item->MeetingStatus()));
        }
        void ItemSend(const std::shared_ptr<th::Item>& sent, bool&) override {
            seen.push_back("ItemSend");
            item_send_class = sent->Class();
        }
    } sink;
    // CreateItem with the parameter's kind, so one test body covers both request kinds.
    auto item =
        std::dynamic_pointer_cast<mailhost::ItemImpl>(host->app()->CreateItem(GetParam().kind));
    item->set_Subject("Request");
    item->set_To("bob@example.org");
    // A by-reference attachment, so the sent request must still reach the agenda file through its
    // link.
    item->Attachments()->Add(write("agenda.txt", "the agenda").string(), th::olByReference);
    // Set before advise, because Write dereferences item as soon as events arrive.
    sink.item = item;
    auto c1 = item->advise(&sink);
    auto c2 = host->app()->advise(&sink);
    host->send(item);
    EXPECT_EQ(sink.seen, GetParam().events);
    // The class seen by ItemSend is the request's class, not the class of the item that was
    // created.
    EXPECT_EQ(sink.item_send_class, GetParam().outgoing_class);
    // The organiser's own item stays in its folder, and the request is filed separately in Sent.
    EXPECT_EQ(item->Parent()->Items()->Count(), 1);  // the organiser's copy
    EXPECT_EQ(host->default_folder(th::olFolderSentMail)->Items()->Count(), 1);
    // The request is a message of its own, and its link still opens there.
    auto sent = host->items(host->default_folder(th::olFolderSentMail));
    ASSERT_EQ(sent.size(), 1u);
    // Saving the link from the filed request must produce the agenda text.
    sent[0]->Attachments()->Item(1)->SaveAsFile((env / "opened.txt").string());
    EXPECT_EQ(testing_support::read_file(env / "opened.txt"), "the agenda");
}

// The meeting case expects Send before Write; the task case expects no Send at all. Each case
// names the state queried in Write and the request class.
INSTANTIATE_TEST_SUITE_P(Kinds, RequestSend,
                         ::testing::Values(RequestCase{"Meeting",
                                                       th::olAppointmentItem,
                                                       {"Send", "Write", "status=1", "ItemSend"},
                                                       th::olMeetingRequest},
                                           RequestCase{"Task",
                                                       th::olTaskItem,
                                                       {"Write", "delegated=1", "ItemSend"},
                                                       th::olTaskRequest}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// Adds a tagged permanent button, a temporary one and a new explorer bar, then restarts. Only the
// permanent ones must come back, and deletions must persist across a further restart.
TEST_F(HostTest, CommandBarsKeepNonTemporaryControlsByTag) {
    {
        auto host = start();
        auto mail = host->new_mail("x");
        auto inspector = host->open(mail);
        auto standard = inspector->CommandBars()->Item("Standard");
        auto kept = standard->Controls()->Add(th::msoControlButton, 0, "Trimly");
        kept->set_Tag("Trimly");
        kept->set_Caption("&Trimly On");
        kept->set_FaceId(1087);
        kept->set_Style(th::msoButtonIconAndCaption);
        kept->set_State(th::msoButtonDown);
        kept->set_OnAction("!<TernHillTrimly.Connect>");
        kept->set_BeginGroup(true);
        // The final true makes this control temporary; it must not be found after the restart.
        auto temp = standard->Controls()->Add(th::msoControlButton, 0, "", 0, true);
        temp->set_Tag("Temporary");
        auto bar = host->explorer()->CommandBars()->Add("Trimly", th::msoBarTop, false);
        bar->set_Visible(false);
        bar->set_RowIndex(3);
        // This Position value is refused with a HostError; the bar's other properties still
        // persist.
        EXPECT_THROW(bar->set_Position(9), platform::HostError);
        // One store for every inspector: a second window finds the control by its tag.
        auto other = host->open(host->new_mail("y"));
        // The second inspector's search by tag returns the same control object that was added in
        // the first one.
        EXPECT_EQ(other->CommandBars()->Item("Standard")->FindControl("Trimly"), kept);
        // Quitting ends the first host before the restart that follows.
        host->quit();
    }
    auto host = start();
    auto inspector = host->open(host->new_mail("z"));
    auto found = inspector->CommandBars()->Item("Standard")->FindControl("Trimly");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Caption(), "&Trimly On");
    EXPECT_EQ(found->FaceId(), 1087);
    EXPECT_EQ(found->State(), th::msoButtonDown);
    EXPECT_EQ(found->OnAction(), "!<TernHillTrimly.Connect>");
    EXPECT_TRUE(found->BeginGroup());
    // The temporary control was not kept across the restart.
    EXPECT_FALSE(inspector->CommandBars()->Item("Standard")->FindControl("Temporary"));
    auto bar = host->explorer()->CommandBars()->Item("Trimly");
    EXPECT_FALSE(bar->Visible());
    EXPECT_EQ(bar->RowIndex(), 3);
    // Deleted controls and bars stay deleted.
    found->Delete();
    // Using a deleted control throws a HostError.
    EXPECT_THROW(found->Caption(), platform::HostError);
    bar->Delete();
    EXPECT_THROW(host->explorer()->CommandBars()->Item("Trimly"), platform::HostError);
    // The built-in Standard bar refuses deletion.
    EXPECT_THROW(host->explorer()->CommandBars()->Item("Standard")->Delete(), platform::HostError);
    host->quit();
    // A third start shows that the deletions themselves were kept across a restart.
    auto again = start();
    EXPECT_FALSE(again->app()->inspector_bars().find_control("Trimly"));
    EXPECT_FALSE(again->app()->explorer_bars().find("Trimly"));
}

TEST_F(HostTest, DueRemindersFireOnceAndARecurringTaskComesBack) {
    auto host = start();
    const auto now = mailhost::local_now();
    // Each task gets a reminder at the given time, and a recurrence set through the raw item data
    // before saving.
    auto make_task = [&](const std::string& subject, platform::LocalTime when,
                         const std::string& recurrence) {
        auto task = host->app()->CreateItem(th::olTaskItem);
        task->set_Subject(subject);
        task->set_ReminderSet(true);
        task->set_ReminderTime(when);
        auto impl = std::dynamic_pointer_cast<mailhost::ItemImpl>(task);
        impl->data().set_field("recurrence", recurrence);
        task->Save();
        return task;
    };
    // Two reminders are already due and one is due in two hours, so exactly two fire at now.
    make_task("Due once", now - minutes(5), "");
    make_task("Weekly", now - minutes(1), "weekly");
    make_task("Later", now + hours(2), "");

    // When the Weekly task's reminder fires, it is marked complete and saved; that is what brings
    // its next occurrence into the folder.
    struct Completer : Recorder {
        void Reminder(const std::shared_ptr<th::Item>& item) override {
            Recorder::Reminder(item);
            if (item->Subject() == "Weekly") {
                item->set_Complete(true);
                item->Save();
            }
        }
    } rec;
    auto conn = host->app()->advise(&rec);
    // Returns the number of reminders fired; it is 2 because Later is not yet due.
    EXPECT_EQ(host->fire_reminders(now), 2);
    // Sorted because the test does not depend on the order in which the reminders fire.
    std::sort(rec.seen.begin(), rec.seen.end());
    EXPECT_EQ(rec.seen, (std::vector<std::string>{"Reminder Due once", "Reminder Weekly"}));
    // A second call at the same time fires nothing: each reminder fires once.
    EXPECT_EQ(host->fire_reminders(now), 0);

    // The next occurrence of the weekly task reminds a week later.
    int weekly = 0;
    // Two Weekly items are expected: the completed one and its next occurrence. Only the
    // incomplete one is checked for a reminder.
    for (auto& item : host->items(host->default_folder(th::olFolderTasks))) {
        if (item->Subject() != "Weekly") continue;
        ++weekly;
        if (!item->Complete()) {
            EXPECT_TRUE(item->ReminderSet());
            // Compared to the minute. For example, a reminder at now minus 1 minute moves to now
            // plus 7 days minus 1 minute.
            EXPECT_EQ(floor<minutes>(item->ReminderTime()),
                      floor<minutes>(now - minutes(1) + days(7)));
        }
    }
    EXPECT_EQ(weekly, 2);
    // At now plus 8 days, Later (now plus 2 hours) and the next Weekly (now plus 7 days minus 1
    // minute) are due. Due once and the completed Weekly do not fire again.
    EXPECT_EQ(host->fire_reminders(now + days(8)), 2);  // "Later" and the next "Weekly"
}

// A reminder that waits while another program changes its task is still answered: the
// person's dismissal lands on the task as the other program left it.
TEST_F(HostTest, AWaitingReminderIsAnsweredAfterAnotherProgramChangedItsTask) {
    auto host = start();
    const auto now = mailhost::local_now();
    auto task =
        std::dynamic_pointer_cast<mailhost::ItemImpl>(host->app()->CreateItem(th::olTaskItem));
    task->set_Subject("Water the plants");
    task->set_ReminderSet(true);
    task->set_ReminderTime(now - minutes(5));
    task->Save();
    // Once fired, the reminder waits in the due list until it is answered.
    EXPECT_EQ(host->fire_reminders(now), 1);
    ASSERT_EQ(host->app()->due_reminders().size(), 1u);

    const fs::path file = task->file()->path;
    std::string text = testing_support::read_file(file);
    // Finds the subject line in the stored file, newline included, to be sure it is the whole
    // line.
    const auto at = text.find("Subject: Water the plants\n");
    ASSERT_NE(at, std::string::npos) << text;
    // Replaces the 25 characters of "Subject: " (9) plus "Water the plants" (16), which keeps the
    // newline, so the line becomes "Subject: Water the plants daily".
    text.replace(at, 25, "Subject: Water the plants daily");
    // Written elsewhere and renamed over the task's file, as another program would replace it.
    testing_support::write_file(env / "edited", text);
    fs::rename(env / "edited", file);

    // Dismissed by its number after the file was replaced; the due list must then be empty.
    host->app()->dismiss_reminder(host->app()->due_reminders().front().number);
    EXPECT_TRUE(host->app()->due_reminders().empty());
    auto tasks = host->items(host->default_folder(th::olFolderTasks));
    ASSERT_EQ(tasks.size(), 1u);
    // The task carries both the other program's subject and the dismissal's cleared reminder.
    EXPECT_EQ(tasks[0]->Subject(), "Water the plants daily");
    EXPECT_FALSE(tasks[0]->ReminderSet());
    // A dismissed reminder does not fire again.
    EXPECT_EQ(host->fire_reminders(now), 0);
}

// Recipients in the object model's form (separated by semicolons) all reach the file, and
// an address field that is not a list of addresses is kept as it came.
TEST_F(HostTest, EveryRecipientAndOddAddressFieldsReachTheFile) {
    auto host = start();
    auto inbox = host->default_folder(th::olFolderInbox);
    // Adds a raw message through the store, with a To value that is not a list of addresses, then
    // wraps that file in an item.
    const auto file = inbox->store()->add(*inbox->node(), false,
                                          "To: recipient list not shown\nSubject: odd\n\nbody\n");
    auto odd = host->app()->item_for(inbox->store(), inbox->node(), file);
    ASSERT_TRUE(odd);
    // Recipients separated by semicolons, one of them with a quoted name that itself contains a
    // semicolon.
    odd->set_To("\"Smith; Bob\" <bob@example.org>; ann@example.org");
    // Set on the raw data, bypassing the recipient setters, so the value is not a list of
    // addresses.
    odd->data().set_header("Cc", "whoever it concerns");
    odd->Save();
    const auto again = mailhost::parse_message(testing_support::read_file(odd->file()->path));
    // Written out with commas between addresses, while the quoted name keeps its semicolon.
    EXPECT_EQ(again.header("To"), "\"Smith; Bob\" <bob@example.org>, ann@example.org");
    // The Cc text is written back exactly as it was set.
    EXPECT_EQ(again.header("Cc"), "whoever it concerns");
}

TEST_F(HostTest, SendToModeRefusesModelessWindowsAndEndsAfterTheSend) {
    const auto file = write("report.txt", "report");
    // Starts the host in send-to mode with one file and no add-ins, built directly instead of
    // through start().
    mailhost::StartOptions o;
    o.profile = profile_dir();
    o.send_to = true;
    o.send_to_files = {file.string()};
    o.load_addins = false;
    mailhost::Driver host(o);
    // In this mode there is no explorer, only the one inspector opened for the send.
    EXPECT_EQ(host.app()->Explorers()->Count(), 0);
    ASSERT_EQ(host.app()->Inspectors()->Count(), 1);
    auto inspector = host.app()->ActiveInspector();
    try {
        inspector->ShowModeless("frmOptions");
        ADD_FAILURE() << "a modeless window was allowed";
    } catch (const platform::HostError& e) {
        // The refusal is a HostError with number 401.
        EXPECT_EQ(e.number, 401);
    }
    auto mail = std::dynamic_pointer_cast<mailhost::ItemImpl>(inspector->CurrentItem());
    // The file passed in send_to_files is already attached.
    EXPECT_EQ(mail->Attachments()->Count(), 1);
    mail->set_To("bob@example.org");
    host.send(mail);
    // Sending ends the host.
    EXPECT_FALSE(host.app()->running());
    // A normal window does allow one.
    auto normal = start();
    EXPECT_NO_THROW(normal->open(normal->new_mail("x"))->ShowModeless("frmOptions"));
}

TEST_F(HostTest, FindMoveAndDeleteBehaveAsTheLogRunExpects) {
    auto host = start();
    auto inbox = host->default_folder(th::olFolderInbox);
    auto post = inbox->Items()->Add("IPM.Post");
    post->set_Subject("Default Security Settings");
    post->UserProperties()->Add("AddLevel1")->set_Value(platform::Variant("mdb"));
    post->Save();
    auto other = inbox->Items()->Add("IPM.Note");
    other->set_Subject("Another");
    other->Save();
    // The bracketed field filter finds the saved post, and its user property read back.
    auto found = inbox->Items()->Find("[Subject]='Default Security Settings'");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->UserProperties()->Item("AddLevel1")->Value().as_text(), "mdb");
    // A filter that matches nothing returns an empty result rather than throwing.
    EXPECT_FALSE(inbox->Items()->Find("[Subject] = 'Nothing'"));
    // Filters can combine conditions with and, and compare with <>.
    EXPECT_TRUE(inbox->Items()->Find("[MessageClass]='IPM.Note' and [Subject]<>'x'"));
    // A filter whose field is not in brackets is refused with a HostError.
    EXPECT_THROW(inbox->Items()->Find("Subject = 1"), platform::HostError);

    // Save, move into the Inbox, delete the saved object: one message stays.
    auto log = inbox->Items()->Add("IPM.Note");
    log->set_Subject("Log");
    log->set_HTMLBody("<p>log</p>");
    log->Save();
    // Moving into the folder the item is already in returns the moved item, while the old object
    // can no longer be deleted.
    auto moved = log->Move(inbox);
    EXPECT_THROW(log->Delete(), platform::HostError);
    int logs = 0;
    // Exactly one Log message remains in the inbox after the move.
    for (auto& i : host->items(inbox)) logs += i->Subject() == "Log";
    EXPECT_EQ(logs, 1);
    moved->Delete();
    // Deleting the moved item puts it in Deleted Items.
    EXPECT_EQ(host->default_folder(th::olFolderDeletedItems)->Items()->Count(), 1);
}

// Moving or deleting a message that came from elsewhere keeps its bytes: a signed
// message still verifies in Deleted Items or in its new folder.
TEST_F(HostTest, MoveAndDeleteKeepAReceivedMessageAsItCame) {
    // A multipart/signed message; verifying the signature needs the signed part's bytes unchanged,
    // so any rewrite would break it.
    const std::string signed_mail =
        "From: a@example.org\nSubject: signed\nMIME-Version: 1.0\n"
        "Content-Type: multipart/signed; protocol=\"application/pgp-signature\"; "
        "micalg=pgp-sha256; boundary=\"S\"\n\nThis is a signed message.\n"
        "--S\nContent-Type: text/plain; charset=us-ascii\nContent-Language: en\n\nSigned text\n"
        "--S\nContent-Type: application/pgp-signature; name=\"signature.asc\"\n\n"
        "-----BEGIN PGP SIGNATURE-----\nabc\n-----END PGP SIGNATURE-----\n--S--\n";
    // The first round deletes and the second moves, each on a fresh host and profile state.
    for (const bool move : {false, true}) {
        auto host = start();
        auto inbox = host->default_folder(th::olFolderInbox);
        const auto file = inbox->store()->add(*inbox->node(), false, signed_mail);
        auto item = host->app()->item_for(inbox->store(), inbox->node(), file);
        ASSERT_TRUE(item);
        // Drafts is the move target; Deleted Items is where the delete lands.
        auto target = host->default_folder(move ? th::olFolderDrafts : th::olFolderDeletedItems);
        if (move) {
            item->Move(target);
        } else {
            item->Delete();
        }
        auto there = host->items(target);
        ASSERT_EQ(there.size(), 1u) << move;
        // The file in the target folder must equal the message as it arrived, byte for byte.
        EXPECT_EQ(testing_support::read_file(there[0]->file()->path), signed_mail) << move;
        // Deleting from Deleted Items removes it, so the next round finds only its own message
        // there.
        if (!move) there[0]->Delete();  // for good, out of the next round's way
    }
}

}  // namespace
}  // namespace host_tests

namespace host_tests {
namespace {

TEST_F(HostTest, WordAsEditorGivesMailWindowsWordsOwnBars) {
    namespace reg = platform::registry;
    reg::Key k;
    // Creates the options key that the host reads for the mail editor before starting;
    // RegCreateKey returns 0 on success.
    ASSERT_EQ(reg::RegCreateKey(reg::HKEY_CURRENT_USER,
                                "Software\\Microsoft\\Office\\9.0\\Outlook\\Options\\Mail", k),
              0);
    reg::write_dword(k, "EditorPreference", 0x30001);
    auto host = start();
    auto mail = host->open(host->new_mail("Word mail"));
    EXPECT_EQ(mail->EditorType(), th::olEditorWord);
    EXPECT_TRUE(mail->IsWordMail());
    // The button is added through Word's own bars, reached from the mail window's Word editor.
    auto word_bars = mail->WordEditor()->Application()->CommandBars();
    auto button = word_bars->Item("Standard")->Controls()->Add();
    button->set_Tag("Trimly");
    // The mail window's CommandBars find that same button, so a Word mail window uses Word's bars.
    EXPECT_EQ(mail->CommandBars()->Item("Standard")->FindControl("Trimly"), button);
    // Other item windows keep the host's own bars.
    auto task =
        std::dynamic_pointer_cast<mailhost::ItemImpl>(host->app()->CreateItem(th::olTaskItem));
    auto task_window = host->open(task);
    EXPECT_FALSE(task_window->IsWordMail());
    EXPECT_FALSE(task_window->WordEditor());
    EXPECT_FALSE(task_window->CommandBars()->Item("Standard")->FindControl("Trimly"));
}

TEST_F(HostTest, TemplateItemPublishesItsFormHidden) {
    // The template's header names the message class under which its form is published.
    const auto oft = write(
        "Trimly.oft",
        "Subject: Trimly Compression Results\nX-Trimly-Message-Class: IPM.Post.Trimly Compression "
        "Results\n\nForm\n");
    auto host = start();
    auto inbox = host->default_folder(th::olFolderInbox);
    auto post = host->app()->CreateItemFromTemplate(oft.string(), inbox);
    // The item created from the template is a post.
    EXPECT_EQ(post->Class(), th::olPost);
    auto form = post->FormDescription();
    form->set_Hidden(true);
    form->PublishForm(th::olPersonalRegistry);
    // Publishing keeps only the form: no item is added to the inbox.
    EXPECT_EQ(inbox->Items()->Count(), 0);  // only the form was kept
    const auto published =
        profile_dir() / "forms" / "personal" / "IPM.Post.Trimly Compression Results.eml";
    // The published file records the hidden flag in its header.
    EXPECT_NE(testing_support::read_file(published).find("X-Trimly-Form-Hidden: 1"),
              std::string::npos);
}

}  // namespace
}  // namespace host_tests
