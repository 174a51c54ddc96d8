#pragma once
// The system-call plumbing every layer needs, written once: an owned file descriptor,
// whole reads and writes that survive signals and short counts, a durable replace, an
// appended line, and running a program without a shell. Results are errno values (0 is
// success) so each layer maps them to its own error numbers.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::posix {

// A file descriptor that closes itself.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1);
    // Closes now; 0, or the errno of a failing close (a late write error shows there).
    int close();

  private:
    int fd_ = -1;
};

// Writes every byte, going on after EINTR and short writes; 0 or errno.
int write_all(int fd, std::string_view bytes);

// Reads to the end, appending to `out`; 0 or errno.
int read_all(int fd, std::string& out);

// Reads `n` bytes at `offset` into `buf`, going on after EINTR and short reads until
// they are all there or the file ends; `got` says how many came. 0 or errno.
int pread_all(int fd, void* buf, size_t n, std::uint64_t offset, size_t& got);

// Copies the first `size` bytes of `in` to `out` at its position, in the kernel where
// the file systems allow (no bytes through this process); 0, errno, or ENODATA when
// `in` ends first.
int copy_range(int in, int out, std::uint64_t size);

// Starts the disk on what a long write has put in a file so far, a few megabytes at a
// time, so that the flush at its end waits for the last ones only. Anything but a
// regular file (a pipe) is left alone; the flush stays the caller's.
class WritebackStarter {
  public:
    explicit WritebackStarter(int fd);
    void wrote(std::uint64_t bytes);

  private:
    int fd_;
    std::int64_t from_;  // negative: not a file
    std::uint64_t pending_ = 0;
};

// A whole file; 0 or errno (ENOENT when it does not exist).
int read_file(const std::filesystem::path& path, std::string& out);

// A new file in `folder` that has no name (O_TMPFILE), read and written, 0600; where the
// file system has no unnamed files, one named `prefix`XXXXXX and removed from the folder
// at once. Empty (errno set) when neither can be made.
Fd unnamed_file(const std::filesystem::path& folder, std::string_view prefix);

// Flushes a folder, so that a rename in it is on disk. 0 or errno; a file system that
// cannot flush folders (EINVAL) counts as done.
int fsync_dir(const std::filesystem::path& dir);

// Opens (creating it, 0600, never through a link) and locks a lock file exclusively
// (or shared) for as long as `out` holds it, waiting for other holders; 0 or errno. A process that
// ends, however, lets go of its locks.
int lock_file(const std::filesystem::path& path, Fd& out, bool shared = false);
// The same without waiting: EWOULDBLOCK when another holds it.
int try_lock_file(const std::filesystem::path& path, Fd& out);
// lock_file with `name` in the folder open as `dir_fd`: no path to look up again.
int lock_file_at(int dir_fd, const char* name, Fd& out, bool shared = false);

// This process's id, asked of the kernel once and again after a fork.
pid_t process_id();

// True when the file system holding `path` has (almost) no room left for this user.
bool disk_full(const std::filesystem::path& path);

// A failing step of a durable write: which step and its errno.
struct WriteFailure {
    int error = 0;
    std::string step;  // "create", "write", "flush", "close", "rename", "flush folder"
    explicit operator bool() const { return error != 0; }
    std::string text() const;  // "cannot write: No space left on device"
};

struct DurableWrite {
    // Where the bytes go first. Empty: a new, unique hidden file beside the target.
    std::filesystem::path temp;
    // The new file's permission bits; an existing target's own bits win when
    // `keep_mode` is set.
    mode_t mode = 0600;
    bool keep_mode = false;
    // Called with "written" (the temporary file is on disk) and "renamed"; tests stop a
    // process in between.
    std::function<void(std::string_view stage)> hook;
};

// Replaces `target` with `bytes`: temporary file, fsync, rename, fsync of the folder,
// each result checked. On failure the target is unchanged (up to the rename) and the
// temporary file is gone.
WriteFailure durable_write(const std::filesystem::path& target, std::string_view bytes,
                           const DurableWrite& how = {});

// Writes the content to a file open for reading and writing, from its start; 0 or errno.
using ContentWriter = std::function<int(int fd)>;

// durable_write with the content written by `write` straight into the temporary file,
// so large content never has to be held in memory. An exception from `write` removes
// the temporary file and passes on.
WriteFailure durable_write(const std::filesystem::path& target, const ContentWriter& write,
                           const DurableWrite& how = {});

// Appends `line` in one write to a file opened for appending (created with `mode`,
// never through a link), so lines of several processes never interleave. A line that
// does not end with a line break gets "\n". 0 or errno.
int append_line(const std::filesystem::path& path, std::string_view line, mode_t mode = 0600);

// Runs a program without a shell (`argv[0]` looked up in PATH unless it holds a slash),
// optionally feeding `input` on its standard input and collecting its standard output
// into `output`, and waits for it. The program's exit status (-1 when it could not be
// started or was killed by a signal) and an errno when it could not be started (ENOENT:
// no such program), its input not be written whole or its output not be read. A reader
// that goes away early does not end the writing process (SIGPIPE is held back).
struct SpawnResult {
    int status = -1;
    int error = 0;
    bool ok() const { return status == 0 && error == 0; }
};
SpawnResult spawn_wait(const std::vector<std::string>& argv, const std::string* input = nullptr,
                       std::string* output = nullptr);

// Starts a program without a shell and without waiting for it (a window that opens a
// file stays responsive while the file's program runs), its standard input /dev/null.
// 0 when it started, else the errno (ENOENT: no such program). Its exit status answers
// nobody: a thread of its own collects it, so no finished child lingers.
int spawn_detached(const std::vector<std::string>& argv);

// spawn_wait with the file at `input` as the program's standard input: the program
// reads it itself, so nothing of it passes through this process. When the file cannot be
// opened nothing is run and `error` holds why.
SpawnResult spawn_wait_reading(const std::vector<std::string>& argv,
                               const std::filesystem::path& input);
// The same with a file this process holds open, read from its start.
SpawnResult spawn_wait_reading(const std::vector<std::string>& argv, int input);

// Starts a program (a path, no shell, no PATH lookup) without waiting for it: its standard
// input /dev/null, its standard output and error both into the pipe whose reading end
// `output` receives. It is killed when this process ends in any way (a worker that must
// not outlive the process that hands out its work). Its pid, or -errno.
pid_t spawn_worker(const std::vector<std::string>& argv, Fd& output);

}  // namespace platform::posix
