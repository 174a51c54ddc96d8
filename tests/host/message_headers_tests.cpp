// A message's summary gives what the full read gives for everything a filter or a count
// looks at, whatever the header block holds.
#include "host/store/message_headers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "tests/support/testing.h"

namespace host_tests {
namespace {

namespace fs = std::filesystem;

// The bytes are a std::string rather than a const char*, so the NUL cases keep everything after
// their NUL.
struct SummaryCase {
    const char* name;
    std::string bytes;
};

// Builds a multipart/mixed message with boundary "b" after the given top fields. Each part in
// parts must begin with "--b\n", and the closing "--b--\n" is appended. For example,
// mixed("Subject: s\n", kText) holds one text part and is expected to count no attachments.
std::string mixed(const std::string& top, const std::string& parts) {
    return top + "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n" + parts +
           "--b--\n";
}

// An unnamed text/plain part. Alone it is the body, but "SecondTextIsAttachment" counts a second
// one as an attachment.
const std::string kText = "--b\nContent-Type: text/plain\n\nbody\n";
const std::string kPdf =
    "--b\nContent-Type: application/pdf\nContent-Disposition: attachment; filename=a.pdf\n\n"
    "JVBERi0=\n";

std::vector<SummaryCase> cases() {
    using namespace std::string_literals;
    // The s suffix makes a std::string from the whole literal; without it the NUL cases would stop
    // at their first NUL byte.
    return {
        {"PlainNoClass", "Subject: hello\n\nbody\n"},
        {"OurClass", "X-Trimly-Message-Class: IPM.Note.Custom\nSubject: s\n\nbody\n"},
        {"ClassCaseOfName", "x-TRIMLY-message-CLASS:   IPM.Post  \nSubject: s\n\nbody\n"},
        {"FoldedClass", "Subject: s\nX-Trimly-Message-Class: IPM.\n Note.Folded\n\nbody\n"},
        {"FoldedSubject", "Subject: first\n\tsecond\n  third\n\nbody\n"},
        {"EncodedSubject", "Subject: =?utf-8?q?caf=C3=A9?= ok\n\nbody\n"},
        {"BrokenEncodedSubject", "Subject: =?utf-8?q?caf=C3\n\nbody\n"},
        {"EightBitSubject", "Subject: caf\xe9 \xc3\xa9\n\nbody\n"},
        {"EightBitName", "X-Caf\xe9: x\nX-Trimly-Message-Class: IPM.A\nSubject: s\n\nbody\n"},
        {"NulInHeader", "Subject: a\0b\nX-Trimly-Message-Class: IPM.\0B\n\nbody\n"s},
        {"NulAfterColon", "Subject:\0\nX-Trimly-Message-Class: IPM.C\n\nbody\n"s},
        {"Crlf",
         "Subject: s\r\nX-Trimly-Message-Class: IPM.Crlf\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
         "x\r\n--b\r\nContent-Type: image/png\r\n\r\niVBO\r\n--b--\r\n"},
        {"DuplicateClass",
         "X-Trimly-Message-Class: IPM.First\nX-Trimly-Message-Class: IPM.Second\nSubject: "
         "s\n\nb\n"},
        {"DuplicateSubject", "Subject: one\nSubject: two\n\nbody\n"},
        {"EmptyClass", "X-Trimly-Message-Class:\nSubject: s\n\nbody\n"},
        {"NoBlankLine", "Subject: s\nX-Trimly-Message-Class: IPM.End"},
        {"LeadingFromLine", "From someone Mon Jan  1 00:00:00 2024\nSubject: s\n\nbody\n"},
        {"NotAMessage", "just text\n"},
        {"Empty", ""},
        {"OneAttachment", mixed("Subject: s\n", kText + kPdf)},
        {"TextOnlyMultipart", mixed("Subject: s\n", kText)},
        {"SecondTextIsAttachment", mixed("Subject: s\n", kText + kText)},
        {"NamedText",
         mixed("Subject: s\n", "--b\nContent-Type: text/plain; name=n.txt\n\nx\n" + kText)},
        {"Embedded",
         mixed("Subject: s\n", kText + "--b\nContent-Type: message/rfc822\n\nSubject: in\n\nx\n")},
        {"Nested", mixed("Subject: s\n",
                         "--b\nContent-Type: multipart/alternative; boundary=c\n\n--c\n"
                         "Content-Type: text/plain\n\nx\n--c\nContent-Type: text/html\n\n<p>x\n"
                         "--c--\n" +
                             kPdf)},
        {"BoundaryInHeaderContinuation",
         "Subject: s\nMIME-Version: 1.0\nContent-Type: multipart/mixed;\n boundary=\"b\"\n\n" +
             kText + kPdf + "--b--\n"},
        {"SingleLeafAttachment",
         "Subject: s\nContent-Type: application/zip\nContent-Disposition: attachment; "
         "filename=z.zip\n\nUEsDBA==\n"},
    };
}

class MessageSummaryTest : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(MessageSummaryTest, AgreesWithTheFullRead) {
    // The file is written in binary so that CR and NUL bytes reach the disk unchanged. The inner
    // block closes the stream, flushing it before read_message_summary opens the file.
    testing_support::TempDir dir;
    const fs::path file = dir / "message";
    {
        std::ofstream out(file, std::ios::binary);
        out << GetParam().bytes;
    }
    std::optional<mailhost::MessageData> full;
    // parse_message throws ParseError for bytes it does not take as a message. That leaves full
    // empty, and the summary must then be empty too.
    try {
        full = mailhost::parse_message(GetParam().bytes);
    } catch (const mailhost::ParseError&) {
    }
    const auto summary = mailhost::read_message_summary(file);
    // This is an ASSERT because the checks below dereference both results and would fail on an
    // empty one.
    ASSERT_EQ(summary.has_value(), full.has_value());
    if (!full) return;
    EXPECT_EQ(summary->top.message_class(), full->message_class());
    EXPECT_EQ(summary->top.header("Subject"), full->header("Subject"));
    // The header lists are compared whole, so the order of duplicate or folded fields must match
    // as well.
    EXPECT_EQ(summary->top.headers, full->headers);
    EXPECT_EQ(summary->top.fields, full->fields);
    // The summary keeps only a count of attachments, while the full read keeps the attachments
    // themselves; their size is cast to the count's type.
    EXPECT_EQ(summary->attachments, static_cast<long>(full->attachments.size()));
}

INSTANTIATE_TEST_SUITE_P(Headers, MessageSummaryTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<SummaryCase>& c) {
                             return std::string(c.param.name);
                         });

}  // namespace
}  // namespace host_tests
