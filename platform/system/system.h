#pragma once
// What the operating system tells and does for the logic: version, folders, and ports
// for message boxes, help, the browser and opening files.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::system {

// The version record. On Linux the platform id is kPlatformLinux (not NT), major and
// minor are the kernel's, build its patch level, and the service-pack text the rest
// of the release string.
inline constexpr std::int32_t VER_PLATFORM_WIN32s = 0;
inline constexpr std::int32_t VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr std::int32_t VER_PLATFORM_WIN32_NT = 2;
inline constexpr std::int32_t kPlatformLinux = 10;

struct VersionInfo {
    std::int32_t platform_id = 0;
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t build = 0;
    std::string csd_version;  // "service pack" text: the rest of the release
    std::string system_name;  // "Linux"
    std::string machine;      // "x86_64"
};
VersionInfo get_version();

// True where the system has an application event log that the add-in writes to.
// On Linux that is the system journal or syslog, so this answers true unless
// TRIMLY_EVENTLOG=0 turns it off (tests of the no-event-log path use that).
bool has_event_log();

// The per-user private work folder: the first of $TRIMLY_TEMP, $XDG_RUNTIME_DIR/trimly
// and $XDG_CACHE_HOME/trimly (else ~/.cache/trimly) that is, or can be made, a folder of
// ours (created 0700, no link, not group- or world-writable); ends with '/'. Empty when
// none can be had.
std::string temp_folder();
// What temp_folder() chooses by, besides the file system: a caller that keeps its answer
// asks again when this changes.
std::string temp_folder_inputs();

// The installation data folder (help, templates, icons): $TRIMLY_DATA_DIR, else
// <prefix>/share/trimly found from where the running program or add-in lies, else
// the source tree's data/ (a build tree). Ends without '/'.
std::string data_folder();

// The folder of the program or shared library that holds `address` (symbolic links
// resolved); empty when unknown.
std::string module_folder(const void* address);

// `relative` (one of the install layout's relative paths below) taken from
// `from_folder`, normalised; empty when from_folder is.
std::string installed_path(const std::string& from_folder, const char* relative);

// The user's documents folder (xdg-user-dir DOCUMENTS, else ~/Documents, else ~).
std::string documents_folder();

// ---- ports ----

// Message-box buttons, icons and answers, numbered as the logic knows them.
inline constexpr int vbOKOnly = 0;
inline constexpr int vbOKCancel = 1;
inline constexpr int vbYesNoCancel = 3;
inline constexpr int vbYesNo = 4;
inline constexpr int vbCritical = 16;
inline constexpr int vbQuestion = 32;
inline constexpr int vbExclamation = 48;
inline constexpr int vbInformation = 64;
inline constexpr int vbOK = 1;
inline constexpr int vbCancel = 2;
inline constexpr int vbYes = 6;
inline constexpr int vbNo = 7;

class MessageBoxPort {
  public:
    virtual ~MessageBoxPort() = default;
    // Shows text with buttons and icon (the style word), returns the answer.
    virtual int show(std::string_view text, int style, std::string_view title) = 0;
};

// Opens help pages, URLs and files for the person.
class ShellPort {
  public:
    virtual ~ShellPort() = default;
    // Opens the help file at a topic number (0: its default topic). False on failure.
    virtual bool open_help(const std::string& help_file, int topic) = 0;
    virtual bool open_url(const std::string& url) = 0;
    // Opens a file with the program associated with its type.
    virtual bool open_file(const std::string& path) = 0;
    // Starts a program with arguments (no shell involved).
    virtual bool run_program(const std::string& program, const std::vector<std::string>& args) = 0;
};

// The real adapters: a message box on the terminal (stdin/stdout; without a terminal
// it answers the default button and writes the text to stderr), and xdg-open/$BROWSER.
std::unique_ptr<MessageBoxPort> make_terminal_message_box();
// The same, reading the answers through `read` (a LineReader of line_reader.h).
std::unique_ptr<MessageBoxPort> make_terminal_message_box(
    std::function<bool(std::string& line, bool secret)> read);
std::unique_ptr<ShellPort> make_desktop_shell();

// Scripted adapters for tests: answers in order (vbOK once they run out), and a log
// of every request.
class ScriptedMessageBox : public MessageBoxPort {
  public:
    struct Shown {
        std::string text;
        int style;
        std::string title;
    };
    explicit ScriptedMessageBox(std::vector<int> answers = {}) : answers_(std::move(answers)) {}
    int show(std::string_view text, int style, std::string_view title) override;
    std::vector<Shown> shown;

  private:
    std::vector<int> answers_;
    size_t next_ = 0;
};

class RecordingShell : public ShellPort {
  public:
    bool open_help(const std::string& help_file, int topic) override;
    bool open_url(const std::string& url) override;
    bool open_file(const std::string& path) override;
    bool run_program(const std::string& program, const std::vector<std::string>& args) override;
    std::vector<std::string>
        requests;  // "help <file> <topic>", "url <u>", "file <p>", "run <p> <args>"
    bool succeed = true;
};

}  // namespace platform::system
