#include "bindings/glue/log_bridge.hpp"

#include <algorithm>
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

// ---- the lowest level Python admits, for threads that cannot ask it ------------------------------
//
// Python drops a record below its logger's effective level, but only a thread that holds the
// interpreter lock can ask for that level. A record that Python then drops was built for nothing:
// its text, or a summary built only to be logged (a batch fit's quality report), is work taken from
// the computation on the threads that run it. So a thread that gives the lock up to run native work
// first reads the lowest level that any Python logger admits; while such work runs, a record below
// it is dropped before it is built. A thread that holds the lock, and any thread while no work runs
// without it, leaves the decision to Python as before.
//
// Reading the level means looking at every logger; a marker entry in the root logger's cache of
// level answers tells whether that is needed again: `logging` empties the caches of all loggers
// whenever a level changes (Logger.setLevel, logging.disable), so a marker still present means the
// levels read last still hold. A level assigned to `Logger.level` directly, which `logging`'s own
// caches miss as well, is seen at the next reading. Everything here but the atomics is used with
// the lock held.

PyObject* g_logging = nullptr;       // the `logging` module, the bridge's own reference
PyObject* g_seen_marker = nullptr;   // the key put into the root logger's cache
PyObject* g_root_cache = nullptr;    // that cache (emptied in place, never replaced), if it exists
bool g_reading_levels = false;       // a reading is under way (the lock was given up inside it)
std::atomic<int> g_admitted_floor{0};     // the lowest Python level admitted: 0 admits every record
std::atomic<int> g_native_stretches{0};   // threads running native work without the lock

long integer_attribute(PyObject* object, const char* name) {
    PyRef value = PyRef::steal(PyObject_GetAttrString(object, name));
    if (!value) return -1;
    const long out = PyLong_AsLong(value.get());
    return out == -1 && PyErr_Occurred() != nullptr ? -1 : out;
}

// Whether loggers of `type` decide as logging.Logger does: a class that overrides the decision
// may admit records below its level.
bool decides_by_level(PyObject* type, PyObject* logger_class) {
    if (type == logger_class) return true;
    for (const char* name : {"isEnabledFor", "getEffectiveLevel"}) {
        PyRef own = PyRef::steal(PyObject_GetAttrString(type, name));
        PyRef standard = PyRef::steal(PyObject_GetAttrString(logger_class, name));
        if (!own || !standard || own.get() != standard.get()) return false;
    }
    return true;
}

// The lowest level any logger admits, -1 when it cannot be told. A logger without a level of its
// own (NOTSET) takes an ancestor's, so the levels set on loggers and the root's bound every
// effective level from below; logging.disable(n) drops n and below everywhere.
int lowest_admitted_level() {
    PyRef root = PyRef::steal(PyObject_GetAttrString(g_logging, "root"));
    PyRef logger_class = PyRef::steal(PyObject_GetAttrString(g_logging, "Logger"));
    PyRef new_class = PyRef::steal(PyObject_CallMethod(g_logging, "getLoggerClass", nullptr));
    if (!root || !logger_class || !new_class) return -1;
    PyRef manager = PyRef::steal(PyObject_GetAttrString(root.get(), "manager"));
    if (!manager) return -1;
    PyRef manager_class = PyRef::steal(PyObject_GetAttrString(manager.get(), "loggerClass"));
    if (!manager_class) return -1;
    // Loggers made later are of these classes.
    if (!decides_by_level(new_class.get(), logger_class.get())) return -1;
    if (manager_class.get() != Py_None && !decides_by_level(manager_class.get(), logger_class.get())) return -1;
    if (!decides_by_level(reinterpret_cast<PyObject*>(Py_TYPE(root.get())), logger_class.get())) return -1;
    long floor = integer_attribute(root.get(), "level");
    if (floor < 0) return -1;
    PyRef registry = PyRef::steal(PyObject_GetAttrString(manager.get(), "loggerDict"));
    if (!registry || !PyDict_Check(registry.get())) return -1;
    PyRef loggers = PyRef::steal(PyDict_Values(registry.get()));
    if (!loggers) return -1;
    const Py_ssize_t count = PyList_Size(loggers.get());
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* logger = PyList_GetItem(loggers.get(), i);  // borrowed, the list holds it
        if (logger == nullptr) return -1;
        const int is_logger = PyObject_IsInstance(logger, logger_class.get());
        if (is_logger < 0) return -1;
        if (is_logger == 0) continue;  // a name with loggers below it but none of its own: no level
        if (!decides_by_level(reinterpret_cast<PyObject*>(Py_TYPE(logger)), logger_class.get())) return -1;
        const long level = integer_attribute(logger, "level");
        if (level < 0) return -1;
        if (level > 0 && level < floor) floor = level;
    }
    const long disabled = integer_attribute(manager.get(), "disable");
    if (disabled < 0) return -1;
    if (floor <= disabled) floor = disabled + 1;
    return static_cast<int>(std::min<long>(floor, 1L << 20));
}

