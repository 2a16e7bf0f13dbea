/*
 * Fits a trial orbit to a set of observations by batch least squares, scores how far it lies from
 * a reference orbit, and replays observations through a fresh unscented filter started from it.
 * The steps share no mutable state and work on copies or const inputs, so the reference and the
 * running filter stay unchanged. A fitted candidate carries the covariance that the distance
 * needs, and its state seeds the replay. Failure takes a different form in each: an empty optional
 * from the fit, an error text from the distance, and a default result from a replay that cannot
 * start.
 */
#include "estimation/kalman/recovery_candidates.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <Eigen/Cholesky>
#include <Eigen/Core>

#include "elements/covariance_type.hpp"
#include "estimation/satellite/at_epoch.hpp"

namespace velunor::estimation::recovery_candidates {

namespace {

const CovarianceType kTemeCovariance{static_cast<std::uint8_t>(core::ReferenceFrame::TEME)};

// The leading 6 × 6 block of a covariance; none when it has fewer rows or columns.
std::optional<Eigen::Matrix<double, 6, 6>> leading_block(const CovarianceMatrix& covariance) {
    const DenseMatrix& m = covariance.matrix;
    // The third test refuses a matrix that stores fewer values than its declared shape, which
    // would otherwise be read past its end below.
    if (m.rows < 6 || m.columns < 6 || m.values.size() < m.rows * m.columns) return std::nullopt;
    Eigen::Matrix<double, 6, 6> out;
    for (std::size_t i = 0; i < 6; ++i) {
        for (std::size_t j = 0; j < 6; ++j) out(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = m(i, j);
    }
    return out;
}

}  // namespace

const char* strategy_label(RecoveryStrategy strategy) noexcept {
    switch (strategy) {
        case RecoveryStrategy::Bls: return "bls";
        case RecoveryStrategy::Maneuver: return "maneuver";
        case RecoveryStrategy::ColdBls: return "cold-bls";
        case RecoveryStrategy::ColdManeuver: return "cold-maneuver";
    }
    // Reached only by a value matching no case above; it also gives the function a return on every
    // path.
    return "bls";
}

// Termination is judged first, then the size of the burn for maneuver strategies. A converged fit
// passes the first stage whatever its weighted RMS, while one stopped at the iteration limit must
// also show a small enough RMS.
bool fit_acceptable(const BatchLeastSquares& fit, RecoveryStrategy strategy,
                    double maximum_candidate_delta_v) noexcept {
    if (!fit.termination_reason) return false;
    switch (*fit.termination_reason) {
        case BLSTerminationReason::Converged: break;
        case BLSTerminationReason::IterationLimit:
            // Written as a negated comparison so that a NaN RMS is refused; a plain "greater than"
            // test would let it through.
            if (!fit.weighted_rms || !(*fit.weighted_rms <= kIterationLimitRms)) return false;
            break;
        case BLSTerminationReason::DampingExhausted:
        case BLSTerminationReason::Stalled: return false;
    }
    if (is_maneuver(strategy)) {
        if (!fit.delta_v) return false;
        const auto& v = fit.delta_v->inner;
        // The ceiling is inclusive: components (3, 4, 0) give 5, which passes a ceiling of 5 and
        // fails one of 4.9.
        const double magnitude = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // A NaN ceiling admits nothing; an infinite magnitude never passes.
        if (!std::isfinite(magnitude) || !(magnitude <= maximum_candidate_delta_v)) return false;
    }
    return true;
}

std::optional<bodies::Satellite> fit_recovery_candidate(const bodies::Satellite& reference, RecoveryStrategy strategy,
                                                        std::span<const Observation> observations,
                                                        double maximum_candidate_delta_v) {
    BatchLeastSquares fit = BatchLeastSquares::create(
        BatchLeastSquares::share(std::vector<Observation>(observations.begin(), observations.end())),
        reference.clone());
    fit.output_type = elements::KeplerianType::Osculating;
    // Only warm strategies let the solver discard observations; a cold fit has to account for the
    // whole set.
    fit.reject_bad_observations = is_warm(strategy);
    if (is_maneuver(strategy)) {
        // A maneuver fit solves for the burn with drag and solar pressure estimation switched off.
        // Other strategies keep the settings that create() gave.
        fit.estimate_maneuver = true;
        fit.estimate_drag = false;
        fit.estimate_srp = false;
    }
    if (!fit.solve().ok()) return std::nullopt;
    // A solve that returns without error may still have stalled or run out of iterations, so its
    // outcome is checked separately.
    if (!fit_acceptable(fit, strategy, maximum_candidate_delta_v)) return std::nullopt;
    auto covariance = fit.covariance();
    if (!covariance) return std::nullopt;
    bodies::Satellite candidate = fit.current_estimate.clone();
    candidate.covariance = std::move(*covariance);
    return candidate;
}

// Position comes first, then velocity; the difference vector must keep the same order as the rows
// of the covariance blocks it is weighed against.
Result<std::array<double, 6>, std::string> cartesian_state_vector(const elements::CartesianState& state) {
    if (!state.velocity) return Err(std::string("state missing velocity"));
    const auto& r = state.position.inner;
    const auto& v = state.velocity->inner;
    return std::array<double, 6>{r[0], r[1], r[2], v[0], v[1], v[2]};
}

// Squared Mahalanobis distance dᵀ(P_ref + P_cand)⁻¹d, with no square root taken, so a limit set
// against it must be a squared one too. With diagonal covariances, a difference of 6 in one
// component with variances 5 and 4 contributes 36 / 9 = 4.
Result<double, std::string> plausibility_distance(const bodies::Satellite& reference,
                                                  const bodies::Satellite& candidate) {
    if (!reference.cartesian_state) return Err(std::string("reference missing cartesian state"));
    if (!reference.covariance) return Err(std::string("reference missing covariance"));
    if (!candidate.cartesian_state) return Err(std::string("candidate missing cartesian state"));
    if (!candidate.covariance) return Err(std::string("candidate missing covariance"));

    // Both orbits are compared at the candidate's own epoch, so only the reference covariance has
    // to be propagated.
    const time::ModifiedJulianDate t = candidate.cartesian_state->epoch;
    auto x_ref = reference.state_at_epoch(t, core::ReferenceFrame::TEME);
    if (!x_ref) return Err(x_ref.error().display());
    auto x_cand = candidate.state_at_epoch(t, core::ReferenceFrame::TEME);
    if (!x_cand) return Err(x_cand.error().display());

    auto p_ref = bodies::satellite::covariance_at_epoch(reference, t, std::nullopt);
    if (!p_ref) return Err("reference covariance propagation failed: " + p_ref.error().display());
    // Each covariance is converted about its own orbit's state at this epoch, because the
    // conversion depends on the state. Both must reach the same frame before they can be added.
    auto p_ref_teme = p_ref->to_type(kTemeCovariance, *x_ref);
    if (!p_ref_teme) return Err(p_ref_teme.error().display());
    auto p_cand_teme = candidate.covariance->to_type(kTemeCovariance, *x_cand);
    if (!p_cand_teme) return Err(p_cand_teme.error().display());

    auto v_cand = cartesian_state_vector(*x_cand);
    if (!v_cand) return Err(std::move(v_cand).error());
    auto v_ref = cartesian_state_vector(*x_ref);
    if (!v_ref) return Err(std::move(v_ref).error());

    const auto block_ref = leading_block(*p_ref_teme);
    const auto block_cand = leading_block(*p_cand_teme);
    if (!block_ref || !block_cand) return Err(std::string("covariance smaller than 6x6 in plausibility gate"));

    Eigen::Matrix<double, 6, 1> d;
    for (int i = 0; i < 6; ++i) d(i) = (*v_cand)[static_cast<std::size_t>(i)] - (*v_ref)[static_cast<std::size_t>(i)];
    const Eigen::Matrix<double, 6, 6> s = *block_ref + *block_cand;
    const Eigen::LLT<Eigen::Matrix<double, 6, 6>> llt(s);
    // Eigen's LLT reports success on a NaN pivot, so the factor itself is checked.
    if (llt.info() != Eigen::Success || !llt.matrixLLT().allFinite()) {
        return Err(std::string("non-positive-definite combined covariance in plausibility gate"));
    }
    // Solving with the factor avoids forming the inverse of the summed covariance.
    const Eigen::Matrix<double, 6, 1> y = llt.solve(d);
    return d.dot(y);
}

// The new filter takes its starting state from the candidate and its tuning from the current
// filter; the current filter's state and history are not carried over.
Replay replay_candidate(const UnscentedKalmanFilter& current, const bodies::Satellite& candidate,
                        std::span<const Observation> observations) {
    auto core = kalman_common::init_filter({}, candidate.clone());
    Replay out;
    if (!core) return out;  // a candidate always carries a Cartesian state; nothing to replay otherwise
    UnscentedKalmanFilter filter(std::move(*core));
    const KalmanFilterCore& from = current.core;
    KalmanFilterCore& to = filter.core;
    // Settings are copied one by one because assigning the whole core would overwrite the
    // candidate's starting state. A setting added to the core has no effect in a replay until it
    // is copied here as well.
    to.bounded_inflation = from.bounded_inflation;
    to.innovation_gate_chi_squared = from.innovation_gate_chi_squared;
    to.robust_huber_threshold = from.robust_huber_threshold;
    to.innovation_gate_escalation = from.innovation_gate_escalation;
    to.process_noise = from.process_noise;
    to.measurement_noise_scale = from.measurement_noise_scale;
    to.smoothing_lag = from.smoothing_lag;
    to.adaptive_process_noise = from.adaptive_process_noise;
    to.adaptive_window = from.adaptive_window;
    to.adaptive_scale_min = from.adaptive_scale_min;
    to.adaptive_scale_max = from.adaptive_scale_max;
    to.adaptive_ewma = from.adaptive_ewma;
    to.consistency_window = from.consistency_window;
    to.estimate_drag = from.estimate_drag;
    to.estimate_srp = from.estimate_srp;
    to.skip_failed_updates = from.skip_failed_updates;
    filter.sigma_parameters = current.sigma_parameters;
    // The replay is a batch: taken in epoch order (stable, as a run sorts its observations), since
    // the filter refuses an observation older than its epoch.
    std::vector<const Observation*> ordered;
    // Pointers are sorted instead of observations, which leaves the caller's sequence untouched.
    ordered.reserve(observations.size());
    for (const Observation& observation : observations) ordered.push_back(&observation);
    std::stable_sort(ordered.begin(), ordered.end(), [](const Observation* a, const Observation* b) {
        return a->topocentric_state.epoch < b->topocentric_state.epoch;
    });
    for (const Observation* observation : ordered) {
        const Observation copy = *observation;
        auto accepted = unscented_kalman_filter::process_observation(filter, copy);
        // Errors and rejections alike are left uncounted and do not stop the replay: of five
        // observations with three accepted, one rejected and one failing, three are added.
        if (accepted && *accepted) ++out.accepted;
    }
    out.filter = std::move(filter);
    return out;
}

}  // namespace velunor::estimation::recovery_candidates
