// The one process-wide worker pool on which every data-parallel loop runs. It is created once,
// either explicitly with a size or implicitly with one worker per logical processor, and never
// resized.
//
// The pool is oneTBB's, except in a process forked from one whose oneTBB pool had started: the
// child inherits oneTBB's scheduler state without its threads (and possibly with its internal
// locks held by threads that no longer exist), so there the loops run on threads of the
// library's own, a pool of the same size. Callers see the same contract either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "core/host_lock.hpp"
#include "core/result.hpp"

namespace velunor::core {

enum class PoolError { AlreadyInitialized, InsidePool, WorkerStartFailed, CountAboveLimit };

std::string display(PoolError error);

// Logical processors available to the process (the default pool size).
std::size_t hardware_threads();

// The largest count init_thread_pool accepts: kThreadsPerProcessorLimit workers per logical
// processor, at most kThreadCountCeiling. More threads than that only add switching and memory,
// and a count far beyond it can exhaust the operating system's thread limit.
inline constexpr std::size_t kThreadsPerProcessorLimit = 64;
inline constexpr std::size_t kThreadCountCeiling = 4096;
std::size_t thread_count_limit();

// Creates the pool with exactly `count` workers (0 means the default size). Fails without creating
// anything when the count is above thread_count_limit() or the operating system cannot start that
// many threads.
Status<PoolError> init_thread_pool(std::uint64_t count);

// The number of workers of the pool, creating it with its default size first if needed.
std::size_t thread_count();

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

namespace pool_detail {

// How a loop's indices are handed out: in runs the pool sizes itself, or one index at a time.
enum class Split { Auto, OneByOne };

using ChunkFunction = void (*)(void* body, std::size_t begin, std::size_t end);

// Runs chunk(body, begin, end) over [0, n) on the pool; rethrows the first exception a chunk threw.
void run_loop(std::size_t n, Split split, ChunkFunction chunk, void* body);

// Runs f(context) so that, while it waits for pool work it started, the calling thread runs
// nothing but that work.
void run_isolated(void (*f)(void*), void* context);

template <class Body>
void run(std::size_t n, Split split, Body& body) {
    using B = std::remove_reference_t<Body>;
    run_loop(
        n, split,
        [](void* erased, std::size_t begin, std::size_t end) {
            PoolWorkScope scope;
            B& f = *static_cast<B*>(erased);
            for (std::size_t i = begin; i != end; ++i) f(i);
        },
        const_cast<void*>(static_cast<const void*>(std::addressof(body))));
}

}  // namespace pool_detail

// Runs body(i) for every i in [0, n) on the pool; results land wherever body writes them, so
// callers that collect results write into slot i and keep input order. A Python entry releases
// the interpreter lock around the loop: workers that log take that lock to reach Python. A caller
// that still holds it gives it up for the loop, since it waits for those workers.
template <class Body>
void parallel_for(std::size_t n, Body&& body) {
    pool_detail::run(n, pool_detail::Split::Auto, body);
}

// As parallel_for, but each index is a task of its own, handed out one at a time, for loops of
// few large and uneven items.
template <class Body>
void parallel_for_each_task(std::size_t n, Body&& body) {
    pool_detail::run(n, pool_detail::Split::OneByOne, body);
}

// Runs f() so that the calling thread, while it waits for pool work started inside f, takes up no
// other pool work (which might need a lock the caller holds).
template <class F>
void isolate(F&& f) {
    using G = std::remove_reference_t<F>;
    pool_detail::run_isolated([](void* erased) { (*static_cast<G*>(erased))(); },
                              const_cast<void*>(static_cast<const void*>(std::addressof(f))));
}

}  // namespace velunor::core
