// The add-in's error log reaching the system log through the registered library.
#include <gtest/gtest.h>

#include <string>

#include "addin/core/error_log.h"
#include "addin/diagnostics/event_source.h"
#include "eventlog/quillmark.h"
#include "eventlog/system_log.h"
#include "platform/com/com.h"
#include "tests/eventlog/log_receiver.h"
#include "tests/support/error_log.h"
#include "tests/support/testing.h"

namespace {

using quillmark_test::field;
using quillmark_test::parse_journal;
using testing_support::IsolatedEnvironment;
using testing_support::ScopedEnv;

// Path of the built library that register_server and unregister_server take; each test here
// unregisters it at its end.
std::string library() {
    return (testing_support::build_dir() / "lib/libquillmark.so").string();
}

// Before registration LogError writes only the error log file; after the library is registered,
// the same call also sends one datagram to the journal socket, and both messages still reach the
// file.
TEST(LogErrorThroughQuillmark, EventOnlyWhenRegisteredFileLineAlways) {
    IsolatedEnvironment env;
    // With "1" the event path is open; the test below sets "0" and expects no event.
    ScopedEnv eventlog{"TRIMLY_EVENTLOG", "1"};
    // The journal socket variable points at the receiver's socket in the isolated folder and the
    // syslog one is cleared, so an event is expected at the receiver bound below.
    ScopedEnv journal_env{quillmark::kJournalSocketVariable, (env / "journal.sock").string()};
    ScopedEnv syslog_env{quillmark::kSyslogSocketVariable, ""};
    quillmark_test::LogReceiver journal(env / "journal.sock");

    trimly::LogError("CheckCDO Error#: 429 Description: before", trimly::kEventWarning);
    // Nothing is registered yet, so no datagram may be waiting.
    EXPECT_TRUE(journal.empty());

    platform::com::register_server((testing_support::build_dir() / "lib/libquillmark.so").string());
    trimly::LogError("ZipFiles Error#: 5 Description: after", trimly::kEventError);
    // Waits up to receive's default of two seconds.
    auto got = journal.receive();
    ASSERT_TRUE(got);
    auto f = parse_journal(*got);
    EXPECT_EQ(field(f, "SYSLOG_IDENTIFIER"), "Trimly");
    EXPECT_EQ(field(f, "MESSAGE"), "ZipFiles Error#: 5 Description: after");
    // kEventError arrives as priority 3, the syslog level for errors.
    EXPECT_EQ(field(f, "PRIORITY"), "3");
    EXPECT_EQ(field(f, "QUILLMARK_EVENT_ID"), "1");
    EXPECT_EQ(field(f, "QUILLMARK_EVENT_CATEGORY"), "0");
    EXPECT_EQ(field(f, "QUILLMARK_EVENT_STRINGS"), "1");

    // The file keeps both calls, each line prefixed "Procedure: " and ended with CR LF.
    std::string file = addin_testing::error_log_text();
    EXPECT_NE(file.find("Procedure: CheckCDO Error#: 429 Description: before\r\n"),
              std::string::npos)
        << file;
    EXPECT_NE(file.find("Procedure: ZipFiles Error#: 5 Description: after\r\n"), std::string::npos)
        << file;
    platform::com::unregister_server(library());
}

// With "0", even a registered library produces no datagram, yet the file line is still written.
TEST(LogErrorThroughQuillmark, NoEventWhereTheSystemKeepsNoEventLog) {
    IsolatedEnvironment env;
    ScopedEnv eventlog{"TRIMLY_EVENTLOG", "0"};
    ScopedEnv journal_env{quillmark::kJournalSocketVariable, (env / "journal.sock").string()};
    ScopedEnv syslog_env{quillmark::kSyslogSocketVariable, ""};
    quillmark_test::LogReceiver journal(env / "journal.sock");
    platform::com::register_server(library());

    trimly::LogError("ZipFiles Error#: 5 Description: file only", trimly::kEventError);
    EXPECT_TRUE(journal.empty());
    EXPECT_NE(addin_testing::error_log_text().find(
                  "Procedure: ZipFiles Error#: 5 Description: file only\r\n"),
              std::string::npos);
    platform::com::unregister_server(library());
}

// RegisterEventSource reports its own outcome through the journal: a refusal arrives at priority 3
// with the registry error number, description and source joined into one message, and a later
// success arrives at priority 6 naming the resource file and its folder.
TEST(LogErrorThroughQuillmark, EventSourceRegistrationLogsItsOutcome) {
    IsolatedEnvironment env;
    ScopedEnv eventlog{"TRIMLY_EVENTLOG", "1"};
    ScopedEnv journal_env{quillmark::kJournalSocketVariable, (env / "journal.sock").string()};
    ScopedEnv syslog_env{quillmark::kSyslogSocketVariable, ""};
    quillmark_test::LogReceiver journal(env / "journal.sock");
    platform::com::register_server(library());

    {
        // Scoped so that only the first registration runs against a read-only hive; the second
        // call below runs with the hive writable again.
        ScopedEnv readonly{"TRIMLY_MACHINE_READONLY", "1"};
        trimly::RegisterEventSource("Trimly");
    }
    auto got = journal.receive();
    ASSERT_TRUE(got);
    auto f = parse_journal(*got);
    EXPECT_EQ(field(f, "PRIORITY"), "3");
    // -2147220493 is the same 32-bit value the registry tests check as 0x800403F3.
    EXPECT_EQ(field(f, "MESSAGE"),
              "Error #-2147220493, Could not CREATE the key, Trimly, in the registry under "
              "System\\CurrentControlSet\\Services\\EventLog\\Application.  The error was: "
              "Access is denied. from the object, "
              "Quillmark.RegisterEvntSource.RegisterEventSource");

    trimly::RegisterEventSource("Trimly");
    got = journal.receive();
    ASSERT_TRUE(got);
    f = parse_journal(*got);
    EXPECT_EQ(field(f, "PRIORITY"), "6");
    const std::string message = field(f, "MESSAGE");
    // rfind(prefix, 0) == 0 tests that the message starts with the prefix; the folder after it
    // depends on the build, so only its leading and trailing "/" are checked.
    EXPECT_EQ(message.rfind("Successfully registered the message resource DLL, Quillres.DLL in "
                            "the directory, /",
                            0),
              0u)
        << message;
    EXPECT_TRUE(message.ends_with("/")) << message;
    platform::com::unregister_server(library());
}

}  // namespace
