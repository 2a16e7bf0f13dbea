// The two-satellite searches on Satellite records: the close approach inside a window, the
// proximity check over a window and the maneuver detector against a post-maneuver counterpart.
// Both satellites are read only: the cached paths read their caches, and every propagation runs
// on private copies made for the call, so neither caller's satellite changes (no propagator state,
// integration history or cache of theirs is touched). Positions are compared in TEME.
#pragma once

#include <optional>

#include "core/core_error.hpp"
#include "core/result.hpp"
#include "objects/close_approach.hpp"
#include "objects/maneuver_event.hpp"
#include "objects/proximity_event.hpp"
#include "objects/satellite/pair_separation.hpp"
#include "objects/satellite/satellite.hpp"
#include "propagation/sgp4/satrec.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bodies::satellite {

// The satellite as the cached paths see it: identifier, cached ephemeris, conversion priority.
[[nodiscard]] PairMember pair_member(const Satellite& satellite) noexcept;

// The base scan step of two satellites over [start, end] from their caches' spacing estimates.
[[nodiscard]] ScanStep base_scan_step(const Satellite& a, const Satellite& b, const time::ModifiedJulianDate& start,
                                      const time::ModifiedJulianDate& end);

// The closest approach of `satellite` (primary) and `other` (secondary) within [start, end] when it
// lies within the threshold [km], else none: direct grid screening when both caches cover the
// window on one uniform TEME grid, the cached scan when they cover it otherwise in TEME, the scan
// of propagated states on working copies else. This is the search alone: its time and distance
// are those of the states it read (a cache's interpolation, the root of the range rate).
[[nodiscard]] Result<std::optional<events::CloseApproach>, CoreError> search_close_approach(
    const Satellite& satellite, const Satellite& other, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, double distance_threshold);

// The TEME states a found approach is refined on: a member's own SGP4/SGP4-XP (a private copy of
// the propagator) or PPT3, never its cache, which only interpolates them; a member without an
// analytic propagator answers as it does (a private copy: its cache, else integration).
class PropagatedStates {
public:
    explicit PropagatedStates(const Satellite& member) noexcept : member_(member) {}
    [[nodiscard]] Result<elements::CartesianState, CoreError> operator()(const time::ModifiedJulianDate& epoch);

private:
    const Satellite& member_;
    std::optional<propagation::SGP4> sgp4_;
    std::optional<Satellite> copy_;
};

// A found approach moved to the minimum of the two members' propagated separation near it, inside
// [start, end], with the distance measured there (polish_close_approach on PropagatedStates).
[[nodiscard]] Result<events::CloseApproach, CoreError> refine_on_propagators(const Satellite& satellite,
                                                                            const Satellite& other,
                                                                            const events::CloseApproach& found,
                                                                            const time::ModifiedJulianDate& start,
                                                                            const time::ModifiedJulianDate& end);

// search_close_approach with the approach refined on the propagators: the time of the smallest
// propagated distance and that distance, none when it exceeds the threshold.
[[nodiscard]] Result<std::optional<events::CloseApproach>, CoreError> get_close_approach(
    const Satellite& satellite, const Satellite& other, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, double distance_threshold);

// The proximity report of the pair over [start, end]: one event spanning the window with the
// extreme separations when they never separate beyond the threshold [km], no event otherwise.
[[nodiscard]] Result<events::ProximityReport, CoreError> get_proximity_report(const Satellite& satellite,
                                                                              const Satellite& other,
                                                                              const time::ModifiedJulianDate& start,
                                                                              const time::ModifiedJulianDate& end,
                                                                              double distance_threshold);

// The maneuver that turns `satellite` into `future`: at the close approach of the two trajectories
// within distance_threshold [km], the velocity of `future` minus that of `satellite` in m/s (TEME),
// when its magnitude meets velocity_threshold [m/s] (a NaN on either side admits it). None when the
// trajectories do not meet or the change is smaller; VelocityRequired when a state at the meeting
// lacks a velocity.
[[nodiscard]] Result<std::optional<events::ManeuverEvent>, CoreError> get_maneuver_event(
    const Satellite& satellite, const Satellite& future, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, double distance_threshold, double velocity_threshold);

// Whether SGP4 answers from this near-Earth record at every time since its epoch within
// [from, to] minutes (a proof, not a sample): the mean eccentricity stays inside [-0.001, 1), and
// the semi-latus rectum and the radius stay above zero and one Earth radius for any anomaly, as
// bounded from the drag polynomials over the interval with margins far beyond rounding. False when
// it cannot tell (a deep-space record, bounds that reach a limit, an empty or non-finite interval).
[[nodiscard]] bool sgp4_carries(const propagation::Satrec& satrec, double from, double to) noexcept;

}  // namespace velunor::bodies::satellite
