#include "bindings/glue/once_cell.hpp"

#include <string>

#include "bindings/glue/errors.hpp"

namespace velunor::bindings {

LockWithoutInterpreter::LockWithoutInterpreter(std::mutex& mutex) : mutex_(mutex) {
    if (mutex_.try_lock()) return;
    {
        AllowThreads released;  // saves the lock depth at zero, restores it on the way out
        mutex_.lock();
    }
    drain_pending_reference_releases();
}

PyObject* sequence_abc_type() {
    static InterpreterOnceCell cell;
    return cell.get([]() -> PyObject* {
        PyRef module = PyRef::steal(PyImport_ImportModule("collections.abc"));
        if (!module) return nullptr;
        PyRef sequence = PyRef::steal(PyObject_GetAttrString(module.get(), "Sequence"));
        if (!sequence) return nullptr;
        if (!PyType_Check(sequence.get())) {
            raise_cast_error(sequence.get(), "type");
            return nullptr;
        }
        return sequence.release();
    });
}

PyObject* new_exception_type(const char* qualified_name, const char* doc, PyObject* base) {
    PyObject* type = PyErr_NewExceptionWithDoc(qualified_name, doc, base, nullptr);
    if (type == nullptr) {
        std::string detail;
        PyObject *t = nullptr, *v = nullptr, *tb = nullptr;
        PyErr_Fetch(&t, &v, &tb);
        PyErr_NormalizeException(&t, &v, &tb);
        if (v != nullptr && !object_str(v, detail)) PyErr_Clear();
        Py_XDECREF(t);
        Py_XDECREF(v);
        Py_XDECREF(tb);
        internal_fault("Failed to initialize new exception type. " + detail);
    }
    return type;
}

}  // namespace velunor::bindings
