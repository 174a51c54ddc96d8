#include "eventlog/system_log.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/base/text.h"

namespace quillmark {

namespace {

// A stuck receiver must not hang the caller's thread; the write is then reported failed.
constexpr int kSendTimeoutSeconds = 2;
constexpr int kFacilityUser = 1;

std::string env_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string(fallback);
}

void append_le64(std::string& out, std::uint64_t n) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
}

// Text form "NAME=value\n" where the value allows it, else the length-prefixed form.
void add_field(std::string& out, std::string_view name, std::string_view value,
               bool binary = false) {
    out.append(name);
    if (!binary && value.find('\n') == std::string_view::npos) {
        out.push_back('=');
        out.append(value);
    } else {
        out.push_back('\n');
        append_le64(out, value.size());
        out.append(value);
    }
    out.push_back('\n');
}

std::string base64(std::string_view in) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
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

// Header fields of syslog allow printable ASCII only; anything else (blanks, control
// characters that could forge a second line) becomes '_'. `extra` lists further
// characters the format reserves.
std::string header_token(std::string_view in, std::size_t max, std::string_view extra = {}) {
    std::string out;
    for (char c : in.substr(0, max)) {
        auto u = static_cast<unsigned char>(c);
        out.push_back(u < 33 || u > 126 || extra.find(c) != std::string_view::npos ? '_' : c);
    }
    return out.empty() ? "-" : out;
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

int pri_of(const LogEvent& event) {
    return kFacilityUser * 8 + priority_of(event.event_type);
}

bool is_socket(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Fills `addr`; false (ENAMETOOLONG) when the path does not fit.
bool make_address(const std::string& path, sockaddr_un& addr, socklen_t& len) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(addr.sun_path, path.data(), path.size());
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

// One datagram; 0 or errno.
int send_datagram(int fd, const std::string& path, const std::string& bytes) {
    sockaddr_un addr;
    socklen_t len;
    if (!make_address(path, addr, len)) return errno;
    for (;;) {
        ssize_t n = ::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&addr), len);
        if (n >= 0) return static_cast<std::size_t>(n) == bytes.size() ? 0 : EMSGSIZE;
        if (errno != EINTR) return errno;
    }
}

// journald takes an event too large for a datagram as a sealed memory file passed
// along an empty datagram.
int send_as_memfd(int fd, const std::string& path, const std::string& bytes) {
    platform::posix::Fd mem(::memfd_create("quillmark-event", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!mem.valid()) return errno;
    if (int e = platform::posix::write_all(mem.get(), bytes)) return e;
    if (::fcntl(mem.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) <
        0)
        return errno;

    sockaddr_un addr;
    socklen_t len;
    if (!make_address(path, addr, len)) return errno;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_name = &addr;
    msg.msg_namelen = len;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
    cmsg->cmsg_level = SOL_SOCKET;
    cmsg->cmsg_type = SCM_RIGHTS;
    cmsg->cmsg_len = CMSG_LEN(sizeof(int));
    int memfd = mem.get();
    std::memcpy(CMSG_DATA(cmsg), &memfd, sizeof memfd);
    for (;;) {
        if (::sendmsg(fd, &msg, MSG_NOSIGNAL) >= 0) return 0;
        if (errno != EINTR) return errno;
    }
}

std::string host_name() {
    char host[256] = {};
    return ::gethostname(host, sizeof host - 1) == 0 ? std::string(host) : std::string();
}

// Any address of 127.0.0.0/8 or ::1, also in brackets or mapped into IPv6.
bool is_loopback_address(std::string s) {
    if (s.size() > 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
    in_addr v4{};
    if (::inet_pton(AF_INET, s.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, s.c_str(), &v6) != 1) return false;
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
}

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

int priority_of(std::int32_t event_type) {
    switch (event_type) {
        case 1:
            return 3;  // error -> err
        case 2:
            return 4;  // warning -> warning
        case 8:
            return 5;  // audit success -> notice
        case 16:
            return 4;  // audit failure: someone was refused, worth a warning
        default:
            return 6;  // information, success and anything unknown -> info
    }
}

std::string message_of(const LogEvent& event) {
    std::string out;
    for (std::size_t i = 0; i < event.strings.size(); ++i) {
        if (i) out.push_back('\n');
        out += event.strings[i];
    }
    return out;
}

std::string journal_payload(const LogEvent& event) {
    std::string out;
    add_field(out, "PRIORITY", std::to_string(priority_of(event.event_type)));
    add_field(out, "SYSLOG_FACILITY", std::to_string(kFacilityUser));
    add_field(out, "SYSLOG_IDENTIFIER", event.identifier);
    add_field(out, "MESSAGE", message_of(event));
    add_field(out, "QUILLMARK_EVENT_ID", std::to_string(event.event_id));
    add_field(out, "QUILLMARK_EVENT_TYPE", std::to_string(event.event_type));
    add_field(out, "QUILLMARK_EVENT_CATEGORY", std::to_string(event.category));
    add_field(out, "QUILLMARK_EVENT_STRINGS", std::to_string(event.strings.size()));
    if (!event.data.empty()) add_field(out, "QUILLMARK_EVENT_DATA", event.data, true);
    return out;
}

std::string rfc5424_message(const LogEvent& event, const SyslogHeader& header) {
    tm t{};
    ::localtime_r(&header.time, &t);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &t);
    int off = static_cast<int>(t.tm_gmtoff / 60);
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", off < 0 ? '-' : '+', std::abs(off) / 60 % 24,
                  std::abs(off) % 60);
    char micro[16];
    std::snprintf(micro, sizeof micro, ".%06d", static_cast<int>(header.microseconds % 1000000));

    std::string out = "<" + std::to_string(pri_of(event)) + ">1 " + stamp + micro + zone + " ";
    out += header_token(header.hostname, 255) + " ";
    out += header_token(event.identifier, 48) + " ";
    out += std::to_string(header.pid) + " ";
    out += header_token(std::to_string(event.event_id), 32) + " ";
    out += std::string("[") + kStructuredDataId;
    out += " eventID=\"" + std::to_string(event.event_id) + "\"";
    out += " eventType=\"" + std::to_string(event.event_type) + "\"";
    out += " category=\"" + std::to_string(event.category) + "\"";
    out += " strings=\"" + std::to_string(event.strings.size()) + "\"";
    if (!event.data.empty()) out += " data=\"" + sd_value(base64(event.data)) + "\"";
    out += "]";
    std::string msg = message_of(event);
    if (!msg.empty()) out += " " + msg;
    return out;
}

