// Gauss's angles-only initial orbit: the state at the middle of three sightings of one object
// from the directions alone. A half-relaxed fixed point on the Lagrange ratios with the two-term
// f and g series (Phase 1), a refinement with exact universal-variable f and g averaged into the
// previous ones (Phase 2, at most 30 steps, stopped on divergence), a choice between the two, and
// the least-squares fit of that state to the three sightings (sighting_fit.hpp): the result,
// flown by two-body motion, reproduces every observed line of sight within 1e-6 rad (or the
// sightings' stated angular noise) and is a bound orbit above the Earth, or the solve fails. Double-R, Gooding, Karimi-Mortari and the
// multi-revolution variant build on this solve.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/observation.hpp"
#include "estimation/iod/angles_only.hpp"
#include "estimation/iod/sighting_fit.hpp"

namespace velunor::estimation {

struct GaussIOD {
    std::array<Observation, 3> observations;
    double mu = 0.0;
    std::uint64_t max_iterations = 50;

    // The three observations reduced in order (the first failing reduction ends the solve with
    // its text), then the core.
    [[nodiscard]] Result<elements::CartesianState, std::string> solve() const;

    // The core on reduced observations in the caller's order (nothing is sorted); μ [km³/s²];
    // `max_iterations` caps Phase 1 (below 2 it does not iterate and counts as not converged).
    // Allocates only for a failure message.
    [[nodiscard]] static Result<elements::CartesianState, std::string> solve(const AnglesOnlyObservation& obs1,
                                                                            const AnglesOnlyObservation& obs2,
                                                                            const AnglesOnlyObservation& obs3,
                                                                            double mu,
                                                                            std::uint64_t max_iterations);
};

namespace iod {

// The position of two-body motion after dt seconds from (r, v), by the universal Kepler solve,
// with the solve's failure text; the Gauss validity checks and the methods built on Gauss share it.
[[nodiscard]] Result<Vector3, std::string> kepler_position(const Vector3& r, const Vector3& v, double dt, double mu);
// The same flight with the Kepler solve done at round-off (iod::universal_kepler_to_roundoff).
[[nodiscard]] Result<Vector3, std::string> kepler_position_to_roundoff(const Vector3& r, const Vector3& v, double dt,
                                                                       double mu);

// The Gauss step with its fit to the sightings in the given scope: FitScope::Full is
// GaussIOD::solve; FitScope::SeedOnly is the seed Double-R, Gooding and Karimi-Mortari start from.
[[nodiscard]] Result<elements::CartesianState, std::string> gauss_state(const AnglesOnlyObservation& obs1,
                                                                        const AnglesOnlyObservation& obs2,
                                                                        const AnglesOnlyObservation& obs3, double mu,
                                                                        std::uint64_t max_iterations, FitScope scope);

// Reduces three observations in order, stopping at the first failure.
[[nodiscard]] Result<std::array<AnglesOnlyObservation, 3>, std::string> reduce_observations(
    const std::array<Observation, 3>& observations);

}  // namespace iod
}  // namespace velunor::estimation
