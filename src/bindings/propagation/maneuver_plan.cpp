// ManeuverPlan and ManeuverPlanAssembler: burn plans and their closed-form solve, in
// `velunor.propagation`.
#include <string>
#include <vector>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/waypoint_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/propagation/targeting_classes.hpp"
#include "bindings/propagation/targeting_session_classes.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace propagation_maneuver_plan_local {

using elements::CartesianState;
using elements::CartesianVector;
using elements::RelativeWaypointTarget;
using propagation::targeting::BurnSchedule;
using propagation::targeting::ClohessyWiltshireModel;
using propagation::targeting::ManeuverPlan;
using propagation::targeting::ManeuverPlanAssembler;
using time::ModifiedJulianDate;

// The lists and the name are taken by value, so the plan can take over their storage instead of
// copying them again. Length is the one property tested: the epochs are not sorted or compared,
// dynamics_model is free text, and determined is recorded on the caller's word. A verdict or a
// correction record is not an argument; those are attached later with with_feasibility and
// with_correction.
Result<ManeuverPlan, std::string> make_plan(std::vector<ModifiedJulianDate> burn_epochs,
                                            std::vector<CartesianVector> delta_vs, std::string dynamics_model,
                                            bool determined) {
    // Entry i of delta_vs belongs to entry i of burn_epochs, so unequal lengths would leave a burn
    // without an impulse or an impulse without a time. Two epochs and three impulses give the
    // message "2 epochs against 3 impulses"; two empty lists pass, as 0 equals 0. The test must
    // come before the moves below, which take the contents out of both vectors.
    if (burn_epochs.size() != delta_vs.size()) {
        return Err{"burn_epochs and delta_vs must be index-aligned: " + std::to_string(burn_epochs.size()) +
                   " epochs against " + std::to_string(delta_vs.size()) + " impulses"};
    }
    return ManeuverPlan{std::move(burn_epochs), std::move(delta_vs), std::move(dynamics_model), determined};
}
// This getter and the ones after it return by value, so what Python receives does not alias the
// plan. That matters because the plan is hashable: a field changed from outside would alter the
// hash of a plan already used as a dict key.
std::vector<ModifiedJulianDate> plan_epochs(const ManeuverPlan& p) { return p.burn_epochs; }
std::vector<CartesianVector> delta_vs(const ManeuverPlan& p) { return p.delta_vs; }
std::string dynamics_model(const ManeuverPlan& p) { return p.dynamics_model; }
std::uint64_t plan_burn_count(const ManeuverPlan& p) { return p.burn_count(); }
// The sum is of lengths, not of vectors. Impulses (0.003, 0, 0.004) and (0, 0.001, 0) km/s give
// 0.005 + 0.001 = 0.006 km/s, and two opposite impulses add up rather than cancel.
double total_delta_v(const ManeuverPlan& p) { return p.total_delta_v(); }
bool is_determined(const ManeuverPlan& p) { return p.is_determined; }
bool plan_equal(const ManeuverPlan& a, const ManeuverPlan& b) { return a == b; }
// Python requires equal objects to have equal hashes. This hash and the operator== behind
// plan_equal must therefore change together when the plan gains a field that takes part in the
// comparison.
std::int64_t plan_hash(const ManeuverPlan& p) { return propagation::targeting::hash(p); }
std::string plan_repr(const ManeuverPlan& p) { return propagation::targeting::repr(p); }
// An empty optional reaches Python as None, which means that no verdict is attached. It must not
// be read as a verdict that the plan is infeasible.
std::optional<propagation::targeting::ManeuverPlanFeasibility> feasibility(const ManeuverPlan& p) {
    return p.feasibility;
}
std::optional<propagation::targeting::ManeuverPlanCorrection> correction(const ManeuverPlan& p) {
    return p.correction;
}
// The plan passed in is const and stays as it was, so the caller must keep the returned plan.
// Calls can be chained, as in plan.with_feasibility(f).with_correction(c).
ManeuverPlan with_feasibility(const ManeuverPlan& p, const propagation::targeting::ManeuverPlanFeasibility& f) {
    return p.with_feasibility(f);
}
ManeuverPlan with_correction(const ManeuverPlan& p, const propagation::targeting::ManeuverPlanCorrection& c) {
    return p.with_correction(c);
}

