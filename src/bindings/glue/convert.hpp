// Conversion traits between Python objects and native values.
//
//   FromPython<T>::extract(object, out) -> bool     (error pending on false, unnamed)
//   IntoPython<T>::convert(T&&)          -> PyObject* (new reference; nullptr with error pending)
//
// Bound classes convert through their wrapper objects; the rest (numbers, text, optionals,
// vectors, tuples and fixed arrays) is covered here. A NULL from a CPython constructor of a float,
// integer, string, tuple or list is an internal fault, not an error value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "bindings/glue/errors.hpp"
#include "bindings/glue/python.hpp"
#include "bindings/glue/wrapper.hpp"

namespace velunor::bindings {

template <class T, class = void>
struct FromPython;
template <class T, class = void>
struct IntoPython;

inline PyObject* checked_new(PyObject* object) {
    if (object == nullptr) internal_fault();
    return object;
}

// ---- into Python -----------------------------------------------------------------------------

template <>
struct IntoPython<double> {
    static PyObject* convert(double value) { return checked_new(PyFloat_FromDouble(value)); }
};
template <>
struct IntoPython<float> {
    static PyObject* convert(float value) { return checked_new(PyFloat_FromDouble(value)); }
};
template <>
struct IntoPython<bool> {
    static PyObject* convert(bool value) {
        PyObject* result = value ? Py_True : Py_False;
        Py_IncRef(result);
        return result;
    }
};
template <class I>
struct IntoPython<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
    static PyObject* convert(I value) {
        if constexpr (std::is_signed_v<I>) {
            return checked_new(PyLong_FromLongLong(static_cast<long long>(value)));
        } else {
            return checked_new(PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(value)));
        }
    }
};
template <>
struct IntoPython<std::string> {
    static PyObject* convert(const std::string& value) {
        return checked_new(PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size())));
    }
};
template <>
struct IntoPython<std::string_view> {
    static PyObject* convert(std::string_view value) {
        return checked_new(PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size())));
    }
};
template <>
struct IntoPython<const char*> {
    static PyObject* convert(const char* value) { return checked_new(PyUnicode_FromString(value)); }
};
template <class T>
struct IntoPython<T, std::enable_if_t<ClassInfo<T>::bound>> {
    static PyObject* convert(T value) { return into_python<T>(std::move(value)); }
};
template <class T>
struct IntoPython<std::optional<T>> {
    static PyObject* convert(std::optional<T> value) {
        if (!value) {
            Py_IncRef(Py_None);
            return Py_None;
        }
        return IntoPython<T>::convert(std::move(*value));
    }
};
template <class T>
struct IntoPython<std::vector<T>> {
    static PyObject* convert(std::vector<T> values) {
        PyRef list = PyRef::steal(checked_new(PyList_New(static_cast<Py_ssize_t>(values.size()))));
        for (std::size_t i = 0; i < values.size(); ++i) {
            PyObject* item = IntoPython<T>::convert(std::move(values[i]));
            if (item == nullptr) return nullptr;
            PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);  // steals `item`
        }
        return list.release();
    }
};

template <class... Ts>
PyObject* tuple_into_python(Ts&&... values) {
    PyRef tuple = PyRef::steal(checked_new(PyTuple_New(sizeof...(Ts))));
    Py_ssize_t index = 0;
    bool ok = true;
    auto put = [&](auto&& value) {
        if (!ok) return;
        using V = std::remove_cvref_t<decltype(value)>;
        PyObject* item = IntoPython<V>::convert(std::forward<decltype(value)>(value));
        if (item == nullptr) {
            ok = false;
            return;
        }
        PyTuple_SetItem(tuple.get(), index++, item);  // steals `item`
    };
    (put(std::forward<Ts>(values)), ...);
    return ok ? tuple.release() : nullptr;
}

template <class... Ts>
struct IntoPython<std::tuple<Ts...>> {
    static PyObject* convert(std::tuple<Ts...> values) {
        return std::apply([](auto&&... v) { return tuple_into_python(std::move(v)...); }, std::move(values));
    }
};
template <class A, class B>
struct IntoPython<std::pair<A, B>> {
    static PyObject* convert(std::pair<A, B> values) {
        return tuple_into_python(std::move(values.first), std::move(values.second));
    }
};
template <class T, std::size_t N>
struct IntoPython<std::array<T, N>> {
    static PyObject* convert(const std::array<T, N>& values) {
        PyRef tuple = PyRef::steal(checked_new(PyTuple_New(static_cast<Py_ssize_t>(N))));
        for (std::size_t i = 0; i < N; ++i) {
            PyObject* item = IntoPython<T>::convert(T(values[i]));
            if (item == nullptr) return nullptr;
            PyTuple_SetItem(tuple.get(), static_cast<Py_ssize_t>(i), item);
        }
        return tuple.release();
    }
};

// ---- from Python -----------------------------------------------------------------------------

template <>
struct FromPython<double> {
    static bool extract(PyObject* object, double& out) {
        out = PyFloat_AsDouble(object);
        return !(out == -1.0 && PyErr_Occurred() != nullptr);
    }
};

