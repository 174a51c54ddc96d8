#pragma once
// Message files read and parsed on a thread of their own, ahead of a walk that takes
// them one after another: the walk's own work on a message (zipping its attachments,
// writing it back) overlaps the reading of the next. What is held ahead is bounded: at
// most a few messages and at most so many bytes of their files (the next message is read
// whatever its size; from 1 MB on a message's contents stay in its file anyway).
// Nothing is decided on the reader's thread: the walk checks that the file it finds now
// is the one read, and reads a message itself (and reports it) when the reader could not.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/store/fsutil.h"
#include "host/store/message.h"

namespace mailhost {

class MessagePrefetch {
  public:
    struct Wanted {
        size_t key;  // increasing in the order the walk takes them
        std::string path;
    };
    struct Read {
        size_t key = 0;
        std::string path;
        FileStamp stamp;                  // of the content read, from the open file
        std::optional<MessageData> data;  // none when it could not be read or parsed
    };

    MessagePrefetch(std::vector<Wanted> wanted, size_t most_messages, std::uint64_t most_bytes);
    // The reader ends after the message it is reading.
    ~MessagePrefetch();
    MessagePrefetch(const MessagePrefetch&) = delete;
    MessagePrefetch& operator=(const MessagePrefetch&) = delete;

    // The read of the file wanted under `key`, waiting for it; reads of smaller keys
    // not taken are dropped. Nothing when `key` was not wanted or was passed over.
    std::optional<Read> take(size_t key);

  private:
    void read_ahead();

    const std::vector<Wanted> wanted_;
    const size_t most_messages_;
    const std::uint64_t most_bytes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Read> ready_;
    std::uint64_t ready_bytes_ = 0;
    size_t skip_below_ = 0;  // keys the walk passed: not read any more
    bool reader_done_ = false;
    bool stopping_ = false;
    std::thread reader_;
};

}  // namespace mailhost
