#include "host/file_content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/fsutil.h"
#include "platform/base/host_error.h"
#include "platform/base/posix.h"

namespace mailhost {

namespace {

using platform::HostError;

int make_spool_file(const std::filesystem::path& folder) {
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

}  // namespace

platform::posix::Fd spool_file(const std::filesystem::path& folder) {
    return platform::posix::Fd(make_spool_file(folder));
}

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
    int out = make_spool_file(spool_folder);
    if (out < 0) {
        ::close(in);
        throw HostError(platform::err::kPermissionDenied,
                        "cannot keep a copy in " + spool_folder.string());
    }
    // The kept copy has the attached file's permission bits (readable by its owner, who
    // reads it again), so what is made of it, an archive entry, carries them on. The
    // spool folder is private and the copy has no name: nobody else reaches it.
    ::fchmod(out, (st.st_mode & 0777) | S_IRUSR);
    auto content =
        std::make_shared<FileContent>(Key{}, out, static_cast<std::uint64_t>(st.st_size));
    try {
        copy_file_bytes(in, out, content->size_, source.string());
    } catch (...) {
        ::close(in);
        throw;
    }
    ::close(in);
    return content;
}

std::string FileContent::load() const {
    std::string out(size_, '\0');
    size_t got = 0;
    if (platform::posix::pread_all(fd_, out.data(), out.size(), 0, got) != 0 || got != out.size())
        throw HostError(platform::err::kPermissionDenied, "cannot read a spooled attachment");
    return out;
}

void FileContent::copy_to(int fd) const {
    copy_file_bytes(fd_, fd, size_, "a spooled attachment");
}

int FileContent::reopen() const {
    return ::open(("/proc/self/fd/" + std::to_string(fd_)).c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace mailhost