// Integers: an int (or subclass) is read directly; anything else goes through __index__. A value
// outside the parameter's range (below zero for an unsigned one) is refused with a ValueError that
// the parameter's extraction turns into "{name} must be at most 4294967295, got 4294967296" (or
// "must be a non-negative integer", "must be at least ..."), never a bare OverflowError.
bool extract_long_long(PyObject* object, long long& out);
bool extract_unsigned_long_long(PyObject* object, unsigned long long& out);

template <>
struct FromPython<std::int64_t> {
    static bool extract(PyObject* object, std::int64_t& out) {
        long long value = 0;
        if (!extract_long_long(object, value)) return false;
        out = value;
        return true;
    }
};
// A signed 32-bit parameter: values outside the 32-bit range are refused as above.
template <>
struct FromPython<std::int32_t> {
    static bool extract(PyObject* object, std::int32_t& out);
};
template <>
struct FromPython<std::uint64_t> {
    static bool extract(PyObject* object, std::uint64_t& out) {
        unsigned long long value = 0;
        if (!extract_unsigned_long_long(object, value)) return false;
        out = value;
        return true;
    }
};
template <>
struct FromPython<std::uint32_t> {
    static bool extract(PyObject* object, std::uint32_t& out);
};
template <>
struct FromPython<bool> {
    static bool extract(PyObject* object, bool& out);
};
template <>
struct FromPython<std::string> {
    static bool extract(PyObject* object, std::string& out);
};

// A value of a bound class: instance check, then a copy with the lock held, refused as a shared
// borrow would be while the object is held exclusively (shared_borrow_available).
template <class T>
struct FromPython<T, std::enable_if_t<ClassInfo<T>::bound>> {
    static bool extract(PyObject* object, T& out) {
        if (!is_instance<T>(object)) {
            raise_cast_error(object, ClassInfo<T>::name);
            return false;
        }
        if (!shared_borrow_available<T>(object)) return false;
        out = record_of<T>(object);
        return true;
    }
};

// Refuses text and non-sequences before a list conversion; returns false with the error pending.
bool check_sequence(PyObject* object);

template <class T>
struct FromPython<std::vector<T>> {
    static bool extract(PyObject* object, std::vector<T>& out) {
        if (!check_sequence(object)) return false;
        out.clear();
        // Plain lists and tuples are read by index: no iterator, no new references. A subclass may
        // override __iter__, so it is read through its iterator like any other sequence.
        const bool is_list = PyList_CheckExact(object) != 0;
        if (is_list || PyTuple_CheckExact(object) != 0) {
            const Py_ssize_t n = is_list ? PyList_Size(object) : PyTuple_Size(object);
            out.resize(static_cast<std::size_t>(n));
            if constexpr (ClassInfo<T>::bound) {
                // Copying a bound class's record runs no Python code, so the sequence cannot
                // change under the loop: its items are read without holding each one.
                for (Py_ssize_t i = 0; i < n; ++i) {
                    PyObject* item = is_list ? PyList_GetItem(object, i) : PyTuple_GetItem(object, i);
                    if (item == nullptr) internal_fault();
                    if (!FromPython<T>::extract(item, out[static_cast<std::size_t>(i)])) {
                        out.clear();
                        return false;
                    }
                }
                return true;
            }
            for (Py_ssize_t i = 0; i < n; ++i) {
                // Converting an item may run Python code (__index__, __float__) that changes the
                // list: each item is held for its conversion, and a list that shrank ends where
                // its iterator would have ended.
                if (is_list && i >= PyList_Size(object)) {
                    out.resize(static_cast<std::size_t>(i));
                    return true;
                }
                PyObject* borrowed = is_list ? PyList_GetItem(object, i) : PyTuple_GetItem(object, i);
                if (borrowed == nullptr) internal_fault();
                Py_IncRef(borrowed);
                PyRef item = PyRef::steal(borrowed);
                if (!FromPython<T>::extract(item.get(), out[static_cast<std::size_t>(i)])) {
                    out.clear();
                    return false;
                }
            }
            return true;
        }
        Py_ssize_t hint = PyObject_Size(object);
        if (hint < 0) {
            PyErr_Clear();
        } else {
            out.reserve(static_cast<std::size_t>(hint));
        }
        PyRef iterator = PyRef::steal(PyObject_GetIter(object));
        if (!iterator) {
            ensure_error_set();
            return false;
        }
        while (PyObject* raw = PyIter_Next(iterator.get())) {
            PyRef item = PyRef::steal(raw);
            T value{};
            if (!FromPython<T>::extract(item.get(), value)) {
                out.clear();
                return false;
            }
            out.push_back(std::move(value));
        }
        if (PyErr_Occurred() != nullptr) {
            out.clear();
            return false;
        }
        return true;
    }
};

// A tuple of exactly N items (a list is refused).
bool check_tuple_length(PyObject* object, Py_ssize_t expected);

template <class T, std::size_t N>
struct FromPython<std::array<T, N>> {
    static bool extract(PyObject* object, std::array<T, N>& out) {
        if (!check_tuple_length(object, static_cast<Py_ssize_t>(N))) return false;
        for (std::size_t i = 0; i < N; ++i) {
            if (!FromPython<T>::extract(PyTuple_GetItem(object, static_cast<Py_ssize_t>(i)), out[i])) return false;
        }
        return true;
    }
};

}  // namespace velunor::bindings
