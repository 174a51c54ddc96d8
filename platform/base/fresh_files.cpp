/*
 * Keeps the open descriptors of newly made files by path, so that a first later write goes into
 * the very file that was made. hold_fresh_file registers a descriptor, write_fresh_file lets a
 * writer fill it once, and drop_fresh_file hands the descriptor back and forgets the path. One
 * mutex guards the map but not the writing, which runs on a shared_ptr copy of the entry.
 */
#include "platform/base/fresh_files.h"

#include <unistd.h>

#include <memory>
#include <mutex>
#include <unordered_map>

namespace platform {

namespace {

struct Held {
    posix::Fd fd;
    bool written = false;
};

struct FreshFiles {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<Held>> files;
};

FreshFiles& fresh_files() {
    static FreshFiles f;
    return f;
}

}  // namespace

void hold_fresh_file(const std::string& path, posix::Fd fd) {
    auto held = std::make_shared<Held>();
    held->fd = std::move(fd);
    FreshFiles& f = fresh_files();
    std::lock_guard lock(f.mutex);
    f.files[path] = std::move(held);
}

bool write_fresh_file(const std::string& path, const FileWriter& write) {
    FreshFiles& f = fresh_files();
    std::shared_ptr<Held> held;
    {
        std::lock_guard lock(f.mutex);
        auto it = f.files.find(path);
        // A path never held gives false, and the caller writes some other way.
        if (it == f.files.end()) return false;
        if (it->second->written) {
            // Written again: a new file takes the path, so the one held is not it any more.
            f.files.erase(it);
            return false;
        }
        held = it->second;
        // written is set under the lock before writing, so a concurrent call for the same path
        // sees it as taken.
        held->written = true;
    }
    try {
        write(held->fd.get());
    } catch (...) {
        // Left as it was made, empty; the writer's error goes on.
        if (::ftruncate(held->fd.get(), 0) == 0) ::lseek(held->fd.get(), 0, SEEK_SET);
        // Cleared so a later write can use the emptied file again.
        held->written = false;
        throw;
    }
    return true;
}

posix::Fd drop_fresh_file(const std::string& path) {
    FreshFiles& f = fresh_files();
    std::shared_ptr<Held> held;
    {
        std::lock_guard lock(f.mutex);
        auto it = f.files.find(path);
        // An unknown path gives an empty Fd.
        if (it == f.files.end()) return {};
        held = std::move(it->second);
        f.files.erase(it);
    }
    return std::move(held->fd);
}

}  // namespace platform
