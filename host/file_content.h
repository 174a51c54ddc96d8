#pragma once
// Attachment content kept in a file rather than in memory: an unnamed file in the
// profile's spool folder, gone by itself when the last holder lets go (or the
// process ends). Content moves between files without passing through memory whole.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "host/message.h"
#include "platform/base/posix.h"

namespace mailhost {

// An unnamed file (0600) in `folder` (made when missing), gone once closed; empty when
// it cannot be made.
platform::posix::Fd spool_file(const std::filesystem::path& folder);

class FileContent : public ContentSource {
  public:
    FileContent(const FileContent&) = delete;
    FileContent& operator=(const FileContent&) = delete;

    // A copy of the file at `source`, spooled in `spool_folder` (made when missing).
    // HostError when the source cannot be read or the copy not written.
    static std::shared_ptr<FileContent> copy_of(const std::filesystem::path& source,
                                                const std::filesystem::path& spool_folder);

    std::string load() const override;
    std::uint64_t bytes() const { return size_; }
    // Appends the content to an open file; HostError on a failed write.
    void copy_to(int fd) const;
    // A new descriptor of its own, reading from the start (for GMime's stream).
    int reopen() const;

    // Made by copy_of only.
    struct Key {};
    FileContent(Key, platform::posix::Fd fd, std::uint64_t size)
        : fd_(std::move(fd)), size_(size) {}

  private:
    platform::posix::Fd fd_;
    std::uint64_t size_;
};

}  // namespace mailhost
