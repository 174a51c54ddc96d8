/*
 * Sends one log entry as one datagram over a Unix datagram socket, trying journald's native socket
 * first and the syslog socket after it. journal_entry and add_journal_field build the journal's
 * native field form, while syslog_entry, syslog_line and syslog_token build the traditional
 * one-line form. write_system_log opens one socket with a send timeout and uses it for both
 * attempts. send_journal falls back to a sealed memory file when the entry does not fit in one
 * datagram. No state is kept between calls.
 */
#include "platform/system/system_log.h"

#include <fcntl.h>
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

namespace platform::system {

namespace {

constexpr int kSendTimeoutSeconds = 1;

// Fills `addr`; false (ENAMETOOLONG) when the path does not fit.
bool make_address(const std::string& path, sockaddr_un& addr, socklen_t& len) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so a path exactly as long as sun_path is
    // refused.
    if (path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(addr.sun_path, path.data(), path.size());
    // The length counts the NUL left by the memset: "/dev/log" (8 bytes) gives the sun_path offset
    // plus 9.
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

}  // namespace

int log_priority(std::int32_t event_type) {
    switch (event_type) {
        case kLogError:
            return 3;
        case kLogWarning:
        case kLogAuditFailure:
            return 4;
        case kLogAuditSuccess:
            return 5;
        default:
            return 6;
    }
}

void add_journal_field(std::string& out, std::string_view name, std::string_view value,
                       bool binary) {
    out.append(name);
    // Any value with a line break takes the binary form: "a\nb" becomes the name, '\n', the bytes
    // 03 00 00 00 00 00 00 00, then "a\nb".
    if (!binary && value.find('\n') == std::string_view::npos) {
        out += '=';
        out.append(value);
    } else {
        out += '\n';
        std::uint64_t n = value.size();
        // Lowest byte first, eight bytes whatever the size.
        for (int i = 0; i < 8; ++i) out += static_cast<char>((n >> (8 * i)) & 0xff);
        out.append(value);
    }
    out += '\n';
}

std::string journal_entry(std::string_view identifier, std::int32_t event_type,
                          std::string_view text) {
    std::string out;
    add_journal_field(out, "SYSLOG_IDENTIFIER", identifier);
    add_journal_field(out, "PRIORITY", std::to_string(log_priority(event_type)));
    add_journal_field(out, "SYSLOG_FACILITY", std::to_string(kFacilityUser));
    add_journal_field(out, "MESSAGE", text);
    return out;
}

std::string syslog_token(std::string_view in, std::size_t max, std::string_view extra) {
    std::string out;
    for (char c : in.substr(0, max)) {
        auto u = static_cast<unsigned char>(c);
        // Each byte maps to exactly one output byte: "my app:1" with extra ":[]" becomes
        // "my_app_1".
        out.push_back(u < 33 || u > 126 || extra.find(c) != std::string_view::npos ? '_' : c);
    }
    // Empty input, or max 0, gives "-" so the header never has an empty field.
    return out.empty() ? "-" : out;
}

std::string syslog_line(std::string_view identifier, std::int32_t event_type, std::string_view text,
                        std::time_t when, long pid) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    ::localtime_r(&when, &tm);
    char stamp[32];
    // %2d pads the day with a blank, as in "Mar  5 09:04:07"; the % 12 keeps the month index
    // inside the table.
    std::snprintf(stamp, sizeof stamp, "%s %2d %02d:%02d:%02d", kMonths[tm.tm_mon % 12], tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    // PRI is facility times 8 plus severity: the user facility (1) with an error (3) gives "<11>".
    std::string out = "<" + std::to_string(kFacilityUser * 8 + log_priority(event_type)) + ">" +
                      stamp + " " + syslog_token(identifier, 48, ":[]") + "[" +
                      std::to_string(pid) + "]: ";
    out.append(text);
    return out;
}

std::string syslog_entry(std::string_view identifier, std::int32_t event_type,
                         std::string_view text, std::time_t when, long pid) {
    std::string one_line(text);
    // Turns line breaks into blanks so that one entry can never read as two syslog lines.
    for (char& c : one_line)
        if (c == '\n' || c == '\r') c = ' ';
    return syslog_line(identifier, event_type, one_line, when, pid);
}

std::string log_socket_path(const char* variable, const char* fallback) {
    const char* v = std::getenv(variable);
    // A variable that is set but empty yields an empty path, which is_log_socket rejects, turning
    // that route off.
    return v ? std::string(v) : std::string(fallback);
}

bool is_log_socket(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

posix::Fd open_log_socket(int timeout_seconds) {
    // SOCK_CLOEXEC keeps the descriptor out of programs started with exec.
    posix::Fd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return fd;
    timeval timeout{timeout_seconds, 0};
    // Without the timeout the socket is not used, since a blocked send could hold the caller's
    // thread.
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0)
        return posix::Fd();
    return fd;
}

int send_log_datagram(int fd, const std::string& path, std::string_view bytes) {
    sockaddr_un addr;
    socklen_t len;
    if (!make_address(path, addr, len)) return errno;
    for (;;) {
        ssize_t n = ::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&addr), len);
        // A datagram goes whole or not at all, so a short count is reported as EMSGSIZE.
        if (n >= 0) return static_cast<std::size_t>(n) == bytes.size() ? 0 : EMSGSIZE;
        if (errno != EINTR) return errno;
    }
}

int send_journal(int fd, const std::string& path, std::string_view bytes) {
    int err = send_log_datagram(fd, path, bytes);
    // Only size-related failures try the memory file; any other error is returned as it is.
    if (err != EMSGSIZE && err != ENOBUFS) return err;
    posix::Fd mem(::memfd_create("trimly-log-entry", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!mem) return errno;
    if (int e = posix::write_all(mem.get(), bytes)) return e;
    // Once sealed, the file's size and contents can no longer change after it is passed to the
    // receiver.
    if (::fcntl(mem.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) <
        0)
        return errno;
    sockaddr_un addr;
    socklen_t len;
    if (!make_address(path, addr, len)) return errno;
    // Room for exactly one descriptor, aligned as cmsghdr requires.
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
    // msg has no iovec, so the datagram carries no bytes, only the descriptor.
    for (;;) {
        if (::sendmsg(fd, &msg, MSG_NOSIGNAL) >= 0) return 0;
        if (errno != EINTR) return errno;
    }
}

bool write_system_log(std::string_view identifier, std::int32_t event_type, std::string_view text) {
    try {
        posix::Fd fd = open_log_socket(kSendTimeoutSeconds);
        if (!fd) return false;
        std::string journal = log_socket_path(kJournalSocketVariable, kDefaultJournalSocket);
        // Any failure on the journal path falls through to syslog.
        if (is_log_socket(journal) &&
            send_journal(fd.get(), journal, journal_entry(identifier, event_type, text)) == 0)
            return true;
        std::string syslog = log_socket_path(kSyslogSocketVariable, kDefaultSyslogSocket);
        return is_log_socket(syslog) &&
               send_log_datagram(
                   fd.get(), syslog,
                   syslog_entry(identifier, event_type, text, std::time(nullptr), ::getpid())) == 0;
    } catch (const std::exception&) {
        // Only std::exception types are caught here.
        return false;  // out of memory: the entry is lost, the caller goes on
    }
}

}  // namespace platform::system
