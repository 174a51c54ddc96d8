/*
 * Describes one file in Windows terms from a Linux statx look-up and writes a few of those
 * properties back. Refresh does the work: find_file stats the path, following a link but
 * remembering it was one. attribute_word turns mode and statx flags into the attribute word, split
 * cuts 64-bit sizes into 32-bit halves, DateFromFileTime gives local calendar time, and shell_info
 * reads type name and icon from the classes root. The path is set through FullPathName, which
 * normalises it and then calls Refresh. Each setter writes to disk and calls Refresh only on
 * success, so cached fields are re-read rather than copied from the value passed in.
 */
#include "shared/CFileInfo.h"

#include <fcntl.h>
#include <limits.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/registry/registry.h"

namespace shared {
namespace {

namespace reg = platform::registry;

// What a look-up of one path found.
struct Found {
    struct statx st {};
    bool link = false;  // the name is a symbolic link
};

// Tries statx first, asking for birth time too; only an ENOSYS failure falls back, so a missing
// file or denied access fails at once without a second call.
bool stat_path(const std::string& path, int flags, struct statx& st) {
    const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    if (::statx(AT_FDCWD, path.c_str(), flags, mask, &st) == 0) return true;
    if (errno != ENOSYS) return false;
    // Kernels or sandboxes without statx: the classic call, without birth time.
    struct stat s {};
    if (::fstatat(AT_FDCWD, path.c_str(), &s, flags) != 0) return false;
    // Zeroing first leaves stx_attributes_mask at 0, so attribute_word finds no immutable,
    // compressed or encrypted bits; only whole seconds are copied, and without STATX_BTIME in the
    // mask Refresh uses the write time as creation time.
    st = {};
    st.stx_mask = STATX_BASIC_STATS;
    st.stx_mode = static_cast<std::uint16_t>(s.st_mode);
    st.stx_size = static_cast<std::uint64_t>(s.st_size);
    st.stx_blocks = static_cast<std::uint64_t>(s.st_blocks);
    st.stx_atime.tv_sec = s.st_atim.tv_sec;
    st.stx_mtime.tv_sec = s.st_mtim.tv_sec;
    return true;
}

// Like the Windows search, a root is not something a look-up finds.
bool find_file(const std::string& path, Found& f) {
    if (path.empty() || path == "/") return false;
    // The first look-up does not follow links, so a symbolic link is seen as one; its mode then
    // tells whether to look again at the target.
    if (!stat_path(path, AT_SYMLINK_NOFOLLOW, f.st)) return false;
    f.link = S_ISLNK(f.st.stx_mode);
    if (f.link) {
        struct statx target {};
        // On success the target's data replaces the link's; a dangling link keeps its own data, so
        // its mode stays S_IFLNK and it is still reported as found.
        if (stat_path(path, 0, target)) f.st = target;
    }
    return true;
}

bool is_folder(const std::string& path) {
    struct statx st {};
    return !path.empty() && stat_path(path, 0, st) && S_ISDIR(st.stx_mode);
}

std::int32_t attribute_word(const Found& f, const std::string& name) {
    const struct statx& st = f.st;
    const auto has = [&](std::uint64_t attr) {
        // A bit counts only when the kernel reports it in the mask and also sets it, so a flag the
        // file system does not report reads as off.
        return (st.stx_attributes_mask & attr) && (st.stx_attributes & attr);
    };
    std::int32_t word = 0;
    // Only the owner's write bit is checked: mode 0444 gives read-only, and so does 0644 with the
    // immutable flag set.
    if (!(st.stx_mode & S_IWUSR) || has(STATX_ATTR_IMMUTABLE)) word |= FILE_ATTRIBUTE_READONLY;
    if (!name.empty() && name[0] == '.') word |= FILE_ATTRIBUTE_HIDDEN;
    if (S_ISDIR(st.stx_mode))
        word |= FILE_ATTRIBUTE_DIRECTORY;
    else if (!S_ISREG(st.stx_mode) && !S_ISLNK(st.stx_mode))
        word |= FILE_ATTRIBUTE_SYSTEM;
    if (f.link) word |= FILE_ATTRIBUTE_REPARSE_POINT;
    if (has(STATX_ATTR_COMPRESSED)) word |= FILE_ATTRIBUTE_COMPRESSED;
    if (has(STATX_ATTR_ENCRYPTED)) word |= FILE_ATTRIBUTE_ENCRYPTED;
    // Example: a writable regular file named notes.txt sets no bit and reads 0x80; a read-only
    // .bashrc reads 0x1 | 0x2 = 0x3 and never gets NORMAL.
    if (word == 0) word = FILE_ATTRIBUTE_NORMAL;
    return word;
}

// Example: 5 GiB (0x140000000) gives low 0x40000000 and high 1; 3 GiB gives low 0xC0000000, which
// reads as a negative int32, and high 0.
void split(std::uint64_t value, std::int32_t& low, std::int32_t& high) {
    low = static_cast<std::int32_t>(static_cast<std::uint32_t>(value & 0xFFFFFFFFu));
    high = static_cast<std::int32_t>(static_cast<std::uint32_t>(value >> 32));
}

// Upper case for every script, as the 8.3 names were; bytes that are not UTF-8 pass.
std::string upper_case(const std::string& text) {
    struct FreeLocale {
        void operator()(locale_t l) const { freelocale(l); }
    };
    // Created once on first call and freed at exit; if newlocale fails the pointer is null and
    // only ASCII letters are raised.
    static const std::unique_ptr<std::remove_pointer_t<locale_t>, FreeLocale> owned(
        newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr)));
    const locale_t utf8 = owned.get();
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The lead byte picks the length: 0xxxxxxx is 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4; a
        // stray continuation byte or 0xF8 and above gives 0, marking it invalid.
        size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        char32_t cp = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
        // A sequence cut off by the end of the text, or with a following byte not of the form
        // 10xxxxxx, is invalid; then only the lead byte is copied and the scan moves on by one.
        bool valid = len != 0 && i + len <= text.size();
        for (size_t k = 1; valid && k < len; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            valid = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!valid) {
            out += text[i++];
            continue;
        }
        // ASCII is raised by hand, independent of the locale. Example: é is C3 A9, decodes to
        // 0xE9, maps to 0xC9 and is written back as C3 89.
        if (cp >= 'a' && cp <= 'z')
            cp -= 'a' - 'A';
        else if (cp >= 0x80 && utf8)
            cp = static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), utf8));
        // Re-encoded by the result's own range, so a mapping that needs a different byte count
        // still yields well-formed UTF-8.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        i += len;
    }
    return out;
}

