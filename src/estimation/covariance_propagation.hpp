// Covariance propagation and the seeded sampling it shares with the sample-based filters.
//
// Sampling: one SplitMix64 stream per call from the SampleSpec's seed, Box-Muller normals (cosine
// branch), every member drawn on the calling thread before any parallel work, so the members
// depend on the seed alone. Members are [x, y, z, vx, vy, vz, extra terms...] (km, km/s).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/core_error.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/covariance_matrix.hpp"
#include "frames/model_fidelity.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bodies {
struct Satellite;
}

namespace velunor::estimation::covariance_propagation {

using Member = std::vector<double>;

// One Gaussian draw: `count` members mean + L·z, with L (n × n, lower-triangular, L·Lᵀ the
// covariance) and z standard normal. Sizes are the caller's guarantee.
struct SampleSpec {
    std::vector<double> mean;
    DenseMatrix factor;
    std::size_t count = 0;
    std::uint64_t seed = 0;
};

// The members in draw order: for member k = 0.. and component j = 0.., z_j from the one stream.
[[nodiscard]] std::vector<Member> sample_members(const SampleSpec& spec);

// [x, y, z, vx, vy, vz]; "CartesianState must carry velocity for covariance propagation".
[[nodiscard]] Result<Member, CoreError> state_to_vector(const elements::CartesianState& state);

// The state of a member of at least six entries, at `epoch` in `frame`, with velocity and no
// acceleration.
[[nodiscard]] elements::CartesianState vector_to_state(const Member& member, const time::ModifiedJulianDate& epoch,
                                                       core::ReferenceFrame frame);

// The two-body map of an n × n covariance (n ≥ 6, the orbit first) from the reference state's epoch
// to `target_epoch`: Φ·C·Φᵀ with Φ the closed-form equinoctial state-transition matrix, or forward
// finite differences of the universal-variable propagator where the equinoctial set cannot serve
// (non-elliptic, retrograde limit, exactly circular or equatorial). Appended parameters keep their
// variances; their cross-covariances with the orbit are mapped by Φ. The result is symmetrised.
// Texts: "CartesianState must carry velocity for covariance propagation", the epoch-difference
// text, the two-body propagator's texts.
[[nodiscard]] Result<DenseMatrix, CoreError> propagate_two_body_stm(const DenseMatrix& covariance,
                                                                     const elements::CartesianState& reference_state,
                                                                     const time::ModifiedJulianDate& target_epoch);

// The members of `spec` drawn (sample_members), then each propagated from `member_epoch` (a state in
// `member_frame`) to `target_epoch` by the satellite's own numerical propagation, stripped of its
// element set, propagators and caches, with one shared third-body table over the span. Results are
// [x, y, z, vx, vy, vz] in TEME, in draw order, whatever the number of threads; a failing member
// fails the call with its error. No member draws nothing and builds nothing.
[[nodiscard]] Result<std::vector<Member>, CoreError> sample_and_propagate(const bodies::Satellite& satellite,
                                                                          const SampleSpec& spec,
                                                                          const time::ModifiedJulianDate& member_epoch,
                                                                          const time::ModifiedJulianDate& target_epoch,
                                                                          core::ReferenceFrame member_frame);

// The forecast of the particle and ensemble filters: each member [x, y, z, vx, vy, vz] (TEME at
// `member_epoch`), followed by the drag coefficient when `estimate_drag` and then the radiation-
// pressure coefficient when `estimate_srp`, propagated to `target_epoch` by the satellite's
// numerical propagation with those coefficients set on its copy; the result has the same layout
// (the coefficients as the copy carried them). One entry per member in input order; a member's
// failure is its own entry, "{label} {index}: {text}", and the others go on. A member of fewer
// than six entries fails with "cartesian state vector must have at least 6 elements".
[[nodiscard]] std::vector<Result<Member, std::string>> propagate_members(const bodies::Satellite& satellite,
                                                                         const std::vector<Member>& members,
                                                                         const time::ModifiedJulianDate& member_epoch,
                                                                         const time::ModifiedJulianDate& target_epoch,
                                                                         bool estimate_drag, bool estimate_srp,
                                                                         std::string_view label);

// The covariance of `reference_state` (its epoch, n × n with n ≥ 6, any type) at `target_epoch`,
// returned in the same type (a Relative covariance re-rotated about the propagated nominal
// state). Speed, and every covariance with appended parameters, takes the two-body map; Balanced
// the scaled unscented transform of 13 sigma points (α 1e-3, β 2, κ 0) through the satellite's
// numerical propagation; Precision 1000 Monte Carlo members from a fixed seed. The satellite is
// read only. Texts of its own: "covariance propagation requires at least a 6x6 matrix, got {n}x{n}",
// "CartesianState must carry velocity for covariance propagation", "Cholesky decomposition of
// input covariance failed; matrix must be positive-definite"; the conversion, two-body, epoch and
// satellite propagation errors pass through.
[[nodiscard]] Result<CovarianceMatrix, CoreError> propagate_covariance(const bodies::Satellite& satellite,
                                                                       const elements::CartesianState& reference_state,
                                                                       const CovarianceMatrix& covariance,
                                                                       const time::ModifiedJulianDate& target_epoch,
                                                                       frames::PerformancePriority priority);

namespace detail {

// sample_and_propagate and propagate_covariance with the chunking of a pool of `threads` workers
// (the public forms use the pool's size), so that tests can show the results do not depend on it.
[[nodiscard]] Result<std::vector<Member>, CoreError> sample_and_propagate(
    const bodies::Satellite& satellite, const SampleSpec& spec, const time::ModifiedJulianDate& member_epoch,
    const time::ModifiedJulianDate& target_epoch, core::ReferenceFrame member_frame, std::size_t threads);
[[nodiscard]] Result<CovarianceMatrix, CoreError> propagate_covariance(
    const bodies::Satellite& satellite, const elements::CartesianState& reference_state,
    const CovarianceMatrix& covariance, const time::ModifiedJulianDate& target_epoch,
    frames::PerformancePriority priority, std::size_t threads);
[[nodiscard]] std::vector<Result<Member, std::string>> propagate_members(
    const bodies::Satellite& satellite, const std::vector<Member>& members,
    const time::ModifiedJulianDate& member_epoch, const time::ModifiedJulianDate& target_epoch, bool estimate_drag,
    bool estimate_srp, std::string_view label, std::size_t threads);

}  // namespace detail

}  // namespace velunor::estimation::covariance_propagation
