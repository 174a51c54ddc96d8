#pragma once
// The person's typed lines as events of the host's loop. A line goes to whoever waits
// for one (a form shown modally, a message box); otherwise it is a command. While a
// command runs and lets messages run (a long run polling for Cancel), only commands
// for open forms are carried out at once; others wait until the command has ended, so
// a click on Cancel gets through and nothing else starts in the middle of a run.
#include <deque>
#include <functional>
#include <string>

#include "platform/forms/glib_event_loop.h"
#include "platform/system/line_reader.h"

namespace mailhost {

class TerminalInput {
  public:
    using Command = std::function<void(const std::string& line)>;
    using Urgent = std::function<bool(const std::string& line)>;

    // Reads the file `fd` (standard input) through the loop; `run` carries out a
    // command, `urgent` says whether a line may run inside another command.
    TerminalInput(platform::forms::GLibLoop& loop, int fd, Command run, Urgent urgent);
    TerminalInput(const TerminalInput&) = delete;
    TerminalInput& operator=(const TerminalInput&) = delete;

    // Runs the loop until the end of input (or until stop()).
    void run();
    void stop() { stopped_ = true; }
    bool ended() const { return ended_ && lines_.empty(); }

    // The next line for someone waiting for one, the loop running meanwhile; false at
    // the end of input. A secret line is read with the terminal's echo off.
    bool read_line(std::string& line, bool secret);
    platform::system::LineReader reader() {
        return [this](std::string& line, bool secret) { return read_line(line, secret); };
    }

  private:
    bool on_input();
    void dispatch();
    platform::forms::GLibLoop& loop_;
    int fd_;
    Command run_;
    Urgent urgent_;
    platform::forms::TimeoutHandle watch_;
    std::string partial_;
    std::deque<std::string> lines_;
    bool ended_ = false;
    bool stopped_ = false;
    int waiting_ = 0;  // readers waiting for a line
    int depth_ = 0;    // commands running
};

}  // namespace mailhost
