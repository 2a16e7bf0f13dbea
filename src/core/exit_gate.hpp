// A gate that work of one kind passes while the process runs, closed by the exit hooks.
//
// Threads nobody joins (daemon threads of the host, detached refresh threads) may be inside this
// library's work when the process exits. exit() then runs the C exit handlers of the libraries the
// work uses and the destructors of static objects while those threads carry on, and the process
// crashes on its way out. So each such work item holds a pass of the gate from start to end, and an
// exit hook closes the gate: the work notices the stop at its next cancellation point, and the hook
// waits a bounded time until no pass is left. Work still holding a pass after that is abandoned:
// a thread that reaches a checkpoint afterwards sleeps until the process is gone instead of running
// into torn-down state. The thread that closed the gate is the one that goes on to run the exit;
// callers that must never put it to sleep (a static destructor parked there hangs the exit) ask
// for the sparing variants.
//
// A gate is never destroyed (`ExitGate::make`): threads use it while the process exits, after the
// destructors of static objects may have run.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace velunor::core {

class ExitGate {
public:
    // A new gate that lives until the process ends.
    [[nodiscard]] static ExitGate& make();

    ExitGate(const ExitGate&) = delete;
    ExitGate& operator=(const ExitGate&) = delete;

    // Counts a pass, whether or not the gate is closed: for work that checks the stop itself.
    void enter() noexcept;
    // Counts a pass unless the gate is closed (checked under the gate's lock, so that a closing that
    // found no pass never misses this one). True when counted.
    [[nodiscard]] bool try_enter() noexcept;
    // Ends a counted pass.
    void leave() noexcept;

    // The gate was closed: work should end at its next cancellation point.
    [[nodiscard]] bool stop_requested() const noexcept { return stop_.load(std::memory_order_acquire); }
    // Whether the calling thread is the one that closed the gate.
    [[nodiscard]] bool on_exit_thread() const noexcept;

    // Returns at once, unless a closing gave up waiting: then the calling thread sleeps until the
    // process is gone (with `spare_exit_thread`, the thread that closed the gate returns).
    void checkpoint(bool spare_exit_thread) const noexcept;
    // Sleeps until the process is gone, unless the calling thread is the one that closed the gate.
    void park_unless_exiting() const noexcept;

    // Closes the gate (the calling thread is the exiting one) and waits up to `limit` until no pass
    // is left. True when all ended; false when some were abandoned (also at once on a later call,
    // which does not wait again).
    [[nodiscard]] bool close_and_wait(std::chrono::milliseconds limit) noexcept;

    // For a forked child, where only the forking thread exists: the passes of the parent's other
    // threads are gone with them, and the gate's lock may have been held by one of them.
    void reset_after_fork() noexcept;

private:
    ExitGate() = default;

    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t active_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> abandoned_{false};
    std::atomic<bool> exit_thread_known_{false};
    std::atomic<pthread_t> exit_thread_{};
};

// Sleeps until the process is gone.
[[noreturn]] void park_until_exit() noexcept;

}  // namespace velunor::core
