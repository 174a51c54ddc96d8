// A mail program's own Maildir tree as a store: its folders as that program named them,
// nothing written into it that the user did not change, and another program delivering,
// flagging and rewriting messages while the host holds them.
#include <glib.h>
#include <unistd.h>

#include <map>
#include <set>

#include "host/cdo/cdo_session.h"
#include "host/store/message.h"
#include "host/store/store.h"
#include "platform/com/com.h"
#include "platform/mailapi/cdo.h"
#include "tests/host/host_fixture.h"

namespace host_tests {
namespace {

namespace cdo = trimly::host::cdo;
using mailhost::TreeLayout;

// A message as a mail program leaves it: its own boundaries, a preamble, Latin-1 text.
std::string foreign_message(const std::string& subject, int attachments) {
    std::string m =
        "Return-Path: <ann@example.org>\r\nReceived: from mx by example.org\r\n"
        "From: Ann <ann@example.org>\r\nTo: me@example.org\r\nSubject: " +
        subject + "\r\nMessage-ID: <" + subject.substr(0, 4) +
        "@example.org>\r\nMIME-Version: 1.0\r\n";
    // With no attachments the body is a single text part whose raw 8-bit bytes are declared
    // iso-8859-1. Re-encoding them would change the file's checksum in snapshot.
    if (attachments == 0)
        return m +
               "Content-Type: text/plain; charset=iso-8859-1\r\n\r\nGr\xfc\xdf"
               "e\r\n";
    // The text part comes after a preamble line. Each attachment is then a base64 part named
    // docN.pdf with the same short body, so attachments=2 gives doc1.pdf and doc2.pdf.
    m += "Content-Type: multipart/mixed; boundary=\"=_mutt_b0und\"\r\n\r\n"
         "This is a multi-part message in MIME format.\r\n"
         "--=_mutt_b0und\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nsee attached\r\n";
    for (int i = 1; i <= attachments; ++i)
        m += "--=_mutt_b0und\r\nContent-Type: application/pdf; name=\"doc" + std::to_string(i) +
             ".pdf\"\r\nContent-Disposition: attachment; filename=\"doc" + std::to_string(i) +
             ".pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQKJcfs\r\n";
    // The closing boundary carries the trailing "--".
    return m + "--=_mutt_b0und--\r\n";
}

// What a folder of the hand-made tree is called in each layout.
struct TreeFolderCase {
    // Each entry gives one folder's shown path and its directory in each of the two layouts.
    std::vector<std::string> path;  // as the host shows it, below the store's top folder
    std::string plus_plus_dir;      // Maildir++ directory ("" the top)
    // The nested layout has no empty entry: its inbox is the INBOX directory, not the top.
    std::string nested_dir;
};

// The static list is built once. dir_of(shown) finds entries by the last path part, so those last
// parts must stay distinct.
const std::vector<TreeFolderCase>& tree_folders() {
    static const std::vector<TreeFolderCase> f{
        {{"Inbox"}, "", "INBOX"},
        {{"Sent"}, ".Sent", "Sent"},
        {{"Work"}, ".Work", "Work"},
        {{"Work", "Projects"}, ".Work.Projects", "Work/Projects"},
        {{"\xc3\x84rger"}, ".&AMQ-rger", "&AMQ-rger"},
        {{"Junk"}, ".Junk", "Junk"},
    };
    return f;
}

// Every entry of a tree with its kind, size, modification time, mode and (for files)
// SHA-256: two equal snapshots mean nothing in the tree was written.
std::map<std::string, std::string> snapshot(const fs::path& top) {
    // Keys are paths relative to top, so two snapshots of the same tree compare entry by entry.
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator();
         ++it) {
        // lstat describes a link itself rather than its target. The mtime includes nanoseconds, so
        // a rewrite within the same second still differs. Directories get only mode and mtime, so
        // adding or removing a file shows up as a change to its directory.
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        std::string desc = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) +
                           "." + std::to_string(st.st_mtim.tv_nsec);
        // Regular files also get their size and SHA-256, so a change of content is seen even if
        // the mtime is restored.
        if (S_ISREG(st.st_mode)) {
            const std::string bytes = testing_support::read_file(it->path());
            // The returned hex string is newly allocated; it is copied into desc and then freed.
            gchar* sum = g_compute_checksum_for_data(
                G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
            desc += " " + std::to_string(st.st_size) + " " + sum;
            g_free(sum);
        }
        out[fs::relative(it->path(), top).string()] = desc;
    }
    return out;
}

// Entries that differ or exist only in a are found by the first loop, and entries new in b by the
// second. A renamed file therefore yields both its old and its new name.
std::vector<std::string> changed_entries(const std::map<std::string, std::string>& a,
                                         const std::map<std::string, std::string>& b) {
    std::vector<std::string> out;
    for (const auto& [path, desc] : a)
        if (!b.count(path) || b.at(path) != desc) out.push_back(path);
    for (const auto& [path, desc] : b)
        if (!a.count(path)) out.push_back(path);
    return out;
}

// Walks up through the parents, prepending "\" and the name for each node that has a parent, so
// the root adds nothing. Projects below Work gives "\Work\Projects", and the root itself gives "".
std::string path_of(const mailhost::FolderNode& node) {
    std::string p;
    for (const auto* n = &node; n->parent; n = n->parent) p = "\\" + n->name + p;
    return p;
}

// Pre-order, with the starting node first.
void collect(const mailhost::FolderNode& node, std::vector<const mailhost::FolderNode*>& out) {
    out.push_back(&node);
    for (const auto& c : node.children) collect(*c, out);
}

// Every TEST_P on this fixture runs once for each layout listed in the instantiation below.
class MailTreeTest : public HostTest, public ::testing::WithParamInterface<TreeLayout> {
  protected:
    fs::path tree() const { return env / "Maildir"; }
    bool plus_plus() const { return GetParam() == TreeLayout::MaildirPlusPlus; }
    // An empty Maildir++ directory means the folder is the tree's top itself.
    fs::path dir_of(const TreeFolderCase& f) const {
        const std::string& dir = plus_plus() ? f.plus_plus_dir : f.nested_dir;
        return dir.empty() ? tree() : tree() / dir;
    }
    // Looks a folder up by the last part of its shown path; an unknown name returns an empty path.
    fs::path dir_of(const std::string& shown) const {
        for (const auto& f : tree_folders())
            if (f.path.back() == shown) return dir_of(f);
        return {};
    }
    // name is relative to the folder and may carry flags. "cur/1700000001.M1P1.mx:2,S" is first
    // written as tmp/1700000001.M1P1.mx, dropping everything from the first ':', and then renamed
    // into place.
    void deliver(const fs::path& folder, const std::string& name, const std::string& bytes) {
        // As a delivery agent does: tmp/ first, then a rename into new/ or cur/.
        const std::string file = fs::path(name).filename().string();
        const fs::path tmp = folder / "tmp" / file.substr(0, file.find(':'));
        testing_support::write_file(tmp, bytes);
        fs::rename(tmp, folder / name);
    }
    // The tree as a mail program writes it, with its own files beside the mail.
    void SetUp() override {
        // cur, new and tmp are created for all six folders first, so deliver always finds tmp.
        for (const auto& f : tree_folders())
            for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(dir_of(f) / sub);
        // Maildir++ gets the mail program's own files beside the mail: a uid list, a subscription
        // list and an empty maildirfolder marker in every folder below the top. Snapshots must
        // find them unchanged.
        if (plus_plus()) {
            testing_support::write_file(tree() / "dovecot-uidlist", "3 V1 N5\n");
            testing_support::write_file(tree() / "subscriptions", "Sent\nWork\n");
            for (const auto& f : tree_folders())
                if (!f.plus_plus_dir.empty())
                    testing_support::write_file(dir_of(f) / "maildirfolder", "");
        } else {
            // A plain directory that only groups Maildirs, and a mutt name in UTF-8.
            for (const char* sub : {"cur", "new", "tmp"}) {
                fs::create_directories(tree() / "Archive" / "2024" / sub);
                fs::create_directories(tree() /
                                       "Gr\xc3\xb6\xc3\x9f"
                                       "e" /
                                       sub);
            }
            // A non-mail file at the top that must also stay untouched.
            testing_support::write_file(tree() / ".mutt-cache", "cache");
        }
        // One message goes to each folder except Work, and the Inbox gets two: one flagged in cur
        // and one with no info in new. That gives the counts of 2 in the Inbox and 6 overall. The
        // flags differ per folder so that tests can check they survive.
        deliver(dir_of("Inbox"), "cur/1700000001.M1P1.mx:2,S", foreign_message("Welcome", 0));
        deliver(dir_of("Inbox"), "new/1700000002.M2P2.mx", foreign_message("Fresh news", 1));
        deliver(dir_of("Sent"), "cur/1700000003.M3P3.mx:2,RS", foreign_message("Report", 1));
        // The only message with two attachments, which the rewrite test trims to one.
        deliver(dir_of("Projects"), "cur/1700000004.M4P4.mx:2,FS", foreign_message("Plans", 2));
        // An info part with an empty flag list.
        deliver(dir_of("\xc3\x84rger"), "cur/1700000005.M5P5.mx:2,", foreign_message("Why", 0));
        deliver(dir_of("Junk"), "cur/1700000006.M6P6.mx:2,S", foreign_message("Buy now", 0));
    }
    // Writes the tree as the default Mailbox store into the profile on disk, so a host started
    // afterwards opens it.
    void add_as_default() {
        mailhost::Profile profile(profile_dir());
        profile.add_tree_store(tree(), "My mail", mailhost::StoreKind::Mailbox, true);
    }
    // Creates a CDO session through the registered MAPI.Session class. The tests use it to reach
    // the same Inbox as the host's own objects.
    static std::shared_ptr<cdo::Session> logon() {
        auto session = platform::com::create<cdo::Session>("MAPI.Session");
        session->Logon("", "", false, false);
        return session;
    }
};

TEST_P(MailTreeTest, FoldersKeepTheirNamesAndTheDefaultFoldersAreFound) {
    // The snapshot is taken before the store is added, so writing anything while adding it would
    // also fail the final check.
    const auto before = snapshot(tree());
    mailhost::Profile profile(profile_dir());
    auto& store = profile.add_tree_store(tree(), "My mail", mailhost::StoreKind::Mailbox, true);
    EXPECT_EQ(store.layout(), GetParam());
    EXPECT_TRUE(store.info().is_default);
    EXPECT_EQ(&profile.default_store(), &store);

    std::vector<const mailhost::FolderNode*> nodes;
    collect(store.root(), nodes);
    std::set<std::string> shown;
    for (const auto* n : nodes) shown.insert(path_of(*n));
    for (const auto& f : tree_folders()) {
        std::string p;
        for (const auto& part : f.path) p += "\\" + part;
        // In the nested layout the inbox directory is INBOX, so its shown path is "\INBOX".
        if (!plus_plus() && p == "\\Inbox") p = "\\INBOX";
        EXPECT_TRUE(shown.count(p)) << p;
    }
    if (!plus_plus()) {
        EXPECT_TRUE(shown.count("\\Archive\\2024"));
        EXPECT_TRUE(
            shown.count("\\Gr\xc3\xb6\xc3\x9f"
                        "e"));
    }

    // The inbox is the top in Maildir++ and INBOX when nested. Its listing holds both the cur and
    // the new message.
    auto* inbox = store.default_folder(th::olFolderInbox);
    ASSERT_NE(inbox, nullptr);
    EXPECT_EQ(inbox->dir, dir_of("Inbox"));
    EXPECT_EQ(store.list(*inbox, false).size(), 2u);
    auto* sent = store.default_folder(th::olFolderSentMail);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->dir, dir_of("Sent"));
    // A folder named Junk is not taken as any default folder.
    for (const auto* n : nodes)
        if (n->name == "Junk") {
            EXPECT_EQ(n->default_type, 0);
        }
    // Drafts and Trash are missing from the tree: they are made by the first message
    // that goes there, not now.
    for (int type : {th::olFolderDrafts, th::olFolderDeletedItems}) {
        // Each of these defaults already has a folder object and a directory, but nothing is on
        // disk yet.
        auto* f = store.default_folder(type);
        ASSERT_NE(f, nullptr) << type;
        EXPECT_FALSE(fs::exists(f->dir)) << f->dir;
    }
    // Tasks and the other folders a mail tree has no place for live in the profile.
    auto* tasks = store.default_folder(th::olFolderTasks);
    ASSERT_NE(tasks, nullptr);
    EXPECT_EQ(tasks->container_class, "IPF.Task");
    const fs::path profile_top = profile_dir();
    // mismatch reaches profile_top.end() only when every component of the profile path starts
    // tasks->dir, that is, when the Tasks directory lies inside the profile.
    EXPECT_EQ(std::mismatch(profile_top.begin(), profile_top.end(), tasks->dir.begin()).first,
              profile_top.end());
    // Adding the store and looking up every default wrote nothing in the tree.
    EXPECT_TRUE(changed_entries(before, snapshot(tree())).empty());
}

