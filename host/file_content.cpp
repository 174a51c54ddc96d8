#include "host/file_content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/host_error.h"
#include "platform/base/posix.h"

namespace mailhost {

namespace {

using platform::HostError;

int spool_file(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string templ = (folder / ".spool-XXXXXX").string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(buf.data());
    return fd;
}

void copy_fd(int in, int out, std::uint64_t size, const std::string& what) {
    const int e = platform::posix::copy_range(in, out, size);
    if (e == 0) return;
    throw HostError(platform::err::kPermissionDenied,
                    "cannot copy " + what + ": " +
                        (e == ENODATA ? std::string("it ended early") : std::strerror(e)));
}

}  // namespace

FileContent::~FileContent() {
    if (fd_ >= 0) ::close(fd_);
}

std::shared_ptr<FileContent> FileContent::copy_of(const std::filesystem::path& source,
                                                  const std::filesystem::path& spool_folder) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw HostError(platform::err::kFileNotFound,
                        "Cannot find this file. Verify the path and file name are correct.");
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        ::close(in);
        throw HostError(platform::err::kPermissionDenied, "cannot read " + source.string());
    }
    int out = spool_file(spool_folder);
    if (out < 0) {
        ::close(in);
        throw HostError(platform::err::kPermissionDenied,
                        "cannot keep a copy in " + spool_folder.string());
    }
    auto content =
        std::make_shared<FileContent>(Key{}, out, static_cast<std::uint64_t>(st.st_size));
    try {
        copy_fd(in, out, content->size_, source.string());
    } catch (...) {
        ::close(in);
        throw;
    }
    ::close(in);
    return content;
}

std::string FileContent::load() const {
    std::string out(size_, '\0');
    std::uint64_t done = 0;
    while (done < size_) {
        ssize_t r = ::pread(fd_, out.data() + done, size_ - done, static_cast<off_t>(done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0)
            throw HostError(platform::err::kPermissionDenied, "cannot read a spooled attachment");
        done += static_cast<std::uint64_t>(r);
    }
    return out;
}

void FileContent::copy_to(int fd) const {
    copy_fd(fd_, fd, size_, "a spooled attachment");
}

int FileContent::reopen() const {
    return ::open(("/proc/self/fd/" + std::to_string(fd_)).c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace mailhost