// The return type is a plain assembler and not a Result, so bad input is not reported here. An
// arrival earlier than a burn, for example, is accepted now and refused when solve runs.
ManeuverPlanAssembler make_assembler(const ClohessyWiltshireModel& model, const CartesianState& initial_state,
                                     std::vector<ModifiedJulianDate> burn_epochs, const RelativeWaypointTarget& target,
                                     const ModifiedJulianDate& arrival_epoch) {
    return ManeuverPlanAssembler::make(model, initial_state, std::move(burn_epochs), target, arrival_epoch);
}
// This differs from make_assembler only in where the times come from: the schedule supplies the
// burn epochs and the arrival as one value. The result is the same type and is solved the same
// way.
ManeuverPlanAssembler from_schedule(const ClohessyWiltshireModel& model, const CartesianState& initial_state,
                                    const BurnSchedule& schedule, const RelativeWaypointTarget& target) {
    return ManeuverPlanAssembler::from_schedule(model, initial_state, schedule, target);
}
// The interpreter lock is released inside the lambda, so it is held again once the lambda returns
// and before run_targeting goes on with the outcome. Nothing inside the lambda may touch a Python
// object. The assembler is read by reference, not copied, during that time; this relies on it
// staying unchanged, and the class table offers no setter. A setter added there would let another
// thread write to it during a solve.
Result<ManeuverPlan, TargetingFailure> solve(const ManeuverPlanAssembler& assembler) {
    return run_targeting([&] {
        AllowThreads allow;
        return assembler.solve();
    });
}
// The model is rebuilt from the assembler's mean motion on each read, so a new value comes back
// every time. If ClohessyWiltshireModel gained a second parameter, this getter would have to carry
// it too.
ClohessyWiltshireModel assembler_model(const ManeuverPlanAssembler& a) { return {a.mean_motion}; }
CartesianState initial_state(const ManeuverPlanAssembler& a) { return a.initial_state; }
std::vector<ModifiedJulianDate> assembler_epochs(const ManeuverPlanAssembler& a) { return a.burn_epochs; }
// The target comes back with its tolerances. The closed-form solve does not use them, but
// ManeuverPlanCorrector does, as the limit its arrival miss must reach.
RelativeWaypointTarget target(const ManeuverPlanAssembler& a) { return a.target; }
ModifiedJulianDate arrival_epoch(const ManeuverPlanAssembler& a) { return a.arrival_epoch; }
std::string assembler_repr(const ManeuverPlanAssembler& a) { return propagation::targeting::repr(a); }

using BP = Bind<ManeuverPlan>;
// In the signature strings $self marks the instance, which Python leaves out of the displayed
// signature of a bound method; the constructor's string therefore has none. The burn_epochs and
// delta_vs getters give lists of equal length for a plan built by make_plan, so they can be walked
// in pairs. No entry writes to a plan in place: the two with_ methods return copies, which keeps
// the hash stable.
const ClassItem kPlanItems[] = {
    BP::constructor<&make_plan, "(burn_epochs, delta_vs, dynamics_model, determined)">(),
    BP::getter<&plan_epochs>("burn_epochs", "The burn epochs in schedule order."),
    BP::getter<&delta_vs>("delta_vs", "The impulse of each burn [km/s], in the chief's RIC axes at that burn."),
    BP::getter<&dynamics_model>("dynamics_model", "The relative-dynamics model that produced the plan."),
    BP::getter<&plan_burn_count>("burn_count", "The number of burns."),
    BP::getter<&total_delta_v>("total_delta_v", "The sum of the impulse magnitudes [km/s]."),
    BP::getter<&is_determined>(
        "is_determined", "True when the solved system was square; False for the minimum-norm member of a family."),
    BP::getter<&feasibility>("feasibility", "The verdict against the propulsion limits, or None."),
    BP::getter<&correction>("correction", "How the correction against numerical truth ended, or None."),
    BP::method<&with_feasibility, "with_feasibility($self, feasibility)">(
        R"doc(Returns a copy of this plan carrying the verdict, replacing any earlier one.

Args:
    feasibility (ManeuverPlanFeasibility): the verdict against the propulsion limits.)doc"),
    BP::method<&with_correction, "with_correction($self, correction)">(
        R"doc(Returns a copy of this plan carrying the correction record, replacing any earlier one.

Args:
    correction (ManeuverPlanCorrection): how the correction against numerical truth ended.)doc"),
    BP::repr<&plan_repr>(),
    BP::richcompare<&plan_equal>(),
    BP::hash<&plan_hash>(),
};

