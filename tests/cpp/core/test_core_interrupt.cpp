// Stopping work on request: the polls and the pool's loops under a thread's interrupt flag.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

#include "core/interrupt.hpp"
#include "core/thread_pool.hpp"

namespace velunor::core {
namespace {
namespace test_core_interrupt {

TEST(CoreInterrupt, PollsAnswerOnlyToTheCallingThreadsFlag) {
    InterruptFlag flag;
    flag.raise();
    EXPECT_FALSE(interrupt_requested());
    EXPECT_NO_THROW(throw_if_interrupted());
    {
        const InterruptScope scope(&flag);
        EXPECT_TRUE(interrupt_requested());
        EXPECT_THROW(throw_if_interrupted(), Interrupted);
        // Another thread, outside any scope, never sees it.
        bool seen_elsewhere = true;
        std::thread([&] { seen_elsewhere = interrupt_requested(); }).join();
        EXPECT_FALSE(seen_elsewhere);
        flag.clear();
        EXPECT_NO_THROW(throw_if_interrupted());
    }
    EXPECT_EQ(current_interrupt_flag(), nullptr);
}

TEST(CoreInterrupt, CountedPollReadsTheFlagOncePerPeriod) {
    InterruptFlag flag;
    const InterruptScope scope(&flag);
    InterruptPoll poll(4);
    flag.raise();
    poll();
    poll();
    poll();
    EXPECT_THROW(poll(), Interrupted);  // the fourth call reads the flag
    flag.clear();
    for (int i = 0; i < 8; ++i) poll();
}

TEST(CoreInterrupt, OneLinePollStopsWithinItsPeriod) {
    InterruptFlag flag;
    const InterruptScope scope(&flag);
    flag.raise();
    int calls = 0;
    EXPECT_THROW(
        for (;;) {
            ++calls;
            poll_interrupt();
        },
        Interrupted);
    EXPECT_LE(calls, 256);
}

// A loop whose item raises the flag stops taking runs of indices on every thread: far fewer than
// all items run, the rest are skipped, and the loop throws Interrupted to its caller.
TEST(CoreInterrupt, PoolLoopStopsOnceTheFlagIsRaised) {
    for (const bool one_by_one : {false, true}) {
        InterruptFlag flag;
        const InterruptScope scope(&flag);
        constexpr std::size_t kItems = 100'000;
        std::atomic<std::size_t> ran{0};
        const auto body = [&](std::size_t i) {
            if (i == 0) flag.raise();
            ran.fetch_add(1, std::memory_order_relaxed);
            // Work nested in an item answers to the loop's flag, also on a worker.
            EXPECT_EQ(current_interrupt_flag(), &flag);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        };
        if (one_by_one) {
            EXPECT_THROW(parallel_for_each_task(kItems, body), Interrupted);
        } else {
            EXPECT_THROW(parallel_for(kItems, body), Interrupted);
        }
        EXPECT_LT(ran.load(), kItems / 2) << (one_by_one ? "one by one" : "auto");
    }
}

// A raised flag of one thread does not stop the loops other threads start.
TEST(CoreInterrupt, PoolLoopOfAnotherThreadRunsToTheEnd) {
    InterruptFlag flag;
    flag.raise();
    const InterruptScope scope(&flag);
    std::atomic<std::size_t> ran{0};
    std::thread([&] { parallel_for(1000, [&](std::size_t) { ran.fetch_add(1); }); }).join();
    EXPECT_EQ(ran.load(), 1000U);
    // Without a flag the loop of this thread runs to the end too.
    const InterruptScope none(nullptr);
    ran = 0;
    parallel_for(1000, [&](std::size_t) { ran.fetch_add(1); });
    EXPECT_EQ(ran.load(), 1000U);
}

// Isolated work (done under a lock, on shared state) is not stopped part-way.
TEST(CoreInterrupt, IsolatedLoopRunsToItsEnd) {
    InterruptFlag flag;
    flag.raise();
    const InterruptScope scope(&flag);
    std::atomic<std::size_t> ran{0};
    isolate([&] { parallel_for(1000, [&](std::size_t) { ran.fetch_add(1); }); });
    EXPECT_EQ(ran.load(), 1000U);
    EXPECT_EQ(current_interrupt_flag(), &flag);
}

}  // namespace test_core_interrupt
}  // namespace
}  // namespace velunor::core
