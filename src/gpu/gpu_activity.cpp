#include "gpu/gpu_activity.hpp"

#include <pthread.h>

#include "core/exit_gate.hpp"

namespace velunor::gpu::activity {
namespace {

core::ExitGate& gate() noexcept {
    static core::ExitGate& instance = core::ExitGate::make();
    return instance;
}

// How deeply the calling thread's admitted activities nest.
thread_local int t_depth = 0;

void reset_after_fork() noexcept { gate().reset_after_fork(); }

[[maybe_unused]] const int g_fork_handler = ::pthread_atfork(nullptr, nullptr, &reset_after_fork);

}  // namespace

Activity::Activity() noexcept {
    checkpoint();
    if (gate().try_enter()) {
        ++t_depth;
        admitted_ = true;
        return;
    }
    // Refused. An inner step returns the refusal to its outer step, which stops when it ends.
    if (t_depth == 0) gate().park_unless_exiting();
}

Activity::~Activity() {
    if (!admitted_) return;
    --t_depth;
    gate().leave();
    if (t_depth == 0 && gate().stop_requested()) gate().park_unless_exiting();
}

bool stop_requested() noexcept { return gate().stop_requested(); }

void park_if_stopped() noexcept {
    if (gate().stop_requested()) gate().park_unless_exiting();
}

void checkpoint() noexcept { gate().checkpoint(true); }

bool stop_and_wait(std::chrono::milliseconds limit) noexcept { return gate().close_and_wait(limit); }

}  // namespace velunor::gpu::activity
