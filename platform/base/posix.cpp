/*
 * Implements the plumbing declared beside it. Loops retry after EINTR and after short reads and
 * writes, and every failure is returned as an errno value. A durable replace writes a temporary
 * file, flushes it, renames it onto the target and flushes the folder, removing the temporary file
 * when a step before the rename fails. A cached process id is cleared in each forked child by a
 * fork handler. Waiting children go through run_child, which makes the pipes and file actions,
 * starts the program with posix_spawnp, closes the child's pipe ends, lets exchange pump both
 * pipes, and then reaps the child with wait_for.
 */
#include "platform/base/posix.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/base/written_files.h"

// Every spawn passes this process's current environment to the child explicitly.
extern char** environ;

namespace platform::posix {

namespace fs = std::filesystem;

// An error from closing the old descriptor is dropped here; callers that need it call close()
// first.
void Fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

// std::exchange sets fd_ to -1 even when ::close fails, so the destructor never closes the same
// number a second time.
int Fd::close() {
    if (fd_ < 0) return 0;
    return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
}

// A write that returns 0 with bytes still left would loop forever, so it counts as EIO.
int write_all(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// On an error, the bytes read before it stay appended to `out`.
int read_all(int fd, std::string& out) {
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        out.append(buf, static_cast<size_t>(n));
    }
}

// End of file is not an error here: reading n=100 at offset 950 of a 1000-byte file returns 0 with
// got=50.
int pread_all(int fd, void* buf, size_t n, std::uint64_t offset, size_t& got) {
    got = 0;
    while (got < n) {
        const ssize_t r =
            ::pread(fd, static_cast<char*>(buf) + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return 0;
}

// from_ starts at the current position, because later writes continue from there; it stays -1 for
// a pipe or socket, so wrote() does nothing.
WritebackStarter::WritebackStarter(int fd) : fd_(fd), from_(-1) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) from_ = ::lseek(fd, 0, SEEK_CUR);
}

void WritebackStarter::wrote(std::uint64_t bytes) {
    // With a 4 MiB window, four wrote(1 MiB) calls start writeback of [from_, from_+4 MiB) on the
    // fourth call and move from_ past it.
    constexpr std::uint64_t kWindow = 4u << 20;
    if (from_ < 0) return;
    pending_ += bytes;
    if (pending_ < kWindow) return;
    // Only a hint: a failure shows in the flush.
    ::sync_file_range(fd_, from_, static_cast<off_t>(pending_), SYNC_FILE_RANGE_WRITE);
    from_ += static_cast<std::int64_t>(pending_);
    pending_ = 0;
}

// Reading starts at offset 0 of `in` whatever its file position is, while `out` is written at and
// advances its own position; the by-hand loop resumes at in_off, where the kernel copy stopped.
int copy_range(int in, int out, std::uint64_t size) {
    loff_t in_off = 0;
    std::uint64_t left = size;
    while (left > 0) {
        const ssize_t n = ::copy_file_range(in, &in_off, out, nullptr, left, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // not across these file systems, or `in` ended: by hand
        left -= static_cast<std::uint64_t>(n);
    }
    // The buffer is allocated only when the kernel copy left bytes over.
    std::vector<char> buf(left > 0 ? 256 * 1024 : 0);
    while (left > 0) {
        const ssize_t r = ::pread(in, buf.data(), std::min<std::uint64_t>(buf.size(), left),
                                  static_cast<off_t>(in_off));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        if (r == 0) return ENODATA;
        if (int e = write_all(out, std::string_view(buf.data(), static_cast<size_t>(r)))) return e;
        in_off += r;
        left -= static_cast<std::uint64_t>(r);
    }
    return 0;
}

// Only the disk path clears `out` first; the kept copy replaces it whole.
int read_file(const fs::path& path, std::string& out) {
    // A file this process has just written is read from memory after one look at it.
    if (KeptBytes kept = written_file(path.native())) {
        out = *kept;
        return 0;
    }
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return errno;
    out.clear();
    return read_all(fd.get(), out);
}

// When O_TMPFILE fails (for example, a file system without unnamed files), a named file is made
// and unlinked at once, so it vanishes when its descriptor closes.
Fd unnamed_file(const fs::path& folder, std::string_view prefix) {
    Fd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd) return fd;
    std::string templ = (folder / prefix).string() + "XXXXXX";
    fd.reset(::mkostemp(templ.data(), O_CLOEXEC));
    if (fd) ::unlink(templ.c_str());
    return fd;
}

// An empty path stands for the current folder, as the parent_path of a bare file name is empty.
int fsync_dir(const fs::path& dir) {
    Fd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return errno;
    if (::fsync(fd.get()) != 0 && errno != EINVAL) return errno;
    return fd.close();
}

namespace {
// O_NOFOLLOW refuses a symbolic link as the last part of the path. `out` is replaced only on
// success, which drops whatever lock it held before; on failure it is left unchanged.
int lock_with(int dir_fd, const char* path, Fd& out, int how) {
    Fd fd(::openat(dir_fd, path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return errno;
    while (::flock(fd.get(), how) != 0)
        if (errno != EINTR) return errno;
    out = std::move(fd);
    return 0;
}
}  // namespace

int lock_file(const fs::path& path, Fd& out, bool shared) {
    return lock_with(AT_FDCWD, path.c_str(), out, shared ? LOCK_SH : LOCK_EX);
}

int try_lock_file(const fs::path& path, Fd& out) {
    return lock_with(AT_FDCWD, path.c_str(), out, LOCK_EX | LOCK_NB);
}

int lock_file_at(int dir_fd, const char* name, Fd& out, bool shared) {
    return lock_with(dir_fd, name, out, shared ? LOCK_SH : LOCK_EX);
}

namespace {
// Zero means that no id is known yet.
std::atomic<pid_t> known_pid{0};
void forget_pid() {
    known_pid.store(0, std::memory_order_relaxed);
}
}  // namespace

// Relaxed ordering is enough, because the value stands alone and every thread that reads it gets
// either zero or the same id.
pid_t process_id() {
    pid_t pid = known_pid.load(std::memory_order_relaxed);
    if (pid) return pid;
    // Registered before the first number is kept: a child never inherits a kept one.
    [[maybe_unused]] static const int registered = ::pthread_atfork(nullptr, nullptr, forget_pid);
    pid = ::getpid();
    known_pid.store(pid, std::memory_order_relaxed);
    return pid;
}

// A failing statvfs reports "not full". f_bavail counts blocks free to unprivileged users: 15
// blocks of 4096 bytes is 61440 bytes, which is below 65536, so the disk counts as full.
bool disk_full(const fs::path& path) {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) return false;
    // Less than one block of a typical message is as good as none.
    return static_cast<unsigned long long>(st.f_bavail) * st.f_frsize < 64 * 1024;
}

std::string WriteFailure::text() const {
    return "cannot " + step + ": " + std::strerror(error);
}

// The view of `bytes` is used only while this call runs, so the lambda never outlives it.
WriteFailure durable_write(const fs::path& target, std::string_view bytes,
                           const DurableWrite& how) {
    return durable_write(
        target, [bytes](int fd) { return write_all(fd, bytes); }, how);
}

// The generated hidden name sits in the target's folder, so the rename stays within one file
// system. A given `temp` is opened with O_EXCL, so a leftover file at that name makes the write
// fail instead of being written into.
WriteFailure durable_write(const fs::path& target, const ContentWriter& write,
                           const DurableWrite& how) {
    fs::path dir = target.parent_path();
    std::string temp = how.temp.string();
    Fd fd;
    if (temp.empty()) {
        temp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
        fd.reset(::mkostemp(temp.data(), O_CLOEXEC));
    } else {
        fd.reset(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, how.mode));
    }
    if (!fd) return {errno, "create"};
    auto fail = [&](int error, const char* step) {
        ::unlink(temp.c_str());
        return WriteFailure{error, step};
    };
    mode_t mode = how.mode;
    struct stat st {};
    // Masking with 07777 keeps the permission bits together with the setuid, setgid and sticky
    // bits of the existing target.
    if (how.keep_mode && ::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
    // fchmod sets the mode exactly, because mkostemp always creates 0600 and the mode given to
    // open is reduced by the umask.
    if (::fchmod(fd.get(), mode) != 0) return fail(errno, "create");
    int written = 0;
    try {
        written = write(fd.get());
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    if (written) return fail(written, "write");
    if (::fsync(fd.get()) != 0) return fail(errno, "flush");
    // The close is checked on its own because a delayed write error can show up only there.
    if (int e = fd.close()) return fail(e, "close");
    if (how.hook) how.hook("written");
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno, "rename");
    // The new content is in place; only its name may not yet be on disk.
    if (int e = fsync_dir(dir)) return {e, "flush folder"};
    if (how.hook) how.hook("renamed");
    return {};
}

int append_line(const fs::path& path, std::string_view line, mode_t mode) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd) return errno;
    std::string text(line);
    if (!text.ends_with('\n')) text += '\n';
    if (int e = write_all(fd.get(), text)) return e;
    return fd.close();
}

