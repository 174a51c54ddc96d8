// The releaser runs what it is given off the caller's thread, in order, and nothing
// given is ever dropped: drain and the end of the releaser wait for all of it.
#include "platform/base/releaser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <vector>

namespace {

TEST(Releaser, RunsEverythingInOrderOffTheCallersThreadAndDrainWaitsForIt) {
    platform::Releaser releaser;
    std::mutex m;
    std::vector<int> order;
    std::atomic<bool> on_caller{false};
    const auto caller = std::this_thread::get_id();
    for (int i = 0; i < 50; ++i)
        releaser.post([&, i] {
            if (std::this_thread::get_id() == caller) on_caller = true;
            // Slow enough that the caller gets ahead of it.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::lock_guard lock(m);
            order.push_back(i);
        });
    releaser.drain();
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
    EXPECT_FALSE(on_caller);
}

TEST(Releaser, AFailingReleaseStopsNoneAfterItAndItsEndWaitsForThePending) {
    std::atomic<int> ran{0};
    {
        platform::Releaser releaser;
        releaser.post([] { throw std::runtime_error("cannot remove"); });
        for (int i = 0; i < 20; ++i)
            releaser.post([&] {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                ++ran;
            });
    }
    EXPECT_EQ(ran, 20);
}

// A lone post (a sent item's work folder) goes without a drain or a batch behind it.
TEST(Releaser, ALonePostIsLetGoOfWithoutADrain) {
    platform::Releaser releaser;
    for (int round = 0; round < 2; ++round) {  // the second after the thread slept
        std::atomic<bool> ran{false};
        releaser.post([&] { ran = true; });
        for (int i = 0; i < 1000 && !ran; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(ran) << "round " << round;
        std::this_thread::sleep_for(platform::Releaser::kLinger * 3);
    }
}

}  // namespace
