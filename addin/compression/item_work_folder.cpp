#include "addin/compression/item_work_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "addin/compression/file_names.h"
#include "platform/base/fresh_files.h"
#include "platform/base/host_error.h"
#include "platform/base/posix.h"
#include "platform/base/random.h"
#include "platform/base/safe_file_name.h"
#include "platform/system/system.h"

namespace trimly {

using platform::posix::Fd;

namespace {

constexpr std::string_view kItemPrefix = "item-";
constexpr size_t kItemNameSize = 11;  // "item-" and mkdtemp's six characters

Fd open_folder_at(int parent, const char* name) {
    return Fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

struct Name {
    std::string name;
    unsigned char type;  // readdir's d_type; DT_UNKNOWN where the file system does not tell
};

// The names in the folder open as `dir` (without "." and ".."); nothing when it
// cannot be listed. The descriptor stays open and unmoved.
std::optional<std::vector<Name>> names_in(int dir) {
    Fd listing(::dup(dir));
    DIR* d = listing ? ::fdopendir(listing.get()) : nullptr;
    if (!d) return std::nullopt;
    listing.release();
    std::vector<Name> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") names.push_back({std::string(n), e->d_type});
    }
    ::closedir(d);
    return names;
}

// Empties the folder open as `dir`: files and links are unlinked, never followed.
// Bounded depth: an item folder holds copies and one folder for the archive.
bool empty_folder(int dir, int depth) {
    if (depth > 8) return false;
    const auto names = names_in(dir);
    if (!names) return false;
    bool all = true;
    for (const auto& [n, type] : *names) {
        // What the listing told is enough: only an unknown kind takes a look.
        bool folder = type == DT_DIR;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(dir, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            folder = S_ISDIR(st.st_mode);
        }
        if (folder) {
            Fd sub = open_folder_at(dir, n.c_str());
            if (!sub || !empty_folder(sub.get(), depth + 1) ||
                ::unlinkat(dir, n.c_str(), AT_REMOVEDIR) != 0)
                all = false;
        } else if (::unlinkat(dir, n.c_str(), 0) != 0) {
            all = false;
        }
    }
    return all;
}

bool is_item_folder_name(std::string_view n) {
    return n.size() == kItemNameSize && n.starts_with(kItemPrefix);
}

}  // namespace

std::string WorkFolderPath() {
    std::string root = TempFolderPath();
    if (root.empty()) return {};
    std::string folder = root + "Ziptemp";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st {};
    // The temp root is private and ours; what stands at the name must be a folder.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return folder + "/";
}

namespace {

// The work folder, looked at once (made, its owner and kind checked) and held open: a
// folder run makes a folder for every item it zips, and making sure of the temp and
// work folders each time cost more system calls than the rest of the folder's making.
// Looked at again when the temp folder's inputs change or the one held went away.
struct HeldWorkFolder {
    std::string inputs;
    std::string path;
    std::shared_ptr<const Fd> fd;
};

HeldWorkFolder held_work_folder(bool again) {
    static std::mutex mutex;
    static HeldWorkFolder held;
    std::lock_guard lock(mutex);
    std::string inputs = platform::system::temp_folder_inputs();
    if (!again && held.fd && held.inputs == inputs) return held;
    held = {};
    std::string path = WorkFolderPath();
    if (path.empty()) return {};
    auto fd =
        std::make_shared<Fd>(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!*fd) return {};
    held = {std::move(inputs), std::move(path), std::move(fd)};
    return held;
}

// mkdtemp's six characters; mkdirat refuses a name that is taken.
std::string item_folder_name() {
    return std::string(kItemPrefix) + platform::random_letters(6);
}

constexpr int kNameTries = 100;

}  // namespace

ItemWorkFolder::ItemWorkFolder() {
    HeldWorkFolder work = held_work_folder(false);
    bool looked_again = false;
    for (int tries = 0; work.fd && tries < kNameTries; ++tries) {
        const std::string name = item_folder_name();
        const bool made = ::mkdirat(work.fd->get(), name.c_str(), 0700) == 0;
        if (!made && errno == EEXIST) continue;
        // Opened by its path: the copies and the archive are named by it, so it must lead
        // to the folder made and locked here.
        Fd lock;
        if (made)
            lock = Fd(::open((work.path + name).c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!lock) {
            // The work folder held was removed or moved meanwhile: look once more.
            if (errno != ENOENT || looked_again) return;
            looked_again = true;
            work = held_work_folder(true);
            continue;
        }
        // A cleaner (RemoveItemFolderLeftovers) that met the folder before it was locked
        // holds it, or has removed it: this one goes to the cleaner, and another name is
        // tried. Once locked here, no cleaner takes it.
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) continue;
            ::unlinkat(work.fd->get(), name.c_str(), AT_REMOVEDIR);
            return;
        }
        struct stat st {};
        if (::fstat(lock.get(), &st) != 0) {
            ::unlinkat(work.fd->get(), name.c_str(), AT_REMOVEDIR);
            return;
        }
        if (st.st_nlink == 0) continue;
        lock_fd_ = lock.release();
        work_ = std::move(work.fd);
        name_ = name;
        path_ = work.path + name + "/";
        return;
    }
}

