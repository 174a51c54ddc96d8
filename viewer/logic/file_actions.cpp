/*
 * Runs the viewer's commands without its window: RunFileAction parses the arguments, builds one
 * set of terminal ports, and for each archive opens a frmZipShell form and drives it as a person
 * would, by checking options, selecting all and calling its extract or add method. Every message
 * box goes through CountingBox, so comparing the count before and after a form's work tells
 * whether anything went wrong. ProgressLine is set as the form's view while it works, draws the
 * status bars on stderr, and is detached before the form ends.
 */
#include "viewer/logic/file_actions.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>

#include "platform/forms/terminal_renderer.h"
#include "platform/system/dialogs.h"
#include "platform/system/system.h"
#include "viewer/logic/frm_zip_shell.h"

namespace trimview {

namespace fs = std::filesystem;
namespace sys = platform::system;

namespace {

// Every message the viewer shows is something that was not done: counted for the exit
// status, and shown on the terminal.
class CountingBox : public sys::MessageBoxPort {
  public:
    explicit CountingBox(std::unique_ptr<sys::MessageBoxPort> shown) : shown_(std::move(shown)) {}
    int show(std::string_view text, int style, std::string_view title) override {
        // Counted whatever the answer turns out to be.
        ++count;
        return shown_->show(text, style, title);
    }
    int count = 0;

  private:
    std::unique_ptr<sys::MessageBoxPort> shown_;
};

// The status bars as one line on a terminal, rewritten in place as the work goes on.
class ProgressLine : public platform::forms::FormView {
  public:
    explicit ProgressLine(frmZipShell& form) : form_(form), tty_(::isatty(STDERR_FILENO) != 0) {}
    ~ProgressLine() override { finish(); }
    void refresh() override {
        // Without a terminal on stderr nothing is drawn, so redirected output carries no control
        // codes.
        if (!tty_) return;
        const auto& bar = form_["dstatocx1"];
        std::string line = form_["dstatocx2"].text;
        if (!bar.text.empty()) line += "  " + bar.text;
        if (const auto* p = bar.value.long_if()) line += "  " + std::to_string(*p) + "%";
        // Long lines are cut to 75 characters plus "...", 78 in all, so the line does not wrap and
        // \r can still rewrite it.
        if (line.size() > 78) line = line.substr(0, 75) + "...";
        // \r returns to the start of the line and ESC[K clears it before the new text is written.
        std::cerr << "\r\033[K" << line << std::flush;
        shown_ = true;
    }
    void form_gone() override {}
    void finish() {
        // Clears the drawn line so later output starts clean; because shown_ is reset, a second
        // call does nothing.
        if (shown_) std::cerr << "\r\033[K" << std::flush;
        shown_ = false;
    }