// The shell's answer for a file: type description and icon, from the classes root.
struct ShellInfo {
    std::string type_name;
    std::string icon;
};

ShellInfo shell_info(const Found& f, const std::string& extension) {
    ShellInfo info;
    const bool folder = S_ISDIR(f.st.stx_mode);
    // Folders ignore the extension: the type is the Directory class's default value, with a fixed
    // fallback, and the icon is folder.
    if (folder) {
        info.type_name = reg::read_string(reg::HKEY_CLASSES_ROOT, "Directory", "");
        if (info.type_name.empty()) info.type_name = "File Folder";
        info.icon = "folder";
        return info;
    }
    // A key name never holds a backslash: such an extension names no class, and must
    // not reach into other keys.
    if (!extension.empty() && extension.find('\\') == std::string::npos) {
        const std::string ext_key = "." + extension;
        const std::string class_name = reg::read_string(reg::HKEY_CLASSES_ROOT, ext_key, "");
        // The class name becomes a key name too, so the same backslash rule applies; an empty name
        // means no class is registered.
        if (!class_name.empty() && class_name.find('\\') == std::string::npos) {
            info.type_name = reg::read_string(reg::HKEY_CLASSES_ROOT, class_name, "");
            info.icon = reg::read_string(reg::HKEY_CLASSES_ROOT, class_name + "\\DefaultIcon", "");
        }
        // Also reached when the class has no DefaultIcon; a missing Content Type leaves mime empty
        // and the execute-bit rule below decides.
        if (info.icon.empty()) {
            // A MIME type names its icon: application/zip is application-zip.
            std::string mime = reg::read_string(reg::HKEY_CLASSES_ROOT, ext_key, "Content Type");
            std::replace(mime.begin(), mime.end(), '/', '-');
            info.icon = mime;
        }
    }
    // Any execute bit, for owner, group or others, picks the executable icon.
    if (info.icon.empty())
        info.icon = (f.st.stx_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) ? "application-x-executable"
                                                                    : "text-x-generic";
    return info;
}

}  // namespace