ItemWorkFolder::~ItemWorkFolder() {
    for (const auto& p : fresh_) platform::drop_fresh_file(p);
    if (!path_.empty() && empty_folder(lock_fd_, 0))
        ::unlinkat(work_->get(), name_.c_str(), AT_REMOVEDIR);
    // The lock goes last: until then no cleaner takes the folder for a leftover.
    Fd(lock_fd_).reset();
}

int RemoveItemFolderLeftovers() {
    const std::string work = WorkFolderPath();
    if (work.empty()) return 0;
    Fd work_fd(::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!work_fd || ::flock(work_fd.get(), LOCK_EX) != 0) return 0;
    const auto names = names_in(work_fd.get());
    if (!names) return 0;
    int removed = 0;
    for (const auto& entry : *names) {
        const std::string& name = entry.name;
        if (!is_item_folder_name(name)) continue;
        struct stat st {};
        if (::fstatat(work_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        Fd dir = open_folder_at(work_fd.get(), name.c_str());
        // Held: its process is alive and at work in it.
        if (!dir || ::flock(dir.get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (empty_folder(dir.get(), 0) &&
            ::unlinkat(work_fd.get(), name.c_str(), AT_REMOVEDIR) == 0)
            ++removed;
    }
    return removed;
}

namespace {

// The zip engine's list puts each path in double quotes, which no Windows file name
// holds: a copy under a name with one would break the list and never be zipped.
std::string listable(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '"', '_');
    return out;
}

}  // namespace

std::string ItemWorkFolder::reserve(std::string_view name) const {
    if (path_.empty()) throw platform::HostError(platform::err::kPathNotFound, "No work folder");
    platform::NewFile file = platform::create_unique_file_at(lock_fd_, path_, listable(name), 0600);
    std::string p = file.path();
    // Only this item writes in its locked, private folder: the copy may be written in
    // place, nobody reading it half written.
    fresh_.push_back(p);
    platform::hold_fresh_file(p, file.take());
    return p;
}

std::string ItemWorkFolder::free_path(std::string_view name) const {
    if (path_.empty()) throw platform::HostError(platform::err::kPathNotFound, "No work folder");
    return platform::free_file_path(path_, listable(name));
}

std::string ItemWorkFolder::link_to_open_file(std::string_view name, int fd) const {
    const std::string target = "/proc/self/fd/" + std::to_string(fd);
    struct stat st {};
    // Without /proc the link would lead nowhere.
    if (fd < 0 || ::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    const std::string p = free_path(name);
    return ::symlink(target.c_str(), p.c_str()) == 0 ? p : std::string();
}

void ItemWorkFolder::give_attached_mode(const std::string& copy) const {
    // Best effort: a copy left 0600 still goes into the archive whole.
    Fd fd = platform::drop_fresh_file(copy);
    if (!fd) fd.reset(::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd) ::fchmod(fd.get(), 0644);
}

std::string ItemWorkFolder::subfolder(std::string_view name) const {
    if (path_.empty()) throw platform::HostError(platform::err::kPathNotFound, "No work folder");
    std::string leaf = platform::safe_file_name(name);
    for (unsigned n = 2; ::mkdirat(lock_fd_, leaf.c_str(), 0700) != 0; ++n) {
        if (errno != EEXIST || n > 1000)
            throw platform::HostError(platform::err::kPermissionDenied,
                                      "Cannot make a folder in the work folder");
        leaf = platform::numbered_file_name(platform::safe_file_name(name), n);
    }
    return path_ + leaf + "/";
}

}  // namespace trimly
