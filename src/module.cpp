// The extension module's entry point.
#include <atomic>

#include "bindings/glue/errors.hpp"
#include "bindings/glue/python.hpp"
#include "bindings/glue/log_bridge.hpp"
#include "data/download_shutdown.hpp"
#include "gpu/gpu.hpp"
#include "module_builder.hpp"

namespace velunor {
namespace {

using bindings::PyRef;

PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT,
    "_velunor",
    "",  // an empty doc, not None
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Filled once an initialisation has succeeded; the module then lives until the process ends.
PyObject* g_module = nullptr;

// Runs at the very end of the interpreter's finalisation, before exit() runs the C exit handlers
// (OpenSSL's and the graphics driver's clean-up among them) and the static destructors: GPU calls
// and downloads still in flight on other threads (a daemon thread's GPU call, a background refresh)
// are stopped and waited for, a bounded time, and the GPU device is released once it has finished
// its work (gpu.hpp). By then the interpreter is gone and no thread holds its lock, so the wait
// holds none either; the threads it waits for forward no log record to Python any more, since
// `atexit` ran the log bridge's shutdown hook earlier in the finalisation.
void stop_work_at_exit() {
    (void)gpu::stop_gpu_work(gpu::kExitWait);
    (void)data::download_shutdown::stop_and_wait(data::download_shutdown::kExitWait);
}

bool module_entry(PyObject* module) {
    bool installed = false;
    bindings::install_interpreter_lock_hooks();
    // Once per process. When the interpreter's table of such functions is full, the C exit handlers
    // of the downloads and of the GPU still stop them, only later in the exit.
    [[maybe_unused]] static const bool stop_registered = Py_AtExit(&stop_work_at_exit) == 0;
    if (!bindings::install_python_log_bridge(installed)) return false;
    // Only the attempt that installs the bridge registers the hook, so it is registered once.
    if (installed && !bindings::register_log_shutdown_hook(module)) {
        bindings::ensure_error_set();
        return false;
    }
    if (!build_module(module)) return false;
    // The class of internal faults, for `except velunor.InternalError`; the package exports it.
    // Set as a plain attribute: the extension module's `__all__` lists its submodules and root
    // functions only.
    PyObject* internal_error = bindings::internal_error_type();
    if (internal_error == nullptr || PyObject_SetAttrString(module, "InternalError", internal_error) != 0) return false;
    // The class of integer arguments outside their parameter's range, likewise.
    PyObject* integer_range_error = bindings::integer_range_error_type();
    return integer_range_error != nullptr &&
           PyObject_SetAttrString(module, "IntegerRangeError", integer_range_error) == 0;
}

}  // namespace
}  // namespace velunor

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__velunor() {
    using namespace velunor;
    return bindings::guarded<PyObject*>(nullptr, []() -> PyObject* {
        if (g_module != nullptr) {
            PyErr_SetString(PyExc_ImportError,
                            "the _velunor module may be initialized only once per interpreter process");
            return nullptr;
        }
        PyRef module = PyRef::steal(PyModule_Create2(&g_module_def, PYTHON_ABI_VERSION));
        if (!module) return nullptr;
        if (!module_entry(module.get())) {
            bindings::ensure_error_set();
            return nullptr;
        }
        // Interrupted while it was set up (by a handler of a log record): the import fails with
        // the interrupt and may be tried again.
        if (bindings::call_interrupted()) return nullptr;
        g_module = module.get();
        Py_IncRef(g_module);
        return module.release();
    });
}
