#pragma once
// File operations that never leave a file half written: data goes to a temporary file
// in the same folder tree, is flushed to disk, and is renamed over its target, so a
// reader (or a crash) sees the old content or the new, never a mix or nothing.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/safe_file_name.h"

namespace mailhost {

namespace fs = std::filesystem;

// Called at the stages of a durable write ("written": the temporary file is on disk,
// "renamed": it replaced the target). Tests use it to stop a process in between.
using WriteHook = std::function<void(std::string_view stage)>;
void set_write_hook(WriteHook hook);
// Tells the hook that a write reached `stage`.
void write_stage(std::string_view stage);

// Writes bytes to `tmp`, fsyncs it, renames it to `target` and fsyncs the target's
// folder. Raises HostError when any step fails (before the rename, the target is then
// unchanged).
void durable_write(const fs::path& tmp, const fs::path& target, std::string_view bytes);
// The same with the content written by `write` (which raises HostError when it cannot)
// into the temporary file, open for reading and writing: large content is never held
// whole in memory. Whatever fails, the temporary file is gone.
void durable_write(const fs::path& tmp, const fs::path& target, const platform::FileWriter& write);

// Copies the first `size` bytes of `in` to `out` (in the kernel where it can);
// HostError naming `what` when they cannot be copied or `in` ends first.
void copy_file_bytes(int in, int out, std::uint64_t size, const std::string& what);

// Whole file as bytes; HostError 53 when it cannot be read.
std::string read_all(const fs::path& path);

// The identity of a file's current content: changes whenever it is replaced.
struct FileStamp {
    unsigned long long inode = 0;
    long long mtime_ns = 0;
    long long size = -1;
    bool operator==(const FileStamp&) const = default;
};
FileStamp stamp_of(const fs::path& path);
// The same of a file already open or looked at (its fstat).
FileStamp stamp_of(const struct stat& st);

// The two halves of durable_write, for a caller that checks its target in between:
// writes and fsyncs `tmp` (its stamp returned), then renames it over `target`. With
// `mtime_ns`, the file gets that modification time before the flush, so it is on disk
// with it.
FileStamp write_synced(const fs::path& tmp, const platform::FileWriter& write,
                       std::optional<long long> mtime_ns = std::nullopt);
void rename_synced(const fs::path& tmp, const fs::path& target);

// Raises HostError when the folder cannot be flushed.
void fsync_dir(const fs::path& dir);

}  // namespace mailhost
