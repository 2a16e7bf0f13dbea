// Taking the interpreter lock back, also while the interpreter shuts down.
//
// Once finalization has begun, a thread other than the finalizing one that asks for the
// interpreter lock never gets it: Python 3.11 ends the thread with pthread_exit, whose forced
// unwinding would run through this library's noexcept frames (or a catch(...) that ends without
// rethrowing) and abort the process; newer versions leave the thread hanging in the request.
// Every place where the library takes the lock back goes through the functions below, which stop
// that unwinding and park the thread until the process ends: the process is exiting, the thread
// never goes back into C++ or Python without the lock, and nothing is rethrown through a noexcept
// frame.
#pragma once

#include <cxxabi.h>

#include "bindings/glue/python.hpp"

namespace velunor::bindings {

// Never returns: the calling thread sleeps until the process ends.
[[noreturn]] void park_thread_for_exit() noexcept;

// PyEval_RestoreThread(state); a thread turned away by a finalizing interpreter is parked.
void restore_interpreter_lock(PyThreadState* state) noexcept;

// PyGILState_Ensure(); a thread turned away by a finalizing interpreter is parked.
PyGILState_STATE ensure_interpreter_lock() noexcept;

// Runs `call`, which calls into Python (Python code may give up the interpreter lock and ask for
// it again); a thread turned away by a finalizing interpreter meanwhile is parked here.
template <class Call>
decltype(auto) parking_at_exit(Call&& call) noexcept {
    try {
        return call();
    } catch (abi::__forced_unwind&) {
        park_thread_for_exit();
    }
}

}  // namespace velunor::bindings
