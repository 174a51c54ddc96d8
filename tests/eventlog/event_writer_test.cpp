// The event writer against real log sockets in a temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "eventlog/app_event_log.h"
#include "eventlog/system_log.h"
#include "tests/eventlog/log_receiver.h"
#include "tests/support/testing.h"

namespace {

using quillmark::AppEventLog;
using quillmark_test::field;
using quillmark_test::JournalFields;
using quillmark_test::LogReceiver;
using quillmark_test::parse_journal;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// Builds "s1" to "sn" in order, and an empty vector when n is zero or less; numbered(3) is {"s1",
// "s2", "s3"}, so numbered(99) is exactly the first 99 entries of numbered(120).
std::vector<std::string> numbered(int n) {
    std::vector<std::string> v;
    for (int i = 1; i <= n; ++i) v.push_back("s" + std::to_string(i));
    return v;
}

// Puts one newline between entries and none after the last, the shape MESSAGE takes in these
// tests; {"a", "b"} gives "a\nb" and an empty vector gives "".
std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) out += (i ? "\n" : "") + v[i];
    return out;
}

// A journal that listens and a syslog socket path with nobody behind it.
class EventWriter : public ::testing::Test {
  protected:
    // Members are built in declaration order, so the folder exists and all three variables are set
    // before the receiver binds its socket and before log is constructed.
    TempDir dir;
    ScopedEnv journal_env{quillmark::kJournalSocketVariable, (dir / "journal.sock").string()};
    ScopedEnv syslog_env{quillmark::kSyslogSocketVariable, (dir / "syslog.sock").string()};
    // Sets the format to empty rather than inheriting whatever the surrounding environment holds.
    ScopedEnv format_env{quillmark::kSyslogFormatVariable, ""};
    // Kept in an optional so a test can take the listener away with reset() and bind it again at
    // the same path with emplace().
    std::optional<LogReceiver> journal{std::in_place, dir / "journal.sock"};
    AppEventLog log;

    // Writes one event carrying whatever text, category and data the test set, then takes one
    // datagram. If nothing arrives, the failure is recorded and empty fields are returned, so the
    // caller's field checks fail instead of dereferencing nothing. The empty() check catches a
    // write split over several datagrams.
    JournalFields write_and_read(std::int32_t type = 1, std::int32_t id = 1,
                                 const std::string& source = "Trimly") {
        EXPECT_TRUE(log.WriteEventLog("", source, type, id)) << log.LastEventErrDescription();
        auto got = journal->receive();
        if (!got) ADD_FAILURE() << "no event arrived";
        EXPECT_TRUE(journal->empty()) << "one event, one datagram";
        return got ? parse_journal(*got) : JournalFields{};
    }
};

// A fresh object with nothing set sends one empty string, category 0, no data field, and a clear
// error state; kEventError gives PRIORITY 3.
TEST_F(EventWriter, NewObjectWritesOneEmptyStringCategoryZeroNoData) {
    JournalFields f = write_and_read(quillmark::kEventError, 1, "Trimly");
    EXPECT_EQ(field(f, "SYSLOG_IDENTIFIER"), "Trimly");
    EXPECT_EQ(field(f, "MESSAGE"), "");
    EXPECT_EQ(field(f, "QUILLMARK_EVENT_STRINGS"), "1");
    EXPECT_EQ(field(f, "QUILLMARK_EVENT_CATEGORY"), "0");
    EXPECT_EQ(field(f, "QUILLMARK_EVENT_ID"), "1");
    EXPECT_EQ(field(f, "QUILLMARK_EVENT_TYPE"), "1");
    EXPECT_EQ(field(f, "PRIORITY"), "3");
    EXPECT_EQ(f.count("QUILLMARK_EVENT_DATA"), 0u);
    EXPECT_EQ(log.LastEventErrNum(), 0);
    EXPECT_EQ(log.LastEventErrSource(), "");
}

// name becomes the test's name, array and lower_bound go to EventText, and kept is the strings
// expected in MESSAGE, in order.
struct TextCase {
    const char* name;
    std::vector<std::string> array;
    std::int32_t lower_bound;
    std::vector<std::string> kept;
};

