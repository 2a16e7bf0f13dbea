// The solve driver of a batch fit: the reset of the solve state, the solve epoch, the seed
// satellite built from the a-priori one, and the damped Gauss-Newton iterations with their trial
// steps, termination and log lines.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/float_text.hpp"
#include "core/interrupt.hpp"
#include "core/log.hpp"
#include "elements/exponent_text.hpp"
#include "elements/keplerian.hpp"
#include "eop/time_conversions.hpp"
#include "estimation/batch_least_squares.hpp"
#include "estimation/maneuver_estimation.hpp"
#include "estimation/orbit_determination_report.hpp"
#include "estimation/outlier_rejection.hpp"
#include "propagation/integrator/epoch_context.hpp"
#include "propagation/integrator/integrator.hpp"

namespace velunor::estimation {

using elements::KeplerianType;
using time::ModifiedJulianDate;
namespace bls = batch_least_squares;

namespace batch_least_squares {
namespace {

// Bounds on the damping: rejected trials multiply lambda by ten up to the first value, and good
// steps divide it by ten down to the second.
constexpr double kMaxLambda = 1e10;
constexpr double kMinLambda = 1e-10;
// Convergence limits. The RMS and gradient limits are used both in the regular test and when all
// trials have been rejected; the change tolerance is used only in the regular test.
constexpr double kMaxWeightedRms = 10.0;
constexpr double kMaxRelativeGradient = 1e-3;
constexpr double kRmsChangeTolerance = 1e-4;

// Selects the output and input types whose drag term is converted with kBStarToBallistic.
// `default_drag_value` tests a narrower set, because `solve` seeds the mean motion derivative for
// MeanKozaiPPT3 and does not ask for a default drag value there.
bool is_b_star_kind(KeplerianType type) noexcept {
    return type == KeplerianType::MeanKozaiGP || type == KeplerianType::MeanBrouwerGP ||
           type == KeplerianType::MeanKozaiPPT3;
}

std::string fixed(double value, int decimals) { return core::float_debug_fixed(value, decimals); }

std::string exponent(double value, int decimals) {
    std::string out;
    append_exponent_fixed(out, value, decimals);
    return out;
}

double span_seconds(const time::TimeSpan& span) noexcept {
    return static_cast<double>(span.days) * 86400.0 + static_cast<double>(span.nanoseconds) / 1e9;
}

// The default drag value of an output type, used when the drag parameter is estimated from an
// exact zero: a ballistic coefficient of 0.01 m²/kg (as a B* for the GP kinds).
double default_drag_value(KeplerianType type) noexcept {
    return type == KeplerianType::MeanKozaiGP || type == KeplerianType::MeanBrouwerGP ? 0.0007848294969690277 : 0.01;
}

// The shared table of Earth rotations (and tabulated bodies where the force model reads them)
// installed in the estimate's integrator over the span the osculating fit integrates: from a few
// steps before the earliest observation to one step past the solve epoch.
Status<std::string> prepare_shared_cache_span(BatchLeastSquares& fit) {
    // Needs `solve_epoch` and an osculating `current_estimate` to be set already, so `solve` calls
    // it after seeding. The reference makes the table land in the estimate itself.
    bodies::Satellite& estimate = fit.current_estimate;
    if (!estimate.cartesian_state) return Err{std::string("osculating current_estimate missing cartesian_state")};
    if (!estimate.cartesian_state->velocity) return Err{std::string("osculating current_estimate missing velocity")};
    const double h = propagation::integrator::cap_step_for_orbit(estimate.cartesian_state->position.inner,
                                                                 estimate.cartesian_state->velocity->inner,
                                                                 std::fabs(estimate.integrator.settings.step_size));
    // An unusable step size is not an error: the function reports success and installs no table.
    // The same holds below when the epochs cannot be differenced or the span is negative or not
    // finite.
    if (!(std::isfinite(h) && h > 0.0)) return Unit{};
    const auto span = observation_epoch_span(*fit.observations);
    if (!span) return Err{std::string("no observations to bound cache span")};
    if (!fit.solve_epoch) return Err{std::string("missing solve epoch")};
    const ModifiedJulianDate epoch = *fit.solve_epoch;
    auto difference = time::difference(epoch, span->first);
    if (!difference) return Unit{};
    const double w = span_seconds(difference.value());
    if (!(w >= 0.0) || std::isinf(w)) return Unit{};
    const std::int64_t d = time::round_to_nanoseconds(h * 1e9);
    // Whole steps back to the earliest observation plus eight spare ones. A span of 86400 s with a
    // 60 s step gives 1440 + 8 = 1448 steps, so the table starts 86880 s before the solve epoch.
    const double e = std::ceil(w / h) + 8.0;
    std::int64_t total = 0;
    // The bound is tested before the cast because converting an out-of-range double to an integer
    // is undefined; the negated form also stops NaN. The builtin then reports overflow of the
    // product instead of wrapping.
    if (!(e < 9.2e18) || __builtin_mul_overflow(static_cast<std::int64_t>(e), d, &total)) {
        return Err{std::string("shared cache span overflowed i64 nanoseconds")};
    }
    const ModifiedJulianDate start = ModifiedJulianDate::from_parts(epoch.days, epoch.nanoseconds - total, epoch.time_system);
    const ModifiedJulianDate end = ModifiedJulianDate::from_parts(epoch.days, epoch.nanoseconds + d, epoch.time_system);
    const auto& force = estimate.integrator.settings.force_model;
    // Body positions are tabulated only when they come from Horizons and some enabled force needs
    // them. Harris-Priester drag is on the list because its density bulge follows the Sun.
    const bool tabulate_bodies = force.ephemeris_source == bodies::EphemerisSource::Horizons &&
                                 (!force.third_bodies.empty() || force.use_srp || force.include_tides ||
                                  (force.include_drag && force.drag_model == bodies::DragModel::HarrisPriester));
    estimate.integrator.set_epoch_context_table(
        propagation::integrator::build_epoch_context_table(start, end, h, tabulate_bodies));
    return Unit{};
}

}  // namespace

// Brings the a-priori drag to a ballistic coefficient first, whichever representation it comes
// from, and converts it to the output type's unit last. A B* input with a B* output is thus
// multiplied and divided by the same factor, while an osculating output keeps the ballistic value.
ForceTerms initial_force_terms(const BatchLeastSquares& fit) {
    const bodies::Satellite& a_priori = fit.a_priori;
    ForceTerms terms;
    if (a_priori.tle) {
        const elements::TLEForceTerms& set = a_priori.tle->force_terms;
        terms.srp_term = set.agom;
        terms.mean_motion_dot = set.mean_motion_dot;
        terms.mean_motion_dot_dot = set.mean_motion_dot_dot;
        terms.drag_term = set.b_term;
        if (is_b_star_kind(a_priori.tle->keplerian_state.keplerian_type)) terms.drag_term *= kBStarToBallistic;
    } else {
        // A non-positive mass gives a factor of zero, so the drag product becomes zero instead of
        // infinite. For 500 kg, a drag coefficient of 2.2 and 5 m² the term is 2.2 · 5 / 500 =
        // 0.022 m²/kg.
        const double k = a_priori.mass > 0.0 ? 1.0 / a_priori.mass : 0.0;
        terms.drag_term = std::max(k * a_priori.drag_coefficient * a_priori.drag_area, 0.0);
        // With no positive coefficient the term stays empty, which `solve` tells apart from a
        // value and fills only when radiation pressure is estimated.
        if (a_priori.srp_coefficient > 0.0) {
            terms.srp_term = std::max(k * a_priori.srp_coefficient * a_priori.srp_area, 0.0);
        }
    }
    // These output types start without a radiation pressure term, even if the a-priori set had
    // one; `solve` supplies its default when the parameter is estimated.
    if (is_b_star_kind(fit.output_type)) {
        terms.drag_term /= kBStarToBallistic;
        terms.srp_term.reset();
    }
    return terms;
}

// Works on a copy, so the caller's satellite is left as it was. A state without velocity passes if
// its position is finite; a propagation error counts as not finite.
bool state_is_finite_at(const bodies::Satellite& satellite, const ModifiedJulianDate& epoch) {
    bodies::Satellite copy = satellite;
    auto state = copy.get_state_at_epoch(epoch, core::ReferenceFrame::TEME);
    if (!state) return false;
    const auto finite = [](const elements::CartesianVector& v) {
        return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
    };
    return finite(state->position) && (!state->velocity || finite(*state->velocity));
}

namespace {

// Why `satellite` cannot be propagated to every observation (display text of the first failure in
// epoch order), none when it answers with finite states at all of them.
std::optional<std::string> mean_elements_fail_over(const bodies::Satellite& satellite,
                                                   std::span<const Observation> observations) {
    // Only a mean element set can turn invalid between the solve epoch and an observation (an
    // eccentricity or a semi-latus rectum that the theory's secular terms drive out of range); an
    // osculating state is integrated and answers wherever it answers at the solve epoch.
    if (!satellite.tle) return std::nullopt;
    // One copy serves the whole loop, and the first failure ends it. An accepted candidate costs
    // one propagation per observation here, on top of the check at the solve epoch.
    bodies::Satellite copy = satellite;
    const auto finite = [](const elements::CartesianVector& v) {
        return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
    };
    for (const Observation& observation : observations) {
        auto state = copy.get_state_at_epoch(observation.topocentric_state.epoch, core::ReferenceFrame::TEME);
        if (!state) return error_display_text(state.error());
        if (!finite(state->position) || (state->velocity && !finite(*state->velocity))) {
            return std::string("non-finite candidate state");
        }
    }
    return std::nullopt;
}

}  // namespace

// The lambda passed in has already been raised after the last failure, so unless it is at the cap
// the message shows ten times the value that trial used.
std::string damping_exhausted_error(std::uint64_t iteration, double lambda, const std::string& reason) {
    return fmt::format(
        "batch least squares exhausted Levenberg-Marquardt damping at iteration {}: all {} trials rejected (final "
        "lambda={}); last trial failed: {}",
        iteration, kMaxTrials, exponent(lambda, 3), reason);
}

// The outer loop linearises at `current_estimate`; the inner loop tries several dampings on that
// one linearisation until a step is accepted. The loop ends by convergence, by a stall, by an
// error or by reaching `max_iterations`. In the last case it sets no termination reason, which
// `solve` turns into IterationLimit.
Status<std::string> run_iteration_loop(BatchLeastSquares& fit, double lambda, LoopKind kind) {
    const char* prefix = kind == LoopKind::Fit ? "bls iter=" : "bls reject-resolve iter=";
    // Decides how a step is judged: with orbit parameters only, by the linear model and a finite
    // state; with drag or radiation pressure estimated, by the actual cost of the candidate.
    const bool orbit_only = !fit.estimate_drag && !fit.estimate_srp;
    std::vector<double> residual;
    for (std::uint64_t k = 0; k < fit.max_iterations; ++k) {
        core::throw_if_interrupted();
        // The counter lives in the fit and keeps growing over successive calls, whereas `k` limits
        // only this call.
        fit.iteration_count += 1;
        // Lower damping earned by good steps carries over to the next iteration, but anything
        // above the initial value is cut back, so a hard iteration does not slow the ones after
        // it.
        lambda = std::min(lambda, kInitialLambda);

        // Estimating drag with the two GP output types forces finite differences even when the
        // analytic Jacobian was requested.
        const bool finite_differences =
            !fit.analytic_jacobian ||
            (fit.estimate_drag && (fit.output_type == KeplerianType::MeanKozaiGP ||
                                   fit.output_type == KeplerianType::MeanBrouwerGP));
        if (finite_differences) {
            const bodies::Satellite copy = fit.current_estimate;
            if (auto done = fit.predict_measurements(copy); !done) return done;
            if (auto done = fit.finite_difference_jacobian(); !done) return done;
        } else {
            if (auto done = fit.evaluate_analytic(); !done) return done;
        }

        if (!fit.cached_measurements) return Err{std::string("missing cached measurements")};
        if (!fit.cached_predicted_measurements) return Err{std::string("missing cached predicted measurements")};
        const std::vector<double>& y = *fit.cached_measurements;
        const std::vector<double>& h = *fit.cached_predicted_measurements;
        residual.resize(y.size());
        for (std::size_t i = 0; i < y.size(); ++i) residual[i] = y[i] - h[i];
        if (!fit.cached_measurement_sizes) return Err{std::string("missing cached measurement sizes")};
        if (!fit.normalized_observations) return Err{missing_normalized_observations()};
        // Right ascension is cyclic, so a plain difference is wrong across the wrap: in degrees,
        // 359.9 against 0.1 must count as −0.2, not 359.8. This has to come before the normal
        // equations, because the cost and all trials reuse the same residual.
        wrap_right_ascension_rows(residual, *fit.cached_measurement_sizes, *fit.normalized_observations);
        if (!fit.cached_weights) return Err{std::string("missing cached weights")};
        if (!fit.cached_jacobian) return Err{std::string("missing cached jacobian")};

        NormalEquations ne = normal_equations(*fit.cached_jacobian, *fit.cached_weights, residual);
        fit.normal_matrix = ne.normal;
        const double cost = ne.cost;
        // The divisor is the number of rows with positive weight. The trial figures in the log
        // lines divide by all rows instead, so the two differ once some weights are zero;
        // acceptance compares costs, not these figures.
        const double wrms =
            std::sqrt(cost / static_cast<double>(active_measurement_count(&*fit.cached_weights, residual.size())));
        const double rg = relative_gradient(ne.normal, ne.gradient, cost);

        // Convergence needs a previous RMS, so the first iteration after a reset cannot pass here.
        // All three limits must hold: going from 1.0 to 1.00005 is a relative change of about 5e-5
        // and passes, but an RMS of 12 fails however flat the gradient is. The test for m == 0
        // avoids 0 / 0 when both values are zero.
        if (fit.weighted_rms) {
            const double p = *fit.weighted_rms;
            const double m = std::isnan(p) ? std::fabs(wrms) : std::max(std::fabs(wrms), std::fabs(p));
            const bool change_passes = m == 0.0 || std::fabs(wrms - p) / m < kRmsChangeTolerance;
            if (wrms <= kMaxWeightedRms && rg <= kMaxRelativeGradient && change_passes) {
                fit.converged = true;
                fit.termination_reason = BLSTerminationReason::Converged;
            }
        }
        // Stored before the exit, so that the reported RMS belongs to the estimate just evaluated.
        fit.weighted_rms = wrms;
        // `converged` is not cleared on entry: a caller that starts the loop with it still true
        // gets one evaluation and no step.
        if (fit.converged) break;

        const double rows = static_cast<double>(residual.size());
        // Each rejected trial sets either `reason` or `evaluable`. The flag records that some
        // trial had a finite cost that was merely not good enough, which later separates a stall
        // from exhausted damping.
        std::optional<std::string> reason;
        bool evaluable = false;
        bool accepted = false;
        for (int trial = 0; trial < kMaxTrials && !accepted; ++trial) {
            // Only lambda changes between trials; the normal matrix and gradient are reused, so a
            // retry needs no new Jacobian.
            auto solved = solve_damped_normal_equations(ne.normal, ne.gradient, lambda);
            if (!solved) {
                VELUNOR_LOG(log::Level::Debug, kLogTarget, "{}{} trial={} lambda={} rejected: {}", prefix,
                            fit.iteration_count, trial, exponent(lambda, 3), solved.error());
                reason = std::move(solved).error();
                lambda = std::min(10.0 * lambda, kMaxLambda);
                continue;
            }
            std::vector<double> delta = std::move(solved).value();
            // Must precede the predicted cost and the updated estimate, so that both work from the
            // same step.
            if (auto clamped = clamp_parameter_step(fit, delta); !clamped) return clamped;
            if (!fit.cached_weights) return Err{std::string("missing weights")};
            if (!fit.cached_jacobian) return Err{std::string("missing jacobian")};
            const double c_lin = linearized_cost(*fit.cached_jacobian, *fit.cached_weights, residual, delta);
            double norm = 0.0;
            for (double d : delta) norm += d * d;
            norm = std::sqrt(norm);

            // A step that even the linear model does not expect to help is dropped before any
            // candidate is built. It also guarantees that cost − c_lin is positive when it becomes
            // the divisor of `rho`.
            if (!std::isfinite(c_lin) || c_lin >= cost) {
                VELUNOR_LOG(log::Level::Debug, kLogTarget,
                            "{}{} trial={} wrms={} trial_wrms={} lambda={} |delta|={} linear_reject", prefix,
                            fit.iteration_count, trial, fixed(wrms, 6), fixed(std::sqrt(c_lin / rows), 6),
                            exponent(lambda, 3), exponent(norm, 6));
                if (std::isfinite(c_lin)) {
                    evaluable = true;
                } else {
                    reason = "non-finite linear trial cost";
                }
                lambda = std::min(10.0 * lambda, kMaxLambda);
                continue;
            }

            auto candidate = updated_estimate(fit, delta);
            if (!candidate) {
                VELUNOR_LOG(log::Level::Debug, kLogTarget, "{}{} trial={} lambda={} rejected: {}", prefix,
                            fit.iteration_count, trial, exponent(lambda, 3), candidate.error());
                reason = std::move(candidate).error();
                lambda = std::min(10.0 * lambda, kMaxLambda);
                continue;
            }

            if (!orbit_only) {
                auto actual = fit.trial_cost(candidate.value());
                if (!actual) {
                    VELUNOR_LOG(log::Level::Debug, kLogTarget, "{}{} trial={} lambda={} rejected: {}", prefix,
                                fit.iteration_count, trial, exponent(lambda, 3), actual.error());
                    reason = std::move(actual).error();
                    lambda = std::min(10.0 * lambda, kMaxLambda);
                    continue;
                }
                const double c_act = actual.value();
                // Ratio of the achieved to the predicted reduction. With cost 100 and a predicted
                // 60, an actual 65 gives 35 / 40 = 0.875: accepted, and the damping drops. An
                // actual 80 gives 0.5: accepted with lambda unchanged. An actual 95 gives 0.125:
                // rejected, and lambda grows tenfold.
                const double rho = (cost - c_act) / (cost - c_lin);
                VELUNOR_LOG(log::Level::Debug, kLogTarget,
                            "{}{} trial={} wrms={} trial_wrms={} actual_wrms={} rho={} lambda={} |delta|={}", prefix,
                            fit.iteration_count, trial, fixed(wrms, 6), fixed(std::sqrt(c_lin / rows), 6),
                            fixed(std::sqrt(c_act / rows), 6), fixed(rho, 4), exponent(lambda, 3), exponent(norm, 6));
                if (std::isfinite(c_act) && rho > 0.25) {
                    fit.current_estimate = std::move(candidate).value();
                    if (rho > 0.75) lambda = std::max(lambda / 10.0, kMinLambda);
                    accepted = true;
                    continue;
                }
                if (std::isfinite(c_act)) {
                    evaluable = true;
                } else {
                    reason = "non-finite actual trial cost";
                }
                lambda = std::min(10.0 * lambda, kMaxLambda);
                continue;
            }

            // Orbit parameters only: the linear model judges the step; the candidate need only
            // give a finite state at the solve epoch.
            // The candidate must also answer at every observation: the next evaluation propagates
            // it there, and a step that drives the mean elements out of the theory's range is a
            // rejected trial (more damping), not the end of the fit.
            std::optional<std::string> failure;
            // The solve epoch is checked first because it takes a single propagation; the pass
            // over the observations runs only if that succeeds.
            bool finite = state_is_finite_at(candidate.value(), *fit.solve_epoch);
            if (finite && fit.normalized_observations) {
                failure = mean_elements_fail_over(candidate.value(), *fit.normalized_observations);
                finite = !failure;
            }
            VELUNOR_LOG(log::Level::Debug, kLogTarget,
                        "{}{} trial={} wrms={} trial_wrms={} lambda={} |delta|={} state_finite={}", prefix,
                        fit.iteration_count, trial, fixed(wrms, 6), fixed(std::sqrt(c_lin / rows), 6),
                        exponent(lambda, 3), exponent(norm, 6), finite);
            if (finite) {
                fit.current_estimate = std::move(candidate).value();
                // No gain ratio exists on this path, so an accepted step lowers the damping
                // without further condition.
                lambda = std::max(lambda / 10.0, kMinLambda);
                accepted = true;
                continue;
            }
            // An empty `failure` means the state at the solve epoch was already unusable.
            // Rejections here leave `evaluable` alone, so if all trials end this way the fit
            // reports exhausted damping.
            reason = failure ? std::move(*failure) : std::string("non-finite candidate state");
            lambda = std::min(10.0 * lambda, kMaxLambda);
        }
        if (accepted) continue;

        // One evaluable trial is enough to end without an error. Near a minimum no step lowers the
        // cost, so a flat gradient with an acceptable RMS counts as converged here, without the
        // RMS change test; otherwise the fit has stalled.
        if (evaluable) {
            fit.converged = rg <= kMaxRelativeGradient && wrms <= kMaxWeightedRms;
            fit.termination_reason = fit.converged ? BLSTerminationReason::Converged : BLSTerminationReason::Stalled;
            if (kind == LoopKind::Fit) {
                VELUNOR_LOG(log::Level::Debug, kLogTarget,
                            "bls iter={}: all LM trials rejected (wrms={}, relative_gradient={}, reason={})",
                            fit.iteration_count, fixed(wrms, 6), exponent(rg, 3),
                            variant_name(*fit.termination_reason));
            }
            break;
        }
        // No trial gave a finite cost to compare, so this is returned as an error. The fallback
        // text covers the case where no trial ran.
        fit.termination_reason = BLSTerminationReason::DampingExhausted;
        return Err{damping_exhausted_error(fit.iteration_count, lambda, reason.value_or("no evaluable trial"))};
    }
    return Unit{};
}

}  // namespace batch_least_squares

// Seeds the estimate at the solve epoch, builds the caches, iterates, then optionally rejects
// outliers and checks the span that is left. With `resume` the existing estimate, caches, weights
// and rejections are kept and the iteration continues from them.
Status<std::string> BatchLeastSquares::solve(bool resume) {
    const std::size_t count = observation_count();
    if (count == 0) return Err{std::string("batch least squares requires at least one observation")};
    VELUNOR_LOG(log::Level::Info, bls::kLogTarget, "Starting BLS solve for satellite {} with {} observations",
                a_priori.id, count);
    // The maneuver search takes over the whole solve, before any state of this fit is reset.
    if (estimate_maneuver) return maneuver_estimation::search_maneuver_epoch(*this);

    // Clears what an earlier solve left behind, so that old rejections, weights or cached
    // measurements cannot influence a fresh fit. The removed RMS also keeps the first iteration
    // from being compared with the previous fit.
    if (!resume) {
        iteration_count = 0;
        converged = false;
        termination_reason.reset();
        weighted_rms.reset();
        warm_start = false;
        cached_weights.reset();
        cached_measurements.reset();
        cached_measurement_sizes.reset();
        cached_measurement_offsets.reset();
        normalized_observations.reset();
        original_weights.reset();
        rejected.clear();
    }

    const auto span = bls::observation_epoch_span(*observations);
    if (!span) return Err{std::string("missing solve epoch")};
    // The fit is solved at the latest observation epoch, so the other observations lie at or
    // before it. The shared table relies on this, reaching back from here and only one step
    // forward.
    solve_epoch = span->second;
    const ModifiedJulianDate epoch = span->second;

    // Seed: the a-priori state at the solve epoch, in equinoctial elements.
    bodies::Satellite source = a_priori;
    // Queried on a copy, which leaves `a_priori` untouched.
    auto seed_state = source.get_state_at_epoch(epoch, core::ReferenceFrame::TEME);
    if (!seed_state) return Err{bls::error_display_text(seed_state.error())};
    const elements::CartesianState& seed = seed_state.value();
    if (!seed.velocity) return Err{std::string("state is missing velocity")};
    const auto finite = [](const elements::CartesianVector& v) {
        return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
    };
    if (!finite(seed.position) || !finite(*seed.velocity)) {
        return Err{std::string(
            "batch least squares seed state is non-finite at the solve epoch; check the a-priori satellite state")};
    }
    // The gravity parameter follows the output type, because the elements derived from position
    // and velocity must match the theory that will propagate them.
    const double mu = elements::theory_gravity_parameter(output_type);
    auto keplerian = elements::to_keplerian(seed, mu);
    if (!keplerian) return Err{std::move(keplerian).error()};
    const bls::Equinoctial equinoctial = bls::equinoctial_from_keplerian(keplerian.value());

    bls::ForceTerms terms = bls::initial_force_terms(*this);
    // A missing or exactly zero term starts at 0.03, while a negative one is raised to zero
    // further down: 0 becomes 0.03, but −0.01 becomes 0.
    if (estimate_srp && (!terms.srp_term || *terms.srp_term == 0.0)) terms.srp_term = 0.03;
    // For this output type the estimated drag parameter is the mean motion derivative, so that is
    // seeded instead of the drag term. Zero becomes 1e-6; a negative or NaN value becomes zero.
    if (estimate_drag && output_type == KeplerianType::MeanKozaiPPT3) {
        if (terms.mean_motion_dot == 0.0) {
            terms.mean_motion_dot = 1e-6;
        } else if (terms.mean_motion_dot < 0.0 || std::isnan(terms.mean_motion_dot)) {
            terms.mean_motion_dot = 0.0;
        }
    } else if (estimate_drag) {
        // Same pattern as for the other terms: exactly zero takes the default of the output type,
        // a negative value is clamped to zero and a positive one is kept.
        if (terms.drag_term == 0.0) {
            terms.drag_term = bls::default_drag_value(output_type);
        } else if (terms.drag_term < 0.0) {
            terms.drag_term = 0.0;
        }
    }
    if (estimate_srp && terms.srp_term && *terms.srp_term < 0.0) terms.srp_term = 0.0;

    bodies::Satellite seeded;
    if (output_type == KeplerianType::Osculating) {
        seeded = a_priori.with_cartesian_state(seed);
        if (estimate_drag || estimate_srp) {
            // The estimated products are carried with unit mass.
            if (seeded.mass > 0.0) {
                // A product that is not estimated must survive the change to unit mass, so its
                // area absorbs the old mass: 5 m² at 500 kg becomes 0.01 at mass 1, and
                // coefficient · area / mass is unchanged. This has to happen before the mass is
                // overwritten.
                if (!estimate_drag) seeded.drag_area /= seeded.mass;
                if (!estimate_srp) seeded.srp_area /= seeded.mass;
            }
            seeded.mass = 1.0;
            if (estimate_drag) {
                // With area and mass both 1, the coefficient is itself the estimated product in
                // m²/kg.
                seeded.drag_area = 1.0;
                seeded.drag_coefficient = std::max(terms.drag_term, 0.0);
            }
            if (estimate_srp) {
                seeded.srp_area = 1.0;
                seeded.srp_coefficient = terms.srp_term ? std::max(*terms.srp_term, 0.0) : 0.03;
            }
        }
    } else {
        const elements::TLE* reference = a_priori.tle ? &*a_priori.tle : nullptr;
        elements::TLE set = bls::mean_element_set_from_equinoctial(equinoctial, seed.epoch, output_type, terms,
                                                                   reference, a_priori.norad_id);
        // The drag and radiation terms are read out before the set is moved into the satellite. B*
        // is turned back into a ballistic coefficient because the satellite's drag coefficient at
        // unit area and mass is expressed in m²/kg.
        double b = set.force_terms.b_term;
        if (bls::is_b_star_kind(output_type)) b *= bls::kBStarToBallistic;
        const std::optional<double> agom = set.force_terms.agom;
        seeded = a_priori.with_tle(std::move(set));
        if (estimate_drag || estimate_srp) {
            seeded.mass = 1.0;
            if (estimate_drag) {
                seeded.drag_area = 1.0;
                seeded.drag_coefficient = std::max(b, 0.0);
            }
            if (estimate_srp) {
                seeded.srp_area = 1.0;
                seeded.srp_coefficient = agom ? std::max(*agom, 0.0) : 0.03;
            }
        }
    }
    // When resuming, the seed is discarded and the current estimate stays. The seed is still
    // computed, so an unusable a-priori state fails a resumed solve too.
    if (!resume) current_estimate = std::move(seeded);

    // These must succeed before the loop, which returns an error if the normalized observations,
    // measurements, sizes or weights are absent.
    if (auto built = ensure_normalized_observations(); !built) return built;
    if (auto built = ensure_measurement_cache(); !built) return built;
    // Only an osculating estimate is integrated numerically and can use the table; mean element
    // sets are evaluated by their theory.
    if (output_type == KeplerianType::Osculating) {
        if (auto prepared = bls::prepare_shared_cache_span(*this); !prepared) return prepared;
    }

    if (auto looped = bls::run_iteration_loop(*this, bls::kInitialLambda, bls::LoopKind::Fit); !looped) return looped;
    // The loop leaves the reason empty only when it runs out of iterations, so that case is named
    // here.
    if (!converged && !termination_reason) termination_reason = BLSTerminationReason::IterationLimit;
    // Runs whether or not the first fit converged, since only an error from the loop returns
    // early.
    if (reject_bad_observations) {
        if (auto cycles = outlier_rejection::run_rejection_cycles(*this); !cycles) return cycles;
    }

    // Checked after rejection, because dropping outliers can shorten the arc. Observations at 0, 6
    // and 30 hours with the last one rejected leave 21600 s, which fails a minimum of 86400 s. A
    // span exactly equal to the minimum passes.
    if (minimum_fit_span) {
        std::optional<ModifiedJulianDate> earliest;
        std::optional<ModifiedJulianDate> latest;
        // The extremes are searched for instead of taken from the ends, so the observations need
        // not be in time order. The index passed to `is_rejected` is the position in
        // `observations`.
        for (std::size_t i = 0; i < count; ++i) {
            if (is_rejected(i)) continue;
            const ModifiedJulianDate& e = (*observations)[i].topocentric_state.epoch;
            if (!earliest || e < *earliest) earliest = e;
            if (!latest || *latest < e) latest = e;
        }
        if (!earliest) return Err{std::string("observation rejection left no active observations")};
        auto difference = time::difference(*latest, *earliest);
        if (!difference) return Err{difference.error().display()};
        const double fit_span = bls::span_seconds(difference.value());
        const double minimum = bls::span_seconds(*minimum_fit_span);
        if (fit_span < minimum) {
            return Err{fmt::format("observation rejection left a fit span of {}s, need at least {}s",
                                   bls::fixed(fit_span, 1), bls::fixed(minimum, 1))};
        }
    }
    // Reached only by a fit that passed all checks above; the estimate is complete by now, and
    // this step just reports on it.
    if (od_report::quality_summary_enabled()) log_quality(*this);
    return Unit{};
}

}  // namespace velunor::estimation
