#pragma once
// A stand-in for journald or a syslog daemon: a datagram socket in a temporary folder
// that the tests read events back from.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/base/posix.h"

namespace quillmark_test {

class LogReceiver {
  public:
    explicit LogReceiver(std::filesystem::path path);
    ~LogReceiver();
    LogReceiver(const LogReceiver&) = delete;
    LogReceiver& operator=(const LogReceiver&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The next datagram (or, for one passed as a memory file, that file's content);
    // nothing when none arrives in time.
    std::optional<std::string> receive(std::chrono::milliseconds wait = std::chrono::seconds(2));
    // True when no datagram is waiting.
    bool empty();
    // Fills the receive queue so that the next sender blocks.
    void fill_queue();

  private:
    std::filesystem::path path_;
    platform::posix::Fd fd_;
};

// A socket file that nobody listens on any more, as a crashed daemon leaves it.
void leave_stale_socket(const std::filesystem::path& path);

// journald's native fields, each name with its values in order.
using JournalFields = std::multimap<std::string, std::string>;
JournalFields parse_journal(const std::string& payload);
// The one value of a field; throws when it is absent or repeated.
std::string field(const JournalFields& fields, const std::string& name);

}  // namespace quillmark_test
