#include "bindings/glue/wrapper.hpp"

namespace velunor::bindings {

freefunc free_slot_of(PyTypeObject* type) noexcept {
    return reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
}

void free_instance(PyObject* object, freefunc free_fn) noexcept {
    PyTypeObject* type = Py_TYPE(object);
    if (free_fn == nullptr) {
        raise_internal_error("PyBaseObject_Type should have tp_free");
        PyErr_WriteUnraisable(nullptr);
        return;
    }
    free_fn(object);
    // Every instance of a heap type holds one reference to it since its allocation.
    Py_DECREF(reinterpret_cast<PyObject*>(type));
}

}  // namespace velunor::bindings
