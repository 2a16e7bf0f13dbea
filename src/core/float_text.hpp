// The library's float text forms. Every message, record text and JSON document prints doubles
// through these functions, so the same value reads the same way everywhere.
//
// All forms start from the shortest decimal digit string that reads back to the same double (of
// several such strings the one nearest the exact value); they differ only in layout:
//
//   value        display                   debug        json
//   2.0          2                         2.0          2.0
//   -0.0         -0                        -0.0         -0.0
//   0.25         0.25                      0.25         0.25
//   1e-5         0.00001                   1e-5         0.00001
//   1e-6         0.000001                  1e-6         1e-6
//   1e16         10000000000000000         1e16         1e+16
//   NaN          NaN                       NaN          null
//   -inf         -inf                      -inf         null
//
// display: positional, never an exponent, no fraction for whole values (messages, reprs).
// debug:   at least one fractional digit; exponent form below 1e-4 and from 1e16 in magnitude
//          (record debug texts, error diagnostics).
// json:    plain from 1e-5 up to but excluding 1e16, else exponent with an explicit sign;
//          non-finite values are null.
//
// The append_* functions compose the text on the stack and append it to `out` in one step; they
// allocate nothing beyond the growth of `out`.
#pragma once

#include <string>

namespace velunor::core {

void append_float_display(std::string& out, double value);
void append_float_debug(std::string& out, double value);
void append_float_json(std::string& out, double value);

// The debug form when the caller asks for a fixed number of digits after the point: every finite
// value is written positionally with exactly `precision` fractional digits, correctly rounded
// (0.125 with precision 2 is 0.12, -0.0 with precision 1 is -0.0). NaN and the infinities keep
// their tokens. A negative precision counts as 0.
void append_float_debug_fixed(std::string& out, double value, int precision);

[[nodiscard]] std::string float_display(double value);
[[nodiscard]] std::string float_debug(double value);
[[nodiscard]] std::string float_json(double value);
[[nodiscard]] std::string float_debug_fixed(double value, int precision);

}  // namespace velunor::core
