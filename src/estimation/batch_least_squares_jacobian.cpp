// Fit parameters of a batch fit and the measurement Jacobian: the parameter list and its
// finite-difference steps, one parameter of the estimate moved, an estimate rebuilt from
// equinoctial elements, and the two Jacobians (analytic orbit columns chained through the
// equinoctial Jacobian, or forward differences throughout).
#include <algorithm>
#include <cmath>

#include "core/thread_pool.hpp"
#include "elements/equinoctial.hpp"
#include "elements/keplerian.hpp"
#include "estimation/batch_least_squares.hpp"
#include "elements/equinoctial_jacobian.hpp"
#include "estimation/measurement_partials.hpp"
#include "estimation/observation_residual.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::estimation {

using elements::KeplerianType;
using time::ModifiedJulianDate;
namespace bls = batch_least_squares;

namespace batch_least_squares {
namespace {

// Upper bound on the length of (af, ag), which is the eccentricity. perturb_equinoctial scales the
// pair back to it, so a moved set stays elliptical and can still be turned into Keplerian
// elements.
constexpr double kEccentricityLimit = 0.999999;

// Forward-difference step of a drag or radiation-pressure term: 1 % of its value, at least 1e-5
// (ballistic units, m²/kg). The predictions are not linear in these terms (SGP4's drag enters
// through powers of B*), so a secant over a large step gives a Jacobian whose fixed point is not
// the least-squares optimum: half the value moved a high-drag fit's B* by about one sigma.
constexpr double kForceTermStepFraction = 0.01;
// The floor keeps the step above zero when the coefficient itself is zero, since the Jacobian
// columns divide by it. At a coefficient of 0.0005 the fraction gives 5e-6 and the floor of 1e-5
// wins; at 0.02 the fraction gives 2e-4 and is used.
constexpr double kForceTermStepFloor = 1e-5;

// Tells the kinds whose b_term is a B* and has to be scaled by kBStarToBallistic before a step in
// ballistic units can be added to it.
bool is_gp_kind(KeplerianType type) noexcept {
    return type == KeplerianType::MeanKozaiGP || type == KeplerianType::MeanBrouwerGP;
}

// The factor from an element set's b_term to the satellite's drag coefficient.
double drag_coefficient_factor(KeplerianType type) noexcept {
    return is_gp_kind(type) || type == KeplerianType::MeanKozaiPPT3 ? kBStarToBallistic : 1.0;
}

}  // namespace

// The order is a contract: positions 0 to 5 are the orbit elements in the order of Equinoctial and
// of the Jacobian's first six columns, and the force terms start at position 6. With radiation
// pressure estimated but not drag, Srp therefore sits at position 6, so code past the orbit part
// must look at the code and not assume a fixed column.
std::vector<FitParameter> fit_parameters(bool estimate_drag, bool estimate_srp) {
    std::vector<FitParameter> codes{FitParameter::A,   FitParameter::Af,  FitParameter::Ag,
                                    FitParameter::Chi, FitParameter::Psi, FitParameter::L};
    if (estimate_drag) codes.push_back(FitParameter::Drag);
    if (estimate_srp) codes.push_back(FitParameter::Srp);
    return codes;
}

// Gives both the amount by which perturbed_estimate moves a parameter and the divisor of the
// matching Jacobian column. The force-term steps depend on current_estimate, so the two uses agree
// only while the estimate's force terms stay the same between them.
double finite_difference_step(const BatchLeastSquares& fit, FitParameter code) {
    const bodies::Satellite& estimate = fit.current_estimate;
    switch (code) {
        case FitParameter::A: return 0.001;
        case FitParameter::Af:
        case FitParameter::Ag:
        case FitParameter::Chi:
        case FitParameter::Psi: return 1e-6;
        case FitParameter::L: return 1e-8;
        case FitParameter::Drag:
            // For this type drag is carried by mean_motion_dot, so the step is taken from that
            // term and not from drag_coefficient: 4e-6 gives a step of 2e-6. The minimum of 1e-9
            // covers a zero derivative, and is also the answer when there is no TLE.
            if (fit.output_type == KeplerianType::MeanKozaiPPT3) {
                if (!estimate.tle) return 1e-9;
                return std::max(0.5 * std::fabs(estimate.tle->force_terms.mean_motion_dot), 1e-9);
            }
            return std::max(kForceTermStepFraction * std::fabs(estimate.drag_coefficient), kForceTermStepFloor);
        case FitParameter::Srp:
            return std::max(kForceTermStepFraction * std::fabs(estimate.srp_coefficient), kForceTermStepFloor);
    }
    return 0.0;
}

// steps[j] belongs to codes[j]; finite_difference_jacobian relies on this when it divides column
// j.
std::vector<double> finite_difference_steps(const BatchLeastSquares& fit, std::span<const FitParameter> codes) {
    std::vector<double> steps;
    steps.reserve(codes.size());
    for (FitParameter code : codes) steps.push_back(finite_difference_step(fit, code));
    return steps;
}

// The array order set here is the one that keplerian_from_equinoctial reads back and that
// perturb_equinoctial indexes, so the three must change together.
Equinoctial equinoctial_from_keplerian(const elements::KeplerianElements& k) noexcept {
    const elements::EquinoctialElements e = elements::to_equinoctial(k);
    return {e.semi_major_axis, e.af, e.ag, e.chi, e.psi, e.mean_longitude};
}

elements::KeplerianElements keplerian_from_equinoctial(const Equinoctial& e) noexcept {
    return elements::to_keplerian(elements::EquinoctialElements{e[0], e[1], e[2], e[3], e[4], e[5]});
}

// Adds w to one element, then brings the whole set back into range whichever element was moved.
// Drag and Srp change no element here, but the range limits below still apply.
void perturb_equinoctial(Equinoctial& e, FitParameter code, double w) noexcept {
    switch (code) {
        case FitParameter::A: e[0] = std::max(e[0] + w, 1.0); break;
        case FitParameter::Af:
        case FitParameter::Ag:
        case FitParameter::Chi:
        // The enumerator's own value is the array index, so Af, Ag, Chi and Psi must keep the
        // values 1 to 4.
        case FitParameter::Psi: e[static_cast<std::size_t>(code)] += w; break;
        case FitParameter::L: e[5] = elements::wrap_two_pi(e[5] + w); break;
        default: break;
    }
    e[0] = std::max(e[0], 1.0);
    // Both components are scaled by the same factor, which shortens the eccentricity vector
    // without turning it. For (0.9, 0.6) the length is about 1.082, and the pair becomes about
    // (0.832, 0.555).
    const double norm = std::hypot(e[1], e[2]);
    if (norm >= kEccentricityLimit) {
        e[1] *= kEccentricityLimit / norm;
        e[2] *= kEccentricityLimit / norm;
    }
    // Repeated outside the switch so that a longitude which came in out of range is wrapped even
    // when another element was moved. For instance, 6.283185305 + 1e-8 passes 2π and becomes about
    // 8e-9.
    e[5] = elements::wrap_two_pi(e[5]);
}

// Builds a satellite whose orbit is the given elements at the solve epoch, in the form the
// estimate already has: a TLE of the output type if it carries one, otherwise a TEME Cartesian
// state. The estimate itself is not changed. It fails without a solve epoch or when the Cartesian
// conversion fails.
Result<bodies::Satellite, std::string> estimate_from_equinoctial(const BatchLeastSquares& fit,
                                                                 const Equinoctial& elements) {
    if (!fit.solve_epoch) return Err{std::string("missing solve epoch")};
    const elements::KeplerianElements k = keplerian_from_equinoctial(elements);
    const double mu = elements::theory_gravity_parameter(fit.output_type);
    const bodies::Satellite& estimate = fit.current_estimate;
    if (!estimate.tle) {
        auto state = elements::to_cartesian(k, *fit.solve_epoch, core::ReferenceFrame::TEME, mu);
        if (!state) return Err{std::move(state).error()};
        return estimate.clone_without_caches().with_cartesian_state(std::move(state).value());
    }
    // Starting from a copy of the estimate's TLE carries over its force terms and other fields;
    // just the epoch, elements, gravity parameter and type are replaced.
    elements::TLE tle = *estimate.tle;
    tle.keplerian_state.epoch = *fit.solve_epoch;
    tle.keplerian_state.keplerian_elements = k;
    tle.keplerian_state.mu = mu;
    tle.keplerian_state.keplerian_type = fit.output_type;
    return estimate.clone_without_propagators().with_tle(std::move(tle));
}

// Returns a copy of the estimate with one parameter moved forward by finite_difference_step,
// leaving the estimate as it was. With a TLE the change is made in the TLE's own terms; without
// one, force terms are changed on the satellite and orbit elements go through the state at the
// solve epoch.
Result<bodies::Satellite, std::string> perturbed_estimate(const BatchLeastSquares& fit, FitParameter code) {
    if (!fit.solve_epoch) return Err{std::string("missing solve epoch")};
    const double w = finite_difference_step(fit, code);
    const bodies::Satellite& estimate = fit.current_estimate;
    const double mu = elements::theory_gravity_parameter(fit.output_type);

    if (estimate.tle) {
        elements::TLE tle = *estimate.tle;
        elements::TLEForceTerms& terms = tle.force_terms;
        if (code == FitParameter::Drag) {
            if (fit.output_type == KeplerianType::MeanKozaiPPT3) {
                // Moves the same term that finite_difference_step derived the step from for this
                // type. The lower limit of zero applies to the moved force terms in the other
                // branches too.
                terms.mean_motion_dot = std::max(terms.mean_motion_dot + w, 0.0);
            } else if (is_gp_kind(fit.output_type)) {
                // The step is in ballistic units while b_term is a B*, so the term is scaled up,
                // moved and scaled back. The net change in b_term is w / kBStarToBallistic, unless
                // the limit at zero takes effect.
                terms.b_term = std::max(terms.b_term * kBStarToBallistic + w, 0.0) / kBStarToBallistic;
            } else {
                terms.b_term = std::max(terms.b_term + w, 0.0);
            }
        } else if (code == FitParameter::Srp) {
            // A missing agom counts as zero, so the first step gives it the value w.
            terms.agom = std::max(terms.agom.value_or(0.0) + w, 0.0);
        } else {
            // The TLE's elements are moved as they stand, without propagation, and then stamped
            // with the solve epoch. They must therefore already be elements for that epoch.
            Equinoctial e = equinoctial_from_keplerian(tle.keplerian_state.keplerian_elements);
            perturb_equinoctial(e, code, w);
            tle.keplerian_state.keplerian_elements = keplerian_from_equinoctial(e);
            tle.keplerian_state.epoch = *fit.solve_epoch;
            tle.keplerian_state.mu = mu;
            tle.keplerian_state.keplerian_type = fit.output_type;
        }
        bodies::Satellite result = estimate.clone_without_caches().with_tle(tle);
        // The satellite's own coefficients are derived again from the moved TLE terms, so that the
        // two descriptions agree. This runs for the orbit parameters as well, where the force
        // terms are unchanged.
        result.drag_coefficient = std::max(tle.force_terms.b_term * drag_coefficient_factor(fit.output_type), 0.0);
        result.srp_coefficient = std::max(tle.force_terms.agom.value_or(0.0), 0.0);
        return result;
    }

    bodies::Satellite copy = estimate.clone_without_caches();
    if (code == FitParameter::Drag) {
        copy.drag_coefficient = std::max(copy.drag_coefficient + w, 0.0);
        return copy;
    }
    if (code == FitParameter::Srp) {
        copy.srp_coefficient = std::max(copy.srp_coefficient + w, 0.0);
        return copy;
    }
    // Without a TLE the elements have to be derived from a state, and this needs the velocity as
    // well as the position. The same mu is used here and in estimate_from_equinoctial, so turning
    // the state into elements and back adds no change of its own beyond rounding.
    auto state = copy.get_state_at_epoch(*fit.solve_epoch, core::ReferenceFrame::TEME);
    if (!state) return Err{error_display_text(state.error())};
    if (!state->velocity) return Err{std::string("state is missing velocity")};
    auto k = elements::to_keplerian(state.value(), mu);
    if (!k) return Err{std::move(k).error()};
    Equinoctial e = equinoctial_from_keplerian(k.value());
    perturb_equinoctial(e, code, w);
    return estimate_from_equinoctial(fit, e);
}

namespace {

// The perturbed estimates of the codes from position 6 on, in order.
Result<std::vector<bodies::Satellite>, std::string> extra_parameter_estimates(const BatchLeastSquares& fit,
                                                                             std::span<const FitParameter> codes) {
    std::vector<bodies::Satellite> extras;
    // The orbit columns come from the chain rule in evaluate_analytic, so only force terms need a
    // moved satellite. The result's entry j - 6 belongs to codes[j]; with six codes or fewer it is
    // empty.
    for (std::size_t j = 6; j < codes.size(); ++j) {
        auto estimate = perturbed_estimate(fit, codes[j]);
        if (!estimate) return Err{std::move(estimate).error()};
        extras.push_back(std::move(estimate).value());
    }
    return extras;
}

}  // namespace
}  // namespace batch_least_squares

