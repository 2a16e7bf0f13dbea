// The epoch a sample-based filter (particle cloud or ensemble) forecasts from: its members' epoch
// once they are drawn, else the a priori's; none when the a priori has no Cartesian state.
#pragma once

#include <optional>

#include "time/modified_julian_date.hpp"

namespace velunor::estimation::kalman_common {

template <class Filter>
[[nodiscard]] std::optional<time::ModifiedJulianDate> forecast_start(const Filter& filter) {
    if (filter.epoch) return *filter.epoch;
    if (filter.a_priori.cartesian_state) return filter.a_priori.cartesian_state->epoch;
    return std::nullopt;
}

}  // namespace velunor::estimation::kalman_common
