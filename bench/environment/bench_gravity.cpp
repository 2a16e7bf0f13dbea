// Field evaluations per second of the spherical-harmonic gravity field at degrees 12 and 36 (one
// workspace reused, as the integrator does), beside the closed-form zonal and tide accelerations.
#include <cmath>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "environment/acceleration_functions.hpp"
#include "environment/gravity_field.hpp"
#include "environment/solid_tides.hpp"

namespace bodies = velunor::bodies;
namespace frames = velunor::frames;

namespace {
namespace bench_gravity {

// Built once and shared by the field and tide benchmarks, so the cost of making a rotation matrix
// stays out of their timings.
const frames::Matrix3 kRotation = frames::rotation_z(1.1);

// A LEO position that moves a little every evaluation, so nothing is folded away.
frames::Vector3 position_at(std::uint64_t i) {
    // The modulo is taken before scaling, so the angle stays below 6.283 rad however long the run
    // lasts. It wraps from 6.282 to 0, a jump of about 0.0012 rad and so close to an ordinary
    // step.
    const double angle = 1e-3 * static_cast<double>(i % 6283);
    // Since 0.6² + 0.8² = 1, the point stays on a circle of radius 6878 in a tilted plane at every
    // angle.
    return {6878.0 * std::cos(angle), 6878.0 * std::sin(angle) * 0.6, 6878.0 * std::sin(angle) * 0.8};
}

void BM_SphericalHarmonicField(benchmark::State& state) {
    const auto degree = static_cast<std::uint32_t>(state.range(0));
    const bodies::GravityCoefficientTable& table = bodies::egm96_table();
    // Built for the table's maximum degree rather than the requested one, so both arguments run
    // with the same workspace, and outside the loop, so its construction is not timed.
    bodies::GravityWorkspace workspace(table.max_degree);
    std::uint64_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            bodies::spherical_harmonic_acceleration(workspace, position_at(i++), kRotation, table, degree));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_SphericalHarmonicField)->Arg(12)->Arg(36);

void BM_ZonalJ2J3J4(benchmark::State& state) {
    std::uint64_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bodies::acceleration_zonal(position_at(i++), 398600.4415, 1.0826e-3, -2.53e-6,
                                                            -1.62e-6, 6378.1363));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ZonalJ2J3J4);

void BM_SolidTide(benchmark::State& state) {
    const frames::Vector3 sun{-1.2e8, 8.5e7, 3.6e7}, moon{2.5e5, -2.8e5, -1.1e5};
    std::uint64_t i = 0;
    for (auto _ : state) {
        // The deltas are recomputed on every pass although their inputs are fixed, so one item
        // costs the coefficient step plus the acceleration.
        const auto deltas = bodies::solid_tide_coefficient_deltas(sun, moon, kRotation, 6378.1363, 398600.4415,
                                                                  132712440041.27942, 4902.80011845755);
        benchmark::DoNotOptimize(bodies::solid_tide_acceleration(frames::multiply(kRotation, position_at(i++)),
                                                                 kRotation, 6378.1363, 398600.4415, deltas));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_SolidTide);

}  // namespace bench_gravity
}  // namespace
