// Integers taken from Python: an int outside the range of its parameter (below zero for a count,
// above the largest value the parameter holds) is refused as velunor.IntegerRangeError, a class
// derived from OverflowError and ValueError, and the parameter's extraction names it ("max_revs
// must be a non-negative integer, got -1", "max_revs must be at most 4294967295, got 4294967296")
// where the interpreter's own conversion would raise a bare OverflowError naming nothing.
#pragma once

#include <string>
#include <string_view>

#include "bindings/glue/python.hpp"

namespace velunor::bindings {

// The unsigned integer value of an int (or of an object with __index__), at most `max`; false
// with the refusal of raise_integer_refusal (or the conversion's TypeError) pending.
bool extract_count(PyObject* object, unsigned long long max, unsigned long long& out);

// The signed integer value of an int (or of an object with __index__) within [min, max]; false
// with the refusal of raise_integer_refusal (or the conversion's TypeError) pending.
bool extract_signed(PyObject* object, long long min, long long max, long long& out);

// Raises IntegerRangeError "value {rule}, got {value}" (the value left out when it has no text) for an
// int refused by its conversion; name_argument_error turns it into "{name} {rule}, got {value}".
void raise_integer_refusal(PyObject* number, std::string rule) noexcept;

// The named form of the pending exception when it is the integer refusal last raised on this
// thread (type and exact message): true with the IntegerRangeError naming `name` pending instead.
bool rename_integer_refusal(std::string_view name, PyObject* type, PyObject* value);

}  // namespace velunor::bindings
