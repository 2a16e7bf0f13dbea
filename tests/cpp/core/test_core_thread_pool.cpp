// The worker pool's loops and the host's lock.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/inline_loops.hpp"
#include "core/thread_pool.hpp"
#include "core/thread_pool_hooks.hpp"
#include "fresh_process.hpp"
#include "host_lock_stand_in.hpp"

namespace velunor::core {
namespace {
namespace test_core_thread_pool {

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

// Outer work is never handed to a thread that waits for a loop while it holds a lock, wherever the
// loop starts: on a thread outside the pool, inside an item of another loop, on a second thread
// while the first runs a loop of its own, or two loops deep. The pool's hook stands for the outer
// work the scheduler may hand a waiting thread that is not isolated.
thread_local bool t_holds_lock = false;
std::atomic<int> g_outer_work_under_lock{0};

std::string no_outer_work_under_a_lock() {
    pool_detail::set_outer_work_hook(+[] {
        if (t_holds_lock) g_outer_work_under_lock.fetch_add(1);
    });
    std::mutex lock;
    const auto locked_loop = [&] {
        const std::lock_guard guard(lock);
        t_holds_lock = true;
        parallel_for(64, [](std::size_t) { std::this_thread::sleep_for(std::chrono::microseconds(50)); });
        t_holds_lock = false;
    };
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"outside the pool", locked_loop},
        {"inside an item", [&] { parallel_for_each_task(8, [&](std::size_t i) { if (i == 3) locked_loop(); }); }},
        {"beside another thread's loop",
         [&] {
             std::thread other([] { parallel_for(256, [](std::size_t) { std::this_thread::sleep_for(std::chrono::microseconds(50)); }); });
             locked_loop();
             other.join();
         }},
        {"two loops deep",
         [&] { parallel_for_each_task(4, [&](std::size_t) { parallel_for_each_task(4, [&](std::size_t j) { if (j == 0) locked_loop(); }); }); }},
    };
    for (const auto& [name, run] : cases) {
        run();
        if (const int taken = g_outer_work_under_lock.exchange(0); taken != 0) {
            return std::string(name) + ": outer work taken " + std::to_string(taken) + " times under the lock";
        }
    }
    pool_detail::set_outer_work_hook(nullptr);
    return "";
}

TEST(CoreThreadPool, NoOuterWorkUnderALock) { EXPECT_IN_FRESH_PROCESS(no_outer_work_under_a_lock); }

// "" when `threads` threads took part in a loop at once: each of its items waits until `threads`
// items have started, so the loop ends only if that many threads run it together.
std::string all_threads_take_part(std::size_t threads) {
    std::atomic<std::size_t> arrived{0};
    std::mutex mutex;
    std::vector<std::thread::id> ids;
    parallel_for_each_task(threads, [&](std::size_t) {
        arrived.fetch_add(1);
        while (arrived.load() < threads) std::this_thread::yield();
        const std::lock_guard lock(mutex);
        ids.push_back(std::this_thread::get_id());
    });
    return ids.size() == threads ? "" : "the loop ran " + std::to_string(ids.size()) + " items";
}

// The loop contract: every index once, nested loops, and an item's exception reaching the caller.
std::string loops_keep_their_contract() {
    std::vector<std::size_t> sums(300, 0);
    parallel_for(sums.size(), [&](std::size_t i) {
        std::vector<std::size_t> inner(i + 1, 0);
        parallel_for(inner.size(), [&](std::size_t k) { inner[k] = k; });
        for (std::size_t k : inner) sums[i] += k;
    });
    for (std::size_t i = 0; i < sums.size(); ++i) {
        if (sums[i] != i * (i + 1) / 2) return "item " + std::to_string(i) + " summed " + std::to_string(sums[i]);
    }
    try {
        parallel_for(1000, [](std::size_t i) {
            if (i == 617) throw std::runtime_error("item 617");
        });
        return "the item's exception was lost";
    } catch (const std::runtime_error& error) {
        if (std::string(error.what()) != "item 617") return std::string("caught ") + error.what();
    }
    return "";
}

// Runs `check` in a forked child with a time limit; "" when it returned "", else what went wrong.
template <class Check>
std::string in_forked_child(Check check) {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::close(out[0]);
        ::alarm(20);  // a child stuck in the pool ends here instead of holding up the suite
        const std::string failure = check();
        if (!failure.empty()) static_cast<void>(::write(out[1], failure.data(), failure.size()));
        ::_exit(failure.empty() ? 0 : 1);
    }
    ::close(out[1]);
    std::string failure;
    char buffer[256];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) failure.append(buffer, got);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return "the child ended by signal " + std::to_string(WTERMSIG(status)) + " " + failure;
    return WEXITSTATUS(status) == 0 ? "" : "child: " + failure;
}

