// Inspection tours: viewpoints in the chief's RIC axes that the chaser must occupy, each inside a
// tolerance sphere for a dwell. The dwell coast, the price of a rest-to-rest hop tour in a given
// order and the cheapest order, and the span routines a visit search is built from (presence
// inside a sphere, intersection with condition windows, cutting at impulses, the dwell filter).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/error_family.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "planning/rpo/condition_windows.hpp"
#include "planning/rpo/relative_trajectory.hpp"
#include "planning/targeting/targeting_error.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::rpo {

// The largest waypoint set plan_hop_order searches exhaustively (8! = 40,320 orders).
inline constexpr std::size_t MAXIMUM_ORDERED_WAYPOINTS = 8;

// A viewpoint [km, RIC] to occupy within `tolerance` [km] for `dwell` on a coast.
struct InspectionWaypoint {
    time::TimeSpan dwell{0, 300'000'000'000};
    elements::CartesianVector viewpoint{};
    double tolerance = 0.0;

    // |viewpoint| [km].
    [[nodiscard]] double range() const noexcept;
    // tolerance - |relative position - viewpoint|: positive inside the sphere.
    [[nodiscard]] double margin(const elements::CartesianVector& relative_position) const noexcept;
    bool operator==(const InspectionWaypoint&) const = default;
};

// One qualifying stay inside a waypoint's sphere.
struct WaypointVisit {
    InspectionWaypoint waypoint;
    time::ModifiedJulianDate start_epoch{};
    time::ModifiedJulianDate end_epoch{};
    bool operator==(const WaypointVisit&) const = default;
};

// A hop tour: indices into the caller's waypoints in visit order, the cost of each hop [km/s]
// and their sum.
struct VisitPlan {
    std::vector<std::size_t> order;
    std::vector<double> hop_costs;
    double total_delta_v = 0.0;
    bool operator==(const VisitPlan&) const = default;
};

// A failure of the relative dynamics behind a tour (its own text).
struct TourTargeting {
    static constexpr std::string_view kind_name = "Targeting";
    targeting::TargetingError error;
    void append_display(std::string& out) const { error.append_display(out); }
    void debug_fields(core::DebugTuple& fields) const { fields.field(error); }
    bool operator==(const TourTargeting&) const = default;
};
// An order entry that names no waypoint.
struct OrderOutOfRange {
    static constexpr std::string_view kind_name = "OrderOutOfRange";
    std::uint64_t entries = 0;
    std::uint64_t waypoints = 0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const {
        fields.field("entries", entries);
        fields.field("waypoints", waypoints);
    }
    bool operator==(const OrderOutOfRange&) const = default;
};
// A set too large for the exhaustive order search.
struct TooManyWaypoints {
    static constexpr std::string_view kind_name = "TooManyWaypoints";
    std::uint64_t waypoints = 0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(waypoints); }
    bool operator==(const TooManyWaypoints&) const = default;
};

enum class TourErrorKind : std::uint8_t { Targeting, OrderOutOfRange, TooManyWaypoints };

// The failures of tour pricing. The two count refusals reject the caller's input (ValueError in
// Python); a wrapped targeting error keeps its own classification.
class TourError : public core::ErrorFamily<TourErrorKind, TourTargeting, OrderOutOfRange, TooManyWaypoints> {
public:
    using ErrorFamily::ErrorFamily;
    TourError(targeting::TargetingError error) : ErrorFamily(TourTargeting{std::move(error)}) {}

    [[nodiscard]] bool is_input_error() const noexcept {
        const auto* wrapped = get_if<TourTargeting>();
        return wrapped == nullptr || wrapped->error.is_input_error();
    }
};

// The coast from `viewpoint` at rest in the rotating frame, from `epoch` for `span`: one segment.
// ArrivalNotAfterInitial when the span is not strictly positive.
[[nodiscard]] Result<ClosedFormTrajectory, targeting::TargetingError> dwell_coast(
    double n, const elements::CartesianVector& viewpoint, const time::ModifiedJulianDate& epoch,
    const time::TimeSpan& span);

