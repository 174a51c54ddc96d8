#include "host/file_content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/fsutil.h"
#include "platform/base/host_error.h"
#include "platform/base/posix.h"

namespace mailhost {

using platform::HostError;

platform::posix::Fd spool_file(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    return platform::posix::unnamed_file(folder, ".spool-");
}

std::shared_ptr<FileContent> FileContent::copy_of(const std::filesystem::path& source,
                                                  const std::filesystem::path& spool_folder) {
    platform::posix::Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in)
        throw HostError(platform::err::kFileNotFound,
                        "Cannot find this file. Verify the path and file name are correct.");
    struct stat st {};
    if (::fstat(in.get(), &st) != 0)
        throw HostError(platform::err::kPermissionDenied, "cannot read " + source.string());
    platform::posix::Fd out = spool_file(spool_folder);
    if (!out)
        throw HostError(platform::err::kPermissionDenied,
                        "cannot keep a copy in " + spool_folder.string());
    // The kept copy has the attached file's permission bits (readable by its owner, who
    // reads it again), so what is made of it, an archive entry, carries them on. The
    // spool folder is private and the copy has no name: nobody else reaches it.
    ::fchmod(out.get(), (st.st_mode & 0777) | S_IRUSR);
    auto content = std::make_shared<FileContent>(Key{}, std::move(out),
                                                 static_cast<std::uint64_t>(st.st_size));
    copy_file_bytes(in.get(), content->fd_.get(), content->size_, source.string());
    return content;
}

std::string FileContent::load() const {
    std::string out(size_, '\0');
    size_t got = 0;
    if (platform::posix::pread_all(fd_.get(), out.data(), out.size(), 0, got) != 0 ||
        got != out.size())
        throw HostError(platform::err::kPermissionDenied, "cannot read a spooled attachment");
    return out;
}

void FileContent::copy_to(int fd) const {
    copy_file_bytes(fd_.get(), fd, size_, "a spooled attachment");
}

int FileContent::reopen() const {
    return ::open(("/proc/self/fd/" + std::to_string(fd_.get())).c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace mailhost
