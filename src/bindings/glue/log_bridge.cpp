#include "bindings/glue/log_bridge.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bindings/glue/errors.hpp"
#include "bindings/glue/interpreter_lock.hpp"
#include "core/log.hpp"

namespace velunor::bindings {
namespace {

std::atomic<bool> g_interpreter_finalizing{false};

int python_level(log::Level level) {
    switch (level) {
        case log::Level::Error: return 40;
        case log::Level::Warn: return 30;
        case log::Level::Info: return 20;
        case log::Level::Debug: return 10;
        case log::Level::Trace: return 5;
    }
    return 0;
}

// Loggers by target, as an immutable tree published through one atomic pointer: readers take a
// snapshot without a lock; a writer copies the nodes on its target's path and swaps the root in.
// Entries are only ever added (one per target module path), so replaced nodes are few and are
// kept rather than reclaimed: a reader may still be walking them.
struct CacheNode {
    std::map<std::string, const CacheNode*, std::less<>> children;
    PyObject* logger = nullptr;  // strong reference, kept for the life of the process
};

template <class F>
void for_each_segment(std::string_view target, F&& f) {
    while (true) {
        std::size_t sep = target.find("::");
        f(target.substr(0, sep));
        if (sep == std::string_view::npos) return;
        target.remove_prefix(sep + 2);
    }
}

class LoggerCache {
public:
    PyObject* lookup(std::string_view target) const {
        const CacheNode* node = root_.load(std::memory_order_acquire);
        bool found = true;
        for_each_segment(target, [&](std::string_view segment) {
            if (!found) return;
            auto it = node->children.find(segment);
            if (it == node->children.end()) {
                found = false;
                return;
            }
            node = it->second;
        });
        return found ? node->logger : nullptr;
    }

    void store(std::string_view target, PyObject* logger) {
        Py_IncRef(logger);
        while (true) {
            const CacheNode* old_root = root_.load(std::memory_order_acquire);
            const CacheNode* new_root = with_entry(old_root, target, logger);
            if (root_.compare_exchange_strong(old_root, new_root, std::memory_order_acq_rel)) return;
        }
    }

private:
    static const CacheNode* with_entry(const CacheNode* node, std::string_view rest, PyObject* logger) {
        auto* copy = new CacheNode(*node);
        std::size_t sep = rest.find("::");
        std::string_view segment = rest.substr(0, sep);
        auto it = copy->children.find(segment);
        static const CacheNode kEmpty{};
        const CacheNode* child = it == copy->children.end() ? &kEmpty : it->second;
        if (sep == std::string_view::npos) {
            auto* leaf = new CacheNode(*child);
            leaf->logger = logger;
            copy->children[std::string(segment)] = leaf;
        } else {
            copy->children[std::string(segment)] = with_entry(child, rest.substr(sep + 2), logger);
        }
        return copy;
    }

    std::atomic<const CacheNode*> root_{new CacheNode()};
};

class PythonLogBridge final : public log::Logger {
public:
    explicit PythonLogBridge(PyObject* logging_module) : logging_(logging_module) {}
    // Only a bridge that lost the installation race is ever destroyed, with the lock held.
    ~PythonLogBridge() override { Py_DecRef(logging_); }

    bool enabled(log::Level level, std::string_view) const override {
        return !g_interpreter_finalizing.load(std::memory_order_relaxed) && log::passes(level, kCeiling);
    }

    void log(const log::Record& record) const override {
        if (!enabled(record.level, record.target)) return;
        // Records come from any thread, pool workers too: one that asks for the interpreter lock
        // after shutdown began, or whose handlers meet the shutdown, is parked (interpreter_lock.hpp).
        PyGILState_STATE gil = ensure_interpreter_lock();
        PyObject *saved_type = nullptr, *saved_value = nullptr, *saved_traceback = nullptr;
        PyErr_Fetch(&saved_type, &saved_value, &saved_traceback);

        forward(record);
        if (PyErr_Occurred() != nullptr) report_forwarding_failure();

        PyErr_Restore(saved_type, saved_value, saved_traceback);
        parking_at_exit([gil] { PyGILState_Release(gil); });
    }

    void flush() const override {}

private:
    // What a handler raised must not stay pending on this thread, where it would surface later in
    // unrelated code. A failure of `logging` (an Exception) is reported the way Python reports
    // errors it cannot raise. KeyboardInterrupt, SystemExit and the other BaseExceptions ask the
    // program to stop (Ctrl-C lands here when the signal arrives during a call that logs): the
    // thread's call raises it when it returns (a second one in the same call is reported, the
    // first is raised). A thread that is not inside a call (a worker of the pool or a background
    // thread) cannot tell whose call its record belongs to, so there it is reported too; Python
    // delivers Ctrl-C to the main thread only, never to those threads.
    static void report_forwarding_failure() {
        if (!PyErr_ExceptionMatches(PyExc_Exception) && keep_interrupt_for_call()) return;
        parking_at_exit([] { PyErr_WriteUnraisable(nullptr); });
    }

