/*
 * Supports replacing a changed message in a Maildir. Name helpers split a file name into its
 * unique part and its ":" info, and find a message by its unique part in cur/ or new/. When the
 * old unique part carried ",S=" or ",W=", the new content's sizes are counted so the fresh name
 * carries them too. The old file is retired by moving it aside and then comparing the stamp of
 * what was moved; a file that differs is put back with a rename that does not replace anything
 * already at the target.
 */
#include "host/store/maildir_swap.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/host_error.h"
#include "platform/base/posix.h"

namespace mailhost {

using platform::HostError;

// Everything before the first colon, or the whole name when there is none, since substr with npos
// keeps the rest: "1.M2P3.host,S=10:2,S" gives "1.M2P3.host,S=10".
std::string_view maildir_base_of(std::string_view file_name) {
    return file_name.substr(0, file_name.find(':'));
}

// The info from the colon on, colon included: ":2,S" for the name above.
std::string_view maildir_info_of(std::string_view file_name) {
    const size_t colon = file_name.find(':');
    return colon == std::string_view::npos ? std::string_view() : file_name.substr(colon);
}

MessageSizes message_sizes(const fs::path& file) {
    platform::posix::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        throw HostError(platform::err::kPermissionDenied,
                        "cannot read " + file.string() + ": " + std::strerror(errno));
    MessageSizes sizes;
    char buf[1 << 16];
    // Carries the last byte of one chunk into the next, so a CR that ends one buffer and an LF
    // that starts the next still count as one CRLF.
    char previous = 0;
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw HostError(platform::err::kPermissionDenied,
                            "cannot read " + file.string() + ": " + std::strerror(errno));
        if (n == 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            // Only a bare LF adds a byte, for the CR it would need; an LF after a CR is already
            // CRLF.
            if (buf[i] == '\n' && previous != '\r') ++sizes.crlf_bytes;
            previous = buf[i];
        }
        sizes.bytes += n;
    }
    // Until now crlf_bytes held only the added CRs. For "a\nb\r\n": 5 bytes and one bare LF, so
    // S=5 and W=6.
    sizes.crlf_bytes += sizes.bytes;
    return sizes;
}

std::string unique_with_sizes(const std::string& fresh, std::string_view old_unique,
                              const fs::path& content) {
    // A size is added only where the old name had that kind, and when it had neither the file is
    // not read at all.
    const bool s = old_unique.find(",S=") != std::string_view::npos;
    const bool w = old_unique.find(",W=") != std::string_view::npos;
    if (!s && !w) return fresh;
    const MessageSizes sizes = message_sizes(content);
    std::string out = fresh;
    // S comes before W. With fresh "1.M2P3.host" and the 5-byte content above, the result is
    // "1.M2P3.host,S=5,W=6".
    if (s) out += ",S=" + std::to_string(sizes.bytes);
    if (w) out += ",W=" + std::to_string(sizes.crlf_bytes);
    return out;
}

std::optional<fs::path> find_by_unique(const fs::path& maildir, std::string_view unique) {
    std::error_code ec;
    // cur/ is searched before new/, and the first match wins. With ec, a subdirectory that cannot
    // be opened gives no entries instead of throwing.
    for (const char* sub : {"cur", "new"}) {
        for (const auto& entry : fs::directory_iterator(maildir / sub, ec)) {
            const std::string n = entry.path().filename().string();
            // Only the base is compared, so the match holds whatever flags the name carries.
            if (maildir_base_of(n) == unique) return entry.path();
        }
    }
    return std::nullopt;
}

int rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL or ENOSYS mean the flag is not supported. Any other error, EEXIST among them, is
    // returned as it is.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a link refuses an existing name as well.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

Retire retire_if_unchanged(const fs::path& path, const FileStamp& expected, const fs::path& aside) {
    // The move comes first, then the stamp check on the moved file, so the check and the
    // retirement concern the same file even if another writer reuses the name.
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        if (errno == ENOENT) return Retire::Gone;
        throw HostError(platform::err::kPermissionDenied,
                        "cannot move " + path.string() + " aside: " + std::strerror(errno));
    }
    if (stamp_of(aside) == expected) return Retire::Retired;
    // Another writer's file took the name between our check and the move: it goes back
    // (or keeps a name of its own in cur/ if the name was taken again meanwhile).
    if (rename_no_replace(aside, path) != 0) {
        // Directory of `path` plus the aside name and ":2,", an info with no flags: tmp/X becomes
        // cur/X:2, when `path` is in cur/.
        const fs::path kept = path.parent_path() / (aside.filename().string() + ":2,");
        if (int e = rename_no_replace(aside, kept))
            throw HostError(platform::err::kPermissionDenied,
                            "cannot put back " + aside.string() + ": " + std::strerror(e));
    }
    // Changed is returned both when the file went back to `path` and when it kept a name of its
    // own.
    return Retire::Changed;
}

}  // namespace mailhost
