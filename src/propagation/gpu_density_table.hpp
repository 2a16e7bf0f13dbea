// The drag density table of the GPU batch integrator, filled on the processor: the NRLMSISE-00
// density of every satellite of a chunk at every force epoch, taken along read-back position
// samples (a drag-free preview or the previous drag pass).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "environment/atmosphere/atmosphere_model.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::gpu_density {

inline constexpr std::size_t kStartupEpochs = 41;  // force epochs before the first predict-correct step

// What the density of one force epoch needs besides the position.
struct DensityEpochContext {
    std::uint64_t has_utc = 0;  // the epoch could be converted to UTC
    double utc_mjd = 0.0;       // UTC, days plus nanoseconds / 8.64e13
    std::uint64_t has_inputs = 0;  // `inputs` holds the epoch's space weather
    bodies::atmosphere::NrlmsiseSpaceWeather inputs;
    time::ModifiedJulianDate epoch;
    // TEME to Earth-fixed rotation R, column by column: element 3k + i is R_ik.
    std::array<double, 9> rotation{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
};

// The TEME position (km) of a satellite at force epoch `epoch` from its grid samples (6 doubles
// each, position first): epoch 0 is sample 0; epochs 1 to 40 lie on the line between samples m and
// m + 1 at the Dormand-Prince stage node of stage (epoch − 1) mod 5 of step m = (epoch − 1) / 5;
// epoch 41 + k is sample 9 + k.
[[nodiscard]] std::array<double, 3> force_epoch_position(std::span<const double> satellite_samples,
                                                         std::size_t epoch) noexcept;

// The density (kg/m³) at one force epoch: 0 for a zero position, from 1500 km geodetic altitude
// up, and for a negative or NaN model value.
[[nodiscard]] double force_epoch_density(const DensityEpochContext& context, const std::array<double, 3>& teme_km,
                                         double r_eq_km, const bodies::atmosphere::AtmosphereTables& tables = {});

// Fills `table` (row s holds satellite s's densities at the force epochs of `contexts`) from the
// position samples (samples_per_sat per satellite, 6 doubles each), in parallel by row. The table
// must hold rows × contexts.size() entries and the samples rows × samples_per_sat × 6 values, with
// contexts.size() = 32 + samples_per_sat; a skipped entry (zero position, 1500 km up) is 0.
void fill_density_table(std::span<const DensityEpochContext> contexts, std::span<const double> samples,
                        std::size_t samples_per_sat, double r_eq_km, std::span<double> table,
                        const bodies::atmosphere::AtmosphereTables& tables = {});

// The same into a new table of zeros.
[[nodiscard]] std::vector<double> density_table(std::span<const DensityEpochContext> contexts,
                                                std::span<const double> samples, std::size_t samples_per_sat,
                                                double r_eq_km, const bodies::atmosphere::AtmosphereTables& tables = {});

}  // namespace velunor::propagation::gpu_density
