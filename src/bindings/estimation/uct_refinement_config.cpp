// UCTRefinementConfig: the Python face of the estimator settings of UCT span refinement. An
// immutable value: no setters, every getter returns a copy.
#include <cstdint>
#include <optional>

#include "bindings/estimation/filter_settings_classes.hpp"
#include "bindings/estimation/uct_pipeline_classes.hpp"
#include "bindings/glue/bind.hpp"

namespace velunor::bindings {
namespace {
namespace estimation_uct_refinement_config_local {

using estimation::InnovationGateEscalation;
using estimation::uct::UCTRefinementConfig;

// The signature mixes two kinds of optional argument. The Omittable ones have a concrete default
// that is put in here. The two innovation gate settings are std::optional and stay empty when not
// given, because None is a meaningful value for them: no gate, and no escalation. Replacing an
// empty gate with a number would turn an ungated filter into a gated one.
Result<UCTRefinementConfig, std::string> make_config(Omittable<bool> reject_bad_observations,
                                                     Omittable<std::uint64_t> max_iterations,
                                                     std::optional<double> innovation_gate_chi_squared,
                                                     std::optional<InnovationGateEscalation> innovation_gate_escalation,
                                                     Omittable<bool> estimate_drag, Omittable<bool> estimate_srp) {
    // The factory takes its arguments by position, and estimate_drag and estimate_srp are both
    // bool, so swapping them would compile and silently estimate the wrong coefficient. An
    // explicit max_iterations=0 is not replaced by the default, as value_or acts only on an
    // omitted value; it reaches the factory, whose Result carries an error text on failure.
    return estimation::uct::make_refinement_config(
        reject_bad_observations.value.value_or(false),
        max_iterations.value.value_or(UCTRefinementConfig::kDefaultMaxIterations), innovation_gate_chi_squared,
        innovation_gate_escalation, estimate_drag.value.value_or(false), estimate_srp.value.value_or(false));
}

using B = Bind<UCTRefinementConfig>;
// The signature shows max_iterations as `...`, so it does not state the number; the value applied
// is kDefaultMaxIterations. The doc strings here and in the class doc do spell out 50 and have to
// follow if the constant changes. The names in the signature keep the parameter order of
// make_config.
const ClassItem kItems[] = {
    B::constructor<&make_config,
                   "(reject_bad_observations=False, max_iterations=..., innovation_gate_chi_squared=None, "
                   "innovation_gate_escalation=None, estimate_drag=False, estimate_srp=False)">(),
    B::getter<&UCTRefinementConfig::reject_bad_observations>(
        "reject_bad_observations", R"doc(Iterative outlier rejection on the batch solver's post-fit residuals.

Applies to the BLS refinement.)doc"),
    B::getter<&UCTRefinementConfig::max_iterations>("max_iterations",
                                                    R"doc(Gauss-Newton iteration cap for the batch solver [count; >= 1].

Applies to the BLS refinement; default 50.)doc"),
    B::getter<&UCTRefinementConfig::innovation_gate_chi_squared>(
        "innovation_gate_chi_squared", R"doc(Innovation-gate χ² for the sequential filters, or ``None`` when ungated.

Applies to the EKF and UKF refinements; an ungated filter accepts every observation of the
span.)doc"),
    B::getter<&UCTRefinementConfig::innovation_gate_escalation>(
        "innovation_gate_escalation", R"doc(Gate-rejection escalation, or ``None`` for bare-gate behavior.

Applies to the EKF and UKF refinements, and only while a gate is set. A new
InnovationGateEscalation object on every access.)doc"),
    B::getter<&UCTRefinementConfig::estimate_drag>("estimate_drag",
                                                   "Whether the drag coefficient is estimated alongside the state."),
    B::getter<&UCTRefinementConfig::estimate_srp>("estimate_srp",
                                                  "Whether the SRP coefficient is estimated alongside the state."),
    B::repr<static_cast<std::string (*)(const UCTRefinementConfig&)>(&estimation::uct::repr)>(),
};

}  // namespace estimation_uct_refinement_config_local
}  // namespace

// One record serves all three refinement methods, so a setting can be present without effect:
// max_iterations=10 changes a BLS refinement but not a UKF one, and an escalation does nothing
// while the gate is None. The spec itself is built on the first call and reused after that.
const ClassTypeSpec& ClassInfo<estimation_uct_refinement_config_local::UCTRefinementConfig>::spec() {
    static const ClassTypeSpec spec = Bind<estimation_uct_refinement_config_local::UCTRefinementConfig>::spec(
        R"doc(Estimator settings for UCT span refinement.

The refinement stage of UCTCandidateGenerator composes an estimator per candidate span (the
UCTRefinementMethod decides which: BLS, UKF or EKF) and solves it with these settings; each
field applies only to the methods it names. The defaults are the stage's plain composition:
batch solver without outlier rejection and with a cap of 50 Gauss-Newton iterations, sequential
filters without innovation gate, no drag or radiation-pressure estimation.

Args:
    reject_bad_observations (bool): outlier rejection of the batch solver, default False.
    max_iterations (int): Gauss-Newton iteration cap [>= 1], default 50.
    innovation_gate_chi_squared (float | None): filter innovation gate [finite, > 0], default None.
    innovation_gate_escalation (InnovationGateEscalation | None): gate escalation, default None.
    estimate_drag (bool): estimate the drag coefficient, default False.
    estimate_srp (bool): estimate the SRP coefficient, default False.)doc",
        estimation_uct_refinement_config_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
