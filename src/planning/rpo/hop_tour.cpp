/*
 * Builds a tour that hops between inspection viewpoints and dwells at each one. The hop order is
 * planned first, then a running epoch, position and rotating-frame velocity are carried from stop
 * to stop, each hop starting from the end of the dwell before it. The collected burns are finally
 * turned into one trajectory from the insertion state. A stop that cannot be met ends the build
 * with no tour, so a partial one is not returned.
 */
#include "planning/rpo/hop_tour.hpp"

#include <array>

#include "planning/rpo/waypoint_visits.hpp"
#include "planning/targeting/clohessy_wiltshire.hpp"
#include "planning/targeting/epoch_seconds.hpp"
#include "eop/epoch_numbers.hpp"

namespace velunor::propagation::rpo {

using elements::CartesianState;
using elements::CartesianVector;
using time::ModifiedJulianDate;
using time::TimeSpan;

namespace {

// The rotating-convention velocity of a static RIC velocity: v - omega x r, omega = (0, 0, n).
std::array<double, 3> rotating_velocity(double n, const CartesianVector& position, const CartesianVector& velocity) {
    const auto& r = position.inner;
    const auto& v = velocity.inner;
    // At n = 0.001 rad/s, a chaser at (0, 10, 0) km with zero static velocity moves at (0.01, 0,
    // 0) km/s here.
    return {v[0] + n * r[1], v[1] - n * r[0], v[2]};
}

}  // namespace

// The constant is half of pi, so this is a quarter of the orbit period: about 1354 s at n =
// 0.00116 rad/s.
TimeSpan default_hop_duration(double n) noexcept { return TimeSpan::from_seconds(1.5707963267948966 / n); }

namespace families {

std::optional<HopTour> build_hop_tour(std::span<const InspectionWaypoint> waypoints, const CartesianState& insertion,
                                      double n, const ModifiedJulianDate& deadline,
                                      const elements::Ephemeris& target_arc, const RPOConstraints& governing,
                                      const TimeSpan& scan_step) {
    const TimeSpan leg = default_hop_duration(n);
    auto plan = plan_hop_order(waypoints, n, insertion.position, leg);
    if (!plan) return std::nullopt;
    if (!insertion.velocity) return std::nullopt;

    ModifiedJulianDate t = insertion.epoch;
    std::array<double, 3> r = insertion.position.inner;
    // The hop solver's velocities are in the rotating convention, so the current velocity is
    // converted before the two are subtracted.
    std::array<double, 3> u = rotating_velocity(n, insertion.position, *insertion.velocity);

    // One set of transition blocks serves every hop: all legs last the same quarter period.
    auto solver = inspection::HopSolver::create(n, time::in_seconds(leg));
    if (!solver) return std::nullopt;

    HopTour tour{ClosedFormTrajectory{}, {}, plan->order, {}};
    tour.visits.reserve(plan->order.size());
    tour.burns.reserve(2 * plan->order.size());
    for (const std::size_t k : plan->order) {
        const InspectionWaypoint& w = waypoints[k];
        const ModifiedJulianDate arrival = time::add_span(t, leg);
        const ModifiedJulianDate dwell_end = time::add_span(arrival, w.dwell);
        // The dwell must be over by the deadline, not just the arrival; ending exactly on it is
        // accepted.
        if (deadline < dwell_end) return std::nullopt;

        const auto hop = solver->solve(r, w.viewpoint.inner);
        const auto& v0 = hop.departure_velocity;
        const auto& vf = hop.arrival_velocity;
        // Leave r on the transfer, arrive at the viewpoint at rest in the rotating frame.
        tour.burns.push_back({t, CartesianVector{{v0[0] - u[0], v0[1] - u[1], v0[2] - u[2]}}});
        // Burns are appended in time order. A hop starting at 0 s with a 1354 s leg and a 600 s
        // dwell burns at 0 and 1354 s, and the next departs at 1954 s.
        tour.burns.push_back({arrival, CartesianVector{{-vf[0], -vf[1], -vf[2]}}});

        auto coast = dwell_coast(n, w.viewpoint, arrival, w.dwell);
        if (!coast) return std::nullopt;
        auto visits = find_visits(w, *coast, target_arc, governing, scan_step);
        // Reaching the viewpoint is not enough: the dwell has to yield a visit under the governing
        // constraints, and the first one found is recorded.
        if (visits.empty()) return std::nullopt;
        tour.visits.push_back(std::move(visits.front()));

        // The next hop departs from where the dwell drift has carried the chaser.
        const auto& bounds = coast->segment_boundaries();
        const double elapsed = targeting::seconds_between(dwell_end, bounds.front());
        const CartesianState next = targeting::ClohessyWiltshireModel::propagate_state(
            coast->mean_motion(), coast->segment_vectors().front(), elapsed, dwell_end);
        if (!next.velocity) return std::nullopt;
        r = next.position.inner;
        // The propagated velocity is in the static convention like the insertion's, so it needs
        // the same conversion before the next departure burn.
        u = rotating_velocity(n, next.position, *next.velocity);
        t = dwell_end;
    }

    // The trajectory is rebuilt from the insertion state and all the burns, and runs to the end of
    // the last dwell.
    auto trajectory = ClosedFormTrajectory::polygonal(insertion, n, tour.burns, t);
    if (!trajectory) return std::nullopt;
    tour.trajectory = std::move(*trajectory);
    return tour;
}

}  // namespace families
}  // namespace velunor::propagation::rpo
