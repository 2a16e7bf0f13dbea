// The one failure that ends a whole candidate-grouping call, and the epoch difference that can
// raise it. Grouping abstains instead of failing wherever it lacks evidence; only an epoch
// difference across time systems without the leap-second and Earth-orientation tables (and a
// broken invariant of the construction) stops it. The message is the text the Python caller sees
// as `velunor.InternalError`.
#pragma once

#include <string>

#include "core/result.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation::uct {

struct GroupingFailure {
    std::string message;

    [[nodiscard]] const std::string& display() const noexcept { return message; }
    bool operator==(const GroupingFailure&) const = default;
};

// later − earlier in seconds, `earlier` first brought into `later`'s time system: whole days ×
// 86400 (saturating at the 64-bit limits) plus nanoseconds × 1e-9. Epochs of one time system
// never fail and never allocate; across systems without the tables the failure carries the
// library's epoch-difference text.
[[nodiscard]] Result<double, GroupingFailure> seconds_between(const time::ModifiedJulianDate& later,
                                                              const time::ModifiedJulianDate& earlier);

}  // namespace velunor::estimation::uct
