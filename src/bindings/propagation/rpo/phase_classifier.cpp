// RPOPhaseClassifier: which stays inside a range boundary last long enough to count as
// proximity operations, in `velunor.propagation`.
#include <string>
#include <vector>

#include "bindings/glue/checked_values.hpp"
#include "bindings/propagation/rpo/rpo_module.hpp"
#include "bindings/propagation/rpo/trajectory_arg.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace propagation_rpo_phase_classifier_local {

using propagation::rpo::RPOPhaseClassifier;
using propagation::rpo::RPOStay;

// A boundary is a range (finite, >= 0) and a period a duration (finite, > 0).
Result<RPOPhaseClassifier, std::string> make(double range_boundary, double target_period) {
    // The boundary is checked before the period, so when both are bad the error names
    // range_boundary alone. Zero passes here.
    if (auto ok = check_value<ValueRule::NonNegative>("range_boundary", range_boundary); !ok) {
        return Err{std::move(ok).error()};
    }
    // Zero is refused for the period although the boundary may be zero: the dwell threshold is a
    // multiple of the period, so a zero period would make it zero for every ratio.
    if (auto ok = check_value<ValueRule::Positive>("target_period", target_period); !ok) {
        return Err{std::move(ok).error()};
    }
    // The three values are all doubles given by position, so swapping two of them would still
    // compile. The order is boundary, period, ratio.
    return RPOPhaseClassifier{range_boundary, target_period, rpo_module::kDefaultDwellRatio};
}

double range_boundary(const RPOPhaseClassifier& c) { return c.range_boundary; }
double target_period(const RPOPhaseClassifier& c) { return c.target_period; }
double dwell_ratio(const RPOPhaseClassifier& c) { return c.dwell_ratio; }
// Asks the classifier rather than reading a stored field, so the answer follows the current ratio.
// A period of 5400 s and a ratio of 2 give 10800 s.
time::TimeSpan dwell_threshold(const RPOPhaseClassifier& c) { return c.dwell_threshold(); }

// A ratio of target periods is finite and >= 0.
Result<RPOPhaseClassifier, std::string> with_dwell_ratio(const RPOPhaseClassifier& c, double ratio) {
    // The same check as in make, under the name dwell_ratio, so a NaN or negative ratio cannot
    // enter through this path either.
    if (auto ok = check_value<ValueRule::NonNegative>("dwell_ratio", ratio); !ok) return Err{std::move(ok).error()};
    // The change is made on a copy, so a classifier that other Python code still holds keeps its
    // ratio. Boundary and period come from an existing classifier and are not checked again.
    RPOPhaseClassifier copy = c;
    copy.dwell_ratio = ratio;
    return copy;
}

// A boundary of 0 passes the constructor, yet a classification with it gives an empty list rather
// than an error. Failures of the trajectory argument come back as TargetingFailure.
Result<std::vector<RPOStay>, TargetingFailure> classify(const RPOPhaseClassifier& c, const TrajectoryArg& trajectory,
                                                        const elements::Ephemeris& chief, const time::TimeSpan& step) {
    return trajectory.with(
        [&](const propagation::rpo::RelativeTrajectory& t) { return c.classify(t, chief, step); });
}

// The target period is left out, so two classifiers that differ only in it print alike although
// their dwell thresholds differ.
std::string repr(const RPOPhaseClassifier& c) {
    std::string out = "RPOPhaseClassifier(range_boundary=";
    core::append_float_display(out, c.range_boundary);
    out += ", dwell_ratio=";
    core::append_float_display(out, c.dwell_ratio);
    out += ")";
    return out;
}

using B = Bind<RPOPhaseClassifier>;
// The signature strings are plain text that the compiler does not compare with the C++ parameters.
// When a parameter is added, renamed or moved, the string and the doc text have to be changed by
// hand.
const ClassItem kItems[] = {
    B::constructor<&make, "(range_boundary, target_period)">(),
    B::getter<&range_boundary>("range_boundary", "The range boundary [km]."),
    B::getter<&target_period>("target_period", "The target's orbital period the ratio is measured against [s]."),
    B::getter<&dwell_ratio>("dwell_ratio", "The promotion threshold [target periods]."),
    B::getter<&dwell_threshold>(
        "dwell_threshold",
        "dwell_ratio x target_period as a TimeSpan (NaN gives a zero span, an infinite product saturates)."),
    B::method<&with_dwell_ratio, "with_dwell_ratio($self, dwell_ratio)">(
        R"doc(A classifier with the same boundary and period and the ratio replaced.

Args:
    dwell_ratio (float): [target periods], finite and >= 0; zero promotes every stay.

Raises:
    ValueError: if dwell_ratio is not finite or below zero.)doc"),
    B::method<&classify, "classify($self, trajectory, chief, step)">(
        R"doc(The stays inside the range boundary, ascending, each classified by its dwell.

Empty when the chaser never comes inside, the boundary is not positive or NaN, or the step is not positive.

Args:
    trajectory (ClosedFormTrajectory or PropagatedTrajectory): the relative motion; a closed form holding a NaN or infinite state is refused (ValueError).
    chief (Ephemeris): the target's arc.
    step (TimeSpan): the coarse scan step.)doc"),
    B::repr<&repr>(),
};

}  // namespace propagation_rpo_phase_classifier_local
}  // namespace

const ClassTypeSpec& ClassInfo<propagation_rpo_phase_classifier_local::RPOPhaseClassifier>::spec() {
    // A function-local static is built once, on the first call, and C++ makes that initialization
    // thread-safe. Later calls return the same object, so the reference stays valid after the
    // function returns.
    static const ClassTypeSpec spec = Bind<propagation_rpo_phase_classifier_local::RPOPhaseClassifier>::spec(
        R"doc(Classifies the stays inside a range boundary: a stay whose dwell reaches dwell_ratio target periods is proximity operations, a shorter one rendezvous.

The ratio starts at DEFAULT_DWELL_RATIO; with_dwell_ratio refuses a ratio that is not finite and >= 0.

Args:
    range_boundary (float): [km], finite and >= 0.
    target_period (float): the target's orbital period [s], finite and > 0.

Raises:
    ValueError: if range_boundary or target_period is outside its range, naming it.)doc",
        propagation_rpo_phase_classifier_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
