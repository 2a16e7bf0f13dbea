// The stochastic ensemble Kalman filter: an equally weighted ensemble of Cartesian TEME member
// vectors [x, y, z, vx, vy, vz] (then the drag and SRP coefficients when estimated), forecast by
// propagating every member, perturbing it with process noise and inflating the spread, and
// updated with perturbed observations through a gain formed in equinoctial elements (Cartesian
// when a member has no equinoctial form).
//
// Random streams: stream k (k counting the streams opened since construction or the last solve)
// starts at mix(seed + (k + 1)·γ), the SplitMix64 output number k + 1 of `seed`; every draw is made
// on the calling thread, member propagation and residuals run on the pool in member order, so
// results are bit-identical for any thread count.
//
// A failed forecast or update leaves members, epoch, the id lists and the last_ values as they
// were (only the stream counter may have advanced); the next step goes on from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "objects/satellite/satellite.hpp"
#include "core/result.hpp"
#include "elements/covariance_matrix.hpp"
#include "elements/observation.hpp"
#include "estimation/process_noise.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation {

using EnsembleMember = std::vector<double>;

// The failure of an ensemble operation: a message (ValueError at the boundary), or an ensemble
// that cannot be held in memory (MemoryError naming the member count).
struct EnsembleFilterError {
    std::string text;
    bool out_of_memory = false;

    [[nodiscard]] const std::string& display() const noexcept { return text; }
    bool operator==(const EnsembleFilterError&) const = default;
};

struct EnsembleKalmanFilterCore {
    bodies::Satellite a_priori;
    std::vector<Observation> observations;
    std::optional<double> innovation_gate_chi_squared;
    std::optional<double> last_innovation_chi_squared;
    std::optional<std::uint64_t> last_measurement_dimension;
    std::optional<bool> last_update_accepted;
    ProcessNoise process_noise = ProcessNoise::default_cartesian();
    std::vector<std::string> accepted_observation_ids;
    std::vector<std::string> rejected_observation_ids;
    std::optional<std::vector<EnsembleMember>> members;
    std::optional<time::ModifiedJulianDate> epoch;
    double measurement_noise_scale = 1.0;
    std::uint64_t ensemble_size = 100;
    std::uint64_t seed = 0x456E4B4653656564ull;  // "EnKFSeed"
    double inflation = 1.0;
    std::uint64_t stream_counter = 0;
    bool estimate_drag = false;
    bool estimate_srp = false;
};

namespace ensemble_kalman_filter {

inline constexpr const char* kNoCartesianState = "a_priori must have a cartesian_state to initialize the Kalman filter";
inline constexpr const char* kNotProcessed = "filter has not processed any observation";

// A record around copies of the arguments; refuses an a priori without a Cartesian state.
[[nodiscard]] Result<EnsembleKalmanFilterCore, std::string> create(std::vector<Observation> observations,
                                                                   bodies::Satellite a_priori);

// The state of the next stream: mix(seed + (k + 1)·γ) with k = stream_counter, which advances.
[[nodiscard]] std::uint64_t open_stream(EnsembleKalmanFilterCore& filter) noexcept;

// Component-wise average (empty list → empty vector).
[[nodiscard]] std::vector<double> ensemble_mean(const std::vector<EnsembleMember>& vectors);
// Σ (xᵢ − m)(xᵢ − m)ᵀ / (N − 1), symmetrised, row-major n × n; zero for fewer than two vectors.
[[nodiscard]] DenseMatrix sample_covariance(const std::vector<EnsembleMember>& vectors,
                                            const std::vector<double>& mean);
[[nodiscard]] std::vector<double> zero_vector(std::size_t m);

// Brings the ensemble to `target`: draws the prior ensemble when there is none, else propagates
// every member; then process noise (|Δt| > 1e-9 s) and inflation.
[[nodiscard]] Status<EnsembleFilterError> forecast(EnsembleKalmanFilterCore& filter,
                                                   const time::ModifiedJulianDate& target);

// The perturbed-observation update with an observation already in TEME: true when assimilated,
// false when the gate rejected it (ensemble unchanged, no stream opened).
[[nodiscard]] Result<bool, EnsembleFilterError> update(EnsembleKalmanFilterCore& filter,
                                                       const Observation& observation);

// The ensemble mean as a copy of the a priori at `epoch` with the sample covariance attached
// (Inertial TEME).
[[nodiscard]] Result<bodies::Satellite, std::string> current_estimate(const EnsembleKalmanFilterCore& filter);
// The sample covariance of the members as Inertial TEME.
[[nodiscard]] Result<CovarianceMatrix, std::string> covariance(const EnsembleKalmanFilterCore& filter);

// The class's driving calls: TEME copy, forecast to its epoch, update.
[[nodiscard]] Result<bool, EnsembleFilterError> process_observation(EnsembleKalmanFilterCore& filter,
                                                                    const Observation& observation);
// Prepares the stored observations, resets the run and processes each in epoch order; the
// current estimate after the last.
[[nodiscard]] Result<bodies::Satellite, EnsembleFilterError> solve(EnsembleKalmanFilterCore& filter);

}  // namespace ensemble_kalman_filter
}  // namespace velunor::estimation
