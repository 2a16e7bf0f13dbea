// AchievableErrorFloor: the arrival miss that imperfect burns leave, in `velunor.propagation`.
#include <optional>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/waypoint_classes.hpp"
#include "bindings/enums/target_direction.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/propagation/targeting_classes.hpp"
#include "bindings/propagation/targeting_session_classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/value_checks.hpp"

namespace velunor::bindings {
namespace {
namespace propagation_error_floor_local {

using propagation::targeting::AchievableErrorFloor;
using propagation::targeting::TargetDirection;

// Estimates how far imperfect burns can push an arrival off target, and tells whether a target's
// tolerances are tighter than that. estimate reduces a plan and a model to burn epochs, delta-v
// vectors and a mean motion, and the core turns them into one position floor and one velocity
// floor. The resulting object is then compared with a target by find_unachievable_axis. A fraction
// that is not finite and epochs that cannot be subtracted both come back as error text.
Result<AchievableErrorFloor, std::string> estimate(const propagation::targeting::ManeuverPlan& plan,
                                                   const propagation::targeting::ClohessyWiltshireModel& model,
                                                   const time::ModifiedJulianDate& arrival_epoch,
                                                   double execution_fraction) {
    // The floors scale with the fraction; a NaN one has no floor to report.
    if (auto ok = core::check_finite("execution_fraction", execution_fraction); !ok) return Err{std::move(ok).error()};
    // Working out the time from each burn to the arrival subtracts epochs, which can throw. Only
    // that exception is turned into an error value here; others pass through.
    try {
        // For one burn of 0.002 km/s and a fraction of 0.01, the velocity error is 0.00002 km/s.
        // Doubling the fraction doubles both floors, and -0.01 gives the same floors as 0.01.
        return AchievableErrorFloor::estimate(plan.burn_epochs, plan.delta_vs, model.mean_motion, arrival_epoch,
                                              execution_fraction);
    } catch (const time::EpochSubtractionError& error) {
        // The text is copied into a string because the pointer from what() is not valid once the
        // exception is gone.
        return Err(std::string(error.what()));
    }
}

// Answers with the first failing axis, not the worst one. With a position floor of 0.05 km and
// tolerances of 0.1, 0.02 and 0.01 km, the answer is in-track, although cross-track is tighter
// still.
std::optional<TargetDirection> unachievable_axis(const AchievableErrorFloor& floor,
                                                 const elements::RelativeWaypointTarget& target) {
    // Left empty for a target without a velocity constraint, which tells the core to compare
    // position alone. Filling it with zeros instead would make any positive velocity floor look
    // unachievable.
    std::optional<std::array<double, 3>> velocity_tolerance;
    if (target.velocity) velocity_tolerance = target.velocity->tolerance.inner;
    // Position tolerances are in km and velocity tolerances in km/s, each matched with the floor
    // of the same unit, so the two arguments must not be swapped.
    return floor.find_unachievable_axis(target.position_tolerance.inner, velocity_tolerance);
}

// A single number stands for all three position axes, because the bound allows the burn error to
// point anywhere. The velocity floor works the same way.
double position(const AchievableErrorFloor& f) { return f.position; }
double velocity(const AchievableErrorFloor& f) { return f.velocity; }
double execution_fraction(const AchievableErrorFloor& f) { return f.execution_fraction; }
std::string floor_repr(const AchievableErrorFloor& f) { return propagation::targeting::repr(f); }
// Kept in step with floor_hash, as Python expects equal objects to share a hash.
bool floor_equal(const AchievableErrorFloor& a, const AchievableErrorFloor& b) { return a == b; }
std::int64_t floor_hash(const AchievableErrorFloor& f) { return propagation::targeting::hash(f); }

using B = Bind<AchievableErrorFloor>;
// Without a constructor entry, a floor cannot be put together from loose numbers in Python; its
// three values come from one computation.
const ClassItem kItems[] = {
    B::static_method<&estimate, "estimate(plan, model, arrival_epoch, execution_fraction)">(
        R"doc(Bounds the arrival miss that burns executed with a fractional error leave.

Each burn's error is the fraction times its delta-v magnitude, pointing anywhere; its effect on the arrival is bounded by the Frobenius norms of the Clohessy-Wiltshire blocks from the burn to the arrival. The floors scale linearly with the fraction, whose sign is dropped.

Args:
    plan (ManeuverPlan): the burns (epochs and RIC delta-v [km/s]).
    model (ClohessyWiltshireModel): the chief's mean motion.
    arrival_epoch (ModifiedJulianDate): the arrival.
    execution_fraction (float): the fraction of each delta-v delivered wrongly.

Returns:
    AchievableErrorFloor: the position [km] and velocity [km/s] floors.

Raises:
    ValueError: execution_fraction is not finite.)doc"),
    B::getter<&position>("position", "The arrival position floor [km]."),
    B::getter<&velocity>("velocity", "The arrival relative-velocity floor [km/s], static RIC convention."),
    B::getter<&execution_fraction>("execution_fraction", "The execution error fraction the floor was computed at."),
    B::method<&unachievable_axis, "find_unachievable_axis($self, target)">(
        R"doc(Returns the first target axis whose tolerance lies under this floor, or None.

Position axes are compared with the position floor (radial, in-track, cross-track), then, only for a target that constrains velocity, the velocity axes with the velocity floor. Tolerances are taken by magnitude; a NaN floor or tolerance names the first axis it meets.

Args:
    target (RelativeWaypointTarget): the target whose position (and velocity) tolerances are compared.)doc"),
    B::repr<&floor_repr>(),
    B::richcompare<&floor_equal>(),
    B::hash<&floor_hash>(),
};

}  // namespace propagation_error_floor_local
}  // namespace

// Built at the first call and returned by reference afterwards, so callers share one spec.
const ClassTypeSpec& ClassInfo<propagation_error_floor_local::AchievableErrorFloor>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_error_floor_local::AchievableErrorFloor>::spec(
        R"doc(The arrival error that imperfect burn execution leaves, which no solver can remove.

Made by `AchievableErrorFloor.estimate` and reported by `ManeuverPlanCorrection.achievable_error`.)doc",
        propagation_error_floor_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
