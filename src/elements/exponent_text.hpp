// Exponent forms of doubles for the estimation messages: a mantissa with a fixed number of
// decimals or in its shortest exact form, the exponent written without plus sign or leading zeros
// (1.633e16, 1.000e-3, 1e-2). NaN and the infinities print as NaN, inf and -inf.
#pragma once

#include <string>

namespace velunor::estimation {

void append_exponent_fixed(std::string& out, double value, int decimals);
void append_exponent_shortest(std::string& out, double value);

}  // namespace velunor::estimation
