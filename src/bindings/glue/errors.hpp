// Failures at the Python boundary.
//
// Inside the binding layer a failure follows CPython's own convention: the function returns its
// failure value (nullptr, -1) with the Python exception pending on the thread. Every entry that
// CPython calls runs inside `guarded`, which also turns a native failure (a C++ exception, or an
// internal fault raised by `internal_fault`) into the library's internal-error exception, so
// nothing native ever crosses into the interpreter.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "bindings/glue/interpreter_lock.hpp"
#include "bindings/glue/python.hpp"

namespace velunor::bindings {

// Thrown by `internal_fault`; caught by the entry wrapper.
class InternalFault : public std::exception {
public:
    explicit InternalFault(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// The exception class of internal faults: derived from BaseException so that `except Exception`
// does not swallow it. Created once per process.
PyObject* internal_error_type();

// The exception class of integer refusals (integer_refusal.hpp): derived from OverflowError and
// ValueError, so callers that catch either keep working. Created once per process.
PyObject* integer_range_error_type();

// Prints the pending Python error (if any) and ends the current call with the internal-error
// exception carrying `message`.
[[noreturn]] void internal_fault(std::string message = "Python API call failed");

// Sets the internal-error exception with `message` as its single argument.
void raise_internal_error(std::string_view message) noexcept;

// After a CPython call that reported failure: makes sure an exception is pending, setting
// SystemError "attempted to fetch exception but none was set" when the interpreter left none.
void ensure_error_set() noexcept;

// Raises `type` with a UTF-8 message.
void raise(PyObject* type, std::string_view message) noexcept;

// TypeError "'{}' object cannot be cast as '{}'" naming the object's type and the target.
void raise_cast_error(PyObject* object, std::string_view target_name) noexcept;

// The `__qualname__` of an object's type, or "<failed to extract type name>".
std::string type_qualname(PyObject* object);

// Applies the argument-naming rule to the pending exception: a TypeError (exactly that type)
// becomes "argument '{name}': {message}" keeping the original cause; an integer refused by its
// conversion (negative for a count, or out of the parameter's range) becomes the ValueError
// "{name} must be ..., got {value}"; others pass unchanged.
void name_argument_error(std::string_view name) noexcept;
// The same for a property's setter: the TypeError names the setter's parameter, the refused
// integer names the property (`property` when not null, else the parameter).
void name_argument_error(std::string_view name, const char* property) noexcept;

// str() of an object as UTF-8; nullopt with the error pending when it fails.
bool object_str(PyObject* object, std::string& out);

// UTF-8 copy of a str object; false with the error pending when it fails.
bool str_to_utf8(PyObject* str, std::string& out);

// ---- the interpreter-lock depth and deferred reference releases -------------------------------

// How many guarded entries the calling thread is inside of; greater than zero means the thread
// holds the interpreter lock.
int held_lock_depth() noexcept;

// Releases a Python reference now when the thread holds the interpreter lock, otherwise queues
// it for the next thread that enters the library through a guarded entry.
void release_python_reference(PyObject* object) noexcept;

// Releases every queued reference; called by the entry wrapper.
void drain_pending_reference_releases() noexcept;

class LockDepthGuard {
public:
    LockDepthGuard() noexcept;
    ~LockDepthGuard();
    LockDepthGuard(const LockDepthGuard&) = delete;
    LockDepthGuard& operator=(const LockDepthGuard&) = delete;
};

// Runs a native computation with the interpreter lock released; the lock-depth count is zero
// meanwhile, so references dropped by it are queued rather than released. Taking the lock back
// after the interpreter began to shut down parks the thread (see interpreter_lock.hpp).
class AllowThreads {
public:
    AllowThreads() noexcept;
    ~AllowThreads();
    AllowThreads(const AllowThreads&) = delete;
    AllowThreads& operator=(const AllowThreads&) = delete;

private:
    int saved_depth_;
    PyThreadState* state_;
};

// Installs into the core the hooks through which a thread that holds the interpreter lock gives
// it up while it waits on one of the library's locks (core/host_lock.hpp); the same bookkeeping
// as AllowThreads.
void install_interpreter_lock_hooks() noexcept;

// Sets the Python exception a native failure stands for: MemoryError for an allocation that
// failed or a size no container can hold, the internal-error exception for anything else.
void report_native_failure(std::exception_ptr failure) noexcept;

// ---- interrupts raised inside a call ----------------------------------------------------------
//
// Python code that the library runs in the middle of a call (the handlers of a forwarded log
// record) may raise KeyboardInterrupt, SystemExit or another BaseException that is not an
// Exception; Ctrl-C in particular is delivered there whenever the signal arrives during a call
// that logs. Such an exception is a request to stop, not a failure of the record: it is kept for
// the calling thread's innermost call and raised by the entry wrapper when that call returns,
// instead of its result.

// Takes the pending exception and keeps it for the calling thread's current call. Returns false,
// leaving the exception pending, when the thread is not inside a call or already keeps one.
// Called with the interpreter lock held.
bool keep_interrupt_for_call() noexcept;

// Whether the calling thread keeps an interrupt for its current (innermost) call.
bool call_interrupted() noexcept;

// Counts the calls the thread is inside of, independently of the interpreter lock (a call that
// releases the lock is still the thread's call).
class CallScope {
public:
    CallScope() noexcept;
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

    // The call's kept interrupt, if any, becomes the pending exception (replacing any other).
    // True when it did; the call must then end with its failure value.
    bool raise_kept_interrupt() noexcept;
};

// The standard entry wrapper: every function CPython calls runs its body through this.
template <class Ret, class Body>
Ret guarded(Ret failure, Body&& body) noexcept {
    LockDepthGuard depth;
    CallScope call;
    Ret result = failure;
    try {
        result = body();
    } catch (abi::__forced_unwind&) {
        // Python code the body called was turned away by a finalizing interpreter; catch(...)
        // must not end this unwinding, and it cannot go on through this noexcept frame.
        park_thread_for_exit();
    } catch (...) {
        report_native_failure(std::current_exception());
        result = failure;
    }
    if (call.raise_kept_interrupt()) [[unlikely]] {
        if constexpr (std::is_same_v<Ret, PyObject*>) {
            if (result != nullptr) Py_DecRef(result);
        }
        return failure;
    }
    return result;
}

}  // namespace velunor::bindings
