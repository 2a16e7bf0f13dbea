#include "gpu/gpu_activity.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <new>

namespace velunor::gpu::activity {
namespace {

// The count of live activities. Never destroyed: threads use it while the process exits, after
// the destructors of static objects may have run.
struct Registry {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t active = 0;
};

Registry& registry() noexcept {
    static Registry* const instance = new Registry();
    return *instance;
}

std::atomic<bool> g_stop{false};
std::atomic<bool> g_abandoned{false};
// The thread that requested the stop: the one that goes on to run the exit.
std::atomic<bool> g_exit_thread_known{false};
std::atomic<pthread_t> g_exit_thread{};
// How deeply the calling thread's admitted activities nest.
thread_local int t_depth = 0;

bool on_exit_thread() noexcept {
    return g_exit_thread_known.load(std::memory_order_acquire) &&
           ::pthread_equal(g_exit_thread.load(std::memory_order_acquire), ::pthread_self()) != 0;
}

void park_unless_exiting() noexcept {
    if (on_exit_thread()) return;
    for (;;) ::pause();
}

// In a forked child only the forking thread exists: the activities of the parent's other threads
// are gone with them, and the registry's lock may have been held by one of them.
void reset_after_fork() noexcept {
    Registry& r = registry();
    new (&r.mutex) std::mutex;
    new (&r.idle) std::condition_variable;
    r.active = 0;
}

[[maybe_unused]] const int g_fork_handler = ::pthread_atfork(nullptr, nullptr, &reset_after_fork);

}  // namespace

Activity::Activity() noexcept {
    checkpoint();
    {
        Registry& r = registry();
        const std::lock_guard lock(r.mutex);
        // Checked under the lock, so that a stop that found no activity never misses this one.
        if (!g_stop.load(std::memory_order_acquire)) {
            ++r.active;
            ++t_depth;
            admitted_ = true;
            return;
        }
    }
    // Refused. An inner step returns the refusal to its outer step, which stops when it ends.
    if (t_depth == 0) park_unless_exiting();
}

Activity::~Activity() {
    if (!admitted_) return;
    --t_depth;
    {
        Registry& r = registry();
        const std::lock_guard lock(r.mutex);
        if (--r.active == 0) r.idle.notify_all();
    }
    if (t_depth == 0 && g_stop.load(std::memory_order_acquire)) park_unless_exiting();
}

bool stop_requested() noexcept { return g_stop.load(std::memory_order_acquire); }

void park_if_stopped() noexcept {
    if (g_stop.load(std::memory_order_acquire)) park_unless_exiting();
}

void checkpoint() noexcept {
    if (g_abandoned.load(std::memory_order_acquire)) park_unless_exiting();
}

bool stop_and_wait(std::chrono::milliseconds limit) noexcept {
    g_exit_thread.store(::pthread_self(), std::memory_order_release);
    g_exit_thread_known.store(true, std::memory_order_release);
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    g_stop.store(true, std::memory_order_release);
    if (g_abandoned.load(std::memory_order_acquire)) return false;
    if (r.idle.wait_for(lock, limit, [&r] { return r.active == 0; })) return true;
    g_abandoned.store(true, std::memory_order_release);
    return false;
}

}  // namespace velunor::gpu::activity