namespace detail {

std::string TrimAtNull(std::string_view text) {
    const auto nul = text.find('\0');
    // With a NUL only the text before it is kept, untrimmed: " Word\0x" gives " Word".
    if (nul == std::string_view::npos) return std::string(platform::trim_blanks(text));
    return std::string(text.substr(0, nul));
}

std::string GetFullPathName(std::string_view path) {
    path = path.substr(0, path.find('\0'));  // what a C string of it would hold
    if (path.empty()) return {};
    std::string joined;
    if (path.front() != '/') {
        std::vector<char> cwd(PATH_MAX);
        // A working folder that cannot be read makes the whole result empty.
        if (!::getcwd(cwd.data(), cwd.size())) return {};
        joined = cwd.data();
        joined += '/';
    }
    joined += path;
    std::vector<std::string_view> parts;
    std::string_view rest = joined;
    // Folds purely as text: empty parts and "." are dropped, ".." drops the previous part but
    // never climbs above the root. Example: with working folder /home/u, "a/../b/./c" gives
    // /home/u/b/c, and "/../x" gives /x.
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (auto part : parts) {
        out += '/';
        out += part;
    }
    if (out.empty()) out = "/";
    // Checked after folding, so a long text that folds to a short path still resolves.
    if (out.size() >= PATH_MAX) return {};
    return out;
}

std::string LongFolderPath(const std::string& path) {
    std::string p = path;
    if (!p.empty() && p.back() == '/') {
        if (p == "/") return p;  // the root plays the drive root
        p.pop_back();
    }
    const auto slash = p.rfind('/');
    if (slash == std::string::npos) return p;  // the part before the root: nothing
    // Resolves the parent first, so each ancestor is checked before this folder. Example: "/a/b/"
    // becomes "/a/b", which asks for "/a", which asks for "" and gets "" back; the result is
    // "/a/b" when both are folders, otherwise empty.
    const std::string prefix = LongFolderPath(p.substr(0, slash)) + "/";
    if (!is_folder(p)) return {};
    // Names are stored as given on a case-sensitive file system.
    return prefix + p.substr(slash + 1);
}

LocalTime DateFromFileTime(std::int64_t seconds) {
    using namespace std::chrono;
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!::localtime_r(&t, &tm)) return kDateZero;
    return platform::from_tm(tm);
}

bool FileTimeFromDate(LocalTime value, std::int64_t& seconds) {
    std::tm tm = platform::to_tm(value);
    tm.tm_isdst = -1;  // the zone's rule for that date decides
    errno = 0;
    const std::time_t t = ::mktime(&tm);
    // Since -1 is also a real time, one second before the epoch, it is a failure only when mktime
    // set errno, which is why errno is cleared first.
    if (t == static_cast<std::time_t>(-1) && errno != 0) return false;
    seconds = t;
    return true;
}

}  // namespace detail

void CFileInfo::FullPathName(std::string_view path) {
    std::string full = detail::GetFullPathName(path);
    // An unresolvable path leaves the object exactly as it was, old path and data included.
    if (full.empty()) return;
    FullPathName_ = std::move(full);
    Refresh();
}

void CFileInfo::Refresh() {
    Found f;
    // Only FileExists is cleared; other fields keep the values of the last successful read.
    if (!find_file(FullPathName_, f)) {
        FileExists_ = false;
        return;
    }
    FileExists_ = true;
    PathExists_ = true;
    const bool folder = S_ISDIR(f.st.stx_mode);
    split(folder ? 0 : f.st.stx_size, FileSize_, FileSizeHigh_);
    const std::string name = FullPathName_.substr(FullPathName_.rfind('/') + 1);
    Attributes_ = attribute_word(f, name);

    LastAccessTime_ = detail::DateFromFileTime(f.st.stx_atime.tv_sec);
    ModifyTime_ = detail::DateFromFileTime(f.st.stx_mtime.tv_sec);
    CreationTime_ = (f.st.stx_mask & STATX_BTIME) ? detail::DateFromFileTime(f.st.stx_btime.tv_sec)
                                                  : ModifyTime_;

    // Names from the file system are exact: a Linux name may begin or end with blanks.
    FileName_ = name;
    // The folder part keeps its slash, so /a/b.txt gives /a/; LongFolderPath drops it and the next
    // lines put it back.
    const std::string folder_text = FullPathName_.substr(0, FullPathName_.rfind('/') + 1);
    std::string long_folder = detail::LongFolderPath(folder_text);
    // A folder that vanished under us must not turn the path into one below the root.
    if (long_folder.empty()) long_folder = folder_text;
    if (long_folder.back() != '/') long_folder += '/';
    FilePath_ = std::move(long_folder);
    FullPathName_ = FilePath_ + FileName_;

    const auto dot = FileName_.rfind('.');
    // "a.tar.gz" gives "gz", ".profile" gives "profile", "name." and "README" give an empty
    // extension.
    FileExtension_ = dot == std::string::npos ? std::string() : FileName_.substr(dot + 1);

    // No 8.3 names here: the upper-cased name, and the long path as the short one.
    ShortName_ = upper_case(FileName_);
    ShortPathName_ = FullPathName_;
    ShortPath_ = FilePath_;

    // stx_blocks counts 512-byte units. Example: a sparse 1 MiB file with 8 blocks gives
    // min(1048576, 4096) = 4096; a 100-byte file in 8 blocks gives 100.
    const std::uint64_t on_disk = std::min<std::uint64_t>(
        folder ? 0 : f.st.stx_size, static_cast<std::uint64_t>(f.st.stx_blocks) * 512);
    split(on_disk, CompressedFileSize_, CompressedFileSizeHigh_);

    hIcon_.clear();
    ShellInfo shell = shell_info(f, FileExtension_);
    DisplayName_ = FileName_;
    TypeName_ = detail::TrimAtNull(shell.type_name);
    hIcon_ = std::move(shell.icon);
    // A blank type falls back to the upper-cased extension: "zip" gives "ZIP File", no extension
    // gives " File", trimmed to "File".
    if (platform::trim_blanks(TypeName_).empty())
        TypeName_ = std::string(platform::trim_blanks(upper_case(FileExtension_) + " File"));
}

