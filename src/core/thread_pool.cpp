#include "core/thread_pool.hpp"
#include "core/thread_pool_hooks.hpp"
#include "core/inline_loops.hpp"

#include "core/interrupt.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

namespace velunor::core {
namespace {

// The library's own pool, for a process whose oneTBB state cannot be trusted (see the header).
// size() threads take part in a loop: the caller and size() - 1 workers. A loop is a Job on the
// caller's stack; the caller and any idle workers claim runs of its indices from one counter until
// none are left. A thread that waits for its own loop (the caller, or a worker whose item started a
// nested loop) only ever runs that loop's indices, so nested loops cannot deadlock and waiting
// threads never take up unrelated work.
class LocalPool {
public:
    // Starts up to `size` - 1 workers, as many as the operating system allows.
    explicit LocalPool(std::size_t size) {
        workers_.reserve(size > 0 ? size - 1 : 0);
        for (std::size_t i = 1; i < size; ++i) {
            try {
                workers_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;
            }
        }
    }

    // Only a pool that was never published is destroyed: a published pool lives until the process
    // ends (or is abandoned in a forked child, where its threads no longer exist).
    ~LocalPool() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_ready_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }

    LocalPool(const LocalPool&) = delete;
    LocalPool& operator=(const LocalPool&) = delete;

    std::size_t size() const noexcept { return workers_.size() + 1; }

    void run(std::size_t n, std::size_t grain, pool_detail::ChunkFunction chunk, void* body) {
        if (n == 0) return;
        if (workers_.empty() || n <= grain) {
            chunk(body, 0, n);
            return;
        }
        Job job(n, grain, chunk, body);
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back(&job);
        }
        work_ready_.notify_all();
        claim_all(job);
        {
            std::unique_lock lock(mutex_);
            withdraw(job);
            // A worker leaves the job only after its last claimed run has finished.
            job_left_.wait(lock, [&] { return job.helpers == 0; });
        }
        if (job.error) std::rethrow_exception(job.error);
    }

private:
    struct Job {
        Job(std::size_t n, std::size_t grain, pool_detail::ChunkFunction chunk, void* body)
            : n(n), grain(grain), chunk(chunk), body(body) {}

        std::size_t n;
        std::size_t grain;
        pool_detail::ChunkFunction chunk;
        void* body;
        std::atomic<std::size_t> next{0};
        std::size_t helpers = 0;  // workers taking part, guarded by the pool's mutex
        std::atomic<bool> failed{false};
        std::exception_ptr error;  // written once, by the thread that set `failed`
    };

    // Runs runs of the job's indices until none are left; the first exception stops further claims.
    static void claim_all(Job& job) noexcept {
        for (;;) {
            const std::size_t begin = job.next.fetch_add(job.grain, std::memory_order_relaxed);
            if (begin >= job.n) return;
            try {
                job.chunk(job.body, begin, std::min(begin + job.grain, job.n));
            } catch (...) {
                if (!job.failed.exchange(true, std::memory_order_acq_rel)) job.error = std::current_exception();
                job.next.store(job.n, std::memory_order_relaxed);
                return;
            }
        }
    }

