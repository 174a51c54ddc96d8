#pragma once
// The system log as the event writer sees it: the platform's transport (journald's
// socket, else syslog's) with the writer's own fields: the event id, category, insertion
// strings and data, in journald's form, RFC 5424's structured data or RFC 3164's line.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/base/posix.h"

namespace quillmark {

// Socket locations; each can be moved for tests (an empty variable disables that path).
inline constexpr const char* kJournalSocketVariable = "QUILLMARK_JOURNAL_SOCKET";
inline constexpr const char* kSyslogSocketVariable = "QUILLMARK_SYSLOG_SOCKET";
// "rfc3164" for syslog daemons that only read the traditional format; RFC 5424 otherwise.
inline constexpr const char* kSyslogFormatVariable = "QUILLMARK_SYSLOG_FORMAT";

// Structured-data id of the event fields in RFC 5424 messages (32473 is the enterprise
// number set aside for examples; private use only).
inline constexpr const char* kStructuredDataId = "quillmark@32473";

struct LogEvent {
    std::string identifier;  // the source name
    std::int32_t event_type = 0;
    std::int32_t event_id = 0;
    std::int32_t category = 0;
    std::vector<std::string> strings;
    std::string data;  // raw bytes
};

// The insertion strings as the message text, one per line.
std::string message_of(const LogEvent& event);

// Wire forms, kept apart from the sending so they can be checked byte for byte.
std::string journal_payload(const LogEvent& event);
struct SyslogHeader {
    std::time_t time = 0;
    long microseconds = 0;
    std::string hostname;
    long pid = 0;
};
std::string rfc5424_message(const LogEvent& event, const SyslogHeader& header);
std::string rfc3164_message(const LogEvent& event, const SyslogHeader& header);

// An open connection to the system log: the "event source handle". Results are system
// error codes (0 = success) in the numbering SystemErrorText knows.
class SystemLog {
  public:
    // Refuses a server other than this machine.
    static long open(const std::string& server, SystemLog& out);
    long report(const LogEvent& event);
    long close();

  private:
    platform::posix::Fd fd_;
};

// True when `server` names this machine: empty, ".", "localhost", a loopback address
// or this host's name (with or without a leading "\\", without regard to case).
bool is_local_server(const std::string& server);

// System error codes the writer leaves, beyond the registry's.
inline constexpr long kErrorServerUnavailable = 1722;
long error_code_of_errno(int err);

}  // namespace quillmark
