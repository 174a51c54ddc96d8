#pragma once
// The platform's own way to leave an entry in the system log, for callers that write
// through the runtime rather than through an event-log component.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace platform::system {

// Socket locations, movable for tests; an empty value turns that way off.
inline constexpr const char* kJournalSocketVariable = "TRIMLY_JOURNAL_SOCKET";
inline constexpr const char* kSyslogSocketVariable = "TRIMLY_SYSLOG_SOCKET";

// Event types, numbered as the event log numbers them.
inline constexpr std::int32_t kLogError = 1;
inline constexpr std::int32_t kLogWarning = 2;
inline constexpr std::int32_t kLogInformation = 4;

// journald's native form: SYSLOG_IDENTIFIER, PRIORITY, SYSLOG_FACILITY, MESSAGE.
std::string journal_entry(std::string_view identifier, std::int32_t event_type,
                          std::string_view text);
// The traditional syslog line: "<PRI>Mmm dd hh:mm:ss IDENT[pid]: text", line breaks
// in the text turned into blanks.
std::string syslog_entry(std::string_view identifier, std::int32_t event_type,
                         std::string_view text, std::time_t when, long pid);

// One entry under `identifier`: to journald's socket where the journal runs, else to
// the syslog socket. Waits at most a second for a busy log and never throws; false
// when no log took the entry.
bool write_system_log(std::string_view identifier, std::int32_t event_type, std::string_view text);

}  // namespace platform::system
