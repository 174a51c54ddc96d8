// A demo profile with realistic mail, for trying the add-in by hand.
#include <random>

#include "host/cli/driver.h"
#include "host/store/text_util.h"

namespace mailhost {

using platform::HostError;

namespace {

// Builds a stored file attachment: the MIME type is guessed from the file name and the content id
// stays empty unless given. Only attachments with a content id can be referred to from an HTML
// body by a cid: reference.
AttachmentData file(const std::string& name, std::string bytes, const std::string& cid = {}) {
    AttachmentData a;
    a.file_name = name;
    a.mime_type = guess_mime_type(name);
    a.content_id = cid;
    a.set_content(std::move(bytes));
    return a;
}

// Makes filler text of at least kb * 1024 bytes from the word list, with about one word in twelve
// followed by a newline instead of a space. The fixed seed gives the same text on every run. The
// last word can overshoot: for kb = 1 the loop stops once the size reaches 1024, so the result can
// be a word and a separator longer.
std::string report_text(size_t kb) {
    std::string s;
    std::mt19937 rng(42);
    static const char* words[] = {"quarterly", "revenue", "forecast", "margin", "region",
                                  "north",     "south",   "growth",   "units",  "target",
                                  "review",    "budget",  "q3",       "q4"};
    while (s.size() < kb * 1024) {
        // The 14 must equal the number of words above; adding a word without changing it leaves
        // that word unused.
        s += words[rng() % 14];
        s += (rng() % 12 == 0) ? "\n" : " ";
    }
    return s;
}

std::string binary_noise(size_t bytes) {
    // Every byte is the low 8 bits of one generator output, and the fixed seed 7 gives the same
    // bytes on each call. Callers put a short format header such as "MZ", "BM" or "%PDF" in front,
    // so the file starts as its name claims.
    std::string s(bytes, '\0');
    std::mt19937 rng(7);
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

// A 1x1 GIF.
std::string tiny_gif() {
    static const unsigned char gif[] = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xff, 0xff,
        0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
    // The length comes from sizeof, so the zero bytes inside the array are kept; building from the
    // pointer alone would stop at the first zero.
    return std::string(reinterpret_cast<const char*>(gif), sizeof gif);
}

MessageData mail(const std::string& from, const std::string& subject, const std::string& body,
                 const std::string& cls = "IPM.Note") {
    // Every demo message is addressed to the demo user. The message-class field is set only when
    // the class differs from IPM.Note, so ordinary mail carries no such field.
    MessageData m;
    m.set_header("From", from);
    m.set_header("To", "\"Demo User\" <demo.user@example.org>");
    m.set_header("Subject", subject);
    m.body = body;
    if (cls != "IPM.Note") m.set_field("message-class", cls);
    return m;
}

void put(MailStore& store, FolderNode& folder, const MessageData& m, bool hidden = false) {
    // Serialises the message with write_message and adds it to the folder; no call in this file
    // passes hidden as true.
    store.add(folder, hidden, write_message(m));
}

}  // namespace

void make_demo_profile(const std::filesystem::path& dir, const platform::OperationContext& ctx) {
    std::error_code ec;
    // With the error_code overloads, a failing exists or is_empty counts as false. The check then
    // lets the call through, and create_directories reports the problem by throwing.
    if (std::filesystem::exists(dir, ec) && !std::filesystem::is_empty(dir, ec))
        throw HostError(platform::err::kPermissionDenied,
                        dir.string() + " is not empty; the demo goes into a new folder");
    std::filesystem::create_directories(dir);
    // The user name and address are written before Profile opens the folder.
    write_ini(dir / "profile.ini",
              {{"user-name", "Demo User"}, {"user-address", "demo.user@example.org"}});
    Profile profile(dir);
    // Each step reports a label and a rising percentage (10, 40, 55, 70, 80, 90, 100) and then
    // checks for a cancel before writing anything more.
    ctx.report("Inbox", 10);
    if (ctx.should_stop()) return;
    MailStore& box = profile.default_store();
    FolderNode& inbox = *box.default_folder(6);

    // The first message carries three file attachments of different sizes: about 180 KiB of text,
    // a three-line CSV, and a PDF header followed by 64 KiB of noise.
    MessageData m = mail("\"Ann Archer\" <ann@example.org>", "Quarterly figures",
                         "Hello,\n\nthe figures for the quarter are attached.\n\nAnn\n");
    m.attachments.push_back(file("Q3 report.txt", report_text(180)));
    m.attachments.push_back(file("regions.csv", "region,units\nnorth,120\nsouth,95\n"));
    m.attachments.push_back(file("scan.pdf", "%PDF-1.4\n%demo\n" + binary_noise(64 * 1024)));
    put(box, inbox, m);

    m = mail("\"Bob Baker\" <bob@example.org>", "Tool for the build",
             "The installer is attached.\n");
    m.attachments.push_back(file("setup.exe", "MZ" + binary_noise(40 * 1024)));
    put(box, inbox, m);

    m = mail("\"Carol Cole\" <carol@example.org>", "Party invitation",
             "You are invited! (This message uses stationery.)\n");
    // The background and the IMG refer to the two GIFs by content id, so the ids given below must
    // match these cid values exactly. menu.txt gets no id and stays an ordinary attachment.
    m.html =
        "<HTML><HEAD></HEAD><BODY background=cid:image001.gif@01C3A2B4.5E6F7080>"
        "<P>You are invited!</P><P><IMG src=\"cid:photo.gif@01C3A2B4.5E6F7080\"></P></BODY></HTML>";
    m.attachments.push_back(file("image001.gif", tiny_gif(), "image001.gif@01C3A2B4.5E6F7080"));
    m.attachments.push_back(file("photo.gif", tiny_gif(), "photo.gif@01C3A2B4.5E6F7080"));
    m.attachments.push_back(file("menu.txt", "Soup\nBread\nCake\n"));
    put(box, inbox, m);

    m = mail("\"Dan Dale\" <dan@example.org>", "Links, objects and a forwarded note",
             "See the attachments.\n");
    // A link attachment holds only a path and a file name, with no content.
    AttachmentData link;
    link.method = AttachMethod::Link;
    link.link_path = "/srv/share/plans/floor-plan.pdf";
    link.file_name = "floor-plan.pdf";
    m.attachments.push_back(link);
    // Built through file() and then switched to Ole, so it keeps the content and the guessed MIME
    // type.
    AttachmentData ole = file("Chart.xls", binary_noise(12 * 1024));
    ole.method = AttachMethod::Ole;
    ole.display_name = "Embedded chart";
    m.attachments.push_back(ole);
    AttachmentData embedded;
    embedded.method = AttachMethod::Embedded;
    // The embedded attachment holds a whole message, which carries its own attachment one level
    // down.
    embedded.embedded = std::make_shared<MessageData>(
        mail("\"Eve Ellis\" <eve@example.org>", "Original note", "The note that was forwarded.\n"));
    embedded.embedded->attachments.push_back(file("notes.txt", "first\nsecond\n"));
    embedded.display_name = "Original note";
    embedded.file_name = "Original note.eml";
    m.attachments.push_back(embedded);
    put(box, inbox, m);

    put(box, inbox,
        mail("\"Fay Ford\" <fay@example.org>", "Lunch?", "Shall we have lunch on Friday?\n"));

    ctx.report("Projects", 40);
    if (ctx.should_stop()) return;
    // add_folder returns the new node, so Alpha and Beta can be made under Projects at once, and
    // their messages put there.
    FolderNode& projects = box.add_folder(inbox, "Projects", "IPF.Note");
    FolderNode& alpha = box.add_folder(projects, "Alpha", "IPF.Note");
    FolderNode& beta = box.add_folder(projects, "Beta", "IPF.Note");
    m = mail("\"Gus Grant\" <gus@example.org>", "Alpha design notes", "Draft attached.\n");
    m.attachments.push_back(file("alpha-notes.txt", report_text(60)));
    put(box, alpha, m);
    m = mail("\"Hal Hart\" <hal@example.org>", "Beta photos", "Two pictures.\n");
    m.attachments.push_back(file("site.bmp", "BM" + binary_noise(96 * 1024)));
    m.attachments.push_back(file("team.gif", tiny_gif()));
    put(box, beta, m);

    ctx.report("Contacts, calendar and tasks", 55);
    if (ctx.should_stop()) return;
    FolderNode& contacts = *box.default_folder(10);
    // One contact per name, with class IPM.Contact and the name as subject.
    for (const char* name : {"Ann Archer", "Bob Baker", "Carol Cole"}) {
        MessageData c = mail("\"Demo User\" <demo.user@example.org>", name,
                             std::string("Contact card of ") + name + "\n", "IPM.Contact");
        put(box, contacts, c);
    }
    MessageData appt = mail("\"Demo User\" <demo.user@example.org>", "Team meeting", "Room 4.\n",
                            "IPM.Appointment");
    appt.set_field("meeting-status", "0");
    put(box, *box.default_folder(9), appt);
    MessageData task = mail("\"Demo User\" <demo.user@example.org>", "Submit expenses",
                            "Before the month ends.\n", "IPM.Task");
    task.set_field("reminder-set", "1");
    // The reminder time is 24 hours after the local time when the profile is made, so the reminder
    // falls due a day later.
    task.set_field("reminder-time", format_local_time(local_now() + std::chrono::hours(24)));
    put(box, *box.default_folder(13), task);

    ctx.report("Personal folders", 70);
    if (ctx.should_stop()) return;
    MailStore& pst = profile.add_store(StoreKind::Personal, "Personal Folders");
    // The archive folder goes directly under the new personal store's root.
    FolderNode& archive = pst.add_folder(pst.root(), "Archive 2002", "IPF.Note");
    m = mail("\"Ann Archer\" <ann@example.org>", "Old figures", "Last year's figures.\n");
    m.attachments.push_back(file("2002 report.txt", report_text(120)));
    put(pst, archive, m);

    ctx.report("Public folders", 80);
    if (ctx.should_stop()) return;
    MailStore& pub = profile.add_store(StoreKind::Public, "Public Folders");
    // Uses the last top-level folder the new public store already holds as the parent of the
    // folders made below.
    FolderNode& all = *pub.root().children.back();
    FolderNode& security = pub.add_folder(all, "Outlook Security Settings", "IPF.Note");
    MessageData settings =
        mail("\"Administrator\" <admin@example.org>", "Default Security Settings",
             "Attachment security settings of this organisation.\n", "IPM.Post");
    // Three named properties in the public-strings set: two text lists and one flag, each stored
    // as a Variant.
    settings.named.push_back({kPublicStrings, "AddLevel1", platform::Variant("mdb;ade")});
    settings.named.push_back({kPublicStrings, "RemoveLevel1", platform::Variant("url")});
    settings.named.push_back({kPublicStrings, "AllowUserAttachSetting", platform::Variant(true)});
    put(pub, security, settings);
    pub.add_folder(all, "Company News", "IPF.Note");

    ctx.report("Another user's mailbox", 90);
    if (ctx.should_stop()) return;
    MailStore& other = profile.add_store(StoreKind::Delegate, "Mailbox - Ivy Irwin");
    // The delegate store gets a single message, filed in the same default folder type used for the
    // first mailbox's mail.
    put(other, *other.default_folder(6),
        mail("\"Jay Jones\" <jay@example.org>", "For Ivy", "Hello Ivy.\n"));
    ctx.report("Done", 100);
}

}  // namespace mailhost
