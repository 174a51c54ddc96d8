/*
 * Removes files left in a Maildir's tmp/, and half-written copies of settings or record files,
 * whose writer on this machine has ended. maildir_writer_pid reads the digits after "P" in a
 * name's second dot-separated field, but only when the host field is this machine's. For copies,
 * copy_unique first cuts the name down to that form. remove_if_writer_ended then deletes only the
 * regular files whose pid is known to no running process.
 */
#include "host/store/maildir_tmp.h"

#include <signal.h>

#include <cctype>
#include <cerrno>
#include <string>

#include "host/store/store.h"

namespace mailhost {

namespace fs = std::filesystem;

long maildir_writer_pid(std::string_view name, std::string_view this_host) {
    // "<sec>.<unique part>.<host>[.<suffix>]"
    const size_t first = name.find('.');
    if (first == std::string_view::npos) return 0;
    const size_t second = name.find('.', first + 1);
    if (second == std::string_view::npos) return 0;
    const std::string_view host = name.substr(second + 1);
    // An empty host never matches. The host field must be exactly this_host or this_host followed
    // by ".": with "box", "17.M5P4242Q1.box" gives 4242, while host "box2" gives 0.
    if (this_host.empty() || !host.starts_with(this_host) ||
        (host.size() > this_host.size() && host[this_host.size()] != '.'))
        return 0;
    const std::string_view unique = name.substr(first + 1, second - first - 1);
    // The first "P" of the unique part starts the pid.
    const size_t p = unique.find('P');
    if (p == std::string_view::npos) return 0;
    long pid = 0;
    size_t i = p + 1;
    for (; i < unique.size() && std::isdigit(static_cast<unsigned char>(unique[i])); ++i) {
        pid = pid * 10 + (unique[i] - '0');
        // A digit run that passes 0x3fffffff gives 0 instead of a pid.
        if (pid > 0x3fffffff) return 0;
    }
    // A "P" with no digit after it names no process.
    return i > p + 1 ? pid : 0;
}

namespace {

// The unique part that ends a copy's name ".<file>.<sec>.M<usec>P<pid>Q<n>.<host>".
std::string_view copy_unique(std::string_view name, std::string_view host) {
    // ".settings.ini.17.M5P42Q1.box" with host "box" gives "17.M5P42Q1.box", which
    // maildir_writer_pid then reads as pid 42.
    if (!name.starts_with('.') || host.empty() || name.size() <= host.size() + 1 ||
        !name.ends_with(host) || name[name.size() - host.size() - 1] != '.')
        return {};
    const std::string_view front = name.substr(0, name.size() - host.size() - 1);
    const size_t counter = front.rfind('.');
    // A counter dot at 0 would make counter - 1 wrap to npos and search the whole string.
    if (counter == std::string_view::npos || counter == 0) return {};
    const size_t seconds = front.rfind('.', counter - 1);
    if (seconds == std::string_view::npos) return {};
    return name.substr(seconds + 1);
}

int remove_if_writer_ended(const fs::path& dir, bool copies) {
    const std::string host = maildir_host();
    int removed = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        const long pid = maildir_writer_pid(copies ? copy_unique(name, host) : name, host);
        // A pid another process took over since keeps the file: it is removed only
        // when no process of that number runs at all.
        if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::error_code gone;
        // Directories and other non-regular entries stay, and a file whose removal fails is not
        // counted.
        if (entry.is_regular_file(gone) && fs::remove(entry.path(), gone)) ++removed;
    }
    return removed;
}

}  // namespace

int remove_dead_writers_files(const fs::path& maildir) {
    return remove_if_writer_ended(maildir / "tmp", false);
}

int remove_dead_writers_copies(const fs::path& dir) {
    return remove_if_writer_ended(dir, true);
}

}  // namespace mailhost