// Fills the predicted measurements and the Jacobian at current_estimate. The states at the
// observation epochs give the predictions and, by the chain rule, the six orbit columns; the
// force-term columns are forward differences against those predictions. After an error the two
// caches may be partly written, so their contents must not be used.
Status<std::string> BatchLeastSquares::evaluate_analytic() {
    if (auto built = ensure_normalized_observations(); !built) return built;
    if (auto built = ensure_measurement_cache(); !built) return built;
    const std::vector<bls::FitParameter> params = bls::fit_parameters(estimate_drag, estimate_srp);
    const std::size_t n = params.size();
    if (!cached_measurements) return Err{std::string("missing measurement vector")};
    const std::size_t m = cached_measurements->size();
    if (!cached_predicted_measurements || cached_predicted_measurements->size() != m) {
        cached_predicted_measurements = std::vector<double>(m, 0.0);
    }
    // A matrix of the right shape is kept and cleared, which avoids a new allocation on each
    // evaluation; a change in the number of rows or parameters replaces it.
    if (!cached_jacobian || cached_jacobian->rows != m || cached_jacobian->columns != n) {
        cached_jacobian = FitMatrix::zero(m, n);
    } else {
        std::fill(cached_jacobian->values.begin(), cached_jacobian->values.end(), 0.0);
    }
    if (!solve_epoch) return Err{std::string("missing solve epoch")};
    if (!cached_measurement_sizes) return Err{std::string("missing measurement sizes")};
    if (!cached_measurement_offsets) return Err{std::string("missing measurement offsets")};
    if (!normalized_observations) return Err{bls::missing_normalized_observations()};

    // Made before the ephemerides are prepared, so that the estimate and these satellites can
    // share the one parallel pass below.
    std::vector<bodies::Satellite> extras;
    if (n > 6) {
        auto made = bls::extra_parameter_estimates(*this, params);
        if (!made) return Err{std::move(made).error()};
        extras = std::move(made).value();
    }

    if (const auto span = bls::observation_epoch_span(*observations)) {
        // The estimate and every extra estimate get their ephemerides at once (Osculating only);
        // the estimate's failure is reported before an extra one's.
        std::vector<std::optional<Status<std::string>>> prepared(1 + extras.size());
        const KeplerianType type = output_type;
        // Slot 0 is the estimate and slot i is extras[i - 1]. Each task touches one satellite and
        // one outcome, so the tasks need no lock.
        core::parallel_for(prepared.size(), [&](std::size_t i) {
            bodies::Satellite& target = i == 0 ? current_estimate : extras[i - 1];
            prepared[i].emplace(bls::ensure_ephemeris_span(target, type, span->first, span->second));
        });
        for (auto& p : prepared) {
            if (!*p) return std::move(*p);
        }
    }

    const std::vector<Observation>& obs = *normalized_observations;
    const std::vector<double>& y = *cached_measurements;
    const std::vector<std::size_t>& sizes = *cached_measurement_sizes;
    const std::vector<std::size_t>& offsets = *cached_measurement_offsets;
    const std::size_t count = obs.size();

    // States, one per observation.
    std::vector<elements::CartesianState> states(count);
    // Writes just the slots from begin up to end, so several chunks can fill the shared vector at
    // once as long as each brings its own satellite.
    auto states_of = [&](bodies::Satellite& sat, std::size_t begin, std::size_t end) -> Status<std::string> {
        for (std::size_t k = begin; k < end; ++k) {
            auto state = sat.get_state_at_epoch(obs[k].topocentric_state.epoch, core::ReferenceFrame::TEME);
            if (!state) return Err{bls::error_display_text(state.error())};
            states[k] = std::move(state).value();
        }
        return Unit{};
    };
    // The propagator is primed once on the estimate before the chunks copy it. Each chunk then
    // works on its own copy, so no two threads use the same satellite.
    if (current_estimate.sgp4_propagator) {
        bls::prime_analytic_propagator(current_estimate, obs);
        const bodies::Satellite& primed = current_estimate;
        if (auto done = bls::run_chunks(count,
                                        [&](std::size_t begin, std::size_t end) {
                                            bodies::Satellite own = primed;
                                            return states_of(own, begin, end);
                                        });
            !done) {
            return done;
        }
    } else {
        // Without an SGP4 propagator the states are found one after another on a single copy.
        bodies::Satellite own = current_estimate;
        if (auto done = states_of(own, 0, count); !done) return done;
    }

    // Rows of every observation: predictions and the orbit columns, each task writing its own rows.
    const double mu = elements::theory_gravity_parameter(output_type);
    const ModifiedJulianDate epoch0 = *solve_epoch;
    std::vector<double>& h = *cached_predicted_measurements;
    FitMatrix& jac = *cached_jacobian;
    std::vector<std::optional<std::string>> failures(count);
    core::parallel_for(count, [&](std::size_t k) {
        const Observation& o = obs[k];
        const std::size_t size = sizes[k];
        const std::size_t offset = offsets[k];
        auto predicted = measurement_partials(o, states[k], true);
        if (!predicted) {
            failures[k] = std::move(predicted).error();
            return;
        }
        const MeasurementPrediction& p = predicted.value();
        if (!p.has_jacobian) {
            failures[k] = "Jacobian requested but not produced";
            return;
        }
        // The rows of each observation were laid out from the sizes in the measurement cache. A
        // different count here would run into the next observation's rows or leave some of its own
        // unset.
        if (p.count != size) {
            failures[k] = "observation residual vector length mismatch";
            return;
        }
        if (size > 0) {
            for (std::size_t i = 0; i < size; ++i) h[offset + i] = p.values[i];
            // The predicted right ascension within half a turn of the measured one.
            if (o.topocentric_state.elements.right_ascension) {
                // Right ascension is the first row of its observation. With y = 0.01 and h = 6.28
                // the difference of -6.27 wraps to about 0.0132, so h becomes about -0.0032 and y
                // - h is the short way round.
                h[offset] = y[offset] - observation_residual::wrap_angle(y[offset] - h[offset]);
            }
        }
        // Taken at the observation's state, so its columns refer to the elements at that time, not
        // at the solve epoch. The correction to row[0] below carries them back to the solve epoch.
        auto jacobian = equinoctial_jacobian::cartesian_to_equinoctial(states[k], mu);
        if (!jacobian) {
            failures[k] = std::move(jacobian).error();
            return;
        }
        const ModifiedJulianDate& epoch = o.topocentric_state.epoch;
        double dt = 0.0;
        // Both branches give whole days plus nanoseconds, joined into signed seconds: 2 days and
        // 500000000 ns become 172800.5. The second branch can fail and then reports through the
        // observation's failure slot.
        if (time::canonical_pair(epoch, epoch0)) {
            const time::TimeSpan d = time::canonical_difference(epoch, epoch0);
            dt = static_cast<double>(d.days) * 86400.0 + static_cast<double>(d.nanoseconds) / 1e9;
        } else {
            auto d = time::difference(epoch, epoch0);
            if (!d) {
                failures[k] = d.error().display();
                return;
            }
            dt = static_cast<double>(d->days) * 86400.0 + static_cast<double>(d->nanoseconds) / 1e9;
        }
        const Matrix6& jm = jacobian->matrix;
        const double a = jacobian->semi_major_axis;
        // Under two-body motion only the mean longitude advances: ∂L/∂a = −(3/2)(n/a)Δt.
        const double c = -1.5 * std::sqrt(mu / (a * a * a)) / a * dt;
        // Row i is the measurement's derivative by the state times the state's derivative by the
        // elements. The index s runs over the six state components, which both factors must list
        // in the same order.
        for (std::size_t i = 0; i < size; ++i) {
            std::array<double, 6> row{};
            for (std::size_t col = 0; col < 6; ++col) {
                double sum = 0.0;
                for (std::size_t s = 0; s < 6; ++s) sum += p.jacobian[i][s] * jm[s][col];
                row[col] = sum;
            }
            // The semi-major axis also acts through the mean longitude that has built up since the
            // solve epoch, so its column takes a share of the longitude column, and row[5] must be
            // complete first. With a = 7000 km and mu = 398600.4 km³/s², c is about -0.01996
            // rad/km after one day, and it is zero at the solve epoch.
            row[0] += c * row[5];
            for (std::size_t col = 0; col < 6; ++col) jac(offset + i, col) = row[col];
        }
    });
    // The scan in observation order makes the reported error the one of the earliest failing
    // observation, whichever task finished first.
    for (auto& failure : failures) {
        if (failure) return Err{std::move(*failure)};
    }

    if (n > 6) {
        const std::vector<double> baseline = h;
        for (std::size_t j = 6; j < n; ++j) {
            bodies::Satellite& extra = extras[j - 6];
            bls::prime_analytic_propagator(extra, obs);
            // Must be the step by which perturbed_estimate moved this satellite; both take it from
            // current_estimate.
            const double w = bls::finite_difference_step(*this, params[j]);
            std::span<double> column = jac.column(j);
            auto done = bls::run_chunks(count, [&](std::size_t begin, std::size_t end) -> Status<std::string> {
                bodies::Satellite own = extra;
                for (std::size_t k = begin; k < end; ++k) {
                    // The column serves as the output buffer: it first holds the moved satellite's
                    // predictions, and the lines after the chunks turn them into derivatives in
                    // place.
                    auto predicted = bls::predict_observation(obs[k], own, std::span(y).subspan(offsets[k], sizes[k]),
                                                              column.subspan(offsets[k], sizes[k]));
                    if (!predicted) return predicted;
                }
                return Unit{};
            });
            if (!done) return done;
            for (std::size_t i = 0; i < m; ++i) column[i] -= baseline[i];
            // Wrapping has to come between the subtraction and the division. Two predictions on
            // either side of the half-turn point can differ by 6.2832853 where the true change is
            // 0.0001; with w = 1e-5 the entry is then 10 and not about 628000.
            bls::wrap_right_ascension_rows(column, sizes, obs);
            for (std::size_t i = 0; i < m; ++i) column[i] /= w;
        }
    }
    return Unit{};
}

