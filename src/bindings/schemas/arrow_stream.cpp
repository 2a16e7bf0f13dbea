/*
 * Turns a Python object into an Arrow frame in three steps: look up the stream method, call it for
 * a capsule, and move the stream out of that capsule into a Frame. Each step has its own failure,
 * and every false return leaves a Python exception pending. The output is assigned only after all
 * steps succeed.
 */
#include "bindings/schemas/arrow_stream.hpp"

#include <string>
#include <utility>

#include "bindings/glue/errors.hpp"

namespace velunor::bindings {

bool frame_from_python(PyObject* object, std::string_view argument, schemas::arrow::Frame& out) {
    auto not_a_frame = [&] {
        raise_cast_error(object == nullptr ? Py_None : object, "DataFrame");
        name_argument_error(argument);
        return false;
    };
    if (object == nullptr) return not_a_frame();
    PyRef method = PyRef::steal(PyObject_GetAttrString(object, "__arrow_c_stream__"));
    if (!method) {
        // Only a missing attribute means the object is no data frame; an exception of another kind
        // raised by the lookup is the caller's to see.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
        PyErr_Clear();
        return not_a_frame();
    }
    PyRef capsule = PyRef::steal(PyObject_CallObject(method.get(), nullptr));
    if (!capsule) {
        name_argument_error(argument);
        return false;
    }
    // The validity test sets no exception itself, so the cast error has to be raised here.
    if (!PyCapsule_IsValid(capsule.get(), "arrow_array_stream")) return not_a_frame();
    auto* stream = static_cast<schemas::arrow::ArrowArrayStream*>(PyCapsule_GetPointer(capsule.get(), "arrow_array_stream"));
    if (stream == nullptr) return false;
    // The stream is moved out: the capsule's destructor then finds it released and does nothing.
    auto frame = schemas::arrow::Frame::from_stream(*stream);
    if (!frame) {
        raise(PyExc_ValueError, frame.error());
        return false;
    }
    out = std::move(frame).value();
    return true;
}

}  // namespace velunor::bindings
