// RPOReport, RPOFamilyRejection, RPOPlan and RPOPlanSet: what the proximity-operations planner
// hands back, in `velunor.propagation`. None can be constructed from Python; every getter copies.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/enums/relative_orbit_family.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/propagation/propagation_classes.hpp"
#include "bindings/propagation/rpo/far_field_functions.hpp"
#include "bindings/propagation/rpo/inspection_functions.hpp"
#include "bindings/propagation/rpo/planner_classes.hpp"
#include "bindings/propagation/targeting_classes.hpp"
#include "bindings/propagation/targeting_session_classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "planning/targeting/epoch_seconds.hpp"

namespace velunor::bindings {
namespace {
namespace propagation_rpo_plan_classes_local {

using propagation::rpo::Handoff;
using propagation::rpo::RelativeBurn;
using propagation::rpo::RelativeOrbitFamily;
using propagation::rpo::RPOEffectVerdict;
using propagation::rpo::RPOFamilyRejection;
using propagation::rpo::RPOGateMargin;
using propagation::rpo::RPOPlan;
using propagation::rpo::RPOPlanSet;
using propagation::rpo::RPOReport;
using propagation::rpo::RPOWindow;
using propagation::rpo::WaypointVisit;

// ---- RPOReport ----

RelativeOrbitFamily report_family(const RPOReport& r) { return r.family; }
// The stored flag decides this getter, governing_phase and the phase named in the report text, so
// the three cannot disagree.
bool is_proximity_operations(const RPOReport& r) { return r.is_proximity_operations; }
std::string governing_phase(const RPOReport& r) {
    return r.is_proximity_operations ? "proximity operations" : "rendezvous";
}
std::vector<RPOWindow> windows(const RPOReport& r) { return r.windows; }
// Equally long windows resolve to the latest: lengths of 1200, 1800 and 1800 s give the third. An
// empty optional means there are no windows, a case report_text relies on.
std::optional<RPOWindow> longest_window(const RPOReport& r) { return r.longest_window(); }
std::vector<WaypointVisit> visits(const RPOReport& r) { return r.visits; }
// Element i names the waypoint that visits[i] occupied. An order of {2, 0} means the first visit
// was to waypoint 2 and the second to waypoint 0, so the two lists must be read together and not
// sorted apart.
std::vector<std::uint64_t> visit_order(const RPOReport& r) { return r.visit_order; }
std::vector<RPOGateMargin> gate_margins(const RPOReport& r) { return r.gate_margins; }
// Takes the first margin without searching, so it depends on gate_margins being ascending by
// z-score. With z-scores 0.8, 2.1 and 3.5 it returns the 0.8 one; a list in another order would
// give the wrong gate.
std::optional<RPOGateMargin> binding_gate(const RPOReport& r) {
    // Calling front() on an empty vector is undefined behaviour, so the case of no enabled gate
    // has to be answered first.
    if (r.gate_margins.empty()) return std::nullopt;
    return r.gate_margins.front();
}
double report_probability(const RPOReport& r) { return r.success_probability; }
// An empty optional means that no epoch satisfies every requirement; it reaches Python as None,
// not as a zero date.
std::optional<time::ModifiedJulianDate> report_completion(const RPOReport& r) { return r.effect_completion; }
// Holds the requirement flags alone. A flight through truth that contradicts the plan shows up in
// truth_disagreement instead.
RPOEffectVerdict verdict(const RPOReport& r) { return r.verdict; }
// Calls the report's own is_satisfied(), which also weighs the truth checks, and not the one on
// the verdict. A report can therefore be unsatisfied while all the verdict's flags hold.
bool is_satisfied(const RPOReport& r) { return r.is_satisfied(); }
std::optional<propagation::targeting::ManeuverPlanCorrection> correction(const RPOReport& r) { return r.correction; }
// An empty value alone does not show that truth was never compared, since a contradicted or
// unfinished verification leaves it empty too. Callers tell these apart through
// truth_disagreement.
std::optional<time::TimeSpan> truth_agreement(const RPOReport& r) { return r.truth_agreement; }
std::optional<std::string> truth_disagreement(const RPOReport& r) { return r.truth_disagreement; }

// "Drift under rendezvous: 1.50 h window, 0 visits, P(success) 0.973 — effect achieved". The
// windows of one report share a time system, so their lengths need no conversion.
std::string report_text(const RPOReport& r) {
    const auto longest = r.longest_window();
    // The end epoch goes first; swapping the arguments would turn the length negative. A window of
    // 5400 s gives 5400 / 3600 = 1.5 and prints as 1.50. Without windows the optional must not be
    // dereferenced, and 0.0 is shown instead.
    const double hours =
        longest ? propagation::targeting::seconds_between(longest->end_epoch, longest->start_epoch) / 3600.0 : 0.0;
    std::string out(name(r.family));
    out += " under ";
    out += governing_phase(r);
    out += ": ";
    core::append_float_debug_fixed(out, hours, 2);
    out += " h window, " + std::to_string(r.visits.size()) + " visits, P(success) ";
    // Shortened to three decimals for reading, so close probabilities can look the same here. Code
    // that compares them should use success_probability.
    core::append_float_debug_fixed(out, r.success_probability, 3);
    out += " \u2014 ";
    // When the verdict's flags all hold, its summary alone would claim success in spite of a
    // contradiction, so the disagreement takes its place. When a requirement is already unmet, the
    // summary wins and the disagreement is left out of the text, though its getter still returns
    // it. The optional is tested before it is dereferenced.
    if (r.truth_disagreement && r.verdict.is_satisfied())
        out += "effect not verified: " + *r.truth_disagreement;
    else
        out += r.verdict.summary();
    return out;
}
// Built on report_text, so a change to the summary wording changes str and repr together. The text
// is put between the quotes as it is, without escaping.
std::string report_repr(const RPOReport& r) { return "RPOReport('" + report_text(r) + "')"; }
bool report_equal(const RPOReport& a, const RPOReport& b) { return a == b; }

// ---- RPOFamilyRejection ----

RelativeOrbitFamily rejection_family(const RPOFamilyRejection& r) { return r.family; }
std::string rejection_reason(const RPOFamilyRejection& r) { return r.reason; }
// The name is made a std::string first so that the + operators after it join strings. A Drift
// rejection with the reason "no window" reads "Drift: no window".
std::string rejection_text(const RPOFamilyRejection& r) { return std::string(name(r.family)) + ": " + r.reason; }
std::string rejection_repr(const RPOFamilyRejection& r) { return "RPOFamilyRejection('" + rejection_text(r) + "')"; }
bool rejection_equal(const RPOFamilyRejection& a, const RPOFamilyRejection& b) { return a == b; }

// ---- RPOPlan ----

std::vector<time::ModifiedJulianDate> burn_epochs(const std::vector<RelativeBurn>& burns) {
    // Shared by the family and the hop burns. It walks the burns in stored order, as delta_vs
    // does, so element i of both results belongs to the same burn. Filtering or sorting in just
    // one of the two would break that pairing without an error.
    std::vector<time::ModifiedJulianDate> out;
    out.reserve(burns.size());
    for (const RelativeBurn& b : burns) out.push_back(b.epoch);
    return out;
}
// The impulse half of the pair made with burn_epochs; an empty burn list gives an empty vector in
// both.
std::vector<elements::CartesianVector> delta_vs(const std::vector<RelativeBurn>& burns) {
    std::vector<elements::CartesianVector> out;
    out.reserve(burns.size());
    for (const RelativeBurn& b : burns) out.push_back(b.delta_v);
    return out;
}

RelativeOrbitFamily plan_family(const RPOPlan& p) { return p.family; }
elements::CartesianState insertion_state(const RPOPlan& p) { return p.insertion_state; }
// An empty optional means no transfer is needed because the chaser is already at the insertion
// state; it does not signal a failure.
std::optional<propagation::targeting::ManeuverPlan> transfer(const RPOPlan& p) { return p.transfer; }
// Read this together with family_delta_vs: both go over p.family_burns, so equal indices mean the
// same impulse.
std::vector<time::ModifiedJulianDate> family_burn_epochs(const RPOPlan& p) { return burn_epochs(p.family_burns); }
std::vector<elements::CartesianVector> family_delta_vs(const RPOPlan& p) { return delta_vs(p.family_burns); }
// Reads p.hop_burns, as hop_delta_vs does. Passing different burn lists to the two would compile
// and return epochs that do not match their impulses.
std::vector<time::ModifiedJulianDate> hop_burn_epochs(const RPOPlan& p) { return burn_epochs(p.hop_burns); }
std::vector<elements::CartesianVector> hop_delta_vs(const RPOPlan& p) { return delta_vs(p.hop_burns); }
// These burns are in TEME, while the family and hop impulses are in RIC. Components from the two
// groups must not be added or compared without a frame conversion.
std::vector<propagation::targeting::TrialBurn> far_field_burns(const RPOPlan& p) { return p.far_field_burns; }
std::optional<Handoff> handoff(const RPOPlan& p) { return p.handoff; }
// Copies the whole report with its windows, visits and margins on each access. Python code that
// reads several fields does better to hold on to one report than to ask the plan for it
// repeatedly.
RPOReport report(const RPOPlan& p) { return p.report; }
// Adds up magnitudes, not vectors: two opposite impulses of 0.001 km/s count as 0.002 km/s, not as
// zero.
double total_delta_v(const RPOPlan& p) { return p.total_delta_v(); }
// Counts four groups of impulses: with 2 far-field, 2 transfer, 1 family and 3 hop burns the
// result is 8. The lengths of the family and hop lists alone fall short of it whenever another
// group has burns.
std::uint64_t burn_count(const RPOPlan& p) { return p.burn_count(); }
// Reads the same field as the report's own getter, so both give the same answer, and does so
// without copying the report first. plan_probability works the same way.
std::optional<time::ModifiedJulianDate> plan_completion(const RPOPlan& p) { return p.report.effect_completion; }
double plan_probability(const RPOPlan& p) { return p.report.success_probability; }

// Shows the total and the count from the same methods the getters use, so the printed figures
// agree with total_delta_v and burn_count.
std::string plan_repr(const RPOPlan& p) {
    std::string out = "RPOPlan(family=";
    out += name(p.family);
    out += ", total_delta_v=";
    core::append_float_display(out, p.total_delta_v());
    out += ", burns=" + std::to_string(p.burn_count()) + ")";
    return out;
}

// ---- RPOPlanSet ----

RPOPlan best(const RPOPlanSet& s) { return s.best; }
// The best plan is not among these. An empty list therefore means that one family alone produced a
// plan, not that none did.
std::vector<RPOPlan> alternatives(const RPOPlanSet& s) { return s.alternatives; }
std::vector<RPOFamilyRejection> rejections(const RPOPlanSet& s) { return s.rejections; }
// The result has at least one element and starts with the best plan; the alternatives follow in
// their stored rank order. Appending them before the best plan would break code that takes the
// first element as the winner.
std::vector<RPOPlan> plans(const RPOPlanSet& s) {
    std::vector<RPOPlan> out;
    // The extra one is for the best plan. With the full size reserved, neither the push_back nor
    // the insert has to reallocate and move plans already copied.
    out.reserve(s.alternatives.size() + 1);
    out.push_back(s.best);
    out.insert(out.end(), s.alternatives.begin(), s.alternatives.end());
    return out;
}
std::string plan_set_repr(const RPOPlanSet& s) {
    // The best plan is stored apart from the alternatives, so it is added here: three alternatives
    // print as plans=4, and none as plans=1. The figure matches the length of plans.
    return "RPOPlanSet(plans=" + std::to_string(s.alternatives.size() + 1) +
           ", rejections=" + std::to_string(s.rejections.size()) + ")";
}

using R = Bind<RPOReport>;
// The string is the name Python sees, and the C++ function name does not have to match it:
// report_family is exposed as family and report_probability as success_probability. Renaming a C++
// accessor leaves the Python interface alone, while editing the string changes it.
const ClassItem kReportItems[] = {
    R::getter<&report_family>("family", "The relative-orbit family the geometry came from."),
    R::getter<&is_proximity_operations>(
        "is_proximity_operations", "Whether the proximity-operations gate set governed (decided by dwell alone)."),
    R::getter<&governing_phase>("governing_phase", "\"proximity operations\" or \"rendezvous\"."),
    R::getter<&windows>("windows", "The achieved condition windows, ascending by start (a new list)."),
    R::getter<&longest_window>("longest_window",
                               "The longest window (of equally long ones the latest), or None without windows."),
    R::getter<&visits>("visits", "The achieved waypoint visits, in the order taken (a new list)."),
    R::getter<&visit_order>("visit_order", "Indices into the profile's waypoints, aligned with `visits`."),
    R::getter<&gate_margins>("gate_margins", "Every gate's worst standing under dispersion, ascending by z-score."),
    R::getter<&binding_gate>("binding_gate", "The margin of least z-score, or None when no gate was enabled."),
    R::getter<&report_probability>("success_probability",
                                   "The composed probability that the effect survives dispersion [0..1]."),
    R::getter<&report_completion>("effect_completion",
                                  "The earliest epoch at which every requirement is satisfied, or None."),
    R::getter<&verdict>("verdict", "Which of the four requirements were met."),
    R::getter<&is_satisfied>("is_satisfied",
                             "Whether all four verdict flags hold and, when the plan was verified against truth, its "
                             "flight was completed and found no contradiction."),
    R::getter<&correction>("correction",
                           "The record of correcting the transfer against truth, or None when never corrected."),
    R::getter<&truth_agreement>(
        "truth_agreement",
        "The largest movement of a window edge between closed form and truth. None when never compared, and None "
        "when the flight contradicts the plan or the verification could not be completed: then "
        "`truth_disagreement` says how or why and `is_satisfied` is False."),
    R::getter<&truth_disagreement>(
        "truth_disagreement",
        "What the plan's flight through truth contradicts (a window count, the keep-out range with the closest "
        "approach and its epoch, a visit or a window's gates), or, when the verification could not be completed, "
        "the stage that stopped and why (such as \"truth verification stopped: ...\"). None when the flight bears "
        "the plan out or it was not flown (truth verification switched off)."),
    R::str<&report_text>(),
    R::repr<&report_repr>(),
    R::richcompare<&report_equal>(),
};

using J = Bind<RPOFamilyRejection>;
// Text and equality come from the rejection's own functions, so two rejections are compared as
// whole records by their operator==, not by their printed text.
const ClassItem kRejectionItems[] = {
    J::getter<&rejection_family>("family", "The family that produced no plan."),
    J::getter<&rejection_reason>("reason", "Why, in the operator's terms."),
    J::str<&rejection_text>(),
    J::repr<&rejection_repr>(),
    J::richcompare<&rejection_equal>(),
};

using L = Bind<RPOPlan>;
// Unlike the two tables above, this one lists neither a str nor a comparison entry. Two names also
// occur on the report, effect_completion and success_probability; they are shortcuts to its
// values, not separate results.
const ClassItem kPlanItems[] = {
    L::getter<&plan_family>("family", "The relative-orbit family the geometry came from."),
    L::getter<&insertion_state>("insertion_state",
                                "The relative state the transfer targets [km, km/s; RIC, static convention]."),
    L::getter<&transfer>("transfer", "The burns that reach the insertion state, or None when already there."),
    L::getter<&family_burn_epochs>("family_burn_epochs", "The epochs of the geometry's own impulses."),
    L::getter<&family_delta_vs>("family_delta_vs", "The geometry's own impulses [km/s; RIC]."),
    L::getter<&hop_burn_epochs>("hop_burn_epochs", "The epochs of the waypoint hops."),
    L::getter<&hop_delta_vs>("hop_delta_vs", "The waypoint hops [km/s; RIC]."),
    L::getter<&far_field_burns>("far_field_burns",
                                "The Lambert departure and arrival burns [km/s; TEME]; empty without a far field."),
    L::getter<&handoff>("handoff", "The far-field hand-off, or None when the chaser started near."),
    L::getter<&report>("report", "What the plan achieves (a copy)."),
    L::getter<&total_delta_v>("total_delta_v", "The sum of every impulse magnitude the plan flies [km/s]."),
    L::getter<&burn_count>("burn_count", "Far-field, transfer, family and hop impulses together."),
    L::getter<&plan_completion>("effect_completion", "The report's effect completion, or None."),
    L::getter<&plan_probability>("success_probability", "The report's success probability."),
    L::repr<&plan_repr>(),
};

using T = Bind<RPOPlanSet>;
// Here too each access builds new plan objects, so a plan taken from best and the first one from
// plans are separate copies with the same content.
const ClassItem kPlanSetItems[] = {
    T::getter<&best>("best", "The best plan under the objective (a copy)."),
    T::getter<&alternatives>("alternatives", "The best plan of every other family that produced one, in rank order."),
    T::getter<&rejections>("rejections", "Why each other family produced no plan, in the order recorded."),
    T::getter<&plans>("plans", "The best plan followed by the alternatives."),
    T::repr<&plan_set_repr>(),
};

}  // namespace propagation_rpo_plan_classes_local
}  // namespace

// The specialization belongs to velunor::bindings, so it is defined outside the anonymous
// namespace, while the item table it uses stays private to this source file.
const ClassTypeSpec& ClassInfo<propagation_rpo_plan_classes_local::RPOReport>::spec() {
    // Built on the first call and kept for the rest of the program, so the returned reference does
    // not dangle. The other three classes follow the same pattern, each with its own static.
    static const ClassTypeSpec spec = Bind<propagation_rpo_plan_classes_local::RPOReport>::spec(
        "What a plan achieves and the evidence for it: windows, visits, gate margins under dispersion, the success "
        "probability, the verdict and the truth checks. Its str is the one-line summary.",
        propagation_rpo_plan_classes_local::kReportItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<propagation_rpo_plan_classes_local::RPOFamilyRejection>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_rpo_plan_classes_local::RPOFamilyRejection>::spec(
        "Why one relative-orbit family produced no plan. Its str is the family name, \": \" and the reason.",
        propagation_rpo_plan_classes_local::kRejectionItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<propagation_rpo_plan_classes_local::RPOPlan>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_rpo_plan_classes_local::RPOPlan>::spec(
        "One plan the planner returns: the family, the insertion state, the burns that reach and fly it, the "
        "far-field hand-off and the report.",
        propagation_rpo_plan_classes_local::kPlanItems);
    return spec;
}

// Each class has to be paired with the item table made from its own Bind alias; this one takes
// kPlanSetItems.
const ClassTypeSpec& ClassInfo<propagation_rpo_plan_classes_local::RPOPlanSet>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_rpo_plan_classes_local::RPOPlanSet>::spec(
        "The planner's answer: the best plan, the best plan of every other family that produced one, and why the "
        "remaining families produced none.",
        propagation_rpo_plan_classes_local::kPlanSetItems);
    return spec;
}

}  // namespace velunor::bindings
