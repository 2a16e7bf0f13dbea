// Adding named values to modules. Every addition goes through add_to_module, which keeps the
// module's __all__ list in the order of addition.
#pragma once

#include <cstdint>
#include <string_view>

#include "bindings/glue/python.hpp"
#include "bindings/glue/wrapper.hpp"

namespace velunor::bindings {

// All of these return false with the error pending on failure (or end the call as an internal
// fault where a CPython constructor fails).
bool add_to_module(PyObject* module, PyObject* name, PyObject* value);
bool add_function(PyObject* module, PyObject* function);
bool add_submodule(PyObject* parent, PyObject* child);
bool add_int_constant(PyObject* module, std::string_view name, std::uint64_t value);
bool add_str_constant(PyObject* module, std::string_view name, std::string_view value);
bool add_float_constant(PyObject* module, std::string_view name, double value);
bool append_owned(PyObject* list, PyObject* object);

// Makes a built-in function of `module` from a static definition and adds it.
bool add_method_def(PyObject* module, PyMethodDef* def);

// Registers a class: its type object (created now) under the class name.
template <class T>
bool register_class(PyObject* module) {
    PyTypeObject* type = type_object_or_error<T>();
    if (type == nullptr) return false;
    PyRef name = PyRef::steal(PyUnicode_FromString(ClassInfo<T>::name));
    if (!name) internal_fault();
    return add_to_module(module, name.get(), reinterpret_cast<PyObject*>(type));
}

// Creates a submodule object named `name` (not entered in sys.modules).
PyObject* new_submodule(const char* name);

}  // namespace velunor::bindings
