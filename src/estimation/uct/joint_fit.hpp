// The joint fit of two tracklets: the strongest evidence that two arcs belong to one object is a
// single orbit that fits the observations of both. A seed is a pair of particles, one from each
// hypothesis cloud, carried to the clouds' common epoch; the closer the pair in Mahalanobis
// distance, the more promising the seed. `joint_fit_seeds` keeps the 4 × max_pairs closest pairs
// (bounded partial selection, never a sort of all candidates); `fit_seed` runs a batch
// least-squares fit of the union's observations from the mean of one seed's two particle states.
// The JointFitChiSquared scorer and the joint-fit verification of proposed merges use both and
// decide themselves how many seeds to fit and which gate to apply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/result.hpp"
#include "estimation/batch_least_squares.hpp"
#include "estimation/uct/grouping_config.hpp"
#include "estimation/uct/hypothesis.hpp"
#include "estimation/uct/particle_toolkit.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation::uct {

// Iteration limit of a seed fit.
inline constexpr std::uint64_t kJointFitMaxIterations = 50;
// From this many particle pairs on, the seed search runs one task per a-side row on the pool.
inline constexpr std::uint64_t kJointFitParallelPairs = 4096;

// One candidate seed: the squared Mahalanobis distance of two particles and their positions in
// the a-side and b-side particle lists.
struct JointFitSeed {
    double distance = 0.0;
    std::uint64_t index_a = 0;
    std::uint64_t index_b = 0;

    bool operator==(const JointFitSeed&) const = default;
};

// Seed order: distance ascending, then index_a, then index_b.
[[nodiscard]] bool seed_precedes(const JointFitSeed& a, const JointFitSeed& b) noexcept;

// The seed search's result: the seeds in seed order (at least one, at most 4 × max_pairs), the
// two clouds at their common epoch (the particle lists the seeds index into; a side may borrow
// from its CloudSpread, so a setup must not outlive the spreads it was made with), and the union's
// observations shared read-only by every fit made from it.
struct JointFitSetup {
    std::vector<JointFitSeed> seeds;
    ParticlePair particles;
    ObservationList observations;
};

// Leaves in `seeds` the k that come first in seed order (in no particular order); the whole list
// when it is not longer than k; none for k = 0.
void keep_smallest_seeds(std::vector<JointFitSeed>& seeds, std::size_t k);

// The seeds of the two clouds for a union of observations; none when max_pairs is 0, the union is
// empty, either side has no particle, or no particle pair has a distance. Fails only on an epoch
// difference across time systems without the tables.
[[nodiscard]] Result<std::optional<JointFitSetup>, GroupingFailure> joint_fit_seeds(
    const HypothesisCloud& cloud_a, const HypothesisCloud& cloud_b, const CloudSpread* spread_a,
    const CloudSpread* spread_b, ObservationList observations, std::uint64_t max_pairs, double mu);

// The weighted RMS of a batch fit of the union from one seed (mean of the two particle states, in
// the a-side particle's frame, 50 iterations at most); none when the fit fails, stops at its
// iteration limit or has no weighted RMS. Seeds are independent: fits may run in parallel.
[[nodiscard]] std::optional<double> fit_seed(const JointFitSetup& setup, std::uint64_t index_a, std::uint64_t index_b);

}  // namespace velunor::estimation::uct