// With the lock held: whether the levels read last still hold. Called for every call that gives
// the lock up, so it is one lookup of an interned key.
bool levels_unchanged() {
    return g_root_cache != nullptr && PyDict_Contains(g_root_cache, g_seen_marker) == 1;
}

// With the lock held: reads the levels again.
void refresh_admitted_floor() {
    if (g_reading_levels) return;  // another thread is reading them now; the floor is 0 meanwhile
    // Marked before reading: a level that changes during the reading removes the marker again.
    bool marked = g_root_cache != nullptr && PyDict_SetItem(g_root_cache, g_seen_marker, Py_None) == 0;
    g_admitted_floor.store(0, std::memory_order_relaxed);
    g_reading_levels = true;
    const int floor = lowest_admitted_level();
    g_reading_levels = false;
    PyErr_Clear();
    if (floor < 0) {
        // Unknown: every record goes to Python, which decides; read again next time.
        if (marked && PyDict_DelItem(g_root_cache, g_seen_marker) < 0) PyErr_Clear();
        return;
    }
    g_admitted_floor.store(floor, std::memory_order_relaxed);
}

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
        if (g_interpreter_finalizing.load(std::memory_order_relaxed) || !log::passes(level, kCeiling)) return false;
        // Native work that runs without the lock: records below every Python logger's level are
        // dropped here. A thread that holds the lock asks Python.
        if (g_native_stretches.load(std::memory_order_acquire) > 0 &&
            python_level(level) < g_admitted_floor.load(std::memory_order_relaxed)) {
            return held_lock_depth() > 0;
        }
        return true;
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

void begin_native_stretch() noexcept {
    if (g_logging != nullptr && !g_interpreter_finalizing.load(std::memory_order_relaxed) && !levels_unchanged()) {
        PyObject *saved_type = nullptr, *saved_value = nullptr, *saved_traceback = nullptr;
        PyErr_Fetch(&saved_type, &saved_value, &saved_traceback);
        refresh_admitted_floor();
        PyErr_Restore(saved_type, saved_value, saved_traceback);
    }
    g_native_stretches.fetch_add(1, std::memory_order_release);
}

void end_native_stretch() noexcept { g_native_stretches.fetch_sub(1, std::memory_order_relaxed); }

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
    PyObject* module = logging.get();
    auto bridge = std::make_unique<PythonLogBridge>(logging.release());
    if (log::install_process_logger(bridge.get()) == log::InstallResult::Installed) {
        bridge.release();
        gil = ensure_interpreter_lock();
        g_seen_marker = PyUnicode_InternFromString("velunor: levels read");
        if (g_seen_marker != nullptr) {
            g_logging = module;
            // Without the cache the levels are read for every call that gives the lock up.
            PyRef root = PyRef::steal(PyObject_GetAttrString(module, "root"));
            PyRef cache = root ? PyRef::steal(PyObject_GetAttrString(root.get(), "_cache")) : PyRef{};
            if (cache && PyDict_Check(cache.get())) g_root_cache = cache.release();
        }
        PyErr_Clear();  // without a marker no floor is kept: every record goes to Python
        PyGILState_Release(gil);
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
