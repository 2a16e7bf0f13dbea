#include "core/thread_pool.hpp"

#include <atomic>
#include <exception>
#include <mutex>

#include <tbb/global_control.h>
#include <tbb/info.h>

namespace velunor::core {
namespace {

thread_local bool t_inside_pool = false;
std::mutex g_mutex;
std::atomic<tbb::task_arena*> g_arena{nullptr};
// Kept reachable so that leak checkers see the process-lifetime control as held, not lost (an
// atomic, so the store is not dropped as dead).
std::atomic<tbb::global_control*> g_control{nullptr};

// Called with g_mutex held. The arena and its global_control live until the process ends.
tbb::task_arena* create_locked(std::size_t count) {
    g_control.store(new tbb::global_control(tbb::global_control::max_allowed_parallelism, count),
                    std::memory_order_release);
    auto* arena = new tbb::task_arena(static_cast<int>(count));
    arena->initialize();
    g_arena.store(arena, std::memory_order_release);
    return arena;
}

std::size_t default_count() {
    int n = tbb::info::default_concurrency();
    return n > 0 ? static_cast<std::size_t>(n) : 1;
}

}  // namespace

std::string display(PoolError error) {
    switch (error) {
        case PoolError::AlreadyInitialized:
            return "The global thread pool has already been initialized.";
        case PoolError::InsidePool:
            return "The current thread is already part of another thread pool.";
        case PoolError::WorkerStartFailed:
            return "The operating system failed to start a worker thread.";
    }
    return {};
}

Status<PoolError> init_thread_pool(std::uint64_t count) {
    if (t_inside_pool) return Err{PoolError::InsidePool};
    std::lock_guard lock(g_mutex);
    if (g_arena.load(std::memory_order_acquire) != nullptr) return Err{PoolError::AlreadyInitialized};
    // TBB caps the worker count itself; a count of 0 asks for the default size.
    std::size_t n = count == 0 ? default_count() : static_cast<std::size_t>(std::min<std::uint64_t>(count, 1u << 16));
    try {
        create_locked(n);
    } catch (const std::exception&) {
        return Err{PoolError::WorkerStartFailed};
    }
    return Unit{};
}

tbb::task_arena& thread_pool() {
    if (auto* arena = g_arena.load(std::memory_order_acquire)) return *arena;
    std::lock_guard lock(g_mutex);
    if (auto* arena = g_arena.load(std::memory_order_acquire)) return *arena;
    return *create_locked(default_count());
}

// There is one pool, so a worker's own pool and the process-wide pool are the same.
std::size_t thread_count() { return static_cast<std::size_t>(thread_pool().max_concurrency()); }

PoolWorkScope::PoolWorkScope() noexcept : previous_(t_inside_pool) { t_inside_pool = true; }
PoolWorkScope::~PoolWorkScope() { t_inside_pool = previous_; }

bool inside_pool() noexcept { return t_inside_pool; }

}  // namespace velunor::core
