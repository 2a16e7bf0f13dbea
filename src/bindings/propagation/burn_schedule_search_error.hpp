// The exception of a burn-schedule search that finds nothing feasible.
#pragma once

#include "bindings/glue/python.hpp"

namespace velunor::bindings {

// The class, made on first use (borrowed reference; nullptr with the error pending).
PyObject* burn_schedule_search_error_type();

}  // namespace velunor::bindings
