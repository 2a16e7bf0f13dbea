// A list argument of class instances taken by iteration: a text is refused, anything else must be
// a sequence, and every element must be an instance of the class (a subclass included), whose
// record is copied. Serves classes whose records have no default value, which the list
// conversion of the glue needs.
#pragma once

#include <vector>

#include "bindings/glue/convert.hpp"

namespace velunor::bindings {

template <class T>
struct ClassValues {
    std::vector<T> values;
};

template <class T>
struct FromPython<ClassValues<T>> {
    static bool extract(PyObject* object, ClassValues<T>& out) {
        out.values.clear();
        if (!check_sequence(object)) return false;
        PyRef iterator = PyRef::steal(PyObject_GetIter(object));
        if (!iterator) {
            ensure_error_set();
            return false;
        }
        while (PyObject* raw = PyIter_Next(iterator.get())) {
            PyRef item = PyRef::steal(raw);
            if (!is_instance<T>(item.get())) {
                raise_cast_error(item.get(), ClassInfo<T>::name);
                out.values.clear();
                return false;
            }
            if (!shared_borrow_available<T>(item.get())) {
                out.values.clear();
                return false;
            }
            out.values.push_back(record_of<T>(item.get()));
        }
        if (PyErr_Occurred() != nullptr) {
            out.values.clear();
            return false;
        }
        return true;
    }
};

}  // namespace velunor::bindings
