// BatchLeastSquares: the batch weighted-least-squares orbit determination of one satellite. The
// fit and the residual listing release the interpreter lock while the estimator stays borrowed
// (exclusively for solve and iterate); getters return copies; the setters that change what is
// fitted reset the estimator.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/enums/bls_termination_reason.hpp"
#include "bindings/enums/keplerian_type.hpp"
#include "bindings/estimation/batch_least_squares_class.hpp"
#include "bindings/estimation/covariance_classes.hpp"
#include "bindings/estimation/observation_class.hpp"
#include "bindings/estimation/observation_residual_class.hpp"
#include "bindings/estimation/orbit_determination_report_class.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/interrupt.hpp"

namespace velunor::bindings {
namespace {
namespace estimation_batch_least_squares_local {

using estimation::BatchLeastSquares;
using estimation::Observation;

// Wraps a stateful batch fit as a Python class: construction takes the observations and an
// a-priori satellite, solve or iterate writes results into the object, and properties read them
// back. Changing the inputs, the output type or the set of estimated parameters discards earlier
// results, while iteration limits, search bounds and the Jacobian and outlier switches are stored
// without a reset. An interrupted fit is rolled back to a copy taken before the call, but a
// failure reported through a status is passed on with whatever the fit had written.
BatchLeastSquares make(std::vector<Observation> observations, const bodies::Satellite& a_priori) {
    return BatchLeastSquares::create(BatchLeastSquares::share(std::move(observations)), a_priori);
}

// len() and the observation_count property report the same number from the same member function;
// the two wrappers differ only in their return type.
std::size_t length(const BatchLeastSquares& fit) { return fit.observation_count(); }

// Ctrl-C stops a fit between iterations (core::Interrupted); the fit is then as it was before the
// call, not half way through an iteration.
template <class Step>
Status<std::string> restored_on_interrupt(BatchLeastSquares& fit, Step step) {
    // The snapshot has to be complete before the step starts, because the step writes directly
    // into fit. Every call pays for this copy, including the calls that are never interrupted.
    BatchLeastSquares before = fit;
    try {
        // A failed status is an ordinary return and skips the handler below, so nothing is rolled
        // back. This is what lets a failed solve keep its partial results, as its docstring says.
        return step();
    } catch (const core::Interrupted&) {
        // The snapshot is moved back before the exception travels on, so whoever handles the
        // interrupt finds the fit already restored. Other exception types are not caught here and
        // leave the fit as the step left it.
        fit = std::move(before);
        // A bare throw passes on the same exception object, so the interrupt still reaches the
        // caller. Returning a status here instead would turn Ctrl-C into an ordinary result of the
        // fit.
        throw;
    }
}

Status<std::string> solve(BatchLeastSquares& fit) {
    // The guard is declared outside the helper, so the snapshot, the fit and any rollback all run
    // with the lock released, protected by the exclusive borrow. When an interrupt is rethrown,
    // unwinding destroys the guard and takes the lock back before the exception leaves this
    // function.
    AllowThreads released;
    return restored_on_interrupt(fit, [&] { return fit.solve(false); });
}
Status<std::string> iterate(BatchLeastSquares& fit) {
    AllowThreads released;
    // The rollback covers this one call and not the whole fit. If the third call to iterate is
    // interrupted, the object returns to its state after the second, and the next call continues
    // from there.
    return restored_on_interrupt(fit, [&] { return fit.iterate(); });
}
void reset(BatchLeastSquares& fit) { fit.reset(); }

Result<std::vector<estimation::ObservationResidual>, std::string> residuals(const BatchLeastSquares& fit) {
    AllowThreads released;
    return fit.residuals();
}
std::optional<double> rms(const BatchLeastSquares& fit) { return fit.rms(); }
// Runs under the interpreter lock, unlike residuals and report. Before a solve there is no
// covariance, and this comes back as an error, whereas rms reports a missing value as None.
Result<estimation::CovarianceMatrix, std::string> covariance(const BatchLeastSquares& fit) { return fit.covariance(); }
// The report queries the estimate's states, which may fill its caches: the estimator is held
// exclusively.
Result<estimation::OrbitDeterminationReport, std::string> report(BatchLeastSquares& fit) {
    // Other Python threads can run from here on. Only the exclusive hold that comes with the
    // non-const parameter keeps them from reading the estimate while the report may be filling its
    // caches.
    AllowThreads released;
    return estimation::OrbitDeterminationReport::build(fit);
}
std::vector<std::string> rejected_ids(const BatchLeastSquares& fit) { return fit.rejected_observation_ids(); }
std::vector<Observation> observations(const BatchLeastSquares& fit) {
    // The list is held through a pointer that may be null, and that case gives an empty list
    // instead of a dereference. Otherwise the whole list is copied, so appending to the list
    // Python receives does not change the fit; a new list has to be assigned to the property.
    return fit.observations ? *fit.observations : std::vector<Observation>{};
}
std::uint64_t observation_count(const BatchLeastSquares& fit) { return fit.observation_count(); }

void set_a_priori(BatchLeastSquares& fit, const bodies::Satellite& satellite) {
    // The assignment must come before the reset, because reset() makes current_estimate a copy of
    // a_priori. In the opposite order the estimate would still hold the previous satellite.
    fit.a_priori = satellite;
    fit.reset();
}
void set_observations(BatchLeastSquares& fit, std::vector<Observation> list) {
    // Goes through the fit's own set_observations instead of writing the field and calling reset()
    // here. The vector was made for this call, so it is moved into the shared holder without
    // copying the observations again.
    fit.set_observations(BatchLeastSquares::share(std::move(list)));
}
void set_output_type(BatchLeastSquares& fit, elements::KeplerianType type) {
    // There is no test for an unchanged value, so assigning the type that is already set still
    // resets and throws away a finished solution. The drag, radiation-pressure and maneuver
    // setters behave the same way.
    fit.output_type = type;
    fit.reset();
}
void set_estimate_drag(BatchLeastSquares& fit, bool value) {
    fit.estimate_drag = value;
    fit.reset();
}
void set_estimate_srp(BatchLeastSquares& fit, bool value) {
    fit.estimate_srp = value;
    fit.reset();
}
// A maneuver fit estimates neither drag nor radiation pressure.
void set_estimate_maneuver(BatchLeastSquares& fit, bool value) {
    // The two flags are cleared only when maneuver estimation is switched on, and they are not
    // remembered. With drag on, setting estimate_maneuver to True and then to False leaves drag
    // off, so the caller has to switch it on again.
    if (value) {
        fit.estimate_drag = false;
        fit.estimate_srp = false;
    }
    fit.estimate_maneuver = value;
    fit.reset();
}
void set_allow_radial_delta_v(BatchLeastSquares& fit, bool value) {
    // Results already computed stay readable, since nothing is reset. They still describe a fit
    // made under the earlier setting until solve or iterate runs again.
    fit.allow_radial_delta_v = value;
    // The penalty is derived from the flag: True stores 0.0, so a radial component costs nothing,
    // and False stores 1e12, which weighs heavily against one. Both fields must change together,
    // which is why Python's setter is bound to this function and not to the flag itself.
    fit.radial_delta_v_penalty = value ? 0.0 : 1e12;
}

using B = Bind<BatchLeastSquares>;
// What a setter is bound to decides whether results survive an assignment. Those bound to a member
// pointer, such as max_iterations or minimum_fit_span, only store the value, while those bound to
// a function reset the fit, except the one for allow_radial_delta_v. A new setting that changes
// what is estimated therefore needs a function that resets. Results such as converged,
// weighted_rms and delta_v have no setter entry.
const ClassItem kItems[] = {
    B::constructor<&make, "(observations, a_priori)">(),
    B::len<&length>(),
    B::method<&solve, "solve($self)">(R"doc(Fits the orbit to the observations.

Starts afresh from the a-priori satellite: damped Gauss-Newton (Levenberg-Marquardt) iterations in equinoctial elements at the latest observation epoch, with the drag and radiation-pressure parameters when they are estimated, until the fit converges, stalls or reaches max_iterations. The results are read from the attributes afterwards; a failed solve keeps what the fit had written. The interpreter lock is released meanwhile.

Raises:
    ValueError: with no observations, when the a-priori satellite has no usable state at the solve epoch, when an observation or prediction fails, or when every damped trial of an iteration is rejected.)doc"),
    B::method<&iterate, "iterate($self)">(R"doc(Performs one Gauss-Newton step.

The first call after construction, solve() or reset() starts a new fit; each further call continues it. max_iterations is left as it was, also when the step fails. The interpreter lock is released meanwhile.

Raises:
    ValueError: as solve().)doc"),
    B::method<&reset, "reset($self)">(R"doc(Drops every result and cache; current_estimate becomes a copy of a_priori.

The observations, the a-priori satellite and every setting are kept.)doc"),
    B::attribute<&BatchLeastSquares::a_priori>("a_priori", "The a-priori satellite (a copy)."),
    B::setter<&set_a_priori, "a_priori">("a_priori", "Sets the a-priori satellite (copied) and resets."),
    B::attribute<&observations>("observations", "The observations (copies), in the order given."),
    B::setter<&set_observations, "observations">(
        "observations", "Replaces the observations (a sequence of Observation, copied) and resets."),
    B::attribute<&observation_count>("observation_count", "Number of observations."),
    B::attribute<&residuals>("residuals",
                             "One residual per observation at the current estimate, in the order of observations."),
    B::attribute<&rms>("rms",
                       "RMS [km] of the range residuals (cross-line-of-sight where there is no range) of the active "
                       "observations, or None."),
    B::attribute<&BatchLeastSquares::output_type>("output_type", "Element-set theory of the estimate."),
    B::setter<&set_output_type>("output_type", "Sets the element-set theory of the estimate and resets."),
    B::attribute<&BatchLeastSquares::converged>("converged", "Whether the last solve converged."),
    B::attribute<&BatchLeastSquares::termination_reason>("termination_reason",
                                                         "Why the last solve stopped, or None before one ended."),
    B::attribute<&BatchLeastSquares::iteration_count>("iteration_count", "Gauss-Newton steps of the last solve."),
    B::attribute<&BatchLeastSquares::weighted_rms>("weighted_rms",
                                                   "Weighted RMS in measurement-sigma units, or None."),
    B::attribute<&BatchLeastSquares::max_iterations>("max_iterations", "Largest number of Gauss-Newton steps."),
    B::setter<&BatchLeastSquares::max_iterations, "max_iterations">(
        "max_iterations", "Sets the largest number of Gauss-Newton steps (a non-negative integer)."),
    B::attribute<&BatchLeastSquares::estimate_drag>("estimate_drag", "Whether the drag parameter is estimated."),
    B::setter<&set_estimate_drag>("estimate_drag", "Sets whether drag is estimated and resets."),
    B::attribute<&BatchLeastSquares::estimate_srp>("estimate_srp",
                                                   "Whether the radiation-pressure parameter is estimated."),
    B::setter<&set_estimate_srp>("estimate_srp", "Sets whether radiation pressure is estimated and resets."),
    B::attribute<&BatchLeastSquares::analytic_jacobian>(
        "analytic_jacobian", "Whether the Jacobian is analytic (else finite differences)."),
    B::setter<&BatchLeastSquares::analytic_jacobian>("analytic_jacobian",
                                                     "Sets whether the Jacobian is analytic."),
    B::attribute<&covariance>("covariance",
                              "Post-fit covariance, 6 x 6 in RIC [km, km/s] at the solve epoch; ValueError before a "
                              "solve."),
    B::attribute<&report>("report",
                          "The graded quality report of the current fit (OrbitDeterminationReport); ValueError before "
                          "a solve."),
    B::attribute<&BatchLeastSquares::current_estimate>("current_estimate", "The current estimate (a copy)."),
    B::attribute<&BatchLeastSquares::estimate_maneuver>("estimate_maneuver",
                                                        "Whether one impulsive maneuver is estimated."),
    B::setter<&set_estimate_maneuver>(
        "estimate_maneuver", "Sets maneuver estimation (true also clears estimate_drag and estimate_srp) and resets."),
    B::attribute<&BatchLeastSquares::maneuver_epoch>("maneuver_epoch", "Epoch of the estimated maneuver, or None."),
    B::attribute<&BatchLeastSquares::delta_v>("delta_v", "Estimated maneuver velocity change [km/s], or None."),
    B::attribute<&BatchLeastSquares::allow_radial_delta_v>("allow_radial_delta_v",
                                                           "Whether a radial velocity change is allowed."),
    B::setter<&set_allow_radial_delta_v>("allow_radial_delta_v",
                                         "Sets whether a radial velocity change is allowed (no reset)."),
    B::attribute<&BatchLeastSquares::reject_bad_observations>("reject_bad_observations",
                                                              "Whether outlier-rejection cycles run."),
    B::setter<&BatchLeastSquares::reject_bad_observations>("reject_bad_observations",
                                                           "Sets whether outlier-rejection cycles run."),
    B::attribute<&rejected_ids>("rejected_observation_ids", "Identifiers of the rejected observations."),
    B::attribute<&BatchLeastSquares::minimum_maneuver_epoch>("minimum_maneuver_epoch",
                                                             "Lower bound of the maneuver search, or None."),
    B::setter<&BatchLeastSquares::minimum_maneuver_epoch>("minimum_maneuver_epoch",
                                                          "Sets the lower bound of the maneuver search (None clears)."),
    B::attribute<&BatchLeastSquares::minimum_fit_span>("minimum_fit_span",
                                                       "Shortest fit span outlier rejection may leave, or None."),
    B::setter<&BatchLeastSquares::minimum_fit_span>("minimum_fit_span",
                                                    "Sets the shortest fit span (None clears)."),
};

}  // namespace estimation_batch_least_squares_local
}  // namespace

const ClassTypeSpec& ClassInfo<estimation_batch_least_squares_local::BatchLeastSquares>::spec() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid after the function ends. Later calls skip the construction and return the same
    // object.
    static const ClassTypeSpec spec = Bind<estimation_batch_least_squares_local::BatchLeastSquares>::spec(
        R"doc(Batch weighted-least-squares orbit determination of one satellite.

Fits the satellite's orbit to the observations by damped Gauss-Newton steps in equinoctial elements at the latest observation epoch, optionally with a drag and a radiation-pressure parameter, and delivers the estimate in the element-set theory of output_type (a mean element set, or an osculating state) with a post-fit covariance in RIC. Per-observation results follow the order of the observations given.

Args:
    observations (list[Observation]): the observations (copied); an empty list is accepted and fails at solve().
    a_priori (Satellite): the initial guess and force-model template (copied).)doc",
        estimation_batch_least_squares_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
