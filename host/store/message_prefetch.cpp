/*
 * Runs one thread that parses the wanted message files, in the vector's order, into a bounded
 * queue that take() empties for the walk. Both sides share the queue, its byte total, skip_below_
 * and reader_done_ under one mutex, and wake each other through one condition variable. The
 * destructor sets stopping_ and joins, so the reader finishes at most the file it is parsing.
 */
#include "host/store/message_prefetch.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <system_error>

#include "platform/base/host_error.h"

namespace mailhost {

MessagePrefetch::MessagePrefetch(std::vector<Wanted> wanted, size_t most_messages,
                                 std::uint64_t most_bytes)
    : wanted_(std::move(wanted)),
      most_messages_(std::max<size_t>(1, most_messages)),
      most_bytes_(most_bytes) {
    try {
        reader_ = std::thread([this] { read_ahead(); });
    } catch (const std::system_error&) {
        // No thread to be had: the walk reads every message itself.
        reader_done_ = true;
    }
}

MessagePrefetch::~MessagePrefetch() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (reader_.joinable()) reader_.join();
}

void MessagePrefetch::read_ahead() {
    for (const Wanted& w : wanted_) {
        {
            std::unique_lock lock(mutex_);
            // The queue being empty lets the reader go on whatever the limits, so the next message
            // is always read however large it is. With most_messages_ 4, it waits while 4 reads
            // are held or their bytes reach most_bytes_.
            changed_.wait(lock, [&] {
                return stopping_ || ready_.empty() ||
                       (ready_.size() < most_messages_ && ready_bytes_ < most_bytes_);
            });
            if (stopping_) break;
            // A key the walk has already asked past is not read at all.
            if (w.key < skip_below_) continue;
        }
        Read r;
        r.key = w.key;
        r.path = w.path;
        try {
            r.data = parse_message_file(w.path, r.stamp);
        } catch (const platform::HostError&) {
            // Read again by the walk, which reports why it cannot be.
        } catch (const std::exception&) {
            // A message GMime cannot read, or no memory for it: the same.
        }
        {
            std::lock_guard lock(mutex_);
            // A negative stamp size counts as zero bytes.
            const auto bytes = static_cast<std::uint64_t>(std::max(0LL, r.stamp.size));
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

std::optional<MessagePrefetch::Read> MessagePrefetch::take(size_t key) {
    std::optional<Read> taken;
    {
        std::unique_lock lock(mutex_);
        // skip_below_ only rises: taking a smaller key again does not make the reader go back.
        if (key >= skip_below_) skip_below_ = key;
        auto drop_front = [&] {
            ready_bytes_ -= std::min<std::uint64_t>(
                ready_bytes_, static_cast<std::uint64_t>(std::max(0LL, ready_.front().stamp.size)));
            ready_.pop_front();
        };
        for (;;) {
            while (!ready_.empty() && ready_.front().key < key) drop_front();
            if (!ready_.empty() || reader_done_) break;
            changed_.wait(lock);
        }
        // A front key larger than `key` means `key` was not wanted or was skipped, so nothing is
        // returned.
        if (!ready_.empty() && ready_.front().key == key) {
            taken = std::move(ready_.front());
            drop_front();
        }
    }
    // Wakes a reader waiting for the room this take may have made.
    changed_.notify_all();
    return taken;
}

}  // namespace mailhost
