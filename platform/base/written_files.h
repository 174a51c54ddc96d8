#pragma once
// The bytes of small files this process has just written whole, kept for a moment so that
// reading one back (a zip job checks, sums and attaches the archive it has just made)
// takes one look at the file instead of an open and reads. A copy serves only while the
// file at its path is still the one written: the same device, inode, size and
// modification time; anything else at the path is read from the file.
#include <sys/stat.h>

#include <memory>
#include <string>

namespace platform {

using KeptBytes = std::shared_ptr<const std::string>;

// Keeps `bytes`, just written whole to the file at `path`, whose status taken after the
// write is `st`. A large file is not kept; the oldest copies go to make room.
void keep_written_file(const std::string& path, KeptBytes bytes, const struct stat& st);

// The bytes kept for `path` when the file there, whose status the caller has just taken
// (`st`), is still the one written; else null, and a copy that no longer serves goes.
KeptBytes written_file(const std::string& path, const struct stat& st);
// The same with the look at the file taken here; null without one when nothing is kept
// for `path`.
KeptBytes written_file(const std::string& path);

// Lets go of the copy kept for `path`: for a writer about to change the file.
void forget_written_file(const std::string& path);

}  // namespace platform
