// A Python data frame (anything with `__arrow_c_stream__`: polars, pyarrow, pandas 2.2 and later)
// taken over as an Arrow frame, with the interpreter lock held.
#pragma once

#include <string_view>

#include "bindings/glue/python.hpp"
#include "schemas/arrow_frame.hpp"

namespace velunor::bindings {

// Asks the object for its Arrow stream, moves the stream out of its capsule and pulls schema and
// batches. An object without the protocol: TypeError "argument '{argument}': '{type}' object cannot
// be cast as 'DataFrame'"; the producer's own exceptions pass through (a TypeError named after the
// argument); a broken stream: ValueError with its message. False with the error pending.
// The frame must be released with the interpreter lock held.
[[nodiscard]] bool frame_from_python(PyObject* object, std::string_view argument, schemas::arrow::Frame& out);

}  // namespace velunor::bindings