    // Called with mutex_ held: a job with no indices left to claim is no longer offered.
    void withdraw(Job& job) {
        const auto found = std::find(jobs_.begin(), jobs_.end(), &job);
        if (found != jobs_.end()) jobs_.erase(found);
    }

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            // The newest job first: it is most often a nested loop that an older job waits for.
            Job& job = *jobs_.back();
            ++job.helpers;
            lock.unlock();
            claim_all(job);
            lock.lock();
            withdraw(job);
            if (--job.helpers == 0) job_left_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable job_left_;
    std::vector<Job*> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

thread_local bool t_inside_pool = false;
// Whether the calling thread is inside an isolated region (see pool_detail::run_isolated).
thread_local bool t_isolated = false;
// Whether loops started on the calling thread run inline (see InlineLoopsScope).
thread_local bool t_inline_loops = false;
std::atomic<void (*)()> g_outer_work_hook{nullptr};

// Marks the calling thread as isolated for the guard's lifetime.
class IsolatedScope {
public:
    IsolatedScope() noexcept : previous_(t_isolated) { t_isolated = true; }
    ~IsolatedScope() { t_isolated = previous_; }
    IsolatedScope(const IsolatedScope&) = delete;
    IsolatedScope& operator=(const IsolatedScope&) = delete;

private:
    bool previous_;
};

// Guards the pool's creation. Re-created in a forked child, since a thread of the parent may have
// held it at the moment of the fork.
std::mutex g_mutex;
// The configured size: the pool's number of threads once it exists, 0 before. A forked child
// keeps its parent's, and makes a pool of that size on first use.
std::atomic<std::size_t> g_size{0};
std::atomic<tbb::task_arena*> g_arena{nullptr};
// Kept reachable so that leak checkers see the process-lifetime control as held, not lost (an
// atomic, so the store is not dropped as dead).
std::atomic<tbb::global_control*> g_control{nullptr};
std::atomic<LocalPool*> g_local{nullptr};
// Set once this process has started creating a oneTBB pool; inherited by forked children.
std::atomic<bool> g_tbb_started{false};
// Whether this process runs its loops on a LocalPool: it was forked from one with a oneTBB pool.
std::atomic<bool> g_local_only{false};
std::atomic<std::size_t> g_hardware{0};

// Runs in the child of fork(), where only the forking thread exists. The parent's pool objects
// are abandoned, not destroyed: their threads are gone and their locks may be held for good.
void reset_after_fork() noexcept {
    t_inside_pool = false;
    t_isolated = false;
    t_inline_loops = false;
    new (&g_mutex) std::mutex;
    if (g_tbb_started.load(std::memory_order_relaxed)) g_local_only.store(true, std::memory_order_relaxed);
    g_arena.store(nullptr, std::memory_order_relaxed);
    g_control.store(nullptr, std::memory_order_relaxed);
    g_local.store(nullptr, std::memory_order_relaxed);
}

// Nothing is done before the fork or in the parent: a fork never waits for the pool's work.
[[maybe_unused]] const int g_fork_handlers = ::pthread_atfork(nullptr, nullptr, &reset_after_fork);

std::size_t default_count() { return hardware_threads(); }

// Starts `wanted` threads with the stack size oneTBB gives its workers, all alive at once, then
// lets them end. Returns how many the operating system started. oneTBB starts its workers lazily
// from inside worker threads, where a failed start aborts the process; checking first that the
// workers can exist keeps a pool that the system cannot hold from being made.
std::size_t startable_threads(std::size_t wanted) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    } gate;
    const auto wait_at_gate = [](void* arg) -> void* {
        Gate& g = *static_cast<Gate*>(arg);
        std::unique_lock lock(g.mutex);
        g.opened.wait(lock, [&] { return g.open; });
        return nullptr;
    };
    std::vector<pthread_t> started;
    started.reserve(wanted);
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) return 0;
    const std::size_t stack = tbb::global_control::active_value(tbb::global_control::thread_stack_size);
    if (stack > 0) ::pthread_attr_setstacksize(&attributes, stack);
    for (std::size_t i = 0; i < wanted; ++i) {
        pthread_t thread;
        if (::pthread_create(&thread, &attributes, +wait_at_gate, &gate) != 0) break;
        started.push_back(thread);
    }
    ::pthread_attr_destroy(&attributes);
    {
        const std::lock_guard lock(gate.mutex);
        gate.open = true;
    }
    gate.opened.notify_all();
    for (pthread_t thread : started) ::pthread_join(thread, nullptr);
    return started.size();
}

// Called with g_mutex held and no pool yet. With `exact`, a pool smaller than `count` is refused;
// otherwise the pool is as large as the system allows, down to the caller alone.
Status<PoolError> create_locked(std::size_t count, bool exact) {
    if (g_local_only.load(std::memory_order_relaxed)) {
        auto local = std::make_unique<LocalPool>(count);
        if (exact && local->size() < count) return Err{PoolError::WorkerStartFailed};
        g_size.store(local->size(), std::memory_order_relaxed);
        g_local.store(local.release(), std::memory_order_release);
        return Unit{};
    }
    const std::size_t workers = startable_threads(count - 1);
    if (workers < count - 1) {
        if (exact) return Err{PoolError::WorkerStartFailed};
        count = workers + 1;
    }
    g_tbb_started.store(true, std::memory_order_relaxed);
    // The arena and its global_control live until the process ends.
    g_control.store(new tbb::global_control(tbb::global_control::max_allowed_parallelism, count),
                    std::memory_order_release);
    auto* arena = new tbb::task_arena(static_cast<int>(count));
    arena->initialize();
    g_size.store(static_cast<std::size_t>(arena->max_concurrency()), std::memory_order_relaxed);
    g_arena.store(arena, std::memory_order_release);
    return Unit{};
}

