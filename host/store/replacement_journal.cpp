#include "host/store/replacement_journal.h"

#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/store/maildir_swap.h"
#include "host/store/maildir_tmp.h"
#include "host/store/store.h"
#include "platform/base/host_error.h"

namespace mailhost {

using platform::HostError;

namespace {

constexpr const char* kRecordSuffix = ".replace";

IniMap to_ini(const ReplacementRecord& r) {
    return {{"maildir", r.maildir.string()},
            {"old", r.old_name},
            {"inode", std::to_string(r.old_stamp.inode)},
            {"mtime", std::to_string(r.old_stamp.mtime_ns)},
            {"size", std::to_string(r.old_stamp.size)},
            {"new", r.new_unique},
            {"tmp", r.tmp_name}};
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
    return r;
}

// A name made only of what a Maildir name and our record may hold.
bool plain_name(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

bool writer_running(const std::string& tmp_name) {
    const long pid = maildir_writer_pid(tmp_name, maildir_host());
    if (pid <= 0) return false;
    if (pid == ::getpid()) return true;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

void remove_file(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

}  // namespace

ReplacementJournal::ReplacementJournal(fs::path profile_dir)
    : dir_(profile_dir / "replacing"), locks_(profile_dir / "locks") {}

fs::path ReplacementJournal::begin(const ReplacementRecord& record) {
    std::error_code ec;
    fs::create_directories(dir_, ec);
    const fs::path path = dir_ / (record.tmp_name + kRecordSuffix);
    write_ini(path, to_ini(record));
    return path;
}

void ReplacementJournal::end(const fs::path& record) {
    if (::unlink(record.c_str()) != 0 && errno != ENOENT)
        throw HostError(platform::err::kPermissionDenied,
                        "cannot remove " + record.string() + ": " + std::strerror(errno));
    fsync_dir(dir_);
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
            r = from_ini(read_ini(entry.path()));
        } catch (const HostError&) {
            continue;  // ended meanwhile
        }
        if (r.maildir != maildir || r.old_name.size() < 5) continue;
        out.emplace_back(std::string(maildir_base_of(r.old_name.substr(4))), r.new_unique);
    }
    return out;
}

platform::posix::Fd ReplacementJournal::lock_folder(const fs::path& maildir, bool shared) const {
    std::error_code ec;
    fs::create_directories(locks_, ec);
    // Named by the folder's path: the same folder gives every process the same lock.
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, maildir.c_str(), -1);
    const std::string name = std::string(digest).substr(0, 32) + ".lock";
    g_free(digest);
    platform::posix::Fd fd;
    if (int e = platform::posix::lock_file(locks_ / name, fd, shared))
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
    if (platform::posix::lock_file(locks_ / "replacing.lock", all) != 0) {
        std::error_code made;
        fs::create_directories(locks_, made);
        if (int e = platform::posix::lock_file(locks_ / "replacing.lock", all)) {
            lines.push_back("replacements left by ended processes not looked at: " +
                            std::string(std::strerror(e)));
            return lines;
        }
    }
    // A record killed while it was written never took its name: nothing was replaced.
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
        if (writer_running(tmp_name)) continue;
        ReplacementRecord r;
        try {
            r = from_ini(read_ini(path));
        } catch (const HostError& e) {
            lines.push_back("replacement record " + path.string() + " not read: " + e.description);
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
            lines.push_back(recover_one(r));
            end(path);
        } catch (const HostError& e) {
            lines.push_back("replacement " + path.string() + " left by an ended process not " +
                            "finished: " + e.description);
        }
    }
    return lines;
}

std::string ReplacementJournal::recover_one(const ReplacementRecord& r) {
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
        if (stamp_of(aside) == r.old_stamp) {
            remove_file(aside);
            return what + "finished";
        }
        put_back();
        remove_file(*fresh);
        return what + "undone (another program had changed the message)";
    }
    if (fresh && old) {
        if (stamp_of(*old) == r.old_stamp &&
            retire_if_unchanged(*old, r.old_stamp, aside) == Retire::Retired) {
            remove_file(aside);
            return what + "finished";
        }
        remove_file(*fresh);
        return what + "undone (another program had changed the message)";
    }
    if (fresh) {
        // The old file went while the replacement was under way, not by our hand (ours
        // passes through tmp/): another program removed the message, and it stays removed.
        remove_file(*fresh);
        return what + "undone (another program had removed the message)";
    }
    if (has_aside) {
        put_back();
        return what + "undone";
    }
    return what + "undone";
}

}  // namespace mailhost
