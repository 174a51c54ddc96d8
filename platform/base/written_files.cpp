/*
 * Keeps the contents of recently written files in one process-wide list, guarded by a mutex,
 * oldest first, with at most kKeptBytes in total. keep_written_file replaces any copy for the path
 * and refuses a null copy, an oversized one or one whose length disagrees with its stat. It then
 * drops the oldest copies until the new one fits. Readers find a path by linear search and return
 * the shared bytes only while device, inode, size and modification time still match. A mismatch or
 * a failed stat drops the copy, and an atomic flag lets readers skip the lock when the list is
 * empty.
 */
#include "platform/base/written_files.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <utility>

namespace platform {

namespace {

// Enough for the archives of a few items (a folder run's are tens of kilobytes), little
// beside the memory a run may take.
constexpr size_t kKeptBytes = 4 << 20;

struct Kept {
    std::string path;
    KeptBytes bytes;
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtime;
};

bool same_file(const Kept& k, const struct stat& st) {
    return k.dev == st.st_dev && k.ino == st.st_ino && k.size == st.st_size &&
           k.mtime.tv_sec == st.st_mtim.tv_sec && k.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

// bytes is the sum of the sizes of all kept copies. Every removal goes through drop, which keeps
// bytes and any in step with the list.
struct WrittenFiles {
    std::mutex mutex;
    std::deque<Kept> kept;  // oldest first
    size_t bytes = 0;
    // Whether anything is kept: most reads find nothing and take no lock.
    std::atomic<bool> any{false};

    void drop(std::deque<Kept>::iterator it) {
        bytes -= it->bytes->size();
        kept.erase(it);
        any = !kept.empty();
    }
    std::deque<Kept>::iterator find(const std::string& path) {
        for (auto it = kept.begin(); it != kept.end(); ++it)
            if (it->path == path) return it;
        return kept.end();
    }
};

WrittenFiles& written() {
    static WrittenFiles w;
    return w;
}

}  // namespace

void keep_written_file(const std::string& path, KeptBytes bytes, const struct stat& st) {
    WrittenFiles& w = written();
    std::lock_guard lock(w.mutex);
    if (auto it = w.find(path); it != w.kept.end()) w.drop(it);
    // The old copy for the path is already gone at this point, so a refused copy leaves the path
    // to be read from disk.
    if (!bytes || bytes->size() > kKeptBytes || static_cast<off_t>(bytes->size()) != st.st_size)
        return;
    while (!w.kept.empty() && w.bytes + bytes->size() > kKeptBytes) w.drop(w.kept.begin());
    w.bytes += bytes->size();
    w.kept.push_back({path, std::move(bytes), st.st_dev, st.st_ino, st.st_size, st.st_mtim});
    w.any = true;
}

KeptBytes written_file(const std::string& path, const struct stat& st) {
    WrittenFiles& w = written();
    if (!w.any) return nullptr;
    std::lock_guard lock(w.mutex);
    auto it = w.find(path);
    if (it == w.kept.end()) return nullptr;
    if (!same_file(*it, st)) {
        w.drop(it);
        return nullptr;
    }
    return it->bytes;
}

KeptBytes written_file(const std::string& path) {
    WrittenFiles& w = written();
    if (!w.any) return nullptr;
    {
        std::lock_guard lock(w.mutex);
        if (w.find(path) == w.kept.end()) return nullptr;
    }
    struct stat st {};
    // A path that no longer stats also loses its kept copy.
    if (::stat(path.c_str(), &st) != 0) {
        forget_written_file(path);
        return nullptr;
    }
    return written_file(path, st);
}

void forget_written_file(const std::string& path) {
    WrittenFiles& w = written();
    if (!w.any) return;
    std::lock_guard lock(w.mutex);
    if (auto it = w.find(path); it != w.kept.end()) w.drop(it);
}

}  // namespace platform
