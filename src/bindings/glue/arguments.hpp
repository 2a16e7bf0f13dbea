// Binding a call's positional tuple and keyword dict to a function's parameters.
#pragma once

#include "bindings/glue/python.hpp"
#include "bindings/glue/signature.hpp"

namespace velunor::bindings {

// Fills `slots` (positional parameters first, then keyword-only ones) with borrowed references
// to the arguments; an empty slot is an omitted optional parameter. On a misfit returns false with
// the TypeError pending. `class_name` is null for module functions.
bool bind_arguments(const SignatureView& signature, const char* class_name, PyObject* args, PyObject* kwargs,
                    PyObject** slots);

}  // namespace velunor::bindings
