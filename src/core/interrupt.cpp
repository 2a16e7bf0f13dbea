/*
 * Keeps the flag the calling thread answers to in thread-local state, which scopes save and
 * restore and the polls read.
 */
#include "core/interrupt.hpp"

namespace velunor::core {
namespace {

thread_local const InterruptFlag* t_flag = nullptr;
thread_local std::uint32_t t_polls = 0;

}  // namespace

const InterruptFlag* current_interrupt_flag() noexcept { return t_flag; }

const InterruptFlag* exchange_interrupt_flag(const InterruptFlag* flag) noexcept {
    const InterruptFlag* previous = t_flag;
    t_flag = flag;
    return previous;
}

InterruptScope::InterruptScope(const InterruptFlag* flag) noexcept : previous_(t_flag) { t_flag = flag; }

InterruptScope::~InterruptScope() { t_flag = previous_; }

bool interrupt_requested() noexcept {
    const InterruptFlag* flag = t_flag;
    return flag != nullptr && flag->raised();
}

void throw_if_interrupted() {
    if (interrupt_requested()) throw Interrupted{};
}

void poll_interrupt() {
    // Wrapping is harmless, as 2^32 is a multiple of 256; the count runs across loops, so a short
    // loop may end without a check.
    if ((++t_polls & 255U) == 0 && interrupt_requested()) throw Interrupted{};
}

}  // namespace velunor::core
