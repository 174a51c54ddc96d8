#pragma once
// The person at the demo's mail host, acting from the demo's script: dialogs drawn on
// the terminal as the person would see them, questions shown with the answer the demo
// gives, and pages that would open in the browser named instead.
#include <iostream>
#include <string>
#include <vector>

#include "platform/forms/renderer.h"
#include "platform/forms/text_view.h"
#include "platform/system/system.h"

namespace demo {

// Keeps the dialog shown last, so that the script can act on it.
class DemoRenderer : public platform::forms::Renderer {
  public:
    void show_modal(platform::forms::Form& form) override { show(form, true); }
    void show_modeless(platform::forms::Form& form) override { show(form, false); }
    platform::forms::Form* shown() const { return shown_; }

  private:
    void show(platform::forms::Form& form, bool modal) {
        present(form, modal);
        shown_ = &form;
        platform::forms::draw_form(form, std::cout);
        // A modal dialog the script does not know is closed as its close box would.
        if (modal && form.is_open()) form.close_box();
    }
    platform::forms::Form* shown_ = nullptr;
};

// Answers Yes where it is asked, OK otherwise, and shows the question.
class DemoMessageBox : public platform::system::MessageBoxPort {
  public:
    int show(std::string_view text, int style, std::string_view title) override {
        const bool yes_no = (style & 0xF) == 3 || (style & 0xF) == 4;
        std::string shown(text);
        for (size_t at = shown.find('\n'); at != std::string::npos; at = shown.find('\n', at + 1))
            shown.insert(at + 1, "    ");
        std::cout << "  [" << title << "] " << shown << "\n    -> " << (yes_no ? "Yes" : "OK")
                  << "\n";
        return yes_no ? platform::system::vbYes : platform::system::vbOK;
    }
};

// Names what would open instead of starting a browser on the demo's machine.
class DemoShell : public platform::system::ShellPort {
  public:
    bool open_help(const std::string& file, int topic) override {
        return note("help " + file + " topic " + std::to_string(topic));
    }
    bool open_url(const std::string& url) override { return note(url); }
    bool open_file(const std::string& path) override { return note(path); }
    bool run_program(const std::string& program, const std::vector<std::string>&) override {
        return note(program);
    }
    std::vector<std::string> opened;

  private:
    bool note(const std::string& what) {
        std::cout << "  (the browser would open " << what << ")\n";
        opened.push_back(what);
        return true;
    }
};

}  // namespace demo