TEST_P(MailTreeTest, ListingOpeningClosingAndSavingUnchangedMailWritesNothingInTheTree) {
    add_as_default();
    const auto before = snapshot(tree());
    std::string projects_id;
    {
        auto host = start();
        mailhost::MailStore& store = host->profile().default_store();
        std::vector<const mailhost::FolderNode*> nodes;
        collect(store.root(), nodes);
        size_t seen = 0;
        for (const auto* n : nodes) {
            // collect yields const nodes, while folder() takes a non-const one.
            auto folder = host->app()->folder(&store, const_cast<mailhost::FolderNode*>(n));
            for (auto& item : host->items(folder)) {
                ++seen;
                // Reading attachments, looking up a user property, opening and closing with
                // olSave, saving and discarding must all leave every file as it was, since nothing
                // was changed.
                for (long i = 1; i <= item->Attachments()->Count(); ++i)
                    item->Attachments()->Item(i)->DisplayName();
                item->UserProperties()->Find("Anything");
                auto window = host->open(item);
                host->close(window, th::olSave);
                item->Save();
                item->Close(th::olDiscard);
            }
        }
        EXPECT_EQ(seen, 6u);
        auto session = logon();
        auto messages = session->Inbox()->Messages();
        long count = 0;
        // GetFirst and GetNext walk the Inbox until a null message. Update on an unchanged message
        // must write nothing.
        for (auto m = messages->GetFirst(); m; m = messages->GetNext()) {
            ++count;
            m->Fields()->Count();
            m->Attachments()->Count();
            m->Update();
        }
        EXPECT_EQ(count, 2);
        // The add-in's hidden results message goes to the profile, not into the tree.
        auto hidden = session->Inbox()->HiddenMessages()->Add(
            "Trimly Compression Results", "", "IPM.Post.Trimly Compression Results");
        hidden->Fields()->Add("Outgoing Original Attachments", cdo::vbLong,
                              platform::Variant(std::int32_t{5}), cdo::CdoPropSetID_PublicStrings);
        hidden->Update();
        // The EntryID is compared after a restart, so folder ids must stay the same across runs
        // without anything being written into the tree.
        projects_id = host->folder("\\Work\\Projects")->EntryID();
        host->quit();
    }
    auto again = start();
    EXPECT_EQ(again->folder("\\Work\\Projects")->EntryID(), projects_id);
    again->quit();
    // Compared after both runs, including the hidden message added through CDO.
    const auto changed = changed_entries(before, snapshot(tree()));
    EXPECT_TRUE(changed.empty()) << ::testing::PrintToString(changed);
}

