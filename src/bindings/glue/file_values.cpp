#include "bindings/glue/file_values.hpp"

namespace velunor::bindings {

bool FromPython<std::filesystem::path>::extract(PyObject* object, std::filesystem::path& out) {
    PyRef fspath = PyRef::steal(PyOS_FSPath(object));
    if (!fspath) return false;
    PyRef encoded;
    PyObject* bytes = fspath.get();
    if (PyUnicode_Check(bytes)) {
        encoded = PyRef::steal(PyUnicode_EncodeFSDefault(bytes));
        if (!encoded) return false;
        bytes = encoded.get();
    }
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(bytes, &data, &size) != 0) return false;
    // A NUL byte would cut the name short at the operating system: refuse it as Python does.
    const std::string text(data, static_cast<std::size_t>(size));
    if (text.find('\0') != std::string::npos) {
        PyErr_SetString(PyExc_ValueError, "embedded null byte");
        return false;
    }
    out = std::filesystem::path(text);
    return true;
}

}  // namespace velunor::bindings
