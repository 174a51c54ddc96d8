#include "addin/compression/item_work_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "addin/compression/file_names.h"
#include "platform/base/host_error.h"
#include "platform/base/safe_file_name.h"

namespace trimly {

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

ItemWorkFolder::ItemWorkFolder() {
    std::string work = WorkFolderPath();
    if (work.empty()) return;
    std::string templ = work + "item-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) return;
    path_ = std::string(buf.data()) + "/";
}

ItemWorkFolder::~ItemWorkFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string ItemWorkFolder::reserve(std::string_view name) const {
    if (path_.empty()) throw platform::HostError(platform::err::kPathNotFound, "No work folder");
    platform::NewFile file = platform::create_unique_file(path_, name, 0600);
    std::string p = file.path();
    file.close();
    return p;
}

std::string ItemWorkFolder::free_path(std::string_view name) const {
    if (path_.empty()) throw platform::HostError(platform::err::kPathNotFound, "No work folder");
    const std::string first = platform::safe_file_name(name);
    for (unsigned n = 1; n <= 10000; ++n) {
        std::string p = path_ + (n == 1 ? first : platform::numbered_file_name(first, n));
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 && errno == ENOENT) return p;
    }
    throw platform::HostError(platform::err::kPermissionDenied,
                              "Cannot make a file in the work folder: too many files of that name");
}

std::string ItemWorkFolder::subfolder(std::string_view name) const {
    if (path_.empty()) throw platform::HostError(platform::err::kPathNotFound, "No work folder");
    std::string p = path_ + platform::safe_file_name(name);
    for (unsigned n = 2; ::mkdir(p.c_str(), 0700) != 0; ++n) {
        if (errno != EEXIST || n > 1000)
            throw platform::HostError(platform::err::kPermissionDenied,
                                      "Cannot make a folder in the work folder");
        p = path_ + platform::numbered_file_name(platform::safe_file_name(name), n);
    }
    return p + "/";
}

}  // namespace trimly
