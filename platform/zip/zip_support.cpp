/*
 * Opens archives through libzip sources, maps libzip error codes to the result codes of the zip
 * and unzip controls, and handles the names, text and progress those controls work with. An
 * open_archive call fills an Error whose zip and system codes zip_code_for or unzip_code_for then
 * turn into a control's result, with the stage and the archive's first bytes deciding between
 * similar codes. The name helpers run in two directions: entry_name_for builds stored names from
 * local paths, while safe_extract_name and decoded_name read stored names back. No function keeps
 * state between calls.
 */
#include "platform/zip/zip_support.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <fstream>

#include "platform/base/code_page.h"
#include "platform/zip/zip_engine.h"

namespace platform::zip::detail {
namespace {

// An archive whose end record is missing but that starts like a zip was cut short.
bool starts_like_zip(const std::string& archive) {
    // A file shorter than four bytes, or one that cannot be opened, leaves gcount below 4 and
    // counts as not a zip; otherwise the bytes must be the zip local file header signature.
    std::ifstream in(archive, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    return in.gcount() == 4 && magic[0] == 'P' && magic[1] == 'K' && magic[2] == 3 && magic[3] == 4;
}

// A read-only file system counts as a permission failure too, so all three map to the same "cannot
// open to write" codes.
bool no_permission(int sys) {
    return sys == EACCES || sys == EPERM || sys == EROFS;
}

}  // namespace

// The file source covers the whole file (start 0, length -1); libzip fills error on each failure
// path.
ArchivePtr open_archive(const std::string& path, int flags, Error& error) {
    zip_source_t* src = zip_source_file_create(path.c_str(), 0, -1, error.get());
    if (!src) return nullptr;
    zip_t* z = zip_open_from_source(src, flags, error.get());
    if (!z) {
        zip_source_free(src);  // still ours: the archive did not take it
        return nullptr;
    }
    return ArchivePtr(z);
}

ArchivePtr open_archive_from_bytes(const std::string& bytes, int flags, Error& error) {
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, error.get());
    if (!src) return nullptr;
    // On failure the source is freed here; freep 0 also means libzip never frees the caller's
    // bytes.
    zip_t* z = zip_open_from_source(src, flags, error.get());
    if (!z) {
        zip_source_free(src);
        return nullptr;
    }
    return ArchivePtr(z);
}

// Example: ZIP_ER_NOENT while opening the archive gives 13 (missing archive), later 18 (open to
// read); ZIP_ER_NOZIP on a file starting with the header signature gives 2 instead of 3.
std::int16_t zip_code_for(int zip_error, int sys_error, Stage stage, const std::string& archive) {
    using namespace zip_result;
    switch (zip_error) {
        case ZIP_ER_OK:
            return kOk;
        case ZIP_ER_MULTIDISK:
            return kMultiVolume;
        case ZIP_ER_NOZIP:
            return starts_like_zip(archive) ? kUnexpectedEnd : kStructure;
        case ZIP_ER_EOF:
            return kUnexpectedEnd;
        case ZIP_ER_INCONS:
        case ZIP_ER_CRC:
        case ZIP_ER_ZLIB:
        case ZIP_ER_COMPRESSED_DATA:
            return kStructure;
        case ZIP_ER_MEMORY:
            return kMemory;
        case ZIP_ER_CANCELLED:
            return kCancelled;
        case ZIP_ER_NOENT:
            return stage == Stage::OpenArchive ? kMissingArchive : kOpenToRead;
        case ZIP_ER_OPEN:
            // At the open stage a permission errno gives 15; any other open failure gives 11.
            if (stage == Stage::OpenArchive)
                return no_permission(sys_error) ? kOpenToWrite : kReadSeek;
            return kOpenToRead;
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
        case ZIP_ER_TELL:
            return kReadSeek;
        case ZIP_ER_WRITE:
        case ZIP_ER_CLOSE:
        case ZIP_ER_REMOVE:
            return kWrite;
        case ZIP_ER_TMPOPEN:
            return kOpenToWrite;  // the folder cannot take the new archive
        case ZIP_ER_RENAME:
            // Only a permission errno makes a failed rename 15; other rename failures give 10.
            return no_permission(sys_error) ? kOpenToWrite : kTempFile;
        case ZIP_ER_RDONLY:
            return kOpenToWrite;
        case ZIP_ER_INVAL:
        case ZIP_ER_COMPNOTSUPP:
        case ZIP_ER_OPNOTSUPP:
            return kBadParameters;
        case ZIP_ER_ENCRNOTSUPP:
        case ZIP_ER_NOPASSWD:
        case ZIP_ER_WRONGPASSWD:
            return kBadCombination;
        case ZIP_ER_INUSE:
            return kBusy;
        default:
            return kInternal;
    }
}

// Same scheme as zip_code_for, plus encrypted_entry, which turns data errors into a bad password;
// any code not listed gives 3 rather than an internal error.
std::int16_t unzip_code_for(int zip_error, int sys_error, Stage stage, const std::string& archive,
                            bool encrypted_entry) {
    using namespace unzip_result;
    switch (zip_error) {
        case ZIP_ER_OK:
            return kOk;
        case ZIP_ER_NOZIP:
            return starts_like_zip(archive) ? kUnexpectedEnd : kStructure;
        case ZIP_ER_EOF:
            return kUnexpectedEnd;
        case ZIP_ER_MEMORY:
            return kMemory;
        case ZIP_ER_NOENT:
            return stage == Stage::OpenArchive ? kFileNotFound : kIndexOutOfBounds;
        case ZIP_ER_OPEN:
            return kOpenArchive;
        case ZIP_ER_CRC:
        case ZIP_ER_COMPRESSED_DATA:
        case ZIP_ER_ZLIB:
            // With traditional encryption a wrong password passes the one-byte check
            // now and then; the damage then shows only as bad data.
            if (encrypted_entry) return kBadPassword;
            return zip_error == ZIP_ER_CRC ? kBadCrc : kStructure;
        case ZIP_ER_NOPASSWD:
        case ZIP_ER_ENCRNOTSUPP:
            return kEncrypted;
        case ZIP_ER_WRONGPASSWD:
            return kBadPassword;
        case ZIP_ER_COMPNOTSUPP:
            return kUnknownMethod;
        case ZIP_ER_CANCELLED:
            return kApplicationCancelled;
        case ZIP_ER_INUSE:
            return kBusy;
        case ZIP_ER_INVAL:
        case ZIP_ER_OPNOTSUPP:
            return kSyntax;
        case ZIP_ER_DELETED:
            return kIndexOutOfBounds;
        case ZIP_ER_WRITE:
        case ZIP_ER_CLOSE:
        case ZIP_ER_RENAME:
        case ZIP_ER_REMOVE:
        case ZIP_ER_TMPOPEN:
        case ZIP_ER_RDONLY:
            // Any write-side failure with ENOSPC gives 50; otherwise 28.
            return sys_error == ENOSPC ? kDiskFull : kCreateOutput;
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
        case ZIP_ER_TELL:
            // A read failure while opening means the archive cannot be opened (29); during
            // extraction it means damaged data (3).
            return stage == Stage::OpenArchive ? kOpenArchive : kStructure;
        default:
            return kStructure;
    }
}

// Example: `"a" "b c" d` gives a, b c, d. Blanks between items are skipped, a quoted item runs to
// the next quote, an unquoted one to the next blank or tab; "" yields nothing.
std::vector<std::string> split_item_list(std::string_view list) {
    std::vector<std::string> items;
    size_t i = 0;
    while (i < list.size()) {
        if (list[i] == ' ' || list[i] == '\t') {
            ++i;
        } else if (list[i] == '"') {
            size_t end = list.find('"', i + 1);
            if (end == std::string_view::npos) end = list.size();
            std::string item(list.substr(i + 1, end - i - 1));
            if (!item.empty()) items.push_back(std::move(item));
            // An unclosed quote takes the rest of the list; end equals size, so i passes size and
            // the loop stops.
            i = end + 1;
        } else {
            size_t end = list.find_first_of(" \t", i);
            if (end == std::string_view::npos) end = list.size();
            items.emplace_back(list.substr(i, end - i));
            i = end;
        }
    }
    return items;
}

// ".." parts are dropped, not resolved: "/home/u/./a/../b.txt" becomes "home/u/a/b.txt", or
// "b.txt" without folder names; a path of only slashes and dots gives empty text.
std::string entry_name_for(const std::string& path, bool no_folder_names) {
    std::vector<std::string_view> parts;
    std::string_view p = path;
    while (!p.empty()) {
        size_t slash = p.find('/');
        std::string_view part = p.substr(0, slash);
        if (!part.empty() && part != "." && part != "..") parts.push_back(part);
        if (slash == std::string_view::npos) break;
        p.remove_prefix(slash + 1);
    }
    if (parts.empty()) return {};
    if (no_folder_names) return std::string(parts.back());
    std::string name;
    for (auto part : parts) {
        if (!name.empty()) name += '/';
        name += part;
    }
    return name;
}

std::optional<SafeName> safe_extract_name(std::string_view stored, bool no_folder_names) {
    // Text after an embedded NUL is cut off, and backslashes count as separators, so "..\x" and
    // "\x" are caught by the checks below.
    std::string name(stored.substr(0, stored.find('\0')));
    for (char& c : name)
        if (c == '\\') c = '/';
    if (name.empty() || name.front() == '/') return std::nullopt;
    if (name.size() >= 2 && name[1] == ':') return std::nullopt;  // drive letter
    bool folder_entry = name.back() == '/';
    std::vector<std::string> parts;
    size_t start = 0;
    // The bound is <= so the last part is read even after a final slash; "a/./b/" gives folders a,
    // b and no file.
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        std::string part = name.substr(start, slash - start);
        // Any ".." is refused, even one that would stay inside, e.g. "a/../b".
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = slash + 1;
    }
    if (parts.empty()) return std::nullopt;
    SafeName out;
    if (folder_entry) {
        // A folder entry under no_folder_names returns no folders and no file, so nothing is
        // created.
        if (!no_folder_names) out.folders = std::move(parts);
        return out;
    }
    out.file = std::move(parts.back());
    parts.pop_back();
    if (!no_folder_names) out.folders = std::move(parts);
    return out;
}