// The pool, created first if needed: the arena, or else the local pool.
struct PoolHandle {
    tbb::task_arena* arena = nullptr;
    LocalPool* local = nullptr;
};

PoolHandle current() {
    return {g_arena.load(std::memory_order_acquire), g_local.load(std::memory_order_acquire)};
}

PoolHandle pool() {
    if (const PoolHandle p = current(); p.arena != nullptr || p.local != nullptr) return p;
    // Creation may take a while (it starts threads); a Python caller waits for it without the
    // interpreter lock.
    const HostLockReleased outside_host;
    const std::lock_guard lock(g_mutex);
    if (const PoolHandle p = current(); p.arena != nullptr || p.local != nullptr) return p;
    // A forked child makes its parent's size; otherwise the default size.
    const std::size_t configured = g_size.load(std::memory_order_relaxed);
    try {
        static_cast<void>(create_locked(configured != 0 ? configured : default_count(), false));
    } catch (const std::exception&) {
        // Out of memory for the pool's bookkeeping: the last resort below runs loops serially.
    }
    if (PoolHandle p = current(); p.arena != nullptr || p.local != nullptr) return p;
    auto* serial = new LocalPool(1);
    g_size.store(1, std::memory_order_relaxed);
    g_local.store(serial, std::memory_order_release);
    return {nullptr, serial};
}

std::size_t auto_grain(std::size_t n, std::size_t threads) { return std::max<std::size_t>(1, n / (8 * threads)); }

}  // namespace

std::string display(PoolError error) {
    switch (error) {
        case PoolError::AlreadyInitialized:
            return "The global thread pool has already been initialized.";
        case PoolError::InsidePool:
            return "The current thread is already part of another thread pool.";
        case PoolError::WorkerStartFailed:
            return "The operating system failed to start a worker thread.";
        case PoolError::CountAboveLimit:
            return fmt::format("The thread count exceeds the limit {} ({} x {} hardware threads, at most {}).",
                               thread_count_limit(), kThreadsPerProcessorLimit, hardware_threads(),
                               kThreadCountCeiling);
    }
    return {};
}

std::size_t hardware_threads() {
    // Read once: a forked child whose oneTBB state is abandoned still has the parent's answer.
    std::size_t n = g_hardware.load(std::memory_order_relaxed);
    if (n == 0) {
        const int reported = tbb::info::default_concurrency();
        n = reported > 0 ? static_cast<std::size_t>(reported) : 1;
        g_hardware.store(n, std::memory_order_relaxed);
    }
    return n;
}

std::size_t thread_count_limit() {
    return std::min(kThreadsPerProcessorLimit * hardware_threads(), kThreadCountCeiling);
}

Status<PoolError> init_thread_pool(std::uint64_t count) {
    if (t_inside_pool) return Err{PoolError::InsidePool};
    if (count > thread_count_limit()) return Err{PoolError::CountAboveLimit};
    if (g_size.load(std::memory_order_relaxed) != 0) return Err{PoolError::AlreadyInitialized};
    const HostLockReleased outside_host;
    const std::lock_guard lock(g_mutex);
    if (g_size.load(std::memory_order_relaxed) != 0) return Err{PoolError::AlreadyInitialized};
    try {
        return create_locked(count == 0 ? default_count() : static_cast<std::size_t>(count), true);
    } catch (const std::exception&) {
        return Err{PoolError::WorkerStartFailed};
    }
}

// There is one pool, so a worker's own pool and the process-wide pool are the same.
std::size_t thread_count() {
    static_cast<void>(pool());
    return g_size.load(std::memory_order_relaxed);
}

