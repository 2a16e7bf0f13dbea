// How a core error value becomes a Python exception. Each error family offers a `display`
// function found by argument-dependent lookup (its display text is the message the user sees)
// and converts to ValueError unless it specialises ErrorConversion.
#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include "bindings/glue/errors.hpp"

namespace velunor::bindings {

// An error whose Python exception is already pending (for binding bodies that call the C API).
struct PythonError {};

// The display text of an error: the text itself for core functions that fail with a message, its
// `display()` member, or a `display(error)` function.
template <class E>
std::string display_text(const E& error) {
    if constexpr (std::is_same_v<E, std::string>) {
        return error;
    } else if constexpr (requires { error.display(); }) {
        return error.display();
    } else {
        return display(error);
    }
}

template <class E>
struct ErrorConversion {
    static void raise_error(const E& error) { raise(PyExc_ValueError, display_text(error)); }
};

template <>
struct ErrorConversion<PythonError> {
    static void raise_error(const PythonError&) { ensure_error_set(); }
};

// A key with no entry in a mapping: KeyError whose one argument is a new str of the key text.
struct KeyNotFound {
    std::string key;
};

template <>
struct ErrorConversion<KeyNotFound> {
    static void raise_error(const KeyNotFound& error) {
        PyObject* key = PyUnicode_FromStringAndSize(error.key.data(), static_cast<Py_ssize_t>(error.key.size()));
        if (key == nullptr) return;
        PyErr_SetObject(PyExc_KeyError, key);
        Py_DecRef(key);
    }
};

template <class E>
void raise_error(const E& error) {
    ErrorConversion<E>::raise_error(error);
}

}  // namespace velunor::bindings
