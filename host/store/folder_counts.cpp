#include "host/store/folder_counts.h"

#include "host/store/message_headers.h"
#include "host/store/text_util.h"
#include "platform/base/host_error.h"

namespace mailhost {

CountCache::CountCache(fs::path file) : file_(std::move(file)) {
    std::error_code ec;
    if (!fs::exists(file_, ec)) return;
    std::string text;
    try {
        text = read_all(file_);
    } catch (const platform::HostError&) {
        return;  // an unreadable cache is rebuilt
    }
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
    try {
        durable_write(
            file_.parent_path() / ("." + file_.filename().string() + "." + maildir_unique()), file_,
            text);
        dirty_ = false;
    } catch (const platform::HostError&) {
        // Counting still works without the cache, only slower.
    }
}

FolderCounts count_folder(const MailStore& store, const FolderNode& folder, CountCache* cache) {
    ensure_gmime();
    FolderCounts out;
    for (const MessageFile& f : store.list(folder, false)) {
        const FileStamp stamp = stamp_of(f.path);
        if (stamp.size < 0) continue;  // moved or deleted since the listing
        std::optional<long> n = cache ? cache->lookup(folder.id, f.unique, stamp) : std::nullopt;
        if (!n) {
            const auto summary = read_message_summary(f.path);
            n = summary ? summary->attachments : -1;
            if (cache) cache->remember(folder.id, f.unique, stamp, *n);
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
