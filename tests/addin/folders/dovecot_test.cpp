// Mail that a running Dovecot serves, compressed by a folder run while the server runs:
// afterwards the server still serves every message whole (its sizes, received dates and
// structure right, the changed ones under new UIDs), a sync client pulls them all, and
// an indexer finds the new files. The server flags every message and removes one while
// the run replaces it.
#include <grp.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "host/store/fsutil.h"
#include "host/store/maildir_swap.h"
#include "tests/addin/folders/folders_fixture.h"
#include "tests/support/dovecot.h"

namespace {

using namespace folders_testing;
using testing_support::Dovecot;

std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string base64(const std::string& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t line = 0;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[v & 63] : '=';
        if ((line += 4) == 76) {
            out += '\n';
            line = 0;
        }
    }
    return out + "\n";
}

struct Part {
    std::string type;         // "text/plain"
    std::string disposition;  // the Content-Disposition parameters after "attachment"
    std::string bytes;
    std::string name;  // the decoded file name the archive must hold it under
};

// A message as mail programs send it: a text body and base64 attachments.
std::string mail(const std::string& subject, const std::vector<Part>& parts,
                 const std::string& extra_part = {}) {
    std::string m = "From: Ann <ann@example.org>\nTo: Pat <pat@example.org>\nSubject: " + subject +
                    "\nMessage-ID: <" + std::to_string(std::hash<std::string>{}(subject)) +
                    "@example.org>\nDate: Mon, 14 Dec 2026 10:00:00 +0000\nMIME-Version: 1.0\n"
                    "Content-Type: multipart/mixed; boundary=\"b1\"\n\n--b1\n"
                    "Content-Type: text/plain; charset=utf-8\n\nSee the attached files.\n";
    for (const Part& p : parts)
        m += "--b1\nContent-Type: " + p.type + "\nContent-Transfer-Encoding: base64\n" +
             "Content-Disposition: attachment; " + p.disposition + "\n\n" + base64(p.bytes);
    m += extra_part;
    return crlf(m + "--b1--\n");
}

std::string signed_mail() {
    return crlf(
        "From: Ann <ann@example.org>\nTo: Pat <pat@example.org>\nSubject: Signed plan\n"
        "Message-ID: <signed@example.org>\nMIME-Version: 1.0\n"
        "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; "
        "micalg=sha-256; boundary=\"s1\"\n\n--s1\n"
        "Content-Type: multipart/mixed; boundary=\"s2\"\n\n--s2\nContent-Type: text/plain\n\n"
        "The plan.\n--s2\nContent-Type: text/plain; name=plan.txt\n"
        "Content-Disposition: attachment; filename=plan.txt\n\n" +
        text_bytes(3000, "plan") +
        "\n--s2--\n--s1\nContent-Type: application/pkcs7-signature; "
        "name=smime.p7s\nContent-Transfer-Encoding: base64\n"
        "Content-Disposition: attachment; filename=smime.p7s\n\n" +
        base64(random_bytes(600, 7)) + "--s1--\n");
}

struct Fetched {
    std::string mailbox;
    long uid = 0;
    long size = 0;
    long bytes = 0;
    std::string internal_date;
    bool structure = false;
    std::string flags;
    std::string message;
    std::string subject;
};

// Every message the server serves, fetched whole; the tool's complaint when one fails.
std::vector<Fetched> fetch_all(const Dovecot& server, const fs::path& out, std::string& fault) {
    const auto r = server.imap("dump " + shell_quote(out));
    std::vector<Fetched> all;
    if (!r.ok) {
        fault = r.output;
        return all;
    }
    std::istringstream listing(read_file(out / "listing.tsv"));
    int n = 0;
    for (std::string line; std::getline(listing, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
        f.resize(7);
        Fetched m{f[0],
                  std::stol(f[1]),
                  std::stol(f[2]),
                  std::stol(f[3]),
                  f[4],
                  f[5] == "1",
                  f[6],
                  read_file(out / (std::to_string(++n) + ".eml")),
                  {}};
        m.subject = mailhost::parse_message(m.message).header("Subject");
        all.push_back(std::move(m));
    }
    return all;
}

const Fetched* by_subject(const std::vector<Fetched>& all, const std::string& subject) {
    for (const auto& m : all)
        if (m.subject == subject) return &m;
    return nullptr;
}

// Message files below a Maildir++ tree, by path.
std::set<std::string> message_files(const fs::path& tree) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(tree)) {
        const auto parent = e.path().parent_path().filename();
        if (e.is_regular_file() && (parent == "cur" || parent == "new")) out.insert(e.path());
    }
    return out;
}

