// Test hooks of the worker pool.
#pragma once

namespace velunor::core::pool_detail {

// When set, a thread that starts to wait for a loop outside an isolated region first calls `work`,
// standing for the outer work (another item of an enclosing loop, or of a loop another thread
// started) that the scheduler may hand a thread while it waits for its own loop. A lock held across
// such a loop then deadlocks every time instead of only on a busy machine. The pool isolates every
// loop, so the hook runs only if that isolation is lost. Null turns it off.
void set_outer_work_hook(void (*work)()) noexcept;

}  // namespace velunor::core::pool_detail
