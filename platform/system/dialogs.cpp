#include "platform/system/dialogs.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>

namespace platform::system {

namespace fs = std::filesystem;

namespace {

// A typed path: relative ones count from the dialog's folder.
std::string resolve(const std::string& typed, const std::string& folder) {
    // Example: "../b.txt" in folder /home/u/docs gives /home/u/b.txt; with no folder a relative
    // path stays relative.
    fs::path p(typed);
    if (p.is_relative() && !folder.empty()) p = fs::path(folder) / p;
    return p.lexically_normal().string();
}

class TerminalFileDialog : public FileDialogPort {
  public:
    explicit TerminalFileDialog(LineReader read) : read_(std::move(read)) {}
    std::vector<std::string> open_files(const OpenFileRequest& r) override {
        if (!::isatty(STDIN_FILENO)) {
            std::cerr << "[" << r.title << "] nobody to choose a file -> Cancel\n";
            return {};
        }
        std::cout << "\n== " << r.title << " ==\n";
        if (!r.filters.empty()) {
            std::cout << "Files of type:";
            for (const auto& f : r.filters) std::cout << "  " << f.name << " (" << f.pattern << ")";
            std::cout << "\n";
        }
        std::cout << "Folder: " << r.initial_folder << "\n"
                  << (r.multi_select ? "File names, one a line, an empty line ends:\n"
                                     : "File name (empty line: Cancel): ")
                  << std::flush;
        std::vector<std::string> out;
        std::string line;
        // Single-select ends at the first accepted path; multi-select collects paths until an
        // empty line or the end of input. A rejected name asks for another without repeating the
        // prompt.
        while (read_(line, false) && !line.empty()) {
            std::string path = resolve(line, r.initial_folder);
            std::error_code ec;
            // With must_exist false, any typed path is accepted unchecked.
            if (r.must_exist && !fs::exists(path, ec)) {
                std::cout << path << ": no such file\n";
                continue;
            }
            out.push_back(path);
            if (!r.multi_select) break;
        }
        return out;
    }

  private:
    LineReader read_;
};

class TerminalFolderBrowser : public FolderBrowserPort {
  public:
    explicit TerminalFolderBrowser(LineReader read) : read_(std::move(read)) {}
    std::optional<std::string> browse_folder(const FolderRequest& r) override {
        if (!::isatty(STDIN_FILENO)) {
            std::cerr << "[" << r.heading << "] nobody to choose a folder -> Cancel\n";
            return std::nullopt;
        }
        std::cout << "\n" << r.heading << "\nFolder (empty line: Cancel): " << std::flush;
        std::string line;
        while (read_(line, false) && !line.empty()) {
            std::string path = resolve(line, r.initial_folder);
            std::error_code ec;
            // An error while checking counts as not a folder, and the prompt is repeated.
            if (fs::is_directory(path, ec)) return path;
            std::cout << path << ": no such folder\nFolder (empty line: Cancel): " << std::flush;
        }
        return std::nullopt;
    }

  private:
    LineReader read_;
};

// A terminal has no pointer to change.
class TerminalBusyPointer : public BusyPointerPort {
  public:
    void set_busy(bool) override {}
};

}  // namespace

std::unique_ptr<FileDialogPort> make_terminal_file_dialog(LineReader read) {
    return std::make_unique<TerminalFileDialog>(read ? std::move(read) : stdin_line_reader());
}
std::unique_ptr<FolderBrowserPort> make_terminal_folder_browser(LineReader read) {
    return std::make_unique<TerminalFolderBrowser>(read ? std::move(read) : stdin_line_reader());
}
std::unique_ptr<BusyPointerPort> make_terminal_busy_pointer() {
    return std::make_unique<TerminalBusyPointer>();
}

std::vector<std::string> ScriptedFileDialog::open_files(const OpenFileRequest& request) {
    requests.push_back(request);
    // Each answer is used once; after the last, every call returns an empty list (a cancel) and
    // still records the request.
    return next_ < answers_.size() ? answers_[next_++] : std::vector<std::string>{};
}

std::optional<std::string> ScriptedFolderBrowser::browse_folder(const FolderRequest& request) {
    requests.push_back(request);
    // Each call consumes one answer, which may itself be a cancel (nullopt).
    return next_ < answers_.size() ? answers_[next_++] : std::nullopt;
}

}  // namespace platform::system
