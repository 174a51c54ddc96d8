#pragma once
// Where the terminal adapters read the person's answers: one line at a time, so a
// program that reads its own commands from the same input can hand them its reader
// and nothing typed ahead is lost between two readers.
#include <functional>
#include <string>

namespace platform::system {

// Reads one line; `secret` asks for no echo (a password). False at the end of input.
using LineReader = std::function<bool(std::string& line, bool secret)>;

// Standard input through std::cin; a secret line from a terminal is read unechoed.
LineReader stdin_line_reader();

// Turns a terminal's echo off for its lifetime (nothing happens on other files).
class NoEcho {
  public:
    explicit NoEcho(int fd);
    ~NoEcho();
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;
    bool active() const { return active_; }

  private:
    int fd_;
    unsigned char saved_[64] = {};  // the terminal's settings (a termios)
    bool active_ = false;
};

}  // namespace platform::system
