/*
 * Writes files durably: it fills a new temporary file, flushes it, renames it onto the target and
 * flushes the directory. It also reads whole files and takes stamps of inode, modification time in
 * nanoseconds and size. write_synced must run before rename_synced on the same temporary path, and
 * durable_write does both in that order. Every failure throws a HostError and removes the
 * temporary file once it exists; an optional hook hears "written" and "renamed" after each step.
 */
#include "host/fsutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/host_error.h"

namespace mailhost {

namespace {
// Built on first use and empty until set_write_hook fills it, so the write and rename steps skip
// it by default.
WriteHook& hook() {
    static WriteHook h;
    return h;
}

// Callers save errno first, because the unlink that comes before this call may change it.
[[noreturn]] void fail(const std::string& what, const fs::path& p, int err) {
    throw platform::HostError(platform::err::kPermissionDenied,
                              what + " " + p.string() + ": " + std::strerror(err));
}

// Closes the descriptor when it leaves scope, also when fail throws; release gives it up so that
// close can be checked.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        const int f = fd_;
        fd_ = -1;
        return f;
    }

  private:
    int fd_;
};
}  // namespace

void set_write_hook(WriteHook h) {
    hook() = std::move(h);
}

// A directory that cannot be opened or flushed is passed over without an error.
void fsync_dir(const fs::path& dir) {
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

FileStamp write_synced(const fs::path& tmp, std::string_view bytes) {
    // O_EXCL turns a leftover temporary file into an error, and that file is not removed.
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) fail("cannot create", tmp, errno);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = errno;
            ::unlink(tmp.c_str());
            fail("cannot write", tmp, err);
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd.get()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        fail("cannot flush", tmp, err);
    }
    struct stat st {};
    ::fstat(fd.get(), &st);
    if (::close(fd.release()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        fail("cannot close", tmp, err);
    }
    if (hook()) hook()("written");
    // The modification time is in nanoseconds: 2 s and 5 ns give 2000000005.
    return {static_cast<unsigned long long>(st.st_ino),
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
            static_cast<long long>(st.st_size)};
}

void rename_synced(const fs::path& tmp, const fs::path& target) {
    // On failure the temporary file is removed and the target is left as it was.
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        fail("cannot rename onto", target, err);
    }
    fsync_dir(target.parent_path());
    if (hook()) hook()("renamed");
}

void durable_write(const fs::path& tmp, const fs::path& target, std::string_view bytes) {
    write_synced(tmp, bytes);
    rename_synced(tmp, target);
}

std::string read_all(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // Any open failure is reported as not found, whatever errno says.
    if (fd.get() < 0)
        throw platform::HostError(platform::err::kFileNotFound, "File not found: " + path.string());
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw platform::HostError(platform::err::kPermissionDenied,
                                      "cannot read " + path.string());
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

FileStamp stamp_of(const fs::path& path) {
    struct stat st {};
    // A path that cannot be stat'ed gives a default-built stamp.
    if (::stat(path.c_str(), &st) != 0) return {};
    return {static_cast<unsigned long long>(st.st_ino),
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
            static_cast<long long>(st.st_size)};
}

}  // namespace mailhost
