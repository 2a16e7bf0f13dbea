#include "bindings/glue/once_cell.hpp"

#include <string>

#include "bindings/glue/errors.hpp"
#include "bindings/glue/module_ops.hpp"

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

PyObject* burn_schedule_search_error_type() {
    static InterpreterOnceCell cell;
    return cell.get([]() -> PyObject* {
        PyObject* type = PyErr_NewExceptionWithDoc(
            "_velunor.BurnScheduleSearchError",
            "Raised when `BurnScheduleSearch.solve` finds nothing both reachable and feasible.\n\n"
            "Carries a ``rejections`` attribute holding every `BurnScheduleRejection` the search turned down, "
            "in the order tried. That list is the point: a failed search still hands back the diagnosis, so the "
            "caller can see whether to widen the arrival window, raise a limit, or allow more burns.",
            PyExc_RuntimeError, nullptr);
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
    });
}

bool add_burn_schedule_search_error(PyObject* module, PyObject* type_ref) {
    PyRef type = PyRef::steal(type_ref);
    PyRef name = PyRef::steal(PyUnicode_FromString("BurnScheduleSearchError"));
    if (!name) internal_fault();
    return add_to_module(module, name.get(), type.get());
}

}  // namespace velunor::bindings