class EventTextBounds : public EventWriter, public ::testing::WithParamInterface<TextCase> {};

// The count and the joined MESSAGE both come from kept, so each case checks both how many strings
// survive and their order.
TEST_P(EventTextBounds, KeepsTheStringsTheBoundsAllow) {
    const TextCase& c = GetParam();
    EXPECT_TRUE(log.EventText(c.array, c.lower_bound));
    JournalFields f = write_and_read();
    EXPECT_EQ(field(f, "QUILLMARK_EVENT_STRINGS"), std::to_string(c.kept.size()));
    EXPECT_EQ(field(f, "MESSAGE"), joined(c.kept));
}

// 120 strings keep the first 99; exactly 99 keep all; a lower bound of 1 still keeps all three in
// order; a negative bound and an empty array both leave zero strings. The lambda names each
// instance after its name field.
INSTANTIATE_TEST_SUITE_P(
    Arrays, EventTextBounds,
    ::testing::Values(TextCase{"OneHundredTwentyKeepNinetyNine", numbered(120), 0, numbered(99)},
                      TextCase{"ExactlyNinetyNine", numbered(99), 0, numbered(99)},
                      TextCase{"FromOneToThreeInOrder",
                               {"first", "second", "third"},
                               1,
                               {"first", "second", "third"}},
                      TextCase{"NegativeLowerBoundLeavesNone", {"a", "b"}, -1, {}},
                      TextCase{"EmptyArrayLeavesNone", {}, 0, {}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// Newlines, a leading '=' and a tab all pass through unchanged inside MESSAGE, and the data bytes
// arrive exactly.
TEST_F(EventWriter, CategoryDataAndMultiLineTextArriveExactly) {
    log.EventText({"line one\nline two", "=not a field", "tab\there"});
    log.EventCategory(7);
    // The explicit length keeps the bytes after the embedded NUL: 3 for raw, 1 NUL, 5 for bytes, 1
    // newline and 14 for the rest make 24; without it the string would stop after raw.
    const std::string data("raw\0bytes\nwith a newline", 24);
    log.EventDataBuffer(data);
    EXPECT_EQ(log.EventDataBuffer(), data);
    JournalFields f = write_and_read(quillmark::kEventInformation, 1000);
    EXPECT_EQ(field(f, "MESSAGE"), "line one\nline two\n=not a field\ntab\there");
    EXPECT_EQ(field(f, "QUILLMARK_EVENT_CATEGORY"), "7");
    EXPECT_EQ(field(f, "QUILLMARK_EVENT_ID"), "1000");
    EXPECT_EQ(field(f, "QUILLMARK_EVENT_DATA"), data);
    // A source name cannot smuggle a field of its own into the event.
    f = write_and_read(1, 1, "Evil\nPRIORITY=0");
    // The newline stays inside SYSLOG_IDENTIFIER, and PRIORITY still comes from type 1, which maps
    // to 3.
    EXPECT_EQ(field(f, "SYSLOG_IDENTIFIER"), "Evil\nPRIORITY=0");
    EXPECT_EQ(field(f, "PRIORITY"), "3");
}

// An unknown type such as 12345 falls to the same priority as information, while
// QUILLMARK_EVENT_TYPE carries the raw number. Every row reuses the same log object, one datagram
// each.
TEST_F(EventWriter, EventTypeMapsToPriority) {
    const std::pair<std::int32_t, const char*> table[] = {{quillmark::kEventError, "3"},
                                                          {quillmark::kEventWarning, "4"},
                                                          {quillmark::kEventInformation, "6"},
                                                          {quillmark::kEventAuditSuccess, "5"},
                                                          {quillmark::kEventAuditFailure, "4"},
                                                          {quillmark::kEventSuccess, "6"},
                                                          {12345, "6"}};
    for (auto [type, priority] : table) {
        JournalFields f = write_and_read(type);
        EXPECT_EQ(field(f, "PRIORITY"), priority) << "type " << type;
        EXPECT_EQ(field(f, "QUILLMARK_EVENT_TYPE"), std::to_string(type));
    }
}

// 99 strings of 8000 bytes join to 99 × 8000 + 98 = 792,098 bytes, and they must still arrive
// whole through one receive.
TEST_F(EventWriter, EventTooLargeForADatagramTravelsAsAMemoryFile) {
    std::vector<std::string> big(99, std::string(8000, 'q'));
    log.EventText(big);
    JournalFields f = write_and_read();
    EXPECT_EQ(field(f, "MESSAGE"), joined(big));
}

TEST_F(EventWriter, FailedWriteIsReportedAndKeepsTheEventForARetry) {
    // With the listener gone and syslog.sock never bound, no destination accepts the event.
    journal.reset();  // nobody listens anywhere now
    log.EventText({"keep me", "and me"});
    log.EventCategory(3);
    log.EventDataBuffer("payload");
    EXPECT_FALSE(log.WriteEventLog("", "Trimly", 2, 1));
    EXPECT_EQ(log.LastEventErrNum(), quillmark::kErrWriteEvent);
    // Pins the constant as an unsigned 32-bit pattern, so a change to kErrWriteEvent shows up
    // here.
    EXPECT_EQ(static_cast<std::uint32_t>(log.LastEventErrNum()), 0x80040459u);
    EXPECT_EQ(log.LastEventErrSource(), "Quillmark.AppEventLog.WriteEventLog");
    EXPECT_EQ(log.LastEventErrDescription(),
              "Could not WRITE to the Application Event Log.The error was: The system cannot "
              "find the file specified.");

    // Same path the fixture's variable still names, so the retry reaches it; text, category and
    // data are not set again.
    journal.emplace(dir / "journal.sock");
    JournalFields f = write_and_read(2, 1);
    EXPECT_EQ(field(f, "MESSAGE"), "keep me\nand me");
    EXPECT_EQ(field(f, "QUILLMARK_EVENT_CATEGORY"), "3");
    EXPECT_EQ(field(f, "QUILLMARK_EVENT_DATA"), "payload");
    // Success clears nothing.
    EXPECT_EQ(log.LastEventErrNum(), quillmark::kErrWriteEvent);
}

// fill_queue leaves the receiver's queue full, so the write must give up with a timeout
// description rather than block.
TEST_F(EventWriter, ReceiverThatStopsReadingMakesTheWriteFailNotHang) {
    journal->fill_queue();
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(log.WriteEventLog("", "Trimly", 1, 1));
    EXPECT_EQ(log.LastEventErrNum(), quillmark::kErrWriteEvent);
    EXPECT_NE(log.LastEventErrDescription().find("timeout period expired"), std::string::npos)
        << log.LastEventErrDescription();
    // Only bounds the wait so a hang fails the test; it does not fix the timeout length.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST_F(EventWriter, OnlyThisMachineIsAccepted) {
    // Zeroed buffer plus sizeof - 1 keeps a terminating NUL even if gethostname truncates.
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    for (std::string local :
         {std::string(), std::string("."), std::string("LOCALHOST"), std::string(host),
          "\\\\" + std::string(host), std::string("127.0.1.1"), std::string("\\\\[::1]"),
          std::string("::ffff:127.0.0.1")}) {
        EXPECT_TRUE(log.WriteEventLog(local, "Trimly", 4, 1)) << "'" << local << "'";
        EXPECT_TRUE(journal->receive());
    }
    for (const char* remote : {"10.0.0.1", "127.example", "::2"}) {
        EXPECT_FALSE(log.WriteEventLog(remote, "Trimly", 4, 1)) << remote;
    }
    EXPECT_FALSE(log.WriteEventLog("\\\\elsewhere.example", "Trimly", 4, 1));
    // Only the last rejection's error is checked; a remote machine fails at opening the source,
    // not at writing.
    EXPECT_EQ(log.LastEventErrNum(), quillmark::kErrOpenSource);
    EXPECT_EQ(log.LastEventErrDescription(),
              "Could not RegisterEventSource for Trimly.  The error was: The RPC server is "
              "unavailable.");
    // None of the rejected calls sent anything.
    EXPECT_TRUE(journal->empty());
}

// Without a journal the event goes to the syslog socket.
class SyslogWriter : public ::testing::Test {
  protected:
    // The journal path has no listener, so events fall through to syslog.sock. No format is set
    // here; each test sets its own.
    TempDir dir;
    ScopedEnv journal_env{quillmark::kJournalSocketVariable, (dir / "journal.sock").string()};
    ScopedEnv syslog_env{quillmark::kSyslogSocketVariable, (dir / "syslog.sock").string()};
    LogReceiver syslog{dir / "syslog.sock"};
    AppEventLog log;

    // Warning type with ID 42; an empty string is returned when nothing arrived, so the later
    // finds fail.
    std::string write_and_read(const std::string& source = "Trimly") {
        EXPECT_TRUE(log.WriteEventLog("", source, quillmark::kEventWarning, 42))
            << log.LastEventErrDescription();
        auto got = syslog.receive();
        EXPECT_TRUE(got.has_value());
        return got.value_or("");
    }
};

TEST_F(SyslogWriter, Rfc5424CarriesTheEventAsStructuredData) {
    ScopedEnv format{quillmark::kSyslogFormatVariable, ""};
    log.EventText({"disk \"full\""});
    log.EventCategory(2);
    log.EventDataBuffer("ab]");
    std::string m = write_and_read();
    // <user.warning>1 time host app pid msgid
    EXPECT_EQ(m.rfind("<12>1 ", 0), 0u) << m;
    // App name, process ID, and then the event ID 42 as the message ID.
    EXPECT_NE(m.find(" Trimly " + std::to_string(::getpid()) + " 42 [quillmark@32473 "),
              std::string::npos)
        << m;
    // The data "ab]" arrives base64-encoded as "YWJd", so its ']' cannot end the bracketed
    // element; the quotes in the text appear unescaped after it.
    EXPECT_NE(m.find("eventID=\"42\" eventType=\"2\" category=\"2\" strings=\"1\" data=\"YWJd\"] "
                     "disk \"full\""),
              std::string::npos)
        << m;
}

TEST_F(SyslogWriter, Rfc3164OnRequest) {
    ScopedEnv format{quillmark::kSyslogFormatVariable, "RFC3164"};
    log.EventText({"hello"});
    std::string m = write_and_read();
    // Same priority prefix as RFC5424, but the message ends with "Trimly[pid]: " and the text.
    EXPECT_EQ(m.rfind("<12>", 0), 0u) << m;
    EXPECT_TRUE(m.ends_with(" Trimly[" + std::to_string(::getpid()) + "]: hello")) << m;
}

TEST_F(SyslogWriter, SourceNameCannotForgeHeaderFields) {
    // Runs under both the default format and "rfc3164" written in lowercase.
    for (const char* format : {"", "rfc3164"}) {
        ScopedEnv f{quillmark::kSyslogFormatVariable, format};
        std::string m = write_and_read("My App\n<11>x");
        // The space and the newline both become underscores, and no newline is left anywhere in
        // the line.
        EXPECT_NE(m.find("My_App_<11>x"), std::string::npos) << m;
        EXPECT_EQ(m.find('\n'), std::string::npos) << m;
    }
}

// The same 99 × 8000 text the journal accepts is refused here with a parameter error, and nothing
// partial reaches the socket.
TEST_F(SyslogWriter, EventTooLargeForTheSocketIsReportedNotCut) {
    log.EventText(std::vector<std::string>(99, std::string(8000, 'q')));
    EXPECT_FALSE(log.WriteEventLog("", "Trimly", 1, 1));
    EXPECT_EQ(log.LastEventErrNum(), quillmark::kErrWriteEvent);
    EXPECT_EQ(log.LastEventErrDescription(),
              "Could not WRITE to the Application Event Log.The error was: The parameter is "
              "incorrect.");
    EXPECT_TRUE(syslog.empty());
}

TEST_F(SyslogWriter, StaleJournalSocketHandsOverToSyslog) {
    // A socket file that nobody listens on; this inner variable overrides the fixture's journal
    // path.
    quillmark_test::leave_stale_socket(dir / "stale.sock");
    ScopedEnv journal{quillmark::kJournalSocketVariable, (dir / "stale.sock").string()};
    std::string m = write_and_read();
    // The structured-data marker shows the event went out as RFC5424 syslog.
    EXPECT_NE(m.find("quillmark@32473"), std::string::npos) << m;
}

}  // namespace
