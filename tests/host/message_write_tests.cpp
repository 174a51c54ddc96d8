// The direct message writer beside GMime's: every message either goes GMime's way or
// comes out of the direct writer with GMime's very bytes (boundaries aside, which are
// random in both).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/support/mail_folder.h"
#include "host/store/file_content.h"
#include "host/store/message.h"
#include "host/store/message_write_paths.h"
#include "host/store/store.h"
#include "platform/base/posix.h"
#include "tests/support/testing.h"

namespace {

using mailhost::AttachmentData;
using mailhost::AttachMethod;
using mailhost::MessageData;
using testing_support::TempDir;

// A fixed Date and Message-ID go to both writers. The only random parts of the output are
// therefore the boundaries, which with_numbered_boundaries replaces before any comparison.
const mailhost::WriteStamps kStamps{"Mon, 1 Jan 2024 10:00:00 +0000", "<stamp.1@trimly.localhost>"};

// The file write_message(m, fd) leaves, from the given text and its marks.
std::string spooled_file(const std::string& text, const mailhost::SpoolMarks& marks) {
    // memfd_create gives a descriptor for a file with no path, so write_with_spooled writes
    // through a real file descriptor without touching the directory tree.
    platform::posix::Fd fd(::memfd_create("message", 0));
    mailhost::write_with_spooled(fd.get(), text, marks);
    // Seeking to the end yields the written length. pread then reads from offset 0 whatever the
    // descriptor's current offset is.
    std::string bytes(static_cast<size_t>(::lseek(fd.get(), 0, SEEK_END)), '\0');
    // A short read records a failure, but the string is still returned with zero bytes past the
    // read.
    EXPECT_EQ(::pread(fd.get(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    return bytes;
}

// Both writers' output with boundaries renumbered, so equal strings mean equal bytes apart from
// boundaries.
struct BothWays {
    std::string gmime;
    std::optional<std::string> direct;  // nothing when it left the message to GMime
};

// The message written both ways, to a string and (with spooled attachments as marks) to
// a file; the direct writer must take both or neither.
BothWays both_ways(const MessageData& m) {
    // Writes the message four times: each writer once to a plain string and once with spool marks,
    // each marked text then expanded into a file. Only the renumbered results are compared.
    BothWays out;
    // GMime's plain string is the reference every taken direct output must equal.
    out.gmime =
        mailhost::with_numbered_boundaries(mailhost::gmime_message_text(m, kStamps, nullptr));
    // An empty result means the direct writer declined the message; only a taken text is
    // renumbered and kept.
    if (auto d = mailhost::direct_message_text(m, kStamps, nullptr))
        out.direct = mailhost::with_numbered_boundaries(*d);

    // Each writer gets its own token, so equal final files show that both writers' marks were
    // resolved into the same bytes, not that the texts merely shared tokens.
    mailhost::SpoolMarks gmime_marks{"=gmimetoken=", {}};
    mailhost::SpoolMarks direct_marks{"=directtoken=", {}};
    const std::string gmime_file = mailhost::with_numbered_boundaries(
        spooled_file(mailhost::gmime_message_text(m, kStamps, &gmime_marks), gmime_marks));
    auto direct_text = mailhost::direct_message_text(m, kStamps, &direct_marks);
    // Judged from GMime's marks: a non-empty file list means at least one attachment was spooled
    // and written as a mark rather than inline.
    const bool has_spooled = !gmime_marks.files.empty();
    // When the direct writer takes the marked form, its file must equal GMime's file after
    // renumbering.
    if (direct_text) {
        EXPECT_EQ(mailhost::with_numbered_boundaries(spooled_file(*direct_text, direct_marks)),
                  gmime_file);
    } else {
        // A direct writer that declines must not have registered any spooled files in its marks.
        EXPECT_TRUE(direct_marks.files.empty()) << "marks left behind by a fallback";
    }
    // Without marks a spooled file is left to GMime; with them both agree on taking it.
    if (!has_spooled) {
        // With nothing spooled, the marked and plain calls must agree on taking the message.
        EXPECT_EQ(direct_text.has_value(), out.direct.has_value());
    }
    // With spooled attachments the plain call may decline while the marked one is taken. Because
    // the files were already found equal above, out.direct is set to GMime's text; the message
    // then counts as taken and the caller's equality holds.
    if (has_spooled && !out.direct && direct_text) out.direct = out.gmime;  // compared above
    return out;
}

// Builds an in-memory attachment; an empty type leaves mime_type empty.
AttachmentData attachment(std::string name, std::string bytes, std::string type = "") {
    AttachmentData a;
    a.file_name = std::move(name);
    a.mime_type = std::move(type);
    a.set_content(std::move(bytes));
    return a;
}

// The base message most cases change in one place: a quoted display name in From, a bare address
// in To and a plain ASCII Subject.
MessageData note(std::string body = "hello\n") {
    MessageData m;
    m.set_header("From", "\"Sender 5\" <s5@example.org>");
    m.set_header("To", "demo.user@example.org");
    m.set_header("Subject", "Message number 5");
    m.body = std::move(body);
    return m;
}

// A message read back from what GMime wrote: its attachments come as parts of it.
MessageData reread(const MessageData& m) {
    // Writes m with GMime and parses the result, so the attachments come back as parsed MIME parts
    // with whatever fields the parser fills.
    return mailhost::parse_message(mailhost::gmime_message_text(m, kStamps, nullptr));
}

// make builds the message in a test's own directory, which only the spooled cases use. direct says
// the writer is required to take it; cases with false still require equal bytes whenever it does.
struct Case {
    std::string name;
    std::function<MessageData(const TempDir&)> make;
    bool direct;  // the direct writer is meant to take it
};

// Writes a sample file of i*7+3 truncated to a byte. Because 7 is odd, every 256 bytes run through
// all byte values, NUL, CR and LF included. For example, byte 1 is 10 and byte 37 is 262 mod 256,
// which is 6.
std::string spool_sample(const TempDir& dir, const std::string& name, size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    testing_support::write_file(dir / name, bytes);
    return (dir / name).string();
}

// An attachment whose source is a FileContent made by copy_of from a sample file named name plus
// .src, with dir/spool given as the spool directory.
AttachmentData spooled(const TempDir& dir, const std::string& name, size_t size) {
    AttachmentData a;
    a.file_name = name;
    a.set_source(
        mailhost::FileContent::copy_of(spool_sample(dir, name + ".src", size), dir / "spool"));
    return a;
}

const std::vector<Case>& cases() {
    // Built once, on first call. The instantiation and every test body call cases(), so indices
    // always name the same case, and directory-dependent work waits until make runs.
    static const std::vector<Case> all = [] {
        std::vector<Case> c;
        // make is taken as auto so each lambda converts into the std::function field when pushed.
        const auto add = [&c](std::string name, bool direct, auto make) {
            c.push_back({std::move(name), make, direct});
        };
        add("a plain note", true, [](const TempDir&) { return note(); });
        add("an empty body", true, [](const TempDir&) { return note(""); });
        add("a body with CR bytes", true, [](const TempDir&) { return note("a\r\nb\r\n"); });
        add("a body without a final line break", true,
            [](const TempDir&) { return note("no end"); });
        add("a body with a NUL", false,
            [](const TempDir&) { return note(std::string("a\0b\n", 4)); });
        // Lengths around 998, the standard line limit, and around 100000. The flag expects lines
        // up to 100000 characters to be taken and 100001 to be left to GMime.
        for (const size_t length : {998, 999, 1000, 2200, 100000, 100001}) {
            add("a body with a line of " + std::to_string(length) + " characters", length <= 100000,
                [length](const TempDir&) { return note(std::string(length, 'x') + "\n"); });
        }
        // A line starting with From, a lone dot and a line shaped like a delimiter, all in the
        // body, are expected to be taken.
        add("a body with a line that begins with From", true,
            [](const TempDir&) { return note("x\nFrom here\n.\n--x\n"); });
        add("a body with tabs and trailing blanks", true,
            [](const TempDir&) { return note("a\tb  \n  \n"); });
        add("a non-ASCII body", false, [](const TempDir&) { return note("gr\xc3\xbc\xc3\x9f\n"); });
        // Long enough that GMime folds it more than once; the direct writer must fold at the same
        // places.
        add("a long subject", true, [](const TempDir&) {
            auto m = note();
            m.set_header("Subject",
                         "This subject is long enough that GMime has to fold it onto "
                         "a second line and then a third one when it goes on and on");
            return m;
        });
        add("a non-ASCII subject", false, [](const TempDir&) {
            auto m = note();
            m.set_header("Subject", "Gr\xc3\xbc\xc3\x9f Gott");
            return m;
        });
        // Leading, doubled and trailing blanks in a subject are expected to be left to GMime.
        add("a subject with blanks around it", false, [](const TempDir&) {
            auto m = note();
            m.set_header("Subject", "  two  blanks ");
            return m;
        });
        add("a subject with an encoded word", false, [](const TempDir&) {
            auto m = note();
            m.set_header("Subject", "=?utf-8?q?x?=");
            return m;
        });
        add("a non-ASCII display name", false, [](const TempDir&) {
            auto m = note();
            m.set_header("From", "J\xc3\xb6rg <j@example.org>");
            return m;
        });
        add("a quoted display name with a comma", true, [](const TempDir&) {
            auto m = note();
            m.set_header("From", "\"Smith, John\" <j@example.org>");
            return m;
        });
        add("a quoted display name with a dot", true, [](const TempDir&) {
            auto m = note();
            m.set_header("From", "\"John Q. Public\" <j@example.org>");
            return m;
        });
        // Display names holding dots, apostrophes, underscores and bracket characters, quoted or
        // not, all expected to be taken.
        add("display names with and without specials", true, [](const TempDir&) {
            auto m = note();
            m.set_header("From", "Dr. No <n@x.org>");
            m.set_header("Reply-To", "\".k x\" <k@x.org>, a.b c <a@x.org>");
            m.set_header("To", "O'Brien <o@x.org>, \"A_b-c\" <a@x.org>, \"x/y=z #1!\" <b@x.org>");
            m.set_header("Cc", "\"<odd> (one) [two]: a;b@c\" <c@x.org>");
            return m;
        });
        // A comment, a colon in an unquoted name, and an escaped quote inside a quoted name;
        // expected to be declined.
        add("display names that do not parse plainly", false, [](const TempDir&) {
            auto m = note();
            m.set_header("To", "a (comment) <a@x.org>, b:c <b@x.org>, \"q\\\"uote\" <q@x.org>");
            m.set_header("Cc", ".k abc <k@x.org>");
            return m;
        });
        add("a display name that looks encoded", false, [](const TempDir&) {
            auto m = note();
            m.set_header("To", "\"=?utf-8?q?J=C3=B6rg?=\" <j@example.org>");
            return m;
        });
        add("references and a reply id", true, [](const TempDir&) {
            auto m = note();
            m.set_header("References", "<a.1@example.org> <b.2@example.org>");
            m.set_header("In-Reply-To", "<b.2@example.org>");
            return m;
        });
        // Six ids joined by single spaces are too long for one line, and this message is expected
        // to be declined.
        add("references too long for one line", false, [](const TempDir&) {
            auto m = note();
            std::string refs;
            for (int i = 0; i < 6; ++i)
                refs += (i ? " " : "") + std::string("<part") + std::to_string(i) + "@example.org>";
            m.set_header("References", refs);
            return m;
        });
        add("a group", false, [](const TempDir&) {
            auto m = note();
            m.set_header("To", "friends: a@example.org, b@example.org;");
            return m;
        });
        add("several To addresses and a Cc", true, [](const TempDir&) {
            auto m = note();
            m.set_header("To", "a@example.org,Bob Smith <bob@example.org> , \"Carl\" <c@x.org>");
            m.set_header("Cc", "d.e@example.org");
            return m;
        });
        // Eight addresses joined by commas overflow one line; expected to be declined.
        add("a To list too long for one line", false, [](const TempDir&) {
            auto m = note();
            std::string to;
            for (int i = 0; i < 8; ++i)
                to += (i ? ", " : "") + std::string("person") + std::to_string(i) + "@example.org";
            m.set_header("To", to);
            return m;
        });
        add("an address without a display name in brackets", false, [](const TempDir&) {
            auto m = note();
            m.set_header("To", "<a@example.org>");
            return m;
        });
        add("an address field that does not parse", false, [](const TempDir&) {
            auto m = note();
            m.set_header("To", "not an address");
            return m;
        });
        add("Resent fields", true, [](const TempDir&) {
            auto m = note();
            m.set_header("Resent-From", "Ann <ann@example.org>");
            m.set_header("Resent-To", "bob@example.org");
            m.set_header("Resent-Date", "Tue, 2 Jan 2024 10:00:00 +0000");
            return m;
        });
        add("lower-case field names", true, [](const TempDir&) {
            MessageData m;
            m.headers = {{"from", "a@example.org"}, {"subject", "hi"}, {"message-id", "<x@y>"}};
            m.body = "b\n";
            return m;
        });
        add("no Date and no Message-ID", true, [](const TempDir&) {
            MessageData m;
            m.body = "b\n";
            return m;
        });
        add("an empty header value", false, [](const TempDir&) {
            auto m = note();
            m.headers.emplace_back("X-Empty", "");
            return m;
        });
        // A value with a raw LF inside is expected to be taken.
        add("a header value with a line break", true, [](const TempDir&) {
            auto m = note();
            m.headers.emplace_back("X-Broken", "one\ntwo");
            return m;
        });
        // Received and References added with emplace_back beside the set fields; expected to be
        // declined.
        add("kept fields of other kinds", false, [](const TempDir&) {
            auto m = note();
            m.headers.emplace_back("Received", "from a by b; Mon, 1 Jan 2024 10:00:00 +0000");
            m.headers.emplace_back("References", "<a@b> <c@d>");
            return m;
        });
        add("ids of odd forms", false, [](const TempDir&) {
            auto m = note();
            m.set_header("Message-ID", "no-brackets@example.org");
            m.set_header("References", "<a@b@example.org> <@x> <y@>");
            return m;
        });
        // Fields set through set_field, plus named properties holding an integer, a boolean, a
        // string and an empty Variant.
        add("X-Trimly fields and named properties", true, [](const TempDir&) {
            auto m = note();
            m.set_field("message-class", "IPM.Note");
            m.set_field("billing", "Project 12");
            m.named.push_back({mailhost::kPublicStrings, "Incoming Original Attachments",
                               platform::Variant(334430)});
            m.named.push_back({mailhost::kPublicStrings, "Flag", platform::Variant(true)});
            m.named.push_back(
                {mailhost::kPublicStrings, "Note", platform::Variant(std::string("a b"))});
            m.named.push_back({mailhost::kPublicStrings, "Empty", platform::Variant()});
            return m;
        });
        add("html only", true, [](const TempDir&) {
            auto m = note("");
            m.html = "<p>hi</p>\n";
            return m;
        });
        add("html and text", true, [](const TempDir&) {
            auto m = note();
            m.html = "<html><body>hi</body></html>";
            return m;
        });
        // Two attachments whose content ids the HTML refers to, one of them without a name, plus
        // an unrelated text file.
        add("related pictures by content id", true, [](const TempDir&) {
            auto m = note();
            m.html = "<img src=\"cid:logo1\"><img src=\"cid:b\">";
            auto logo = attachment("logo.gif", std::string(2000, 'G'));
            logo.content_id = "logo1";
            auto b = attachment("", "PNG", "image/png");
            b.content_id = "b@x.org";
            m.attachments = {logo, b, attachment("report.txt", "r\n")};
            return m;
        });
        // Covers a name with content, nameless attachments that only have a type, a single NUL
        // byte and empty content.
        add("attachments with and without names", true, [](const TempDir&) {
            auto m = note();
            m.attachments = {attachment("report.pdf", "%PDF"), attachment("", "abc", "image/png"),
                             attachment("", "text", "text/plain"),
                             attachment("data.bin", std::string(1, '\0')),
                             attachment("empty.txt", "")};
            return m;
        });
        add("an attachment with a display name", true, [](const TempDir&) {
            auto m = note();
            auto a = attachment("a.txt", "x");
            a.display_name = "The figures";
            m.attachments = {a};
            return m;
        });
        add("an attachment name with blanks", true, [](const TempDir&) {
            auto m = note();
            m.attachments = {attachment("my report.pdf", "x")};
            return m;
        });
        // Punctuation that needs quoting in a parameter, expected to be taken; the double quote in
        // the next case is expected to be declined.
        add("attachment names with punctuation", true, [](const TempDir&) {
            auto m = note();
            for (const char* name : {"a(b).pdf", "a,b.pdf", "a;b.pdf", "it's.pdf", "a=b.pdf",
                                     "a@b.pdf", "a~b!#$%&+^`{|}.pdf"})
                m.attachments.push_back(attachment(name, "x"));
            return m;
        });
        add("an attachment name with a quote", false, [](const TempDir&) {
            auto m = note();
            m.attachments = {attachment("say \"hi\".txt", "x")};
            return m;
        });
        add("a non-ASCII attachment name", false, [](const TempDir&) {
            auto m = note();
            m.attachments = {
                attachment("b\xc3\xbc"
                           "cher.pdf",
                           "x")};
            return m;
        });
        add("a long attachment name", false, [](const TempDir&) {
            auto m = note();
            m.attachments = {attachment(std::string(70, 'n') + ".pdf", "x")};
            return m;
        });
        // Attachment types that would name a container, plus a type with no slash, are all
        // expected to be taken.
        add("multipart and message types", true, [](const TempDir&) {
            auto m = note();
            m.attachments = {attachment("a.eml", "x", "message/rfc822"),
                             attachment("b", "y", "multipart/mixed"),
                             attachment("c", "z", "noslash")};
            return m;
        });
        add("an upper-case type", false, [](const TempDir&) {
            auto m = note();
            m.attachments = {attachment("a.pdf", "x", "Application/PDF")};
            return m;
        });
        // An OLE attachment with a content id is expected to be taken, while the link and embedded
        // kinds below are expected to be declined.
        add("an OLE attachment", true, [](const TempDir&) {
            auto m = note();
            auto a = attachment("object.bin", "ole");
            a.method = AttachMethod::Ole;
            a.content_id = "ole1";
            m.attachments = {a};
            return m;
        });
        add("a link attachment", false, [](const TempDir&) {
            auto m = note();
            AttachmentData a;
            a.method = AttachMethod::Link;
            a.file_name = "plan.doc";
            a.link_path = "/srv/plan.doc";
            a.link_seal = "seal";
            m.attachments = {a};
            return m;
        });
        add("an embedded message", false, [](const TempDir&) {
            auto m = note();
            AttachmentData a;
            a.method = AttachMethod::Embedded;
            a.embedded = std::make_shared<MessageData>(note("inner\n"));
            m.attachments = {a};
            return m;
        });
        // Spooled sizes of 100000, 0 and 1 bytes, at the edges of empty and one-byte files.
        add("spooled attachments", true, [](const TempDir& dir) {
            auto m = note();
            m.attachments = {spooled(dir, "report.zip", 100000), spooled(dir, "empty.zip", 0),
                             spooled(dir, "one.zip", 1)};
            return m;
        });
        add("attachments read from a message", true, [](const TempDir&) {
            auto m = note();
            m.html = "<img src=\"cid:p\">";
            auto p = attachment("p.gif", std::string(3000, 'p'));
            p.content_id = "p";
            m.attachments = {p, attachment("doc.txt", "doc\n"), attachment("none.bin", "")};
            return reread(m);
        });
        // A reread message plus a newly spooled attachment and a set field; expected to be taken.
        add("a message read back with a new attachment", true, [](const TempDir& dir) {
            auto m = note();
            m.attachments = {attachment("doc.txt", std::string(5000, 'd'))};
            auto read = reread(m);
            read.attachments.push_back(spooled(dir, "doc.zip", 4000));
            read.set_field("compressed", "1");
            return read;
        });
        return c;
    }();
    return all;
}

// The parameter is an index into cases(), which keeps the std::function-holding Case out of
// gtest's parameter handling and lets the name generator look the case up.
class WriteBothWays : public ::testing::TestWithParam<size_t> {};

TEST_P(WriteBothWays, TheDirectWriterGivesGMimesBytesOrLeavesTheMessageToGMime) {
    // Each run gets its own TempDir, so spooled files from one case never reach another.
    const Case& c = cases()[GetParam()];
    TempDir dir;
    const auto out = both_ways(c.make(dir));
    // A required case that the direct writer declined fails here, showing GMime's output.
    if (c.direct) {
        ASSERT_TRUE(out.direct.has_value()) << "left to GMime:\n" << out.gmime;
    }
    // Cases not required to go direct must still match when they do.
    if (out.direct) {
        EXPECT_EQ(*out.direct, out.gmime);
    }
}

// The range ends at the current number of cases; cases() is static, so that number matches what
// the tests see when they run.
INSTANTIATE_TEST_SUITE_P(Cases, WriteBothWays, ::testing::Range<size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& param) {
                             return testing_support::case_name(cases()[param.param].name);
                         });

// Lines around the fold column, where GMime folds or does not: the direct writer either
// agrees or leaves the message to GMime.
TEST(WriteBothWaysBorders, FieldsAroundTheFoldColumnComeOutAsGMimeWritesThem) {
    // Lengths 60 through 99 move each field across the fold column, one character at a time.
    for (size_t len = 60; len < 100; ++len) {
        SCOPED_TRACE("length " + std::to_string(len));
        auto m = note();
        std::string subject;
        while (subject.size() < len) subject += (subject.empty() ? "" : " ") + std::string("ab");
        m.set_header("Subject", subject.substr(0, len));
        // The local part has len-30 characters, 30 at len 60, so the To line grows with len.
        m.set_header("To", "Some Name <" + std::string(len - 30, 'a') + "@example.org>, b@x.org");
        m.set_field("billing", std::string(len / 2, 'w') + " " + std::string(len / 2, 'v'));
        // The name has len-40 characters before .txt, 20 at len 60; the content id below has
        // len-20 characters before @x.
        auto a = attachment(std::string(len - 40, 'n') + ".txt", "x");
        a.display_name = subject.substr(0, len);
        a.content_id = std::string(len - 20, 'c') + "@x";
        m.attachments = {a};
        const auto out = both_ways(m);
        // Declining is allowed here; only a taken message is compared.
        if (out.direct) {
            EXPECT_EQ(*out.direct, out.gmime);
        }
    }
}

// Random messages: every piece drawn from parts that are plain, tricky or outright odd.
class RandomMessages {
  public:
    // Keeps a reference to dir, so dir must outlive this object. Spooled sample files and the
    // spool directory are created in it.
    explicit RandomMessages(unsigned seed, const TempDir& dir) : rng_(seed), dir_(dir) {}

    // Every draw advances rng_, so one seed always yields the same sequence of messages. Changing
    // any probability or the order of draws changes every later message.
    MessageData next() {
        MessageData m;
        // The first header is always present, though its name varies, including lower case.
        m.headers.emplace_back(pick({"From", "from", "Resent-From", "Sender"}), addresses());
        if (chance(80)) m.headers.emplace_back("To", addresses());
        if (chance(30)) m.headers.emplace_back("Cc", addresses());
        if (chance(90)) m.headers.emplace_back("Subject", words());
        if (chance(50)) m.headers.emplace_back("Date", "Wed, 16 Dec 2026 14:28:24 +0000");
        // One Message-ID in twenty lacks angle brackets.
        if (chance(50))
            m.headers.emplace_back("Message-ID", chance(95) ? pick({"<a.b@c>", "<x@y.org>"}) : "z");
        if (chance(30))
            m.headers.emplace_back(
                pick({"X-Mailer", "Thread-Topic", "X-A", "Importance", "Priority", "Sensitivity",
                      "User-Agent", "Organization", "Resent-Date", "x-lower"}),
                words());
        if (chance(20))
            m.headers.emplace_back(pick({"References", "In-Reply-To"}),
                                   chance(90) ? "<" + word() + "@example.org>" : words());
        if (chance(30)) m.set_field(pick({"message-class", "billing", "mileage"}), words());
        for (int n = static_cast<int>(number(3)); chance(30) && n > 0; --n)
            m.named.push_back({mailhost::kPublicStrings, words(), platform::Variant(words())});
        if (chance(85)) m.body = text();
        if (chance(40)) m.html = text();
        for (int n = static_cast<int>(number(4)); n > 0; --n) m.attachments.push_back(attach());
        // One message in five goes through GMime and the parser first, like messages that come
        // from a read folder.
        if (chance(20))
            return mailhost::parse_message(mailhost::gmime_message_text(m, kStamps, nullptr));
        return m;
    }

  private:
    // True for percent out of every 100 residues of a draw; 100 or more is always true.
    bool chance(int percent) { return static_cast<int>(rng_() % 100) < percent; }
    // Returns a value in [0, below); below must be nonzero.
    size_t number(size_t below) { return rng_() % below; }
    // Converts the chosen option to a std::string.
    std::string pick(std::initializer_list<const char*> options) {
        return *(options.begin() + number(options.size()));
    }
    // Mostly plain pieces, with now and then one that is odd in one way or another.
    std::string word() {
        static const std::string plain =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        // Header punctuation, backslash, tab, CR, a control byte and non-ASCII bytes.
        static const std::string odd = ".,;:\"'<>()[]@=?-_/\\\t\r\x01\xc3\xa9";
        std::string w;
        const size_t len = 1 + number(chance(2) ? 90 : 12);
        const bool with_odd = chance(3);
        for (size_t i = 0; i < len; ++i)
            w += with_odd && chance(30) ? odd[number(odd.size())] : plain[number(plain.size())];
        return w;
    }
    // One to six words, or up to 25 three times in ten; one join in a hundred uses two spaces.
    std::string words() {
        std::string s;
        for (size_t n = 1 + number(chance(30) ? 25 : 6); n > 0; --n)
            s += (s.empty() ? "" : (chance(99) ? " " : "  ")) + word();
        return s;
    }
    std::string address() {
        // Three domains in a hundred are malformed.
        const std::string spec =
            word() + "@" + (chance(97) ? pick({"example.org", "x.y", "h"}) : "bad..dot");
        // Five addresses in a hundred are a bare bracketed spec or a lone word.
        if (chance(5)) return chance(50) ? "<" + spec + ">" : word();
        // Otherwise the address is a plain spec, an unquoted display name or a quoted one, each
        // equally likely.
        switch (number(3)) {
            case 0:
                return spec;
            case 1:
                return words() + " <" + spec + ">";
            default:
                return "\"" + words() + "\" <" + spec + ">";
        }
    }
    std::string addresses() {
        std::string s = address();
        // Usually zero or one extra address, up to seven in one list out of ten, joined with
        // varying spacing.
        for (size_t n = number(chance(10) ? 8 : 2); n > 0; --n)
            s += pick({", ", ",", " , "}) + address();
        return s;
    }
    std::string text() {
        std::string t;
        // Up to seven lines. Three in a hundred hold 800 to 1199 characters, longer than the
        // standard line limit, and three in a hundred end in CRLF.
        for (size_t n = number(8); n > 0; --n) {
            if (chance(3)) {
                t += std::string(800 + number(400), 'x');
            } else {
                t += words();
            }
            t += chance(3) ? "\r\n" : "\n";
        }
        // Sometimes a final line without a line break, and rarely a NUL.
        if (chance(5)) t += words();
        if (chance(1)) t += std::string(1, '\0');
        return t;
    }
    AttachmentData attach() {
        // Kind 0 of 30 is an embedded message, kinds 1 to 3 are spooled files and the rest hold
        // their content in memory.
        const size_t kind = number(30);
        if (kind == 0) {
            AttachmentData a;
            a.method = AttachMethod::Embedded;
            a.embedded = std::make_shared<MessageData>();
            a.embedded->body = text();
            return a;
        }
        AttachmentData a;
        if (kind < 4) {
            // spooled_ numbers the names, so sample files in dir_ never overwrite one another
            // within a generator.
            a.file_name = "s" + std::to_string(++spooled_) + ".zip";
            a.set_source(mailhost::FileContent::copy_of(
                spool_sample(dir_, a.file_name, number(3) * 3000 + number(60)), dir_ / "spool"));
        } else {
            a.file_name = chance(90) ? word() + pick({".pdf", ".gif", ".txt", "", ".tar.gz"}) : "";
            // In-memory content runs 0 to 199 bytes, or 0 to 19999 one time in ten.
            a.set_content(std::string(number(chance(10) ? 20000 : 200), 'c'));
        }
        if (chance(10))
            a.mime_type = pick({"image/png", "text/plain", "text/html", "Text/Plain",
                                "message/rfc822", "application/x-thing+zip"});
        if (chance(40)) a.content_id = chance(95) ? word() : words();
        if (chance(10)) a.display_name = chance(50) ? a.file_name : words();
        // Three in a hundred become OLE after all other fields are set.
        if (chance(3)) a.method = AttachMethod::Ole;
        return a;
    }

    std::mt19937 rng_;
    const TempDir& dir_;
    int spooled_ = 0;
};

TEST(WriteBothWaysRandom, ThousandsOfDrawnMessagesComeOutAsGMimeWritesThem) {
    // The same messages in every run, so that a run's result is the code's; another seed
    // draws others (a search for differences runs it with many).
    const char* given = std::getenv("TRIMLY_WRITE_SEED");
    // An environment variable can replace the seed. A value strtoul cannot convert parses as 0,
    // which is itself a valid seed.
    const unsigned seed =
        given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : 20261216u;
    // Puts the seed in every failure, so the run can be repeated with the same messages.
    SCOPED_TRACE("seed " + std::to_string(seed) + " (TRIMLY_WRITE_SEED=" + std::to_string(seed) +
                 " draws the same messages)");
    TempDir dir;
    // random borrows dir, declared just before, which outlives it.
    RandomMessages random(seed, dir);
    int direct = 0;
    for (int i = 0; i < 3000; ++i) {
        const auto out = both_ways(random.next());
        // Declined messages are skipped; only the count of taken ones is checked after the loop.
        if (!out.direct) continue;
        ++direct;
        // Stops at the first mismatch and names the message's index in the drawn sequence.
        ASSERT_EQ(*out.direct, out.gmime) << "message " << i;
    }
    // The drawn parts are plain often enough that the direct writer takes a share.
    EXPECT_GT(direct, 300) << direct << " of 3000 went the direct way";
}

// Messages as they come from other programs (the reader's corpus), read and written again as a
// folder run writes a changed one.
TEST(WriteBothWaysFixtures, MessagesReadFromFixturesAndTheCorpusGoBackAsGMimeWritesThem) {
    std::vector<std::filesystem::path> files;
    // Recurses into subdirectories and keeps only regular files.
    for (const auto& e : std::filesystem::recursive_directory_iterator(FUZZ_SEEDS))
        if (e.is_regular_file()) files.push_back(e.path());
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        MessageData m;
        try {
            m = mailhost::parse_message(testing_support::read_file(file));
        } catch (const mailhost::ParseError&) {
            // Input the parser refuses cannot be written back, so it is skipped.
            continue;  // not a message; the reader's tests cover it
        }
        // No requirement to take these; only a taken message is compared.
        const auto out = both_ways(m);
        if (out.direct) {
            EXPECT_EQ(*out.direct, out.gmime);
        }
    }
}

}  // namespace

namespace {

// The benchmarks' folder, read back and changed as a folder run changes a message: its
// documents replaced by one spooled zip, a field of ours set. Every one of them goes the
// direct way, and as GMime writes it.
TEST(WriteBothWaysBenchFolder, TheBenchmarkFoldersMessagesReadAndChangedGoTheDirectWay) {
    TempDir dir;
    // The profile lives in the temporary directory, so the store and folder vanish with it.
    mailhost::Profile profile(dir / "profile");
    auto& store = profile.default_store();
    auto& inbox = *store.default_folder(6);
    // Fills the folder with 60 messages; the listing must then return exactly that many.
    bench_support::fill_folder(store, inbox, 60);
    const auto files = store.list(inbox, false);
    ASSERT_EQ(files.size(), 60u);
    for (const auto& file : files) {
        SCOPED_TRACE(file.path.string());
        auto m = mailhost::parse_message(mailhost::read_all(file.path));
        auto out = both_ways(m);
        // Unlike the other tests, every benchmark message must be taken.
        ASSERT_TRUE(out.direct.has_value()) << out.gmime;
        EXPECT_EQ(*out.direct, out.gmime);
        // Messages with exactly two attachments are changed: both are replaced by one spooled file
        // with an explicit type, a field is set, and the result must also be taken and match.
        if (m.attachments.size() == 2) {
            m.attachments.clear();
            m.attachments.push_back(spooled(dir, "report.zip", 3000));
            m.attachments.back().mime_type = "application/zip";
            m.set_field("compressed", "1");
            out = both_ways(m);
            ASSERT_TRUE(out.direct.has_value()) << out.gmime;
            EXPECT_EQ(*out.direct, out.gmime);
        }
    }
}

}  // namespace
