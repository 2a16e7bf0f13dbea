// ManeuverLimitViolation and ManeuverPlanFeasibility: a plan's verdict against the propulsion
// budgets, in `velunor.propagation`.
#include <optional>
#include <vector>

#include "bindings/bodies/propulsion/propulsion_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/propagation/targeting_classes.hpp"
#include "bindings/propagation/targeting_session_classes.hpp"

namespace velunor::bindings {
namespace {
namespace propagation_plan_feasibility_local {

using propagation::targeting::ManeuverLimitViolation;
using propagation::targeting::ManeuverPlan;
using propagation::targeting::ManeuverPlanFeasibility;
using Kind = ManeuverLimitViolation::Kind;

// Copies the kind's text into an owned string for Python. Callers there branch on this text, so
// the values spelled in the item table's doc must stay those that kind_text() gives.
std::string violation_kind(const ManeuverLimitViolation& v) { return std::string(v.kind_text()); }
// The stored v.index has two meanings: the offending burn for the per-burn kinds, the earlier burn
// for a spacing miss. Splitting it over two getters keeps Python from mixing them up. A delta-v
// miss on burn 2 gives index 2 and None for the other two; a spacing miss stored with 2 and 3
// gives index None, earlier_index 2, later_index 3.
std::optional<std::uint64_t> index(const ManeuverLimitViolation& v) {
    if (v.kind == Kind::BurnSpacing) return std::nullopt;
    return v.index;
}
std::optional<std::uint64_t> earlier_index(const ManeuverLimitViolation& v) {
    if (v.kind != Kind::BurnSpacing) return std::nullopt;
    return v.index;
}
// The later_index field is read for spacing misses alone; for the per-burn kinds Python sees None
// and not whatever the field holds.
std::optional<std::uint64_t> later_index(const ManeuverLimitViolation& v) {
    if (v.kind != Kind::BurnSpacing) return std::nullopt;
    return v.later_index;
}
// A single quantity field serves all three kinds, in km/s for an impulse and in seconds for a
// duration or gap, so it is handed out only when the caller's kind matches.
std::optional<double> quantity_of(const ManeuverLimitViolation& v, Kind kind) {
    if (v.kind != kind) return std::nullopt;
    return v.quantity;
}
// Each of these three getters asks for its own kind, so at most one of them is not None on a given
// violation.
std::optional<double> delta_v(const ManeuverLimitViolation& v) { return quantity_of(v, Kind::DeltaVPerBurn); }
std::optional<double> duration(const ManeuverLimitViolation& v) { return quantity_of(v, Kind::BurnDuration); }
std::optional<double> spacing(const ManeuverLimitViolation& v) { return quantity_of(v, Kind::BurnSpacing); }
double limit(const ManeuverLimitViolation& v) { return v.limit; }
double overage(const ManeuverLimitViolation& v) { return v.overage(); }
std::string violation_str(const ManeuverLimitViolation& v) { return v.to_string(); }
std::string violation_repr(const ManeuverLimitViolation& v) { return propagation::targeting::repr(v); }
bool violation_equal(const ManeuverLimitViolation& a, const ManeuverLimitViolation& b) {
    return a == b;
}
// Python needs equal objects to hash alike, so this must stay consistent with the operator==
// behind violation_equal.
std::int64_t violation_hash(const ManeuverLimitViolation& v) { return propagation::targeting::hash(v); }

Result<ManeuverPlanFeasibility, std::string> evaluate(const ManeuverPlan& plan, const bodies::ManeuverLimits& limits,
                                                      std::optional<bodies::Thruster> thruster,
                                                      std::optional<double> initial_mass) {
    // Only this combination is refused. A mass without a thruster passes, and a zero or negative
    // mass with a thruster is not an error here: it goes on to the evaluation, which reports
    // infinite durations.
    if (thruster && !initial_mass) {
        return Err(std::string(
            "initial_mass is required when thruster is given: pass the vehicle's total mass at the first burn [kg]"));
    }
    // Only the failure to subtract two epochs becomes an Err, which Python sees as a ValueError;
    // any other exception leaves this function as it is.
    try {
        // A null thruster means impulses only. Otherwise the pointer refers to the by-value
        // parameter, which lives just until this function returns, so the verdict must not keep
        // it. The 0.0 fallback is reached only without a thruster, because the check above has
        // already returned for a thruster without a mass.
        return ManeuverPlanFeasibility::evaluate(plan.burn_epochs, plan.delta_vs, limits,
                                                 thruster ? &*thruster : nullptr, initial_mass.value_or(0.0));
    } catch (const time::EpochSubtractionError& error) {
        return Err(std::string(error.what()));
    }
}

// Returned by value, so the caller gets its own vector and changing it leaves the verdict as it
// was.
std::vector<ManeuverLimitViolation> violations(const ManeuverPlanFeasibility& f) { return f.violations; }
bool is_feasible(const ManeuverPlanFeasibility& f) { return f.is_feasible(); }
// These follow the plan's burn order, while the spacing violations are listed chronologically, so
// positions in the two lists need not correspond.
std::vector<double> burn_durations(const ManeuverPlanFeasibility& f) { return f.burn_durations; }
// Counts the delta-v misses alone: excesses of 0.2 and 0.1 km/s give 0.3, but a plan that fails
// only on duration or spacing gives 0 and is still infeasible. Use is_feasible for the verdict
// itself.
double delta_v_overage(const ManeuverPlanFeasibility& f) { return f.delta_v_overage(); }
std::string verdict_str(const ManeuverPlanFeasibility& f) { return propagation::targeting::display(f); }
std::string verdict_repr(const ManeuverPlanFeasibility& f) { return propagation::targeting::repr(f); }
bool verdict_equal(const ManeuverPlanFeasibility& a, const ManeuverPlanFeasibility& b) {
    return a == b;
}
std::int64_t verdict_hash(const ManeuverPlanFeasibility& f) { return propagation::targeting::hash(f); }

using BV = Bind<ManeuverLimitViolation>;
// There is no constructor item, in keeping with the class doc. Each string is the attribute name
// Python code uses, so renaming one breaks callers even when the C++ function keeps its name.
const ClassItem kViolationItems[] = {
    BV::getter<&violation_kind>("kind", "\"DeltaVPerBurn\", \"BurnDuration\" or \"BurnSpacing\"."),
    BV::getter<&index>("index", "The burn's schedule index for the per-burn kinds, else None."),
    BV::getter<&earlier_index>("earlier_index", "The earlier burn of a spacing violation, else None."),
    BV::getter<&later_index>("later_index", "The later burn of a spacing violation, else None."),
    BV::getter<&delta_v>("delta_v", "The commanded impulse magnitude [km/s] of a DeltaVPerBurn violation, else None."),
    BV::getter<&duration>("duration", "The burn duration [s] of a BurnDuration violation, else None."),
    BV::getter<&spacing>("spacing",
                         "The end-to-start gap [s] of a BurnSpacing violation (negative when the burns overlap), "
                         "else None."),
    BV::getter<&limit>("limit", "The limit that was missed, in the quantity's unit."),
    BV::getter<&overage>("overage", "How far past the limit: quantity minus limit, or limit minus spacing."),
    BV::str<&violation_str>(),
    BV::repr<&violation_repr>(),
    BV::richcompare<&violation_equal>(),
    BV::hash<&violation_hash>(),
};

using BF = Bind<ManeuverPlanFeasibility>;
// The signature text and the C++ parameters of evaluate must change together: the two None
// defaults stand for its two std::optional parameters, in the same order.
const ClassItem kVerdictItems[] = {
    BF::static_method<&evaluate, "evaluate(plan, limits, thruster=None, initial_mass=None)">(
        R"doc(Judges a plan against per-burn limits, optionally flying its burns on one thruster.

The plan is never refused or clipped: every missed limit is listed. With a thruster the burns are flown as finite burns in chronological order from `initial_mass`, the mass falling by the rocket equation; a vehicle without positive mass, or an engine without positive, finite thrust and isp, gives every remaining burn an infinite duration.

Args:
    plan (ManeuverPlan): the plan to judge.
    limits (ManeuverLimits): the per-burn delta-v [km/s], burn duration [s] and minimum spacing [s].
    thruster (Thruster | None): the engine of finite burns; None to judge impulses only.
    initial_mass (float | None): the vehicle's total mass at the first burn [kg], required with a thruster.

Returns:
    ManeuverPlanFeasibility: the burn durations and every violation.

Raises:
    ValueError: a thruster without `initial_mass`, or burn epochs in two time systems whose conversion tables are not loaded.)doc"),
    BF::getter<&violations>("violations",
                            "Every missed limit: per-burn delta-v, then burn durations, then spacings in "
                            "chronological order."),
    BF::getter<&is_feasible>("is_feasible", "True when no limit is missed."),
    BF::getter<&burn_durations>("burn_durations", "The duration of each burn [s], in the plan's burn order."),
    BF::getter<&delta_v_overage>("delta_v_overage",
                                 "The summed excess of the per-burn delta-v violations [km/s]: the number that ranks "
                                 "two infeasible schedules."),
    BF::str<&verdict_str>(),
    BF::repr<&verdict_repr>(),
    BF::richcompare<&verdict_equal>(),
    BF::hash<&verdict_hash>(),
};

}  // namespace propagation_plan_feasibility_local
}  // namespace

const ClassTypeSpec& ClassInfo<propagation_plan_feasibility_local::ManeuverLimitViolation>::spec() {
    // A function-local static is built once, on the first call, and lives until the program ends,
    // so the returned reference stays valid for every caller.
    static const ClassTypeSpec spec = Bind<propagation_plan_feasibility_local::ManeuverLimitViolation>::spec(
        R"doc(One limit a maneuver plan misses, and by how much.

Created by `ManeuverPlanFeasibility.evaluate`; it cannot be built from Python.)doc",
        propagation_plan_feasibility_local::kViolationItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<propagation_plan_feasibility_local::ManeuverPlanFeasibility>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_plan_feasibility_local::ManeuverPlanFeasibility>::spec(
        R"doc(The verdict of a maneuver plan against a satellite's per-burn limits.

Made by `ManeuverPlanFeasibility.evaluate`; it cannot be built from Python.)doc",
        propagation_plan_feasibility_local::kVerdictItems);
    return spec;
}

}  // namespace velunor::bindings