TEST_P(MailTreeTest, AChangedMessageIsRewrittenAloneAndKeepsItsFlags) {
    add_as_default();
    const auto before = snapshot(tree());
    const fs::path old_file = dir_of("Projects") / "cur" / "1700000004.M4P4.mx:2,FS";
    // The rewritten file must carry this same mtime as its received date.
    const auto received = fs::last_write_time(old_file);
    {
        auto host = start();
        auto items = host->items(host->folder("\\Work\\Projects"));
        ASSERT_EQ(items.size(), 1u);
        // Two changes: a new subject, and the second attachment (doc2.pdf) removed. Attachments
        // are counted from 1.
        items[0]->set_Subject("Plans, revised");
        items[0]->Attachments()->Item(2)->Delete();
        items[0]->Save();
    }
    auto changed = changed_entries(before, snapshot(tree()));
    // A new file under a new name with the old flags and received date; the old file
    // gone; the directories the replacement went through; nothing else.
    const auto files = message_files(dir_of("Projects"));
    ASSERT_EQ(files.size(), 1u);
    const fs::path file = files[0];
    EXPECT_NE(file, old_file);
    EXPECT_TRUE(file.filename().string().ends_with(":2,FS")) << file;
    EXPECT_EQ(fs::last_write_time(file), received);
    // Expected changes: cur and tmp, because the new file went through tmp and into cur; the old
    // file name, now gone; and the new file name.
    const std::string folder = plus_plus() ? ".Work.Projects" : "Work/Projects";
    EXPECT_EQ(std::set<std::string>(changed.begin(), changed.end()),
              (std::set<std::string>{folder + "/cur", folder + "/tmp",
                                     folder + "/cur/1700000004.M4P4.mx:2,FS",
                                     folder + "/cur/" + file.filename().string()}));
    // Only the subject and the attachments changed; other headers, such as Received, are kept as
    // they were.
    const auto m = mailhost::parse_message(testing_support::read_file(file));
    EXPECT_EQ(m.header("Subject"), "Plans, revised");
    EXPECT_EQ(m.header("Received"), "from mx by example.org");
    ASSERT_EQ(m.attachments.size(), 1u);
    EXPECT_EQ(m.attachments[0].file_name, "doc1.pdf");
}

