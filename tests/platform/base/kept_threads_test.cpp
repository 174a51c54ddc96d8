// Kept threads take tasks off the caller's thread, are used again for later tasks
// instead of new ones, refuse what none of them can take (the caller then works
// itself), and their end waits for the tasks under way.
#include "platform/base/kept_threads.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace {

TEST(KeptThreads, LaterTasksRunOnTheThreadsKeptAndNoneOnTheCallers) {
    platform::KeptThreads kept(2);
    std::mutex m;
    std::set<std::thread::id> seen;
    const auto caller = std::this_thread::get_id();
    for (int round = 0; round < 20; ++round) {
        std::promise<void> done;
        const std::function<void()> task = [&] {
            std::lock_guard lock(m);
            seen.insert(std::this_thread::get_id());
            done.set_value();
        };
        // Refused while both threads are still on their way back from the last task (the
        // caller would do it itself): asked again, a kept one takes it.
        while (!kept.run(task)) std::this_thread::yield();
        done.get_future().wait();
    }
    EXPECT_LE(seen.size(), 2u);
    EXPECT_EQ(seen.count(caller), 0u);
}

TEST(KeptThreads, ATaskNoThreadCanTakeIsRefusedAndTheEndWaitsForTasksUnderWay) {
    std::atomic<int> finished{0};
    {
        platform::KeptThreads kept(2);
        std::promise<void> release;
        std::shared_future<void> go = release.get_future().share();
        auto busy = [&, go] {
            go.wait();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++finished;
        };
        ASSERT_TRUE(kept.run(busy));
        ASSERT_TRUE(kept.run(busy));
        EXPECT_FALSE(kept.run([&] { ++finished; }));  // both busy, no third thread
        release.set_value();
    }
    EXPECT_EQ(finished, 2);
}

TEST(KeptThreads, AThrowingTaskIsLoggedAndTheThreadTakesTheNextOne) {
    platform::KeptThreads kept(1);
    std::promise<void> thrown;
    ASSERT_TRUE(kept.run([&] {
        thrown.set_value();
        throw std::runtime_error("failed");
    }));
    thrown.get_future().wait();
    std::promise<void> next;
    // The thread may still be on its way back to its wait: a refusal then is no fault.
    for (int i = 0; i < 1000 && !kept.run([&] { next.set_value(); }); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(next.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(KeptThreads, AForkedChildIsRefusedTheParentsParkedThreads) {
    platform::KeptThreads kept(2);
    std::promise<void> parked;
    ASSERT_TRUE(kept.run([&] { parked.set_value(); }));
    parked.get_future().wait();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit(kept.run([] {}) ? 1 : 0);  // taken, it would never run
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
