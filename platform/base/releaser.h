#pragma once
// Lets go of what a finished job leaves on a thread of its own, in the order given,
// so that its caller goes on meanwhile: removing a work folder, closing files whose
// last close frees many pages. Nothing is lost if the process dies first: what is
// posted is only ever removal. drain() and the destructor wait until all is done.
// Waking the thread costs the caller about as much as a small release, so a busy
// caller's posts are let go of in batches, each at most kLinger after it was posted.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class Releaser {
  public:
    Releaser() = default;
    ~Releaser();
    Releaser(const Releaser&) = delete;
    Releaser& operator=(const Releaser&) = delete;

    // Runs `release` later, off the caller's thread; at once when no thread can be had.
    void post(std::function<void()> release);
    // Returns when everything posted so far has run.
    void drain();

    static constexpr size_t kBatch = 8;
    static constexpr std::chrono::milliseconds kLinger{50};

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::function<void()>> queue_;
    bool busy_ = false;
    bool asleep_ = false;  // waiting with no time limit: only a post wakes it
    int draining_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace platform