std::string rfc3164_message(const LogEvent& event, const SyslogHeader& header) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    tm t{};
    ::localtime_r(&header.time, &t);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%s %2d %02d:%02d:%02d", kMonths[t.tm_mon % 12], t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    // Local sockets take no host name: the daemon adds its own.
    return "<" + std::to_string(pri_of(event)) + ">" + stamp + " " +
           header_token(event.identifier, 48, ":[]") + "[" + std::to_string(header.pid) +
           "]: " + message_of(event);
}

bool is_local_server(const std::string& server) {
    std::string s = server;
    if (s.rfind("\\\\", 0) == 0) s.erase(0, 2);
    s = platform::to_lower(s);
    if (s.empty() || s == "." || s == "localhost" || is_loopback_address(s)) return true;
    std::string host = platform::to_lower(host_name());
    if (host.empty()) return false;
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
            return 31;
    }
}

long SystemLog::open(const std::string& server, SystemLog& out) {
    if (!is_local_server(server)) return kErrorServerUnavailable;
    platform::posix::Fd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return error_code_of_errno(errno);
    timeval timeout{kSendTimeoutSeconds, 0};
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) < 0)
        return error_code_of_errno(errno);
    out.fd_ = std::move(fd);
    return 0;
}

long SystemLog::report(const LogEvent& event) {
    if (!fd_.valid()) return error_code_of_errno(EBADF);
    int err = ENOENT;
    std::string journal = env_or(kJournalSocketVariable, kDefaultJournalSocket);
    if (is_socket(journal)) {
        std::string payload = journal_payload(event);
        err = send_datagram(fd_.get(), journal, payload);
        if (err == EMSGSIZE || err == ENOBUFS) err = send_as_memfd(fd_.get(), journal, payload);
        if (err == 0) return 0;
        // Only a journal that is not there hands over to syslog; one that is stuck or
        // refused this event is the failure to report.
        if (err != ECONNREFUSED && err != ENOENT) return error_code_of_errno(err);
    }
    std::string syslog = env_or(kSyslogSocketVariable, kDefaultSyslogSocket);
    if (syslog.empty()) return error_code_of_errno(err);
    SyslogHeader header = header_now();
    bool legacy = platform::to_lower(env_or(kSyslogFormatVariable, "")) == "rfc3164";
    err = send_datagram(fd_.get(), syslog,
                        legacy ? rfc3164_message(event, header) : rfc5424_message(event, header));
    return error_code_of_errno(err);
}

long SystemLog::close() {
    return fd_.close() == 0 ? 0 : error_code_of_errno(errno);
}

}  // namespace quillmark
