/*
 * Remembers, in a text file, a stamp for each unreadable file already reported, so first_report
 * answers true only for a file not yet reported in its present state. The list is read on the
 * first call and rewritten whole after each new report.
 */
#include "host/store/unreadable_log.h"

#include <sstream>

#include "host/store/text_util.h"
#include "platform/base/host_error.h"

namespace mailhost {

// One line per file: inode, modification time in nanoseconds, size, percent-coded path.
void UnreadableLog::load() {
    // Emplaced before reading, so a list that is missing or cannot be read still counts as loaded
    // and starts empty.
    reported_.emplace();
    std::string text;
    try {
        text = read_all(list_);
    } catch (const platform::HostError&) {
        return;  // none logged yet
    }
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        FileStamp stamp;
        std::string path;
        // A line whose four fields do not all parse is skipped; for a repeated path the later line
        // wins.
        if (fields >> stamp.inode >> stamp.mtime_ns >> stamp.size >> path)
            (*reported_)[percent_decode(path)] = stamp;
    }
}

void UnreadableLog::save() const {
    std::string text;
    for (const auto& [path, stamp] : *reported_)
        text += std::to_string(stamp.inode) + " " + std::to_string(stamp.mtime_ns) + " " +
                std::to_string(stamp.size) + " " + percent_encode(path, "/") + "\n";
    // The text goes first to a hidden ".new" sibling of the list, which durable_write then puts in
    // place of the list.
    durable_write(list_.parent_path() / ("." + list_.filename().string() + ".new"), list_, text);
}

bool UnreadableLog::first_report(const fs::path& file) {
    if (!reported_) load();
    const FileStamp now = stamp_of(file);
    auto it = reported_->find(file.string());
    if (it != reported_->end() && it->second == now) return false;
    // Pruning before the save drops every entry whose present stamp differs from the remembered
    // one, so the list holds only files still unchanged.
    std::erase_if(*reported_,
                  [](const auto& entry) { return stamp_of(entry.first) != entry.second; });
    (*reported_)[file.string()] = now;
    try {
        save();
    } catch (const platform::HostError&) {
        // Not remembered: the file is logged again at the next start, which loses nothing.
    }
    return true;
}

}  // namespace mailhost
