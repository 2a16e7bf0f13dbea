// RPOGateMargin, RPORequirement, RPOSuccess and RPOSuccessModel: scoring how likely a planned
// relative trajectory keeps its gates under dispersion, in `velunor.propagation`.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/propagation/rpo/inspection_functions.hpp"
#include "bindings/propagation/rpo/trajectory_arg.hpp"
#include "bindings/propagation/targeting_classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "planning/rpo/success_model.hpp"

namespace velunor::bindings {
namespace {
namespace propagation_rpo_success_model_local {

using propagation::rpo::RPOConstraints;
using propagation::rpo::RPODispersion;
using propagation::rpo::RPOGateMargin;
using propagation::rpo::RPORequirement;
using propagation::rpo::RPOSuccess;
using propagation::rpo::RPOSuccessModel;
using propagation::rpo::RPOWindow;

using Matrix = std::vector<std::vector<double>>;

// ---- RPOGateMargin ----

std::string gm_requirement(const RPOGateMargin& g) { return g.requirement; }
// Like the other accessors returning objects here, this hands back a value and not a reference
// into the margin.
time::ModifiedJulianDate gm_epoch(const RPOGateMargin& g) { return g.epoch; }
std::string gm_gate(const RPOGateMargin& g) { return g.gate; }
double gm_margin(const RPOGateMargin& g) { return g.margin; }
double gm_sigma(const RPOGateMargin& g) { return g.sigma; }
// The stored score is returned and not divided out again from margin and sigma, so the infinite
// scores of a case without dispersion come through as they were set.
double gm_z(const RPOGateMargin& g) { return g.z_score; }
double gm_probability(const RPOGateMargin& g) { return g.probability; }
// Shows three of the seven fields, so margins from different requirements or epochs can print
// alike without being equal. The gate text is put between the quotes unescaped.
std::string gm_repr(const RPOGateMargin& g) {
    std::string out = "RPOGateMargin(gate='" + g.gate + "', z_score=";
    core::append_float_display(out, g.z_score);
    out += ", probability=";
    core::append_float_display(out, g.probability);
    out += ")";
    return out;
}
bool gm_equal(const RPOGateMargin& a, const RPOGateMargin& b) { return a == b; }

// ---- RPORequirement ----

RPORequirement from_visit(const propagation::rpo::WaypointVisit& visit, std::string label) {
    // The required duration comes from the waypoint itself, so no gate set is needed here. The
    // waypoint is stored as well, which is what marks the requirement as a visit and not a
    // condition window.
    return RPORequirement{std::move(label), visit.start_epoch, visit.end_epoch, visit.waypoint.dwell, visit.waypoint};
}
// Only the minimum duration is taken from the gate set; the gates themselves are passed again to
// evaluate or get_placement. For a window of 20 minutes and a minimum of 5, the span covers 20
// minutes and the required duration is 300 s. The empty last field means there is no waypoint.
RPORequirement from_window(const RPOWindow& window, const RPOConstraints& constraints, std::string label) {
    return RPORequirement{std::move(label), window.start_epoch, window.end_epoch, constraints.minimum_duration,
                          std::nullopt};
}
std::string rq_label(const RPORequirement& r) { return r.label; }
time::ModifiedJulianDate rq_start(const RPORequirement& r) { return r.start_epoch; }
time::ModifiedJulianDate rq_end(const RPORequirement& r) { return r.end_epoch; }
time::TimeSpan rq_duration(const RPORequirement& r) { return r.required_duration; }
std::optional<propagation::rpo::InspectionWaypoint> rq_waypoint(const RPORequirement& r) { return r.waypoint; }
// The label goes in unescaped and the duration is printed in seconds; the span and the waypoint
// are left out.
std::string rq_repr(const RPORequirement& r) {
    std::string out = "RPORequirement(label='" + r.label + "', required_duration=";
    core::append_float_display(out, rpo_text::span_seconds(r.required_duration));
    out += " s)";
    return out;
}
bool rq_equal(const RPORequirement& a, const RPORequirement& b) { return a == b; }

// ---- RPOSuccess ----

double sc_probability(const RPOSuccess& s) { return s.probability; }
// Returns the whole list by value, so each read copies every margin. Code that loops over the
// gates should read the property once and keep the result.
std::vector<RPOGateMargin> sc_gates(const RPOSuccess& s) { return s.gates; }
std::optional<RPOGateMargin> sc_binding(const RPOSuccess& s) {
    // The pointer may be null, so it is tested before use. Copying the margin into the optional
    // means the result does not depend on how long the success object lives.
    if (const RPOGateMargin* gate = s.binding_gate()) return *gate;
    return std::nullopt;
}
// Prints how many gates there are and not their contents, which keeps the text short for a plan
// with many requirements.
std::string sc_repr(const RPOSuccess& s) {
    std::string out = "RPOSuccess(probability=";
    core::append_float_display(out, s.probability);
    out += ", gates=" + std::to_string(s.gates.size()) + ")";
    return out;
}
bool sc_equal(const RPOSuccess& a, const RPOSuccess& b) { return a == b; }

// ---- RPOSuccessModel ----

// Only the mean motion of the model is kept; the chief's record is shared copy-on-write with the
// Ephemeris passed, so later changes to that object do not reach the model.
RPOSuccessModel make_model(const propagation::targeting::ClohessyWiltshireModel& model, const EphemerisObject& chief,
                           const RPODispersion& dispersion, const time::ModifiedJulianDate& reference_epoch,
                           const time::TimeSpan& step) {
    // The model is filled field by field, and burns are not among the fields set here: they come
    // in through with_burns.
    RPOSuccessModel out;
    out.chief = chief.shared();
    out.dispersion = dispersion;
    out.reference_epoch = reference_epoch;
    out.mean_motion = model.mean_motion;
    // The step is stored without a check, so a zero or negative one raises nothing at construction
    // and shows up only in the scores.
    out.step = step;
    return out;
}

// Joins two parallel lists into burns, pairing entry i of one with entry i of the other, and
// leaves the model it is called on unchanged. Two empty lists are accepted and give a model
// without burns.
Result<RPOSuccessModel, std::string> with_burns(const RPOSuccessModel& m,
                                                const std::vector<time::ModifiedJulianDate>& burn_epochs,
                                                const std::vector<elements::CartesianVector>& delta_vs) {
    // The lengths must be compared before the loop, which uses one index for both lists; a shorter
    // delta_vs would be read past its end. Three epochs and two impulses give "burn_epochs has 3
    // entries and delta_vs has 2".
    if (burn_epochs.size() != delta_vs.size()) {
        return Err{"burn_epochs has " + std::to_string(burn_epochs.size()) + " entries and delta_vs has " +
                   std::to_string(delta_vs.size())};
    }
    std::vector<propagation::rpo::RelativeBurn> burns;
    burns.reserve(burn_epochs.size());
    // The pairs keep the order of the lists; nothing is sorted by epoch at this point.
    for (std::size_t i = 0; i < burn_epochs.size(); ++i) burns.push_back({burn_epochs[i], delta_vs[i]});
    return m.with_burns(std::move(burns));
}

// Turns the fixed-size matrix into nested vectors, the same shape the dispersion's covariance
// methods return. Row and column order are kept.
Matrix rows_of(const propagation::rpo::Matrix6& p) {
    Matrix rows;
    rows.reserve(6);
    for (const auto& row : p) rows.emplace_back(row.begin(), row.end());
    return rows;
}

// No trajectory takes part, so there is only one kind of failure. The SuccessError is therefore
// returned as it is, without the flatten step that evaluate and placement need.
Result<Matrix, propagation::rpo::SuccessError> covariance_at(const RPOSuccessModel& m,
                                                              const time::ModifiedJulianDate& epoch) {
    auto p = m.get_covariance_at(epoch);
    if (!p) return Err{std::move(p).error()};
    return rows_of(*p);
}

// A trajectory call that may fail in the view rebuild (as the targeting text) or in the
// evaluation itself (as its own text); both are ValueError.
template <class T>
Result<T, std::string> flatten(Result<Result<T, propagation::rpo::SuccessError>, TargetingFailure> outcome) {
    // The outer result has to be checked first: when it holds a failure there is no inner result
    // to look at.
    if (!outcome) {
        const auto& failure = outcome.error();
        // The targeting error is used when there is one; otherwise the failure's epoch text is the
        // message.
        return Err{failure.error ? failure.error->display() : failure.epoch_text};
    }
    // At this point the trajectory call went through, so an error here comes from the success
    // model itself.
    if (!*outcome) return Err{outcome->error().display()};
    // Both layers hold values by now. Moving the value out avoids copying it, which matters for an
    // RPOSuccess with a long list of gates.
    return std::move(*outcome).value();
}

// Runs the model inside a callback that receives the trajectory as a RelativeTrajectory. The
// model's own Result comes back wrapped in a second one from the trajectory argument, and flatten
// reduces the two to a single value or message.
Result<RPOSuccess, std::string> evaluate(const RPOSuccessModel& m, const TrajectoryArg& trajectory,
                                         const RPOConstraints& constraints,
                                         const std::vector<RPORequirement>& requirements) {
    // The captures are by reference, which holds because the outcome is consumed within this
    // statement. The trajectory reference is used only inside the callback and should not be
    // stored.
    return flatten(trajectory.with([&](const propagation::rpo::RelativeTrajectory& t) {
        return m.evaluate(t, constraints, requirements);
    }));
}

// Has three outcomes: an error text, a window, or an empty optional. The empty one counts as
// success and passes through flatten untouched, so a caller must test for None separately from
// catching the error.
Result<std::optional<RPOWindow>, std::string> placement(const RPOSuccessModel& m, const TrajectoryArg& trajectory,
                                                        const RPOConstraints& constraints,
                                                        const RPORequirement& requirement) {
    return flatten(trajectory.with([&](const propagation::rpo::RelativeTrajectory& t) {
        return m.get_placement(t, constraints, requirement);
    }));
}

// Of the model's fields, only the dispersion and the reference epoch have getters; the step, the
// mean motion and the chief's record cannot be read back.
RPODispersion model_dispersion(const RPOSuccessModel& m) { return m.dispersion; }
time::ModifiedJulianDate model_reference(const RPOSuccessModel& m) { return m.reference_epoch; }
// The burn count tells a model that has been through with_burns with a non-empty list from one
// fresh out of the constructor.
std::string model_repr(const RPOSuccessModel& m) {
    return "RPOSuccessModel(burns=" + std::to_string(m.burns.size()) +
           ", deterministic=" + rpo_text::boolean(m.dispersion.is_deterministic()) + ")";
}

using G = Bind<RPOGateMargin>;
// There is no constructor entry, since margins are results: they are reached through the gates and
// binding_gate properties of a scored effect.
const ClassItem kGateItems[] = {
    G::getter<&gm_requirement>("requirement", "The label of the requirement the gate was judged inside."),
    G::getter<&gm_epoch>("epoch", "The binding epoch, where this gate is least likely to hold."),
    G::getter<&gm_gate>("gate", "The gate: one of the GATE_* texts."),
    G::getter<&gm_margin>("margin", "The nominal signed margin there [km, km/s or rad]."),
    G::getter<&gm_sigma>("sigma", "Its one-sigma under dispersion [same unit]."),
    G::getter<&gm_z>("z_score", "margin / sigma; +-inf without dispersion."),
    G::getter<&gm_probability>("probability", "The probability this gate alone holds."),
    G::repr<&gm_repr>(),
    G::richcompare<&gm_equal>(),
};

using Q = Bind<RPORequirement>;
// The two static methods stand in for a constructor, so the required duration is always taken from
// a waypoint or a gate set and never typed in directly. Their Python names differ from the C++
// ones: from_window appears as condition_window.
const ClassItem kRequirementItems[] = {
    Q::static_method<&from_visit, "visit(visit, label)">(
        R"doc(The requirement of a waypoint visit: its span, the waypoint's own dwell as the required duration, and its tolerance sphere as a gate.

Args:
    visit (WaypointVisit): the visit.
    label (str): the requirement's label.)doc"),
    Q::static_method<&from_window, "condition_window(window, constraints, label)">(
        R"doc(The requirement of a condition window: its span and the gate set's minimum duration as the required duration.

Args:
    window (RPOWindow): the window.
    constraints (RPOConstraints): the gate set.
    label (str): the requirement's label.)doc"),
    Q::getter<&rq_label>("label", "The requirement's label."),
    Q::getter<&rq_start>("start_epoch", "The start of the nominal span."),
    Q::getter<&rq_end>("end_epoch", "The end of the nominal span."),
    Q::getter<&rq_duration>("required_duration", "How long must hold end to end inside the span."),
    Q::getter<&rq_waypoint>("waypoint", "The visited waypoint, or None for a condition window."),
    Q::repr<&rq_repr>(),
    Q::richcompare<&rq_equal>(),
};

using S = Bind<RPOSuccess>;
// Objects of this class come from evaluate and offer getters only.
const ClassItem kSuccessItems[] = {
    S::getter<&sc_probability>("probability", "The composed success probability, 0..1."),
    S::getter<&sc_gates>("gates", "One margin per requirement and enabled gate, ascending by z-score."),
    S::getter<&sc_binding>("binding_gate", "The first of gates, or None."),
    S::repr<&sc_repr>(),
    S::richcompare<&sc_equal>(),
};

using M = Bind<RPOSuccessModel>;
// There are no setters in this table; changing the burns means calling with_burns and using the
// model it returns. The constructor takes no burns, so a plan with impulses needs that second call
// before it is scored.
const ClassItem kModelItems[] = {
    M::constructor<&make_model, "(model, chief, dispersion, reference_epoch, step)">(),
    M::method<&with_burns, "with_burns($self, burn_epochs, delta_vs)">(
        R"doc(A copy whose burns are exactly these, replacing any it carried.

Args:
    burn_epochs (list of ModifiedJulianDate): the burn epochs.
    delta_vs (list of CartesianVector): the impulses [km/s, RIC], index-aligned.

Raises:
    ValueError: the lists differ in length.)doc"),
    M::method<&covariance_at, "get_covariance_at($self, epoch)">(
        R"doc(The 6 x 6 relative-state covariance at `epoch`, row by row [km^2, km^2/s, km^2/s^2; static RIC].

Args:
    epoch (ModifiedJulianDate): the epoch.)doc"),
    M::method<&placement, "get_placement($self, trajectory, constraints, requirement)">(
        R"doc(The sub-window the requirement is committed to, or None when it cannot be sampled.

Args:
    trajectory (ClosedFormTrajectory or PropagatedTrajectory): the planned motion; a closed form holding a NaN or infinite state is refused (ValueError).
    constraints (RPOConstraints): the governing gate set.
    requirement (RPORequirement): the requirement.)doc"),
    M::method<&evaluate, "evaluate($self, trajectory, constraints, requirements)">(
        R"doc(Every requirement scored against the trajectory; requirements that cannot be sampled fail closed inside the result.

Args:
    trajectory (ClosedFormTrajectory or PropagatedTrajectory): the planned motion; a closed form holding a NaN or infinite state is refused (ValueError).
    constraints (RPOConstraints): the governing gate set.
    requirements (list of RPORequirement): the requirements.

Raises:
    ValueError: a requirement needs too many samples at the model's step, or epochs cannot be related across time systems.)doc"),
    M::getter<&model_dispersion>("dispersion", "The dispersion sources."),
    M::getter<&model_reference>("reference_epoch", "The epoch of the navigation uncertainty."),
    M::repr<&model_repr>(),
};

}  // namespace propagation_rpo_success_model_local
}  // namespace

// The definition stands outside the unnamed namespace because a member of ClassInfo must be
// defined in a namespace that encloses it, hence the qualified type names.
const ClassTypeSpec& ClassInfo<propagation_rpo_success_model_local::RPOGateMargin>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_rpo_success_model_local::RPOGateMargin>::spec(
        "One gate's worst standing inside one requirement under dispersion.",
        propagation_rpo_success_model_local::kGateItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<propagation_rpo_success_model_local::RPORequirement>::spec() {
    // The text names the two factory methods, so renaming either in the item table means changing
    // it here as well.
    static const ClassTypeSpec spec = Bind<propagation_rpo_success_model_local::RPORequirement>::spec(
        "One requirement of an effect: a nominal span of which a required duration must hold end to end under "
        "dispersion. Made by `visit` or `condition_window`.",
        propagation_rpo_success_model_local::kRequirementItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<propagation_rpo_success_model_local::RPOSuccess>::spec() {
    // Equality is offered for this class through its table, and it covers whatever the type's own
    // comparison covers.
    static const ClassTypeSpec spec = Bind<propagation_rpo_success_model_local::RPOSuccess>::spec(
        "The scored effect: the composed success probability and the gate margins, the binding one first.",
        propagation_rpo_success_model_local::kSuccessItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<propagation_rpo_success_model_local::RPOSuccessModel>::spec() {
    // The argument list follows make_model's parameter order, and the same order is spelled out in
    // the constructor's signature string, so the three have to be changed together.
    static const ClassTypeSpec spec = Bind<propagation_rpo_success_model_local::RPOSuccessModel>::spec(
        R"doc(How likely a planned relative trajectory keeps every gate of every requirement under navigation and execution dispersion.

Args:
    model (ClohessyWiltshireModel): the chief's relative dynamics; only the mean motion is kept.
    chief (Ephemeris): the chief's arc, for lighting; copied.
    dispersion (RPODispersion): the dispersion sources.
    reference_epoch (ModifiedJulianDate): the epoch of the navigation uncertainty.
    step (TimeSpan): the sampling step of requirement spans; a step that is not positive samples nothing, so every requirement fails closed (probability 0, binding margin NaN).)doc",
        propagation_rpo_success_model_local::kModelItems);
    return spec;
}

}  // namespace velunor::bindings
