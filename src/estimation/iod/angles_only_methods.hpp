// The angles-only methods built around the Gauss step: the list form of Gauss (zero revolutions
// only), Laplace's closed form from the derivatives of the line of sight, and the range
// iterations Double-R, Gooding and Karimi-Mortari, which refine trial slant ranges by two-body
// flights to the outer epochs and Herrick-Gibbs velocities at the middle. Every core is pure,
// runs on any thread and allocates only for a failure message (the list form, its one state).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/observation.hpp"
#include "estimation/iod/angles_only.hpp"

namespace velunor::estimation {

using AnglesOnlyTriplet = std::array<AnglesOnlyObservation, 3>;

struct MultiRevGaussIOD {
    std::array<Observation, 3> observations;
    double mu = 0.0;
    std::uint64_t max_revs = 0;
    std::uint64_t max_iterations = 50;

    // Only zero revolutions exist: a positive `max_revs` is refused, and 0 runs the Gauss step
    // once, its state the only candidate. The empty list means nothing was found: the Gauss step
    // failed, and GaussIOD::solve on the same records gives its reason.
    [[nodiscard]] static Result<std::vector<elements::CartesianState>, std::string> solve(
        const AnglesOnlyTriplet& obs, double mu, std::uint64_t max_revs, std::uint64_t max_iterations);
};

struct LaplaceIOD {
    std::array<Observation, 3> observations;
    double mu = 0.0;

    [[nodiscard]] static Result<elements::CartesianState, std::string> solve(const AnglesOnlyTriplet& obs,
                                                                            double mu);
};

struct DoubleRIOD {
    std::array<Observation, 3> observations;
    double mu = 0.0;
    std::uint64_t max_iterations = 50;

    [[nodiscard]] static Result<elements::CartesianState, std::string> solve(const AnglesOnlyTriplet& obs,
                                                                            double mu,
                                                                            std::uint64_t max_iterations);
};

struct GoodingIOD {
    std::array<Observation, 3> observations;
    double mu = 0.0;
    std::uint64_t max_iterations = 50;

    [[nodiscard]] static Result<elements::CartesianState, std::string> solve(const AnglesOnlyTriplet& obs,
                                                                            double mu,
                                                                            std::uint64_t max_iterations);
};

struct KarimiMortariIOD {
    std::array<Observation, 3> observations;
    std::array<std::optional<double>, 3> ranges;  // km, measured slant ranges where present
    double mu = 0.0;

    [[nodiscard]] static Result<elements::CartesianState, std::string> solve(
        const std::array<std::optional<double>, 3>& ranges, const AnglesOnlyTriplet& obs, double mu);
};

namespace iod {

// A velocity of the circular speed √(μ/|r|) perpendicular to r, tilted towards +Z (towards +X
// when |r̂z| ≥ 0.9): the unit vector of k − (k·r̂) r̂.
[[nodiscard]] Vector3 circular_velocity_guess(const Vector3& r, double mu) noexcept;

}  // namespace iod
}  // namespace velunor::estimation