// Another program delivers one message and flags (renames) two others while the host
// holds the folder open: every message is there once, and a save goes to the renamed file.
TEST_P(MailTreeTest, DeliveryAndRenamesWhileTheFolderIsOpenLoseAndDuplicateNothing) {
    add_as_default();
    auto host = start();
    auto inbox = host->default_folder(th::olFolderInbox);
    auto held = host->items(inbox);
    ASSERT_EQ(held.size(), 2u);
    // The listing order is not relied on; the two items are told apart by subject.
    auto fresh = held[1]->Subject() == "Fresh news" ? held[1] : held[0];
    auto welcome = held[1]->Subject() == "Fresh news" ? held[0] : held[1];
    auto session = logon();
    auto cdo_messages = session->Inbox()->Messages();
    // CDO sees two messages before the other program acts.
    ASSERT_EQ(cdo_messages->Count(), 2);

    const fs::path box = dir_of("Inbox");
    // The other program delivers a new message to new/, moves "Fresh news" from new to cur with
    // the S flag, and adds R to the flags of "Welcome".
    deliver(box, "new/1700000009.M9P9.mx", foreign_message("Just arrived", 1));
    fs::rename(box / "new" / "1700000002.M2P2.mx", box / "cur" / "1700000002.M2P2.mx:2,S");
    fs::rename(box / "cur" / "1700000001.M1P1.mx:2,S", box / "cur" / "1700000001.M1P1.mx:2,RS");

    // After the changes each subject appears once, and the held "Fresh news" item comes back as
    // the same shared object.
    auto now = host->items(inbox);
    std::multiset<std::string> subjects;
    for (auto& item : now) subjects.insert(item->Subject());
    EXPECT_EQ(subjects, (std::multiset<std::string>{"Welcome", "Fresh news", "Just arrived"}));
    EXPECT_TRUE(std::find(now.begin(), now.end(), fresh) != now.end());
    long cdo_count = 0;
    auto again = session->Inbox()->Messages();
    for (auto m = again->GetFirst(); m; m = again->GetNext()) ++cdo_count;
    EXPECT_EQ(cdo_count, 3);

    // The held items follow their files; a change lands in the renamed file.
    welcome->set_Subject("Welcome (read)");
    welcome->Save();
    fresh->Save();  // unchanged: nothing written
    // Still three files, so the saves duplicated nothing.
    EXPECT_EQ(message_files(box).size(), 3u);
    // The message of that subject, and the flags its file carries.
    auto stored = [&](const std::string& subject) {
        for (const fs::path& f : message_files(box))
            if (mailhost::parse_message(testing_support::read_file(f)).header("Subject") == subject)
                return f.filename().string().substr(f.filename().string().find(':'));
        return std::string("(none)");
    };
    EXPECT_EQ(stored("Welcome (read)"), ":2,RS");
    // The saved message now lives under a new name that keeps the RS flags, and the name it had
    // before is gone.
    EXPECT_FALSE(fs::exists(box / "cur" / "1700000001.M1P1.mx:2,RS"));
    // The unchanged save left the moved file identical byte for byte.
    EXPECT_EQ(testing_support::read_file(box / "cur" / "1700000002.M2P2.mx:2,S"),
              foreign_message("Fresh news", 1));
    // A message CDO held before its rename is saved to where it went, too.
    auto held_by_cdo = cdo_messages->Item(2);
    ASSERT_EQ(held_by_cdo->Subject(), "Fresh news");
    held_by_cdo->set_Subject("Fresh news (cdo)");
    // The CDO message is written to the file it was moved to, keeping its S flag.
    held_by_cdo->Update();
    EXPECT_EQ(message_files(box).size(), 3u);
    EXPECT_EQ(stored("Fresh news (cdo)"), ":2,S");
}

