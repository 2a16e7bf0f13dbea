// Closed-form plan assembly: the burn impulses that bring a chaser exactly onto a waypoint target
// at arrival under Clohessy-Wiltshire dynamics. One burn against a position (3 x 3) and two
// against position and velocity (6 x 6) are square; more burns give the minimum-norm member of
// the family of answers. A conditioning check turns a degenerate schedule (enormous impulses
// instead of a failure) into a failure naming the directions the schedule cannot reach.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/relative_waypoint_target.hpp"
#include "planning/targeting/burn_schedule.hpp"
#include "planning/targeting/clohessy_wiltshire.hpp"
#include "planning/targeting/maneuver_plan.hpp"
#include "planning/targeting/targeting_error.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::targeting {

inline constexpr double kConditioningLimit = 1e8;

// The change of the arrival relative state the burns must produce: position (km), then velocity
// (km/s, rotating convention), in TargetDirection order.
using RequiredChange = std::array<double, 6>;

// The impulses of one solved system (km/s, RIC, one per burn) and whether it was square.
struct PlanSolution {
    std::vector<elements::CartesianVector> impulses;
    bool is_determined = false;
};

struct ManeuverPlanAssembler {
    elements::CartesianState initial_state{};  // chaser relative to chief: RIC, static velocity
    elements::RelativeWaypointTarget target{};
    std::vector<time::ModifiedJulianDate> burn_epochs;  // order supplied
    time::ModifiedJulianDate arrival_epoch{};
    double mean_motion = 0.0;  // rad/s
    double conditioning_limit = kConditioningLimit;

    // Copies its inputs and checks nothing: every check runs in `solve`.
    [[nodiscard]] static ManeuverPlanAssembler make(const ClohessyWiltshireModel& model,
                                                    elements::CartesianState initial_state,
                                                    std::vector<time::ModifiedJulianDate> burn_epochs,
                                                    elements::RelativeWaypointTarget target,
                                                    const time::ModifiedJulianDate& arrival_epoch);
    [[nodiscard]] static ManeuverPlanAssembler from_schedule(const ClohessyWiltshireModel& model,
                                                             elements::CartesianState initial_state,
                                                             const BurnSchedule& schedule,
                                                             elements::RelativeWaypointTarget target);

    [[nodiscard]] std::uint64_t constraint_count() const noexcept { return target.constraint_count(); }

    // The plan of the closed-form solve: the burn epochs, the impulses, "Clohessy-Wiltshire" and
    // the determination flag.
    [[nodiscard]] Result<ManeuverPlan, TargetingError> solve() const;

    // The impulses that produce `required_change` (or, when absent, the target minus the free
    // drift of the initial state). Input checks, in order: ArrivalNotAfterInitial,
    // EmptyBurnSchedule, Overdetermined, StateNotRic, MissingVelocity, NonFiniteValue (state, then
    // target), BurnOutsideSpan; then UnreachableDirections for a singular or ill-conditioned
    // system, and ImpulseOutOfReach for an impulse that is not finite or not below light speed.
    [[nodiscard]] Result<PlanSolution, TargetingError> solve_system(
        const std::optional<RequiredChange>& required_change = std::nullopt) const;

    // The right-hand side of the scaled system for a transfer of `span` seconds: n times the
    // position miss of the free drift, then (for a velocity target) the rotating-velocity miss.
    [[nodiscard]] RequiredChange drift_residual(double span) const noexcept;
};

// ManeuverPlanAssembler(burn_count=2, constraint_count=6)
[[nodiscard]] std::string repr(const ManeuverPlanAssembler& assembler);

// The directions a Gram matrix of the scaled system cannot reach: those whose diagonal root lies
// below 1e-8 of the largest (every one of the m when all vanish), ascending. Empty when no single
// axis is to blame.
[[nodiscard]] std::vector<TargetDirection> unreachable_directions(const std::array<double, 36>& gram,
                                                                  std::size_t m);

}  // namespace velunor::propagation::targeting
