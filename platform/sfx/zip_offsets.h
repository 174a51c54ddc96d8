#pragma once
// Moving a zip archive behind a stub program: every offset the archive records
// (each entry's local header, the central directory, the zip64 records) is made to
// count from the package's first byte, so zip tools and the stub read the package as
// the archive it holds.
#include <cstdint>
#include <string>

namespace platform::sfx {

struct ZipLayout {
    std::uint64_t size = 0;  // of the archive file
    std::uint64_t entries = 0;
    std::uint64_t cd_offset = 0;  // central directory
    std::uint64_t cd_size = 0;
    std::uint64_t zip64_end = 0;  // zip64 end record, when there is one
    std::uint64_t zip64_locator = 0;
    std::uint64_t end_record = 0;  // end of central directory record
    bool zip64 = false;
};

// Reads the archive's layout from an open file; a factory code: 0, not a zip this can
// move (11, also a damaged or split archive), no entries (23), unreadable (28).
std::int16_t read_zip_layout(int fd, ZipLayout& out);

// Writes the archive to `out`, which already holds `shift` bytes in front of it, with
// its offsets moved by `shift`. 0, or errno of a failing read or write; EOVERFLOW when
// an offset no longer fits its field.
int write_shifted_zip(int fd, const ZipLayout& layout, int out, std::uint64_t shift);

}  // namespace platform::sfx
