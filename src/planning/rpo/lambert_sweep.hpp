// The far field's transfer onto a drift orbit: a pork-chop sweep of single-revolution Lambert legs
// over departure epochs and times of flight, in fixed steps from the earliest departure, keeping
// the cheapest leg whose arrival leaves the drift coast time to close its gap before the deadline.
// Widening the deadline only adds candidates, so the best leg never gets worse with more time.
#pragma once

#include <array>
#include <cstdint>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "planning/rpo/drift_orbit.hpp"
#include "planning/rpo/far_field_error.hpp"
#include "events/targeting/trial_flight.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::rpo {

// The largest sweep grid accepted; a finer grid is refused before any candidate is solved.
inline constexpr std::uint64_t kMaximumSweepCandidates = 1'000'000;

// A two-impulse transfer, both impulses in TEME (a far-field transfer has no useful chief-relative
// frame at departure).
struct LambertLeg {
    elements::CartesianVector departure_delta_v{};  // km/s: Lambert departure velocity - chaser velocity
    elements::CartesianVector arrival_delta_v{};    // km/s: drift-orbit velocity - Lambert arrival velocity
    elements::CartesianVector aim_point{};          // km: the position the transfer was solved against
    elements::CartesianVector arrival_velocity{};   // km/s: the velocity the drift orbit wants at arrival
    time::ModifiedJulianDate departure_epoch{};
    time::ModifiedJulianDate arrival_epoch{};

    // arrival - departure (the epoch subtraction).
    [[nodiscard]] time::TimeSpan time_of_flight() const;
    // |departure dv| + |arrival dv|, km/s.
    [[nodiscard]] double total_delta_v() const noexcept;
    // The two impulsive burns in the order flown: departure, then arrival.
    [[nodiscard]] std::array<targeting::TrialBurn, 2> trial_burns() const;

    bool operator==(const LambertLeg&) const = default;
};

// The cheapest leg from the chaser's arc onto `drift` about the target's arc. Departures run
// from `earliest_departure` in `departure_step`s, flights in `time_of_flight_step`s (the first
// one step long), every pair ending early enough for the drift coast (its gap-closure duration
// at `mean_motion`) to end by `deadline`. States of either arc are taken in TEME (Earth-fixed
// states are rotated; a candidate whose state cannot be rotated, looked up or solved is
// dropped); both impulses are TEME. Ties keep the earlier departure, then the shorter flight.
//
// Checks, in order: the horizon deadline - earliest_departure positive (ArrivalNotAfterInitial
// with the horizon; EpochDifference when the two time systems cannot be related), both steps
// positive (EmptyBurnSchedule), the drift rate non-zero and finite (ArrivalNotAfterInitial with
// 0) and drifting toward the gap (DriftRecedes), the coast shorter than the horizon
// (CoastBeyondDeadline), the grid no larger than kMaximumSweepCandidates (SweepGridTooLarge);
// then NoLegFits when no candidate gave a leg. The arcs are only read; nothing is allocated per
// candidate.
[[nodiscard]] Result<LambertLeg, FarFieldError> sweep_lambert_legs(
    const elements::Ephemeris& chaser, const elements::Ephemeris& target, const DriftOrbit& drift,
    const time::ModifiedJulianDate& earliest_departure, const time::ModifiedJulianDate& deadline,
    const time::TimeSpan& departure_step, const time::TimeSpan& time_of_flight_step, double mean_motion, double mu);

namespace lambert_sweep {

// The number of (departure, flight) pairs of a grid over `remaining` nanoseconds: departures
// i * departure_step for i = 0, 1, ... and flights j * flight_step for j = 1, 2, ... with
// i * departure_step + j * flight_step <= remaining. Saturates at 2^64 - 1. Steps must be
// positive.
[[nodiscard]] std::uint64_t grid_candidates(__int128 remaining, __int128 departure_step, __int128 flight_step) noexcept;

}  // namespace lambert_sweep
}  // namespace velunor::propagation::rpo
