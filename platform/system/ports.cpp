#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/base/posix.h"
#include "platform/base/text.h"
#include "platform/system/line_reader.h"
#include "platform/system/system.h"

namespace platform::system {

namespace fs = std::filesystem;

namespace {

// Starts a program without a shell and does not wait for it: the window that asked
// stays responsive. True when it started; a launcher's exit status (xdg-open ends with
// the program it started, or with its own error) is no answer to whether it opened.
bool start_program(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    return platform::posix::spawn_detached(argv) == 0;
}

struct Button {
    int answer;
    const char* label;
};

std::vector<Button> buttons_for(int style) {
    switch (style & 7) {
        case vbOKCancel:
            return {{vbOK, "OK"}, {vbCancel, "Cancel"}};
        case vbYesNoCancel:
            return {{vbYes, "Yes"}, {vbNo, "No"}, {vbCancel, "Cancel"}};
        case vbYesNo:
            return {{vbYes, "Yes"}, {vbNo, "No"}};
        default:
            return {{vbOK, "OK"}};
    }
}

class TerminalMessageBox : public MessageBoxPort {
  public:
    explicit TerminalMessageBox(LineReader read) : read_(std::move(read)) {}
    int show(std::string_view text, int style, std::string_view title) override {
        auto buttons = buttons_for(style);
        // The style word names the default button: 0, 256, 512 for the first, second, third.
        const Button chosen = buttons[std::min<size_t>((style >> 8) & 3, buttons.size() - 1)];
        if (!::isatty(STDIN_FILENO)) {
            // Nobody to ask: say it where it can be read and take the default button.
            std::cerr << "[" << title << "] " << text << " -> " << chosen.label << "\n";
            return chosen.answer;
        }
        std::cout << "\n== " << title << " ==\n" << text << "\n";
        while (true) {
            for (size_t i = 0; i < buttons.size(); ++i)
                std::cout << (i ? "  " : "") << "[" << buttons[i].label[0] << "]"
                          << (buttons[i].label + 1);
            std::cout << ": " << std::flush;
            std::string line;
            if (!read_(line, false)) return buttons.back().answer;
            if (line.empty()) return chosen.answer;
            for (auto& b : buttons)
                if (platform::ascii_lower(line[0]) == platform::ascii_lower(b.label[0]))
                    return b.answer;
        }
    }

  private:
    LineReader read_;
};

class DesktopShell : public ShellPort {
  public:
    bool open_help(const std::string& help_file, int topic) override {
        // Help is a folder of HTML pages beside where the compiled help file would be:
        // .../help/trimly.chm -> .../help/trimly/index.html, topic N -> topicN.html.
        fs::path base = fs::path(help_file).replace_extension("");
        fs::path page = base / ("topic" + std::to_string(topic) + ".html");
        std::error_code ec;
        if (topic == 0 || !fs::exists(page, ec)) page = base / "index.html";
        if (!fs::exists(page, ec)) return false;
        return open_file(page.string());
    }
    bool open_url(const std::string& url) override {
        // $BROWSER is a colon-separated list of programs, tried in order.
        if (const char* b = std::getenv("BROWSER"); b && *b) {
            std::string list = b;
            size_t pos = 0;
            while (pos <= list.size()) {
                size_t end = list.find(':', pos);
                if (end == std::string::npos) end = list.size();
                std::string prog = list.substr(pos, end - pos);
                if (!prog.empty() && start_program(prog, {url})) return true;
                pos = end + 1;
            }
        }
        return start_program("xdg-open", {url});
    }
    bool open_file(const std::string& path) override { return start_program("xdg-open", {path}); }
    bool run_program(const std::string& program, const std::vector<std::string>& args) override {
        return start_program(program, args);
    }
};

}  // namespace

int ScriptedMessageBox::show(std::string_view text, int style, std::string_view title) {
    shown.push_back({std::string(text), style, std::string(title)});
    return next_ < answers_.size() ? answers_[next_++] : vbOK;
}

bool RecordingShell::open_help(const std::string& help_file, int topic) {
    requests.push_back("help " + help_file + " " + std::to_string(topic));
    return succeed;
}
bool RecordingShell::open_url(const std::string& url) {
    requests.push_back("url " + url);
    return succeed;
}
bool RecordingShell::open_file(const std::string& path) {
    requests.push_back("file " + path);
    return succeed;
}
bool RecordingShell::run_program(const std::string& program, const std::vector<std::string>& args) {
    std::string r = "run " + program;
    for (auto& a : args) r += " " + a;
    requests.push_back(r);
    return succeed;
}

std::unique_ptr<MessageBoxPort> make_terminal_message_box() {
    return make_terminal_message_box(stdin_line_reader());
}
std::unique_ptr<MessageBoxPort> make_terminal_message_box(LineReader read) {
    return std::make_unique<TerminalMessageBox>(std::move(read));
}
std::unique_ptr<ShellPort> make_desktop_shell() {
    return std::make_unique<DesktopShell>();
}

}  // namespace platform::system
