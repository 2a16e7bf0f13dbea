// The hop tour a family evaluation falls back on when the family's own coast misses an
// inspection waypoint: from the insertion state, a chain of rest-to-rest two-impulse hops, one
// to each waypoint in the cheapest order, each followed by a coast at the waypoint for its dwell.
// Every dwell is proven with a real visit; any failure fails the whole tour.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "elements/cartesian.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "planning/rpo/condition_windows.hpp"
#include "planning/rpo/inspection.hpp"
#include "planning/rpo/relative_trajectory.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::rpo {

// The leg duration of every hop: a quarter of the relative period, (pi / 2) / n seconds rounded
// to the nanosecond (a NaN gives the zero span, a span beyond the clamp saturates).
[[nodiscard]] time::TimeSpan default_hop_duration(double n) noexcept;

// A built tour: the closed-form trajectory from the insertion state through every hop burn to the
// end of the last dwell, the first qualifying visit of each dwell in tour order, the order (indices
// into the caller's waypoints) and the hop burns, two per waypoint, chronological (RIC, km/s).
struct HopTour {
    ClosedFormTrajectory trajectory;
    std::vector<WaypointVisit> visits;
    std::vector<std::size_t> order;
    std::vector<RelativeBurn> burns;
};

namespace families {

// The tour over every waypoint from `insertion` (RIC, static convention, with a velocity), each
// dwell ending no later than `deadline`; the visit search uses the governing gate set with its
// minimum duration ignored and `target_arc` for the lighting gates. None when any step fails:
// the order search, a missing velocity, a dwell past the deadline, a singular hop, a dwell that
// is not strictly positive, a dwell without a qualifying visit, or the final trajectory.
[[nodiscard]] std::optional<HopTour> build_hop_tour(std::span<const InspectionWaypoint> waypoints,
                                                    const elements::CartesianState& insertion, double n,
                                                    const time::ModifiedJulianDate& deadline,
                                                    const elements::Ephemeris& target_arc,
                                                    const RPOConstraints& governing, const time::TimeSpan& scan_step);

}  // namespace families
}  // namespace velunor::propagation::rpo
