/*
 * Reads an IMAP login password from a command's output or from a private file and keeps it in a
 * Secret that wipes its text when it is replaced or destroyed. read_password gathers the whole
 * source into one reserved buffer. It refuses a file that is not a regular file owned by this user
 * and closed to group and others. It keeps only the first line and wipes the rest.
 */
#include "host/imap/password.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/base/host_error.h"
#include "platform/base/posix.h"
#include "platform/base/text.h"

namespace mailhost::imap {

namespace {

[[noreturn]] void refuse(const std::string& what) {
    throw platform::HostError(platform::err::kPermissionDenied, what);
}

// The first line, without its line break; the rest of `all` is wiped.
Secret first_line(std::string& all) {
    // Without a newline the whole text is the line. A trailing CR is dropped, so "abc\r\n" gives
    // "abc".
    std::string line = all.substr(0, all.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    platform::wipe_secret(all);
    return Secret(std::move(line));
}

}  // namespace

void Secret::platform_wipe(std::string& s) {
    platform::wipe_secret(s);
}

Secret& Secret::operator=(Secret&& o) noexcept {
    // Self-assignment is skipped because wiping text_ first would wipe the very text being moved.
    // The old password is wiped before it is replaced, and the moved-from string is wiped
    // afterwards.
    if (this != &o) {
        platform_wipe(text_);
        text_ = std::move(o.text_);
        platform_wipe(o.text_);
    }
    return *this;
}

Secret read_password(const Account& account) {
    std::string all;
    all.reserve(4096);  // one buffer that is wiped, not copies left behind by growing
    if (!account.password_command.empty()) {
        const auto r = platform::posix::spawn_wait(account.password_command, nullptr, &all);
        if (!r.ok()) {
            platform::wipe_secret(all);
            refuse("The password command \"" + account.password_command.front() + "\" " +
                   (r.error ? "could not be run: " + std::string(std::strerror(r.error))
                            : "failed (exit status " + std::to_string(r.status) + ")"));
        }
    } else if (!account.password_file.empty()) {
        const std::string name = account.password_file.string();
        // O_NOFOLLOW makes the open fail on a symbolic link. The checks that follow use the opened
        // descriptor, so they apply to the file actually read.
        platform::posix::Fd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!fd) refuse("The password file " + name + " cannot be opened: " + std::strerror(errno));
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            refuse("The password file " + name + " is not a regular file");
        if (st.st_uid != ::geteuid())
            refuse("The password file " + name + " belongs to another user");
        // Any group or other permission bit refuses the file: 0640 fails, while 0600 and 0400
        // pass.
        if ((st.st_mode & 077) != 0)
            refuse("The password file " + name +
                   " may be read by others: make it private with chmod 600");
        if (const int e = platform::posix::read_all(fd.get(), all)) {
            platform::wipe_secret(all);
            refuse("The password file " + name + " cannot be read: " + std::strerror(e));
        }
    } else {
        throw platform::HostError(platform::err::kInvalidProcedureCall,
                                  "No password source: give --password-command or --password-file");
    }
    Secret s = first_line(all);
    if (s.empty()) refuse("The password source gave an empty password");
    return s;
}

}  // namespace mailhost::imap
