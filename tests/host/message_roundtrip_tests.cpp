// Whatever the reader accepts, the writer writes back as a message the reader accepts
// again, with the same bodies and attachments: received mail never disappears because
// it was opened and saved.
#include <fcntl.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "host/store/file_content.h"
#include "host/store/message.h"
#include "host/store/store.h"
#include "host/store/text_util.h"
#include "platform/base/posix.h"
#include "tests/host/host_fixture.h"
#include "tests/support/message_file_changes.h"
#include "tests/support/testing.h"

namespace host_tests {
namespace {

using mailhost::MessageData;

struct ReceivedCase {
    const char* label;
    std::string text;
};

class ReceivedHeaderOrder : public HostTest, public ::testing::WithParamInterface<ReceivedCase> {};

// The fields before the 8-bit one are the writer's own (MIME-Version, Content-) or
// dropped when empty (Subject), which once left the 8-bit field first in the file.
TEST_P(ReceivedHeaderOrder, MessageIsStillListedAfterItWasSaved) {
    fs::path inbox_dir;
    {
        mailhost::Profile profile(profile_dir());
        inbox_dir = profile.default_store().default_folder(6)->dir;
    }
    testing_support::write_file(inbox_dir / "cur" / "1700000000.M1P1Q1.elsewhere:2,S",
                                GetParam().text);
    {
        auto host = start();
        auto items = host->items(host->default_folder(th::olFolderInbox));
        ASSERT_EQ(items.size(), 1u);
        items[0]->set_Mileage("saved");
        items[0]->Save();
        EXPECT_TRUE(
            mailhost::starts_with_header(testing_support::read_file(items[0]->file()->path)));
    }
    auto host = start();
    auto items = host->items(host->default_folder(th::olFolderInbox));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->Body(), "body\n");
    EXPECT_EQ(items[0]->Mileage(), "saved");
    EXPECT_TRUE(host->profile().problems().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ReceivedHeaderOrder,
    ::testing::Values(
        ReceivedCase{"mime_version_first", "MIME-Version: 1.0\nX-Caf\xe9: 1\n\nbody\n"},
        ReceivedCase{"content_field_first", "Content-Type: text/plain\nX-Caf\xc3\xa9: 1\n\nbody\n"},
        ReceivedCase{"empty_subject_first", "Subject:\nX-Caf\xe9: 1\n\nbody\n"}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

// The writer once wrote every body with LF line ends and a final line break, so a body
// without one, or with CR bytes, changed at every save (an embedded message's with it).
TEST(MessageRoundTrip, TextBodiesKeepTheirLineEnds) {
    MessageData inner;
    inner.body = "inner";
    MessageData m;
    m.body = "caf\xc3\xa9\r\r\nno final line break";
    m.html = "<p>x</p>";
    mailhost::AttachmentData a;
    a.method = mailhost::AttachMethod::Embedded;
    a.embedded = std::make_shared<MessageData>(inner);
    m.attachments.push_back(a);
    const MessageData again = mailhost::parse_message(mailhost::write_message(m));
    EXPECT_EQ(again.body, m.body);
    EXPECT_EQ(again.html, m.html);
    ASSERT_EQ(again.attachments.size(), 1u);
    ASSERT_TRUE(again.attachments[0].embedded);
    EXPECT_EQ(again.attachments[0].embedded->body, "inner");
}

// Found by fuzzing: a broken container read as a leaf part came back as a container,
// and the attachment was gone.
TEST(MessageRoundTrip, LeafWithAContainerTypeStaysOneAttachment) {
    MessageData m;
    m.body = "see\n";
    mailhost::AttachmentData a;
    a.mime_type = "multipart/alternative";
    a.set_content("--A\nnot really parts\n");
    m.attachments.push_back(a);
    const MessageData again = mailhost::parse_message(mailhost::write_message(m));
    ASSERT_EQ(again.attachments.size(), 1u);
    EXPECT_EQ(again.attachments[0].content(), "--A\nnot really parts\n");
}

// ---- the round-trip property over generated received messages ----

class Generator {
  public:
    explicit Generator(unsigned seed) : gen_(seed) {}

    // A message as another mail program might have sent it.
    std::string message() {
        std::string head;
        if (chance(3))
            head += pick({"MIME-Version: 1.0\n", "Subject:\n", "Content-Language: en\n"});
        const int fields = static_cast<int>(gen_() % 6);
        for (int i = 0; i < fields; ++i) head += field();
        const int attachments = static_cast<int>(gen_() % 4);
        const bool html = chance(3);
        head += "MIME-Version: 1.0\n";
        if (attachments == 0 && !html)
            return head + "Content-Type: text/plain; charset=utf-8\n\n" + words() + "\n";
        std::string body = "Content-Type: multipart/mixed; boundary=\"=b=\"\n\n";
        body += "--=b=\nContent-Type: text/plain; charset=utf-8\n\n" + words() + "\n";
        if (html)
            body += "--=b=\nContent-Type: text/html; charset=utf-8\n\n<p>" + words() + "</p>\n";
        for (int i = 0; i < attachments; ++i) body += attachment();
        return head + body + "--=b=--\n";
    }

  private:
    bool chance(unsigned one_in) { return gen_() % one_in == 0; }
    std::string pick(std::initializer_list<const char*> options) {
        auto it = options.begin();
        std::advance(it, gen_() % options.size());
        return *it;
    }
    std::string field() {
        const std::string name = pick({"Subject", "From", "To", "X-Mailer", "Comments", "Keywords",
                                       "X-Caf\xe9", "X-Caf\xc3\xa9", "X-\xff", "Content-Language"});
        const std::string value =
            pick({"plain words", "", "=?utf-8?q?Gr=C3=BC=C3=9Fe?=", "caf\xc3\xa9", "a@b.example",
                  "x\xe9y", "Ann <ann@example.org>, bob@example.org"});
        return name + ": " + value + "\n";
    }
    std::string words() {
        std::string s;
        const int n = 1 + static_cast<int>(gen_() % 12);
        for (int i = 0; i < n; ++i)
            s += pick({"attachment",
                       "Gr\xc3\xbc\xc3\x9f"
                       "e",
                       "the", "line\nbreak", "caf\xc3\xa9", "report"}) +
                 std::string(" ");
        return s;
    }
    std::string attachment() {
        std::string bytes;
        const int n = static_cast<int>(gen_() % 64);
        for (int i = 0; i < n; ++i) bytes += static_cast<char>(gen_());
        const std::string name = pick({"a.txt", "../../evil.txt", "caf\xc3\xa9.pdf",
                                       "=?utf-8?q?r=C3=A9sum=C3=A9.doc?=", "x y.bin"});
        return "--=b=\nContent-Type: application/octet-stream\n"
               "Content-Transfer-Encoding: base64\n"
               "Content-Disposition: attachment; filename=\"" +
               name + "\"\n\n" + base64(bytes) + "\n";
    }
    static std::string base64(const std::string& in) {
        static const char* table =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        size_t i = 0;
        for (; i + 2 < in.size(); i += 3) {
            const unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                               (static_cast<unsigned char>(in[i + 1]) << 8) |
                               static_cast<unsigned char>(in[i + 2]);
            for (int k = 18; k >= 0; k -= 6) out += table[(v >> k) & 63];
        }
        if (i + 1 == in.size()) {
            const unsigned v = static_cast<unsigned char>(in[i]) << 16;
            out += std::string{table[(v >> 18) & 63], table[(v >> 12) & 63], '=', '='};
        } else if (i + 2 == in.size()) {
            const unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                               (static_cast<unsigned char>(in[i + 1]) << 8);
            out += std::string{table[(v >> 18) & 63], table[(v >> 12) & 63], table[(v >> 6) & 63],
                               '='};
        }
        return out;
    }
    std::mt19937 gen_;
};

void expect_same_content(const MessageData& a, const MessageData& b, const std::string& shown) {
    EXPECT_EQ(a.body, b.body) << shown;
    EXPECT_EQ(a.html, b.html) << shown;
    ASSERT_EQ(a.attachments.size(), b.attachments.size()) << shown;
    for (size_t i = 0; i < a.attachments.size(); ++i) {
        EXPECT_EQ(a.attachments[i].file_name, b.attachments[i].file_name) << shown;
        EXPECT_EQ(a.attachments[i].content(), b.attachments[i].content()) << shown;
        EXPECT_EQ(a.attachments[i].method, b.attachments[i].method) << shown;
    }
    // Fields with empty values are not written; every other field comes back, in order.
    auto with_values = [](const MessageData& m) {
        auto h = m.headers;
        std::erase_if(h, [](const auto& f) { return f.second.empty(); });
        return h;
    };
    EXPECT_EQ(with_values(a), with_values(b)) << shown;
}

TEST(MessageRoundTrip, ReadRewriteReadKeepsBodiesAttachmentsAndFields) {
    int refused = 0;
    for (unsigned seed = 1; seed <= 400; ++seed) {
        const std::string received = Generator(seed).message();
        MessageData first;
        try {
            first = mailhost::parse_message(received);
        } catch (const mailhost::ParseError&) {
            ++refused;  // not a message to the reader; it stays as it is
            continue;
        }
        const std::string written = mailhost::write_message(first);
        ASSERT_TRUE(mailhost::starts_with_header(written)) << received << "\n----\n" << written;
        MessageData again;
        ASSERT_NO_THROW(again = mailhost::parse_message(written)) << written;
        // The writer adds a date and a message id when a message has none.
        MessageData expected = first;
        if (first.header("Date").empty()) expected.set_header("Date", again.header("Date"));
        if (first.header("Message-ID").empty())
            expected.set_header("Message-ID", again.header("Message-ID"));
        expect_same_content(expected, again, received + "\n----\n" + written);
        // A second rewrite reads the same again (its part boundaries are new).
        expect_same_content(again, mailhost::parse_message(mailhost::write_message(again)),
                            written);
        if (HasFailure()) break;
    }
    EXPECT_LT(refused, 100);  // most of them are messages
}

// A received link is written back as it came, a NUL in its body too: the writer once
// ended the whole message at that NUL and lost every part after it.
TEST(MessageRoundTrip, ANulInAReceivedLinkLosesNothingAfterIt) {
    using namespace std::string_literals;
    const std::string received =
        "MIME-Version: 1.0\nSubject: nul\nContent-Type: multipart/mixed; boundary=\"B\"\n\n"
        "--B\nContent-Type: text/plain\n\nbody\n"
        "--B\nContent-Type: message/external-body; access-type=local-file; name=\"/x/a.txt\"\n\n"
        "Content-Type: text/plain\x01\0x\n\n"
        "--B\nContent-Type: application/octet-stream\n"
        "Content-Disposition: attachment; filename=\"after.bin\"\n\nafter\n--B--\n"s;
    const MessageData first = mailhost::parse_message(received);
    ASSERT_EQ(first.attachments.size(), 2u);
    const std::string written = mailhost::write_message(first);
    const MessageData again = mailhost::parse_message(written);
    ASSERT_EQ(again.attachments.size(), 2u) << written;
    EXPECT_EQ(again.attachments[1].file_name, "after.bin");
    EXPECT_EQ(again.attachments[1].content(), first.attachments[1].content());
}

// An unnamed text attachment that an HTML body refers to stays an attachment: written
// inline beside that body, it once came back as the message's plain text.
TEST(MessageRoundTrip, AnUnnamedTextPartBesideAnHtmlBodyStaysAnAttachment) {
    MessageData m;
    m.set_header("Subject", "related text");
    m.html = "<p>see <a href=\"cid:p1\">the note</a></p>";
    mailhost::AttachmentData note;
    note.method = mailhost::AttachMethod::ByValue;
    note.mime_type = "text/plain";
    note.content_id = "p1";
    note.set_content("a note");
    m.attachments.push_back(note);
    const MessageData again = mailhost::parse_message(mailhost::write_message(m));
    EXPECT_EQ(again.body, "");
    ASSERT_EQ(again.attachments.size(), 1u);
    EXPECT_EQ(again.attachments[0].content(), "a note");
    EXPECT_EQ(again.attachments[0].content_id, "p1");
}

// Written straight to a file, a message reads back as the one written in memory does,
// also where a field of the writer's own must lead.
TEST(MessageRoundTrip, MessageWrittenToAFileReadsBackAsWrittenInMemory) {
    testing_support::TempDir dir;
    std::vector<std::string> received = {"MIME-Version: 1.0\nX-Caf\xe9: 1\n\nbody\n",
                                         "Subject:\nX-Caf\xe9: 1\n\nbody\n"};
    for (unsigned seed = 1; seed <= 100; ++seed) received.push_back(Generator(seed).message());
    for (const std::string& text : received) {
        MessageData m;
        try {
            m = mailhost::parse_message(text);
        } catch (const mailhost::ParseError&) {
            continue;
        }
        m.set_header("Date", "Mon, 1 Dec 2025 10:00:00 +0000");
        m.set_header("Message-ID", "<fixed@example.org>");
        const fs::path path = dir / "message";
        fs::remove(path);
        {
            platform::posix::Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
            ASSERT_TRUE(fd);
            mailhost::write_message(m, fd.get());
        }
        const std::string written = testing_support::read_file(path);
        ASSERT_TRUE(mailhost::starts_with_header(written)) << text << "\n----\n" << written;
        MessageData from_file, in_memory;
        ASSERT_NO_THROW(from_file = mailhost::parse_message(written)) << written;
        in_memory = mailhost::parse_message(mailhost::write_message(m));
        expect_same_content(in_memory, from_file, text + "\n----\n" + written);
        if (HasFailure()) break;
    }
}

// Spooled attachments go from their files into the message file as base64 of their
// own: every length of the last line and group, inside an embedded item too, reads back
// byte for byte, in lines a reader takes.
TEST(MessageRoundTrip, SpooledAttachmentsWrittenToAFileReadBackByteForByte) {
    testing_support::TempDir dir;
    std::mt19937 gen(7);
    auto spooled = [&](size_t size) {
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(gen());
        const fs::path source = dir / ("source" + std::to_string(size));
        testing_support::write_file(source, bytes);
        mailhost::AttachmentData a;
        a.file_name = "part" + std::to_string(size) + ".bin";
        a.set_source(mailhost::FileContent::copy_of(source, dir / "spool"));
        return std::make_pair(a, bytes);
    };
    MessageData inner;
    inner.body = "inner\n";
    MessageData m;
    m.body = "outer\n";
    std::vector<std::string> expected;
    for (size_t size : {0u, 1u, 2u, 3u, 56u, 57u, 58u, 114u, 1000003u}) {
        auto [a, bytes] = spooled(size);
        m.attachments.push_back(a);
        expected.push_back(bytes);
    }
    auto [nested, nested_bytes] = spooled(4097);
    inner.attachments.push_back(nested);
    mailhost::AttachmentData embedded;
    embedded.method = mailhost::AttachMethod::Embedded;
    embedded.embedded = std::make_shared<MessageData>(inner);
    m.attachments.push_back(embedded);

    {
        platform::posix::Fd fd(
            ::open((dir / "message").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd);
        mailhost::write_message(m, fd.get());
    }
    const std::string written = testing_support::read_file(dir / "message");
    for (std::string_view line : mailhost::split(written, '\n')) ASSERT_LE(line.size(), 998u);
    const MessageData again = mailhost::parse_message(written);
    ASSERT_EQ(again.attachments.size(), expected.size() + 1);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(again.attachments[i].file_name, m.attachments[i].file_name);
        EXPECT_TRUE(again.attachments[i].content() == expected[i]) << "attachment " << i;
    }
    ASSERT_TRUE(again.attachments.back().embedded);
    ASSERT_EQ(again.attachments.back().embedded->attachments.size(), 1u);
    EXPECT_TRUE(again.attachments.back().embedded->attachments[0].content() == nested_bytes);
    EXPECT_EQ(again.attachments.back().embedded->body, "inner\n");
}

// ---- parsing from the message's file ----

// Bodies, attachments byte for byte and their sizes, and embedded items all the way down
// (an embedded item's own bytes are written anew at each use, so it is compared by what
// it holds).
void expect_same_tree(const MessageData& a, const MessageData& b, const std::string& shown) {
    EXPECT_EQ(a.body, b.body) << shown;
    EXPECT_EQ(a.html, b.html) << shown;
    EXPECT_EQ(a.headers, b.headers) << shown;
    ASSERT_EQ(a.attachments.size(), b.attachments.size()) << shown;
    for (size_t i = 0; i < a.attachments.size(); ++i) {
        const auto& x = a.attachments[i];
        const auto& y = b.attachments[i];
        EXPECT_EQ(x.file_name, y.file_name) << shown;
        EXPECT_EQ(x.method, y.method) << shown;
        ASSERT_EQ(!x.embedded, !y.embedded) << shown;
        if (x.embedded) {
            expect_same_tree(*x.embedded, *y.embedded, shown);
            continue;
        }
        EXPECT_EQ(x.size(), y.size()) << shown;
        EXPECT_TRUE(x.content() == y.content()) << x.file_name << " in\n" << shown;
    }
}

// A message with an embedded item that has attachments of its own, and an attachment
// of every length of base64's last group.
std::string nested_message() {
    std::mt19937 gen(11);
    auto bytes_of = [&](size_t size) {
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(gen());
        return bytes;
    };
    MessageData inner;
    inner.set_header("Subject", "inner");
    inner.body = "inner body\n";
    inner.html = "<p>inner</p>";
    mailhost::AttachmentData deep;
    deep.file_name = "deep.bin";
    deep.set_content(bytes_of(70001));
    inner.attachments.push_back(deep);
    MessageData m;
    m.set_header("Subject", "outer");
    m.body = "outer body\n";
    for (size_t size : {0u, 1u, 2u, 3u, 57u, 200003u}) {
        mailhost::AttachmentData a;
        a.file_name = "part" + std::to_string(size) + ".bin";
        a.set_content(bytes_of(size));
        m.attachments.push_back(a);
    }
    mailhost::AttachmentData embedded;
    embedded.method = mailhost::AttachMethod::Embedded;
    embedded.embedded = std::make_shared<MessageData>(inner);
    m.attachments.push_back(embedded);
    return mailhost::write_message(m);
}

// Read from its file (the attachments left there, or the whole file in memory below the
// size limit), a message reads as the same bytes parsed in memory do.
TEST(MessageFromFile, ReadsAsFromMemory) {
    testing_support::TempDir dir;
    std::vector<std::string> received = {nested_message()};
    for (unsigned seed = 1; seed <= 60; ++seed) received.push_back(Generator(seed).message());
    for (const std::string& text : received) {
        const fs::path path = dir / "message";
        testing_support::write_file(path, text);
        MessageData in_memory;
        try {
            in_memory = mailhost::parse_message(text);
        } catch (const mailhost::ParseError&) {
            EXPECT_THROW(mailhost::parse_message_file(path, 0), mailhost::ParseError);
            continue;
        }
        for (std::uint64_t in_memory_below : {std::uint64_t{0}, mailhost::kParseInMemoryBelow}) {
            const MessageData from_file = mailhost::parse_message_file(path, in_memory_below);
            expect_same_tree(in_memory, from_file, text);
        }
        if (HasFailure()) break;
    }
}

TEST(MessageFromFile, ANonMessageIsRefusedAsInMemory) {
    testing_support::TempDir dir;
    testing_support::write_file(dir / "notes", "just some words\nno: header first\n");
    EXPECT_THROW(mailhost::parse_message_file(dir / "notes", 0), mailhost::ParseError);
    EXPECT_THROW(mailhost::parse_message_file(dir / "missing", 0), platform::HostError);
}

class MessageFileChanges : public ::testing::TestWithParam<testing_support::MessageFileChange> {};

// The parts read from the file that was read: one removed or renamed (flagged) still
// reads as listed; one rewritten in place is refused, not read half old, half new.
TEST_P(MessageFileChanges, AttachmentsReadAsListedOrFailClearly) {
    testing_support::TempDir dir;
    const std::string text = nested_message();
    const MessageData expected = mailhost::parse_message(text);
    const fs::path path = dir / "message";
    testing_support::write_file(path, text);
    const MessageData listed = mailhost::parse_message_file(path, 0);
    GetParam().change(path);
    const auto& big = listed.attachments[5];
    const auto& deep = listed.attachments.back().embedded->attachments[0];
    if (GetParam().reads_as_listed) {
        EXPECT_TRUE(big.content() == expected.attachments[5].content());
        EXPECT_EQ(deep.size(), 70001);
        return;
    }
    for (const mailhost::AttachmentData* a : {&big, &deep}) {
        try {
            (void)a->size();
            ADD_FAILURE() << "size of a rewritten file";
        } catch (const platform::HostError& e) {
            EXPECT_EQ(e.number, mailhost::kObjectChanged);
            EXPECT_NE(e.description.find("changed by another program"), std::string::npos);
        }
        EXPECT_THROW((void)a->content(), platform::HostError);
        platform::posix::Fd out(::open((dir / "out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600));
        EXPECT_THROW(a->write_to(out.get()), platform::HostError);
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, MessageFileChanges,
                         ::testing::ValuesIn(testing_support::message_file_changes()),
                         [](const auto& test_info) { return std::string(test_info.param.label); });

}  // namespace
}  // namespace host_tests
