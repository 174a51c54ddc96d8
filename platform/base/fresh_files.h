#pragma once
// Files this process made empty a moment ago in a private folder that it holds locked
// and that no other process writes in (an item's work folder), held open until their
// content is written. save_file_at writes such a file's content straight into it: the
// write-beside-and-rename that keeps other files whole at every moment protects nobody
// here, and cost a folder open, a temporary file, a look and a rename per file.
#include <string>

#include "platform/base/posix.h"
#include "platform/base/safe_file_name.h"

namespace platform {

// Holds `fd`, the new empty file at `path` (open for writing), until dropped; replaces
// what was held for that path before.
void hold_fresh_file(const std::string& path, posix::Fd fd);

// Writes the content into the file held for `path` if it was not written yet: true
// when done. A failing write empties the file again and passes the error on. False
// when nothing is held for it, or it was written once already (then it is let go, and
// the caller writes the ordinary way, which puts a new file in its place).
bool write_fresh_file(const std::string& path, const FileWriter& write);

// Lets go of the file held for `path`: its descriptor, empty when none is held.
posix::Fd drop_fresh_file(const std::string& path);

}  // namespace platform
