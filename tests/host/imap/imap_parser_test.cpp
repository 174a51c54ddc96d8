// What the server's answers are read as, without a server: responses with literals split
// across lines, status lines with their codes, and the attachments a BODYSTRUCTURE shows.
#include <gtest/gtest.h>

#include <deque>

#include "host/imap/body_structure.h"
#include "host/imap/imap_account.h"
#include "host/imap/imap_response.h"
#include "platform/base/host_error.h"

namespace {

using mailhost::imap::Response;
using mailhost::imap::Value;

// The bytes of a conversation, read as the connection would read them.
class Script : public mailhost::imap::ResponseSource {
  public:
    explicit Script(std::string bytes) : bytes_(std::move(bytes)) {}
    std::string read_line() override {
        const size_t end = bytes_.find("\r\n", pos_);
        if (end == std::string::npos) throw platform::HostError(57, "ended");
        std::string line = bytes_.substr(pos_, end - pos_);
        pos_ = end + 2;
        return line;
    }
    void read_bytes(std::uint64_t n, std::string& out) override {
        if (pos_ + n > bytes_.size()) throw platform::HostError(57, "ended");
        out.append(bytes_, pos_, n);
        pos_ += n;
    }
    void read_to(std::uint64_t n, const std::function<void(std::string_view)>& sink) override {
        std::string piece;
        read_bytes(n, piece);
        sink(piece);
    }