TEST_P(MailTreeTest, ASaveNeverOverwritesAnotherProgramsChange) {
    add_as_default();
    auto host = start();
    auto items = host->items(host->folder("\\Sent"));
    ASSERT_EQ(items.size(), 1u);
    const fs::path file = dir_of("Sent") / "cur" / "1700000003.M3P3.mx:2,RS";
    // The other program rewrites the message as Maildir writers do: a new file renamed
    // over the old one.
    const std::string theirs = foreign_message("Report, edited elsewhere", 1);
    // The file name stays the same while the content changes, so the host has to notice the change
    // by something other than the name.
    testing_support::write_file(dir_of("Sent") / "tmp" / "x", theirs);
    fs::rename(dir_of("Sent") / "tmp" / "x", file);
    items[0]->set_Body("mine");
    // Save must throw kObjectChanged; if it returns normally, the test fails.
    try {
        items[0]->Save();
        ADD_FAILURE() << "the save overwrote another program's change";
    } catch (const platform::HostError& e) {
        EXPECT_EQ(e.number, mailhost::kObjectChanged);
    }
    // The other program's bytes survive the refused save.
    EXPECT_EQ(testing_support::read_file(file), theirs);
    EXPECT_EQ(items[0]->Body(), "mine");  // the edit is still there to save elsewhere
    // Deleted by the other program: the save is refused too, and the file stays gone.
    auto projects = host->items(host->folder("\\Work\\Projects"));
    ASSERT_EQ(projects.size(), 1u);
    // The file is removed while the host holds its item.
    fs::remove(dir_of("Projects") / "cur" / "1700000004.M4P4.mx:2,FS");
    projects[0]->set_Subject("too late");
    EXPECT_THROW(projects[0]->Save(), platform::HostError);
    EXPECT_TRUE(message_files(dir_of("Projects")).empty());
    // Both refusals are written to the profile's host.log.
    const std::string log = testing_support::read_file(profile_dir() / "host.log");
    EXPECT_NE(log.find("changed by another program"), std::string::npos);
    EXPECT_NE(log.find("vanished"), std::string::npos);
}

