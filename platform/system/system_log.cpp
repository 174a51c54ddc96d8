#include "platform/system/system_log.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/base/posix.h"

namespace platform::system {

namespace {

constexpr int kFacilityUser = 1;
constexpr int kSendTimeoutSeconds = 1;
constexpr const char* kDefaultJournalSocket = "/run/systemd/journal/socket";
constexpr const char* kDefaultSyslogSocket = "/dev/log";

int priority_of(std::int32_t event_type) {
    switch (event_type) {
        case kLogError:
            return 3;
        case kLogWarning:
            return 4;
        default:
            return 6;
    }
}

std::string socket_path(const char* variable, const char* fallback) {
    const char* v = std::getenv(variable);
    return v ? std::string(v) : std::string(fallback);
}

bool send_datagram(const std::string& path, std::string_view payload) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    posix::Fd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    // A log that is busy gets a moment to make room; one that is stuck costs the entry,
    // never the caller's thread.
    timeval timeout{kSendTimeoutSeconds, 0};
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0)
        return false;
    ssize_t n = ::sendto(fd.get(), payload.data(), payload.size(), MSG_NOSIGNAL,
                         reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    return n == static_cast<ssize_t>(payload.size());
}

void add_field(std::string& out, std::string_view name, std::string_view value) {
    out.append(name);
    if (value.find('\n') == std::string_view::npos) {
        out += '=';
        out.append(value);
    } else {
        // A value with line breaks goes as its length (64-bit little endian) and bytes.
        out += '\n';
        std::uint64_t n = value.size();
        for (int i = 0; i < 8; ++i) out += static_cast<char>((n >> (8 * i)) & 0xff);
        out.append(value);
    }
    out += '\n';
}

}  // namespace

std::string journal_entry(std::string_view identifier, std::int32_t event_type,
                          std::string_view text) {
    std::string out;
    add_field(out, "SYSLOG_IDENTIFIER", identifier);
    add_field(out, "PRIORITY", std::to_string(priority_of(event_type)));
    add_field(out, "SYSLOG_FACILITY", std::to_string(kFacilityUser));
    add_field(out, "MESSAGE", text);
    return out;
}

std::string syslog_entry(std::string_view identifier, std::int32_t event_type,
                         std::string_view text, std::time_t when, long pid) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    ::localtime_r(&when, &tm);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%s %2d %02d:%02d:%02d", kMonths[tm.tm_mon % 12], tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string out =
        "<" + std::to_string(kFacilityUser * 8 + priority_of(event_type)) + ">" + stamp + " ";
    for (char c : identifier) out += (c > ' ' && c < 127 && c != '[' && c != ':') ? c : '_';
    out += "[" + std::to_string(pid) + "]: ";
    for (char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
    return out;
}

bool write_system_log(std::string_view identifier, std::int32_t event_type, std::string_view text) {
    try {
        if (send_datagram(socket_path(kJournalSocketVariable, kDefaultJournalSocket),
                          journal_entry(identifier, event_type, text)))
            return true;
        return send_datagram(
            socket_path(kSyslogSocketVariable, kDefaultSyslogSocket),
            syslog_entry(identifier, event_type, text, std::time(nullptr), ::getpid()));
    } catch (const std::exception&) {
        return false;  // out of memory: the entry is lost, the caller goes on
    }
}

}  // namespace platform::system
