/*
 * Tests the error log's line format and file appending. ErrorLogLine prefixes the text with a
 * timestamp, the product version and "Procedure: ", and ends it with CRLF. LogError appends such
 * lines to the log file in call order, whether TRIMLY_EVENTLOG turns the event log off or on.
 */
#include "addin/core/error_log.h"

#include <gtest/gtest.h>

#include "addin/compression/file_names.h"
#include "platform/base/format.h"
#include "tests/support/error_log.h"
#include "tests/support/pinned_locale.h"
#include "tests/support/testing.h"

using namespace trimly;
using testing_support::IsolatedEnvironment;
using testing_support::read_file;
using testing_support::ScopedEnv;

namespace {

TEST(ErrorLogTest, LineFormat) {
    // The locale is pinned so that the month/day order, the 12-hour clock and "PM" in the expected
    // text do not depend on the machine running the test.
    platform::ScopedFormatLocale pin(testing_support::pinned_locale("en_US.UTF-8"));
    using namespace std::chrono;
    // 13:15:17 on 14 December 2000 comes out as "12/14/2000 1:15:17 PM".
    auto when = local_days{2000y / 12 / 14} + 13h + 15min + 17s;
    EXPECT_EQ(ErrorLogLine("ZipFiles Error#: 5 Description: Invalid", when),
              "12/14/2000 1:15:17 PM Trimly Version 2.2.2321 Procedure: ZipFiles Error#: 5 "
              "Description: Invalid\r\n");
}

TEST(ErrorLogTest, AppendsLinesInCallOrderWithoutAnEventLog) {
    IsolatedEnvironment env;
    ScopedEnv no_event_log("TRIMLY_EVENTLOG", "0");
    LogError("first Error#: 1 Description: a", kEventError);
    LogError("second\nline", kEventWarning);
    std::string log = addin_testing::error_log_text();
    auto first = log.find("Procedure: first Error#: 1 Description: a\r\n");
    // A newline inside the text is kept as it is; only the end of the line becomes CRLF.
    auto second = log.find("Procedure: second\nline\r\n");
    ASSERT_NE(first, std::string::npos) << log;
    ASSERT_NE(second, std::string::npos) << log;
    // Both lines are present, and the earlier call's line comes first.
    EXPECT_LT(first, second);
}

TEST(ErrorLogTest, WritesItsFileLineWhenTheEventWriterIsMissing) {
    IsolatedEnvironment env;
    // The event log is switched on but no writer for it exists, yet the line still reaches the
    // file.
    ScopedEnv event_log("TRIMLY_EVENTLOG", "1");
    LogError("CheckCDO Error#: 429 Description: x", kEventError);
    EXPECT_NE(addin_testing::error_log_text().find("CheckCDO"), std::string::npos);
}

}  // namespace
