#include "bindings/glue/module_ops.hpp"

#include "bindings/glue/errors.hpp"

namespace velunor::bindings {
namespace {

PyObject* all_name() {
    static PyObject* name = nullptr;  // interned once, kept for the life of the process
    if (name == nullptr) {
        name = PyUnicode_InternFromString("__all__");
        if (name == nullptr) internal_fault();
    }
    return name;
}

bool add_owned_constant(PyObject* module, std::string_view name, PyObject* value) {
    PyRef owned_value = PyRef::steal(value);
    if (!owned_value) internal_fault();
    PyRef owned_name = PyRef::steal(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
    if (!owned_name) internal_fault();
    return add_to_module(module, owned_name.get(), owned_value.get());
}

}  // namespace

bool add_to_module(PyObject* module, PyObject* name, PyObject* value) {
    PyRef all = PyRef::steal(PyObject_GetAttr(module, all_name()));
    if (all) {
        if ((PyType_GetFlags(Py_TYPE(all.get())) & Py_TPFLAGS_LIST_SUBCLASS) == 0) {
            PyErr_SetString(PyExc_TypeError, "__all__ is not a list");
            return false;
        }
    } else {
        PyObject *type = nullptr, *error = nullptr, *traceback = nullptr;
        PyErr_Fetch(&type, &error, &traceback);
        if (type == nullptr || !PyErr_GivenExceptionMatches(type, PyExc_AttributeError)) {
            if (type == nullptr) {
                PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
            } else {
                PyErr_Restore(type, error, traceback);
            }
            return false;
        }
        Py_XDECREF(type);
        Py_XDECREF(error);
        Py_XDECREF(traceback);
        all = PyRef::steal(PyList_New(0));
        if (!all) internal_fault();
        if (PyObject_SetAttr(module, all_name(), all.get()) != 0) {
            ensure_error_set();
            return false;
        }
    }
    if (PyList_Append(all.get(), name) != 0) internal_fault("could not append __name__ to __all__");
    if (PyObject_SetAttr(module, name, value) != 0) {
        ensure_error_set();
        return false;
    }
    return true;
}

bool add_function(PyObject* module, PyObject* function) {
    PyRef name = PyRef::steal(PyObject_GetAttrString(function, "__name__"));
    if (!name) {
        ensure_error_set();
        return false;
    }
    if (!PyUnicode_Check(name.get())) {
        PyErr_SetString(PyExc_TypeError, "__name__ must be a str");
        return false;
    }
    return add_to_module(module, name.get(), function);
}

bool add_submodule(PyObject* parent, PyObject* child) {
    PyRef name = PyRef::steal(PyModule_GetNameObject(child));
    if (!name) {
        ensure_error_set();
        return false;
    }
    return add_to_module(parent, name.get(), child);
}

bool add_int_constant(PyObject* module, std::string_view name, std::uint64_t value) {
    return add_owned_constant(module, name, PyLong_FromUnsignedLongLong(value));
}

bool add_str_constant(PyObject* module, std::string_view name, std::string_view value) {
    return add_owned_constant(module, name,
                              PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size())));
}

bool add_float_constant(PyObject* module, std::string_view name, double value) {
    return add_owned_constant(module, name, PyFloat_FromDouble(value));
}

bool append_owned(PyObject* list, PyObject* object) {
    PyRef owned = PyRef::steal(object);
    if (PyList_Append(list, owned.get()) != 0) {
        ensure_error_set();
        return false;
    }
    return true;
}

bool add_method_def(PyObject* module, PyMethodDef* def) {
    PyRef module_name = PyRef::steal(PyModule_GetNameObject(module));
    if (!module_name) {
        ensure_error_set();
        return false;
    }
    PyRef function = PyRef::steal(PyCMethod_New(def, module, module_name.get(), nullptr));
    if (!function) {
        ensure_error_set();
        return false;
    }
    return add_function(module, function.get());
}

PyObject* new_submodule(const char* name) {
    PyRef text = PyRef::steal(PyUnicode_FromString(name));
    if (!text) return nullptr;
    PyObject* module = PyModule_NewObject(text.get());
    if (module == nullptr) ensure_error_set();
    return module;
}

}  // namespace velunor::bindings