  private:
    std::string bytes_;
    size_t pos_ = 0;
};

TEST(ImapResponses, ReadWithTheirLiteralsCodesAndNestedLists) {
    Script s(
        "* 12 FETCH (UID 7 FLAGS (\\Seen $Label) BODY[HEADER.FIELDS (SUBJECT)] {15}\r\n"
        "Subject: Hi\r\n\r\n ENVELOPE (NIL \"a \\\"q\\\" b\" NIL))\r\n"
        "t3 OK [APPENDUID 38505 3955] APPEND completed\r\n"
        "+ go ahead\r\n"
        "* OK [UIDVALIDITY 3857529045] UIDs valid\r\n");
    const Response fetch = mailhost::imap::read_response(s);
    EXPECT_EQ(fetch.name(), "FETCH");
    ASSERT_EQ(fetch.values.size(), 3u);
    const Value& items = fetch.values[2];
    EXPECT_EQ(items.at(1).number(), 7u);
    EXPECT_TRUE(items.at(3).at(0).is("\\seen"));
    EXPECT_EQ(items.at(4).str(), "BODY[HEADER.FIELDS (SUBJECT)]");
    EXPECT_EQ(items.at(5).str(), "Subject: Hi\r\n\r\n");
    EXPECT_TRUE(items.at(7).at(0).is_nil());
    EXPECT_EQ(items.at(7).at(1).str(), "a \"q\" b");

    const Response done = mailhost::imap::read_response(s);
    EXPECT_EQ(done.kind, Response::Kind::Tagged);
    EXPECT_EQ(done.tag, "t3");
    EXPECT_EQ(done.status, "OK");
    EXPECT_EQ(done.code, "APPENDUID 38505 3955");
    EXPECT_EQ(done.text, "APPEND completed");
    EXPECT_EQ(mailhost::imap::read_response(s).kind, Response::Kind::Continuation);
    EXPECT_EQ(mailhost::imap::read_response(s).code, "UIDVALIDITY 3857529045");
}

TEST(ImapResponses, ALargeLiteralGoesToTheSpoolNotIntoMemory) {
    const std::string body(mailhost::imap::kSpoolLiteralFrom + 10, 'b');
    Script s("* 1 FETCH (UID 4 BODY[] {" + std::to_string(body.size()) + "}\r\n" + body + ")\r\n");
    std::string spooled;
    const std::function<void(std::string_view)> spool = [&](std::string_view p) {
        spooled.append(p);
    };
    const Response r = mailhost::imap::read_response(s, &spool);
    EXPECT_EQ(spooled, body);
    EXPECT_EQ(r.values[2].at(3).spooled, body.size());
    EXPECT_TRUE(r.values[2].at(3).str().empty());
}

TEST(ImapResponses, BrokenAnswersAreErrorsNotGuesses) {
    for (const char* broken : {"* 1 FETCH (UID 4\r\n", "* LIST (\\HasNoChildren) \"/ INBOX\r\n",
                               "* 1 FETCH (BODY[] {12x}\r\n", "untagged-without-space\r\n",
                               "t1 FETCH (UID 1)\r\n", "* 1 FETCH (UID 1))\r\n"}) {
        SCOPED_TRACE(broken);
        Script s(broken);
        EXPECT_THROW(mailhost::imap::read_response(s), platform::HostError);
    }
}

struct StructureCase {
    const char* what;
    const char* structure;
    std::vector<std::pair<std::string, std::string>> attachments;  // name, kind
};

class BodyStructures : public ::testing::TestWithParam<StructureCase> {};

TEST_P(BodyStructures, ShowTheAttachmentsTheHostWouldList) {
    const auto values = mailhost::imap::parse_values(GetParam().structure);
    ASSERT_EQ(values.size(), 1u);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& a : mailhost::imap::attachments_of(values[0]))
        got.emplace_back(a.name, a.kind);
    EXPECT_EQ(got, GetParam().attachments);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BodyStructures,
    ::testing::Values(
        StructureCase{"plain text alone",
                      R"(("text" "plain" ("charset" "utf-8") NIL NIL "7bit" 12 1 NIL NIL NIL NIL))",
                      {}},
        StructureCase{
            "bodies in alternative, a file and an RFC 2231 name",
            R"(((("text" "plain" NIL NIL NIL "7bit" 5 1 NIL NIL NIL NIL)("text" "html" NIL NIL NIL "7bit" 9 1 NIL NIL NIL NIL) "alternative" ("boundary" "a") NIL NIL NIL)("application" "pdf" ("name" "r.pdf") NIL NIL "base64" 1024 NIL ("attachment" ("filename" "r.pdf")) NIL NIL)("application" "octet-stream" NIL NIL NIL "base64" 100 NIL ("attachment" ("filename*" "utf-8''%C3%84rger.bin")) NIL NIL) "mixed" ("boundary" "b") NIL NIL NIL))",
            {{"r.pdf", "file"}, {"\xC3\x84rger.bin", "file"}}},
        StructureCase{
            "a second text part and a named text part are attachments",
            R"((("text" "plain" NIL NIL NIL "7bit" 5 1 NIL NIL NIL NIL)("text" "plain" NIL NIL NIL "7bit" 5 1 NIL NIL NIL NIL)("text" "plain" ("name" "notes.txt") NIL NIL "7bit" 5 1 NIL NIL NIL NIL) "mixed" ("boundary" "b") NIL NIL NIL))",
            {{"", "file"}, {"notes.txt", "file"}}},
        StructureCase{
            "an embedded item and a link",
            R"((("text" "plain" NIL NIL NIL "7bit" 5 1 NIL NIL NIL NIL)("message" "rfc822" NIL NIL NIL "7bit" 300 (NIL "Old news" NIL NIL NIL NIL NIL NIL NIL NIL) ("text" "plain" NIL NIL NIL "7bit" 5 1 NIL NIL NIL NIL) 10 NIL ("attachment" NIL) NIL NIL)("message" "external-body" ("access-type" "local-file" "name" "/x/plan.doc") NIL NIL "7bit" 0 NIL ("attachment" ("filename" "plan.doc")) NIL NIL) "mixed" ("boundary" "b") NIL NIL NIL))",
            {{"Old news", "item"}, {"plan.doc", "link"}}}),
    [](const ::testing::TestParamInfo<StructureCase>& case_info) {
        std::string name;
        for (const char* p = case_info.param.what; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

struct UrlCase {
    const char* url;
    bool valid;
    const char* where;  // what it names, when valid
    bool tls;
};

TEST(ImapAddresses, AreReadStrictly) {
    const UrlCase cases[] = {
        {"imaps://ann@mail.example.org/", true, "ann@mail.example.org", true},
        {"imap://ann@mail.example.org:1143", true, "ann@mail.example.org:1143", false},
        {"imaps://ann%40example.org@[::1]:9993/", true, "ann@example.org@::1:9993", true},
        {"imap://mail.example.org/", false, "", false},
        {"imap://ann:secret@mail.example.org/", false, "", false},
        {"imap://ann@mail.example.org/INBOX", false, "", false},
        {"imap://ann@mail.example.org:99999/", false, "", false},
        {"imap://ann@mail example.org/", false, "", false},
        {"pop3://ann@mail.example.org/", false, "", false},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.url);
        if (!c.valid) {
            EXPECT_THROW(mailhost::imap::parse_account_url(c.url), platform::HostError);
            continue;
        }
        const auto a = mailhost::imap::parse_account_url(c.url);
        EXPECT_EQ(a.where(), c.where);
        EXPECT_EQ(a.implicit_tls, c.tls);
        // The address written to the profile reads back as the same account.
        EXPECT_EQ(mailhost::imap::parse_account_url(a.url()).where(), a.where());
    }
}

}  // namespace
