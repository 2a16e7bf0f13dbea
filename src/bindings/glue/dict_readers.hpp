// Reading fields of a Python dict for the record readers of the operator's observation,
// element-set and residual records.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bindings/glue/python.hpp"

namespace velunor::bindings {

// Each returns false with the Python error pending on failure.

// A new reference to the value under `key`; KeyError(key) when it is absent.
bool get_required_attribute(PyObject* dict, std::string_view key, PyRef& out);
// Absent or None gives no value; otherwise float(value).
bool get_optional_f64_attribute(PyObject* dict, std::string_view key, std::optional<double>& out);
// The required value as float; None raises float()'s TypeError.
bool get_required_f64_attribute(PyObject* dict, std::string_view key, double& out);
// Absent or None gives no value; a str gives its UTF-8 text; anything else a cast error.
bool get_optional_string_attribute(PyObject* dict, std::string_view key, std::optional<std::string>& out);
// The required value as a str's UTF-8 text; anything else, None included, a cast error.
bool get_required_string_attribute(PyObject* dict, std::string_view key, std::string& out);

}  // namespace velunor::bindings
