// The Monte Carlo probability of collision: random pairs of states drawn from the two covariances,
// carried through the encounter by straight-line relative motion or two-body motion of both
// bodies, counted when their minimum separation is within the combined hard-body radius.
//
// The estimate is a pure function of its inputs: the samples are cut into chunks of 65,536, chunk k
// runs its own SplitMix64 stream seeded by the (k + 1)-th SplitMix64 output of the user seed, and
// integer hit counts are summed, so the result is the same for every number of pool threads.
// Nothing is allocated per sample.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/covariance_matrix.hpp"
#include "events/collision_probability/pc_records.hpp"

namespace velunor::events::probability_of_collision {

inline constexpr std::uint64_t kChunkSamples = 65'536;
// The largest sample counts an estimate accepts, per motion model, so that a call ends within a
// few minutes even on one core. Measured on one core of the shared 8-core development machine
// under load: about 105 ns per LinearRelative sample and 16 us per TwoBody sample (which
// propagates both bodies 66 to 130 times), so 2^31 (2.1e9) and 2^24 (1.7e7) samples take about
// 225 s and 270 s there, and less with every further pool thread. Ctrl-C stops a run at any point.
inline constexpr std::uint64_t kMaxLinearRelativeSamples = std::uint64_t{1} << 31;
inline constexpr std::uint64_t kMaxTwoBodySamples = std::uint64_t{1} << 24;

using Mat6 = std::array<double, 36>;  // column-major

struct MonteCarloEncounter {
    Mat6 cov_a{};
    Mat6 cov_b{};
    std::array<double, 3> position_a{};
    std::array<double, 3> position_b{};
    std::array<double, 3> velocity_a{};
    std::array<double, 3> velocity_b{};
    double hard_body_radius = 0.0;  // km
};

// SplitMix64 with its published constants.
struct SplitMix64 {
    std::uint64_t state;

    static constexpr std::uint64_t mix(std::uint64_t z) noexcept {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    std::uint64_t next() noexcept {
        state += 0x9E3779B97F4A7C15ULL;
        return mix(state);
    }
    // The top 53 bits as a double in [0, 1).
    double uniform() noexcept { return static_cast<double>(next() >> 11) * 1.1102230246251565e-16; }
    // Box-Muller, cosine branch; the pair is redrawn while its first uniform is <= 1e-300.
    double normal() noexcept;
};

// The seed of chunk k: the (k + 1)-th output of a SplitMix64 generator started at `seed`.
[[nodiscard]] constexpr std::uint64_t chunk_seed(std::uint64_t seed, std::uint64_t chunk) noexcept {
    return SplitMix64::mix(seed + (chunk + 1) * 0x9E3779B97F4A7C15ULL);
}

// The leading 6 x 6 block of a covariance of at least 6 x 6, column-major.
[[nodiscard]] Mat6 leading_block6(const estimation::CovarianceMatrix& covariance) noexcept;

// The estimate for two states at TCA (velocities required), their leading 6 x 6 covariances and
// the combined hard-body radius [km]. Non-finite values are refused with the analytic method's
// texts: "relative state contains non-finite components" for either state, "combined covariance
// contains non-finite components" for the blocks the motion model samples.
[[nodiscard]] Result<MonteCarloPcResult, std::string> monte_carlo_probability_of_collision(
    const elements::CartesianState& state_a, const elements::CartesianState& state_b, const Mat6& cov_a,
    const Mat6& cov_b, double hard_body_radius, const MonteCarloPcSettings& settings);

// Hit counts of the two samplers.
[[nodiscard]] Result<std::uint64_t, std::string> monte_carlo_linear_relative(const MonteCarloEncounter& encounter,
                                                                             std::uint64_t samples,
                                                                             std::uint64_t seed);
[[nodiscard]] Result<std::uint64_t, std::string> monte_carlo_two_body(const MonteCarloEncounter& encounter,
                                                                      const MonteCarloPcSettings& settings);

// How far a TwoBody draw strays from its orbit: the largest position sigma [km] of a covariance, the
// orbit radius [km] at TCA and the offset (3 sigma)^2 / (2 r) [km] of a 3-sigma draw along the
// tangent from the curved orbit. The TwoBody sampler applies while the offset of both objects stays
// within the combined hard-body radius; past it the run logs a warning with these numbers. None for
// a block that is not finite or a position at the origin.
struct CurvatureOffset {
    double sigma = 0.0;
    double radius = 0.0;
    double offset = 0.0;
};
[[nodiscard]] std::optional<CurvatureOffset> two_body_curvature_offset(const Mat6& covariance,
                                                                       const std::array<double, 3>& position) noexcept;

// Wilson score interval of hits / samples at a confidence level, clamped to [0, 1].
[[nodiscard]] std::pair<double, double> confidence_interval(std::uint64_t hits, std::uint64_t samples,
                                                            double confidence_level) noexcept;

// Φ⁻¹(p) by Acklam's rational approximation (no refinement step); ∓∞ outside (0, 1).
[[nodiscard]] double inverse_normal(double p) noexcept;

}  // namespace velunor::events::probability_of_collision
