// The exit gate: closing it refuses new passes, waits for the passes in flight up to its bound,
// and abandons them past it; the thread that closed it is the exiting one.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "core/exit_gate.hpp"

namespace velunor::core {
namespace {
namespace test_core_exit_gate {

using std::chrono::milliseconds;

TEST(ExitGateTest, ClosingWaitsForThePassesInFlight) {
    // A gate is never destroyed, as in the library: held in static storage, as the library holds
    // its gates, so the leak checker sees it reachable.
    static ExitGate& gate = ExitGate::make();
    ASSERT_TRUE(gate.try_enter());
    gate.enter();
    EXPECT_FALSE(gate.stop_requested());
    // A pass ends while the closing waits; the other ends only after it has looked once.
    std::promise<void> first_left;
    std::thread worker([&] {
        std::this_thread::sleep_for(milliseconds(50));
        gate.leave();
        first_left.set_value();
        std::this_thread::sleep_for(milliseconds(50));
        EXPECT_TRUE(gate.stop_requested());
        EXPECT_FALSE(gate.on_exit_thread());
        gate.leave();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(gate.close_and_wait(milliseconds(5'000)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(4'000));
    worker.join();
    first_left.get_future().get();
    EXPECT_TRUE(gate.on_exit_thread());
    // Closed: a checked pass is refused, a counted one still counts.
    EXPECT_FALSE(gate.try_enter());
    gate.enter();
    gate.leave();
    gate.checkpoint(false);  // nothing was abandoned: returns
}

TEST(ExitGateTest, PassesPastTheBoundAreAbandoned) {
    static ExitGate& gate = ExitGate::make();
    gate.enter();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(gate.close_and_wait(milliseconds(100)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(100));
    // A later closing does not wait again, even once the pass has ended.
    gate.leave();
    const auto again = std::chrono::steady_clock::now();
    EXPECT_FALSE(gate.close_and_wait(milliseconds(5'000)));
    EXPECT_LT(std::chrono::steady_clock::now() - again, milliseconds(1'000));
    // The exiting thread is spared when it asks to be; the other gates are untouched.
    gate.checkpoint(true);
    static ExitGate& other = ExitGate::make();
    EXPECT_FALSE(other.stop_requested());
    EXPECT_TRUE(other.try_enter());
    other.leave();
}

}  // namespace test_core_exit_gate
}  // namespace
}  // namespace velunor::core
