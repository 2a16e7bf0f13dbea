// Readers of the maker's observation and element-set dictionaries. They only copy and type-check:
// no epoch is parsed, no unit converted, no default filled in. Keys are read one at a time in the
// record's fixed order from the dictionary's own storage; the first failure ends the read with its
// Python error pending (KeyError(key) for a missing required key, the cast TypeError for a value of
// the wrong type, the float conversion's own error for a number) and nothing is produced.
// Every reader runs with the interpreter lock held and returns false on failure.
#pragma once

#include <vector>

#include "bindings/glue/python.hpp"
#include "schemas/tamro_records.hpp"

namespace velunor::bindings {

// The cast TypeError "'{}' object cannot be cast as 'dict'" / "... as 'list'".
void raise_dict_cast_error(PyObject* object) noexcept;
void raise_list_cast_error(PyObject* object) noexcept;

// `record` is a dict (or a dict subclass); the caller checks this.
[[nodiscard]] bool read_tamro_optical_record(PyObject* record, schemas::TamroOpticalRecord& out);
[[nodiscard]] bool read_tamro_radar_record(PyObject* record, schemas::TamroRadarRecord& out);
[[nodiscard]] bool read_tamro_doa_record(PyObject* record, schemas::TamroDoaRecord& out);

// The list under "optical", "radar" or "doa" of an envelope dict: missing or None is an empty
// list; anything but a list fails with the cast TypeError naming 'list', an element that is no
// dict with the one naming 'dict'. The walk stops at the smaller of the starting and the current
// length, so a list shortened meanwhile by Python code is never read past its end.
[[nodiscard]] bool read_tamro_optical_list(PyObject* envelope, std::vector<schemas::TamroOpticalRecord>& out);
[[nodiscard]] bool read_tamro_radar_list(PyObject* envelope, std::vector<schemas::TamroRadarRecord>& out);
[[nodiscard]] bool read_tamro_doa_list(PyObject* envelope, std::vector<schemas::TamroDoaRecord>& out);

// One element-set record (a dict or dict subclass), and a list of them (the caller has checked
// that `elsets` is a list); list elements are checked as above.
[[nodiscard]] bool read_tamro_elset_record(PyObject* record, schemas::TamroElsetRecord& out);
[[nodiscard]] bool read_tamro_elset_list(PyObject* elsets, std::vector<schemas::TamroElsetRecord>& out);

// Walks a list by index as the list readers do: each element must be a dict and is read by
// `read`; the first failure ends the walk. For the record kinds that other modules add.
template <class Record, class Read>
[[nodiscard]] bool read_dict_list(PyObject* list, std::vector<Record>& out, Read read) {
    const Py_ssize_t start_length = PyList_Size(list);
    if (start_length < 0) return false;
    std::vector<Record> records;
    records.reserve(static_cast<std::size_t>(start_length));
    for (Py_ssize_t i = 0;; ++i) {
        const Py_ssize_t now = PyList_Size(list);
        if (now < 0) return false;
        if (i >= start_length || i >= now) break;
        PyObject* element = PyList_GetItem(list, i);  // borrowed
        if (element == nullptr) return false;
        PyRef held = PyRef::borrow(element);  // the element may leave the list while it is read
        if (!PyDict_Check(element)) {
            raise_dict_cast_error(element);
            return false;
        }
        Record record;
        if (!read(element, record)) return false;
        records.push_back(std::move(record));
    }
    out = std::move(records);
    return true;
}

// The list under `key` of an envelope dict, read as the kind lists are (missing or None: empty).
template <class Record, class Read>
[[nodiscard]] bool read_envelope_list(PyObject* envelope, const char* key, std::vector<Record>& out, Read read) {
    PyRef key_text = PyRef::steal(PyUnicode_FromString(key));
    if (!key_text) return false;
    PyObject* value = PyDict_GetItemWithError(envelope, key_text.get());  // borrowed
    if (value == nullptr) {
        if (PyErr_Occurred() != nullptr) return false;
        out.clear();
        return true;
    }
    PyRef held = PyRef::borrow(value);
    if (value == Py_None) {
        out.clear();
        return true;
    }
    if (!PyList_Check(value)) {
        raise_list_cast_error(value);
        return false;
    }
    return read_dict_list(value, out, read);
}

}  // namespace velunor::bindings
