// The structure scan counts a message's attachments as the full read does, or leaves
// the message to it: never a different count, whatever the bytes.
#include "host/store/message_scan.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <random>

#include "host/store/message.h"
#include "host/store/message_headers.h"
#include "tests/support/testing.h"

namespace host_tests {
namespace {

namespace fs = std::filesystem;
using Verdict = mailhost::StructureScan::Verdict;

// What the full read makes of the bytes: the attachment count from memory and from the
// file (as a listing reads it), or nothing when it refuses them.
std::optional<long> full_count(const std::string& bytes, const fs::path& dir) {
    // from_memory stays empty only when parse_message throws ParseError, so an empty result means
    // the full read refused the bytes. Any other exception escapes and fails the test.
    std::optional<long> from_memory;
    try {
        // The full read's count is the size of the parsed attachments vector, widened to long so
        // it compares directly with the scan's count.
        from_memory = static_cast<long>(mailhost::parse_message(bytes).attachments.size());
    } catch (const mailhost::ParseError&) {
    }
    // Every call writes the same file name inside the given directory, so one directory can serve
    // a whole loop of messages.
    const fs::path file = dir / "message";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before read_message_summary opens it. trunc makes each call replace the previous
    // message rather than append to it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    const auto summary = mailhost::read_message_summary(file);
    // Reading from memory and reading from the file must agree on refusing or accepting. A
    // mismatch records a failure but still returns the in-memory answer, so the scan comparison in
    // the caller goes on.
    EXPECT_EQ(summary.has_value(), from_memory.has_value());
    if (summary && from_memory) {
        // When both accept, the listing's count must equal the in-memory count. Otherwise a count
        // that happened to match only one of the two reading paths could pass.
        EXPECT_EQ(summary->attachments, *from_memory);
    }
    // The in-memory count is the reference; the file path serves only as the cross-check above.
    return from_memory;
}

// Renders bytes for failure output. Newlines and printable ASCII pass through; every other byte
// becomes a four-character hex escape. A CRLF line ending therefore shows as \x0d followed by a
// real newline, and a NUL shows as \x00.
std::string shown(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '\n' || (c >= 32 && c < 127)) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            // Each escape is four characters plus the terminator, so eight bytes leave room to
            // spare.
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

// The scan's verdict where it gives one; the full read's count otherwise.
void expect_agrees(const std::string& bytes, const fs::path& dir, bool must_decide) {
    // The scan has three outcomes: Undecided makes no claim, NotAMessage must match a refusal, and
    // Counted must match the full read's count.
    const mailhost::StructureScan scan = mailhost::scan_structure(bytes);
    const std::optional<long> full = full_count(bytes, dir);
    // Only cases flagged must_decide require a verdict. Elsewhere Undecided is always acceptable,
    // because handing the message on to the full read cannot give a different count.
    if (must_decide) {
        EXPECT_NE(scan.verdict, Verdict::Undecided) << shown(bytes);
    }
    // The reverse is not required: if the full read refuses bytes the scan left Undecided, nothing
    // fails.
    if (scan.verdict == Verdict::NotAMessage) {
        EXPECT_FALSE(full) << shown(bytes);
    }
    if (scan.verdict == Verdict::Counted) {
        // ASSERT ends the check when the full read refused what the scan counted, since the next
        // line dereferences full.
        ASSERT_TRUE(full) << shown(bytes);
        EXPECT_EQ(scan.attachments, *full) << shown(bytes);
    }
}

struct ScanCase {
    const char* name;
    std::string bytes;
    bool must_decide;  // mail as mail programs write it: the scan must not hand it on
};

// Wraps part fragments in a top-level multipart/mixed with boundary b and appends the closing
// delimiter. Each fragment must start with its own --b line. For example, mixed(kText + kPdf)
// gives Subject, MIME-Version, the Content-Type line, a blank line, both parts and then --b--.
std::string mixed(const std::string& parts, const std::string& top = "Subject: s\n") {
    return top + "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n" + parts +
           "--b--\n";
}

// Turns every LF into CRLF, including an LF already preceded by CR. For example, "a\r\nb\n"
// becomes "a\r\r\nb\r\n".
std::string crlf(std::string s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Part fragments for mixed(). Each opens with the --b delimiter and ends in a newline, so the next
// fragment or the closing delimiter starts on its own line.
const std::string kText = "--b\nContent-Type: text/plain\n\nbody\n";
const std::string kHtml = "--b\nContent-Type: text/html\n\n<p>body</p>\n";
// This part carries both a non-text type and an attachment disposition with a filename.
const std::string kPdf =
    "--b\nContent-Type: application/pdf\nContent-Disposition: attachment; filename=a.pdf\n\n"
    "JVBERi0=\n";

// must_decide is true for mail shaped as ordinary programs write it. False marks shapes the scan
// may hand on, such as comments in types, repeated or broken fields, embedded messages, NULs, bare
// CRs and a nested part reusing its parent's boundary. For these a verdict, if given, must still
// agree.
std::vector<ScanCase> cases() {
    using namespace std::string_literals;
    return {
        {"PlainNote", "Subject: hello\n\nbody\n", true},
        {"PlainNoteCrlf", crlf("Subject: hello\n\nbody\n"), true},
        {"NoBody", "Subject: hello\n\n", true},
        {"NoBlankLine", "Subject: hello\nTo: a@b\n", false},
        {"NotAMessage", "just some text\n\nmore\n", true},
        {"Empty", "", true},
        {"LeadingFromLine", "From a Mon Jan  1 00:00:00 2024\nSubject: s\n\nbody\n", false},
        {"OneAttachment", mixed(kText + kPdf), true},
        {"OneAttachmentCrlf", crlf(mixed(kText + kPdf)), true},
        {"TextAndHtml", mixed(kText + kHtml), true},
        {"SecondTextIsAttachment", mixed(kText + kText + kHtml + kHtml), true},
        {"NamedTextIsAttachment",
         mixed("--b\nContent-Type: text/plain; name=\"n.txt\"\n\nx\n" + kText), true},
        {"InlineTextWithFilename",
         mixed("--b\nContent-Type: text/plain\nContent-Disposition: inline; filename=x.txt\n\nx\n"),
         true},
        {"AttachmentWithoutName",
         mixed("--b\nContent-Type: text/plain\nContent-Disposition: ATTACHMENT\n\nx\n"), true},
        {"NoContentTypeInPart", mixed("--b\n\nplain by default\n" + kPdf), true},
        {"FoldedContentType",
         "Subject: s\nContent-Type: multipart/mixed;\n\tboundary=\"b\"\n\n" + kText + kPdf +
             "--b--\n",
         true},
        {"FoldedDisposition",
         mixed("--b\nContent-Type: image/png\nContent-Disposition: attachment;\n "
               "filename=\"a long name.png\"\n\niVBO\n"),
         true},
        {"EncodedWordName",
         mixed(kText +
               "--b\nContent-Type: application/pdf; name=\"=?utf-8?q?caf=C3=A9.pdf?=\"\n\nJV\n"),
         true},
        {"EncodedWordFolded",
         mixed(kText + "--b\nContent-Type: application/pdf;\n name=\"=?utf-8?b?Y2Fmw6k=?=\n "
                       "=?utf-8?q?_2.pdf?=\"\n\nJV\n"),
         true},
        {"Rfc2231Name",
         mixed(kText + "--b\nContent-Type: application/pdf\nContent-Disposition: attachment; "
                       "filename*=utf-8''caf%C3%A9.pdf\n\nJV\n"),
         true},
        {"Rfc2231Continued",
         mixed("--b\nContent-Type: text/plain;\n name*0*=utf-8''a%20;\n name*1=b.txt\n\nx\n"),
         true},
        {"Rfc2231BrokenCharset",
         mixed("--b\nContent-Type: text/plain; name*=x-nonsense''%FF%FE\n\nx\n"), true},
        {"EmptyName", mixed("--b\nContent-Type: text/plain; name=\"\"\n\nx\n"), true},
        {"CommentInContentType",
         mixed("--b\nContent-Type: text/plain (a comment); charset=us-ascii\n\nx\n" + kText),
         false},
        {"MissingSemicolon", mixed("--b\nContent-Type: text/plain name=a.txt\n\nx\n"), false},
        {"RepeatedContentType",
         mixed("--b\nContent-Type: text/plain\nContent-Type: image/png\n\nx\n"), false},
        {"TypeWithoutSubtype", mixed("--b\nContent-Type: text\n\nx\n" + kText), false},
        {"UpperCaseType",
         "Subject: s\nCONTENT-TYPE: MULTIPART/MIXED; BOUNDARY=b\n\n--b\nContent-Type: "
         "TEXT/HTML\n\nx\n--b--\n",
         true},
        {"Nested",
         mixed("--b\nContent-Type: multipart/alternative; boundary=c\n\n--c\nContent-Type: "
               "text/plain\n\nx\n--c\nContent-Type: text/html\n\n<p>x\n--c--\n" +
               kPdf),
         true},
        {"NestedEndsWithOuterBoundary",
         mixed("--b\nContent-Type: multipart/alternative; boundary=c\n\n--c\nContent-Type: "
               "text/plain\n\nx\n" +
               kPdf),
         true},
        {"InnerBoundaryExtendsOuter",
         mixed("--b\nContent-Type: multipart/related; boundary=b2\n\n--b2\nContent-Type: "
               "text/html\n\nx\n--b2\nContent-Type: image/gif\n\nR0lG\n--b2--\n" +
               kPdf),
         true},
        {"SameBoundaryNested",
         mixed("--b\nContent-Type: multipart/related; boundary=b\n\n--b\n\nx\n--b--\n" + kPdf),
         false},
        {"BlanksAfterBoundary",
         "Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n--b  \t\n"
         "Content-Type: image/png\n\nx\n--b-- \n",
         true},
        {"TextAfterBoundaryIsNoBoundary",
         mixed(kText + "--bx\nnot a boundary\n--b--x\nnor this\n" + kPdf), true},
        {"MissingClosingBoundary",
         "Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n" + kText + kPdf, true},
        {"EpilogueWithBoundaryLines",
         mixed(kText + kPdf) + "--b\nContent-Type: image/png\n\nafter the end\n", true},
        {"PrologueText",
         "Subject: s\nContent-Type: multipart/mixed; boundary=b\n\nThis is MIME.\n--not\n" + kText +
             kPdf + "--b--\n",
         true},
        {"NoPartsAtAll", "Subject: s\nContent-Type: multipart/mixed; boundary=b\n\nnothing\n",
         true},
        {"MultipartWithoutBoundary", "Subject: s\nContent-Type: multipart/mixed\n\n" + kText,
         false},
        {"LastLineWithoutNewline",
         "Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n" + kText + kPdf + "--b--",
         true},
        {"BoundaryWithoutNewlineAtEnd",
         "Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n" + kText + "--b", false},
        {"HeaderLineWithoutColonInPart", mixed("--b\nContent-Type: text/plain\nnot a field\n\nx\n"),
         false},
        {"PartWithoutHeaderBlock", mixed("--b\n--b\nContent-Type: image/png\n\nx\n"), false},
        {"BlankContinuation", mixed("--b\nContent-Type: image/png;\n \n name=a\n\nx\n"), false},
        {"NulInContent", mixed("--b\nContent-Type: image/png\n\nx\0y\n--b\0\n"s + kText), false},
        {"BareCrInHeader", mixed("--b\nContent-Type: image/png\rX: y\n\nx\n"), false},
        {"EmbeddedMessage",
         mixed(kText + "--b\nContent-Type: message/rfc822\n\nSubject: in\n\nx\n"), false},
        {"Digest",
         "Subject: s\nContent-Type: multipart/digest; boundary=b\n\n--b\n\nSubject: x\n\ny\n"
         "--b--\n",
         false},
        {"SingleLeafAttachment",
         "Subject: s\nContent-Type: application/zip\nContent-Disposition: attachment; "
         "filename=z.zip\n\nUEsDBA==\n",
         true},
        {"SingleLeafHtml", "Subject: s\nContent-Type: text/html\n\n<p>x\n", true},
        {"SingleLeafPicture", "Subject: s\nContent-Type: image/png\n\niVBO\n", true},
        {"HugeHeader",
         "Subject: s\n" + std::string(200000, 'X').insert(0, "X-Long: ") +
             "\nContent-Type: multipart/mixed; boundary=b\n\n" + kText + kPdf + "--b--\n",
         true},
        {"LongLinesAroundBoundaries",
         mixed(kText + "--b\nContent-Type: image/png\n\n" + std::string(9000, 'A') + "--b\n" +
               std::string(4093, 'A') + "\n--b--x\n" + std::string(70000, '-') + "\n" + kPdf),
         true},
        {"QuotedBoundaryWithSpaces",
         "Subject: s\nContent-Type: multipart/mixed; boundary=\"=_a b (c)\"\n\n--=_a b (c)\n"
         "Content-Type: text/plain\n\nx\n--=_a b (c)\nContent-Type: image/png\n\ny\n"
         "--=_a b (c)--\n",
         true},
    };
}

// A stateless value-parameterized fixture; each ScanCase runs as its own test.
class StructureScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(StructureScanTest, CountsAsTheFullReadOrHandsTheMessageOn) {
    // A fresh directory per case, so the message file written by full_count never carries over
    // from one case to the next.
    testing_support::TempDir dir;
    expect_agrees(GetParam().bytes, dir.path(), GetParam().must_decide);
}

// The generator returns the case name unchanged, so failures are reported per named case.
INSTANTIATE_TEST_SUITE_P(Messages, StructureScanTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<ScanCase>& c) {
                             return std::string(c.param.name);
                         });

// Messages put together from the pieces above and their near misses, at random but the
// same each run: whatever the scan counts, the full read counts too.
std::string random_message(std::mt19937& rng) {
    // Returns a copy of one option chosen by a draw modulo the option count. Each call consumes
    // one draw, so the order of picks fixes every later message for the seed.
    auto pick = [&](std::initializer_list<std::string> options) {
        return options.begin()[rng() % options.size()];
    };
    // Some candidates begin with others (b begins b2 and b-), so delimiter matching is exercised
    // on boundaries that are prefixes of one another.
    const char* bounds[] = {"b", "b2", "b-", "=_x"};
    // Recursive body builder; std::function lets the lambda call itself. depth limits nesting, and
    // outer is the enclosing boundary, used to plant the parent's delimiter lines inside parts.
    std::function<std::string(int, const std::string&)> body = [&](int depth,
                                                                   const std::string& outer) {
        std::string b = bounds[rng() % std::size(bounds)];
        // When the draw repeats the enclosing boundary, three times in four a z is appended so the
        // two differ. The remaining quarter keeps a nested body that reuses its parent's boundary.
        if (b == outer && rng() % 4) b += "z";
        // The prologue is empty, plain text, a bare dashes line, or a line that starts like the
        // delimiter but runs on.
        std::string out = pick({"", "prologue\n", "--\n", "--" + b + "x\n"});
        // Zero to three parts; zero yields a multipart with no parts at all.
        const int parts = static_cast<int>(rng() % 4);
        for (int i = 0; i < parts; ++i) {
            // Delimiter lines get trailing blanks or trailing text, mirroring the
            // BlanksAfterBoundary and TextAfterBoundaryIsNoBoundary cases.
            out += "--" + b + pick({"", " ", "\t", "x", "--x"}) + "\n";
            const int kind = static_cast<int>(rng() % 9);
            // One kind in nine nests a further multipart, but only while depth is below 2.
            // continue then skips the leaf header and content pieces for this part.
            if (kind == 0 && depth < 2) {
                out += "Content-Type: multipart/" + pick({"alternative", "related", "mixed"}) +
                       "; boundary=\"" + bounds[rng() % std::size(bounds)] + "\"\n\n";
                out += body(depth + 1, b);
                continue;
            }
            // Content-Type variants: plain, absent, named, mixed-case, RFC 2231, folded, with a
            // comment, message/rfc822 and a missing subtype.
            out += pick({"Content-Type: text/plain\n", "Content-Type: text/html\n", "",
                         "Content-Type: text/plain; name=\"a.txt\"\n",
                         "Content-Type: application/pdf; name*=utf-8''%C3%A9.pdf\n",
                         "Content-Type: image/png\n", "Content-type: Text/Plain; charset=x\n",
                         "Content-Type: message/rfc822\n", "Content-Type: text/plain;\n name=x\n",
                         "Content-Type: text/plain (c)\n", "Content-Type: text/\n"});
            // Disposition or extra field lines, malformed ones included: a missing semicolon, a
            // line without a colon, and a blank continuation.
            out +=
                pick({"", "", "Content-Disposition: attachment\n", "Content-Disposition: inline\n",
                      "Content-Disposition: inline; filename=\"=?utf-8?q?a?=\"\n",
                      "Content-Disposition: attachment;\n\tfilename*0=a; filename*1=b\n",
                      "Content-Disposition: attachment filename=x\n", "X-Other: y\n", "bad line\n",
                      " \n"});
            // One time in four the blank line ending the part's header block is left out.
            out += pick({"\n", "\n", "\n", ""});
            // Content sometimes repeats the parent's delimiter or closing delimiter, or this
            // level's own delimiter. Parts can therefore end early, or levels can close out of
            // order.
            out += pick({"text\n", "", "--" + b + "--x\n", "-- \n", "--" + outer + "\n",
                         "a\n--" + outer + "--\n", "--" + b + "\n"});
        }
        // Four times in five the closing delimiter is written, at times followed by a blank or by
        // text.
        if (rng() % 5) out += "--" + b + "--" + pick({"", " ", "x"}) + "\n";
        // The epilogue can hold what looks like another part after the close.
        out += pick({"", "epilogue\n", "--" + b + "\n\nx\n"});
        // This level's header is prepended only now, because b is drawn inside this call.
        return "Content-Type: multipart/" + pick({"mixed", "alternative", "related"}) +
               "; boundary=" + b + "\n\n" + out;
    };
    std::string m = "Subject: s\nMIME-Version: 1.0\n" + body(0, "");
    // One message in three is converted to CRLF line endings.
    if (rng() % 3 == 0) m = crlf(m);
    return m;
}

TEST(StructureScan, AgreesWithTheFullReadOnMessagesMadeOfTrickyPieces) {
    testing_support::TempDir dir;
    // A fixed seed makes the 3000 messages the same in every run, so any failure reproduces.
    std::mt19937 rng(27);
    int decided = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::string m = random_message(rng);
        expect_agrees(m, dir.path(), false);
        // This second scan only tallies Counted verdicts for the share check after the loop.
        if (mailhost::scan_structure(m).verdict == Verdict::Counted) ++decided;
        // Stops at the first failing message, so the log holds one shown() dump rather than many.
        if (HasFailure()) break;
    }
    // Most of them are well formed enough for the scan to count.
    EXPECT_GT(decided, 300);
}

TEST(StructureScan, AgreesWithTheFullReadOnTheFuzzSeeds) {
    testing_support::TempDir dir;
    // Every directory entry is read as raw bytes. This iteration is not recursive and does not
    // skip non-regular entries.
    const fs::path seeds = FUZZ_SEEDS;
    int seen = 0;
    for (const auto& e : fs::directory_iterator(seeds)) {
        std::ifstream in(e.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        // Tags each failure with the seed file's name, since the escaped bytes alone are hard to
        // trace back.
        SCOPED_TRACE(e.path().filename().string());
        expect_agrees(bytes, dir.path(), false);
        ++seen;
    }
    // Fails when the directory is empty, rather than passing with nothing checked.
    EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace host_tests
