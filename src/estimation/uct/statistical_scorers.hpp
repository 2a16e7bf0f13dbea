// The statistical pair scorers of candidate grouping: both tracklets' hypothesis clouds carried to
// their common epoch as particles with covariances, then one statistic against one gate:
//   ParticleMahalanobis          the smallest squared Mahalanobis distance over particle pairs;
//   WeightedParticleMahalanobis  −2 ln of the weight-marginalised particle-pair likelihood;
//   GMM                          the smallest Bhattacharyya distance between the components of
//                                Gaussian mixtures fitted to the two clouds;
//   JointFitChiSquared           the square of the smallest weighted RMS of joint batch fits of
//                                both tracklets' observations, seeded by the closest particle pairs.
// A compatible statistic x under gate g scores 1 − min(max(x / g, 0), 1).
//
// Particle pairs are screened with the spread bound |Δr|² / (trace_a + trace_b), a lower bound of
// their squared Mahalanobis distance, before any 6 × 6 factorisation. Pure; runs on many pool
// threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "core/result.hpp"
#include "elements/observation.hpp"
#include "estimation/uct/grouping_config.hpp"
#include "estimation/uct/hypothesis.hpp"
#include "estimation/uct/pair_scoring.hpp"
#include "estimation/uct/particle_toolkit.hpp"

namespace velunor::estimation::uct {

// Bhattacharyya weights of the mean term and of the determinant term.
inline constexpr double kBhattacharyyaMeanWeight = 0.125;
inline constexpr double kBhattacharyyaDeterminantWeight = 0.5;
// Added to every diagonal element of a mixture component's covariance.
inline constexpr double kMixtureRegularisation = 1e-6;

// One Gaussian of a fitted cloud mixture (no weight).
struct MixtureComponent {
    std::array<double, 6> mean{};  // position [km], velocity [km/s]
    ParticleMatrix covariance{};   // column by column

    bool operator==(const MixtureComponent&) const = default;
};

// A sum of exponentials held as (running maximum m, scaled sum s): the sum is m + ln s, −∞ when
// s = 0. Terms far below the largest never underflow the sum.
struct LogSum {
    double max = 0.0;
    double scaled = 0.0;

    // Adds exp(t). A t that is not finite is not added.
    void add(double t) noexcept;
    // Adds another sum.
    void add(const LogSum& other) noexcept;
    // ln of the sum; −∞ when empty.
    [[nodiscard]] double log() const noexcept;
};

// The spreads of one side of a particle pair, aligned with its particles: a view of the summary's
// when the side was taken from it unchanged (no copy), else computed with particle_spread into
// `storage`, which must outlive the view.
[[nodiscard]] std::span<const ParticleSpread> side_spreads(const ParticleSide& side,
                                                          std::vector<ParticleSpread>& storage);

// Δpᵀ Cpp⁻¹ Δp over the position parts alone, Cpp the symmetrised position block of the two
// covariances' sum: when the particles' spreads are both positive definite, a lower bound of their
// squared Mahalanobis distance (the velocity part only adds a non-negative term) at the cost of a
// 3 × 3 Cholesky factorisation. NaN when the block is not positive definite.
[[nodiscard]] double position_block_bound(const PropagatedParticle& p, const PropagatedParticle& q) noexcept;

// The Bhattacharyya distance of two Gaussians: (Δμ·Σ⁻¹Δμ)/8 + ln(det Σ / √(det Σa det Σb))/2 with
// Σ = (Σa + Σb)/2, determinants by LU, the solve by Cholesky then LU. None when det Σ is not finite
// and positive, either own determinant is not positive, both solves fail or the distance is not
// finite.
[[nodiscard]] std::optional<double> bhattacharyya_distance(const MixtureComponent& a,
                                                           const MixtureComponent& b) noexcept;

// Farthest-point seeding on positions (the first seed particle 0), one nearest-seed assignment,
// one component per seed that received members (mean, sample covariance divided by count − 1, or
// undivided for one member, plus 1e-6 on the diagonal); one component of everything for a count
// of at most 1. Weights play no part.
[[nodiscard]] std::vector<MixtureComponent> fit_particle_mixture(std::span<const PropagatedParticle> particles,
                                                                 std::size_t n_components);

// The verdict of the configured statistical strategy (ParticleMahalanobis, WeightedParticle-
// Mahalanobis, GMM, JointFitChiSquared); CannotJudge for the other four strategies. The spreads
// are the tracklets' precomputed summaries (either may be absent); the observations are read by
// JointFitChiSquared only. Fails only on an epoch difference across time systems without tables.
[[nodiscard]] Result<PairVerdict, GroupingFailure> score_statistical_pair(
    const HypothesisCloud& cloud_a, const HypothesisCloud& cloud_b, const CloudSpread* spread_a,
    const CloudSpread* spread_b, std::span<const Observation> observations_a,
    std::span<const Observation> observations_b, const UCTPairScoring& scoring, double mu);

// The three particle statistics on particles already at one epoch, spreads aligned with them.
// Exposed for the scorers' tests and benchmarks.
[[nodiscard]] PairVerdict particle_mahalanobis_verdict(std::span<const PropagatedParticle> a,
                                                       std::span<const ParticleSpread> spreads_a,
                                                       std::span<const PropagatedParticle> b,
                                                       std::span<const ParticleSpread> spreads_b, double gate_chi2);
[[nodiscard]] PairVerdict weighted_particle_mahalanobis_verdict(std::span<const PropagatedParticle> a,
                                                                std::span<const ParticleSpread> spreads_a,
                                                                std::span<const PropagatedParticle> b,
                                                                std::span<const ParticleSpread> spreads_b,
                                                                double gate_chi2);
[[nodiscard]] PairVerdict gmm_verdict(std::span<const PropagatedParticle> a, std::span<const PropagatedParticle> b,
                                      std::size_t n_components, double gate_distance);

}  // namespace velunor::estimation::uct
