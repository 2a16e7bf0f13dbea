/*
 * Fills the extension module's root from a constant table of submodules and a separate list of
 * root items, and reports the outcome of both steps as one bool.
 */
#include "module_builder.hpp"

#include "bindings/glue/module_items.hpp"
#include "bindings/submodules.hpp"

namespace velunor {
namespace {

using bindings::ModuleItem;
using bindings::SubmoduleEntry;

// The submodules in the order they are added to the package.
constexpr SubmoduleEntry kSubmodules[] = {
    {"constants", &bindings::constants_module_items},
    {"data", &bindings::data_module_items},
    {"bodies", &bindings::bodies_module_items},
    {"catalogs", &bindings::catalogs_module_items},
    {"enums", &bindings::enums_module_items},
    {"estimation", &bindings::estimation_module_items},
    {"events", &bindings::events_module_items},
    {"time", &bindings::time_module_items},
    {"elements", &bindings::elements_module_items},
    {"frames", &bindings::frames_module_items},
    {"math", &bindings::math_module_items},
    {"propagation", &bindings::propagation_module_items},
    {"schemas", &bindings::schemas_module_items},
    {"signatures", &bindings::signatures_module_items},
};

}  // namespace

bool build_module(PyObject* root) {
    // Submodules go first, and && skips the root items when that step returns false. Nothing
    // already added is undone here; module_entry passes the false on and the import fails.
    return bindings::add_submodules(root, kSubmodules) &&
           bindings::add_module_items(root, bindings::root_module_items());
}

}  // namespace velunor