TEST_P(MailTreeTest, AMessageThatVanishesBetweenListingAndOpeningIsSkippedAndLogged) {
    add_as_default();
    auto host = start();
    auto& store = host->profile().default_store();
    auto* inbox = store.default_folder(th::olFolderInbox);
    auto files = store.list(*inbox, false);
    ASSERT_EQ(files.size(), 2u);
    // The first file is removed. The second is moved into cur with the T flag under its unique
    // name, and going up two levels from the file reaches the folder whether it was in new or cur.
    fs::remove(files[0].path);
    fs::rename(files[1].path,
               files[1].path.parent_path().parent_path() / "cur" / (files[1].unique + ":2,T"));
    // A vanished file gives no item, while a moved one is found again by its unique name.
    EXPECT_EQ(host->app()->item_for(&store, inbox, files[0]), nullptr);
    auto moved = host->app()->item_for(&store, inbox, files[1]);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->file()->path.filename().string(), files[1].unique + ":2,T");
    EXPECT_NE(testing_support::read_file(profile_dir() / "host.log").find("vanished"),
              std::string::npos);
}

TEST_P(MailTreeTest, NewFoldersAndFirstMessagesGoWhereTheMailProgramLooks) {
    add_as_default();
    std::string id;
    {
        auto host = start();
        auto work = host->folder("\\Work");
        // The new folder's EntryID is kept to check it after a restart.
        id = work->Folders()->Add("Ideas")->EntryID();
        // Deleting fills Trash, which the tree did not have yet.
        host->items(host->folder("\\Junk"))[0]->Delete();
    }
    // Maildir++ puts the subfolder at the top as a dot-joined name, and the nested layout puts it
    // in a subdirectory.
    const fs::path ideas = tree() / (plus_plus() ? ".Work.Ideas" : "Work/Ideas");
    EXPECT_TRUE(fs::is_directory(ideas / "cur"));
    // Only the Maildir++ layout marks new folders with maildirfolder.
    EXPECT_EQ(fs::exists(ideas / "maildirfolder"), plus_plus());
    const fs::path trash = tree() / (plus_plus() ? ".Trash" : "Trash");
    EXPECT_EQ(message_files(trash).size(), 1u);
    EXPECT_EQ(fs::exists(trash / "maildirfolder"), plus_plus());
    auto host = start();
    EXPECT_EQ(host->folder("\\Work\\Ideas")->EntryID(), id);
    EXPECT_EQ(host->items(host->default_folder(th::olFolderDeletedItems)).size(), 1u);
    // A name containing the layout's own separator is refused.
    EXPECT_THROW(host->folder("\\Work")->Folders()->Add(plus_plus() ? "a.b" : "a/b"),
                 platform::HostError);
}