using BA = Bind<ManeuverPlanAssembler>;
// Each burn brings three unknowns; a position target sets three conditions, and position with
// velocity sets six. One burn against a position (3 and 3) and two against both (6 and 6) are
// square. Three burns against both (9 and 6) leave a family, from which the least summed square is
// chosen and is_determined is False. One burn against both (3 and 6) is too few and is refused.
// Solving takes the assembler as const, so it can be repeated.
const ClassItem kAssemblerItems[] = {
    BA::constructor<&make_assembler, "(model, initial_state, burn_epochs, target, arrival_epoch)">(),
    BA::static_method<&from_schedule, "from_schedule(model, initial_state, schedule, target)">(
        R"doc(Creates an assembler taking the burn epochs and the arrival from a schedule.

Args:
    model (ClohessyWiltshireModel): the chief's relative dynamics.
    initial_state (CartesianState): the chaser relative to the chief, tagged RIC, with static velocity (as for the constructor).
    schedule (BurnSchedule): the burn epochs and the arrival.
    target (RelativeWaypointTarget): the waypoint to meet at arrival.)doc"),
    BA::method<&solve, "solve($self)">(
        R"doc(Solves the burn impulses that put the chaser on the target at arrival in Clohessy-Wiltshire dynamics.

One burn against a position, or two against position and velocity, is solved exactly; more burns give the impulses of least summed square. The target's tolerances play no part.

Raises:
    ValueError: the arrival is not after the initial epoch, the schedule is empty or too short for the velocity constraint, the state is not RIC or lacks velocity, a burn lies outside the span, a component of the state or the target is NaN or infinite, the schedule cannot reach some direction of the target (named in the message), or an impulse would not be a finite speed below light's.)doc"),
    BA::getter<&assembler_model>("model", "The relative-dynamics model."),
    BA::getter<&initial_state>("initial_state", "The chaser relative to the chief at the start of the transfer."),
    BA::getter<&assembler_epochs>("burn_epochs", "The burn epochs in the order supplied."),
    BA::getter<&target>("target", "The waypoint target."),
    BA::getter<&arrival_epoch>("arrival_epoch", "The epoch at which the target must be met."),
    BA::repr<&assembler_repr>(),
};

}  // namespace propagation_maneuver_plan_local
}  // namespace

// The docstring promises a ValueError for one case, unequal lengths, which is the single error
// path of make_plan. A further check there needs a line here.
const ClassTypeSpec& ClassInfo<propagation_maneuver_plan_local::ManeuverPlan>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_maneuver_plan_local::ManeuverPlan>::spec(
        R"doc(A maneuver plan: burn epochs and the RIC impulse of each.

Args:
    burn_epochs (list[ModifiedJulianDate]): the burn epochs.
    delta_vs (list[CartesianVector]): one impulse per epoch [km/s], RIC.
    dynamics_model (str): the name of the model that produced the plan.
    determined (bool): whether the solved system was square.

Raises:
    ValueError: the two lists differ in length.)doc",
        propagation_maneuver_plan_local::kPlanItems);
    return spec;
}

// A worked case of the velocity convention: with n = 0.001 rad/s and the chaser at (1, 0, 0) km,
// (0, 0, n) × position is (0, 0.001, 0) km/s. A static velocity of zero thus becomes a Hill
// velocity of (0, -0.001, 0) km/s inside the solve. A caller who subtracts the term beforehand has
// it taken off twice and gets (0, -0.002, 0), which is a different transfer.
const ClassTypeSpec& ClassInfo<propagation_maneuver_plan_local::ManeuverPlanAssembler>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_maneuver_plan_local::ManeuverPlanAssembler>::spec(
        R"doc(Closed-form assembly of a burn plan onto a relative waypoint.

The inputs are copied; every check runs in `solve`.

The initial state's velocity (and a velocity target's) is the static one: the inertial velocity of the chaser less the chief's, resolved on the chief's RIC axes at that epoch, with no frame-rate term, which is what `chaser.relative_to(chief, RelativeFrame.Rotating)` gives. The solve turns it into the rotating (Hill) velocity itself, static velocity less (0, 0, n) × position; do not subtract it beforehand.

Args:
    model (ClohessyWiltshireModel): the chief's relative dynamics.
    initial_state (CartesianState): the chaser relative to the chief, tagged RIC, with static velocity (see above) [km, km/s].
    burn_epochs (list[ModifiedJulianDate]): the burn epochs.
    target (RelativeWaypointTarget): the waypoint to meet.
    arrival_epoch (ModifiedJulianDate): when the waypoint must be met.)doc",
        propagation_maneuver_plan_local::kAssemblerItems);
    return spec;
}

}  // namespace velunor::bindings
