// Process-wide Python objects made on first use. A thread that finds another thread making the
// object waits without the interpreter lock, so that thread (and every other Python thread) can
// run meanwhile; the initialiser itself runs with the lock held.
#pragma once

#include <atomic>
#include <mutex>

#include "bindings/glue/python.hpp"

namespace velunor::bindings {

class InterpreterOnceCell {
public:
    // The value, creating it with `init` (new reference, or nullptr with the error pending) on
    // first use. Returns a borrowed reference, or nullptr with the initialiser's error pending.
    template <class Init>
    PyObject* get(Init&& init) {
        if (PyObject* value = value_.load(std::memory_order_acquire)) return value;
        return get_slow([&]() -> PyObject* { return init(); });
    }

private:
    template <class Init>
    PyObject* get_slow(Init&& init);

    std::atomic<PyObject*> value_{nullptr};
    std::mutex guard_;
};

// Releases the interpreter lock (lock depth saved at zero) while waiting for `mutex`, then takes
// the lock back and releases queued references. Returns with both held.
class LockWithoutInterpreter {
public:
    explicit LockWithoutInterpreter(std::mutex& mutex);
    ~LockWithoutInterpreter() { mutex_.unlock(); }
    LockWithoutInterpreter(const LockWithoutInterpreter&) = delete;
    LockWithoutInterpreter& operator=(const LockWithoutInterpreter&) = delete;

private:
    std::mutex& mutex_;
};

template <class Init>
PyObject* InterpreterOnceCell::get_slow(Init&& init) {
    LockWithoutInterpreter lock(guard_);
    if (PyObject* value = value_.load(std::memory_order_acquire)) return value;
    PyObject* made = init();
    if (made != nullptr) value_.store(made, std::memory_order_release);
    return made;
}

// The abstract class collections.abc.Sequence, named in the errors of sequence conversions.
PyObject* sequence_abc_type();

// A new exception class ("_velunor.Name") deriving from `base`; a failure is an internal fault.
// Returns a new reference, meant to be kept in an InterpreterOnceCell.
PyObject* new_exception_type(const char* qualified_name, const char* doc, PyObject* base);

}  // namespace velunor::bindings
