/*
 * Looks up one key per call in a Python dict and converts the value to a native double or string.
 * The required readers share get_required_attribute, which holds a reference while the value is
 * converted; the optional ones look the key up themselves, since absence is a normal result for
 * them. Telling an absent key from a failed lookup rests on whether an exception is pending, so
 * callers must enter with none set.
 */
#include "bindings/glue/dict_readers.hpp"

#include "bindings/glue/errors.hpp"

namespace velunor::bindings {
namespace {

// Failing to build the key throws through internal_fault instead of returning false.
PyRef key_object(std::string_view key) {
    PyRef text = PyRef::steal(PyUnicode_FromStringAndSize(key.data(), static_cast<Py_ssize_t>(key.size())));
    if (!text) internal_fault();
    return text;
}

// A borrowed reference to the value, nullptr when absent (no error) or on failure (error set).
PyObject* lookup(PyObject* dict, PyObject* key) { return PyDict_GetItemWithError(dict, key); }

bool as_f64(PyObject* value, double& out) {
    out = PyFloat_AsDouble(value);
    return !(out == -1.0 && PyErr_Occurred() != nullptr);
}

}  // namespace

bool get_required_attribute(PyObject* dict, std::string_view key, PyRef& out) {
    PyRef name = key_object(key);
    PyObject* value = lookup(dict, name.get());
    if (value == nullptr) {
        // An error raised by the lookup itself is kept; KeyError is set only when the key is
        // really absent.
        if (PyErr_Occurred() == nullptr) PyErr_SetObject(PyExc_KeyError, name.get());
        return false;
    }
    out = PyRef::borrow(value);
    return true;
}

bool get_optional_f64_attribute(PyObject* dict, std::string_view key, std::optional<double>& out) {
    PyRef name = key_object(key);
    PyObject* value = lookup(dict, name.get());
    // Cleared before any return, so a value from an earlier read never survives an absent key,
    // None or a failure.
    out.reset();
    if (value == nullptr) return PyErr_Occurred() == nullptr;
    if (value == Py_None) return true;
    double number = 0.0;
    if (!as_f64(value, number)) return false;
    out = number;
    return true;
}

bool get_required_f64_attribute(PyObject* dict, std::string_view key, double& out) {
    PyRef value;
    if (!get_required_attribute(dict, key, value)) return false;
    // None gets no special case here, unlike in the optional reader, and so fails in the float
    // conversion.
    return as_f64(value.get(), out);
}

bool get_required_string_attribute(PyObject* dict, std::string_view key, std::string& out) {
    PyRef value;
    if (!get_required_attribute(dict, key, value)) return false;
    if (!PyUnicode_Check(value.get())) {
        raise_cast_error(value.get(), "str");
        return false;
    }
    return str_to_utf8(value.get(), out);
}

bool get_optional_string_attribute(PyObject* dict, std::string_view key, std::optional<std::string>& out) {
    PyRef name = key_object(key);
    PyObject* value = lookup(dict, name.get());
    out.reset();
    if (value == nullptr) return PyErr_Occurred() == nullptr;
    if (value == Py_None) return true;
    // Nothing is converted through str(): the int 5 is refused with "'int' object cannot be cast
    // as 'str'".
    if (!PyUnicode_Check(value)) {
        raise_cast_error(value, "str");
        return false;
    }
    // Decoding into a local leaves `out` empty if the encoding fails.
    std::string text;
    if (!str_to_utf8(value, text)) return false;
    out = std::move(text);
    return true;
}

}  // namespace velunor::bindings
