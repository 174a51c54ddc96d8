#include "platform/base/releaser.h"

#include <system_error>

#include "platform/base/host_error.h"

namespace platform {

Releaser::~Releaser() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Releaser::post(std::function<void()> release) {
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable() && !stopping_) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
            }
        }
        if (thread_.joinable()) {
            queue_.push_back(std::move(release));
            release = nullptr;
        }
    }
    if (release) {
        release();
        return;
    }
    wake_.notify_one();
}

void Releaser::drain() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return queue_.empty() && !busy_; });
}

void Releaser::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, and nothing left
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
        if (queue_.empty()) done_.notify_all();
    }
}

}  // namespace platform
