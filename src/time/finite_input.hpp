// The refusal of a non-finite float where one becomes an epoch or a span from outside the library.
// The core constructors saturate (NaN reads as day 0 or the zero span, an infinity as the end of
// the range), which suits arithmetic inside the library but would turn a caller's NaN into a
// confident 1858-11-17; the entry points check their float arguments with this first.
#pragma once

#include <cmath>
#include <string>
#include <string_view>

#include "core/float_text.hpp"

namespace velunor::time {

// "{name} must be finite, got {value}" (the value in the display form: NaN, inf, -inf).
[[nodiscard]] inline std::string not_finite_text(std::string_view name, double value) {
    std::string text(name);
    text += " must be finite, got ";
    core::append_float_display(text, value);
    return text;
}

}  // namespace velunor::time
