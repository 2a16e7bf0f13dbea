// The submodules' contents. Each subsystem's classes and functions are added here, in the
// registration order of its submodule, as they are built.
#include "bindings/registrars.hpp"

#include "bindings/glue/module_ops.hpp"
#include "bindings/glue/once_cell.hpp"

namespace velunor::bindings {
namespace {

// Reports success without touching the module, so a submodule that uses it is still created and
// attached, just empty.
bool nothing_yet(PyObject*) { return true; }

}  // namespace

bool register_submodule(PyObject* root, const char* name, bool (*fill)(PyObject*)) {
    PyRef module = PyRef::steal(new_submodule(name));
    if (!module) return false;
    // Filling comes before attaching, so a failed fill leaves the root without a half-built
    // submodule. PyRef drops the new module on each early return.
    if (!fill(module.get())) return false;
    return add_submodule(root, module.get());
}

bool fill_data_module(PyObject* module) { return nothing_yet(module); }
bool fill_bodies_module(PyObject* module) { return nothing_yet(module); }
bool fill_catalogs_module(PyObject* module) { return nothing_yet(module); }
bool fill_estimation_module(PyObject* module) { return nothing_yet(module); }

bool register_events_module(PyObject* root) { return register_submodule(root, "events", nothing_yet); }
bool register_elements_module(PyObject* root) { return register_submodule(root, "elements", nothing_yet); }
bool register_frames_module(PyObject* root) { return register_submodule(root, "frames", nothing_yet); }
bool register_propagation_module(PyObject* root) {
    // The lambda must stay free of captures, since it is converted to the plain function pointer
    // that register_submodule takes.
    return register_submodule(root, "propagation", [](PyObject* module) {
        PyObject* error_type = burn_schedule_search_error_type();
        if (error_type == nullptr) return false;
        // Takes an extra reference before the type is handed on, so the one behind
        // burn_schedule_search_error_type is not the one given to the module.
        Py_IncRef(error_type);
        return add_burn_schedule_search_error(module, error_type);
    });
}
bool register_schemas_module(PyObject* root) { return register_submodule(root, "schemas", nothing_yet); }

}  // namespace velunor::bindings