namespace {

// Holds SIGPIPE back while this thread writes to a pipe, so a reader that went away
// shows as EPIPE instead of ending the process; a SIGPIPE raised meanwhile is taken
// back before the old mask returns.
class SigpipeHeld {
  public:
    // A SIGPIPE that was already pending before the block is left for the destructor to deliver,
    // not swallowed.
    SigpipeHeld() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &set_, &old_);
    }
    ~SigpipeHeld() {
        if (!was_pending_) {
            const timespec none{};
            // A zero timeout takes back a pending SIGPIPE raised by this thread's writes without
            // waiting.
            while (sigtimedwait(&set_, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

  private:
    sigset_t set_;
    sigset_t old_;
    bool was_pending_ = false;
};

// The child starts with no signal blocked and SIGPIPE at its default, whatever the
// caller's thread had.
class SpawnAttributes {
  public:
    SpawnAttributes() {
        posix_spawnattr_init(&attr_);
        sigset_t none, pipe;
        sigemptyset(&none);
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        posix_spawnattr_setsigmask(&attr_, &none);
        posix_spawnattr_setsigdefault(&attr_, &pipe);
        posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &attr_; }

  private:
    posix_spawnattr_t attr_;
};

class FileActions {
  public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

// O_CLOEXEC keeps both ends out of other programs started at the same moment; the dup2 onto
// descriptor 0 or 1 in the child makes a copy without that flag.
int make_pipe(Fd& read_end, Fd& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    return 0;
}

// Feeds `input` to the child and collects what it writes at the same time, so that
// neither waits on the other behind a full pipe. Either end may be closed already.
// The first errno, or 0.
int exchange(Fd& to_child, std::string_view input, Fd& from_child, std::string& output) {
    // note keeps only the first errno, so a later close error does not hide the cause.
    int error = 0;
    auto note = [&error](int e) {
        if (e && !error) error = e;
    };
    SigpipeHeld held;
    size_t written = 0;
    if (to_child) {
        // With no input, closing at once lets the child see the end of its input straight away.
        if (input.empty())
            note(to_child.close());
        else if (::fcntl(to_child.get(), F_SETFL, O_NONBLOCK) != 0)
            note(errno);
    }
    char buffer[65536];
    while (to_child || from_child) {
        pollfd fds[2];
        nfds_t count = 0;
        int writing = -1, reading = -1;
        if (to_child) {
            writing = static_cast<int>(count);
            fds[count++] = {to_child.get(), POLLOUT, 0};
        }
        if (from_child) {
            reading = static_cast<int>(count);
            fds[count++] = {from_child.get(), POLLIN, 0};
        }
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            note(errno);
            break;
        }
        // Any revents, including POLLHUP or POLLERR, leads to a write attempt, so a closed reader
        // shows up as EPIPE from write.
        if (writing >= 0 && fds[writing].revents) {
            const ssize_t n =
                ::write(to_child.get(), input.data() + written, input.size() - written);
            if (n >= 0) {
                written += static_cast<size_t>(n);
                if (written == input.size()) note(to_child.close());
            } else if (errno != EINTR && errno != EAGAIN) {
                note(errno);
                to_child.reset();
            }
        }
        if (reading >= 0 && fds[reading].revents) {
            const ssize_t n = ::read(from_child.get(), buffer, sizeof buffer);
            if (n > 0) {
                output.append(buffer, static_cast<size_t>(n));
            } else if (n == 0) {
                from_child.reset();
            } else if (errno != EINTR && errno != EAGAIN) {
                note(errno);
                from_child.reset();
            }
        }
    }
    return error;
}

// Gives -1 both when waitpid fails and when the child was ended by a signal.
int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

namespace {

// Runs argv with `stdin_fd` (when valid) as its standard input, else feeding `input`
// (when given) through a pipe, and collecting its output (when asked for).
SpawnResult run_child(const std::vector<std::string>& argv, int stdin_fd, const std::string* input,
                      std::string* output) {
    SpawnResult result;
    if (argv.empty()) {
        result.error = EINVAL;
        return result;
    }
    // The strings are copied because posix_spawnp takes non-const char pointers.
    std::vector<std::string> args = argv;
    std::vector<char*> cargv;
    for (auto& a : args) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    // The child's ends of the pipes close in this process once it has started.
    Fd child_in, to_child, from_child, child_out;
    FileActions actions;
    // A given descriptor wins over `input`; both absent leaves the child this process's standard
    // input.
    if (stdin_fd >= 0) {
        posix_spawn_file_actions_adddup2(actions.get(), stdin_fd, 0);
    } else if (input) {
        if (int e = make_pipe(child_in, to_child)) {
            result.error = e;
            return result;
        }
        posix_spawn_file_actions_adddup2(actions.get(), child_in.get(), 0);
    }
    if (output) {
        if (int e = make_pipe(from_child, child_out)) {
            result.error = e;
            return result;
        }
        posix_spawn_file_actions_adddup2(actions.get(), child_out.get(), 1);
    }
    SpawnAttributes attributes;
    pid_t pid = 0;
    const int rc =
        ::posix_spawnp(&pid, cargv[0], actions.get(), attributes.get(), cargv.data(), environ);
    // Keeping these ends open here would keep the pipes alive after the child exits, and exchange
    // would never see end of file.
    child_in.reset();
    child_out.reset();
    if (rc != 0) {
        result.error = rc;
        return result;
    }
    // Output of a child that was only fed input is discarded into `ignored`.
    if (to_child || from_child) {
        std::string ignored;
        result.error = exchange(to_child, input ? std::string_view(*input) : std::string_view(),
                                from_child, output ? *output : ignored);
    }
    // The child is waited for even after an exchange error, so it never stays behind unreaped.
    result.status = wait_for(pid);
    return result;
}

}  // namespace

SpawnResult spawn_wait(const std::vector<std::string>& argv, const std::string* input,
                       std::string* output) {
    return run_child(argv, -1, input, output);
}

int spawn_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) return EINVAL;
    std::vector<std::string> args = argv;
    std::vector<char*> cargv;
    for (auto& a : args) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    FileActions actions;
    // Only standard input is redirected; the child keeps this process's standard output and error.
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    SpawnAttributes attributes;
    pid_t pid = 0;
    const int rc =
        ::posix_spawnp(&pid, cargv[0], actions.get(), attributes.get(), cargv.data(), environ);
    if (rc != 0) return rc;
    // The thread holds only the pid, taken by value, and blocks until that child ends.
    std::thread([pid] { wait_for(pid); }).detach();
    return 0;
}

SpawnResult spawn_wait_reading(const std::vector<std::string>& argv, const fs::path& input) {
    Fd file(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) {
        SpawnResult result;
        result.error = errno;
        return result;
    }
    return run_child(argv, file.get(), nullptr, nullptr);
}

SpawnResult spawn_wait_reading(const std::vector<std::string>& argv, int input) {
    // The child shares this open file and reads from its current offset, so the offset is rewound
    // first.
    if (::lseek(input, 0, SEEK_SET) != 0) {
        SpawnResult result;
        result.error = errno;
        return result;
    }
    return run_child(argv, input, nullptr, nullptr);
}

pid_t spawn_worker(const std::vector<std::string>& argv, Fd& output) {
    if (argv.empty()) return -EINVAL;
    // Everything the child needs is made before the fork: after it only calls safe
    // between fork and exec.
    std::vector<std::string> args = argv;
    std::vector<char*> cargv;
    for (auto& a : args) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    Fd read_end, write_end;
    if (const int e = make_pipe(read_end, write_end)) return -e;
    Fd null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!null) return -errno;
    // The pid is read before the fork so that the child can compare it with getppid.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return -errno;
    // Past this point the child runs only calls that are safe between fork and exec, and it leaves
    // through _exit, so none of the parent's exit handlers or destructors run in it.
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have ended before the line above took effect.
        if (::getppid() != parent) ::_exit(127);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        if (::dup2(null.get(), 0) < 0 || ::dup2(write_end.get(), 1) < 0 ||
            ::dup2(write_end.get(), 2) < 0)
            ::_exit(127);
        ::execv(cargv[0], cargv.data());
        ::_exit(127);
    }
    // The write end and /dev/null close here when the function returns, so `output` reaches end of
    // file once the child and any process that inherited its output are gone.
    output = std::move(read_end);
    return pid;
}

}  // namespace platform::posix
