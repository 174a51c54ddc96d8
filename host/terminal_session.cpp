/*
 * Runs the host from a terminal. A Session reads command lines through TerminalInput on a GLib
 * loop, hands each one to act, which drives the Driver, and prints the results on standard output.
 * The constructor takes dialogs from the window factory when it supplies forms and otherwise uses
 * terminal dialogs that share the one input reader. run builds the Driver and the reminder clock,
 * blocks in the input loop until quit or until the application stops, and then tears them down in
 * reverse order.
 */
#include "host/terminal_session.h"

#include <unistd.h>

#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/bar_display.h"
#include "host/item_listing.h"
#include "host/reminder_clock.h"
#include "host/terminal_input.h"
#include "host/text_util.h"
#include "platform/forms/terminal_renderer.h"

namespace mailhost {

namespace {

// Printed by "help"; it should list the same commands that act handles.
const char* kRunHelp =
    "folder PATH        show a folder (\\Inbox\\Sub, or \\\\Store\\Folder)\n"
    "list               the items of the folder shown, numbered, with their attachments\n"
    "select N...        select items by number\n"
    "open N             open item N in a window\n"
    "new SUBJECT        a new mail in a window\n"
    "to ADDRESS         address the mail in the active window\n"
    "attach FILE        attach a file to the item in the active window\n"
    "bars               the add-ins' buttons of the explorer and the active window\n"
    "click TAG          click the button with the tag (active window, else the explorer)\n"
    "save | send | close   the item in the active window\n"
    "reminders          raise the due reminders now (they also come by themselves) and\n"
    "                   list those waiting for an answer\n"
    "dismiss N          turn reminder N off\n"
    "snooze N MINUTES   show reminder N again in that many minutes\n"
    "options            open the Options dialog (lists the pages add-ins add)\n"
    "forms              the dialogs open without waiting (modeless)\n"
    "form NAME ACTION   act on one: click|type|select|toggle|check|sort|open|focus NAME...,\n"
    "                   tab, enter, escape, close (also while a long run goes on)\n"
    "wait SECONDS       let the host run on its own for a while\n"
    "quit\n";

class Session {
  public:
    Session(platform::forms::GLibLoop& loop, const WindowRendererFactory& windows)
        : loop_(loop),
          input_(
              loop, STDIN_FILENO, [this](const std::string& line) { command(line); },
              [](const std::string& line) { return line.rfind("form ", 0) == 0; }),
          terminal_(std::make_shared<platform::forms::TerminalRenderer>(input_.reader(), std::cout,
                                                                        &loop)) {
        // windows is empty when window_renderer_factory declines Qt, and then every dialog below
        // reads from the same terminal input.
        if (windows) ui_ = windows(loop);
        if (!ui_.forms) {
            namespace sys = platform::system;
            ui_.forms = terminal_;
            ui_.message_box = sys::make_terminal_message_box(input_.reader());
            ui_.file_dialog = sys::make_terminal_file_dialog(input_.reader());
            ui_.folder_browser = sys::make_terminal_folder_browser(input_.reader());
            ui_.busy_pointer = sys::make_terminal_busy_pointer();
        }
        // A desktop shell is filled in whichever renderers were chosen.
        if (!ui_.shell) ui_.shell = platform::system::make_desktop_shell();
    }

    void run(StartOptions options) {
        // The renderers chosen in the constructor are handed to the Driver through the options.
        options.ui = ui_;
        host_ = std::make_unique<Driver>(options);
        // A reminder is shown as it falls due, and waits for the person's answer.
        host_->app()->on_reminder_due = [](const ApplicationImpl::DueReminder& r) {
            std::cout << "Reminder: " << describe_reminder(r) << " (dismiss " << r.number
                      << " or snooze " << r.number << " MINUTES)\n"
                      << std::flush;
        };
        // The clock holds a reference to the Driver's application, so it is reset before host_ on
        // the way out.
        reminders_ = std::make_unique<ReminderClock>(*host_->app(), loop_);
        input_.run();
        host_->quit();
        reminders_.reset();
        host_.reset();
    }

  private:
    std::shared_ptr<InspectorImpl> active() {
        // Null when no window is active or the active one is not an InspectorImpl. Commands that
        // need a window test this in their branch condition, so without one they fall through to
        // "not now".
        return std::dynamic_pointer_cast<InspectorImpl>(host_->app()->ActiveInspector());
    }

    void command(const std::string& line) {
        // The first word is the command and the rest of the line, with its leading blanks dropped,
        // is the argument. Blank lines and lines starting with "#" do nothing.
        std::istringstream in(line);
        std::string cmd, rest;
        in >> cmd;
        std::getline(in >> std::ws, rest);
        if (cmd.empty() || cmd[0] == '#') return;
        try {
            if (!act(cmd, rest)) std::cout << "not now: " << line << "\n";
        } catch (const platform::HostError& e) {
            std::cout << "error " << e.number << ": " << e.description << "\n";
        }
        std::cout << std::flush;
        // A command may end the application, and then the input loop stops so that run can return.
        if (!host_->app()->running()) input_.stop();
    }

