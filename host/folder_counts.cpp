/*
 * Counts the messages and attachments of a mail folder by parsing only the MIME structure of each
 * message file with GMime. A cache file keeps one count for each folder id and unique name, valid
 * while the file's stamp (inode, mtime in ns, size) is unchanged. `count_folder` lists the folder,
 * asks the cache, parses on a miss and remembers the result; an unreadable file is stored as -1.
 * `save` drops entries of the counted folders that this run did not see, and writes the file only
 * when something changed.
 */
#include "host/folder_counts.h"

#include <fcntl.h>

#include "host/gobject_ptr.h"
#include "host/message.h"
#include "host/mime_parts.h"
#include "host/text_util.h"
#include "platform/base/host_error.h"

namespace mailhost {

namespace {

// Walks the tree depth first. An embedded message counts as one attachment and is not looked into.
// `role_of_leaf` gets whether a body or an HTML body was already found, so a leaf's role can
// depend on the leaves before it.
void count_parts(GMimeObject* obj, bool& have_body, bool& have_html, long& attachments) {
    if (GMIME_IS_MULTIPART(obj)) {
        GMimeMultipart* mp = GMIME_MULTIPART(obj);
        const int n = g_mime_multipart_get_count(mp);
        for (int i = 0; i < n; ++i)
            count_parts(g_mime_multipart_get_part(mp, i), have_body, have_html, attachments);
        return;
    }
    if (GMIME_IS_MESSAGE_PART(obj)) {
        ++attachments;
        return;
    }
    if (!GMIME_IS_PART(obj)) return;
    switch (role_of_leaf(obj, have_body, have_html)) {
        case PartRole::Body:
            have_body = true;
            break;
        case PartRole::HtmlBody:
            have_html = true;
            break;
        case PartRole::Attachment:
            ++attachments;
            break;
    }
}

// The number of attachments, or nothing when the file is not a message. Only the
// structure is read: the parser leaves part contents in the file.
std::optional<long> count_attachments(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    auto stream = GRef<GMimeStream>::adopt(g_mime_stream_fs_new(fd));
    char first[512];
    const gssize n = g_mime_stream_read(stream.get(), first, sizeof first);
    // Files that do not begin like a header are rejected here, before the parser reads them. The
    // reset then takes the parser back to offset 0.
    if (n <= 0 || !starts_with_header(std::string_view(first, static_cast<size_t>(n))))
        return std::nullopt;
    g_mime_stream_reset(stream.get());
    auto parser = GRef<GMimeParser>::adopt(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_persist_stream(parser.get(), TRUE);
    auto msg = GRef<GMimeMessage>::adopt(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!msg) return std::nullopt;
    bool have_body = false, have_html = false;
    long attachments = 0;
    if (GMimeObject* body = g_mime_message_get_mime_part(msg.get()))
        count_parts(body, have_body, have_html, attachments);
    return attachments;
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
    // Each line holds the key, inode, mtime, size and count, separated by tabs. Lines with any
    // other number of fields are skipped.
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
    // The folder is marked as counted even on a miss, so `save` may prune entries of this folder
    // that are not seen.
    counted_folders_.insert(folder_id);
    auto it = entries_.find(folder_id + "/" + unique);
    // A changed stamp (a rewritten or replaced file) forces a recount.
    if (it == entries_.end() || !(it->second.stamp == stamp)) return std::nullopt;
    it->second.seen = true;
    return it->second.attachments;
}

void CountCache::remember(const std::string& folder_id, const std::string& unique,
                          const FileStamp& stamp, long attachments) {
    // Marked as seen, so the `save` of this run keeps it.
    entries_[folder_id + "/" + unique] = Entry{stamp, attachments, true};
    dirty_ = true;
}

void CountCache::save() {
    std::string text;
    for (auto it = entries_.begin(); it != entries_.end();) {
        const std::string folder = it->first.substr(0, it->first.find('/'));
        // Example: the cache holds A/1, A/2 and B/3, and only folder A was counted, with just A/1
        // seen. A/2 is dropped because its file is gone, while B/3 stays because B was not
        // counted.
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
    // Nothing is written when no entry was pruned or remembered.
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
        // A negative size means the file could not be stat'ed.
        if (stamp.size < 0) continue;  // moved or deleted since the listing
        std::optional<long> n = cache ? cache->lookup(folder.id, f.unique, stamp) : std::nullopt;
        if (!n) {
            // -1 is cached too, so an unchanged unreadable file is not parsed again on later runs.
            n = count_attachments(f.path).value_or(-1);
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
