// ManeuverPlanCorrection and ManeuverPlanCorrector: plans corrected against numerical truth, in
// `velunor.propagation`.
#include <optional>
#include <string>

#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/waypoint_classes.hpp"
#include "bindings/enums/correction_stage.hpp"
#include "bindings/enums/target_direction.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/propagation/targeting_classes.hpp"
#include "bindings/propagation/targeting_session_classes.hpp"
#include "core/value_checks.hpp"

namespace velunor::bindings {
namespace {
namespace propagation_plan_corrector_local {

using propagation::targeting::ManeuverPlanCorrection;
using propagation::targeting::ManeuverPlanCorrector;
using propagation::targeting::TargetingError;

// The stage tells which flights the iterations count refers to. It is FINITE once a thruster was
// named, even though an impulsive stage ran first.
propagation::targeting::CorrectionStage stage(const ManeuverPlanCorrection& c) { return c.stage; }
std::uint64_t iterations(const ManeuverPlanCorrection& c) { return c.iterations; }
// This total differs from iterations when two stages ran. With three impulsive flights followed by
// two finite ones, the record shows stage FINITE, iterations 2 and truth_propagations 5.
std::uint64_t truth_propagations(const ManeuverPlanCorrection& c) { return c.truth_propagations; }
// The sign is target minus achieved, so the residual points from where the chaser arrived to where
// it should be. A target at 1.0 km and an arrival at 0.9 km on an axis give +0.1 km there.
elements::CartesianVector position_residual(const ManeuverPlanCorrection& c) { return c.position_residual; }
// An empty optional becomes None and means that the target set no velocity. It must not be read as
// a velocity miss of zero.
std::optional<elements::CartesianVector> velocity_residual(const ManeuverPlanCorrection& c) {
    return c.velocity_residual;
}
// The ratio has no unit: on a single axis, a miss of 0.04 km against a tolerance of 0.1 km is 0.4.
// A value of 1 is the edge of acceptance.
double residual_ratio(const ManeuverPlanCorrection& c) { return c.residual_ratio; }
// The longest burn is compared, not the sum of the burns. Burns of 20 s and 54 s with a relative
// period of 5400 s give 54 / 5400 = 0.01.
double burn_duration_fraction(const ManeuverPlanCorrection& c) { return c.burn_duration_fraction; }
double fuel_consumed(const ManeuverPlanCorrection& c) { return c.fuel_consumed; }
propagation::targeting::AchievableErrorFloor achievable_error(const ManeuverPlanCorrection& c) {
    return c.achievable_error;
}
// The axis is judged on the floor of the seed, whereas achievable_error describes the corrected
// plan. Comparing achievable_error with the tolerances may therefore give another answer than this
// field.
std::optional<propagation::targeting::TargetDirection> unachievable_axis(const ManeuverPlanCorrection& c) {
    return c.unachievable_axis;
}
// Python's str() and print() use this text, while repr() uses the one below; both are kept because
// the library has a separate function for each.
std::string correction_str(const ManeuverPlanCorrection& c) { return propagation::targeting::display(c); }
std::string correction_repr(const ManeuverPlanCorrection& c) { return propagation::targeting::repr(c); }
bool correction_equal(const ManeuverPlanCorrection& a, const ManeuverPlanCorrection& b) {
    return a == b;
}
// Equal records must hash equal for sets and dicts to work, so this hash has to follow any change
// to the comparison in correction_equal.
std::int64_t correction_hash(const ManeuverPlanCorrection& c) { return propagation::targeting::hash(c); }

using BC = Bind<ManeuverPlanCorrection>;
// There is no constructor and no setter in the table, so Python reads a record but does not build
// or edit one. The comparison and the hash are listed together: a Python type that defines
// equality without a hash is not hashable.
const ClassItem kCorrectionItems[] = {
    BC::getter<&stage>("stage", "IMPULSIVE, or FINITE when a thruster was named."),
    BC::getter<&iterations>("iterations", "Truth flights of the reporting stage, the converged one included."),
    BC::getter<&truth_propagations>("truth_propagations", "Truth flights of both stages together."),
    BC::getter<&position_residual>("position_residual", "Arrival position miss, target minus achieved [km, RIC]."),
    BC::getter<&velocity_residual>(
        "velocity_residual",
        "Arrival velocity miss, target minus achieved [km/s, RIC, static convention]; None for a position target."),
    BC::getter<&residual_ratio>("residual_ratio", "The miss in units of the target's tolerance; at most 1."),
    BC::getter<&achievable_error>("achievable_error", "The achievable error floor of the corrected plan."),
    BC::getter<&burn_duration_fraction>("burn_duration_fraction",
                                        "The longest burn as a fraction of the relative period; 0 when impulsive."),
    BC::getter<&fuel_consumed>("fuel_consumed", "Propellant used by the converged flight [kg]; 0 when impulsive."),
    BC::getter<&unachievable_axis>("unachievable_axis",
                                   "The first target axis whose tolerance lies under the seed's floor, or None."),
    BC::str<&correction_str>(),
    BC::repr<&correction_repr>(),
    BC::richcompare<&correction_equal>(),
    BC::hash<&correction_hash>(),
};

// The order of the locals matters twice. The copies come before AllowThreads, because the caller's
// objects may be changed by other threads once the lock is released. AllowThreads is declared last
// and is therefore destroyed first, so the lock is back before the three copies are destroyed.
Result<ManeuverPlanCorrector, TargetingFailure> make(const propagation::targeting::ManeuverPlanAssembler& assembler,
                                                   const bodies::Satellite& chaser, const bodies::Satellite& chief) {
    // Copies are taken under the interpreter lock; the arc and the re-basing run without it.
    propagation::targeting::ManeuverPlanAssembler assembler_copy = assembler;
    // The clone belongs to this call, so the work done without the lock reads a chaser that no
    // Python code can reach, and the caller's satellite keeps its own state.
    bodies::Satellite chaser_copy = chaser.clone();
    bodies::Satellite chief_copy = chief.clone();
    AllowThreads allow;
    return run_targeting(
        [&] { return ManeuverPlanCorrector::make(std::move(assembler_copy), chaser_copy, chief_copy); });
}

// Here the lock is released around run_targeting as a whole, unlike in the assembler's solve,
// where it is released inside the lambda. The failure must therefore be produced without touching
// Python and is returned as a TargetingFailure value. The corrector is read by reference for the
// whole run, which can take many flights; its options are changed through copies, so no method in
// the table writes to it meanwhile.
Result<propagation::targeting::ManeuverPlan, TargetingFailure> correct(const ManeuverPlanCorrector& corrector) {
    AllowThreads allow;
    return run_targeting([&] { return corrector.correct(); });
}
// The id is looked up here and not in correct, so a wrong one fails at once, before a truth flight
// is spent. On failure the corrector passed in is untouched and can still be used.
Result<ManeuverPlanCorrector, TargetingError> with_thruster(const ManeuverPlanCorrector& c, const std::string& thruster) {
    return c.with_thruster(thruster);
}
// The limit counts per stage and not per correction. With a limit of 10, an impulsive correction
// makes up to 10 flights, and one with a thruster up to 10 impulsive and 10 finite, 20 in all.
ManeuverPlanCorrector with_maximum_iterations(const ManeuverPlanCorrector& c, std::uint64_t maximum_iterations) {
    return c.with_maximum_iterations(maximum_iterations);
}
// As for AchievableErrorFloor.estimate: a NaN fraction leaves no floor to compare a target with.
Result<ManeuverPlanCorrector, std::string> with_execution_error_fraction(const ManeuverPlanCorrector& c,
                                                                        double execution_fraction) {
    // Every ordered comparison with NaN is false, so a floor made from it could never be found
    // above a tolerance. The test stops NaN and infinity before the corrector is copied; 0.0
    // passes. As an example of the scale, a fraction of 0.01 on a delta-v of 0.005 km/s stands for
    // an error of 0.00005 km/s.
    if (auto ok = core::check_finite("execution_fraction", execution_fraction); !ok) return Err{std::move(ok).error()};
    return c.with_execution_error_fraction(execution_fraction);
}
propagation::targeting::ManeuverPlanAssembler assembler(const ManeuverPlanCorrector& c) { return c.assembler(); }
// The arc was computed when the corrector was built, so reading it starts no new propagation of
// the chief.
propagation::targeting::ChiefArc chief_arc(const ManeuverPlanCorrector& c) { return c.chief_arc(); }
std::string corrector_repr(const ManeuverPlanCorrector& c) { return propagation::targeting::repr(c); }

using BK = Bind<ManeuverPlanCorrector>;
// The intended sequence is to construct, set options and then call correct. The with_ methods
// return copies, so their result must be kept: calling corrector.with_thruster(id) on a line of
// its own leaves corrector with its impulsive stage only. One corrector can serve as the base for
// several variants, each with its own thruster or limit.
const ClassItem kCorrectorItems[] = {
    BK::constructor<&make, "(assembler, chaser, chief)">(),
    BK::method<&correct, "correct($self)">(
        R"doc(Corrects the assembler's closed-form plan against truth flights of the chaser.

The seed is flown through the chaser's force model with impulsive burns, the arrival miss in the chief's RIC axes is fed back through the assembler's own system and the impulses corrected until the miss lies within the target's tolerance; with a thruster named, a second stage repeats this with finite burns. The corrector is not changed.

Returns:
    ManeuverPlan: the corrected plan with its correction record and, when the chaser declared limits, its feasibility verdict.

Raises:
    ValueError: the plan cannot be solved.
    RuntimeError: a truth flight failed, the correction stalled, or it reached its iteration limit.)doc"),
    BK::method<&with_thruster, "with_thruster($self, thruster)">(
        R"doc(Returns a copy whose second stage flies finite burns on the chaser's thruster of that id.

Args:
    thruster (str): the id of one of the chaser's thrusters.

Raises:
    ValueError: the chaser carries no thruster of that id.)doc"),
    BK::method<&with_maximum_iterations, "with_maximum_iterations($self, maximum_iterations)">(
        R"doc(Returns a copy with another per-stage budget of truth flights.

Args:
    maximum_iterations (int): the truth flights allowed per stage.)doc"),
    BK::method<&with_execution_error_fraction, "with_execution_error_fraction($self, execution_fraction)">(
        R"doc(Returns a copy with another execution error fraction for the achievable error floor.

Args:
    execution_fraction (float): the fraction of each delta-v delivered wrongly.

Raises:
    ValueError: execution_fraction is not finite.)doc"),
    BK::getter<&assembler>("assembler", "A copy of the assembler that supplies the seed and the Jacobian."),
    BK::getter<&chief_arc>("chief_arc", "A copy of the chief's arc over the burn and arrival epochs."),
    BK::repr<&corrector_repr>(),
};

}  // namespace propagation_plan_corrector_local
}  // namespace

// Python reaches this record through the correction getter of a plan. A correction that fails
// raises instead of returning a plan, so a record from correct describes a miss within tolerance.
const ClassTypeSpec& ClassInfo<propagation_plan_corrector_local::ManeuverPlanCorrection>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_plan_corrector_local::ManeuverPlanCorrection>::spec(
        R"doc(How a plan's correction against numerical truth ended: the final miss, the flights it took and the achievable error floor.

Attached to the plan `ManeuverPlanCorrector.correct` returns; it cannot be built from Python.)doc",
        propagation_plan_corrector_local::kCorrectionItems);
    return spec;
}

// Construction already does numerical work, since the chief is flown there, and can therefore fail
// before correct is called. The corrector works from clones taken at that moment: a change made to
// either satellite afterwards has no effect on it, and a new corrector is needed to take the
// change into account.
const ClassTypeSpec& ClassInfo<propagation_plan_corrector_local::ManeuverPlanCorrector>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_plan_corrector_local::ManeuverPlanCorrector>::spec(
        R"doc(Corrects a closed-form burn plan against numerical propagation of chaser and chief.

The chief is propagated once, at construction, over the burn and arrival epochs; the chaser is re-based onto its state at the earliest burn. Neither satellite passed in is changed.

Args:
    assembler (ManeuverPlanAssembler): the closed-form problem.
    chaser (Satellite): the maneuvering satellite.
    chief (Satellite): the satellite the plan is relative to.)doc",
        propagation_plan_corrector_local::kCorrectorItems);
    return spec;
}

}  // namespace velunor::bindings
