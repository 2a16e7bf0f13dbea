// The worker pool's loops and the host's lock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "core/thread_pool.hpp"
#include "fresh_process.hpp"
#include "host_lock_stand_in.hpp"

namespace velunor::core {
namespace {

// A loop started by a thread that holds the host lock gives it up while it waits for the workers,
// which here take the host lock, as a worker that forwards a log record does.
std::string loop_gives_up_the_host_lock() {
    ::alarm(10);
    install_host_lock_hooks(&testing::kHostHooks);
    testing::g_host.lock();
    testing::t_holds_host = true;
    parallel_for(64, [](std::size_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // room for the workers to take part
        if (!testing::t_holds_host) {
            const std::lock_guard host(testing::g_host);
        }
    });
    const bool held_again = testing::t_holds_host;
    testing::t_holds_host = false;
    testing::g_host.unlock();
    return held_again ? "" : "the host lock was not taken back";
}

TEST(CoreThreadPool, LoopGivesUpTheHostLock) { EXPECT_IN_FRESH_PROCESS(loop_gives_up_the_host_lock); }

}  // namespace
}  // namespace velunor::core
