/*
 * Receives what a logging library sends to journald or syslog over a Unix datagram socket, so
 * tests can read events back. The constructor binds the socket at the given path, and the
 * destructor closes it and removes the socket file. receive polls, then takes one datagram with
 * room for one passed descriptor; when a descriptor comes with it, the content of that file is
 * returned instead of the datagram's own bytes. fill_queue and leave_stale_socket set up a blocked
 * or a dead listener, parse_journal splits journald's native format into a multimap, and field
 * requires exactly one value per name.
 */
#include "tests/eventlog/log_receiver.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace quillmark_test {

namespace {

// The path must leave room for the terminating NUL that the zeroed struct supplies, so a length
// equal to sun_path's size is refused; with a 108-byte sun_path, at most 107 characters fit.
sockaddr_un address_of(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string p = path.string();
    if (p.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long");
    std::memcpy(addr.sun_path, p.data(), p.size());
    return addr;
}

// pread from an explicit offset that starts at 0, so the result does not depend on the passed
// descriptor's current file offset; the loop ends when pread returns 0 at end of file.
std::string read_all(int fd) {
    std::string out;
    char buf[65536];
    off_t at = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0) throw std::runtime_error("reading a passed memory file failed");
        if (n == 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
        at += n;
    }
}

}  // namespace

LogReceiver::LogReceiver(std::filesystem::path path) : path_(std::move(path)) {
    fd_.reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd_.valid()) throw std::runtime_error("socket failed");
    sockaddr_un addr = address_of(path_);
    // bind fails with EADDRINUSE when a file already exists at the path, such as one left by
    // leave_stale_socket.
    if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) < 0)
        throw std::runtime_error("bind failed: " + std::string(std::strerror(errno)));
}

LogReceiver::~LogReceiver() {
    fd_.reset();
    std::error_code ec;
    // The error_code overload keeps a failing removal from throwing out of the destructor.
    std::filesystem::remove(path_, ec);
}

std::optional<std::string> LogReceiver::receive(std::chrono::milliseconds wait) {
    pollfd p{fd_.get(), POLLIN, 0};
    // A timeout (0) and a poll error (-1) both yield nullopt, so callers cannot tell them apart.
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
    std::vector<char> buf(1 << 20);
    iovec iov{buf.data(), buf.size()};
    // The control buffer is sized for exactly one descriptor; alignas keeps the CMSG macros
    // working on an aligned header.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // MSG_CMSG_CLOEXEC marks a received descriptor close-on-exec as it arrives.
    ssize_t n = ::recvmsg(fd_.get(), &msg, MSG_CMSG_CLOEXEC);
    if (n < 0) return std::nullopt;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            int passed;
            std::memcpy(&passed, CMSG_DATA(c), sizeof passed);
            // Held in an Fd so the passed file is closed after reading, even when read_all throws.
            platform::posix::Fd file(passed);
            return read_all(file.get());
        }
    }
    // No descriptor came with it, so the datagram's own bytes are the payload.
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

bool LogReceiver::empty() {
    pollfd p{fd_.get(), POLLIN, 0};
    // A zero timeout only checks and never waits; a poll error (-1) also counts as not empty.
    return ::poll(&p, 1, 0) == 0;
}

void LogReceiver::fill_queue() {
    // Non-blocking, so the send that finds the queue full fails with EAGAIN instead of hanging;
    // 4096-byte datagrams are sent until then, at most 100000 times.
    platform::posix::Fd s(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_un addr = address_of(path_);
    std::string chunk(4096, 'x');
    for (int i = 0; i < 100000; ++i) {
        if (::sendto(s.get(), chunk.data(), chunk.size(), 0,
                     reinterpret_cast<const sockaddr*>(&addr), sizeof addr) < 0) {
            if (errno == EAGAIN) return;
            throw std::runtime_error("filling the queue failed: " +
                                     std::string(std::strerror(errno)));
        }
    }
    throw std::runtime_error("the queue never filled");
}

void leave_stale_socket(const std::filesystem::path& path) {
    // The socket is bound and then closed when s leaves scope, so the socket file stays behind
    // with nobody reading it.
    platform::posix::Fd s(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr = address_of(path);
    if (::bind(s.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) < 0)
        throw std::runtime_error("bind failed");
}

// Each entry is NAME=value plus a newline, or NAME plus a newline, a little-endian 64-bit length,
// that many bytes and a newline; for example "A\n", then the bytes 03 00 00 00 00 00 00 00, then
// "abc\n" yields A = "abc".
JournalFields parse_journal(const std::string& payload) {
    JournalFields fields;
    std::size_t at = 0;
    while (at < payload.size()) {
        std::size_t stop = payload.find_first_of("=\n", at);
        if (stop == std::string::npos) throw std::runtime_error("field without end");
        std::string name = payload.substr(at, stop - at);
        if (payload[stop] == '=') {
            std::size_t end = payload.find('\n', stop + 1);
            if (end == std::string::npos) throw std::runtime_error("value without newline");
            fields.emplace(name, payload.substr(stop + 1, end - stop - 1));
            at = end + 1;
        } else {
            // The newline and the 8 length bytes must all lie past stop.
            if (stop + 9 > payload.size()) throw std::runtime_error("short length");
            std::uint64_t len = 0;
            for (int i = 0; i < 8; ++i)
                len |= std::uint64_t(std::uint8_t(payload[stop + 1 + i])) << (8 * i);
            std::size_t begin = stop + 9;
            // Uses >= because the closing newline at begin + len must itself lie inside the
            // payload.
            if (begin + len >= payload.size() || payload[begin + len] != '\n')
                throw std::runtime_error("binary field of wrong length");
            fields.emplace(name, payload.substr(begin, len));
            at = begin + len + 1;
        }
    }
    return fields;
}

std::string field(const JournalFields& fields, const std::string& name) {
    if (fields.count(name) != 1) throw std::runtime_error("field " + name + " absent or repeated");
    return fields.find(name)->second;
}

}  // namespace quillmark_test
