#include "host/store/folder_counts.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "host/store/message_headers.h"
#include "host/store/message_scan.h"
#include "host/store/text_util.h"
#include "platform/base/host_error.h"
#include "platform/base/posix.h"

namespace mailhost {

namespace {

// The cache ends in a line that seals what comes before it: a file cut short or left
// empty by a crash (it is written without a flush, being only a matter of speed) is
// not taken for counts.
constexpr std::string_view kSeal = "sealed\t";

std::string seal_of(std::string_view text) {
    std::uint64_t h = 14695981039346656037ULL;  // FNV-1a
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ULL;
    return std::string(kSeal) + std::to_string(text.size()) + "\t" + std::to_string(h) + "\n";
}

}  // namespace

CountCache::CountCache(fs::path file) : file_(std::move(file)) {
    std::error_code ec;
    if (!fs::exists(file_, ec)) return;
    std::string text;
    try {
        text = read_all(file_);
    } catch (const platform::HostError&) {
        return;  // an unreadable cache is rebuilt
    }
    const size_t last = text.rfind(kSeal);
    if (last == std::string::npos ||
        text.substr(last) != seal_of(std::string_view(text).substr(0, last)))
        return;  // cut short, or not ours: rebuilt
    text.resize(last);
    for (std::string_view line : split(text, '\n')) {
        const auto f = split(line, '\t');
        if (f.size() != 5) continue;
        Entry e;
        e.stamp.inode = std::strtoull(std::string(f[1]).c_str(), nullptr, 10);
        e.stamp.mtime_ns = std::strtoll(std::string(f[2]).c_str(), nullptr, 10);
        e.stamp.size = std::strtoll(std::string(f[3]).c_str(), nullptr, 10);
        e.attachments = std::strtol(std::string(f[4]).c_str(), nullptr, 10);
        entries_[std::string(f[0])] = e;
    }
}

bool CountCache::knows(const std::string& folder_id, const std::string& unique) {
    counted_folders_.insert(folder_id);
    return entries_.count(folder_id + "/" + unique) != 0;
}

std::optional<long> CountCache::lookup(const std::string& folder_id, const std::string& unique,
                                       const FileStamp& stamp) {
    counted_folders_.insert(folder_id);
    auto it = entries_.find(folder_id + "/" + unique);
    if (it == entries_.end() || !(it->second.stamp == stamp)) return std::nullopt;
    it->second.seen = true;
    return it->second.attachments;
}

void CountCache::remember(const std::string& folder_id, const std::string& unique,
                          const FileStamp& stamp, long attachments) {
    entries_[folder_id + "/" + unique] = Entry{stamp, attachments, true};
    dirty_ = true;
}

void CountCache::save() {
    std::string text;
    for (auto it = entries_.begin(); it != entries_.end();) {
        const std::string folder = it->first.substr(0, it->first.find('/'));
        if (!it->second.seen && counted_folders_.count(folder)) {
            it = entries_.erase(it);
            dirty_ = true;
            continue;
        }
        const Entry& e = it->second;
        text += it->first + "\t" + std::to_string(e.stamp.inode) + "\t" +
                std::to_string(e.stamp.mtime_ns) + "\t" + std::to_string(e.stamp.size) + "\t" +
                std::to_string(e.attachments) + "\n";
        ++it;
    }
    if (!dirty_) return;
    text += seal_of(text);
    // Counting still works without the cache, only slower: a failure leaves it unsaved.
    const fs::path tmp =
        file_.parent_path() / ("." + file_.filename().string() + "." + maildir_unique());
    platform::posix::Fd fd(
        ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return;
    const bool written = platform::posix::write_all(fd.get(), text) == 0 && fd.close() == 0;
    if (written && ::rename(tmp.c_str(), file_.c_str()) == 0) {
        dirty_ = false;
        return;
    }
    ::unlink(tmp.c_str());
}

namespace {

// The folder's new/ and cur/, opened once: each message is then opened by its name
// there instead of by a path walked from the root again.
class FolderDirs {
  public:
    explicit FolderDirs(const fs::path& base) {
        for (size_t i = 0; i < 2; ++i) {
            const fs::path dir = base / (i == 0 ? "new" : "cur");
            fds_[i] = platform::posix::Fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            prefixes_[i] = dir.native() + "/";
        }
    }
    // The directory and the name in it of a listed file; the path itself elsewhere.
    std::pair<int, const char*> place(const fs::path& file) const {
        const std::string& p = file.native();
        for (size_t i = 0; i < 2; ++i)
            if (fds_[i] && p.starts_with(prefixes_[i]) &&
                p.find('/', prefixes_[i].size()) == std::string::npos)
                return {fds_[i].get(), p.c_str() + prefixes_[i].size()};
        return {AT_FDCWD, p.c_str()};
    }

  private:
    platform::posix::Fd fds_[2];
    std::string prefixes_[2];
};

FileStamp stamp_of_stat(const struct stat& st) {
    return {static_cast<unsigned long long>(st.st_ino),
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
            static_cast<long long>(st.st_size)};
}

FileStamp stamp_at(std::pair<int, const char*> place) {
    struct stat st {};
    if (::fstatat(place.first, place.second, &st, 0) != 0) return {};
    return stamp_of_stat(st);
}

struct Counted {
    FileStamp stamp;        // of the content counted; size -1: the file is gone
    long attachments = -1;  // -1: not a message
};

// A message's attachments as the object model counts them, with the stamp of what was
// read (taken from the open file, so that it is the content counted). The buffer is the
// caller's, reused from message to message.
Counted count_message(const fs::path& file, std::pair<int, const char*> place,
                      std::string& buffer) {
    Counted out;
    {
        platform::posix::Fd fd(::openat(place.first, place.second, O_RDONLY | O_CLOEXEC));
        struct stat st {};
        if (!fd || ::fstat(fd.get(), &st) != 0) {
            out.stamp = stamp_at(place);  // gone, or there but not readable
            return out;
        }
        out.stamp = stamp_of_stat(st);
        const auto size = static_cast<std::uint64_t>(st.st_size);
        if (size < kScanBelow) {
            buffer.resize(size);
            size_t got = 0;
            if (platform::posix::pread_all(fd.get(), buffer.data(), buffer.size(), 0, got))
                return out;
            const StructureScan scan = scan_structure(std::string_view(buffer).substr(0, got));
            if (scan.verdict == StructureScan::Verdict::Counted) out.attachments = scan.attachments;
            if (scan.verdict != StructureScan::Verdict::Undecided) return out;
        }
    }
    const auto summary = read_message_summary(file);
    out.attachments = summary ? summary->attachments : -1;
    return out;
}

}  // namespace

FolderCounts count_folder(const MailStore& store, const FolderNode& folder, CountCache* cache) {
    ensure_gmime();
    FolderCounts out;
    std::string buffer;
    const FolderDirs dirs(folder.dir);
    for (const MessageFile& f : store.list(folder, false)) {
        std::optional<long> n;
        // A file the cache knows is looked at before it is read; a new one is read at once.
        if (cache && cache->knows(folder.id, f.unique)) {
            const FileStamp stamp = stamp_at(dirs.place(f.path));
            if (stamp.size < 0) continue;  // moved or deleted since the listing
            n = cache->lookup(folder.id, f.unique, stamp);
        }
        if (!n) {
            const Counted c = count_message(f.path, dirs.place(f.path), buffer);
            if (c.stamp.size < 0) continue;
            n = c.attachments;
            if (cache) cache->remember(folder.id, f.unique, c.stamp, *n);
        }
        if (*n < 0) {
            ++out.unreadable;
        } else {
            ++out.messages;
            out.attachments += *n;
        }
    }
    return out;
}

}  // namespace mailhost
