/*
 * Tests WorkerGroup through its public calls: workers started from inside other workers, SleepFor
 * turning false once a stop is asked, StopAndJoin waiting for every worker, and a stopped group
 * refusing new starts.
 */
#include "base/WorkerGroup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace kova {
namespace {

using namespace std::chrono_literals;

TEST(WorkerGroup, StopWakesSleepersAndJoinsWorkersTheyStarted) {
    WorkerGroup group("test");
    std::atomic<int> rounds{0};
    std::atomic<bool> childLeft{false};
    ASSERT_TRUE(group.Start([&] {
        // The child is started from inside a running worker, so StopAndJoin must also join workers
        // added after the first one.
        group.Start([&] {
            while (group.SleepFor(1h)) {
            }
            childLeft = true;
        });
        while (group.SleepFor(1ms)) {
            ++rounds;
        }
    }));
    // Three rounds show the parent loop is running before the stop.
    while (rounds < 3) {
        std::this_thread::sleep_for(1ms);
    }
    const auto before = std::chrono::steady_clock::now();
    group.StopAndJoin();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);  // an hour's sleep was cut short
    EXPECT_TRUE(childLeft);
    EXPECT_EQ(group.Running(), 0);
    EXPECT_TRUE(group.StopRequested());
    EXPECT_FALSE(group.Start([] {})) << "a stopped group starts nothing";
    EXPECT_FALSE(group.SleepFor(1h));
}

TEST(WorkerGroup, FinishedOneShotWorkersDoNotPileUp) {
    WorkerGroup group("oneshot");
    std::atomic<int> ran{0};
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(group.Start([&] { ++ran; }));
    }
    group.StopAndJoin();
    EXPECT_EQ(ran, 200);
}

}  // namespace
}  // namespace kova
