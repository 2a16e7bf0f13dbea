#include "data/download_shutdown.hpp"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <mutex>

namespace velunor::data::download_shutdown {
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

[[noreturn]] void park_until_exit() noexcept {
    for (;;) ::pause();
}

void stop_at_exit() noexcept { (void)stop_and_wait(kExitWait); }

}  // namespace

Activity::Activity() noexcept {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    ++r.active;
}

Activity::~Activity() {
    if (!counted_) return;
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    if (--r.active == 0) r.idle.notify_all();
}

bool stop_requested() noexcept { return g_stop.load(std::memory_order_acquire); }

void checkpoint() noexcept {
    if (g_abandoned.load(std::memory_order_acquire)) park_until_exit();
}

bool stop_and_wait(std::chrono::milliseconds limit) noexcept {
    g_stop.store(true, std::memory_order_release);
    if (g_abandoned.load(std::memory_order_acquire)) return false;
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    if (r.idle.wait_for(lock, limit, [&r] { return r.active == 0; })) return true;
    g_abandoned.store(true, std::memory_order_release);
    return false;
}

void install_exit_handler() noexcept {
    [[maybe_unused]] static const bool registered = std::atexit(&stop_at_exit) == 0;
}

}  // namespace velunor::data::download_shutdown