// The name generator gives each layout a readable test name.
INSTANTIATE_TEST_SUITE_P(Layouts, MailTreeTest,
                         ::testing::Values(TreeLayout::MaildirPlusPlus, TreeLayout::Nested),
                         [](const auto& param_info) {
                             return param_info.param == TreeLayout::MaildirPlusPlus
                                        ? "MaildirPlusPlus"
                                        : "Nested";
                         });

// tree builds the path to try under env and may create it; kind and make_default are passed to
// add_tree_store.
struct RefusedCase {
    const char* name;
    std::function<fs::path(const fs::path& env)> tree;
    mailhost::StoreKind kind;
    bool make_default;
};

class RefusedTree : public HostTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedTree, IsNotAddedAndNothingIsWritten) {
    // A minimal Maildir (cur and new) at env/mail is added first, so AlreadyAStore has a store to
    // collide with. plain has no cur or new.
    fs::create_directories(env / "mail" / "cur");
    fs::create_directories(env / "mail" / "new");
    fs::create_directories(env / "plain" / "docs");
    mailhost::Profile profile(profile_dir());
    profile.add_tree_store(env / "mail", "Mail", mailhost::StoreKind::Mailbox, false);
    // env / "" ends the path with a separator, and each case's lambda appends its own parts to it.
    const fs::path tree = GetParam().tree(env / "");
    const auto stores = profile.stores().size();
    // A missing tree has no snapshot, so only the store count is checked for it.
    const auto before = fs::exists(tree) ? snapshot(tree) : decltype(snapshot(tree)){};
    // Every case must throw HostError, leave the store count as it was and leave an existing tree
    // untouched.
    EXPECT_THROW(profile.add_tree_store(tree, "", GetParam().kind, GetParam().make_default),
                 platform::HostError);
    EXPECT_EQ(profile.stores().size(), stores);
    if (fs::exists(tree)) {
        EXPECT_TRUE(changed_entries(before, snapshot(tree)).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedTree,
    ::testing::Values(RefusedCase{"Missing", [](const fs::path& e) { return e / "nowhere"; },
                                  mailhost::StoreKind::Mailbox, false},
                      RefusedCase{"NotAMaildir", [](const fs::path& e) { return e / "plain"; },
                                  mailhost::StoreKind::Mailbox, false},
                      RefusedCase{"AlreadyAStore",
                                  [](const fs::path& e) { return e / "mail" / "."; },
                                  mailhost::StoreKind::Personal, false},
                      RefusedCase{"InsideTheProfile",
                                  [](const fs::path& e) {
                                      // A path below the profile directory.
                                      return e / "profile" / "stores" / "01-mailbox" / "mail";
                                  },
                                  mailhost::StoreKind::Mailbox, false},
                      RefusedCase{"DefaultThatIsNoMailbox",
                                  [](const fs::path& e) {
                                      // A real Maildir, asked to become the default while being
                                      // added as a Personal store.
                                      fs::create_directories(e / "other" / "cur");
                                      fs::create_directories(e / "other" / "new");
                                      return e / "other";
                                  },
                                  mailhost::StoreKind::Personal, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace host_tests