// The delta-v [km/s] of a rest-to-rest tour from `start_position` through the waypoints in
// `order` (repeats allowed), each hop a two-impulse transfer lasting `leg_duration`. Checked in
// order: a leg that is not strictly positive (ArrivalNotAfterInitial), an entry not below the
// waypoint count (OrderOutOfRange), a singular leg (UnreachableDirections, no directions: a
// whole number of half relative periods).
[[nodiscard]] Result<double, TourError> tour_delta_v(std::span<const InspectionWaypoint> waypoints,
                                                     std::span<const std::size_t> order, double n,
                                                     const elements::CartesianVector& start_position,
                                                     const time::TimeSpan& leg_duration);

// The cheapest order by exhaustive search in lexicographic order (ties keep the earlier order; a
// NaN total never wins or loses). TooManyWaypoints above MAXIMUM_ORDERED_WAYPOINTS, then the
// leg checks of tour_delta_v. An empty set gives the empty plan of zero cost.
[[nodiscard]] Result<VisitPlan, TourError> plan_hop_order(std::span<const InspectionWaypoint> waypoints, double n,
                                                          const elements::CartesianVector& start_position,
                                                          const time::TimeSpan& leg_duration);

namespace inspection {

// The rest-to-rest hop of one leg duration, its Clohessy-Wiltshire blocks formed once and reused
// for every hop of a tour. Velocities are in the rotating (Hill) convention.
class HopSolver {
public:
    // The departure velocity that carries `from` to `to` over the leg, and the velocity found on
    // arrival [km/s].
    struct Hop {
        std::array<double, 3> departure_velocity{};
        std::array<double, 3> arrival_velocity{};
    };

    // The checks of tour_delta_v's legs, in its order: a leg that is not strictly positive
    // (ArrivalNotAfterInitial), then a singular or ill-conditioned leg (UnreachableDirections).
    [[nodiscard]] static Result<HopSolver, targeting::TargetingError> create(double n, double leg_seconds);

    [[nodiscard]] Hop solve(const std::array<double, 3>& from, const std::array<double, 3>& to) const noexcept;

private:
    using Block = std::array<std::array<double, 3>, 3>;
    Block rr_{};
    Block rv_inverse_{};
    Block vr_{};
    Block vv_{};
};

// All k! orders of 0..k-1 in lexicographic order; the single empty order for k = 0.
[[nodiscard]] std::vector<std::vector<std::size_t>> visit_orders(std::size_t k);

// The spans, ascending, in which the trajectory is inside the waypoint's sphere: the condition
// window scan with the presence margin (segment starts open or close a span unrefined, edges
// refined between samples, an open span closed at the end). Empty for a degenerate step or a
// trajectory describing no span; an unevaluable epoch reads as outside.
[[nodiscard]] std::vector<RPOWindow> tolerance_spans(const InspectionWaypoint& waypoint,
                                                     const RelativeTrajectory& trajectory, const time::TimeSpan& step);

// The overlaps of two ascending span lists; spans that only touch give nothing.
[[nodiscard]] std::vector<RPOWindow> intersect_spans(std::span<const RPOWindow> a, std::span<const RPOWindow> b);

// The span cut at every impulse epoch strictly inside it; the pieces meet at the impulses.
[[nodiscard]] std::vector<RPOWindow> split_at_impulses(const RPOWindow& span,
                                                       std::span<const time::ModifiedJulianDate> impulses);

// The spans intersected with the windows, cut at the trajectory's impulses, kept when at least the
// waypoint's dwell long; ascending by start.
[[nodiscard]] std::vector<WaypointVisit> qualify_visits(const InspectionWaypoint& waypoint,
                                                        const RelativeTrajectory& trajectory,
                                                        std::span<const RPOWindow> spans,
                                                        std::span<const RPOWindow> windows);

}  // namespace inspection
}  // namespace velunor::propagation::rpo
