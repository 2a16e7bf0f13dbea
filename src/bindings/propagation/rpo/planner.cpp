// RPOPlanner: one planning request (chaser, target, profile, objective, steps) and `solve`, which
// runs the planner's search without the interpreter lock, in `velunor.propagation`.
#include <string>
#include <type_traits>
#include <variant>

#include "bindings/enums/maneuver_objective.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/propagation/rpo/far_field_functions.hpp"
#include "bindings/propagation/rpo/planner_classes.hpp"
#include "bindings/propagation/targeting_errors.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {

// The planner's refusals of the request are ValueError, a search that found nothing or a failed
// propagation RuntimeError; a targeting failure converts as targeting failures do, a far-field
// one as the far field's own functions raise it, and a refused success evaluation or request
// (too many samples, an unbound target, epochs that cannot be related) is ValueError.
template <>
struct ErrorConversion<propagation::rpo::PlannerFailure> {
    // The visitor is instantiated for each type the variant can hold. The if constexpr chain is
    // needed because a branch that uses get_if or is_input_error() would not compile for a type
    // without those members.
    static void raise_error(const propagation::rpo::PlannerFailure& failure) {
        std::visit(
            [](const auto& error) {
                using E = std::remove_cvref_t<decltype(error)>;
                if constexpr (std::is_same_v<E, propagation::rpo::RPOPlanError>) {
                    // A plan error can carry a targeting error inside. It is unwrapped and handed
                    // to the targeting conversion, so the Python exception is the same as from a
                    // direct targeting call. The word template is required because the type of
                    // error depends on a template parameter.
                    if (const auto* targeting = error.template get_if<propagation::rpo::Targeting>()) {
                        ErrorConversion<propagation::targeting::TargetingError>::raise_error(targeting->error);
                    } else {
                        // Reached for plan errors that hold no targeting error; is_input_error()
                        // separates a refused request from a search that failed.
                        raise(error.is_input_error() ? PyExc_ValueError : PyExc_RuntimeError, error.display());
                    }
                } else if constexpr (std::is_same_v<E, propagation::rpo::FarFieldError>) {
                    // Delegates rather than choosing a class here, so a change to the far-field
                    // conversion takes effect for solve as well. A new alternative added to the
                    // variant would fall into the last branch and become a ValueError unless it
                    // gets a branch of its own.
                    ErrorConversion<propagation::rpo::FarFieldError>::raise_error(error);
                } else {
                    // A success evaluation's refusal or the search's own: the request is at fault.
                    raise(PyExc_ValueError, error.display());
                }
            },
            failure);
    }
};