class DovecotTree : public FoldersTest {
  protected:
    void prepare_profile(mailhost::Profile& profile) override {
        // The mailbox and its subfolder are there before the host opens the tree (the host
        // lists a tree's folders when it opens it).
        for (const char* sub : {"cur", "new", "tmp"}) {
            fs::create_directories(tree / sub);
            fs::create_directories(tree / ".INBOX.Projects" / sub);
        }
        write_file(tree / ".INBOX.Projects" / "maildirfolder", "");
        profile.add_tree_store(tree, "Mailbox", mailhost::StoreKind::Mailbox, true);
    }
    fs::path tree = env / "Maildir";
};

TEST_F(DovecotTree, ServerServesEveryMessageWholeAfterARunWhileItRuns) {
    Dovecot server(env / "dovecot", tree);
    ASSERT_EQ(server.error(), "");

    // What the server receives: attachments of several kinds, RFC 2231 names, a signed
    // message, a forwarded one, a zip that stays, and one the server removes mid-run.
    const std::string report = text_bytes(20000, "report"), figures = text_bytes(9000, "fig");
    const std::string anger = text_bytes(7000, "\xC3\xA4rger"), list = text_bytes(5000, "item");
    const std::string notes = text_bytes(4000, "notes"), photos = random_bytes(3000, 3);
    const std::string plan = text_bytes(6000, "plan"), doomed = text_bytes(3000, "gone");
    struct Sent {
        std::string mailbox, subject, text;
        std::vector<Part> zipped;  // what the archive must hold
    };
    const std::vector<Part> first = {{"text/plain", "filename=doomed.txt", doomed, "doomed.txt"}};
    const std::vector<Part> quarterly = {
        {"text/plain; name=report.txt", "filename=report.txt", report, "report.txt"},
        {"text/csv", "filename=figures.csv", figures, "figures.csv"}};
    const std::vector<Part> rfc2231 = {
        {"text/plain", "filename*=UTF-8''%C3%84rger%20Bericht.txt", anger,
         "\xC3\x84rger Bericht.txt"},
        {"text/csv", "filename*0*=UTF-8''Lange%20Liste; filename*1*=%20der%20Dinge.csv", list,
         "Lange Liste der Dinge.csv"}};
    const std::vector<Part> noted = {{"text/plain", "filename=notes.txt", notes, "notes.txt"}};
    const std::string forwarded_item =
        "--b1\nContent-Type: message/rfc822\n\nFrom: Bo <bo@example.org>\nSubject: Old news\n"
        "MIME-Version: 1.0\nContent-Type: text/plain\n\nForwarded text.\n";
    const std::vector<Sent> sent = {
        {"INBOX", "Doomed", mail("Doomed", first), first},
        {"INBOX", "Quarterly report", mail("Quarterly report", quarterly), quarterly},
        {"INBOX", "Names in RFC 2231", mail("Names in RFC 2231", rfc2231), rfc2231},
        {"INBOX", "Signed plan", signed_mail(), {}},
        {"INBOX",
         "Photos",
         mail("Photos", {{"application/zip", "filename=photos.zip", photos, ""}}),
         {}},
        {"INBOX", "Forwarded", mail("Forwarded", noted, crlf(forwarded_item)), noted},
        {"INBOX", "Just text", crlf("From: a@example.org\nSubject: Just text\n\nHello.\n"), {}},
        {"INBOX.Projects",
         "Plan",
         mail("Plan", {{"text/plain", "filename=plan.txt", plan, "plan.txt"}}),
         {{"", "", plan, "plan.txt"}}},
    };
    for (size_t i = 0; i < sent.size(); ++i) {
        const fs::path file = env / ("sent-" + std::to_string(i) + ".eml");
        write_file(file, sent[i].text);
        const auto r = server.imap("append " + sent[i].mailbox + " " + shell_quote(file));
        ASSERT_TRUE(r.ok) << r.output;
    }
    std::string fault;
    const auto before = fetch_all(server, env / "before", fault);
    ASSERT_EQ(fault, "");
    ASSERT_EQ(before.size(), sent.size());

    // While the run has written its first new file: the server removes the message being
    // replaced and flags every other one (renaming their files).
    std::string struck;
    mailhost::set_write_hook([&](std::string_view stage) {
        if (stage != "written" || !struck.empty()) return;
        for (const auto& e : fs::directory_iterator(tree / "tmp")) {
            struck = mailhost::parse_message(read_file(e.path())).header("Subject");
            if (const Fetched* m = by_subject(before, struck)) {
                EXPECT_TRUE(server.imap("expunge INBOX " + std::to_string(m->uid)).ok);
            }
        }
        EXPECT_TRUE(server.imap("flag INBOX \\\\Flagged").ok);
    });
    run("\\Inbox", true, false, true, true);
    mailhost::set_write_hook({});
    ASSERT_NE(struck, "");
    EXPECT_NE(read_file(env / "profile" / "host.log").find("vanished"), std::string::npos)
        << "the removed message was not met by its replacement";

    const auto after = fetch_all(server, env / "after", fault);
    ASSERT_EQ(fault, "") << server.log();
    EXPECT_EQ(server.faults(), "");
    // UIDs count per mailbox.
    std::map<std::string, long> max_before;
    for (const auto& m : before) max_before[m.mailbox] = std::max(max_before[m.mailbox], m.uid);
    std::set<std::pair<std::string, long>> uids_after;
    for (const auto& m : after) {
        uids_after.insert({m.mailbox, m.uid});
        EXPECT_EQ(m.size, m.bytes) << m.subject;
        EXPECT_TRUE(m.structure) << m.subject;
    }
    EXPECT_EQ(by_subject(after, struck), nullptr) << "a removed message came back";
    for (const Sent& s : sent) {
        if (s.subject == struck) continue;
        SCOPED_TRACE(s.subject);
        const Fetched* old = by_subject(before, s.subject);
        const Fetched* now = by_subject(after, s.subject);
        ASSERT_TRUE(old && now);
        EXPECT_EQ(now->internal_date, old->internal_date);
        if (s.mailbox == "INBOX") {
            EXPECT_NE(now->flags.find("\\Flagged"), std::string::npos);
        }
        if (s.zipped.empty()) {
            EXPECT_EQ(now->message, old->message);
            EXPECT_EQ(now->uid, old->uid);
            continue;
        }
        EXPECT_GT(now->uid, max_before[old->mailbox]);
        EXPECT_FALSE(uids_after.count({old->mailbox, old->uid}));
        const auto m = mailhost::parse_message(now->message);
        const fs::path archive = env / "archive.zip";
        for (const auto& a : m.attachments)
            if (a.file_name.ends_with(".zip")) write_file(archive, a.content());
        ASSERT_EQ(testing_support::entries(archive).size(), s.zipped.size());
        for (const Part& p : s.zipped) EXPECT_EQ(entry_bytes(archive, p.name), p.bytes) << p.name;
        fs::remove(archive);
    }
    // Names carry the true sizes, as the server wrote them.
    for (const std::string& path : message_files(tree)) {
        const std::string name = fs::path(path).filename().string();
        const auto sizes = mailhost::message_sizes(path);
        if (name.find(",S=") != std::string::npos) {
            EXPECT_NE(name.find(",S=" + std::to_string(sizes.bytes)), std::string::npos) << name;
        }
        if (name.find(",W=") != std::string::npos) {
            EXPECT_NE(name.find(",W=" + std::to_string(sizes.crlf_bytes)), std::string::npos)
                << name;
        }
    }

    // A sync client pulls every message.
    const fs::path local = env / "synced";
    fs::create_directories(local);
    write_file(env / "mbsyncrc",
               "IMAPAccount test\nHost 127.0.0.1\nPort " + std::to_string(server.port()) +
                   "\nUser " + Dovecot::kUser + "\nPass " + Dovecot::kPassword +
                   "\nSSLType None\nAuthMechs LOGIN\n\nIMAPStore remote\nAccount test\n\n"
                   "MaildirStore local\nPath " +
                   local.string() + "/\nInbox " + (local / "INBOX").string() +
                   "\nSubFolders Verbatim\n\n"
                   "Channel all\nFar :remote:\nNear :local:\nPatterns *\nCreate Near\n"
                   "Sync Pull\nSyncState *\n");
    const auto sync = run_command("mbsync -q -c " + shell_quote(env / "mbsyncrc") + " -a");
    EXPECT_EQ(sync.status, 0) << sync.output;
    size_t pulled = 0;
    for (const auto& e : fs::recursive_directory_iterator(local)) {
        const auto parent = e.path().parent_path().filename();
        if (e.is_regular_file() && (parent == "cur" || parent == "new")) ++pulled;
    }
    EXPECT_EQ(pulled, after.size());

    // An indexer finds the new files and no longer the old ones.
    fs::create_directories(env / "notmuch");
    write_file(env / "notmuch-config", "[database]\nmail_root=" + tree.string() +
                                           "\npath=" + (env / "notmuch").string() +
                                           "\n[new]\nignore=/^dovecot/\n");
    const std::string nm = "NOTMUCH_CONFIG=" + shell_quote(env / "notmuch-config") + " notmuch ";
    const auto indexed = run_command(nm + "new --quiet");
    EXPECT_EQ(indexed.status, 0) << indexed.output;
    const auto listed = run_command(nm + "search --output=files '*'");
    std::set<std::string> found;
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) found.insert(line);
    EXPECT_EQ(found, message_files(tree));
    // An archive of a message the server did not remove (which one it removed depends on
    // the order the run meets them).
    const std::string archive_name = struck == "Quarterly report" ? "plan.zip" : "report.zip";
    const auto archived = run_command(nm + "count attachment:" + archive_name);
    EXPECT_EQ(archived.output, "1\n");
}

}  // namespace

// Dovecot serves no mail as root: a root test runs as nobody (the tree, the profile and
// the server are all made in the test's own temporary folder).
int main(int argc, char** argv) {
    if (!testing_support::leave_root_for_dovecot()) return 1;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