void CFileInfo::CreationTime(LocalTime value) {
    write_time(Stamp::Creation, value);
}
void CFileInfo::LastAccessTime(LocalTime value) {
    write_time(Stamp::LastAccess, value);
}
void CFileInfo::ModifyTime(LocalTime value) {
    write_time(Stamp::LastWrite, value);
}

void CFileInfo::write_time(Stamp which, LocalTime value) {
    // A failed write skips Refresh, so the cached stamps stay as they were.
    if (!FileExists_) return;
    if (WriteFileTime(which, value)) Refresh();
}

bool CFileInfo::WriteFileTime(Stamp which, LocalTime value) {
    std::int64_t seconds = 0;
    if (!detail::FileTimeFromDate(value, seconds)) return false;
    // Linux gives no way to set a birth time.
    if (which == Stamp::Creation) return false;
    // Index 0 is access time, index 1 modification time; UTIME_OMIT leaves the other untouched,
    // and flags 0 changes a link's target.
    struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    times[which == Stamp::LastAccess ? 0 : 1] = {static_cast<std::time_t>(seconds), 0};
    return ::utimensat(AT_FDCWD, FullPathName_.c_str(), times, 0) == 0;
}

void CFileInfo::Attributes(std::int32_t value) {
    // The cached word decides: an equal value writes nothing, and after a successful write the
    // word is re-read instead of storing value.
    if (value == Attributes_) return;
    if (WriteAttributes(value)) Refresh();
}

bool CFileInfo::WriteAttributes(std::int32_t value) {
    if (!FileExists_) return false;
    struct stat st {};
    if (::stat(FullPathName_.c_str(), &st) != 0) return false;
    const mode_t mode = st.st_mode & 07777;
    // Example: mode 0664 with read-only set gives 0444; clearing it from 0444 gives 0644, since
    // only the owner's write bit comes back.
    const mode_t want = (value & FILE_ATTRIBUTE_READONLY)
                            ? mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)
                            : mode | S_IWUSR;
    // Hidden lives in the name and the other bits have no home here: nothing to write.
    if (want == mode) return true;
    return ::chmod(FullPathName_.c_str(), want) == 0;
}

void CFileInfo::set_bit(std::int32_t bit, bool on) {
    // Changes one bit of the cached word and sends the whole word through Attributes, so only the
    // read-only bit can reach the file.
    Attributes(on ? (Attributes_ | bit) : (Attributes_ & ~bit));
}

std::string CFileInfo::FormatFileDate(LocalTime value) {
    return platform::format_date(value, "Long Date") + " " +
           platform::format_date(value, "Long Time");
}

std::string CFileInfo::FormatFileSize(std::int32_t size) {
    const std::string bytes = platform::format_number(size, "#,##0");
    if (size < 1024) return bytes + " bytes";
    const std::int32_t kb = size / 1024;
    const double value = static_cast<double>(size);
    struct Row {
        std::int32_t below;  // kb under this
        double divisor;
        const char* pattern;
        const char* unit;
    };
    static constexpr Row rows[] = {
        {10, 1024.0, "0.00", "KB"},
        {100, 1024.0, "0.0", "KB"},
        {1000, 1024.0, "0", "KB"},
        {10000, 1048576.0, "0.00", "MB"},
        {100000, 1048576.0, "0.0", "MB"},
        {1000000, 1048576.0, "0", "MB"},
        {INT32_MAX, 1048576.0 * 1024.0, "0.00", "GB"},
    };
    const Row* row = &rows[std::size(rows) - 1];
    // Takes the first row whose limit exceeds the size in KB. Example: 1536 gives kb 1, first row,
    // 1.50KB; 1,024,000 gives kb 1000, not under 1000, so the MB row yields 0.98MB.
    for (const Row& r : rows)
        if (kb < r.below) {
            row = &r;
            break;
        }
    return platform::format_number(value / row->divisor, row->pattern) + row->unit + " (" + bytes +
           " bytes)";
}

}  // namespace shared
