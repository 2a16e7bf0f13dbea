/*
 * Turns the gap between two epochs into signed seconds and reports a failed difference as a
 * GroupingFailure.
 */
#include "estimation/uct/grouping_failure.hpp"

#include "estimation/iod/iod_common.hpp"
#include "time/epoch_numbers.hpp"
#include "time/time_conversions.hpp"

namespace velunor::estimation::uct {

Result<double, GroupingFailure> seconds_between(const time::ModifiedJulianDate& later,
                                                const time::ModifiedJulianDate& earlier) {
    // Canonical pairs return here, before the difference that can fail.
    if (time::canonical_pair(later, earlier)) return time::in_seconds(time::canonical_difference(later, earlier));
    auto span = time::difference(later, earlier);
    if (!span) return Err{GroupingFailure{std::string(iod::kEpochDifferenceFailure)}};
    return time::in_seconds(*span);
}

}  // namespace velunor::estimation::uct
