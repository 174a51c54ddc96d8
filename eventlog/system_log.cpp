/*
 * Turns a LogEvent into the bytes the local log daemons accept and sends them over one datagram
 * socket. SystemLog::open refuses any server that is not this machine and opens the socket. report
 * tries the journal socket first with journal_payload. Only when that socket is missing, or
 * refuses the connection, does it fall back to the syslog socket, with an RFC 5424 message or, if
 * the format variable asks for it, an RFC 3164 line. message_of joins the insertion strings and
 * feeds all three wire forms, and every result leaves as a system error code through
 * error_code_of_errno.
 */
#include "eventlog/system_log.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/base/text.h"
#include "platform/system/system_log.h"

namespace quillmark {

namespace sys = platform::system;

namespace {

// A stuck receiver must not hang the caller's thread; the write is then reported failed.
constexpr int kSendTimeoutSeconds = 2;

// Base64 with padding. Each full group of three bytes becomes four characters. A one-byte tail
// gives two characters and "==", and a two-byte tail gives three and "=". For "ab" (0x61 0x62), n
// is 0x616200, which gives "YWI=". Each byte is widened through uint8_t so high bytes do not
// sign-extend into the shifts.
std::string base64(std::string_view in) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups of four, so a 4-byte input reserves (4 + 2) / 3 * 4 = 8
    // characters.
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        auto n = (std::uint32_t(std::uint8_t(in[i])) << 16) |
                 (std::uint32_t(std::uint8_t(in[i + 1])) << 8) | std::uint8_t(in[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(n >> s) & 63]);
    }
    if (i < in.size()) {
        std::uint32_t n = std::uint32_t(std::uint8_t(in[i])) << 16;
        if (i + 1 < in.size()) n |= std::uint32_t(std::uint8_t(in[i + 1])) << 8;
        out.push_back(kAlphabet[(n >> 18) & 63]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out.push_back(i + 1 < in.size() ? kAlphabet[(n >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// PARAM-VALUE escaping of RFC 5424: '"', '\' and ']' take a backslash.
std::string sd_value(std::string_view in) {
    std::string out;
    for (char c : in) {
        if (c == '"' || c == '\\' || c == ']') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// PRI is the facility times 8 plus the severity, and the severity comes from the event type
// through the platform mapping.
int pri_of(const LogEvent& event) {
    return sys::kFacilityUser * 8 + sys::log_priority(event.event_type);
}

std::string host_name() {
    // One byte is kept back and the buffer is zeroed, so a truncated name still ends in a NUL; a
    // failing call gives an empty name.
    char host[256] = {};
    return ::gethostname(host, sizeof host - 1) == 0 ? std::string(host) : std::string();
}

// Any address of 127.0.0.0/8 or ::1, also in brackets or mapped into IPv6.
bool is_loopback_address(std::string s) {
    // Brackets are stripped only when both are present around at least one character, so "[::1]"
    // becomes "::1".
    if (s.size() > 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
    in_addr v4{};
    if (::inet_pton(AF_INET, s.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, s.c_str(), &v6) != 1) return false;
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
}

// Captures the moment, host name and process id once, for the one syslog message that report
// builds from them.
SyslogHeader header_now() {
    SyslogHeader h;
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    h.time = tv.tv_sec;
    h.microseconds = tv.tv_usec;
    h.hostname = host_name();
    h.pid = static_cast<long>(::getpid());
    return h;
}

}  // namespace

std::string message_of(const LogEvent& event) {
    std::string out;
    for (std::size_t i = 0; i < event.strings.size(); ++i) {
        // The newline goes only between strings: there is no leading or trailing break, and an
        // event with no strings gives an empty message.
        if (i) out.push_back('\n');
        out += event.strings[i];
    }
    return out;
}

std::string journal_payload(const LogEvent& event) {
    std::string out;
    sys::add_journal_field(out, "PRIORITY", std::to_string(sys::log_priority(event.event_type)));
    sys::add_journal_field(out, "SYSLOG_FACILITY", std::to_string(sys::kFacilityUser));
    sys::add_journal_field(out, "SYSLOG_IDENTIFIER", event.identifier);
    sys::add_journal_field(out, "MESSAGE", message_of(event));
    sys::add_journal_field(out, "QUILLMARK_EVENT_ID", std::to_string(event.event_id));
    sys::add_journal_field(out, "QUILLMARK_EVENT_TYPE", std::to_string(event.event_type));
    sys::add_journal_field(out, "QUILLMARK_EVENT_CATEGORY", std::to_string(event.category));
    sys::add_journal_field(out, "QUILLMARK_EVENT_STRINGS", std::to_string(event.strings.size()));
    // With no data bytes the field is left out rather than sent empty.
    if (!event.data.empty()) sys::add_journal_field(out, "QUILLMARK_EVENT_DATA", event.data, true);
    return out;
}

std::string rfc5424_message(const LogEvent& event, const SyslogHeader& header) {
    tm t{};
    ::localtime_r(&header.time, &t);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &t);
    // tm_gmtoff is seconds east of UTC; at UTC-05:30 it is -19800, so off is -330 and the zone
    // prints as "-05:30".
    int off = static_cast<int>(t.tm_gmtoff / 60);
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", off < 0 ? '-' : '+', std::abs(off) / 60 % 24,
                  std::abs(off) % 60);
    char micro[16];
    std::snprintf(micro, sizeof micro, ".%06d", static_cast<int>(header.microseconds % 1000000));

    // The header runs PRI, version 1, timestamp, host, app name, process id and msgid.
    // syslog_token caps these at 255, 48 and 32 characters.
    std::string out = "<" + std::to_string(pri_of(event)) + ">1 " + stamp + micro + zone + " ";
    out += sys::syslog_token(header.hostname, 255) + " ";
    out += sys::syslog_token(event.identifier, 48) + " ";
    out += std::to_string(header.pid) + " ";
    out += sys::syslog_token(std::to_string(event.event_id), 32) + " ";
    out += std::string("[") + kStructuredDataId;
    out += " eventID=\"" + std::to_string(event.event_id) + "\"";
    out += " eventType=\"" + std::to_string(event.event_type) + "\"";
    out += " category=\"" + std::to_string(event.category) + "\"";
    out += " strings=\"" + std::to_string(event.strings.size()) + "\"";
    // The data are base64-encoded first. Base64 output contains none of the three escaped
    // characters, so sd_value passes it through unchanged.
    if (!event.data.empty()) out += " data=\"" + sd_value(base64(event.data)) + "\"";
    out += "]";
    std::string msg = message_of(event);
    // An event without strings ends right after the structured data, with no trailing space.
    if (!msg.empty()) out += " " + msg;
    return out;
}

std::string rfc3164_message(const LogEvent& event, const SyslogHeader& header) {
    return sys::syslog_line(event.identifier, event.event_type, message_of(event), header.time,
                            header.pid);
}

bool is_local_server(const std::string& server) {
    std::string s = server;
    // A leading "\\" is dropped, so "\\BOX" compares as "box".
    if (s.rfind("\\\\", 0) == 0) s.erase(0, 2);
    s = platform::to_lower(s);
    if (s.empty() || s == "." || s == "localhost" || is_loopback_address(s)) return true;
    std::string host = platform::to_lower(host_name());
    if (host.empty()) return false;
    // Both the full host name and its first label match: for host "box.lan", "box" and "box.lan"
    // both count as local.
    return s == host || s == host.substr(0, host.find('.'));
}

long error_code_of_errno(int err) {
    switch (err) {
        case 0:
            return 0;
        case ENOENT:
            return 2;
        case ENOTDIR:
            return 3;
        case EMFILE:
        case ENFILE:
            return 4;
        case EACCES:
        case EPERM:
            return 5;
        case EBADF:
            return 6;
        case ENOMEM:
        case ENOBUFS:
            return 14;
        case EMSGSIZE:
        case EINVAL:
            return 87;
        case ENAMETOOLONG:
            return 206;
        case ECONNREFUSED:
            return 1225;
        case EAGAIN:
        case ETIMEDOUT:
            return 1460;
        default:
            // Any errno not listed maps to 31, which SystemErrorText has its own text for, so an
            // unforeseen errno still gets a message.
            return 31;
    }
}

long SystemLog::open(const std::string& server, SystemLog& out) {
    // A remote server is refused with kErrorServerUnavailable before any socket is opened.
    if (!is_local_server(server)) return kErrorServerUnavailable;
    platform::posix::Fd fd = sys::open_log_socket(kSendTimeoutSeconds);
    // out is only assigned on success, so a failed open leaves it as it was.
    if (!fd.valid()) return error_code_of_errno(errno);
    out.fd_ = std::move(fd);
    return 0;
}

long SystemLog::report(const LogEvent& event) {
    // A SystemLog without a valid socket, such as one never opened, reports EBADF's code and sends
    // nothing.
    if (!fd_.valid()) return error_code_of_errno(EBADF);
    // ENOENT stays the result when there is no journal socket and the syslog path is empty too.
    int err = ENOENT;
    std::string journal = sys::log_socket_path(kJournalSocketVariable, sys::kDefaultJournalSocket);
    if (sys::is_log_socket(journal)) {
        err = sys::send_journal(fd_.get(), journal, journal_payload(event));
        if (err == 0) return 0;
        // Only a journal that is not there hands over to syslog; one that is stuck or
        // refused this event is the failure to report.
        if (err != ECONNREFUSED && err != ENOENT) return error_code_of_errno(err);
    }
    std::string syslog = sys::log_socket_path(kSyslogSocketVariable, sys::kDefaultSyslogSocket);
    // An empty syslog path disables the fallback; the journal's error, or the initial ENOENT, is
    // reported instead.
    if (syslog.empty()) return error_code_of_errno(err);
    SyslogHeader header = header_now();
    // The format variable defaults to empty, so only an explicit "rfc3164", in any case, selects
    // the traditional line.
    bool legacy = platform::to_lower(sys::log_socket_path(kSyslogFormatVariable, "")) == "rfc3164";
    err = sys::send_log_datagram(
        fd_.get(), syslog,
        legacy ? rfc3164_message(event, header) : rfc5424_message(event, header));
    // An err of 0 maps to 0, so success and failure both return through here.
    return error_code_of_errno(err);
}

long SystemLog::close() {
    // A failing close reports its errno as a system error code.
    return fd_.close() == 0 ? 0 : error_code_of_errno(errno);
}

}  // namespace quillmark