  private:
    frmZipShell& form_;
    bool tty_;
    bool shown_ = false;
};

struct Ports {
    CountingBox box{sys::make_terminal_message_box()};
    std::unique_ptr<sys::ShellPort> shell = sys::make_desktop_shell();
    sys::ScriptedFileDialog files;
    sys::ScriptedFolderBrowser folders;
    sys::RecordingBusyPointer pointer;
    // Questions are read from standard input and drawn on stderr.
    platform::forms::TerminalRenderer renderer{
        platform::forms::TerminalRenderer::stream_reader(std::cin), std::cerr};
    // The returned ports refer to these members, so a Ports must outlive every form made from it.
    ViewerPorts viewer() { return ViewerPorts{box, *shell, files, folders, pointer, renderer}; }
};

std::string absolute(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    // On failure the path is kept as given.
    return ec ? path : p.lexically_normal().string();
}

// All of an archive's entries into `folder` with their stored folders.
bool extract_all(Ports& ports, const std::string& archive, const std::string& folder,
                 bool own_folder_unless_one_top) {
    const int before = ports.box.count;
    frmZipShell form(ports.viewer(), "\"" + archive + "\"");
    ProgressLine line(form);
    form.set_view(&line);
    form.open();
    auto& list = form["ListView1"];
    if (ports.box.count != before || list.list_count() == 0) {
        // The "no entries" line is printed only when no message has already explained the failure.
        if (ports.box.count == before) std::cerr << "trimview: " << archive << ": no entries\n";
        return false;
    }
    std::string target = folder;
    if (own_folder_unless_one_top) {
        // Entries all in one folder bring their own; others get one named after the archive.
        std::string top;
        bool one_top = true;
        for (const auto& row : list.rows) {
            const std::string& path = row[column::kPath];
            // The first folder with its slash: "docs/a.txt" gives "docs/", while a name without
            // '/' gives npos + 1 = 0 and so an empty string, which marks an entry at the top and
            // rules out a single folder.
            const std::string first = path.substr(0, path.find('/') + 1);
            if (first.empty() || (!top.empty() && first != top)) one_top = false;
            if (top.empty()) top = first;
        }
        // For example, "/x/photos.zip" then goes to "/x/photos".
        if (!one_top) target = (fs::path(folder) / fs::path(archive).stem()).string();
    }
    // Stored folders are kept, and every entry is selected.
    form.check("IDC_INCLUDEPATH", true);
    form.state().ExtractToFolder = target;
    form["IDE_EXTRACTTO"].text = target;
    form.click("IDC_SELECTALL");
    form.ExtractSelected();
    line.finish();
    form.set_view(nullptr);
    if (ports.box.count != before) return false;
    std::cerr << "Extracted " << list.list_count() << " item(s) from " << archive << " to "
              << target << "\n";
    return true;
}

bool add_to(Ports& ports, const std::string& archive, const std::vector<std::string>& files) {
    const int before = ports.box.count;
    const bool exists = fs::exists(archive);
    frmZipShell form(ports.viewer(), exists ? "\"" + archive + "\"" : std::string());
    ProgressLine line(form);
    form.set_view(&line);
    form.open();
    if (ports.box.count != before) return false;
    // A new archive is opened without a command line, and its path is given only afterwards.
    if (!exists) form.state().archive_path = archive;
    form.AddPaths(files);
    line.finish();
    form.set_view(nullptr);
    if (ports.box.count != before) return false;
    std::cerr << archive << ": " << form["ListView1"].list_count() << " item(s)\n";
    return true;
}

int usage() {
    std::cerr << "usage: trimview [ARCHIVE]\n"
                 "       trimview --extract-here ARCHIVE...\n"
                 "       trimview --extract-to FOLDER ARCHIVE...\n"
                 "       trimview --add-to ARCHIVE FILE...\n";
    return 2;
}

}  // namespace

std::optional<int> RunFileAction(const std::vector<std::string>& args) {
    if (args.empty()) return std::nullopt;
    const std::string& action = args[0];
    if (action != "--extract-here" && action != "--extract-to" && action != "--add-to") {
        // An unknown option is a usage error; any other first argument is left for the window.
        if (action.rfind("--", 0) == 0) return usage();
        return std::nullopt;
    }
    // For --extract-to and --add-to, args[1] is the folder or the archive, so the list starts at
    // index 2.
    const size_t first = action == "--extract-here" ? 1 : 2;
    if (args.size() <= first) return usage();
    Ports ports;
    bool ok = true;
    if (action == "--add-to") {
        std::vector<std::string> files;
        for (size_t i = first; i < args.size(); ++i) files.push_back(absolute(args[i]));
        ok = add_to(ports, absolute(args[1]), files);
    } else {
        for (size_t i = first; i < args.size(); ++i) {
            const std::string archive = absolute(args[i]);
            const std::string folder = action == "--extract-to"
                                           ? absolute(args[1])
                                           : fs::path(archive).parent_path().string();
            // Each archive is tried even after one fails; the status is 1 if any of them failed.
            if (!extract_all(ports, archive, folder, action == "--extract-here")) ok = false;
        }
    }
    return ok ? 0 : 1;
}

}  // namespace trimview
