#include "platform/base/kept_threads.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <system_error>

#include "platform/base/host_error.h"

namespace platform {

namespace {

// Which process this is, told without asking the system: a count of forks, raised in
// each child. A zip job hands its work to the kept threads, and asking for the process
// id each time was a system call per job. Where no fork handler can be set, the id.
std::atomic<int> forks{0};

int this_process() {
    static const bool counted = ::pthread_atfork(nullptr, nullptr, [] { ++forks; }) == 0;
    return counted ? forks.load() : -static_cast<int>(::getpid());
}

}  // namespace

KeptThreads::KeptThreads(size_t most) : most_(most), owner_(this_process()) {}

KeptThreads::~KeptThreads() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // A forked child that ends through exit() has none of its parent's threads to wait for.
    const bool ours = this_process() == owner_;
    for (auto& t : threads_) {
        if (ours)
            t.join();
        else
            t.detach();
    }
}

bool KeptThreads::run(std::function<void()> task) {
    // A forked child has none of the threads its parent parked here.
    if (this_process() != owner_) return false;
    std::unique_lock lock(mutex_);
    if (stopping_) return false;
    if (idle_ > tasks_.size()) {
        tasks_.push_back(std::move(task));
        lock.unlock();
        wake_.notify_one();
        return true;
    }
    if (threads_.size() >= most_) return false;
    tasks_.push_back(std::move(task));
    try {
        threads_.reserve(threads_.size() + 1);
        threads_.emplace_back([this] { park(); });
    } catch (const std::system_error&) {
        tasks_.pop_back();
        return false;
    } catch (const std::bad_alloc&) {
        tasks_.pop_back();
        return false;
    }
    return true;
}

void KeptThreads::park() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
        --idle_;
        if (tasks_.empty()) return;  // stopping, and nothing left
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        try {
            task();
        } catch (...) {
            log_caught("kept thread");
        }
        task = nullptr;  // what the task held goes before the next wait
        lock.lock();
    }
}

}  // namespace platform
