#include "bindings/glue/wrapper.hpp"

namespace velunor::bindings {

void free_instance(PyObject* object) noexcept {
    PyObject* base = reinterpret_cast<PyObject*>(&PyBaseObject_Type);
    PyTypeObject* type = Py_TYPE(object);
    Py_IncRef(base);
    Py_IncRef(reinterpret_cast<PyObject*>(type));
    auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    if (free_fn == nullptr) {
        raise_internal_error("PyBaseObject_Type should have tp_free");
        PyErr_WriteUnraisable(nullptr);
    } else {
        free_fn(object);
        // Every instance of a heap type holds one reference to it since its allocation.
        Py_DecRef(reinterpret_cast<PyObject*>(type));
    }
    Py_DecRef(reinterpret_cast<PyObject*>(type));
    Py_DecRef(base);
}

}  // namespace velunor::bindings
