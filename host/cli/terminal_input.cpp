/*
 * Turns the bytes read from `fd_` into whole lines and hands each line either to a `read_line`
 * caller that is waiting or to the command callback. `on_input` is the loop's watch callback: it
 * splits what it reads at newlines into `lines_`, then calls `dispatch`. `read_line` nests the
 * loop until a line arrives, and its `waiting_` count keeps `dispatch` from taking that line as a
 * command.
 */
#include "host/cli/terminal_input.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>

namespace mailhost {

TerminalInput::TerminalInput(platform::forms::GLibLoop& loop, int fd, Command run, Urgent urgent)
    : loop_(loop), fd_(fd), run_(std::move(run)), urgent_(std::move(urgent)) {
    watch_ = loop_.watch_input(fd_, [this] { return on_input(); });
}

bool TerminalInput::on_input() {
    char chunk[4096];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    // An interrupted or not-ready read is not the end of input, so the watch stays.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) {
        ended_ = true;
        // A last line without a newline still counts, so input such as "quit" with no newline at
        // the end is still carried out.
        if (!partial_.empty()) lines_.push_back(std::exchange(partial_, {}));
    } else {
        partial_.append(chunk, static_cast<size_t>(n));
        for (size_t nl; (nl = partial_.find('\n')) != std::string::npos;) {
            std::string line = partial_.substr(0, nl);
            // A line typed as "list\r\n" arrives as "list".
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines_.push_back(std::move(line));
            partial_.erase(0, nl + 1);
        }
    }
    dispatch();
    return !ended_;
}

void TerminalInput::dispatch() {
    while (!lines_.empty() && waiting_ == 0 && !stopped_) {
        if (depth_ > 0 && !urgent_(lines_.front())) return;  // after the running command
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        // Counts the commands now running, so lines that arrive through a nested loop inside
        // `run_` wait unless `urgent_` accepts them.
        ++depth_;
        try {
            run_(line);
        } catch (const std::exception& e) {
            std::cout << "error: " << e.what() << "\n";
        }
        --depth_;
    }
}

void TerminalInput::run() {
    dispatch();
    loop_.run_until([this] { return stopped_ || ended(); });
}

bool TerminalInput::read_line(std::string& line, bool secret) {
    ++waiting_;
    {
        platform::system::NoEcho quiet(secret ? fd_ : -1);
        loop_.run_until([this] { return !lines_.empty() || ended_ || stopped_; });
        if (quiet.active()) std::cout << "\n";
    }
    --waiting_;
    // The loop ended with nothing queued, so input ended or `stop()` was called.
    if (lines_.empty()) return false;
    line = std::move(lines_.front());
    lines_.pop_front();
    return true;
}

}  // namespace mailhost