    bool act(const std::string& cmd, const std::string& rest) {
        if (cmd == "help") {
            std::cout << kRunHelp;
        } else if (cmd == "folder") {
            host_->switch_folder(host_->folder(rest));
        } else if (cmd == "list") {
            auto e = host_->explorer();
            auto f = e ? std::dynamic_pointer_cast<FolderImpl>(e->CurrentFolder()) : nullptr;
            // shown_ is the 1-based numbering that select and open use. Each list replaces it, and
            // it is emptied when there is no explorer or no current folder.
            shown_ = f ? host_->items(f) : decltype(shown_){};
            for (size_t i = 0; i < shown_.size(); ++i)
                print_item(std::cout, std::to_string(i + 1) + "\t", *shown_[i]);
        } else if (cmd == "select") {
            std::istringstream nums(rest);
            std::vector<std::shared_ptr<ItemImpl>> picked;
            // Reading stops at the first word that is not a number, and numbers out of range are
            // skipped. For example, "select 2 9 x 3" with three items shown picks item 2 only.
            for (size_t n; nums >> n;)
                if (n >= 1 && n <= shown_.size()) picked.push_back(shown_[n - 1]);
            host_->select(picked);
        } else if (cmd == "open") {
            std::istringstream num(rest);
            size_t n = 0;
            // With three items shown, "open 0", "open 4" and "open x" each print the hint.
            if (!(num >> n) || n < 1 || n > shown_.size())
                std::cout << "no item " << rest << " (\"list\" numbers them)\n";
            else
                host_->open(shown_[n - 1]);
        } else if (cmd == "new") {
            host_->open(host_->new_mail(rest));
        } else if (cmd == "to" && active()) {
            active()->CurrentItem()->set_To(rest);
        } else if (cmd == "attach" && active()) {
            active()->CurrentItem()->Attachments()->Add(rest);
        } else if (cmd == "click") {
            // The active window gets the click if there is one, else the explorer.
            const bool heard =
                active() ? host_->click(active(), rest) : host_->click(host_->explorer(), rest);
            std::cout << (heard ? "clicked\n" : "nobody listens to that button\n");
            // The bars are shown again after a heard click, unless that click ended the
            // application.
            if (heard && host_->app()->running()) std::cout << describe_addin_bars(*host_->app());
        } else if (cmd == "bars") {
            std::cout << describe_addin_bars(*host_->app());
        } else if (cmd == "save" && active()) {
            active()->CurrentItem()->Save();
        } else if (cmd == "send" && active()) {
            host_->send(active()->item());
        } else if (cmd == "close" && active()) {
            host_->close(active());
        } else if (cmd == "reminders") {
            // check raises the due reminders and returns how many, and then those awaiting an
            // answer are listed with their numbers.
            std::cout << reminders_->check() << " reminder(s)\n";
            for (const auto& r : host_->app()->due_reminders())
                std::cout << r.number << "\t" << describe_reminder(r) << "\n";
        } else if (cmd == "dismiss" || cmd == "snooze") {
            answer_reminder(cmd, rest);
        } else if (cmd == "options") {
            for (const auto& [prog_id, title] : host_->open_options_dialog())
                std::cout << title << " (" << prog_id << ")\n";
        } else if (cmd == "forms") {
            for (platform::forms::Form* f : terminal_->open_forms())
                std::cout << f->name << "\t" << f->caption << "\n";
        } else if (cmd == "form") {
            form_command(rest);
        } else if (cmd == "wait") {
            wait(rest);
        } else if (cmd == "quit") {
            input_.stop();
        } else {
            return false;
        }
        return true;
    }

    void answer_reminder(const std::string& cmd, const std::string& rest) {
        std::istringstream in(rest);
        int number = 0;
        long minutes = 0;
        // Snooze needs a positive count of minutes, so "snooze 2" and "snooze 2 0" print the usage
        // line.
        if (!(in >> number) || (cmd == "snooze" && (!(in >> minutes) || minutes <= 0))) {
            std::cout << (cmd == "snooze"
                              ? "snooze N MINUTES: which reminder, for how many minutes?\n"
                              : "dismiss N: which reminder?\n");
            return;
        }
        if (cmd == "dismiss")
            host_->app()->dismiss_reminder(number);
        else
            host_->app()->snooze_reminder(number, std::chrono::minutes(minutes), local_now());
    }

    void form_command(const std::string& rest) {
        std::istringstream in(rest);
        std::string name, action;
        in >> name;
        std::getline(in >> std::ws, action);
        // Forms are found by name among those the terminal renderer has open. refresh runs only
        // when apply returns true.
        platform::forms::Form* f = terminal_->open_form(name);
        if (!f) {
            std::cout << "no form " << name << " is open (\"forms\" lists them)\n";
            return;
        }
        if (terminal_->apply(*f, action)) f->refresh();
    }

    void wait(const std::string& rest) {
        double seconds = 0;
        try {
            // stod reads a leading number, so "1.5s" waits 1.5 seconds, while "abc" or an empty
            // argument prints the prompt.
            seconds = std::stod(rest);
        } catch (const std::exception&) {
            std::cout << "wait how many seconds?\n";
            return;
        }
        bool over = false;
        // The callback returns false, which under GLib's timeout convention ends the timer after
        // one firing. For example, "wait 2.5" gives 2500 ms.
        auto alarm = loop_.add_timeout(
            platform::forms::Millis(static_cast<long long>(seconds * 1000)), [&over] {
                over = true;
                return false;
            });
        // The loop goes on serving other events, such as reminders and dialogs, until the time is
        // up or the application stops.
        loop_.run_until([&] { return over || !host_->app()->running(); });
    }

    platform::forms::GLibLoop& loop_;
    // Declaration order is initialisation order: input_ must come before terminal_, whose
    // constructor uses input_.reader().
    TerminalInput input_;
    std::shared_ptr<platform::forms::TerminalRenderer> terminal_;
    trimly::host::UserInterface ui_;
    std::unique_ptr<Driver> host_;
    std::unique_ptr<ReminderClock> reminders_;
    std::vector<std::shared_ptr<ItemImpl>> shown_;
};

}  // namespace

// The loop outlives the session built on it. The result is always 0.
int run_terminal_session(StartOptions options, const WindowRendererFactory& windows) {
    platform::forms::GLibLoop loop;
    Session session(loop, windows);
    session.run(std::move(options));
    return 0;
}

}  // namespace mailhost
