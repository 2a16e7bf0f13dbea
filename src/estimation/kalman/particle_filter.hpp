// The sequential bootstrap particle filter: a cloud of weighted Cartesian particles [x, y, z, vx,
// vy, vz] (TEME, km, km/s), forecast by numerical propagation plus discrete process noise,
// reweighted by the Gaussian likelihood of each observation with a tempering exponent that keeps
// the effective sample size at N/2 or above, and resampled from a regularised kernel density
// (equinoctial elements, Cartesian fallback) when the effective sample size falls below N/2.
//
// Every random draw comes from a stream opened from `seed` and `stream_counter`
// (kalman_common::open_member_stream) and consumed on the calling thread, so equal records give
// bit-identical results on any number of threads. A failed forecast or update leaves the cloud,
// the weights and the epoch as they were (only the stream counter may have advanced).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "objects/satellite/satellite.hpp"
#include "core/result.hpp"
#include "elements/covariance_matrix.hpp"
#include "elements/estimation_kinds.hpp"
#include "elements/observation.hpp"
#include "estimation/process_noise.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation {

struct ParticleFilterCore {
    bodies::Satellite a_priori;
    std::optional<double> innovation_gate_chi_squared;
    std::vector<Observation> observations;
    ProcessNoise process_noise = ProcessNoise::default_cartesian();
    std::vector<double> weights;
    std::vector<std::string> accepted_observation_ids;
    std::vector<std::string> rejected_observation_ids;
    std::optional<std::vector<std::vector<double>>> cloud;
    std::optional<time::ModifiedJulianDate> epoch;
    double measurement_noise_scale = 1.0;
    std::uint64_t num_particles = 1000;
    std::uint64_t seed = 0x50617274466C7472ull;  // "PartFltr"
    std::uint64_t stream_counter = 0;
    ResamplingStrategy resampling_strategy = ResamplingStrategy::Systematic;
};

// A failure of the filter: its text, and whether it is a cloud that could not be allocated (the
// Python layer raises MemoryError for those, ValueError otherwise).
struct ParticleFilterError {
    std::string text;
    bool out_of_memory = false;
};

namespace particle_filter {

using Particle = std::vector<double>;
using Cloud = std::vector<Particle>;

inline constexpr double kHillRadius = 1496558.5;       // km
inline constexpr double kMinimumNoiseStep = 1e-9;       // s
inline constexpr std::size_t kMaximumPasses = 32;

// The starting state of the next stream of the filter; advances `stream_counter`.
[[nodiscard]] std::uint64_t open_stream(ParticleFilterCore& filter) noexcept;

// Cloud statistics (never fail; mismatched counts select the documented fallbacks).
[[nodiscard]] std::vector<double> normalize_weights(std::span<const double> weights, std::size_t n);
[[nodiscard]] std::vector<double> weighted_mean(const Cloud& vectors, std::span<const double> weights);
[[nodiscard]] DenseMatrix weighted_covariance(const Cloud& vectors, std::span<const double> weights,
                                              std::span<const double> mean);
[[nodiscard]] double effective_sample_size(std::span<const double> weights) noexcept;
[[nodiscard]] double weighted_median(std::span<const double> values, std::span<const double> weights);
[[nodiscard]] DenseMatrix robust_covariance(const Cloud& vectors, std::span<const double> weights,
                                            const DenseMatrix& covariance);
[[nodiscard]] std::vector<double> shrink_factors(const DenseMatrix& p, const DenseMatrix& k, double h);
// The kernel bandwidth (4 / (d + 2))^(1 / (d + 4)) · N^(−1 / (d + 4)).
[[nodiscard]] double bandwidth(std::size_t d, std::size_t n) noexcept;

// N indices drawn from the weights by the filter's strategy, from one stream opened here.
[[nodiscard]] std::vector<std::size_t> resample_indices(ParticleFilterCore& filter, std::span<const double> weights,
                                                        std::size_t n);
// A new cloud of N equally weighted particles: resampled indices, then the shrink-and-jitter
// kernel (equinoctial at the filter's epoch, else Cartesian, else unmoved copies). Opens one or
// two streams; never fails.
[[nodiscard]] Cloud resample_and_regularize(ParticleFilterCore& filter, const Cloud& cloud,
                                            std::span<const double> weights, const DenseMatrix& covariance,
                                            std::size_t n);

[[nodiscard]] std::vector<double> mask_failed_weights(std::span<const double> weights, const std::vector<bool>& valid);
[[nodiscard]] std::vector<double> tempered_weights(std::span<const double> weights,
                                                   std::span<const double> log_likelihoods, double beta);

// Brings the cloud to `target` (drawing the prior cloud first when there is none) and adds
// process noise over the step.
[[nodiscard]] Status<ParticleFilterError> forecast(ParticleFilterCore& filter, const time::ModifiedJulianDate& target);

// The measurement update at the cloud's epoch with an observation already in TEME: true when it
// passed the gate and was assimilated, false when the gate rejected it.
[[nodiscard]] Result<bool, std::string> update(ParticleFilterCore& filter, const Observation& observation);

// The a priori carrying the weighted-mean state at the cloud epoch and the weighted covariance
// (Inertial TEME). "filter has not processed any observation" without a cloud.
[[nodiscard]] Result<bodies::Satellite, std::string> current_estimate(const ParticleFilterCore& filter);

// The weighted covariance of the cloud about its weighted mean, as a TEME CovarianceMatrix.
[[nodiscard]] Result<CovarianceMatrix, std::string> covariance(const ParticleFilterCore& filter);

// The stored observations prepared (TEME, epoch order), the record reset, each observation
// forecast to and assimilated; the prepared list then replaces the stored one. "no observations
// to process" for none.
[[nodiscard]] Result<bodies::Satellite, ParticleFilterError> solve(ParticleFilterCore& filter);

// One more observation on the current cloud: its TEME copy, a forecast to its epoch, the update.
[[nodiscard]] Result<bool, ParticleFilterError> process_observation(ParticleFilterCore& filter,
                                                                    const Observation& observation);

}  // namespace particle_filter
}  // namespace velunor::estimation
