#include "estimation/uct/joint_fit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "objects/satellite/satellite.hpp"
#include "core/thread_pool.hpp"
#include "elements/cartesian.hpp"
#include "estimation/uct/statistical_scorers.hpp"

namespace velunor::estimation::uct {
namespace {

// 4 × max_pairs, saturating.
[[nodiscard]] std::size_t seed_count(std::uint64_t max_pairs) noexcept {
    constexpr std::uint64_t kMax = std::numeric_limits<std::size_t>::max();
    const std::uint64_t k = max_pairs > kMax / 4 ? kMax : max_pairs * 4;
    return static_cast<std::size_t>(k);
}

// The particles and spreads of both sides, for the row search.
struct SeedSides {
    std::span<const PropagatedParticle> a, b;
    std::span<const ParticleSpread> spreads_a, spreads_b;
};

// Appends the candidates of row i to `buffer`, trimming it to the k best whenever it reaches 2k.
// After a trim the k-th smallest distance kept is a ceiling: a pair whose lower bound (spread
// trace, then position block) already exceeds it cannot enter the k best, and is not factorised.
void search_row(const SeedSides& sides, std::size_t i, std::size_t k, std::vector<JointFitSeed>& buffer,
                double& ceiling) {
    const std::size_t limit = k > std::numeric_limits<std::size_t>::max() / 2 ? k : 2 * k;
    const PropagatedParticle& p = sides.a[i];
    const ParticleSpread& sp = sides.spreads_a[i];
    for (std::size_t j = 0; j < sides.b.size(); ++j) {
        const PropagatedParticle& q = sides.b[j];
        const ParticleSpread& sq = sides.spreads_b[j];
        if (std::isfinite(ceiling) && sp.positive_definite && sq.positive_definite &&
            p.reference_frame == q.reference_frame) {
            const double dx = p.state[0] - q.state[0], dy = p.state[1] - q.state[1], dz = p.state[2] - q.state[2];
            if (dx * dx + dy * dy + dz * dz > ceiling * (sp.trace + sq.trace)) continue;
            if (position_block_bound(p, q) > ceiling) continue;
        }
        const auto distance = particle_pair_distance(p, q);
        if (!distance) continue;
        buffer.push_back({*distance, i, j});
        if (buffer.size() >= limit) {
            keep_smallest_seeds(buffer, k);
            ceiling = 0.0;
            for (const auto& seed : buffer) ceiling = std::max(ceiling, seed.distance);
        }
    }
}

}  // namespace

bool seed_precedes(const JointFitSeed& a, const JointFitSeed& b) noexcept {
    if (a.distance != b.distance) return a.distance < b.distance;
    if (a.index_a != b.index_a) return a.index_a < b.index_a;
    return a.index_b < b.index_b;
}

void keep_smallest_seeds(std::vector<JointFitSeed>& seeds, std::size_t k) {
    if (seeds.size() <= k) return;
    if (k == 0) {
        seeds.clear();
        return;
    }
    std::nth_element(seeds.begin(), seeds.begin() + static_cast<std::ptrdiff_t>(k - 1), seeds.end(), seed_precedes);
    seeds.resize(k);
}

Result<std::optional<JointFitSetup>, GroupingFailure> joint_fit_seeds(
    const HypothesisCloud& cloud_a, const HypothesisCloud& cloud_b, const CloudSpread* spread_a,
    const CloudSpread* spread_b, ObservationList observations, std::uint64_t max_pairs, double mu) {
    // 1. Nothing to fit.
    if (max_pairs == 0 || !observations || observations->empty()) return std::optional<JointFitSetup>{};
    // 2. Both clouds at their common epoch.
    auto pair = propagate_pair_to_common_epoch(cloud_a, spread_a, cloud_b, spread_b, mu);
    if (!pair) return Err{std::move(pair).error()};
    const auto a = pair->a.particles();
    const auto b = pair->b.particles();
    if (a.empty() || b.empty()) return std::optional<JointFitSetup>{};
    std::vector<ParticleSpread> computed_a;
    std::vector<ParticleSpread> computed_b;
    const SeedSides sides{a, b, side_spreads(pair->a, computed_a), side_spreads(pair->b, computed_b)};
    // 3.-4. The K closest particle pairs, by bounded partial selection.
    const std::size_t k = seed_count(max_pairs);
    std::vector<JointFitSeed> seeds;
    // Either factor beyond the threshold divided by the other already makes the product reach it.
    const bool parallel = a.size() >= (kJointFitParallelPairs + b.size() - 1) / b.size();
    if (!parallel) {
        double ceiling = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < a.size(); ++i) search_row(sides, i, k, seeds, ceiling);
        keep_smallest_seeds(seeds, k);
    } else {
        std::vector<std::vector<JointFitSeed>> rows(a.size());
        core::parallel_for(a.size(), [&](std::size_t i) {
            double ceiling = std::numeric_limits<double>::infinity();
            search_row(sides, i, k, rows[i], ceiling);
            keep_smallest_seeds(rows[i], k);
        });
        for (auto& row : rows) {
            seeds.insert(seeds.end(), row.begin(), row.end());
            keep_smallest_seeds(seeds, k);
        }
    }
    // 5. Seed order.
    if (seeds.empty()) return std::optional<JointFitSetup>{};
    std::sort(seeds.begin(), seeds.end(), seed_precedes);
    JointFitSetup setup{std::move(seeds), std::move(*pair), std::move(observations)};
    return std::optional<JointFitSetup>(std::move(setup));
}

std::optional<double> fit_seed(const JointFitSetup& setup, std::uint64_t index_a, std::uint64_t index_b) {
    const auto a = setup.particles.a.particles();
    const auto b = setup.particles.b.particles();
    if (index_a >= a.size() || index_b >= b.size() || !setup.observations) return std::nullopt;
    const PropagatedParticle& p = a[static_cast<std::size_t>(index_a)];
    const PropagatedParticle& q = b[static_cast<std::size_t>(index_b)];
    // 1. The mean of the two states at the common epoch, in the a-side particle's frame.
    elements::CartesianState start;
    start.epoch = setup.particles.epoch;
    start.reference_frame = p.reference_frame;
    start.position = {
        {(p.state[0] + q.state[0]) / 2.0, (p.state[1] + q.state[1]) / 2.0, (p.state[2] + q.state[2]) / 2.0}};
    start.velocity = elements::CartesianVector{
        {(p.state[3] + q.state[3]) / 2.0, (p.state[4] + q.state[4]) / 2.0, (p.state[5] + q.state[5]) / 2.0}};
    // 2.-3. A default satellite on that state, fitted to the union.
    const bodies::Satellite a_priori = bodies::Satellite{}.with_cartesian_state(start);
    BatchLeastSquares solver = BatchLeastSquares::create(setup.observations, a_priori);
    solver.max_iterations = kJointFitMaxIterations;
    solver.reset();
    // 4. A failed fit, or one that ran into its iteration limit, gives nothing.
    const auto solved = solver.solve();
    if (!solved.ok()) return std::nullopt;
    if (solver.termination_reason == BLSTerminationReason::IterationLimit) return std::nullopt;
    return solver.weighted_rms;
}

}  // namespace velunor::estimation::uct
