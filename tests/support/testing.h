#pragma once
// Test support: a temporary folder per test and an environment that points every
// hive, work folder and profile into it, so tests never touch the real ones.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Sets an environment variable for its lifetime, restoring the old value after.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

// Sets the process's time zone (a POSIX TZ text, which needs no zone files) for its
// lifetime, restoring the old one after.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const std::string& tz);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    std::unique_ptr<ScopedEnv> tz_;
};

// A TempDir with TRIMLY_USER_HIVE, TRIMLY_MACHINE_HIVE, TRIMLY_TEMP, TRIMLY_PROFILE,
// XDG_CONFIG_HOME, XDG_DATA_HOME and HOME inside it. The machine hive counts as writable; set
// TRIMLY_MACHINE_READONLY=1 to test refusals when running as root.
class IsolatedEnvironment {
  public:
    IsolatedEnvironment();
    const TempDir& dir() const { return dir_; }
    std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
    std::filesystem::path user_hive() const { return dir_ / "user.reg"; }
    std::filesystem::path machine_hive() const { return dir_ / "machine.reg"; }

  private:
    TempDir dir_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// A parameterised case's name as GoogleTest accepts it: letters and digits, every other
// run of characters one underscore ("en_US.UTF-8 #,##0" -> "en_US_UTF_8_0").
std::string case_name(const std::string& text);

std::string read_file(const std::filesystem::path& p);
// Every file and folder below root, as paths relative to it, sorted; none when root is
// missing.
std::vector<std::string> tree(const std::filesystem::path& root);
void write_file(const std::filesystem::path& p, const std::string& content);

// Runs a command line through the shell, standard error merged into the output unless
// the command line sends it elsewhere.
struct CommandResult {
    int status;  // as waitpid reports it; -1 when it could not start
    std::string output;
};
CommandResult run_command(const std::string& command_line);
// A path as one single-quoted shell word.
std::string shell_quote(const std::filesystem::path& p);

// Polls `done` until it answers true, for what another process does in its own time (a
// program started without waiting); false when it never did within a bound generous
// enough for a loaded machine. Not a measure of speed.
bool eventually(const std::function<bool()>& done);

// The build folder (for shared libraries the tests load by path).
std::filesystem::path build_dir();

}  // namespace testing_support
