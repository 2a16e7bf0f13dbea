// The parameterizations the planner's search walks for each relative-orbit family: a handful of
// sizes scaled by the profile's range boundary, each held for one dwell duration fitted to the
// target's period and the near-field horizon.
#pragma once

#include <variant>
#include <vector>

#include "planning/rpo/family_insertion.hpp"
#include "planning/rpo/relative_orbit_family.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::rpo {

// One candidate parameterization of a relative-orbit family.
using FamilyParameters = std::variant<NMCParameters, FMCParameters, PerchParameters, DriftParameters>;

namespace planner {

// What the grid reads of the planner's settings and near-field context.
struct GridInputs {
    double range_boundary = 0.0;                  // D, km
    time::TimeSpan rendezvous_minimum_duration{};
    time::TimeSpan proximity_minimum_duration{};
    double mean_motion = 0.0;                     // the target's n, rad/s
    time::ModifiedJulianDate near_field_start{};
    time::ModifiedJulianDate deadline{};
};

// The dwell duration [s]: the longer minimum duration, raised to one target period, cut to 0.9 of
// the near-field horizon, raised to a tenth of a period; a NaN operand yields the other operand.
// Epoch differences across time systems without tables throw time::EpochSubtractionError.
[[nodiscard]] double grid_dwell_seconds(const GridInputs& inputs);

// The family's grid in search order; never fails. A degenerate range boundary, period or horizon
// gives fewer elements or none (the family then offers no parameterization).
[[nodiscard]] std::vector<FamilyParameters> family_parameter_grid(const GridInputs& inputs,
                                                                  RelativeOrbitFamily family);

}  // namespace planner
}  // namespace velunor::propagation::rpo
