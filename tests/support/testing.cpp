/*
 * Implements the helpers declared in testing.h. These are temporary folders that remove
 * themselves, scoped environment variables and time zones, and an IsolatedEnvironment that points
 * the program's hives, work folders and home into one TempDir. There are also file, shell and
 * polling helpers. ScopedTimeZone and IsolatedEnvironment are built from ScopedEnv objects, whose
 * destructors put each variable back.
 */
#include "tests/support/testing.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testing_support {

namespace fs = std::filesystem;

TempDir::TempDir() {
    // mkdtemp replaces XXXXXX with unique characters and creates the folder with owner-only
    // permissions. A failure throws, so no TempDir exists without its folder.
    std::string tmpl = (fs::temp_directory_path() / "trimly-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only files behind; make them removable first.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
         it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    // had_ records whether the variable existed, so the destructor can tell a variable set to an
    // empty value from one that was never set, and unset only the latter.
    if (const char* v = std::getenv(name_.c_str())) {
        had_ = true;
        old_ = v;
    }
    ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

// localtime_r reads TZ only when tzset has run since it changed.
ScopedTimeZone::ScopedTimeZone(const std::string& tz) : tz_(std::make_unique<ScopedEnv>("TZ", tz)) {
    ::tzset();
}

// Resetting tz_ restores or unsets TZ first; tzset then makes localtime_r use the previous zone
// again.
ScopedTimeZone::~ScopedTimeZone() {
    tz_.reset();
    ::tzset();
}

// dir_ exists before the body runs, since members are built first. The hive files are only named
// here; only home is created.
IsolatedEnvironment::IsolatedEnvironment() {
    auto set = [&](const char* name, const fs::path& p) {
        env_.push_back(std::make_unique<ScopedEnv>(name, p.string()));
    };
    set("TRIMLY_USER_HIVE", user_hive());
    set("TRIMLY_MACHINE_HIVE", machine_hive());
    set("TRIMLY_TEMP", dir_ / "tmp");
    set("TRIMLY_PROFILE", dir_ / "profile");
    set("XDG_CONFIG_HOME", dir_ / "config");
    set("XDG_DATA_HOME", dir_ / "data");
    set("HOME", dir_ / "home");
    env_.push_back(std::make_unique<ScopedEnv>("TRIMLY_MACHINE_READONLY", "0"));
    fs::create_directories(dir_ / "home");
}

std::vector<std::string> tree(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec))
        out.push_back(fs::relative(it->path(), root).string());
    // Sorting makes the list independent of the order in which the directory is read. A missing
    // root sets ec on construction and yields an empty list.
    std::sort(out.begin(), out.end());
    return out;
}

// A file that cannot be opened yields an empty string, because copying from a failed stream adds
// nothing.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& p, const std::string& content) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

// status is pclose's wait status, not the exit code itself. For example, a command exiting with 1
// gives 256, so callers compare it with 0.
CommandResult run_command(const std::string& command_line) {
    CommandResult r{-1, {}};
    // Standard error joins the output before the command's own redirections, so a
    // caller's 2>/dev/null still holds.
    FILE* p = ::popen(("exec 2>&1\n" + command_line).c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    r.status = ::pclose(p);
    return r;
}

std::string shell_quote(const fs::path& p) {
    std::string out = "'";
    // Each single quote closes the quoting, adds an escaped quote and reopens it. For example,
    // it's becomes 'it'\''s'.
    for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

fs::path build_dir() {
    const char* d = std::getenv("TRIMLY_BUILD_DIR");
    return d ? fs::path(d) : fs::current_path();
}

// A non-alphanumeric or non-ASCII byte adds an underscore only after some name and not after
// another underscore. So leading runs vanish and inner runs shrink to one; a trailing one is
// removed below. For example, " a-b " gives "a_b". Text with no letters or digits gives "empty".
std::string case_name(const std::string& text) {
    std::string name;
    for (unsigned char c : text) {
        if (std::isalnum(c) && c < 0x80)
            name += char(c);
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name.empty() ? std::string("empty") : name;
}

}  // namespace testing_support

// Qt's text layout leaves fontconfig's caches to the process's end; LeakSanitizer asks
// the program for what to ignore.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace testing_support {

// Tries up to 3000 times, 20 ms apart, which is about a minute. There is one more check after the
// last sleep, so a change made during it still counts.
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 3000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

}  // namespace testing_support
