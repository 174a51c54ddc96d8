#pragma once
// Threads kept for the process, parked between tasks: work that is cut into small
// pieces thousands of times (a folder run's zip jobs) would otherwise start and end a
// thread for each piece, which costs more than many of the pieces themselves.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class KeptThreads {
  public:
    // At most `most` threads are kept; tasks beyond what they take are refused.
    explicit KeptThreads(size_t most);
    // Waits for the tasks under way, then ends the threads.
    ~KeptThreads();
    KeptThreads(const KeptThreads&) = delete;
    KeptThreads& operator=(const KeptThreads&) = delete;

    // Runs `task` on a parked thread, or on a new one while fewer than `most` are kept.
    // False when no thread can take it now (all busy, or the system starts no more): the
    // caller does the work itself. A task must not throw; one that does is logged.
    bool run(std::function<void()> task);

  private:
    void park();

    const size_t most_;
    const int owner_;  // the process that starts the threads (see this_process)
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    size_t idle_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace platform
