#include "host/store/replacement_journal.h"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/store/maildir_swap.h"
#include "host/store/maildir_tmp.h"
#include "host/store/store.h"
#include "host/store/text_util.h"
#include "platform/base/host_error.h"
#include "platform/base/write_error.h"

namespace mailhost {

using platform::HostError;

namespace {

constexpr const char* kRecordSuffix = ".replace";
// The record's last line: a record without it was cut short while it was written, before
// anything was filed.
constexpr const char* kEndKey = "end";

std::string record_text(const ReplacementRecord& r) {
    const std::pair<const char*, std::string> fields[] = {
        {"boot", this_boot()},
        {"maildir", r.maildir.string()},
        {"old", r.old_name},
        {"inode", std::to_string(r.old_stamp.inode)},
        {"mtime", std::to_string(r.old_stamp.mtime_ns)},
        {"size", std::to_string(r.old_stamp.size)},
        {"new", r.new_unique},
        {"tmp", r.tmp_name},
        {kEndKey, "1"},
    };
    std::string text;
    for (const auto& [key, value] : fields)
        text += std::string(key) + "=" + percent_encode(value, " ()[]{}!$&'*+,;:@/") + "\n";
    return text;
}

// Whole: written to its end. A record of an older host has no boot and was always whole
// (it took its name only once written).
bool whole(const IniMap& ini) {
    if (ini.count(kEndKey)) return true;
    return !ini.count("boot") && ini.count("tmp") && ini.count("maildir");
}

ReplacementRecord from_ini(IniMap ini) {
    ReplacementRecord r;
    r.maildir = ini["maildir"];
    r.old_name = ini["old"];
    r.old_stamp.inode = std::strtoull(ini["inode"].c_str(), nullptr, 10);
    r.old_stamp.mtime_ns = std::strtoll(ini["mtime"].c_str(), nullptr, 10);
    r.old_stamp.size = std::strtoll(ini["size"].c_str(), nullptr, 10);
    r.new_unique = ini["new"];
    r.tmp_name = ini["tmp"];
    r.boot = ini["boot"];
    return r;
}

// A name made only of what a Maildir name and our record may hold.
bool plain_name(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

bool writer_running(const std::string& tmp_name) {
    const long pid = maildir_writer_pid(tmp_name, maildir_host());
    if (pid <= 0) return false;
    if (pid == platform::posix::process_id()) return true;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

void remove_file(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// Opens a folder of the profile for good, making it first when it is not there. Without
// a lock: two threads that both open it keep one descriptor and close the other.
int held_dir(const fs::path& dir, std::atomic<int>& held) {
    int fd = held.load(std::memory_order_acquire);
    if (fd >= 0) return fd;
    std::error_code ec;
    fs::create_directories(dir, ec);
    const int opened = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0)
        throw HostError(platform::err::kPermissionDenied,
                        "cannot open " + dir.string() + ": " + std::strerror(errno));
    if (held.compare_exchange_strong(fd, opened, std::memory_order_acq_rel)) return opened;
    ::close(opened);
    return fd;
}

void flush_dir(int fd, const fs::path& dir) {
    if (::fsync(fd) != 0 && errno != EINVAL)
        throw HostError(platform::err::kPermissionDenied,
                        "cannot flush " + dir.string() + ": " + std::strerror(errno));
}

}  // namespace

const std::string& this_boot() {
    static const std::string boot = [] {
        std::string id;
        if (platform::posix::read_file("/proc/sys/kernel/random/boot_id", id) != 0) return id;
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        return id;
    }();
    return boot;
}

ReplacementJournal::ReplacementJournal(fs::path profile_dir)
    : dir_(profile_dir / "replacing"), locks_(profile_dir / "locks") {}

ReplacementJournal::~ReplacementJournal() {
    for (const int fd : {records_fd_.load(), locks_fd_.load()})
        if (fd >= 0) ::close(fd);
}

int ReplacementJournal::records_dir() const {
    return held_dir(dir_, records_fd_);
}

int ReplacementJournal::locks_dir() const {
    return held_dir(locks_, locks_fd_);
}

fs::path ReplacementJournal::begin(const ReplacementRecord& record) {
    const int dir = records_dir();
    const std::string name = record.tmp_name + kRecordSuffix;
    // Written at its own name: a record cut short lacks its last line and is known so.
    platform::posix::Fd fd(
        ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        throw HostError(platform::write_error_number(errno),
                        "cannot write " + (dir_ / name).string() + ": " + std::strerror(errno));
    auto give_up = [&](int e) {
        ::unlinkat(dir, name.c_str(), 0);
        throw HostError(platform::write_error_number(e),
                        "cannot write " + (dir_ / name).string() + ": " + std::strerror(e));
    };
    if (int e = platform::posix::write_all(fd.get(), record_text(record))) give_up(e);
    if (::fsync(fd.get()) != 0) give_up(errno);
    if (int e = fd.close()) give_up(e);
    if (::fsync(dir) != 0 && errno != EINVAL) give_up(errno);
    return dir_ / name;
}

void ReplacementJournal::end(const fs::path& record, bool flush) {
    const int dir = records_dir();
    if (::unlinkat(dir, record.filename().c_str(), 0) != 0 && errno != ENOENT)
        throw HostError(platform::err::kPermissionDenied,
                        "cannot remove " + record.string() + ": " + std::strerror(errno));
    if (flush) flush_dir(dir, dir_);
}

std::vector<std::pair<std::string, std::string>> ReplacementJournal::under_way(
    const fs::path& maildir) const {
    std::vector<std::pair<std::string, std::string>> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir_, ec)) {
        const std::string n = entry.path().filename().string();
        if (n.starts_with(".") || !n.ends_with(kRecordSuffix)) continue;
        ReplacementRecord r;
        try {
            IniMap ini = read_ini(entry.path());
            if (!whole(ini)) continue;  // nothing filed yet
            r = from_ini(std::move(ini));
        } catch (const HostError&) {
            continue;  // ended meanwhile
        }
        if (r.maildir != maildir || r.old_name.size() < 5) continue;
        out.emplace_back(std::string(maildir_base_of(r.old_name.substr(4))), r.new_unique);
    }
    return out;
}

platform::posix::Fd ReplacementJournal::lock_folder(const fs::path& maildir, bool shared) const {
    // Named by the folder's path: the same folder gives every process the same lock.
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, maildir.c_str(), -1);
    const std::string name = std::string(digest).substr(0, 32) + ".lock";
    g_free(digest);
    platform::posix::Fd fd;
    if (int e = platform::posix::lock_file_at(locks_dir(), name.c_str(), fd, shared))
        throw HostError(platform::err::kPermissionDenied,
                        "cannot lock the folder " + maildir.string() + ": " + std::strerror(e));
    return fd;
}

std::vector<std::string> ReplacementJournal::recover() {
    std::vector<std::string> lines;
    std::error_code ec;
    if (!fs::is_directory(dir_, ec)) return lines;
    // One recovering process at a time: two hosts starting together do each record once.
    platform::posix::Fd all;
    try {
        if (int e = platform::posix::lock_file_at(locks_dir(), "replacing.lock", all))
            throw HostError(platform::err::kPermissionDenied, std::strerror(e));
    } catch (const HostError& e) {
        lines.push_back("replacements left by ended processes not looked at: " + e.description);
        return lines;
    }
    // A record of the first form, killed while it was written, never took its name.
    remove_dead_writers_copies(dir_);
    std::vector<fs::path> records;
    for (const auto& entry : fs::directory_iterator(dir_, ec)) {
        const std::string n = entry.path().filename().string();
        if (n.starts_with(".") || !n.ends_with(kRecordSuffix)) continue;
        records.push_back(entry.path());
    }
    std::sort(records.begin(), records.end());
    for (const fs::path& path : records) {
        const std::string tmp_name =
            path.filename().string().substr(0, path.filename().string().size() - 8);
        IniMap ini;
        try {
            ini = read_ini(path);
        } catch (const HostError& e) {
            lines.push_back("replacement record " + path.string() + " not read: " + e.description);
            continue;
        }
        const ReplacementRecord r = from_ini(ini);
        // Of an earlier boot its writer has ended, whatever runs under its number now.
        const bool same_boot = !r.boot.empty() && r.boot == this_boot();
        if ((r.boot.empty() || same_boot) && writer_running(tmp_name)) continue;
        try {
            if (!whole(ini)) {
                // Cut short while written: nothing was filed after it (that waits for the
                // record to be on disk), and its message file in tmp/ goes with its writer.
                end(path, true);
                lines.push_back("replacement of " + path.string() +
                                " left by an ended process undone (its record was cut short)");
                continue;
            }
        } catch (const HostError& e) {
            lines.push_back("replacement record " + path.string() +
                            " not removed: " + e.description);
            continue;
        }
        if (r.maildir.empty() || !plain_name(r.tmp_name) || !plain_name(r.new_unique) ||
            !(r.old_name.starts_with("cur/") || r.old_name.starts_with("new/")) ||
            !plain_name(r.old_name.substr(4))) {
            lines.push_back("replacement record " + path.string() + " is damaged; left as it is");
            continue;
        }
        try {
            const platform::posix::Fd lock = lock_folder(r.maildir);
            const Recovered done = recover_one(r, same_boot);
            // What was put right is on disk before the record goes, and the old file set
            // aside goes only after it: a record is never found again without what it
            // needs to decide.
            for (const char* sub : {"cur", "new", "tmp"})
                if (int e = platform::posix::fsync_dir(r.maildir / sub); e && e != ENOENT)
                    throw HostError(
                        platform::err::kPermissionDenied,
                        "cannot flush " + (r.maildir / sub).string() + ": " + std::strerror(e));
            end(path, true);
            if (!done.remove_after.empty()) remove_file(done.remove_after);
            lines.push_back(done.line);
        } catch (const HostError& e) {
            lines.push_back("replacement " + path.string() + " left by an ended process not " +
                            "finished: " + e.description);
        }
    }
    return lines;
}

// What a replacement can leave, and what each means. The writer files the new file
// (tmp/<tmp> renamed to cur/<new>) and moves the old one aside (to tmp/<tmp>.old), then
// flushes cur/ once for both: each rename is whole on its own, but until that flush a
// power loss may keep either without the other. Its record goes unflushed after that
// flush, and the old file set aside goes after the record.
//   new and old aside          both renames done: finished (unless the file set aside
//                              is another program's, which goes back)
//   new and old in place       filed, not yet moved aside: finished here, if the old
//                              file is still as read
//   old aside, no new          moved aside, the filing lost to a power loss: put back
//   old in place, no new       nothing done yet: undone
//   new only                   in this boot (a kill keeps every step made): the old file
//                              went by another program's hand before ours moved it, and
//                              the message stays removed. After a power loss: the move
//                              aside reached the disk through the flush of cur/ and its
//                              trace in tmp/ did not, or the record's removal did not:
//                              finished (never remove the only copy on a guess)
//   nothing                    another program removed the message before anything
//                              was filed: undone
// A new file still in tmp/ is never the message: it goes.
ReplacementJournal::Recovered ReplacementJournal::recover_one(const ReplacementRecord& r,
                                                              bool same_boot) {
    const fs::path old_path = r.maildir / r.old_name;
    const fs::path tmp = r.maildir / "tmp" / r.tmp_name;
    const fs::path aside = r.maildir / "tmp" / (r.tmp_name + ".old");
    const auto fresh = find_by_unique(r.maildir, r.new_unique);
    const auto old = find_by_unique(r.maildir, maildir_base_of(r.old_name.substr(4)));
    std::error_code ec;
    const bool has_aside = fs::exists(aside, ec);
    const std::string what = "replacement of " + old_path.string() + " left by an ended process ";
    remove_file(tmp);
    auto put_back = [&] {
        if (int e = rename_no_replace(aside, old_path))
            throw HostError(platform::err::kPermissionDenied,
                            "cannot put back " + aside.string() + ": " + std::strerror(e));
    };
    if (fresh && has_aside) {
        if (stamp_of(aside) == r.old_stamp) return {what + "finished", aside};
        put_back();
        remove_file(*fresh);
        return {what + "undone (another program had changed the message)", {}};
    }
    if (fresh && old) {
        if (stamp_of(*old) == r.old_stamp &&
            retire_if_unchanged(*old, r.old_stamp, aside) == Retire::Retired)
            return {what + "finished", aside};
        remove_file(*fresh);
        return {what + "undone (another program had changed the message)", {}};
    }
    if (fresh) {
        if (!same_boot) return {what + "finished", {}};
        // The old file went while the replacement was under way, not by our hand (ours
        // passes through tmp/): another program removed the message, and it stays removed.
        remove_file(*fresh);
        return {what + "undone (another program had removed the message)", {}};
    }
    if (has_aside) put_back();
    return {what + "undone", {}};
}

}  // namespace mailhost
