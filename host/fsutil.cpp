#include "host/fsutil.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/base/host_error.h"
#include "platform/base/posix.h"

namespace mailhost {

namespace {
WriteHook& hook() {
    static WriteHook h;
    return h;
}
}  // namespace

void set_write_hook(WriteHook h) {
    hook() = std::move(h);
}

void fsync_dir(const fs::path& dir) {
    if (int e = platform::posix::fsync_dir(dir))
        throw platform::HostError(platform::err::kPermissionDenied,
                                  "cannot flush " + dir.string() + ": " + std::strerror(e));
}

void durable_write(const fs::path& tmp, const fs::path& target, std::string_view bytes) {
    platform::posix::DurableWrite how;
    how.temp = tmp;
    how.hook = hook();
    if (auto failure = platform::posix::durable_write(target, bytes, how))
        throw platform::HostError(platform::err::kPermissionDenied,
                                  target.string() + ": " + failure.text());
}

std::string read_all(const fs::path& path) {
    std::string out;
    if (int e = platform::posix::read_file(path, out)) {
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
    if (::stat(path.c_str(), &st) != 0) return {};
    return {static_cast<unsigned long long>(st.st_ino),
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
            static_cast<long long>(st.st_size)};
}

}  // namespace mailhost
