/*
 * Reads a zip archive's trailing records and rewrites the archive with every stored offset moved
 * by a fixed amount. read_zip_layout finds the end record, follows the zip64 locator when one
 * precedes it, and checks that the central directory sits right before those records and that
 * every entry points at a local header. It returns the positions it found as a ZipLayout.
 * write_shifted_zip takes that layout and copies the data ahead of the directory unchanged. It
 * then writes the directory and trailing records with each offset raised by the shift, so the
 * layout must come from the same unchanged file.
 */
#include "platform/sfx/zip_offsets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/base/posix.h"
#include "platform/sfx/sfx_factory.h"

namespace platform::sfx {

namespace {

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndRecord = 0x06054b50;
constexpr std::uint32_t kZip64End = 0x06064b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint16_t kZip64Extra = 0x0001;
// A 32-bit field holding this value means the real value is stored in the zip64 extra field or
// zip64 end record.
constexpr std::uint32_t kFar = 0xffffffffu;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kLocatorSize = 20;
constexpr size_t kCentralHeaderSize = 46;
// Largest comment a 16-bit length field allows, so the end record must lie within the last 22 +
// 65535 bytes.
constexpr size_t kMaxComment = 65535;

// Little-endian readers and writers used for every zip field; the callers check bounds before each
// call.
std::uint16_t rd16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t rd32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t rd64(const unsigned char* p) {
    return rd32(p) | (static_cast<std::uint64_t>(rd32(p + 4)) << 32);
}
void wr32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void wr64(unsigned char* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

auto bytes(std::string& s) {
    return reinterpret_cast<unsigned char*>(s.data());
}

// Reads exactly `n` bytes at `offset`; 0 or errno (EIO for a short file).
int read_at(int fd, std::uint64_t offset, size_t n, std::string& out) {
    out.resize(n);
    size_t got = 0;
    if (int e = posix::pread_all(fd, out.data(), n, offset, got)) return e;
    return got == n ? 0 : EIO;
}

// Calls f(offset field position, is 64-bit) for each entry's local header offset in a
// central directory; false when the directory is not well formed.
template <class F>
bool for_each_offset(std::string& cd, std::uint64_t entries, F&& f) {
    size_t pos = 0;
    for (std::uint64_t i = 0; i < entries; ++i) {
        if (pos + kCentralHeaderSize > cd.size() || rd32(bytes(cd) + pos) != kCentralHeader)
            return false;
        const unsigned char* h = bytes(cd) + pos;
        size_t name = rd16(h + 28), extra = rd16(h + 30), comment = rd16(h + 32);
        size_t next = pos + kCentralHeaderSize + name + extra + comment;
        if (next > cd.size()) return false;
        if (rd32(h + 42) != kFar) {
            if (!f(pos + 42, false)) return false;
        } else {
            // In the zip64 field the sizes come first, each only when its own field is full.
            size_t x = pos + kCentralHeaderSize + name, end = x + extra;
            bool found = false;
            while (x + 4 <= end) {
                std::uint16_t id = rd16(bytes(cd) + x), len = rd16(bytes(cd) + x + 2);
                if (x + 4 + len > end) return false;
                if (id == kZip64Extra) {
                    size_t field =
                        x + 4 + (rd32(h + 24) == kFar ? 8 : 0) + (rd32(h + 20) == kFar ? 8 : 0);
                    if (field + 8 > x + 4 + len) return false;
                    if (!f(field, true)) return false;
                    found = true;
                    break;
                }
                x += 4 + len;
            }
            if (!found) return false;
        }
        pos = next;
    }
    return true;
}

}  // namespace

// On any failure `out` is left untouched; it is assigned only after every check passes.
std::int16_t read_zip_layout(int fd, ZipLayout& out) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return kEmbeddedFileMissing;
    ZipLayout z;
    z.size = static_cast<std::uint64_t>(st.st_size);
    if (z.size < kEndRecordSize) return kZipOffsetsFailed;
    size_t tail_size =
        static_cast<size_t>(std::min<std::uint64_t>(z.size, kEndRecordSize + kMaxComment));
    std::string tail;
    if (read_at(fd, z.size - tail_size, tail_size, tail)) return kEmbeddedFileMissing;
    // The end record is the one whose comment reaches exactly to the end of the file.
    bool found = false;
    // Scans backwards from the last place a 22-byte record fits. With a 22-byte tail, only pos 0
    // is tried.
    for (size_t pos = tail_size - kEndRecordSize + 1; pos-- > 0;) {
        const unsigned char* p = bytes(tail) + pos;
        // For example, a record at pos 100 of a 200-byte tail needs a comment length of 78
        // (100+22+78=200). A stray signature inside a comment fails this test.
        if (rd32(p) == kEndRecord && pos + kEndRecordSize + rd16(p + 20) == tail_size) {
            z.end_record = z.size - tail_size + pos;
            found = true;
            break;
        }
    }
    if (!found) return kZipOffsetsFailed;
    const unsigned char* e = bytes(tail) + (z.end_record - (z.size - tail_size));
    // Both disk numbers must be zero and the entry count on this disk must equal the total.
    if (rd16(e + 4) != 0 || rd16(e + 6) != 0 || rd16(e + 8) != rd16(e + 10))
        return kZipOffsetsFailed;  // split archives cannot travel in one package
    z.entries = rd16(e + 10);
    z.cd_size = rd32(e + 12);
    z.cd_offset = rd32(e + 16);
    std::uint64_t cd_end = z.end_record;
    if (z.end_record >= kLocatorSize) {
        std::string loc;
        if (read_at(fd, z.end_record - kLocatorSize, kLocatorSize, loc))
            return kEmbeddedFileMissing;
        if (rd32(bytes(loc)) == kZip64Locator) {
            z.zip64 = true;
            z.zip64_locator = z.end_record - kLocatorSize;
            z.zip64_end = rd64(bytes(loc) + 8);
            std::string rec;
            // The 56-byte zip64 end record must end at or before the locator.
            if (z.zip64_end + 56 > z.zip64_locator || read_at(fd, z.zip64_end, 56, rec) ||
                rd32(bytes(rec)) != kZip64End)
                return kZipOffsetsFailed;
            z.entries = rd64(bytes(rec) + 32);
            z.cd_size = rd64(bytes(rec) + 40);
            z.cd_offset = rd64(bytes(rec) + 48);
            cd_end = z.zip64_end;
        }
    }
    // Offsets that do not add up mean bytes in front of the archive or a damaged one;
    // neither is moved on a guess.
    if (z.cd_offset > cd_end || z.cd_size != cd_end - z.cd_offset) return kZipOffsetsFailed;
    if (z.entries == 0) return kNoItems;
    // Each central header takes at least 46 bytes, so a 92-byte directory allows at most 2
    // entries.
    if (z.entries > z.cd_size / kCentralHeaderSize) return kZipOffsetsFailed;
    std::string cd;
    if (read_at(fd, z.cd_offset, static_cast<size_t>(z.cd_size), cd)) return kEmbeddedFileMissing;
    bool local_headers_ok = for_each_offset(cd, z.entries, [&](size_t field, bool wide) {
        std::uint64_t local = wide ? rd64(bytes(cd) + field) : rd32(bytes(cd) + field);
        std::string sig;
        // The 30-byte fixed part of the local header must lie wholly before the central directory.
        return local + 30 <= z.cd_offset && read_at(fd, local, 4, sig) == 0 &&
               rd32(bytes(sig)) == kLocalHeader;
    });
    if (!local_headers_ok) return kZipOffsetsFailed;
    out = z;
    return kFactoryOk;
}

int write_shifted_zip(int fd, const ZipLayout& z, int out, std::uint64_t shift) {
    // Entries and their data hold no offsets: they travel as they are.
    if (int e = posix::copy_range(fd, out, z.cd_offset)) return e == ENODATA ? EIO : e;
    std::string cd;
    if (int e = read_at(fd, z.cd_offset, static_cast<size_t>(z.cd_size), cd)) return e;
    // Offsets in the zip64 extra field are widened in place. 32-bit offsets must stay 32-bit,
    // because the entry has no zip64 slot to move into.
    bool fits = for_each_offset(cd, z.entries, [&](size_t field, bool wide) {
        if (wide) {
            wr64(bytes(cd) + field, rd64(bytes(cd) + field) + shift);
            return true;
        }
        std::uint64_t moved = rd32(bytes(cd) + field) + shift;
        // A result of kFar or more cannot be stored, since kFar itself would be read as a pointer
        // into an extra field.
        if (moved >= kFar) return false;
        wr32(bytes(cd) + field, static_cast<std::uint32_t>(moved));
        return true;
    });
    if (!fits) return EOVERFLOW;
    if (int e = posix::write_all(out, cd)) return e;
    std::string rest;
    std::uint64_t rest_start = z.cd_offset + z.cd_size;
    // This reads the zip64 end record, locator, end record and comment. read_zip_layout checked
    // that these follow the directory directly, so the offsets below index into this buffer.
    if (int e = read_at(fd, rest_start, static_cast<size_t>(z.size - rest_start), rest)) return e;
    if (z.zip64) {
        // The zip64 record holds the directory offset at +48, and the locator holds the zip64
        // record's own offset at +8.
        unsigned char* rec = bytes(rest) + (z.zip64_end - rest_start);
        wr64(rec + 48, rd64(rec + 48) + shift);
        unsigned char* loc = bytes(rest) + (z.zip64_locator - rest_start);
        wr64(loc + 8, rd64(loc + 8) + shift);
    }
    unsigned char* end = bytes(rest) + (z.end_record - rest_start);
    // A saturated field is left alone because the zip64 record already carries the updated offset.
    if (rd32(end + 16) != kFar) {
        std::uint64_t moved = rd32(end + 16) + shift;
        if (moved >= kFar && !z.zip64) return EOVERFLOW;
        // With zip64 present, an offset too large for 32 bits is saturated to kFar so readers take
        // it from the zip64 record.
        wr32(end + 16, moved >= kFar ? kFar : static_cast<std::uint32_t>(moved));
    }
    return posix::write_all(out, rest);
}

}  // namespace platform::sfx