std::string decoded_name(zip_t* z, zip_uint64_t i, const std::string& code_page) {
    // Without a code page libzip's own reading is used as is.
    if (code_page.empty()) {
        const char* name = zip_get_name(z, i, 0);
        return name ? name : "";
    }
    const char* raw = zip_get_name(z, i, ZIP_FL_ENC_RAW);
    if (!raw) return {};
    bool plain = true;
    for (const char* p = raw; *p && plain; ++p) plain = static_cast<unsigned char>(*p) < 0x80;
    // A pure ASCII name reads the same in every supported code page.
    if (plain) return raw;
    // libzip reads a name strictly as CP437 unless it is flagged UTF-8: an unchanged
    // reading of a name with high bytes means the flag is set.
    const char* strict = zip_get_name(z, i, ZIP_FL_ENC_STRICT);
    std::string_view r = raw;
    if (strict && r == strict) return std::string(r);
    // When conversion fails the name falls back to libzip's own reading.
    if (auto text = platform::to_utf8(r, code_page)) return *text;
    const char* guessed = zip_get_name(z, i, 0);
    return guessed ? guessed : "";
}

// With a code page every name is decoded in a linear scan; the first match wins, so duplicate
// names resolve to the lowest index.
zip_int64_t locate_decoded(zip_t* z, const std::string& name, const std::string& code_page) {
    if (code_page.empty()) return zip_name_locate(z, name.c_str(), 0);
    zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i)
        if (decoded_name(z, static_cast<zip_uint64_t>(i), code_page) == name) return i;
    return -1;
}

bool looks_like_text(std::string_view head) {
    // An empty head counts as text.
    return head.find('\0') == std::string_view::npos;
}

// Example: "a\nb" gives "a\r\nb"; a block ending "\r" followed by one starting "\n" adds no second
// CR. The reserve allows one CR per sixteen bytes.
std::string lf_to_crlf(std::string_view in, bool& prev_cr) {
    std::string out;
    out.reserve(in.size() + in.size() / 16);
    for (char c : in) {
        if (c == '\n' && !prev_cr) out += '\r';
        out += c;
        prev_cr = c == '\r';
    }
    return out;
}

int percent_of(std::uint64_t done, std::uint64_t total) {
    // An empty total reports 100 so empty entries show as done; otherwise rounded, e.g. 1 of 3
    // gives 33 and 2 of 3 gives 67.
    if (total == 0) return 100;
    return static_cast<int>(
        std::lround(static_cast<double>(done) * 100.0 / static_cast<double>(total)));
}

}  // namespace platform::zip::detail
