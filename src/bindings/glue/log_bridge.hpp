// Forwards the library's native log records to Python's `logging`.
#pragma once

#include "bindings/glue/python.hpp"

namespace velunor::bindings {

// Creates the bridge (importing `logging`) and installs it as the process logger; the first
// installation sets the native maximum level to INFO. Returns false with the error pending when
// `logging` cannot be imported. `installed` tells whether this call installed it.
bool install_python_log_bridge(bool& installed);

// Called with the interpreter lock held by a thread about to give the lock up for native work,
// and again once it holds the lock back. Meanwhile records below the level of every Python logger
// (as it was when the work began) are dropped before their text is built, on any thread.
void begin_native_stretch() noexcept;
void end_native_stretch() noexcept;

// Registers with `atexit` the hook `mark_interpreter_finalizing` (bound to `module`, not added to
// its namespace), after which the bridge forwards nothing. Returns false with the error pending.
bool register_log_shutdown_hook(PyObject* module);

}  // namespace velunor::bindings
