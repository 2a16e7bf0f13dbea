// Epoch differences of the targeting layer in seconds: a - b through the epoch subtraction (b
// brought into a's time system), whole days x 86400 saturated to 64 bits plus nanoseconds / 1e9.
// Epochs of two time systems whose conversion tables are not loaded stop the call with
// time::EpochSubtractionError, which the Python entries turn into ValueError with its text.
#pragma once

#include "eop/epoch_numbers.hpp"
#include "time/modified_julian_date.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::propagation::targeting {

[[nodiscard]] inline double seconds_between(const time::ModifiedJulianDate& a, const time::ModifiedJulianDate& b) {
    if (time::canonical_pair(a, b)) return time::in_seconds(time::canonical_difference(a, b));
    return time::in_seconds(time::subtract(a, b));
}

}  // namespace velunor::propagation::targeting
