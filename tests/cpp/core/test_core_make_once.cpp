// One-time process-wide values: made once for all threads, and safe for a host whose callers hold
// its lock (the same two rules as the table cells, see test_eop_tables.cpp).
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/make_once.hpp"
#include "fresh_process.hpp"
#include "host_lock_stand_in.hpp"

namespace velunor::core {
namespace {
namespace test_core_make_once {

TEST(CoreMakeOnce, ConcurrentFirstCallersShareOneValue) {
    std::atomic<int> made{0};
    std::vector<const std::string*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&, t] {
            seen[t] = &make_once_outside_host_lock([&] {
                ++made;
                return std::string("kept");
            });
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(made.load(), 1);
    for (const auto* value : seen) EXPECT_EQ(value, seen[0]);
    EXPECT_EQ(*seen[0], "kept");
}

// The value of one call site: the first call (from the loading thread) counts `loading` down and
// runs `inside` while it holds the one-time guard; later calls pass nothing.
const int& shared_value(std::latch* loading, void (*inside)()) {
    return make_once_outside_host_lock([=] {
        if (loading != nullptr) {
            loading->count_down();
            inside();
        }
        return 7;
    });
}

std::string lookup_during_make(void (*inside)()) {
    return testing::wait_during_hold([&](std::latch& loading) { shared_value(&loading, inside); },
                                       []() -> std::string {
                                           return shared_value(nullptr, nullptr) == 7 ? "" : "made again";
                                       });
}

// A value made by reading a file (the configuration) that logs a warning under its guard.
std::string make_records_leave_after_the_guard() {
    static testing::HostLogger logger;
    if (log::install_process_logger(&logger) != log::InstallResult::Installed) return "a logger was installed";
    log::set_max_level(log::MaxLevel::Info);
    const std::string failure =
        lookup_during_make([] { VELUNOR_LOG(log::Level::Warn, "velunor::config", "{} is not TOML", "configs.toml"); });
    if (!failure.empty()) return failure;
    return testing::compare_records(logger.records(), {"configs.toml is not TOML"});
}

std::string waiting_caller_gives_up_the_host_lock() {
    install_host_lock_hooks(&testing::kHostHooks);
    return lookup_during_make([] { const std::lock_guard host(testing::g_host); });
}

TEST(CoreMakeOnce, RecordsLeaveAfterTheGuard) { EXPECT_IN_FRESH_PROCESS(make_records_leave_after_the_guard); }

TEST(CoreMakeOnce, WaitingCallerGivesUpTheHostLock) { EXPECT_IN_FRESH_PROCESS(waiting_caller_gives_up_the_host_lock); }

}  // namespace test_core_make_once
}  // namespace
}  // namespace velunor::core
