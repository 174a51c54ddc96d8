/*
 * Reads answer lines from standard input, and hides a secret one by turning terminal echo off for
 * NoEcho's lifetime, restoring the saved settings afterwards.
 */
#include "platform/system/line_reader.h"

#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <iostream>

namespace platform::system {

// The settings are copied into NoEcho's 64-byte buffer, so a larger termios must fail here.
static_assert(sizeof(termios) <= 64, "room for the saved terminal settings");

NoEcho::NoEcho(int fd) : fd_(fd) {
    termios old{};
    if (::isatty(fd_) && ::tcgetattr(fd_, &old) == 0) {
        std::memcpy(saved_, &old, sizeof old);
        termios quiet = old;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        // active_ stays false when the change fails, so the destructor restores nothing it did not
        // alter.
        active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
}

NoEcho::~NoEcho() {
    if (!active_) return;
    termios old{};
    std::memcpy(&old, saved_, sizeof old);
    ::tcsetattr(fd_, TCSAFLUSH, &old);
}

LineReader stdin_line_reader() {
    return [](std::string& line, bool secret) {
        if (!secret) return static_cast<bool>(std::getline(std::cin, line));
        NoEcho quiet(STDIN_FILENO);
        const bool ok = static_cast<bool>(std::getline(std::cin, line));
        if (quiet.active()) std::cout << "\n";  // the Enter that was not echoed
        return ok;
    };
}

}  // namespace platform::system
