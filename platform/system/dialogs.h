#pragma once
// Ports for the system's own dialogs and the pointer: the open-file dialog, the folder
// browser and the busy (hourglass) pointer. The terminal adapters ask on standard
// input; the Qt renderer brings window adapters; tests script the answers.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/line_reader.h"

namespace platform::system {

struct FileFilter {
    std::string name;     // "Program Files"
    std::string pattern;  // "*.exe"; several joined with ';'
};

struct OpenFileRequest {
    std::string title;
    std::vector<FileFilter> filters;
    int filter_index = 0;  // the filter chosen at first, from 0
    std::string initial_folder;
    std::string file_name;  // proposed name
    std::string default_extension;
    bool multi_select = false;
    bool must_exist = true;
};

class FileDialogPort {
  public:
    virtual ~FileDialogPort() = default;
    // The chosen files as full paths; empty when the person cancelled.
    virtual std::vector<std::string> open_files(const OpenFileRequest& request) = 0;
};

struct FolderRequest {
    std::string heading;  // the text above the folder tree
    std::string initial_folder;
};

class FolderBrowserPort {
  public:
    virtual ~FolderBrowserPort() = default;
    // The chosen folder, or nothing when the person cancelled.
    virtual std::optional<std::string> browse_folder(const FolderRequest& request) = 0;
};

class BusyPointerPort {
  public:
    virtual ~BusyPointerPort() = default;
    // The hourglass on (true) or the normal pointer back (false).
    virtual void set_busy(bool busy) = 0;
};

// Shows the hourglass for its lifetime, so an early return cannot leave it on.
class BusyPointer {
  public:
    explicit BusyPointer(BusyPointerPort& port) : port_(port) { port_.set_busy(true); }
    ~BusyPointer() { port_.set_busy(false); }
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

  private:
    BusyPointerPort& port_;
};

// Terminal adapters: paths typed on the terminal, read through `read` (standard input
// when empty); an empty line cancels, and without a terminal nobody can answer, so
// they cancel. The pointer is not drawn.
std::unique_ptr<FileDialogPort> make_terminal_file_dialog(LineReader read = {});
std::unique_ptr<FolderBrowserPort> make_terminal_folder_browser(LineReader read = {});
std::unique_ptr<BusyPointerPort> make_terminal_busy_pointer();

// Scripted adapters for tests: answers in order (a cancel once they run out), with a
// record of every request.
class ScriptedFileDialog : public FileDialogPort {
  public:
    explicit ScriptedFileDialog(std::vector<std::vector<std::string>> answers = {})
        : answers_(std::move(answers)) {}
    std::vector<std::string> open_files(const OpenFileRequest& request) override;
    std::vector<OpenFileRequest> requests;

  private:
    std::vector<std::vector<std::string>> answers_;
    size_t next_ = 0;
};

class ScriptedFolderBrowser : public FolderBrowserPort {
  public:
    explicit ScriptedFolderBrowser(std::vector<std::optional<std::string>> answers = {})
        : answers_(std::move(answers)) {}
    std::optional<std::string> browse_folder(const FolderRequest& request) override;
    std::vector<FolderRequest> requests;

  private:
    std::vector<std::optional<std::string>> answers_;
    size_t next_ = 0;
};

class RecordingBusyPointer : public BusyPointerPort {
  public:
    void set_busy(bool on) override {
        busy = on;
        changes.push_back(on);
    }
    bool busy = false;
    std::vector<bool> changes;
};

}  // namespace platform::system
