/*
 * Both lock requests run through parking_at_exit, which turns a forced unwinding into the endless
 * sleep defined here.
 */
#include "bindings/glue/interpreter_lock.hpp"

#include <chrono>
#include <thread>

namespace velunor::bindings {

void park_thread_for_exit() noexcept {
    // Each sleep ends after an hour, and returning would break [[noreturn]], hence the loop.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void restore_interpreter_lock(PyThreadState* state) noexcept {
    parking_at_exit([state] { PyEval_RestoreThread(state); });
}

PyGILState_STATE ensure_interpreter_lock() noexcept {
    return parking_at_exit([] { return PyGILState_Ensure(); });
}

}  // namespace velunor::bindings
