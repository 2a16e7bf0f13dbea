// The particle toolkit of the orbit-hypothesis comparisons: a hypothesis cloud carried to another
// epoch as particles with covariances (two-body motion, the closed-form equinoctial transition or
// forward differences, and a model-error term for the unmodelled J2 acceleration), the spread of
// one particle, the per-tracklet spread summary that every pair reuses, the squared Mahalanobis
// distance of two particles, and two clouds carried to their common epoch. All functions are pure
// and run on many pool threads at once; a CloudSpread is read-only once built.
//
// Matrices are stored as 36 doubles column by column (position then velocity), so that an
// Eigen::Map of a fixed 6 × 6 reads them without a copy; this header itself carries no Eigen.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "core/reference_frame.hpp"
#include "core/result.hpp"
#include "estimation/uct/grouping_config.hpp"
#include "estimation/uct/hypothesis.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation::uct {

// 6 × 6, column by column: entry (row r, column c) at index 6c + r.
using ParticleMatrix = std::array<double, 36>;

// 1.5 J2 with J2 = 0.00108262668355315, and the equatorial radius it goes with [km].
inline constexpr double kJ2AccelerationCoefficient = 0.001623940025329725;
inline constexpr double kJ2EarthRadius = 6378.137;
// Iteration cap handed to two-body propagation.
inline constexpr std::uint64_t kParticlePropagationIterations = 200;

// One hypothesis carried to an epoch.
struct PropagatedParticle {
    std::array<double, 6> state{};  // position [km], velocity [km/s]
    ParticleMatrix covariance{};
    double weight = 0.0;  // the hypothesis weight, unchanged
    core::ReferenceFrame reference_frame = core::ReferenceFrame::TEME;

    bool operator==(const PropagatedParticle&) const = default;
};

// Positive definiteness and trace of a particle covariance after symmetrisation.
struct ParticleSpread {
    bool positive_definite = false;
    double trace = 0.0;

    bool operator==(const ParticleSpread&) const = default;
};

// What the closed-form transition of one hypothesis needs: the inverse of its equinoctial
// Jacobian (∂ elements / ∂ Cartesian state) and its semi-major axis [km]. Not usable when the
// conversion or the inversion failed.
struct TransitionCacheEntry {
    bool usable = false;
    ParticleMatrix jacobian_inverse{};
    double semi_major_axis = 0.0;

    bool operator==(const TransitionCacheEntry&) const = default;
};

// The spread summary of one cloud, built once per tracklet and shared read-only by every pair.
struct CloudSpread {
    std::vector<PropagatedParticle> particles;  // at the cloud's own epoch
    std::vector<ParticleSpread> spreads;        // one per particle, same order
    // One per hypothesis in hypothesis order (hypotheses that give no particle still have one).
    std::vector<TransitionCacheEntry> transition_cache;

    bool operator==(const CloudSpread&) const = default;
};

// One side of a particle pair: the particles of a CloudSpread referred to in place (with its
// spreads), or a list propagated for this pair and owned here (without spreads).
struct ParticleSide {
    const CloudSpread* borrowed = nullptr;
    std::vector<PropagatedParticle> owned;

    [[nodiscard]] std::span<const PropagatedParticle> particles() const noexcept {
        return borrowed != nullptr ? std::span<const PropagatedParticle>(borrowed->particles)
                                   : std::span<const PropagatedParticle>(owned);
    }
    // The spreads, aligned with particles(), only for a side taken from its summary unchanged.
    [[nodiscard]] std::optional<std::span<const ParticleSpread>> spreads() const noexcept {
        if (borrowed == nullptr) return std::nullopt;
        return std::span<const ParticleSpread>(borrowed->spreads);
    }
    [[nodiscard]] bool is_empty() const noexcept { return particles().empty(); }
};

// Two clouds carried to their common epoch (the later cloud epoch). Lives for one comparison and
// must not outlive the CloudSpreads it borrows from.
struct ParticlePair {
    time::ModifiedJulianDate epoch{};
    ParticleSide a;
    ParticleSide b;
};

// The particles of the cloud's usable hypotheses at `target`, in hypothesis order. A hypothesis
// without velocity, whose two-body propagation fails, or whose covariance is not Inertial or is
// smaller than 6 × 6 gives none. `transition_cache` (hypothesis order) saves the equinoctial
// conversion per hypothesis; without it the entry is computed when needed. Fails only on an epoch
// difference across time systems without the tables.
[[nodiscard]] Result<std::vector<PropagatedParticle>, GroupingFailure> propagate_cloud(
    const HypothesisCloud& cloud, std::optional<std::span<const TransitionCacheEntry>> transition_cache,
    const time::ModifiedJulianDate& target, double mu);

// The same, Δt = target − cloud epoch already in seconds; never fails. Particles are appended to
// `out` (cleared first) so that a caller can reuse its buffer.
void propagate_cloud_by(const HypothesisCloud& cloud,
                        std::optional<std::span<const TransitionCacheEntry>> transition_cache, double dt, double mu,
                        std::vector<PropagatedParticle>& out);

// The transition cache entry of one hypothesis state (equinoctial conversion with mu, then the
// inversion of its Jacobian).
[[nodiscard]] TransitionCacheEntry transition_cache_entry(const Hypothesis& hypothesis, double mu) noexcept;

// Trace and positive definiteness of (C + Cᵀ)/2; a trace that is zero, negative or not finite is
// never positive definite.
[[nodiscard]] ParticleSpread particle_spread(const ParticleMatrix& covariance) noexcept;

// The cloud's transition cache, its particles at its own epoch and their spreads.
[[nodiscard]] CloudSpread cloud_spread(const HypothesisCloud& cloud, double mu);

// Δᵀ C⁻¹ Δ with Δ = p.state − q.state and C = the symmetrised sum of the two covariances (Cholesky,
// then LU with pivoting); none across reference frames, when both factorisations fail, or when the
// result is negative or not finite. Allocation-free.
[[nodiscard]] std::optional<double> particle_pair_distance(const PropagatedParticle& p,
                                                           const PropagatedParticle& q) noexcept;

// Both clouds at the later of their epochs. A side with a CloudSpread whose cloud already sits at
// that epoch borrows the summary's particles and spreads; a side with a summary at another epoch
// is propagated with the summary's transition cache; a side without a summary is propagated
// without a cache. Fails only on an epoch difference across time systems without the tables.
[[nodiscard]] Result<ParticlePair, GroupingFailure> propagate_pair_to_common_epoch(const HypothesisCloud& a,
                                                                                   const CloudSpread* a_spread,
                                                                                   const HypothesisCloud& b,
                                                                                   const CloudSpread* b_spread,
                                                                                   double mu);

}  // namespace velunor::estimation::uct
