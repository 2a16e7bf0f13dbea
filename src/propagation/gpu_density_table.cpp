/*
 * Turns sampled satellite trajectories into a table of drag densities, one row per satellite and
 * one column per force epoch. For each entry a position is picked or interpolated from the
 * samples, rotated to the Earth-fixed frame and passed to the NRLMSISE-00 model. Rows are filled
 * in parallel and share only read-only inputs, so the epoch contexts must be complete before the
 * fill starts.
 */
#include "propagation/gpu_density_table.hpp"

#include <algorithm>
#include <cmath>

#include "environment/atmosphere/nrlmsise/nrlmsise00_density.hpp"
#include "core/thread_pool.hpp"

namespace velunor::propagation::gpu_density {
namespace {

// The stage nodes of the Dormand-Prince 5(4) start-up steps.
constexpr std::array<double, 5> kStageFraction{0.2, 0.3, 0.8, 0.8888888888888888, 1.0};
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kOneMinusE2 = 0.9933056200098587;  // WGS 84
constexpr double kE2 = 0.0066943799901413165;

}  // namespace

std::array<double, 3> force_epoch_position(std::span<const double> satellite_samples, std::size_t epoch) noexcept {
    const auto sample = [&](std::size_t m) {
        return std::array<double, 3>{satellite_samples[6 * m], satellite_samples[6 * m + 1], satellite_samples[6 * m + 2]};
    };
    if (epoch == 0) return sample(0);
    // Eight start-up steps of five stages each. Epoch 7 gives m = 1 and f = 0.3, three tenths of
    // the way from sample 1 to sample 2; epoch 40 lands on sample 8.
    if (epoch < kStartupEpochs) {
        const std::size_t m = (epoch - 1) / 5;
        const double f = kStageFraction[(epoch - 1) % 5];
        const auto a = sample(m);
        const auto b = sample(m + 1);
        return {a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1]), a[2] + f * (b[2] - a[2])};
    }
    return sample(epoch - kStartupEpochs + 9);
}

double force_epoch_density(const DensityEpochContext& context, const std::array<double, 3>& r, double r_eq_km,
                           const bodies::atmosphere::AtmosphereTables& tables) {
    // A zero vector has no direction, and sin_phi below would divide by zero.
    if (r[0] * r[0] + r[1] * r[1] + r[2] * r[2] == 0.0) return 0.0;
    const auto& m = context.rotation;
    std::array<double, 3> ef{};
    // The rotation is stored by columns, so row i is read at i, 3 + i and 6 + i.
    for (std::size_t i = 0; i < 3; ++i) ef[i] = m[i] * r[0] + m[3 + i] * r[1] + m[6 + i] * r[2];
    const double norm = std::sqrt(ef[0] * ef[0] + ef[1] * ef[1] + ef[2] * ef[2]);
    const double sin_phi = ef[2] / norm;
    // Height above the ellipsoid along the geocentric radius: the root is 1 at the equator, giving
    // r_eq_km, and about 0.99665 at the poles.
    const double h = norm - r_eq_km * std::sqrt(kOneMinusE2 / (1.0 - kE2 * (1.0 - sin_phi * sin_phi)));
    // The negated test also stops a NaN height before the model is called.
    if (!(h < 1500.0)) return 0.0;

    bodies::atmosphere::AtmosphereContext query;
    query.position = ef;
    if (context.has_utc != 0) query.mjd_utc = context.utc_mjd;
    if (context.has_inputs != 0) query.nrlmsise_inputs = context.inputs;
    query.epoch = context.epoch;
    query.altitude = h;
    query.latitude = std::asin(std::clamp(sin_phi, -1.0, 1.0)) * kRadToDeg;
    query.longitude = std::atan2(ef[1], ef[0]) * kRadToDeg;
    query.use_space_weather = true;
    const double rho = bodies::atmosphere::nrlmsise00_density(query, tables);
    return rho > 0.0 ? rho : 0.0;  // a negative or NaN density gives 0
}

void fill_density_table(std::span<const DensityEpochContext> contexts, std::span<const double> samples,
                        std::size_t samples_per_sat, double r_eq_km, std::span<double> table,
                        const bodies::atmosphere::AtmosphereTables& tables) {
    const std::size_t epochs = contexts.size();
    // The sizes must agree so that the last epoch reads the last sample: 100 samples need 132
    // epochs, and epoch 131 reads sample 99. On a mismatch the table is left as it was.
    if (epochs == 0 || samples_per_sat < 9 || epochs + 9 != samples_per_sat + kStartupEpochs) return;
    // The smaller count wins, so neither a short table nor a short sample list is overrun.
    const std::size_t rows = std::min(table.size() / epochs, samples.size() / (6 * samples_per_sat));
    core::parallel_for(rows, [&](std::size_t s) {
        const std::span<const double> mine = samples.subspan(s * samples_per_sat * 6, samples_per_sat * 6);
        for (std::size_t j = 0; j < epochs; ++j) {
            table[s * epochs + j] = force_epoch_density(contexts[j], force_epoch_position(mine, j), r_eq_km, tables);
        }
    });
}

std::vector<double> density_table(std::span<const DensityEpochContext> contexts, std::span<const double> samples,
                                  std::size_t samples_per_sat, double r_eq_km,
                                  const bodies::atmosphere::AtmosphereTables& tables) {
    // Zero samples per satellite would divide by zero, so it yields an empty table.
    const std::size_t rows = samples_per_sat == 0 ? 0 : samples.size() / (6 * samples_per_sat);
    // These zeros are what the caller gets when fill_density_table rejects the sizes.
    std::vector<double> table(rows * contexts.size(), 0.0);
    fill_density_table(contexts, samples, samples_per_sat, r_eq_km, table, tables);
    return table;
}

}  // namespace velunor::propagation::gpu_density
