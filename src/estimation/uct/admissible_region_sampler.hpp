// Sampling the admissible region of an angles-only tracklet fit and promoting its particles to
// orbit hypotheses. The fit fixes the line of sight and its rate; the region is the set of
// (range, range-rate) pairs that give a closed Earth orbit inside the bounds, optionally narrowed
// by a line-of-sight curvature gate. Nothing here fails: every failure yields fewer particles or
// hypotheses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "estimation/tracklet_fit.hpp"
#include "estimation/uct/admissible_region.hpp"
#include "estimation/uct/admissible_region_sampling.hpp"
#include "estimation/uct/hypothesis.hpp"

namespace velunor::estimation::uct::admissible_region {

// WGS-84 equatorial radius used by every altitude bound [km].
inline constexpr double kEarthRadius = 6378.137;
// Range ceiling [km] and range-rate clamp [km/s] of the sampled region.
inline constexpr double kMaxRange = 200000.0;
inline constexpr double kMaxRangeRate = 15.0;
// Points per Halton stage at most.
inline constexpr std::uint64_t kMaxHaltonPoints = 50000;
// Ranges scanned when the curvature gate narrows the interval.
inline constexpr std::size_t kGateScanRanges = 256;

using Vec3 = std::array<double, 3>;

// The measured line-of-sight curvature and what the gate needs to test a (ρ, ρ̇) against it.
struct CurvatureGate {
    double alpha_acceleration = 0.0;  // α̈ measured [rad/s²]
    double delta_acceleration = 0.0;  // δ̈ measured [rad/s²]
    double var_alpha_acceleration = 0.0;
    double var_alpha_rate = 0.0;
    double cov_alpha_rate_acceleration = 0.0;
    double var_delta_acceleration = 0.0;
    double var_delta_rate = 0.0;
    double cov_delta_rate_acceleration = 0.0;
    Vec3 observer_acceleration{};  // R̈ [km/s²]
    double u_dot_r = 0.0;          // u·R [km]
    double r_squared = 0.0;        // |R|² [km²]
    double e_alpha_dot_r = 0.0;    // e_α·R [km]
    double e_delta_dot_r = 0.0;    // e_δ·R [km]
    double e_alpha_dot_racc = 0.0; // e_α·R̈ [km/s²]
    double e_delta_dot_racc = 0.0; // e_δ·R̈ [km/s²]
    double k_squared = 0.0;
};

// The line-of-sight geometry of one fit, derived once.
struct ARGeometry {
    Vec3 observer_position{};  // R [km]
    Vec3 observer_velocity{};  // Ṙ [km/s], zero when the observer state has none
    Vec3 u{};                  // line-of-sight unit vector
    Vec3 u_dot{};              // its rate [1/s]
    Vec3 e_alpha{};
    Vec3 e_delta{};
    double right_ascension = 0.0;
    double declination = 0.0;
    double right_ascension_rate = 0.0;
    double declination_rate = 0.0;
    CurvatureGate gate{};
    bool gate_armed = false;
};

// The geometry of `fit`, with the curvature gate armed when the bounds' k and the fit's curvature
// inputs allow it.
[[nodiscard]] ARGeometry make_geometry(const TrackletFit& fit, const ARBounds& bounds) noexcept;

// [ρ_lo, ρ_hi] of the bounds' shells along the line of sight; never narrower than 1 km.
[[nodiscard]] std::pair<double, double> range_interval(const ARGeometry& geometry, const ARBounds& bounds) noexcept;

// The bound-orbit range-rate interval at ρ, clamped to ±15 km/s; none when empty.
[[nodiscard]] std::optional<std::pair<double, double>> range_rate_interval(const ARGeometry& geometry, double rho,
                                                                           double mu) noexcept;

// Whether (ρ, ρ̇) gives a closed orbit inside the bounds (and, when armed, passes the gate).
[[nodiscard]] bool is_admissible(const ARGeometry& geometry, double rho, double rho_dot, double mu,
                                 const ARBounds& bounds) noexcept;

// The curvature test at (ρ, ρ̇); fails open: only a finite Mahalanobis distance above k rejects.
[[nodiscard]] bool curvature_consistent(const ARGeometry& geometry, double rho, double rho_dot, double mu) noexcept;

// The interval narrowed to the ranges the measured curvature admits (armed gate only).
[[nodiscard]] std::pair<double, double> narrow_by_gate(const ARGeometry& geometry, double rho_lo, double rho_hi,
                                                       double mu) noexcept;

// The radical inverse of i in `base` (van der Corput digits reversed behind the point).
[[nodiscard]] double radical_inverse(std::uint64_t i, std::uint64_t base) noexcept;

// Halton sampling of `count` particles over [ρ_lo, ρ_hi], with the fill stage when the gate is armed.
[[nodiscard]] std::vector<ARParticle> sample_halton(std::uint64_t count, double rho_lo, double rho_hi,
                                                    const ARGeometry& geometry, double mu, const ARBounds& bounds);

// The region of one fit under the sampling strategy; an armed gate that leaves nothing falls back
// to the ungated strategy over the full interval.
[[nodiscard]] AdmissibleRegion sample_particles(const TrackletFit& fit, const ARBounds& bounds,
                                                const AdmissibleRegionSampling& sampling, double mu);

// One hypothesis per particle that promotes cleanly, at the fit's epoch in the observer's frame.
// The sigmas are the fallback range / range-rate sigmas (position / velocity sigmas in fixed mode).
[[nodiscard]] HypothesisCloud promote_particles(const TrackletFit& fit, std::span<const ARParticle> particles,
                                                double sigma_rho, double sigma_rho_dot);

}  // namespace velunor::estimation::uct::admissible_region
