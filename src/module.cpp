// The extension module's entry point.
#include <atomic>

#include "bindings/glue/errors.hpp"
#include "bindings/glue/python.hpp"
#include "bindings/glue/log_bridge.hpp"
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

bool module_entry(PyObject* module) {
    bool installed = false;
    bindings::install_interpreter_lock_hooks();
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
    return internal_error != nullptr && PyObject_SetAttrString(module, "InternalError", internal_error) == 0;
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
