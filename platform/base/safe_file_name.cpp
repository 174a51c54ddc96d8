/*
 * Turns a name from outside into one file name and makes files under it without following links or
 * replacing what exists. safe_file_name keeps the last usable part of a name, cleans its bytes and
 * cuts it to length; fit puts " (n)" before the extension within the same limit.
 * create_unique_file_at tries those names with O_EXCL in an open folder, and save_file_at writes a
 * temporary file beside its target and renames it over the target. Failures are raised as
 * HostError with the system's message.
 */
#include "platform/base/safe_file_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/base/fresh_files.h"
#include "platform/base/host_error.h"
#include "platform/base/posix.h"

namespace platform {

namespace {

// Names are tried up to this number before the folder counts as full.
constexpr unsigned kMaxNumberedTries = 10000;

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

bool is_space(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Length of the well-formed UTF-8 character at s[i], 0 when the bytes there are not one
// (stray continuation byte, overlong form, surrogate, beyond U+10FFFF, cut short).
std::size_t utf8_length(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return 1;
    std::size_t n;
    char32_t cp;
    // Lead bytes C0 and C1 could only start overlong forms and F5 and above only values past
    // U+10FFFF, so they fall to the else.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        cp = b0 & 0x0Fu;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        cp = b0 & 0x07u;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    // Example: E0 80 80 decodes to 0 and is overlong; ED A0 80 decodes to U+D800, a surrogate;
    // both give 0.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return n;
}

// Control characters: C0, DEL and C1 (U+0080..U+009F, two bytes C2 80..C2 9F).
bool is_control(std::string_view s, std::size_t i, std::size_t len) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (len == 1) return b0 < 0x20 || b0 == 0x7F;
    // A continuation byte is at least 0x80, so below 0xA0 picks out exactly C2 80..C2 9F.
    return len == 2 && b0 == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0;
}

// Valid UTF-8 without control characters; anything else becomes "_".
std::string clean_characters(std::string_view part) {
    std::string out;
    out.reserve(part.size());
    for (std::size_t i = 0; i < part.size();) {
        std::size_t len = utf8_length(part, i);
        // One bad byte is replaced at a time: "a\xFFb" becomes "a_b", and a three-byte character
        // cut after two bytes becomes "__".
        if (len == 0) {
            out += '_';
            ++i;
            continue;
        }
        if (is_control(part, i, len))
            out += '_';
        else
            out.append(part.substr(i, len));
        i += len;
    }
    return out;
}

std::string_view trim_spaces(std::string_view s) {
    while (!s.empty() && is_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && is_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// At most max_bytes of valid UTF-8 text, ending before a whole character.
std::string_view cut_utf8(std::string_view s, std::size_t max_bytes) {
    if (s.size() <= max_bytes) return s;
    std::size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

// Splits "stem.ext" at its last dot; a leading dot (".profile") or an extension longer
// than half the room is no extension, so cutting keeps most of the name.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name,
                                                              std::size_t max_bytes) {
    std::size_t dot = name.rfind('.');
    // Example: with room 10, "x.abcdefg" has an 8-byte extension, more than 5, so it is all stem.
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > max_bytes / 2)
        return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

// stem + middle + ext in at most max_bytes, the stem giving way.
std::string fit(std::string_view stem, std::string_view middle, std::string_view ext,
                std::size_t max_bytes) {
    const std::size_t fixed = middle.size() + ext.size();
    // When middle and extension fill the room no stem is kept and the last cut shortens the
    // extension. Example: "report.pdf", 2, room 10: fixed is 8, the stem is cut to "re", giving
    // "re (2).pdf".
    std::string_view kept = fixed < max_bytes ? cut_utf8(stem, max_bytes - fixed) : "";
    kept = trim_spaces(kept);
    std::string out;
    out.reserve(kept.size() + fixed);
    out.append(kept).append(middle).append(ext);
    return std::string(cut_utf8(out, max_bytes));
}

bool only_dots(std::string_view s) {
    // An empty string counts too, so one test covers "", "." and "..".
    return s.find_first_not_of('.') == std::string_view::npos;
}

HostError system_error(long number, const std::string& what, int e) {
    return HostError(number, what + ": " + std::strerror(e));
}

// The folder, open for the *at calls that keep a name inside it.
posix::Fd open_folder(const std::string& folder) {
    // An empty folder is the current directory; O_DIRECTORY makes anything but a folder fail here.
    posix::Fd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) throw system_error(err::kPathNotFound, "Cannot open the folder " + folder, errno);
    return fd;
}

void write_all(int fd, std::string_view bytes, const std::string& shown) {
    if (int e = platform::posix::write_all(fd, bytes))
        throw system_error(err::kPermissionDenied, "Cannot write " + shown, e);
}

std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A name for a file that is written before it takes its target's place.
std::string temporary_name() {
    static std::atomic<unsigned> counter{0};
    // The process id keeps two processes apart and the atomic counter two threads of one.
    return ".trimly-save-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".part";
}

}  // namespace

std::string safe_file_name(std::string_view name, std::size_t max_bytes,
                           std::string_view fallback) {
    // The last part that names something: "a/b/" is "b", "..\\x" is "x".
    std::string_view rest = name;
    std::string_view part;
    // Trailing separators are dropped, the last part taken, and a part that is blank or only dots
    // skipped for the one before: "x/.." gives "x", while "/" leaves part empty.
    while (!rest.empty()) {
        std::size_t end = rest.size();
        while (end > 0 && is_separator(rest[end - 1])) --end;
        rest = rest.substr(0, end);
        std::size_t start = end;
        while (start > 0 && !is_separator(rest[start - 1])) --start;
        part = rest.substr(start);
        rest = rest.substr(0, start);
        std::string_view t = trim_spaces(part);
        if (!t.empty() && !only_dots(t)) break;
        part = {};
    }
    std::string cleaned = clean_characters(trim_spaces(part));
    if (cleaned.empty() || only_dots(cleaned)) {
        // The fallback goes through the same rules with "_" as its own fallback, so the recursion
        // is at most one level deep.
        if (fallback.empty() || max_bytes == 0) return std::string(cut_utf8("_", max_bytes));
        return safe_file_name(fallback, max_bytes, "_");
    }
    if (cleaned.size() <= max_bytes) return cleaned;
    auto [stem, ext] = split_extension(cleaned, max_bytes);
    std::string out = fit(stem, "", ext, max_bytes);
    // Cutting and trimming the stem can leave nothing usable, so "_" stands in here too.
    return out.empty() || only_dots(out) ? std::string(cut_utf8("_", max_bytes)) : out;
}

std::string numbered_file_name(std::string_view name, unsigned n, std::size_t max_bytes) {
    auto [stem, ext] = split_extension(name, max_bytes);
    return fit(stem, " (" + std::to_string(n) + ")", ext, max_bytes);
}

NewFile::NewFile(posix::Fd fd, std::string folder, std::string name)
    : fd_(std::move(fd)), folder_(std::move(folder)), name_(std::move(name)) {}

std::string NewFile::path() const {
    return joined(folder_, name_);
}

void NewFile::close() {
    if (!fd_) return;
    // An interrupted close (EINTR) is not raised.
    if (int e = fd_.close(); e != 0 && e != EINTR)
        throw system_error(err::kPermissionDenied, "Cannot write " + path(), e);
}

NewFile create_unique_file(const std::string& folder, std::string_view name, mode_t mode) {
    const posix::Fd dir = open_folder(folder);
    return create_unique_file_at(dir.get(), folder, name, mode);
}

NewFile create_unique_file_at(int dir, const std::string& folder, std::string_view name,
                              mode_t mode) {
    const std::string first = safe_file_name(name);
    for (unsigned n = 1; n <= kMaxNumberedTries; ++n) {
        // The second try is already "stem (2).ext", so n is the number shown.
        std::string candidate = n == 1 ? first : numbered_file_name(first, n);
        // O_EXCL also refuses a dangling link, so nothing outside the folder is made.
        int fd = ::openat(dir, candidate.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return NewFile(posix::Fd(fd), folder, std::move(candidate));
        // Only EEXIST moves to the next name; any other failure, such as no permission or no
        // space, ends the search with that error.
        if (errno != EEXIST)
            throw system_error(err::kPermissionDenied, "Cannot create " + joined(folder, candidate),
                               errno);
    }
    throw HostError(err::kPermissionDenied,
                    "Cannot create " + joined(folder, first) + ": too many files of that name");
}

std::string free_file_path(const std::string& folder, std::string_view name) {
    const std::string first = safe_file_name(name);
    for (unsigned n = 1; n <= kMaxNumberedTries; ++n) {
        std::string p = folder + (n == 1 ? first : numbered_file_name(first, n));
        struct stat st {};
        // lstat does not follow a link, so a dangling one counts as taken; any failure but ENOENT
        // also counts as taken. folder is joined without a separator, hence its trailing '/'.
        if (::lstat(p.c_str(), &st) != 0 && errno == ENOENT) return p;
    }
    throw HostError(err::kPermissionDenied,
                    "Cannot make a file in " + folder + ": too many files of that name");
}

std::string save_unique_file(const std::string& folder, std::string_view name,
                             std::string_view bytes) {
    NewFile f = create_unique_file(folder, name);
    const std::string path = f.path();
    try {
        write_all(f.fd(), bytes, path);
        f.close();
    } catch (const HostError&) {
        // The folder is opened again to remove the file by its name; unlinkat's result is not
        // checked.
        const posix::Fd dir = open_folder(folder);
        ::unlinkat(dir.get(), f.name().c_str(), 0);
        throw;
    }
    return path;
}

void save_file_at(const std::string& path, std::string_view bytes) {
    save_file_at(path, [&](int fd) { write_all(fd, bytes, path); });
}

void save_file_at(const std::string& path, const FileWriter& write) {
    std::string folder;
    std::string leaf = path;
    // "/x" has folder "/", "x" has folder "" (the current directory), and "dir/" has an empty
    // leaf, refused below.
    if (auto slash = path.rfind('/'); slash != std::string::npos) {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        leaf = path.substr(slash + 1);
    }
    if (leaf.empty() || leaf == "." || leaf == "..")
        throw HostError(err::kPathNotFound, "Cannot save to " + path + ": not a file name");
    // A file held fresh is written in place and nothing below runs.
    if (write_fresh_file(path, write)) return;
    const posix::Fd dir = open_folder(folder);
    const std::string tmp = temporary_name();
    // Made in the target's own folder, since renameat cannot move a file to another file system.
    int fd = ::openat(dir.get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0666);
    if (fd < 0) throw system_error(err::kPermissionDenied, "Cannot write " + path, errno);
    NewFile f(posix::Fd(fd), folder, tmp);
    // From here any exception removes the temporary file before it is passed on.
    try {
        write(f.fd());
        f.close();
        struct stat st {};
        // A folder at the path gets its own message; AT_SYMLINK_NOFOLLOW lets a link to a folder
        // be replaced like any link.
        if (::fstatat(dir.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(st.st_mode))
            throw HostError(err::kPermissionDenied, "Cannot write " + path + ": it is a folder");
        // rename replaces the target in one step, so the path names the old file or the new one,
        // never a half-written one.
        if (::renameat(dir.get(), tmp.c_str(), dir.get(), leaf.c_str()) != 0)
            throw system_error(err::kPermissionDenied, "Cannot write " + path, errno);
    } catch (...) {
        ::unlinkat(dir.get(), tmp.c_str(), 0);
        throw;
    }
}

}  // namespace platform
