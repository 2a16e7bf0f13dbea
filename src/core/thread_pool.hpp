// The one process-wide worker pool on which every data-parallel loop runs. It is created once,
// either explicitly with a size or implicitly with one worker per logical processor, and never
// resized.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "core/host_lock.hpp"
#include "core/result.hpp"

namespace velunor::core {

enum class PoolError { AlreadyInitialized, InsidePool, WorkerStartFailed };

std::string display(PoolError error);

// Creates the pool with exactly `count` workers (0 means the default size).
Status<PoolError> init_thread_pool(std::uint64_t count);

// The number of workers of the pool, creating it with its default size first if needed.
std::size_t thread_count();

// The pool's arena, creating the pool with its default size first if needed.
tbb::task_arena& thread_pool();

// Marks the calling thread as running pool work for the guard's lifetime.
class PoolWorkScope {
public:
    PoolWorkScope() noexcept;
    ~PoolWorkScope();
    PoolWorkScope(const PoolWorkScope&) = delete;
    PoolWorkScope& operator=(const PoolWorkScope&) = delete;

private:
    bool previous_;
};

// Whether the calling thread is running work of the pool.
bool inside_pool() noexcept;

// Runs body(i) for every i in [0, n) on the pool; results land wherever body writes them, so
// callers that collect results write into slot i and keep input order. A Python entry releases
// the interpreter lock around the loop: workers that log take that lock to reach Python. A caller
// that still holds it gives it up for the loop, since it waits for those workers.
template <class Body>
void parallel_for(std::size_t n, Body&& body) {
    const HostLockReleased outside_host;
    thread_pool().execute([&] {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                              PoolWorkScope scope;
                              for (std::size_t i = r.begin(); i != r.end(); ++i) body(i);
                          });
    });
}

}  // namespace velunor::core
