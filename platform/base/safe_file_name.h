#pragma once
// The one place where a name that came from outside (an attachment's file name, a name
// in a received message) becomes a file on disk. Such a name is only ever a name, never
// a path: it cannot leave the folder it is saved to, cannot replace a file there, and is
// never written through a symbolic link.
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/base/posix.h"

namespace platform {

// Longest file name most Linux file systems take, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// What a name becomes when nothing usable is left of it.
inline constexpr std::string_view kFallbackFileName = "attachment";

// One file name made of `name`: its last part after any "/" or "\", without control
// characters or bytes that are not UTF-8 (each becomes "_"), without leading and
// trailing white space, never "." or "..", never empty (then `fallback`), and at most
// `max_bytes` long, cut before a whole UTF-8 character and keeping the extension.
std::string safe_file_name(std::string_view name, std::size_t max_bytes = kMaxFileNameBytes,
                           std::string_view fallback = kFallbackFileName);

// `name` with " (n)" put before its extension, cut to `max_bytes` like safe_file_name.
std::string numbered_file_name(std::string_view name, unsigned n,
                               std::size_t max_bytes = kMaxFileNameBytes);

// The first of safe_file_name(name), then its numbered names, that nothing in `folder`
// (which ends with '/') stands at, a dangling link included; for a writer that makes
// the file itself in a folder only it writes in. Its full path; HostError when too
// many files of that name are there.
std::string free_file_path(const std::string& folder, std::string_view name);

// Writes the whole content to an open file descriptor; raises HostError on failure.
using FileWriter = std::function<void(int fd)>;

// A file that create_unique_file made: open for writing, closed when dropped.
class NewFile {
  public:
    NewFile(posix::Fd fd, std::string folder, std::string name);

    int fd() const { return fd_.get(); }
    const std::string& name() const { return name_; }  // the name in its folder
    std::string path() const;                          // folder + "/" + name
    // Closes the file, reporting a failed close (a full disk shows up there too).
    void close();
    // Hands the open file on, to be closed by its new owner.
    posix::Fd take() { return std::move(fd_); }

  private:
    posix::Fd fd_;
    std::string folder_;
    std::string name_;
};

// Creates a new, empty file in `folder` named safe_file_name(name); when that name is
// taken, the first free "stem (2).ext", "stem (3).ext"... Never opens an existing file
// and never follows a link. HostError 76 when the folder cannot be opened, 70 when no
// file can be made there.
NewFile create_unique_file(const std::string& folder, std::string_view name, mode_t mode = 0666);
// The same in the folder open as `dir`, whose path `folder` is.
NewFile create_unique_file_at(int dir, const std::string& folder, std::string_view name,
                              mode_t mode = 0666);

// create_unique_file, writes `bytes` to it and closes it; returns its path. A failed
// write removes the file again.
std::string save_unique_file(const std::string& folder, std::string_view name,
                             std::string_view bytes);

// Saves content at `path`, a path the program chose (not one from outside): the content
// goes to a new file beside it that then takes the path's place, so a link found at the
// path is replaced, never written through, and a failed write leaves the old file as it
// was. HostError 76 when the path's folder cannot be opened, 70 when the file cannot be
// written or a folder stands at the path. A file held fresh (fresh_files.h) is written
// in place instead.
void save_file_at(const std::string& path, std::string_view bytes);
void save_file_at(const std::string& path, const FileWriter& write);

}  // namespace platform
