// Covariance propagation and the seeded sampling it shares with the sample-based filters.
//
// Sampling: one SplitMix64 stream per call from the spec's seed, Box-Muller normals (cosine
// branch), every member drawn on the calling thread before any parallel work, so the members
// depend on the seed alone. Members are [x, y, z, vx, vy, vz, extra terms...] (km, km/s).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/core_error.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "estimation/covariance_matrix.hpp"
#include "time/modified_julian_date.hpp"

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

}  // namespace velunor::estimation::covariance_propagation
