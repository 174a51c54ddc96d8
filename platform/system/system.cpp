#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/system/system.h"

namespace platform::system {

namespace fs = std::filesystem;

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string home() {
    std::string h = env("HOME");
    return h.empty() ? "/" : h;
}

// A folder that only we can use: ours, a real folder (no symbolic link), not writable
// by group or others. Created when missing.
bool private_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        std::error_code ec;
        fs::create_directories(path, ec);
        if (ec || ::chmod(path.c_str(), 0700) != 0) return false;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if (st.st_mode & 077) {
        if (::chmod(path.c_str(), 0700) != 0) return false;
    }
    return true;
}

}  // namespace

VersionInfo get_version() {
    VersionInfo v;
    struct utsname u {};
    if (::uname(&u) != 0) return v;
    v.platform_id = kPlatformLinux;
    v.system_name = u.sysname;
    v.machine = u.machine;
    // "6.1.0-18-amd64": 6, 1, 0 and the rest as the "service pack" text
    const char* p = u.release;
    char* end = nullptr;
    std::int32_t* fields[] = {&v.major, &v.minor, &v.build};
    for (auto* f : fields) {
        long n = std::strtol(p, &end, 10);
        if (end == p) break;
        *f = static_cast<std::int32_t>(n);
        p = end;
        if (*p != '.') break;
        ++p;
    }
    v.csd_version = end ? std::string(end) : std::string();
    if (!v.csd_version.empty() && (v.csd_version[0] == '-' || v.csd_version[0] == '.'))
        v.csd_version.erase(0, 1);
    return v;
}

bool has_event_log() {
    return env("TRIMLY_EVENTLOG") != "0";
}

std::string temp_folder() {
    // The first of these that is a private folder of ours. Never a name in a shared
    // folder such as /tmp: another user could make it first and so take it away.
    std::vector<std::string> places;
    if (std::string t = env("TRIMLY_TEMP"); !t.empty()) places.push_back(t);
    if (std::string runtime = env("XDG_RUNTIME_DIR"); runtime.starts_with("/"))
        places.push_back(runtime + "/trimly");
    std::string cache = env("XDG_CACHE_HOME");
    if (!cache.starts_with("/")) cache = home() + "/.cache";
    places.push_back(cache + "/trimly");
    for (std::string path : places) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        if (private_folder(path)) return path + "/";
    }
    return {};
}

std::string temp_folder_inputs() {
    std::string inputs;
    for (const char* name : {"TRIMLY_TEMP", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"})
        inputs += env(name) + '\0';
    return inputs;
}

std::string module_folder(const void* address) {
    Dl_info info{};
    if (!::dladdr(address, &info) || !info.dli_fname) return {};
    std::error_code ec;
    fs::path file = fs::canonical(info.dli_fname, ec);
    if (ec) file = fs::absolute(info.dli_fname, ec);
    return file.parent_path().string();
}

std::string installed_path(const std::string& from_folder, const char* relative) {
    if (from_folder.empty()) return {};
    return (fs::path(from_folder) / relative).lexically_normal().string();
}

std::string data_folder() {
    std::string d = env("TRIMLY_DATA_DIR");
    if (!d.empty()) return d;
    // Whoever asks (a program in bin/ or the add-in in its library folder) finds the
    // data where an installation puts it relative to itself; a build tree has none
    // there and uses the source tree's.
    static int anchor;
    const std::string here = module_folder(&anchor);
    std::error_code ec;
    for (const char* relative : {TRIMLY_BIN_TO_DATA, TRIMLY_ADDIN_TO_DATA}) {
        std::string candidate = installed_path(here, relative);
        while (candidate.size() > 1 && candidate.back() == '/') candidate.pop_back();
        if (!candidate.empty() && fs::is_directory(candidate, ec)) return candidate;
    }
    return TRIMLY_SOURCE_DATA_DIR;
}

std::string documents_folder() {
    std::string config = env("XDG_CONFIG_HOME");
    if (config.empty()) config = home() + "/.config";
    std::ifstream dirs(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(dirs, line)) {
        const std::string key = "XDG_DOCUMENTS_DIR=\"";
        if (line.rfind(key, 0) != 0 || line.back() != '"') continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.rfind("$HOME", 0) == 0) value = home() + value.substr(5);
        if (!value.empty()) return value;
    }
    std::error_code ec;
    if (fs::is_directory(home() + "/Documents", ec)) return home() + "/Documents";
    return home();
}

}  // namespace platform::system
