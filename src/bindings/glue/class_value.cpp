/*
 * Wraps a producer function in a small Python descriptor, so that an attribute stored once on a
 * class calls the producer again at each read. The descriptor's own type is made on first request
 * and kept in a once cell; new_class_value then allocates one object per attribute and puts the
 * producer in it.
 */
#include "bindings/glue/class_value.hpp"

#include "bindings/glue/errors.hpp"
#include "bindings/glue/once_cell.hpp"

namespace velunor::bindings {
namespace {

struct ClassValueObject {
    PyObject ob_base;
    ClassAttributeProducer producer;
};

PyObject* class_value_get(PyObject* self, PyObject*, PyObject*) {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        PyObject* value = reinterpret_cast<ClassValueObject*>(self)->producer();
        if (value == nullptr) ensure_error_set();
        return value;
    });
}

void class_value_dealloc(PyObject* self) {
    // An instance of a heap type owns a reference to its type. The type is fetched before self is
    // freed and released last.
    PyTypeObject* type = Py_TYPE(self);
    auto free_slot = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_slot(self);
    Py_DecRef(reinterpret_cast<PyObject*>(type));
}

PyType_Slot g_slots[] = {
    {Py_tp_descr_get, reinterpret_cast<void*>(&class_value_get)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&class_value_dealloc)},
    {Py_tp_doc, const_cast<char*>("A class attribute that makes a new value on every read.")},
    {0, nullptr},
};

PyType_Spec g_spec = {"velunor.class_value", static_cast<int>(sizeof(ClassValueObject)), 0, Py_TPFLAGS_DEFAULT,
                      g_slots};

PyObject* class_value_type() {
    static InterpreterOnceCell cell;
    return cell.get([] { return PyType_FromSpec(&g_spec); });
}

}  // namespace

PyObject* new_class_value(ClassAttributeProducer producer) {
    PyObject* type = class_value_type();
    if (type == nullptr) return nullptr;
    auto* as_type = reinterpret_cast<PyTypeObject*>(type);
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(as_type, Py_tp_alloc));
    // A null slot falls back to the generic allocator, which takes the type reference that
    // class_value_dealloc gives back.
    PyObject* object = (alloc != nullptr ? alloc : PyType_GenericAlloc)(as_type, 0);
    if (object == nullptr) return nullptr;
    reinterpret_cast<ClassValueObject*>(object)->producer = producer;
    return object;
}

}  // namespace velunor::bindings
