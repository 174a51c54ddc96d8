/*
 * Runs posted releases on one worker thread, which the first post starts, passing them through a
 * queue guarded by mutex_. The worker is woken only when it sleeps with no time limit or a batch
 * is full; otherwise its kLinger timeout picks the queue up. drain and the destructor make it take
 * the queue at once.
 */
#include "platform/base/releaser.h"

#include <system_error>

#include "platform/base/host_error.h"

namespace platform {

Releaser::~Releaser() {
    {
        std::lock_guard lock(mutex_);
        // The worker returns only when it finds the queue empty, so what is still queued runs
        // before the join.
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Releaser::post(std::function<void()> release) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        // Once stopping_ is set no worker is started, and a failed start leaves the release to run
        // on the caller's thread below.
        if (!thread_.joinable() && !stopping_) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
            }
        }
        if (thread_.joinable()) {
            queue_.push_back(std::move(release));
            release = nullptr;
            // In a burst, the posts after the first wake nothing until the eighth: the worker is
            // in its timed wait and takes them all then.
            wake = asleep_ || queue_.size() == kBatch;
            asleep_ = false;
        }
    }
    if (release) {
        release();
        return;
    }
    if (wake) wake_.notify_one();
}

void Releaser::drain() {
    std::unique_lock lock(mutex_);
    ++draining_;
    if (!queue_.empty()) wake_.notify_one();
    done_.wait(lock, [&] { return queue_.empty() && !busy_; });
    --draining_;
}

void Releaser::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // A batch gathers while posts come; the last of a burst waits at most kLinger.
        wake_.wait_for(lock, kLinger,
                       [&] { return stopping_ || draining_ > 0 || queue_.size() >= kBatch; });
        if (queue_.empty()) {
            if (stopping_) return;
            asleep_ = true;
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            asleep_ = false;
            continue;
        }
        while (!queue_.empty()) {
            auto release = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            try {
                release();
            } catch (...) {
                // Best effort: a later start removes what stays.
                log_caught("releaser");
            }
            release = nullptr;  // what the job held goes here, off the lock too
            lock.lock();
            busy_ = false;
        }
        done_.notify_all();
    }
}

}  // namespace platform
