/*
 * Builds a self-extracting package by writing a front-end stub, its dialog texts, and a zip
 * archive whose internal offsets are shifted by the prefix length. Everything goes into a
 * temporary file beside the target, which is then renamed into place. For the Windows stub the
 * texts follow the image as an escaped text block; for the sh stub they replace a marker line as
 * single-quoted shell assignments. The temporary file is synced before the rename and its
 * directory after, and it is unlinked on any failure, so the package path keeps its old content or
 * receives the complete new one.
 */
#include "platform/sfx/package_builder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

#include "platform/base/posix.h"
#include "platform/sfx/package_format.h"
#include "platform/sfx/zip_offsets.h"

namespace platform::sfx {

namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t kMachineAmd64 = 0x8664;

// Checks the DOS header, then reads the little-endian PE header offset stored at 0x3c. The PE
// signature and machine field found there must name AMD64, and a stub shorter than the DOS header
// fails.
bool is_windows_x64_program(std::string_view stub) {
    if (stub.size() < 0x40 || stub.substr(0, 2) != "MZ") return false;
    auto u = [&](size_t at) { return static_cast<unsigned char>(stub[at]); };
    size_t pe = u(0x3c) | (u(0x3d) << 8) | (u(0x3e) << 16) | (static_cast<size_t>(u(0x3f)) << 24);
    // pe + 6 covers the four signature bytes and the two machine bytes read just after them.
    return pe + 6 <= stub.size() && stub.substr(pe, 4) == std::string_view("PE\0\0", 4) &&
           (u(pe + 4) | (u(pe + 5) << 8)) == kMachineAmd64;
}

// Inside single quotes the shell takes every byte as it is except the quote itself,
// which ends the word; a NUL cannot travel in a shell word at all.
std::string single_quoted(std::string_view text) {
    // For example, it's becomes 'it'\''s': the first quote closes, an escaped quote follows, and a
    // new quoted part opens.
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else if (c != '\0')
            out += c;
    }
    return out + "'";
}

// A new file beside the package, created with the umask's say over its permissions,
// so the package is as executable as the user's files may be.
posix::Fd create_beside(const fs::path& package, std::string& temp) {
    // The random suffix with O_EXCL makes each attempt a fresh file, and O_NOFOLLOW refuses a
    // symlink at that name. Only EEXIST retries: other errors return the failed Fd at once, and
    // after 100 clashes an empty Fd is returned.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = (package.parent_path() /
                ("." + package.filename().string() + "." + std::to_string(random()) + ".part"))
                   .string();
        posix::Fd fd(
            ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0777));
        if (fd || errno != EEXIST) return fd;
    }
    return posix::Fd();
}

}  // namespace

std::string windows_text_block(const DialogTexts& texts) {
    std::string block = TRIMLY_SFX_TEXT_MAGIC;
    for (const auto& [entry, text] : texts) {
        block += std::to_string(entry) + "=";
        for (char c : text) {
            switch (c) {
                case '\\':
                    block += "\\\\";
                    break;
                case '\n':
                    block += "\\n";
                    break;
                case '\r':
                    block += "\\r";
                    break;
                case '\t':
                    block += "\\t";
                    break;
                default:
                    block += c;
            }
        }
        block += '\n';
    }
    return block + TRIMLY_SFX_TEXT_END;
}

std::string shell_stub_with_texts(std::string_view stub, const DialogTexts& texts) {
    std::string_view marker = TRIMLY_SFX_SH_TEXTS_LINE;
    size_t at = stub.find(std::string(marker) + "\n");
    // Only the first occurrence of the marker followed by a newline is checked. It must start the
    // stub or follow a newline, so text that merely contains the marker inside a line is not
    // replaced.
    if (at == std::string_view::npos || (at > 0 && stub[at - 1] != '\n')) return {};
    std::string lines;
    for (const auto& [entry, text] : texts)
        lines += "SFX_T" + std::to_string(entry) + "=" + single_quoted(text) + "\n";
    // The marker line and its newline are dropped and replaced by one SFX_T<entry>= line per text.
    return std::string(stub.substr(0, at)) + lines +
           std::string(stub.substr(at + marker.size() + 1));
}

std::int16_t build_package(const PackageRequest& r) {
    // The archive is opened and its layout read before the stub, so a bad archive reports its own
    // code even when the stub is also missing.
    posix::Fd archive(::open(r.archive.c_str(), O_RDONLY | O_CLOEXEC));
    if (!archive) return kEmbeddedFileMissing;
    ZipLayout layout;
    if (std::int16_t code = read_zip_layout(archive.get(), layout)) return code;

    std::string stub;
    if (posix::read_file(r.stub, stub) != 0) return kFrontEndMissing;
    std::string prefix;
    if (r.front_end == FrontEnd::kWindows) {
        if (!is_windows_x64_program(stub)) return kNotAWindowsProgram;
        prefix = stub + windows_text_block(r.texts);
    } else {
        prefix = shell_stub_with_texts(stub, r.texts);
        // The shebang is checked on the stub as read; an empty prefix also covers a stub without
        // the marker line.
        if (prefix.empty() || !stub.starts_with("#!")) return kStubFormatUnknown;
    }

    std::string temp;
    posix::Fd out = create_beside(r.package, temp);
    if (!out) return kCannotWritePackage;
    // Each step runs only if every earlier one succeeded. close always runs so the descriptor is
    // released, but its error counts only when none came before.
    int error = posix::write_all(out.get(), prefix);
    if (!error) error = write_shifted_zip(archive.get(), layout, out.get(), prefix.size());
    if (!error && ::fsync(out.get()) != 0) error = errno;
    if (int e = out.close(); !error) error = e;
    if (!error && ::rename(temp.c_str(), r.package.c_str()) != 0) error = errno;
    if (error) {
        ::unlink(temp.c_str());
        // EOVERFLOW is the only error mapped to the offsets code; every other write, sync, close
        // or rename error gives kCannotWritePackage.
        return error == EOVERFLOW ? kZipOffsetsFailed : kCannotWritePackage;
    }
    // The directory sync makes the rename durable; its result is not checked, and the package is
    // already in place by then.
    posix::fsync_dir(fs::path(r.package).parent_path());
    return kFactoryOk;
}

}  // namespace platform::sfx