// Fills every column by forward differences, the orbit columns included. The predictions for the
// current estimate must already be in cached_predicted_measurements: they are the baseline, and
// this method neither computes nor changes them.
Status<std::string> BatchLeastSquares::finite_difference_jacobian() {
    if (auto built = ensure_normalized_observations(); !built) return built;
    const std::vector<bls::FitParameter> params = bls::fit_parameters(estimate_drag, estimate_srp);
    const std::size_t n = params.size();
    const auto span = bls::observation_epoch_span(*observations);
    if (!cached_predicted_measurements) return Err{std::string("missing predicted baseline")};
    const std::vector<double> baseline = *cached_predicted_measurements;
    const std::size_t m = baseline.size();
    if (!cached_jacobian || cached_jacobian->rows != m || cached_jacobian->columns != n) {
        cached_jacobian = FitMatrix::zero(m, n);
    } else {
        std::fill(cached_jacobian->values.begin(), cached_jacobian->values.end(), 0.0);
    }
    std::vector<bodies::Satellite> perturbed;
    perturbed.reserve(n);
    // All moved satellites are built in sequence before the parallel part, so that a failure here
    // ends the call early and each task below has a satellite to itself.
    for (bls::FitParameter code : params) {
        auto estimate = bls::perturbed_estimate(*this, code);
        if (!estimate) return Err{std::move(estimate).error()};
        perturbed.push_back(std::move(estimate).value());
    }
    if (!cached_measurements) return Err{std::string("missing measurement vector")};
    if (!cached_measurement_sizes) return Err{std::string("missing measurement sizes")};
    if (!cached_measurement_offsets) return Err{std::string("missing measurement offsets")};
    if (!normalized_observations) return Err{bls::missing_normalized_observations()};
    // The row count came from the baseline, so it is checked against the measurements before their
    // offsets are used to cut up the columns.
    if (cached_measurements->size() != m) return Err{std::string("predicted output buffer length mismatch")};
    const std::vector<double> steps = bls::finite_difference_steps(*this, params);

    const std::vector<Observation>& obs = *normalized_observations;
    const std::vector<double>& y = *cached_measurements;
    const std::vector<std::size_t>& sizes = *cached_measurement_sizes;
    const std::vector<std::size_t>& offsets = *cached_measurement_offsets;
    FitMatrix& jac = *cached_jacobian;
    const KeplerianType type = output_type;
    std::vector<std::optional<std::string>> failures(n);
    // The work is split by parameter: one task runs one moved satellite through all observations
    // and writes one column. An error ends that column alone; the other tasks still run, and the
    // lowest failing column is reported.
    core::parallel_for(n, [&](std::size_t j) {
        bodies::Satellite& sat = perturbed[j];
        if (span) {
            if (auto prepared = bls::ensure_ephemeris_span(sat, type, span->first, span->second); !prepared) {
                failures[j] = std::move(prepared).error();
                return;
            }
        }
        std::span<double> column = jac.column(j);
        const double inverse = 1.0 / steps[j];
        for (std::size_t k = 0; k < obs.size(); ++k) {
            const std::size_t offset = offsets[k];
            const std::size_t size = sizes[k];
            auto predicted = bls::predict_observation(obs[k], sat, std::span(y).subspan(offset, size),
                                                      column.subspan(offset, size));
            if (!predicted) {
                failures[j] = std::move(predicted).error();
                return;
            }
            // Until this line the observation's part of the column holds plain predictions; here
            // it becomes (moved - baseline) / step. The minimum steps in finite_difference_step
            // keep the divisor away from zero.
            for (std::size_t i = offset; i < offset + size; ++i) column[i] = inverse * (column[i] - baseline[i]);
        }
    });
    for (auto& failure : failures) {
        if (failure) return Err{std::move(*failure)};
    }
    return Unit{};
}

}  // namespace velunor::estimation
