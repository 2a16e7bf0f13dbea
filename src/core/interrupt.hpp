// Stopping long computations on request (Ctrl-C in an interactive host).
//
// A host that wants a call to be stoppable gives the calling thread an InterruptFlag for the call
// (InterruptScope); something outside the computation (the Python bindings' SIGINT handler) raises
// the flag. Long loops poll it at a coarse interval and leave by throwing Interrupted. That is the
// one exception besides allocation failure that crosses core functions on purpose: a request to
// stop is not a failure of any subsystem, it has to leave loops nested at any depth (and the pool's
// workers, see thread_pool.hpp), and unwinding commits nothing, since work that can be stopped
// builds its results in locals and stores them only once complete. The host turns it into its own
// interrupt (KeyboardInterrupt).
//
// Only threads inside a scope can be stopped: work started by any other thread never sees the flag.
#pragma once

#include <atomic>
#include <cstdint>

namespace velunor::core {

// Thrown by the polls below when the calling thread's flag is raised. Not a std::exception, so
// that handlers that turn failures into error values do not swallow it.
struct Interrupted {};

// A request to stop; raising it is async-signal-safe.
class InterruptFlag {
public:
    void raise() noexcept { raised_.store(true, std::memory_order_relaxed); }
    void clear() noexcept { raised_.store(false, std::memory_order_relaxed); }
    [[nodiscard]] bool raised() const noexcept { return raised_.load(std::memory_order_relaxed); }

private:
    static_assert(std::atomic<bool>::is_always_lock_free, "raised from a signal handler");
    std::atomic<bool> raised_{false};
};

// The flag the calling thread's work answers to, or null.
[[nodiscard]] const InterruptFlag* current_interrupt_flag() noexcept;

// Makes `flag` (null: none) the calling thread's flag; returns the one it replaces.
const InterruptFlag* exchange_interrupt_flag(const InterruptFlag* flag) noexcept;

// Makes `flag` (null: none) the calling thread's flag for the scope's lifetime.
class InterruptScope {
public:
    explicit InterruptScope(const InterruptFlag* flag) noexcept;
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

private:
    const InterruptFlag* previous_;
};

// Whether the calling thread's flag is raised.
[[nodiscard]] bool interrupt_requested() noexcept;

// Throws Interrupted when the calling thread's flag is raised. For loops whose iterations take
// tens of microseconds or more; faster loops use InterruptPoll.
void throw_if_interrupted();

// The one-line poll: counts the calling thread's calls and reads its flag every 256th. For loops
// whose iterations take a microsecond or more (a call and a thread-local count each).
void poll_interrupt();

// A count-based poll for fast loops: reads the flag (found once, at construction) every `period`
// calls, so an iteration costs an increment and a compare.
class InterruptPoll {
public:
    // Suits iterations of about a microsecond: a check every millisecond or so.
    static constexpr std::uint32_t kDefaultPeriod = 1024;

    explicit InterruptPoll(std::uint32_t period = kDefaultPeriod) noexcept
        : flag_(current_interrupt_flag()), period_(period == 0 ? 1 : period), left_(period_) {}

    void operator()() {
        if (--left_ != 0) [[likely]] return;
        left_ = period_;
        if (flag_ != nullptr && flag_->raised()) throw Interrupted{};
    }

private:
    const InterruptFlag* flag_;
    std::uint32_t period_;
    std::uint32_t left_;
};

}  // namespace velunor::core
