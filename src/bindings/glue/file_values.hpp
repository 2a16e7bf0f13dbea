// Two values of the file-writing and file-reading bindings: a filesystem path taken from a str,
// bytes or os.PathLike argument, and a bytes result.
#pragma once

#include <filesystem>
#include <string>

#include "bindings/glue/convert.hpp"
#include "bindings/glue/type_text.hpp"

namespace velunor::bindings {

// A path argument: anything os.fspath accepts. A str is encoded with the filesystem encoding (as
// os.fsencode does), bytes are taken as they are; any other object fails with os.fspath's own
// TypeError, which the argument extraction prefixes with the argument's name.
template <>
struct FromPython<std::filesystem::path> {
    static bool extract(PyObject* object, std::filesystem::path& out);
};
template <>
struct TypeText<std::filesystem::path> {
    static void append(std::string& out) { out += "str | os.PathLike"; }
};

// A result that Python receives as bytes.
struct Bytes {
    std::string data;
};
template <>
struct IntoPython<Bytes> {
    static PyObject* convert(const Bytes& value) {
        return checked_new(PyBytes_FromStringAndSize(value.data.data(), static_cast<Py_ssize_t>(value.data.size())));
    }
};
template <>
struct TypeText<Bytes> {
    static void append(std::string& out) { out += "bytes"; }
};

}  // namespace velunor::bindings
