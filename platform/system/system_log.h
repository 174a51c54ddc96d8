#pragma once
// The system log of this machine: journald's native socket where the journal runs, else
// the syslog socket. One entry is one datagram; nothing here keeps a pointer to the
// caller's strings (unlike openlog), and nothing throws. The runtime's own entries go
// through write_system_log; an event writer adds its own fields and sends through the
// same transport.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/base/posix.h"

namespace platform::system {

// Socket locations, movable for tests; an empty value turns that way off.
inline constexpr const char* kJournalSocketVariable = "TRIMLY_JOURNAL_SOCKET";
inline constexpr const char* kSyslogSocketVariable = "TRIMLY_SYSLOG_SOCKET";
inline constexpr const char* kDefaultJournalSocket = "/run/systemd/journal/socket";
inline constexpr const char* kDefaultSyslogSocket = "/dev/log";
inline constexpr int kFacilityUser = 1;

// Event types, numbered as the event log numbers them.
inline constexpr std::int32_t kLogError = 1;
inline constexpr std::int32_t kLogWarning = 2;
inline constexpr std::int32_t kLogInformation = 4;
inline constexpr std::int32_t kLogAuditSuccess = 8;
inline constexpr std::int32_t kLogAuditFailure = 16;

// syslog severity for an event type: error 3, warning 4, audit success 5, audit failure
// 4 (someone was refused), the rest 6.
int log_priority(std::int32_t event_type);

// One field of journald's native form: "NAME=value\n" where the value allows it, else the
// name, a line break, the value's length (64-bit little endian) and its bytes.
void add_journal_field(std::string& out, std::string_view name, std::string_view value,
                       bool binary = false);
// journald's native form: SYSLOG_IDENTIFIER, PRIORITY, SYSLOG_FACILITY, MESSAGE.
std::string journal_entry(std::string_view identifier, std::int32_t event_type,
                          std::string_view text);

// A syslog header field: printable ASCII only, anything else (blanks, control characters
// that could forge a second line) and the characters in `extra` become '_'; at most
// `max` bytes, "-" when empty.
std::string syslog_token(std::string_view in, std::size_t max, std::string_view extra = {});
// The traditional syslog line: "<PRI>Mmm dd hh:mm:ss IDENT[pid]: text". Local sockets
// take no host name: the daemon adds its own.
std::string syslog_line(std::string_view identifier, std::int32_t event_type, std::string_view text,
                        std::time_t when, long pid);
// The traditional line of write_system_log: line breaks in the text turned into blanks.
std::string syslog_entry(std::string_view identifier, std::int32_t event_type,
                         std::string_view text, std::time_t when, long pid);

// The socket a variable names, or the default when it is not set.
std::string log_socket_path(const char* variable, const char* fallback);
// True when `path` is a socket.
bool is_log_socket(const std::string& path);
// A datagram socket with a send timeout: a stuck log costs the entry, never the caller's
// thread. Invalid (errno set) when it cannot be made.
posix::Fd open_log_socket(int timeout_seconds);
// One datagram to `path`; 0 or errno (EMSGSIZE when it went short).
int send_log_datagram(int fd, const std::string& path, std::string_view bytes);
// To journald: one datagram, or an entry too large for one as a sealed memory file
// passed along an empty datagram; 0 or errno.
int send_journal(int fd, const std::string& path, std::string_view bytes);

// One entry under `identifier`: to journald's socket where the journal runs, else to
// the syslog socket. Waits at most a second for a busy log and never throws; false
// when no log took the entry.
bool write_system_log(std::string_view identifier, std::int32_t event_type, std::string_view text);

}  // namespace platform::system
