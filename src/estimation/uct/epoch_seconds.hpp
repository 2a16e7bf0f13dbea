// later − earlier in seconds for the gate, the particle toolkit and the evidence: the same-system
// path takes no table and allocates nothing; across systems the epoch-difference failure.
#pragma once

#include <string>

#include "estimation/iod/iod_common.hpp"
#include "estimation/uct/grouping_config.hpp"
#include "time/epoch_numbers.hpp"
#include "time/time_conversions.hpp"

namespace velunor::estimation::uct::detail {

[[nodiscard]] inline Result<double, GroupingFailure> epoch_seconds(const time::ModifiedJulianDate& later,
                                                                   const time::ModifiedJulianDate& earlier) {
    if (time::canonical_pair(later, earlier)) return time::in_seconds(time::canonical_difference(later, earlier));
    auto span = time::difference(later, earlier);
    if (!span) return Err{GroupingFailure::epoch_difference(std::string(iod::kEpochDifferenceFailure))};
    return time::in_seconds(*span);
}

}  // namespace velunor::estimation::uct::detail
