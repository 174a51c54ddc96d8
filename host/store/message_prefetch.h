#pragma once
// Message files read on a thread of their own, ahead of a walk that takes them one after
// another: the walk's own work on a message (zipping its attachments, writing it back,
// or reading the next file itself) overlaps the reading of the next. What is held ahead
// is bounded: at most a few messages and at most so many bytes of their files (the next
// message is read whatever its size; from 1 MB on a message's contents stay in its file
// anyway). Nothing is decided on the reader's thread: the walk checks that the file it
// finds now is the one read, and reads a message itself (and reports it) when the reader
// could not.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "host/store/fsutil.h"
#include "host/store/message.h"
#include "host/store/message_headers.h"
#include "platform/base/host_error.h"

namespace mailhost {

// `T` is what a read gives: a whole message, or a summary of one.
template <class T>
class ReadAhead {
  public:
    struct Wanted {
        size_t key;  // increasing in the order the walk takes them
        std::string path;
    };
    struct Read {
        size_t key = 0;
        std::string path;
        FileStamp stamp;        // of the content read, from the open file
        std::optional<T> data;  // none when it could not be read or parsed
    };
    // Reads the file at the path, setting the stamp of what it read; nothing or an
    // exception when it cannot.
    using Reader = std::function<std::optional<T>(const std::string& path, FileStamp& stamp)>;

    ReadAhead(std::vector<Wanted> wanted, Reader reader, size_t most_messages,
              std::uint64_t most_bytes)
        : wanted_(std::move(wanted)),
          reader_fn_(std::move(reader)),
          most_messages_(std::max<size_t>(1, most_messages)),
          most_bytes_(most_bytes) {
        try {
            reader_ = std::thread([this] { read_ahead(); });
        } catch (const std::system_error&) {
            // No thread to be had: the walk reads every message itself.
            reader_done_ = true;
        }
    }
    // The reader ends after the message it is reading.
    ~ReadAhead() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (reader_.joinable()) reader_.join();
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The read of the file wanted under `key`, waiting for it; reads of smaller keys
    // not taken are dropped. Nothing when `key` was not wanted or was passed over.
    std::optional<Read> take(size_t key) {
        std::optional<Read> taken;
        bool wake = false;
        {
            std::unique_lock lock(mutex_);
            if (key >= skip_below_) skip_below_ = key;
            for (;;) {
                while (!ready_.empty() && ready_.front().key < key) drop_front();
                if (!ready_.empty() || reader_done_) break;
                // The reader may be waiting for the room just made: it must hear of it
                // before this waits for what it reads.
                changed_.notify_all();
                changed_.wait(lock);
            }
            if (!ready_.empty() && ready_.front().key == key) {
                taken = std::move(ready_.front());
                drop_front();
            }
            // A reader waiting for room hears of it once half the room is free: waking
            // it for each message taken costs the walk about as much as a small read.
            wake = reader_waiting_ && room_again();
        }
        if (wake) changed_.notify_all();
        return taken;
    }

  private:
    static std::uint64_t bytes_of(const Read& r) {
        return static_cast<std::uint64_t>(std::max(0LL, r.stamp.size));
    }
    bool room_again() const {
        return ready_.empty() ||
               (ready_.size() <= most_messages_ / 2 && ready_bytes_ <= most_bytes_ / 2);
    }
    void drop_front() {
        ready_bytes_ -= std::min(ready_bytes_, bytes_of(ready_.front()));
        ready_.pop_front();
    }

    void read_ahead() {
        for (const Wanted& w : wanted_) {
            {
                std::unique_lock lock(mutex_);
                if (!(ready_.empty() ||
                      (ready_.size() < most_messages_ && ready_bytes_ < most_bytes_))) {
                    reader_waiting_ = true;
                    changed_.wait(lock, [&] { return stopping_ || room_again(); });
                    reader_waiting_ = false;
                }
                if (stopping_) break;
                if (w.key < skip_below_) continue;
            }
            Read r;
            r.key = w.key;
            r.path = w.path;
            try {
                r.data = reader_fn_(w.path, r.stamp);
            } catch (const platform::HostError&) {
                // Read again by the walk, which reports why it cannot be.
            } catch (const std::exception&) {
                // A message GMime cannot read, or no memory for it: the same.
            }
            {
                std::lock_guard lock(mutex_);
                const std::uint64_t bytes = bytes_of(r);
                try {
                    ready_.push_back(std::move(r));
                    ready_bytes_ += bytes;
                } catch (const std::bad_alloc&) {
                    // Not held: the walk reads it itself.
                }
            }
            changed_.notify_all();
        }
        {
            std::lock_guard lock(mutex_);
            reader_done_ = true;
        }
        changed_.notify_all();
    }

    const std::vector<Wanted> wanted_;
    const Reader reader_fn_;
    const size_t most_messages_;
    const std::uint64_t most_bytes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Read> ready_;
    std::uint64_t ready_bytes_ = 0;
    size_t skip_below_ = 0;  // keys the walk passed: not read any more
    bool reader_done_ = false;
    bool reader_waiting_ = false;  // for room, until room_again()
    bool stopping_ = false;
    std::thread reader_;
};

// Whole messages read ahead, as the walk takes them.
class MessagePrefetch : public ReadAhead<MessageData> {
  public:
    MessagePrefetch(std::vector<Wanted> wanted, size_t most_messages, std::uint64_t most_bytes)
        : ReadAhead(std::move(wanted), &read_whole, most_messages, most_bytes) {}

  private:
    static std::optional<MessageData> read_whole(const std::string& path, FileStamp& stamp) {
        return parse_message_file(path, stamp);
    }
};

// What a count looks at, read ahead.
class SummaryPrefetch : public ReadAhead<MessageSummary> {
  public:
    // `top_fields` as read_message_summary takes it.
    SummaryPrefetch(std::vector<Wanted> wanted, size_t most_messages, std::uint64_t most_bytes,
                    bool top_fields = true)
        : ReadAhead(std::move(wanted), top_fields ? &read_summary : &read_attachments,
                    most_messages, most_bytes) {}

  private:
    static std::optional<MessageSummary> read_summary(const std::string& path, FileStamp& stamp) {
        return read_message_summary(path, stamp);
    }
    static std::optional<MessageSummary> read_attachments(const std::string& path,
                                                          FileStamp& stamp) {
        return read_message_summary(path, stamp, false);
    }
};

}  // namespace mailhost
