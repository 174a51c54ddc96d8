#pragma once
// Private helpers of the zip engine: handle ownership, error mapping, names.
#include <zip.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/posix.h"
#include "platform/base/text.h"

namespace platform::zip::detail {

// Ownership of libzip handles. An archive that was not closed successfully is
// discarded, which leaves the file on disk as it was.
struct ArchiveDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct SourceFree {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};
struct FileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveDiscard>;
using SourcePtr = std::unique_ptr<zip_source_t, SourceFree>;
using FilePtr = std::unique_ptr<zip_file_t, FileClose>;

class Error {
  public:
    Error() { zip_error_init(&e_); }
    explicit Error(int code) { zip_error_init_with_code(&e_, code); }
    ~Error() { zip_error_fini(&e_); }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    zip_error_t* get() { return &e_; }
    int zip_code() const { return zip_error_code_zip(&e_); }
    int sys_code() const { return zip_error_code_system(&e_); }

  private:
    zip_error_t e_;
};

// Where a libzip error happened decides what it means to the caller.
enum class Stage { OpenArchive, Write, Read };

using Fd = platform::posix::Fd;

// Opens an archive through a file source, so that the system's error code is kept.
// Null with the error filled when it fails.
ArchivePtr open_archive(const std::string& path, int flags, Error& error);
// The same over an archive's bytes in memory, which must outlive it.
ArchivePtr open_archive_from_bytes(const std::string& bytes, int flags, Error& error);

using platform::wipe_secret;

std::int16_t zip_code_for(int zip_error, int sys_error, Stage stage, const std::string& archive);
std::int16_t unzip_code_for(int zip_error, int sys_error, Stage stage, const std::string& archive,
                            bool encrypted_entry);

// "a" "b c" d  ->  a, b c, d
std::vector<std::string> split_item_list(std::string_view list);

// The name a file is stored under: its file name alone, or its path without a root,
// "." and ".." parts.
std::string entry_name_for(const std::string& path, bool no_folder_names);

// The parts of the path an entry is extracted to, below the destination; nothing when
// the stored name would leave it (root, drive letter, "..") or names no file.
struct SafeName {
    std::vector<std::string> folders;
    std::string file;  // empty for a folder entry
};
std::optional<SafeName> safe_extract_name(std::string_view stored, bool no_folder_names);

// The name of entry i read in a code page (names flagged as UTF-8 stay as they are;
// empty code page: libzip's own reading). Empty when the entry has no name.
std::string decoded_name(zip_t* z, zip_uint64_t i, const std::string& code_page);
// The index of the entry whose name, read that way, is name; -1 when none.
zip_int64_t locate_decoded(zip_t* z, const std::string& name, const std::string& code_page);

// A text file is one without NUL bytes in its first block.
bool looks_like_text(std::string_view head);

// LF not preceded by CR becomes CR LF; prev_cr carries the last byte across blocks.
std::string lf_to_crlf(std::string_view in, bool& prev_cr);

int percent_of(std::uint64_t done, std::uint64_t total);

}  // namespace platform::zip::detail
