// What each submodule holds. The module builder creates `data`, `bodies`, `catalogs`, `enums`
// and `estimation` itself and asks the fill functions for their contents; the other submodules
// are created and attached by their registrars, in the builder's fixed order.
#pragma once

#include "bindings/glue/python.hpp"

namespace velunor::bindings {

bool fill_data_module(PyObject* module);
bool fill_bodies_module(PyObject* module);
bool fill_catalogs_module(PyObject* module);
bool fill_enums_module(PyObject* module);
bool fill_estimation_module(PyObject* module);

bool register_events_module(PyObject* root);
bool register_time_module(PyObject* root);
bool register_elements_module(PyObject* root);
bool register_frames_module(PyObject* root);
bool register_math_module(PyObject* root);
bool register_propagation_module(PyObject* root);
bool register_schemas_module(PyObject* root);
bool register_signatures_module(PyObject* root);

// Creates the submodule `name`, runs `fill` on it and attaches it to the root; on a failure the
// submodule is released unattached and the error is returned.
bool register_submodule(PyObject* root, const char* name, bool (*fill)(PyObject*));

}  // namespace velunor::bindings