namespace {
namespace propagation_rpo_planner_local {

using propagation::rpo::RPOPlanSet;
using propagation::targeting::ManeuverObjective;
using Planner = RPOPlannerRecord;

// Takes no steps and no verification flag; those keep the record's defaults until a with_* method
// replaces them.
Planner make_planner(const bodies::Satellite& chaser, const bodies::Satellite& target,
                     const RPOProfileRecord& profile, ManeuverObjective objective) {
    // Chaser and target have the same type and are given by position, so exchanging them would
    // compile and plan for the wrong satellite.
    Planner p{chaser, target, profile};
    p.objective = objective;
    return p;
}

RPOProfileRecord profile(const Planner& p) { return p.profile; }
ManeuverObjective objective(const Planner& p) { return p.objective; }

// Works on a full copy, so calls can be chained: with_arc_step followed by with_scan_step keeps
// both values, and the planner started from is unchanged.
Planner with_arc_step(const Planner& p, const time::TimeSpan& arc_step) {
    Planner copy = p;
    copy.arc_step = arc_step;
    return copy;
}
// The step is stored as given. Zero or a negative value raises nothing here and shows its effect
// in solve.
Planner with_scan_step(const Planner& p, const time::TimeSpan& scan_step) {
    Planner copy = p;
    copy.scan_step = scan_step;
    return copy;
}
Planner with_truth_verification(const Planner& p, bool verify_with_truth) {
    Planner copy = p;
    copy.verify_with_truth = verify_with_truth;
    return copy;
}

// Gathers the search settings from two places: limits, gates and waypoints from the profile, the
// two steps from the planner. Fields are copied one by one, so a new profile setting has no effect
// on the search until a line is added here. The deadline, earliest start, objective and truth flag
// are not part of the settings; solve puts them on the request.
propagation::rpo::PlanningSettings settings_of(const Planner& p) {
    const RPOProfileRecord& profile = p.profile;
    propagation::rpo::PlanningSettings s;
    s.range_boundary = profile.range_boundary;
    s.dwell_ratio = profile.dwell_ratio;
    s.waypoints = profile.waypoints;
    s.phasing_constraints = profile.phasing_constraints;
    s.rendezvous_constraints = profile.rendezvous_constraints;
    s.proximity_operations_constraints = profile.proximity_operations_constraints;
    s.navigation_sigmas = profile.navigation_sigmas;
    s.execution_error_fraction = profile.execution_error_fraction;
    s.minimum_success_probability = profile.minimum_success_probability;
    s.scan_step = p.scan_step;
    s.arc_step = p.arc_step;
    return s;
}

// The request and both satellites are copied under the lock; the search then runs on the copies
// with the lock released, so other Python threads proceed and nothing the caller holds is read.
Result<RPOPlanSet, propagation::rpo::PlannerFailure> solve(const Planner& p) {
    // These locals must outlive the search, because the request stores just their addresses.
    // Pointing at p.chaser and p.target instead would have the search read the caller's planner
    // while the lock is released.
    const bodies::Satellite chaser = p.chaser;
    const bodies::Satellite target = p.target;
    propagation::rpo::planner::PlannerRequest request;
    request.chaser = &chaser;
    request.target = &target;
    // Copies the profile's settings, waypoints included, so this has to happen while the lock is
    // still held.
    request.settings = settings_of(p);
    request.deadline = p.profile.deadline;
    request.declared_earliest_start = p.profile.declared_earliest_start;
    request.objective = p.objective;
    request.verify_with_truth = p.verify_with_truth;
    // Declared last, after the final read of p: whatever follows it runs without the lock and must
    // not touch Python objects. Being last, it is also destroyed first, so the lock is held again
    // before the request and the satellite copies are destroyed.
    AllowThreads unlocked;
    // The result is built while the lock is released, and unlocked is destroyed after that. The
    // lock is therefore back before the caller converts the plans to Python objects or raises the
    // failure as an exception.
    return propagation::rpo::planner::solve(request);
}

// Shows the objective and the range boundary alone, so planners with different satellites, steps
// or verification settings can print alike.
std::string planner_repr(const Planner& p) {
    std::string out = "RPOPlanner(objective=";
    out += name(p.objective);
    out += ", range_boundary=";
    core::append_float_display(out, p.profile.range_boundary);
    out += ")";
    return out;
}

using B = Bind<Planner>;
// solve takes no arguments, so whatever shapes a search must be set on the planner beforehand. The
// with_* methods return a new planner; calling one and dropping its result changes nothing.
const ClassItem kPlannerItems[] = {
    B::constructor<&make_planner, "(chaser, target, profile, objective)">(),
    B::getter<&profile>("profile", "The profile planned against (a copy)."),
    B::getter<&objective>("objective", "What the plans are ranked by."),
    B::method<&with_arc_step, "with_arc_step($self, arc_step)">(
        R"doc(A copy sampling the propagated arcs every `arc_step`; the value is not validated.

Args:
    arc_step (TimeSpan): the sampling step of the propagated arcs.)doc"),
    B::method<&with_scan_step, "with_scan_step($self, scan_step)">(
        R"doc(A copy searching windows, visits and crossings every `scan_step`; a step that is not positive finds nothing.

Args:
    scan_step (TimeSpan): the search step.)doc"),
    B::method<&with_truth_verification, "with_truth_verification($self, verify_with_truth)">(
        R"doc(A copy that does (True) or does not (False) correct and fly the returned plans against truth.

Args:
    verify_with_truth (bool): whether the returned plans are corrected and flown against truth.)doc"),
    B::method<&solve, "solve($self)">(
        R"doc(Plans: the best plan of every reachable relative-orbit family, ranked by the objective, or the reason a family has none.

The interpreter lock is released during the search.

Raises:
    ValueError: the request is refused (a satellite without a Cartesian state, no horizon before the deadline, no reachable family, phasing that cannot hold, a scan step sampling the horizon too often, an unbound target orbit, epochs that cannot be related).
    RuntimeError: no family produced a feasible plan, or a propagation failed.)doc"),
    B::repr<&planner_repr>(),
};

}  // namespace propagation_rpo_planner_local
}  // namespace

const ClassTypeSpec& ClassInfo<RPOPlannerRecord>::spec() {
    // The class doc states the default steps and ranking rules as text. Nothing ties it to the
    // values in the record or the planner's sorting, so it has to be updated along with them.
    static const ClassTypeSpec spec = Bind<RPOPlannerRecord>::spec(
        R"doc(One proximity-operations planning request: a chaser, a target, the operator's profile and the objective plans are ranked by.

Scan step 60 s, arc step 600 s and truth verification on, until changed by the `with_*` methods.

How plans are ranked: each relative-orbit family keeps its best plan over its insertion epochs and parameter grid, and those plans are ordered by the objective, the first being `best`:
    MINIMUM_DELTA_V: least total_delta_v, then fewest burns;
    MINIMUM_BURN_COUNT: fewest burns (burn_count), then least total_delta_v;
    MINIMUM_TIME: earliest effect_completion (plans without one last), then least total_delta_v;
    MAXIMUM_SUCCESS: highest success_probability, then least total_delta_v.
Plans still equal keep the order in which their families were searched. With truth verification the plans are ranked again after their correction, on the burns that will be flown.

Args:
    chaser (Satellite): the satellite to plan for (copied).
    target (Satellite): the satellite to plan about (copied).
    profile (RPOProfile): the effect wanted and its gates (copied).
    objective (ManeuverObjective): what the plans are ranked by.)doc",
        propagation_rpo_planner_local::kPlannerItems);
    return spec;
}

}  // namespace velunor::bindings
