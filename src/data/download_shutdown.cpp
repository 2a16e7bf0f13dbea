#include "data/download_shutdown.hpp"

#include <cstdlib>

#include "core/exit_gate.hpp"

namespace velunor::data::download_shutdown {
namespace {

core::ExitGate& gate() noexcept {
    static core::ExitGate& instance = core::ExitGate::make();
    return instance;
}

void stop_at_exit() noexcept { (void)stop_and_wait(kExitWait); }

}  // namespace

Activity::Activity() noexcept { gate().enter(); }

Activity::~Activity() {
    if (counted_) gate().leave();
}

bool stop_requested() noexcept { return gate().stop_requested(); }

// Every thread sleeps here once the work was abandoned, the exiting one too: it reaches a
// checkpoint only from download work it started itself, which must not run into torn-down state.
void checkpoint() noexcept { gate().checkpoint(false); }

bool stop_and_wait(std::chrono::milliseconds limit) noexcept { return gate().close_and_wait(limit); }

void install_exit_handler() noexcept {
    [[maybe_unused]] static const bool registered = std::atexit(&stop_at_exit) == 0;
}

}  // namespace velunor::data::download_shutdown
