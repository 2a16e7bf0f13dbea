#include "bindings/glue/errors.hpp"
#include "bindings/glue/log_bridge.hpp"

#include <atomic>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "bindings/glue/integer_refusal.hpp"
#include "bindings/glue/interrupt_watch.hpp"
#include "core/host_lock.hpp"
#include "core/interrupt.hpp"

namespace velunor::bindings {
namespace {

// Read on every call into the library. The thread-locals of this library keep the default model
// for a library loaded at run time: a single initial-exec variable would put the library's whole
// thread-local block into the static TLS reserve, which other extensions loaded later (OpenMP
// runtimes, for one) need, and they then fail to import.
thread_local int t_held_lock_depth = 0;

std::mutex g_pending_mutex;
std::vector<PyObject*> g_pending;
std::atomic<bool> g_has_pending{false};

PyObject* g_internal_error = nullptr;
PyObject* g_integer_range_error = nullptr;

// How many entry wrappers the thread is inside of; unlike the lock depth, not cleared while a call
// runs without the interpreter lock.
thread_local int t_call_depth = 0;

// The interrupt kept for the thread's call at `depth` (the call that was innermost when it was
// raised); `type` is null when none is kept.
struct KeptInterrupt {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    int depth = 0;
};
thread_local KeptInterrupt t_interrupt;

}  // namespace

PyObject* internal_error_type() {
    // Only ever touched with the interpreter lock held, which serialises the creation.
    if (g_internal_error == nullptr) {
        g_internal_error = PyErr_NewExceptionWithDoc(
            "velunor.InternalError",
            "A failure inside the library's native code. It derives from BaseException so that "
            "handlers for Exception do not hide it; please report it.",
            PyExc_BaseException, nullptr);
    }
    return g_internal_error;
}

PyObject* integer_range_error_type() {
    // Only ever touched with the interpreter lock held, which serialises the creation.
    if (g_integer_range_error == nullptr) {
        PyObject* bases = PyTuple_Pack(2, PyExc_OverflowError, PyExc_ValueError);
        if (bases == nullptr) return nullptr;
        g_integer_range_error = PyErr_NewExceptionWithDoc(
            "velunor.IntegerRangeError",
            "An integer argument outside the range of its parameter, with the parameter's name in the "
            "message. It derives from both OverflowError (the interpreter's own error for an int that "
            "does not fit) and ValueError, so handlers written for either catch it.",
            bases, nullptr);
        Py_DecRef(bases);
    }
    return g_integer_range_error;
}

void raise_internal_error(std::string_view message) noexcept {
    PyObject* type = internal_error_type();
    if (type == nullptr) return;  // the creation failure is pending instead
    PyObject* text = PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size()));
    if (text == nullptr) return;
    PyErr_SetObject(type, text);
    Py_DecRef(text);
}

void internal_fault(std::string message) {
    if (PyErr_Occurred() != nullptr) PyErr_Print();
    throw InternalFault(std::move(message));
}

void report_native_failure(std::exception_ptr failure) noexcept {
    try {
        std::rethrow_exception(failure);
    } catch (const InternalFault& fault) {
        raise_internal_error(fault.what());
    } catch (const core::Interrupted&) {
        raise_call_interrupted();
    } catch (const std::bad_alloc&) {
        // Also std::bad_array_new_length, an array size beyond what can be allocated.
        if (PyErr_Occurred() != nullptr) PyErr_Print();
        PyErr_NoMemory();
    } catch (const std::length_error&) {
        // The standard containers throw it for a size beyond their max_size(): like an array size
        // that cannot be allocated, memory that cannot be had, as Python itself reports it
        // (`[0] * sys.maxsize`).
        if (PyErr_Occurred() != nullptr) PyErr_Print();
        PyErr_NoMemory();
    } catch (const std::exception& error) {
        if (PyErr_Occurred() != nullptr) PyErr_Print();
        raise_internal_error(error.what());
    } catch (...) {
        if (PyErr_Occurred() != nullptr) PyErr_Print();
        raise_internal_error("native failure of unknown kind");
    }
}

void ensure_error_set() noexcept {
    if (PyErr_Occurred() == nullptr) {
        PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    }
}

