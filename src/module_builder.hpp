// Fills the extension module: submodules in their fixed order, constants, classes and the root
// functions.
#pragma once

#include "bindings/glue/python.hpp"

namespace velunor {

// Returns false with the error pending at the first failure.
bool build_module(PyObject* root);

// The root functions: set_thread_count, get_thread_count, set_native_log_level,
// get_native_log_level, in that order.
bool add_root_functions(PyObject* root);

}  // namespace velunor
