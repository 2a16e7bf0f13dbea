// Reading a data-service element-set record from a Python dict.
#pragma once

#include "bindings/glue/python.hpp"
#include "objects/satellite/tamro_elset.hpp"

namespace velunor::bindings {

// The record's keys in the order of the record (id, satellite_id, satellite_name, epoch, type,
// then the eleven numbers). A missing required key raises KeyError(key); a text field that is not
// a str raises the text conversion's TypeError; a number goes through float() and its TypeError
// passes unchanged; satellite_name may be absent or None. The first failure in key order is
// raised: false with the Python error pending. `payload` must be a dict (or a subclass).
[[nodiscard]] bool read_tamro_elset_record(PyObject* payload, bodies::TamroElsetRecord& out);

}  // namespace velunor::bindings