// A child forked while another thread keeps the pool busy inherits no usable workers; it gets a
// pool of the parent's size of its own, and the parent goes on with its pool.
std::string fork_while_the_pool_is_busy() {
    if (!init_thread_pool(4)) return "the pool was already running";
    std::atomic<bool> stop{false};
    std::thread busy([&] {
        std::vector<double> values(20000);
        while (!stop.load()) {
            parallel_for(values.size(), [&](std::size_t i) { values[i] = static_cast<double>(i) * 0.5; });
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the loops get going
    std::string failure;
    for (int round = 0; round < 3 && failure.empty(); ++round) {
        failure = in_forked_child([] {
            if (thread_count() != 4) return "the child's pool has " + std::to_string(thread_count()) + " threads";
            const Status<PoolError> again = init_thread_pool(2);
            if (again || again.error() != PoolError::AlreadyInitialized) return std::string("sized again");
            std::string text = all_threads_take_part(4);
            if (text.empty()) text = loops_keep_their_contract();
            // A grandchild gets a pool again.
            if (text.empty()) text = in_forked_child([] { return all_threads_take_part(4); });
            return text;
        });
    }
    stop.store(true);
    busy.join();
    if (failure.empty()) failure = all_threads_take_part(4);
    if (failure.empty()) failure = loops_keep_their_contract();
    return failure;
}

TEST(CoreThreadPool, ForkWhileThePoolIsBusy) {
#ifdef __SANITIZE_ADDRESS__
    // This compiler's AddressSanitizer runtime takes no lock of its allocator around fork() (it
    // intercepts vfork only): a child forked while the busy thread is inside its malloc can wait
    // on that lock for ever, which says nothing of the pool.
    GTEST_SKIP() << "fork() while another thread allocates is unsafe under this AddressSanitizer runtime";
#endif
    EXPECT_IN_FRESH_PROCESS(fork_while_the_pool_is_busy);
}

// A fork from inside a loop's item: the child's thread is no longer running pool work, and the
// child's loops run on a pool of its own.
std::string fork_inside_an_item() {
    if (!init_thread_pool(3)) return "the pool was already running";
    std::string failure;
    parallel_for_each_task(1, [&](std::size_t) {
        failure = in_forked_child([] {
            if (inside_pool()) return std::string("the child is still marked as running pool work");
            const Status<PoolError> again = init_thread_pool(2);
            if (again || again.error() != PoolError::AlreadyInitialized) {
                return "sizing again gave " + (again ? std::string("success") : display(again.error()));
            }
            return all_threads_take_part(3);
        });
    });
    return failure;
}

TEST(CoreThreadPool, ForkInsideAnItem) { EXPECT_IN_FRESH_PROCESS(fork_inside_an_item); }

// A count above the limit is refused and creates nothing: the pool can still be sized.
std::string count_above_the_limit_is_refused() {
    for (const std::uint64_t count : {std::uint64_t{thread_count_limit()} + 1, std::uint64_t{1} << 40,
                                      ~std::uint64_t{0}}) {
        const Status<PoolError> sized = init_thread_pool(count);
        if (sized || sized.error() != PoolError::CountAboveLimit) return "accepted " + std::to_string(count);
    }
    if (!init_thread_pool(2)) return "the pool could not be sized afterwards";
    return thread_count() == 2 ? "" : "the pool has " + std::to_string(thread_count()) + " threads";
}

TEST(CoreThreadPool, CountAboveTheLimitIsRefused) { EXPECT_IN_FRESH_PROCESS(count_above_the_limit_is_refused); }

// Under an InlineLoopsScope a loop (also one nested in it, and one of single tasks) runs every
// index on the thread that started it, in order; when the scope ends, loops are split over the
// pool again.
std::string loops_run_inline_under_the_scope() {
    if (!init_thread_pool(4)) return "the pool could not be sized";
    const auto caller = std::this_thread::get_id();
    std::string failures;
    // Each index takes a little while, so that a split loop surely hands some to the workers.
    const auto check = [&](const char* name, auto&& loop) {
        constexpr std::size_t kCount = 200;
        std::vector<std::thread::id> runner(kCount);
        std::vector<std::size_t> turn(kCount, kCount);
        std::atomic<std::size_t> next{0};
        loop([&](std::size_t i) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            runner[i] = std::this_thread::get_id();
            turn[i] = next++;
        });
        bool inline_in_order = next.load() == kCount;
        for (std::size_t i = 0; i < kCount; ++i) {
            inline_in_order = inline_in_order && runner[i] == caller && turn[i] == i;
        }
        if (!inline_in_order) failures += std::string(name) + " not inline\n";
    };
    {
        const InlineLoopsScope inline_loops;
        if (!loops_inline()) failures += "the scope is not seen\n";
        check("parallel_for", [](auto body) { parallel_for(200, body); });
        check("parallel_for_each_task", [](auto body) { parallel_for_each_task(200, body); });
        check("nested", [](auto body) {
            parallel_for(10, [&](std::size_t outer) {
                parallel_for(20, [&](std::size_t k) { body(outer * 20 + k); });
            });
        });
        {
            const InlineLoopsScope again;
        }
        if (!loops_inline()) failures += "an inner scope ended the outer one\n";
    }
    if (loops_inline()) failures += "the scope outlived its end\n";
    // Without the scope the loop is split again: two items that wait for each other both meet.
    std::atomic<int> arrived{0};
    std::atomic<int> met{0};
    parallel_for_each_task(2, [&](std::size_t) {
        ++arrived;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (arrived.load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        if (arrived.load() == 2) ++met;
    });
    if (met.load() != 2) failures += "the loop after the scope ran on one thread\n";
    return failures;
}

TEST(CoreThreadPool, LoopsRunInlineUnderTheScope) { EXPECT_IN_FRESH_PROCESS(loops_run_inline_under_the_scope); }

}  // namespace test_core_thread_pool
}  // namespace
}  // namespace velunor::core