void raise(PyObject* type, std::string_view message) noexcept {
    PyObject* text = PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size()));
    if (text == nullptr) return;
    PyErr_SetObject(type, text);
    Py_DecRef(text);
}

bool str_to_utf8(PyObject* str, std::string& out) {
    PyObject* bytes = PyUnicode_AsUTF8String(str);
    if (bytes == nullptr) return false;
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(bytes, &data, &size) != 0) {
        Py_DecRef(bytes);
        return false;
    }
    out.assign(data, static_cast<std::size_t>(size));
    Py_DecRef(bytes);
    return true;
}

bool object_str(PyObject* object, std::string& out) {
    PyObject* text = PyObject_Str(object);
    if (text == nullptr) return false;
    bool ok = str_to_utf8(text, out);
    Py_DecRef(text);
    return ok;
}

std::string type_qualname(PyObject* object) {
    PyObject* name = PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__qualname__");
    std::string result;
    if (name == nullptr || !PyUnicode_Check(name) || !str_to_utf8(name, result)) {
        PyErr_Clear();
        result = "<failed to extract type name>";
    }
    Py_XDECREF(name);
    return result;
}

void raise_cast_error(PyObject* object, std::string_view target_name) noexcept {
    std::string message = "'";
    message += type_qualname(object);
    message += "' object cannot be cast as '";
    message += target_name;
    message += "'";
    raise(PyExc_TypeError, message);
}

// ---- integers ------------------------------------------------------------------------------------

namespace {

// The last integer refusal raised on this thread: its rule with the value ("must be at most 255,
// got 256") and the message it was raised with. name_argument_error recognises the refusal by its
// type and exact message, so a stale entry can never rename another error.
struct IntegerRefusal {
    std::string rule;
    std::string message;
};
thread_local IntegerRefusal t_integer_refusal;

}  // namespace

bool rename_integer_refusal(std::string_view name, PyObject* type, PyObject* value) {
    if (type == nullptr || type != g_integer_range_error || t_integer_refusal.message.empty() || value == nullptr) {
        return false;
    }
    std::string message;
    if (!object_str(value, message)) {
        PyErr_Clear();
        return false;
    }
    if (message != t_integer_refusal.message) return false;
    std::string text(name);
    text += ' ';
    text += t_integer_refusal.rule;
    t_integer_refusal = IntegerRefusal{};
    raise(type, text);
    return true;
}

void raise_integer_refusal(PyObject* number, std::string rule) noexcept {
    std::string shown;
    if (object_str(number, shown)) {
        rule += ", got ";
        rule += shown;
    } else {
        PyErr_Clear();  // an int too long for its text (the interpreter's digit limit)
    }
    t_integer_refusal.message = "value " + rule;
    t_integer_refusal.rule = std::move(rule);
    PyObject* type = integer_range_error_type();
    if (type == nullptr) return;  // the creation failure is pending instead
    raise(type, t_integer_refusal.message);
}

void name_argument_error(std::string_view name) noexcept { name_argument_error(name, nullptr); }

// A TypeError (exactly that type) becomes "argument '{name}': {message}" keeping the original
// cause; the IntegerRangeError of a refused integer becomes "{property or name} {rule}, got {value}";
// others pass unchanged.
void name_argument_error(std::string_view name, const char* property) noexcept {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (type != nullptr && type == g_integer_range_error) {
        PyErr_NormalizeException(&type, &value, &traceback);
        if (rename_integer_refusal(property != nullptr ? std::string_view(property) : name, type, value)) {
            Py_XDECREF(type);
            Py_XDECREF(value);
            Py_XDECREF(traceback);
            return;
        }
    }
    if (type != PyExc_TypeError) {
        PyErr_Restore(type, value, traceback);
        return;
    }
    PyErr_NormalizeException(&type, &value, &traceback);
    std::string message;
    if (!object_str(value, message)) {
        PyErr_WriteUnraisable(nullptr);
        std::string type_name;
        PyObject* qualname = PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(value)), "__qualname__");
        if (qualname != nullptr && PyUnicode_Check(qualname) && str_to_utf8(qualname, type_name)) {
            message = "<unprintable " + type_name + " object>";
        } else {
            PyErr_Clear();
            message = "<unprintable object>";
        }
        Py_XDECREF(qualname);
    }
    std::string text = "argument '";
    text += name;
    text += "': ";
    text += message;
    PyObject* py_text = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    PyObject* replacement = py_text ? PyObject_CallFunctionObjArgs(PyExc_TypeError, py_text, nullptr) : nullptr;
    Py_XDECREF(py_text);
    if (replacement == nullptr) {
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
        return;  // the failure to build the replacement is pending
    }
    // The cause carries over (PyException_SetCause steals it and suppresses the context).
    PyException_SetCause(replacement, PyException_GetCause(value));
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    PyErr_Restore(type, replacement, nullptr);
}

