// The recovery candidates of the adaptive orbit estimator: a batch least-squares fit over a list
// of observations configured by a recovery strategy and vetted by the fit's own checks, the
// Mahalanobis distance of a candidate from a reference estimate over their combined covariance,
// and the replay of a list of observations through a fresh unscented filter seeded from a
// candidate with the tuning of the estimator's filter. None of them changes the estimator; the
// estimator chooses the reference, gates and adopts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "objects/satellite/satellite.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "estimation/batch_least_squares.hpp"
#include "estimation/kalman/ukf.hpp"
#include "elements/observation.hpp"

namespace velunor::estimation {

// Odd codes are the maneuver fits, codes below 2 the warm ones.
enum class RecoveryStrategy : std::uint8_t { Bls = 0, Maneuver = 1, ColdBls = 2, ColdManeuver = 3 };

namespace recovery_candidates {

// "bls", "maneuver", "cold-bls", "cold-maneuver".
[[nodiscard]] const char* strategy_label(RecoveryStrategy strategy) noexcept;
[[nodiscard]] constexpr bool is_maneuver(RecoveryStrategy strategy) noexcept {
    return (static_cast<std::uint8_t>(strategy) & 1u) != 0;
}
[[nodiscard]] constexpr bool is_warm(RecoveryStrategy strategy) noexcept {
    return static_cast<std::uint8_t>(strategy) < 2u;
}

// Largest weighted RMS with which a fit stopped at its iteration limit still gives a candidate.
inline constexpr double kIterationLimitRms = 10.0;

// Whether a solved fit may give a candidate: converged, or stopped at the iteration limit with a
// weighted RMS of at most 10; for the maneuver strategies also an estimated Δv whose magnitude is
// finite and at most the ceiling [km/s].
[[nodiscard]] bool fit_acceptable(const BatchLeastSquares& fit, RecoveryStrategy strategy,
                                  double maximum_candidate_delta_v) noexcept;

// A batch fit over copies of the observations from a copy of the reference, osculating output;
// outlier rejection for the warm strategies, a maneuver without drag or SRP for the maneuver
// ones. The candidate is the fit's estimate carrying the post-fit covariance; none when the
// solve fails, the fit is not acceptable or its covariance is not available.
[[nodiscard]] std::optional<bodies::Satellite> fit_recovery_candidate(const bodies::Satellite& reference,
                                                                      RecoveryStrategy strategy,
                                                                      std::span<const Observation> observations,
                                                                      double maximum_candidate_delta_v);

// [x, y, z, vx, vy, vz]. Text: "state missing velocity".
[[nodiscard]] Result<std::array<double, 6>, std::string> cartesian_state_vector(const elements::CartesianState& state);

// d² = dᵀ (P_ref + P_cand)⁻¹ d at the epoch of the candidate's state, both states and covariances
// in TEME (the reference covariance carried there first), over the leading 6 × 6 block of each
// covariance; a smaller covariance is refused. The error is the veto's reason; it is meant for
// diagnostics, never for a caller of the estimator.
[[nodiscard]] Result<double, std::string> plausibility_distance(const bodies::Satellite& reference,
                                                                const bodies::Satellite& candidate);

struct Replay {
    std::uint64_t accepted = 0;
    UnscentedKalmanFilter filter;
};

// A new filter seeded from a copy of the candidate with every tuning setting of `current` (its
// escalation evidence, rung counter and adaptive window empty), then each observation processed in
// order; one that fails is skipped. `accepted` counts the gate's acceptances.
[[nodiscard]] Replay replay_candidate(const UnscentedKalmanFilter& current, const bodies::Satellite& candidate,
                                      std::span<const Observation> observations);

}  // namespace recovery_candidates
}  // namespace velunor::estimation
