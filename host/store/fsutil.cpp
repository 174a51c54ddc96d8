/*
 * Implements the durable-write helpers. write_synced creates a fresh temporary file, fills it,
 * flushes it and returns its stamp, and rename_synced moves it over the target and flushes the
 * folder. Both durable_write overloads hand the whole job to the platform's posix durable_write
 * instead. One process-wide hook, set by set_write_hook, is called at the "written" and "renamed"
 * stages. Failures raise HostError with the strerror text, and write_synced and rename_synced
 * unlink the temporary file on the failures they detect.
 */
#include "host/store/fsutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/host_error.h"
#include "platform/base/posix.h"
#include "platform/base/write_error.h"

namespace mailhost {

namespace {
// The one hook for the process, held in a function-local static so it is built on first use.
WriteHook& hook() {
    static WriteHook h;
    return h;
}

// The message reads "<what> <path>: <strerror>", for example "cannot create /x/t: File exists".
[[noreturn]] void fail(const std::string& what, const fs::path& p, int err) {
    throw platform::HostError(platform::write_error_number(err),
                              what + " " + p.string() + ": " + std::strerror(err));
}
}  // namespace

void set_write_hook(WriteHook h) {
    hook() = std::move(h);
}

// An empty std::function tests false, so this is a no-op until a hook is set.
void write_stage(std::string_view stage) {
    if (hook()) hook()(stage);
}

// The platform call returns an errno value, 0 on success; every failure is reported as permission
// denied, whatever the number.
void fsync_dir(const fs::path& dir) {
    if (int e = platform::posix::fsync_dir(dir))
        throw platform::HostError(platform::err::kPermissionDenied,
                                  "cannot flush " + dir.string() + ": " + std::strerror(e));
}

FileStamp write_synced(const fs::path& tmp, const platform::FileWriter& write,
                       std::optional<long long> mtime_ns) {
    // O_EXCL makes creation fail when tmp already exists, so a leftover or concurrent file is
    // never reused or overwritten.
    platform::posix::Fd fd(::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) fail("cannot create", tmp, errno);
    auto give_up = [&](const char* what, int err) {
        ::unlink(tmp.c_str());
        fail(what, tmp, err);
    };
    // A writer that throws gets the temporary file removed, and its own exception passes on
    // unchanged.
    try {
        write(fd.get());
    } catch (...) {
        ::unlink(tmp.c_str());
        throw;
    }
    if (mtime_ns) {
        // Access time is left as it is; the modification time is split into seconds and
        // nanoseconds, so 5000000250 becomes {5, 250}.
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {static_cast<time_t>(*mtime_ns / 1000000000LL),
                                    static_cast<long>(*mtime_ns % 1000000000LL)}};
        if (::futimens(fd.get(), times) != 0) give_up("cannot set the time of", errno);
    }
    if (::fsync(fd.get()) != 0) give_up("cannot flush", errno);
    // fstat on the still-open descriptor stamps exactly the file written, not whatever the path
    // holds later.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) give_up("cannot look at", errno);
    // A failed close is treated like a failed write: the file is removed and the error raised.
    if (int e = fd.close()) give_up("cannot close", e);
    if (hook()) hook()("written");
    return stamp_of(st);
}

void rename_synced(const fs::path& tmp, const fs::path& target) {
    // On failure the target keeps its old content; errno is saved first so the unlink cannot
    // overwrite it.
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        fail("cannot rename onto", target, err);
    }
    // Flushing the folder makes the rename itself durable; if this throws, the target already
    // holds the new content.
    fsync_dir(target.parent_path());
    if (hook()) hook()("renamed");
}

namespace {
platform::posix::DurableWrite durable_write_in(const fs::path& tmp) {
    platform::posix::DurableWrite how;
    how.temp = tmp;
    how.hook = hook();
    return how;
}

// A WriteFailure that tests false means every step succeeded.
void raise(const fs::path& target, const platform::posix::WriteFailure& failure) {
    if (failure)
        throw platform::HostError(platform::write_error_number(failure.error),
                                  target.string() + ": " + failure.text());
}
}  // namespace

void durable_write(const fs::path& tmp, const fs::path& target, std::string_view bytes) {
    raise(target, platform::posix::durable_write(target, bytes, durable_write_in(tmp)));
}

void durable_write(const fs::path& tmp, const fs::path& target, const platform::FileWriter& write) {
    // Adapts a FileWriter, which reports failure by throwing, to the platform writer that returns
    // a number; it always returns 0.
    const auto writer = [&](int fd) {
        write(fd);
        return 0;
    };
    raise(target, platform::posix::durable_write(target, writer, durable_write_in(tmp)));
}

void copy_file_bytes(int in, int out, std::uint64_t size, const std::string& what) {
    const int e = platform::posix::copy_range(in, out, size);
    if (e == 0) return;
    throw platform::HostError(
        platform::write_error_number(e),
        "cannot copy " + what + ": " +
            (e == ENODATA ? std::string("it ended early") : std::strerror(e)));
}

std::string read_all(const fs::path& path) {
    std::string out;
    if (int e = platform::posix::read_file(path, out)) {
        // A missing file gives kFileNotFound; any other read failure gives kPermissionDenied.
        if (e == ENOENT)
            throw platform::HostError(platform::err::kFileNotFound,
                                      "File not found: " + path.string());
        throw platform::HostError(platform::err::kPermissionDenied,
                                  "cannot read " + path.string() + ": " + std::strerror(e));
    }
    return out;
}

FileStamp stamp_of(const fs::path& path) {
    struct stat st {};
    // A path that cannot be looked at gets the default stamp, whose size of -1 matches no file
    // that exists.
    if (::stat(path.c_str(), &st) != 0) return {};
    return stamp_of(st);
}

FileStamp stamp_of(const struct stat& st) {
    // The modification time is seconds times 10^9 plus nanoseconds: {5 s, 250 ns} gives
    // 5000000250.
    return {static_cast<unsigned long long>(st.st_ino),
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
            static_cast<long long>(st.st_size)};
}

}  // namespace mailhost
