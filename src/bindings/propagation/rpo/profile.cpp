// RPOProfile: the effect an operator wants from a proximity-operations plan and the gates it must
// hold under, in `velunor.propagation`.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/propagation/rpo/inspection_functions.hpp"
#include "bindings/propagation/rpo/planner_classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/value_checks.hpp"

namespace velunor::bindings {
namespace {
namespace propagation_rpo_profile_local {

using propagation::rpo::InspectionWaypoint;
using propagation::rpo::RPOConstraints;
using propagation::rpo::RPONavigationSigmas;
using propagation::rpo::RPOPhaseClassifier;
using Profile = RPOProfileRecord;

// Only the boundary is validated. The deadline is stored as given and is not compared with any
// other epoch here, since no plan epoch is known yet. The error text comes back as a value, not as
// a C++ exception.
Result<Profile, std::string> make_profile(double range_boundary, const time::ModifiedJulianDate& deadline) {
    // Both tests are needed: isfinite refuses NaN and the infinities, and the comparison refuses
    // negatives and zero of either sign. 0.0 and -3.0 fail on the second test, an infinity on the
    // first, and 2.5 passes.
    if (!std::isfinite(range_boundary) || !(range_boundary > 0.0)) {
        // The message carries the refused value, so a caller who computed the boundary can tell a
        // NaN from a zero or a negative.
        std::string text = "range_boundary must be finite and strictly positive, got ";
        core::append_float_display(text, range_boundary);
        return Err{std::move(text)};
    }
    // Settings not assigned below keep the record's own initialisers: a dwell ratio of 0.5, a
    // success floor of 0.0, no waypoints, no declared start and no navigation sigmas. The with_
    // functions change them later on copies.
    Profile p;
    p.range_boundary = range_boundary;
    p.deadline = deadline;
    return p;
}

// Zero of either sign or a positive finite value; a negative, infinite or NaN one is refused.
bool accepts_ratio(double value) { return value == 0.0 || (std::isfinite(value) && value > 0.0); }

double range_boundary(const Profile& p) { return p.range_boundary; }
time::ModifiedJulianDate deadline(const Profile& p) { return p.deadline; }
// This is the raw declaration, which may lie before the plan epoch. Code that needs a usable start
// should go through earliest_start, which resolves it against that epoch.
std::optional<time::ModifiedJulianDate> declared_earliest_start(const Profile& p) { return p.declared_earliest_start; }
// The value stays zero or positive and finite, because it starts at 0.5 and with_dwell_ratio, its
// one writer in the bindings here, filters its input.
double dwell_ratio(const Profile& p) { return p.dwell_ratio; }
// Returned by value, so each read copies the whole list and edits to the result do not reach the
// profile. To change the waypoints, pass the edited list to with_waypoints.
std::vector<InspectionWaypoint> waypoints(const Profile& p) { return p.waypoints; }
RPOConstraints phasing(const Profile& p) { return p.phasing_constraints; }
RPOConstraints rendezvous(const Profile& p) { return p.rendezvous_constraints; }
RPOConstraints proximity_operations(const Profile& p) { return p.proximity_operations_constraints; }
std::optional<RPONavigationSigmas> navigation_sigmas(const Profile& p) { return p.navigation_sigmas; }
double execution_error_fraction(const Profile& p) { return p.execution_error_fraction; }
// Stays within [0, 1]: the record starts it at 0.0 and with_minimum_success_probability clamps
// what it writes.
double minimum_success_probability(const Profile& p) { return p.minimum_success_probability; }

// The list arrives by value and is moved into the copy, so it is not copied a second time. An
// empty list clears the waypoints, and the order given is the order stored, which also matters to
// profile_equal.
Profile with_waypoints(const Profile& p, std::vector<InspectionWaypoint> waypoints) {
    Profile copy = p;
    copy.waypoints = std::move(waypoints);
    return copy;
}
// The source profile is const and stays untouched, a pattern shared by the with_ functions here:
// copy, change one setting, return the copy.
Profile with_dwell_ratio(const Profile& p, double dwell_ratio) {
    Profile copy = p;
    // A refused value raises nothing. With a stored 0.5, passing -0.1 or NaN returns a copy that
    // still holds 0.5, while 0.0 is accepted and replaces it. A caller who must know whether the
    // value was taken has to read it back.
    if (accepts_ratio(dwell_ratio)) copy.dwell_ratio = dwell_ratio;
    return copy;
}
// The epoch is stored without any comparison, because the plan epoch is not known here. One that
// turns out too early is dealt with by earliest_start at the time of asking.
Profile with_earliest_start(const Profile& p, const time::ModifiedJulianDate& earliest_start) {
    Profile copy = p;
    copy.declared_earliest_start = earliest_start;
    return copy;
}
// Fills the optional, so the getter stops returning None. A second call replaces the earlier
// sigmas as a whole.
Profile with_navigation_sigmas(const Profile& p, const RPONavigationSigmas& navigation_sigmas) {
    Profile copy = p;
    copy.navigation_sigmas = navigation_sigmas;
    return copy;
}
// The gate set is replaced as a unit, not merged field by field. To alter one gate, start from the
// set the getter returns and pass the edited set back. The other two phases keep theirs.
Profile with_phasing(const Profile& p, const RPOConstraints& phasing) {
    Profile copy = p;
    copy.phasing_constraints = phasing;
    return copy;
}
Profile with_rendezvous(const Profile& p, const RPOConstraints& rendezvous) {
    Profile copy = p;
    copy.rendezvous_constraints = rendezvous;
    return copy;
}
// This set takes effect when governing_constraints is asked with true; the rendezvous set answers
// for false.
Profile with_proximity_operations(const Profile& p, const RPOConstraints& proximity_operations) {
    Profile copy = p;
    copy.proximity_operations_constraints = proximity_operations;
    return copy;
}
Profile with_execution_error_fraction(const Profile& p, double execution_error_fraction) {
    Profile copy = p;
    // Same rule as the dwell ratio: zero is a legal setting, and a refused value leaves the
    // previous fraction in place without an error.
    if (accepts_ratio(execution_error_fraction)) copy.execution_error_fraction = execution_error_fraction;
    return copy;
}
// A floor above one would reject every plan for a reason no operator could act on: clamp.
Profile with_minimum_success_probability(const Profile& p, double minimum_success_probability) {
    Profile copy = p;
    // The finite test must come before the clamp. std::max(0.0, NaN) yields 0.0, so without the
    // test a NaN would silently erase a floor of, say, 0.9, and positive infinity would turn into
    // a floor of 1.0.
    if (std::isfinite(minimum_success_probability)) {
        // The inner max lifts negatives to 0.0 and the outer min then caps at 1.0: 1.7 becomes
        // 1.0, -0.2 becomes 0.0 and 0.9 passes unchanged.
        copy.minimum_success_probability = std::min(1.0, std::max(0.0, minimum_success_probability));
    }
    return copy;
}

// A declared start after the plan epoch (ordered as stored) is honoured; no plan starts before
// the state it starts from.
time::ModifiedJulianDate earliest_start(const Profile& p, const time::ModifiedJulianDate& plan_epoch) {
    // The optional is tested before it is dereferenced, so the order of the two conditions
    // matters. With a plan epoch at day 60000, a start declared at day 60002 is returned, while
    // one at day 59990 gives day 60000.
    if (p.declared_earliest_start && *p.declared_earliest_start > plan_epoch) return *p.declared_earliest_start;
    return plan_epoch;
}
// The phasing set is not reachable from here. The caller must already know that the stay is inside
// the range boundary, and passes the dwell verdict as the flag.
RPOConstraints governing_constraints(const Profile& p, bool proximity_operations) {
    return proximity_operations ? p.proximity_operations_constraints : p.rendezvous_constraints;
}
// The same check as the classifier's own constructor: a period is a duration (finite, > 0).
Result<RPOPhaseClassifier, std::string> classifier(const Profile& p, double target_period) {
    // Checking first turns a bad period into an error value that names the argument, before any
    // classifier is built.
    if (auto ok = core::check_positive("target_period", target_period); !ok) return Err{std::move(ok).error()};
    // The boundary and the dwell ratio are both plain doubles, so swapping them would still
    // compile; keep the order. With a dwell ratio of 0.5 and a period of 5400 s, a stay counts as
    // proximity operations from 2700 s.
    return RPOPhaseClassifier{p.range_boundary, target_period, p.dwell_ratio};
}

// Shows the boundary, the number of waypoints and the dwell ratio. Two profiles that differ only
// in deadline or gate sets print the same text, so the repr cannot stand in for equality.
std::string profile_repr(const Profile& p) {
    std::string out = "RPOProfile(range_boundary=";
    core::append_float_display(out, p.range_boundary);
    out += ", waypoints=" + std::to_string(p.waypoints.size()) + ", dwell_ratio=";
    core::append_float_display(out, p.dwell_ratio);
    out += ")";
    return out;
}

// Floats by IEEE equality (NaN unequal to itself), the span by its two fields.
bool gates_equal(const RPOConstraints& a, const RPOConstraints& b) {
    // The fields are listed by hand, so a gate added to RPOConstraints must be added here too, or
    // profiles that differ in it would compare equal.
    return a.minimum_duration == b.minimum_duration && a.minimum_range == b.minimum_range &&
           a.maximum_range == b.maximum_range && a.maximum_range_rate == b.maximum_range_rate &&
           a.minimum_sun_angle == b.minimum_sun_angle && a.allow_target_eclipse == b.allow_target_eclipse &&
           a.allow_sensor_eclipse == b.allow_sensor_eclipse && a.allow_v_bar_crossing == b.allow_v_bar_crossing &&
           a.allow_r_bar_crossing == b.allow_r_bar_crossing;
}

// Comparison is exact, with no tolerance: a dwell ratio of 0.1 + 0.2 differs from 0.3. Two absent
// optionals are equal, an absent and a present one are not. A NaN in a gate makes a profile
// unequal even to its own copy. A new field in the record needs a term here.
bool profile_equal(const Profile& a, const Profile& b) {
    return a.range_boundary == b.range_boundary && a.deadline == b.deadline &&
           a.declared_earliest_start == b.declared_earliest_start && a.dwell_ratio == b.dwell_ratio &&
           a.waypoints == b.waypoints && gates_equal(a.phasing_constraints, b.phasing_constraints) &&
           gates_equal(a.rendezvous_constraints, b.rendezvous_constraints) &&
           gates_equal(a.proximity_operations_constraints, b.proximity_operations_constraints) &&
           a.navigation_sigmas == b.navigation_sigmas && a.execution_error_fraction == b.execution_error_fraction &&
           a.minimum_success_probability == b.minimum_success_probability;
}

using P = Bind<Profile>;
// The constructor takes just the two required values; the rest is set by chaining with_ methods.
// Each of those returns a new profile, so a call whose result is dropped has no effect on the
// original.
const ClassItem kProfileItems[] = {
    P::constructor<&make_profile, "(range_boundary, deadline)">(),
    P::getter<&range_boundary>("range_boundary", "The radius inside which rendezvous or proximity operations govern [km]."),
    P::getter<&deadline>("deadline", "The epoch by which the effect must be complete."),
    P::getter<&declared_earliest_start>("declared_earliest_start",
                                        "The earliest start the operator declared, or None."),
    P::getter<&dwell_ratio>("dwell_ratio",
                            "Target periods a stay must last to count as proximity operations."),
    P::getter<&waypoints>("waypoints", "The inspection waypoints, in stored order (a new list)."),
    P::getter<&phasing>("phasing_constraints", "The gate set outside the range boundary (a copy)."),
    P::getter<&rendezvous>("rendezvous_constraints", "The gate set of stays shorter than the dwell threshold (a copy)."),
    P::getter<&proximity_operations>("proximity_operations_constraints",
                                     "The gate set of stays at or past the dwell threshold (a copy)."),
    P::getter<&navigation_sigmas>("navigation_sigmas", "The relative navigation uncertainty at plan start, or None."),
    P::getter<&execution_error_fraction>("execution_error_fraction",
                                         "One-sigma fraction of every commanded delta-v delivered wrongly."),
    P::getter<&minimum_success_probability>("minimum_success_probability",
                                            "The floor on a plan's success probability, within [0, 1]."),
    P::method<&with_waypoints, "with_waypoints($self, waypoints)">(
        R"doc(A copy whose waypoints are `waypoints` (replaced, not appended to).

Args:
    waypoints (list[InspectionWaypoint]): the inspection waypoints, in order.)doc"),
    P::method<&with_dwell_ratio, "with_dwell_ratio($self, dwell_ratio)">(
        R"doc(A copy with `dwell_ratio` when it is zero or positive and finite; anything else leaves it unchanged.

Args:
    dwell_ratio (float): target periods a stay must last to count as proximity operations.)doc"),
    P::method<&with_earliest_start, "with_earliest_start($self, earliest_start)">(
        R"doc(A copy declaring `earliest_start`; one before the plan epoch resolves to the plan epoch.

Args:
    earliest_start (ModifiedJulianDate): the earliest epoch a plan may start.)doc"),
    P::method<&with_navigation_sigmas, "with_navigation_sigmas($self, navigation_sigmas)">(
        R"doc(A copy with the given navigation sigmas.

Args:
    navigation_sigmas (RPONavigationSigmas): the relative navigation uncertainty at plan start.)doc"),
    P::method<&with_phasing, "with_phasing_constraints($self, phasing)">(R"doc(A copy with the phasing gate set replaced.

Args:
    phasing (RPOConstraints): the gate set outside the range boundary.)doc"),
    P::method<&with_rendezvous, "with_rendezvous_constraints($self, rendezvous)">(
        R"doc(A copy with the rendezvous gate set replaced.

Args:
    rendezvous (RPOConstraints): the gate set of stays shorter than the dwell threshold.)doc"),
    P::method<&with_proximity_operations, "with_proximity_operations_constraints($self, proximity_operations)">(
        R"doc(A copy with the proximity-operations gate set replaced.

Args:
    proximity_operations (RPOConstraints): the gate set of stays at or past the dwell threshold.)doc"),
    P::method<&with_execution_error_fraction, "with_execution_error_fraction($self, execution_error_fraction)">(
        R"doc(A copy with the fraction when it is zero or positive and finite; anything else leaves it unchanged.

Args:
    execution_error_fraction (float): one-sigma fraction of every commanded delta-v delivered wrongly.)doc"),
    P::method<&with_minimum_success_probability,
              "with_minimum_success_probability($self, minimum_success_probability)">(
        R"doc(A copy with the floor clamped into [0, 1]; an infinity or NaN leaves it unchanged.

Args:
    minimum_success_probability (float): the floor on a plan's success probability.)doc"),
    P::method<&earliest_start, "get_earliest_start($self, plan_epoch)">(
        R"doc(The resolved earliest start: the declared start when it is after `plan_epoch` (epochs ordered as stored, without conversion), else `plan_epoch`.

Args:
    plan_epoch (ModifiedJulianDate): the epoch at which the chaser's state is known.)doc"),
    P::method<&governing_constraints, "get_governing_constraints($self, proximity_operations)">(
        R"doc(The gate set that governs a stay: proximity operations for True, rendezvous for False (a copy).

Args:
    proximity_operations (bool): the dwell verdict of the stay.)doc"),
    P::method<&classifier, "get_classifier($self, target_period)">(
        R"doc(The phase classifier of this profile's boundary and dwell ratio for a target of the given period.

Args:
    target_period (float): the target's orbital period [s].

Raises:
    ValueError: target_period is not finite and > 0.)doc"),
    P::repr<&profile_repr>(),
    P::richcompare<&profile_equal>(),
};

}  // namespace propagation_rpo_profile_local
}  // namespace

const ClassTypeSpec& ClassInfo<RPOProfileRecord>::spec() {
    // A function-local static is built on the first call and initialised once even if threads race
    // for it. Later calls return a reference to the same object.
    static const ClassTypeSpec spec = Bind<RPOProfileRecord>::spec(
        R"doc(The effect an operator wants from a proximity-operations plan: a range boundary, a deadline, waypoints and the gate sets of the three phases.

Which of rendezvous and proximity operations governs a stay inside the boundary is decided by dwell alone, as `dwell_ratio` target periods.

Args:
    range_boundary (float): [km], finite and strictly positive.
    deadline (ModifiedJulianDate): when the effect must be complete.

Raises:
    ValueError: the boundary is zero, negative, infinite or NaN.)doc",
        propagation_rpo_profile_local::kProfileItems);
    return spec;
}

}  // namespace velunor::bindings
