// A sequence parameter copied into one contiguous vector while its source objects stay held.
//
//   Result<Report, Failure> run(const Settings& settings, const HeldCopies<Observation>& observations);
//
// Any sequence except text converts, every item an instance of T, as a list parameter does (the
// same texts, the argument named on failure). Each item is copied in input order (repeats are
// copied again) and stays under a shared borrow, with a reference to it, until the call returns:
// a method that releases the interpreter lock for a long run over the copies keeps its inputs from
// being changed through their setters meanwhile, which then fail with the borrow error. An item
// held exclusively by another thread fails the conversion with that error; on any failure nothing
// is passed on and every borrow taken so far is released.
#pragma once

#include <optional>
#include <vector>

#include "bindings/glue/bind.hpp"

namespace velunor::bindings {

template <class T>
struct HeldCopies {
    std::vector<T> values;  // the copies, in input order
};

template <class T>
struct Param<const HeldCopies<T>&, std::enable_if_t<ClassInfo<T>::bound>> {
    struct Storage {
        std::vector<PyRef> items;  // keeps every borrowed object alive until the call returns
        std::vector<SharedBorrow<T>> borrows;
        HeldCopies<T> copies;

        bool take(PyObject* item) {
            SharedBorrow<T> borrow;
            if (!borrow.acquire(item)) return false;
            items.push_back(PyRef::borrow(item));
            copies.values.push_back(borrow.get());
            borrows.push_back(std::move(borrow));
            return true;
        }
        void clear() noexcept {
            borrows.clear();
            copies.values.clear();
            items.clear();
        }
    };

    static bool load(PyObject* object, std::optional<Storage>& storage) {
        storage.emplace();
        Storage& held = *storage;
        if (!check_sequence(object)) return false;
        // Plain lists and tuples by index; a subclass may override __iter__, so it is iterated.
        const bool is_list = PyList_CheckExact(object) != 0;
        if (is_list || PyTuple_CheckExact(object) != 0) {
            // Taking a borrow and copying a record run no Python code: the sequence cannot change
            // under the loop.
            const Py_ssize_t n = is_list ? PyList_Size(object) : PyTuple_Size(object);
            held.items.reserve(static_cast<std::size_t>(n));
            held.borrows.reserve(static_cast<std::size_t>(n));
            held.copies.values.reserve(static_cast<std::size_t>(n));
            for (Py_ssize_t i = 0; i < n; ++i) {
                PyObject* item = is_list ? PyList_GetItem(object, i) : PyTuple_GetItem(object, i);
                if (item == nullptr) internal_fault();
                if (!held.take(item)) {
                    held.clear();
                    return false;
                }
            }
            return true;
        }
        PyRef iterator = PyRef::steal(PyObject_GetIter(object));
        if (!iterator) {
            ensure_error_set();
            return false;
        }
        while (PyObject* raw = PyIter_Next(iterator.get())) {
            PyRef item = PyRef::steal(raw);
            if (!held.take(item.get())) {
                held.clear();
                return false;
            }
        }
        if (PyErr_Occurred() != nullptr) {
            held.clear();
            return false;
        }
        return true;
    }

    static const HeldCopies<T>& pass(std::optional<Storage>& storage) { return storage->copies; }
};

}  // namespace velunor::bindings