    // Python's logger of a target is cached, but its level is asked for every record, so a level
    // the program changes later is honoured in both directions. Each call that runs Python code
    // goes through `python`: Python code may give up the interpreter lock, and a thread turned
    // away when it asks for it back must stop right there, before the references held here would
    // be released without the lock.
    void forward(const log::Record& record) const {
        const auto python = [](auto&& call) { return parking_at_exit(call); };
        std::string name;
        name.reserve(record.target.size());
        for_each_segment(record.target, [&](std::string_view segment) {
            if (!name.empty()) name += '.';
            name += segment;
        });
        PyObject* cached = cache_.lookup(record.target);
        PyRef logger = PyRef::borrow(cached);
        if (!logger) {
            logger = PyRef::steal(python([&] {
                return PyObject_CallMethod(logging_, "getLogger", "s#", name.data(),
                                           static_cast<Py_ssize_t>(name.size()));
            }));
            if (!logger) return;
        }
        const int level = python_level(record.level);
        PyRef enabled =
            PyRef::steal(python([&] { return PyObject_CallMethod(logger.get(), "isEnabledFor", "i", level); }));
        if (!enabled) return;
        int is_enabled = python([&] { return PyObject_IsTrue(enabled.get()); });
        if (is_enabled < 0) return;
        if (is_enabled) {
            PyRef py_name = PyRef::steal(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
            PyRef py_level = PyRef::steal(PyLong_FromLong(level));
            PyRef py_file = record.file ? PyRef::steal(PyUnicode_FromStringAndSize(
                                              record.file->data(), static_cast<Py_ssize_t>(record.file->size())))
                                        : PyRef::borrow(Py_None);
            PyRef py_line = PyRef::steal(PyLong_FromUnsignedLong(record.line.value_or(0)));
            PyRef py_message = PyRef::steal(PyUnicode_FromStringAndSize(
                record.message.data(), static_cast<Py_ssize_t>(record.message.size())));
            PyRef no_args = PyRef::steal(python([] { return PyTuple_New(0); }));
            PyRef make = PyRef::steal(python([&] { return PyObject_GetAttrString(logger.get(), "makeRecord"); }));
            if (!py_name || !py_level || !py_file || !py_line || !py_message || !no_args || !make) return;
            PyRef python_record = PyRef::steal(python([&] {
                return PyObject_CallFunctionObjArgs(make.get(), py_name.get(), py_level.get(), py_file.get(),
                                                    py_line.get(), py_message.get(), no_args.get(), Py_None, Py_None,
                                                    Py_None, nullptr);
            }));
            if (!python_record) return;
            PyRef handled = PyRef::steal(
                python([&] { return PyObject_CallMethod(logger.get(), "handle", "O", python_record.get()); }));
            if (!handled) return;
        }
        if (cached == nullptr) cache_.store(record.target, logger.get());
    }

    static constexpr log::MaxLevel kCeiling = log::MaxLevel::Debug;  // TRACE never reaches Python
    PyObject* logging_;                                                 // kept for the life of the process
    mutable LoggerCache cache_;
};

PyObject* mark_interpreter_finalizing(PyObject*, PyObject*) {
    return guarded<PyObject*>(nullptr, []() -> PyObject* {
        g_interpreter_finalizing.store(true, std::memory_order_relaxed);
        Py_IncRef(Py_None);
        return Py_None;
    });
}

PyMethodDef g_mark_def{
    "mark_interpreter_finalizing", &mark_interpreter_finalizing, METH_NOARGS,
    "mark_interpreter_finalizing()\n--\n\n"
    "The atexit callback that marks the interpreter as finalizing, so that no log record emitted "
    "afterwards touches Python. The module initialisation registers it; it is an internal shutdown "
    "hook, not part of the public surface, and is not added to the module namespace."};

}  // namespace

bool install_python_log_bridge(bool& installed) {
    PyGILState_STATE gil = ensure_interpreter_lock();
    PyRef logging = PyRef::steal(PyImport_ImportModule("logging"));
    PyGILState_Release(gil);
    if (!logging) {
        std::string detail = "unknown error";
        PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
        PyErr_Fetch(&type, &value, &traceback);
        PyErr_NormalizeException(&type, &value, &traceback);
        if (value != nullptr && !object_str(value, detail)) PyErr_Clear();
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
        raise_internal_error("Failed to initialize python logging: " + detail);
        return false;
    }
    auto bridge = std::make_unique<PythonLogBridge>(logging.release());
    if (log::install_process_logger(bridge.get()) == log::InstallResult::Installed) {
        bridge.release();
        log::set_max_level(log::MaxLevel::Info);
        installed = true;
    } else {
        installed = false;
    }
    return true;
}

bool register_log_shutdown_hook(PyObject* module) {
    PyRef name = PyRef::steal(PyModule_GetNameObject(module));
    if (!name) return false;
    PyRef hook = PyRef::steal(PyCMethod_New(&g_mark_def, module, name.get(), nullptr));
    if (!hook) return false;
    PyRef atexit = PyRef::steal(PyImport_ImportModule("atexit"));
    if (!atexit) return false;
    PyRef registered = PyRef::steal(PyObject_CallMethod(atexit.get(), "register", "O", hook.get()));
    return static_cast<bool>(registered);
}

}  // namespace velunor::bindings