PoolWorkScope::PoolWorkScope() noexcept : previous_(t_inside_pool) { t_inside_pool = true; }
PoolWorkScope::~PoolWorkScope() { t_inside_pool = previous_; }

bool inside_pool() noexcept { return t_inside_pool; }

InlineLoopsScope::InlineLoopsScope() noexcept : previous_(t_inline_loops) { t_inline_loops = true; }
InlineLoopsScope::~InlineLoopsScope() { t_inline_loops = previous_; }

bool loops_inline() noexcept { return t_inline_loops; }

namespace pool_detail {
namespace {

// Where a thread starts to wait for its loop: a thread that is not isolated there runs the test
// hook's outer work, as the scheduler may have it do.
void take_outer_work_if_offered() {
    // Outer work taken while waiting inside outer work taken while waiting is as far as it goes:
    // enough to meet a lock the thread already holds, bounded for a hook that takes no lock.
    static thread_local int depth = 0;
    void (*hook)() = g_outer_work_hook.load(std::memory_order_acquire);
    if (hook == nullptr || t_isolated || depth >= 2) return;
    ++depth;
    try {
        hook();
    } catch (...) {
        --depth;
        throw;
    }
    --depth;
}

// A loop started under an interrupt flag: each run of indices first checks the flag, then runs
// under it, whichever thread takes it.
struct InterruptibleLoop {
    ChunkFunction chunk;
    void* body;
    const InterruptFlag* flag;

    static void run_chunk(void* erased, std::size_t begin, std::size_t end) {
        const InterruptibleLoop& loop = *static_cast<const InterruptibleLoop*>(erased);
        if (loop.flag->raised()) throw Interrupted{};
        const InterruptScope interruptible(loop.flag);
        loop.chunk(loop.body, begin, end);
    }
};

}  // namespace

void run_loop(std::size_t n, Split split, ChunkFunction chunk, void* body) {
    const HostLockReleased outside_host;
    // Read once the host lock is given up, which is where a host makes its caller interruptible.
    InterruptibleLoop interruptible{chunk, body, current_interrupt_flag()};
    if (interruptible.flag != nullptr) {
        chunk = &InterruptibleLoop::run_chunk;
        body = &interruptible;
    }
    if (t_inline_loops) {
        if (n != 0) chunk(body, 0, n);
        return;
    }
    const PoolHandle p = pool();
    if (p.local != nullptr) {
        // A local pool's waiting threads run only their own loop's indices: isolated already.
        const IsolatedScope isolated;
        take_outer_work_if_offered();
        p.local->run(n, split == Split::OneByOne ? 1 : auto_grain(n, p.local->size()), chunk, body);
        return;
    }
    // Isolated inside the arena: an isolation the caller opened before entering the arena from
    // outside it is not relied on to carry over.
    p.arena->execute([&] {
        const IsolatedScope isolated;
        tbb::this_task_arena::isolate([&] {
            take_outer_work_if_offered();
            if (split == Split::OneByOne) {
                tbb::parallel_for(
                    tbb::blocked_range<std::size_t>(0, n, 1),
                    [&](const tbb::blocked_range<std::size_t>& r) { chunk(body, r.begin(), r.end()); },
                    tbb::simple_partitioner());
            } else {
                tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n),
                                  [&](const tbb::blocked_range<std::size_t>& r) { chunk(body, r.begin(), r.end()); });
            }
        });
    });
}

void run_isolated(void (*f)(void*), void* context) {
    const IsolatedScope isolated;
    // Isolated work is work done under a lock, on shared state: it runs to its end, and an
    // interrupt is answered by the loops around it.
    const InterruptScope not_interruptible(nullptr);
    // A local pool's waiting threads run only their own loop's indices: isolated already.
    if (g_local_only.load(std::memory_order_relaxed)) {
        f(context);
        return;
    }
    tbb::this_task_arena::isolate([&] { f(context); });
}

void set_outer_work_hook(void (*work)()) noexcept { g_outer_work_hook.store(work, std::memory_order_release); }

}  // namespace pool_detail
}  // namespace velunor::core
