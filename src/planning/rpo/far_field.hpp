// The far field: a chaser outside the Clohessy-Wiltshire neighbourhood is brought onto a
// co-orbital drift orbit by a two-impulse Lambert transfer and coasts there until the in-track gap
// is closed; the end of the coast is the hand-off to the near field. Six drift orbits are tried, one
// per coast duration, and the cheapest transfer kept. With phasing gates on, every candidate is
// flown through the chaser's own force model and kept only when the gates hold from departure
// through the hand-off.
#pragma once

#include <variant>

#include "objects/satellite/satellite.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "planning/rpo/drift_orbit.hpp"
#include "planning/rpo/far_field_error.hpp"
#include "planning/rpo/lambert_sweep.hpp"
#include "planning/rpo/planner_error.hpp"
#include "planning/rpo/planning_records.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::rpo {

// The gravitational parameter of the planner's two-body computations [km^3/s^2].
inline constexpr double kPlannerMu = 398600.4418;
// The separation ratio at or below which a far field hands the chaser to the near field.
inline constexpr double DEFAULT_HANDOFF_SEPARATION_RATIO = 0.001;
// The separation ratio at or below which the near field plans from the chaser's own start, with no
// far field. The hand-off bound above is where a far field must deliver the chaser, not how far the
// near field reaches: a far field sized for a chaser just outside that bound (gap at least ten range
// boundaries, drift offset up to 0.9e-3 of the radius, coasts of half a period and more) costs more
// than the whole Clohessy-Wiltshire two-burn transfer from where the chaser already is. From 0.005 of
// the radius (34 km in low orbit), that two-burn flown two-body misses its insertion by about 0.08 of
// the separation after three quarters of a period (2.7 km), which the truth corrector removes.
inline constexpr double kNearFieldReachRatio = 0.005;

struct FarFieldComposition {
    Handoff handoff;                         // the end of the drift coast
    elements::CartesianVector arrival_point{};  // the drift-orbit point the swept leg aimed at [km, inertial]
    LambertLeg leg;                          // re-aimed when the candidate was flown
};

// A composition failure: the planner's own (a propagation failure, unsatisfied phasing, a wrapped
// targeting failure) or one of the far field's drift-orbit, hand-off or sweep refusals.
using FarFieldFailure = std::variant<RPOPlanError, FarFieldError>;

namespace planner {

// Composes the far field from `earliest_start`, handing off before `deadline` with a near-field
// reserve of a quarter period plus the longest of a period and the two near-field minimum
// durations. `chaser` is only read (every flight runs on a copy). Epoch differences across time
// systems without tables throw time::EpochSubtractionError.
[[nodiscard]] Result<FarFieldComposition, FarFieldFailure> compose_far_field(
    const PlanningSettings& settings, const bodies::Satellite& chaser, const elements::Ephemeris& target_arc,
    double mean_motion, const time::ModifiedJulianDate& earliest_start, const time::ModifiedJulianDate& deadline);

}  // namespace planner
}  // namespace velunor::propagation::rpo
