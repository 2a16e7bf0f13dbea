// Fills the extension module: submodules in their fixed order, constants, classes and the root
// functions.
#pragma once

#include "bindings/glue/python.hpp"

namespace velunor {

// Returns false with the error pending at the first failure.
bool build_module(PyObject* root);

}  // namespace velunor