// ---- interrupts raised inside a call ----------------------------------------------------------

bool keep_interrupt_for_call() noexcept {
    if (t_call_depth == 0 || t_interrupt.type != nullptr) return false;
    PyErr_Fetch(&t_interrupt.type, &t_interrupt.value, &t_interrupt.traceback);
    if (t_interrupt.type == nullptr) return false;
    t_interrupt.depth = t_call_depth;
    return true;
}

bool call_interrupted() noexcept { return t_interrupt.type != nullptr && t_interrupt.depth >= t_call_depth; }

CallScope::CallScope() noexcept { ++t_call_depth; }

CallScope::~CallScope() { --t_call_depth; }

bool CallScope::raise_kept_interrupt() noexcept {
    // A call nested inside the one that was interrupted returns as usual; the interrupted call
    // raises it.
    if (t_interrupt.type == nullptr || t_interrupt.depth < t_call_depth) return false;
    PyErr_Restore(t_interrupt.type, t_interrupt.value, t_interrupt.traceback);  // replaces the call's own
    t_interrupt = KeptInterrupt{};
    return true;
}

// ---- lock depth and deferred releases ------------------------------------------------------------

int held_lock_depth() noexcept { return t_held_lock_depth; }

void release_python_reference(PyObject* object) noexcept {
    if (object == nullptr) return;
    if (t_held_lock_depth > 0) {
        Py_DecRef(object);
        return;
    }
    std::lock_guard lock(g_pending_mutex);
    g_pending.push_back(object);
    g_has_pending.store(true, std::memory_order_release);
}

void drain_pending_reference_releases() noexcept {
    if (!g_has_pending.load(std::memory_order_acquire)) return;
    std::vector<PyObject*> batch;
    {
        std::lock_guard lock(g_pending_mutex);
        batch.swap(g_pending);
        g_has_pending.store(false, std::memory_order_release);
    }
    for (PyObject* object : batch) Py_DecRef(object);
}

LockDepthGuard::LockDepthGuard() noexcept {
    ++t_held_lock_depth;
    drain_pending_reference_releases();
}

LockDepthGuard::~LockDepthGuard() { --t_held_lock_depth; }

AllowThreads::AllowThreads() noexcept : saved_depth_(t_held_lock_depth) {
    begin_native_stretch();
    t_held_lock_depth = 0;
    state_ = PyEval_SaveThread();
    begin_sigint_watch();
}

AllowThreads::~AllowThreads() {
    end_sigint_watch();
    restore_interpreter_lock(state_);
    end_native_stretch();
    t_held_lock_depth = saved_depth_;
}

namespace {

bool leave_interpreter_lock(core::HostLockToken& token) noexcept {
    if (t_held_lock_depth == 0) return false;
    token.saved_count = t_held_lock_depth;
    begin_native_stretch();
    t_held_lock_depth = 0;
    token.thread_state = PyEval_SaveThread();
    begin_sigint_watch();
    return true;
}

void reenter_interpreter_lock(const core::HostLockToken& token) noexcept {
    end_sigint_watch();
    restore_interpreter_lock(static_cast<PyThreadState*>(token.thread_state));
    end_native_stretch();
    t_held_lock_depth = token.saved_count;
}

constexpr core::HostLockHooks kInterpreterLockHooks{&leave_interpreter_lock, &reenter_interpreter_lock};

}  // namespace

void install_interpreter_lock_hooks() noexcept { core::install_host_lock_hooks(&kInterpreterLockHooks); }

}  // namespace velunor::bindings
