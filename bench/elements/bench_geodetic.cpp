// Geodetic inversion (ITRF position to latitude, longitude, height) and the land look-up, per
// point over fixed sets that cover the globe and the heights from the ground to beyond GEO; the
// forward conversion beside the inversion for scale, and a global land mesh at 1 degree.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "elements/geodetic.hpp"
#include "elements/geodetic_grid.hpp"
#include "elements/land_mask.hpp"

namespace ve = velunor::elements;

namespace {
namespace bench_geodetic {

// Pseudo-random uniforms in [0, 1), the same sequence on every run.
struct Uniforms {
    std::uint64_t seed = 20240518;
    double operator()() {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(seed >> 11) / 9007199254740992.0;
    }
};

constexpr std::size_t kPoints = 4096;
constexpr double kPi = 3.141592653589793;

const std::vector<ve::CartesianVector>& itrf_points(double max_height) {
    static std::vector<ve::CartesianVector> low, high;
    std::vector<ve::CartesianVector>& out = max_height < 1000.0 ? low : high;
    if (out.empty()) {
        Uniforms u;
        for (std::size_t i = 0; i < kPoints; ++i) {
            out.push_back(ve::geodetic::geodetic_to_earth_fixed((u() - 0.5) * kPi, (2 * u() - 1) * kPi,
                                                                 u() * max_height));
        }
    }
    return out;
}

void BM_GeodeticInversion(benchmark::State& state) {
    const auto& points = itrf_points(static_cast<double>(state.range(0)));
    for (auto _ : state) {
        for (const auto& p : points) benchmark::DoNotOptimize(ve::geodetic::earth_fixed_to_geodetic(p));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(points.size()));
}
BENCHMARK(BM_GeodeticInversion)->Arg(100)->Arg(40000);

void BM_GeodeticForward(benchmark::State& state) {
    Uniforms u;
    std::vector<ve::geodetic::GeodeticCoordinates> sites;
    for (std::size_t i = 0; i < kPoints; ++i) sites.push_back({(u() - 0.5) * kPi, (2 * u() - 1) * kPi, u() * 100.0});
    for (auto _ : state) {
        for (const auto& s : sites) {
            benchmark::DoNotOptimize(ve::geodetic::geodetic_to_earth_fixed(s.latitude, s.longitude, s.altitude));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sites.size()));
}
BENCHMARK(BM_GeodeticForward);

void BM_LandLookup(benchmark::State& state) {
    Uniforms u;
    std::vector<std::pair<double, double>> points;
    for (std::size_t i = 0; i < kPoints; ++i) points.emplace_back((u() - 0.5) * kPi, (2 * u() - 1) * kPi);
    for (auto _ : state) {
        std::size_t land = 0;
        for (const auto& [lat, lon] : points) land += ve::land_mask::lookup(lat, lon) ? 1 : 0;
        benchmark::DoNotOptimize(land);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(points.size()));
}
BENCHMARK(BM_LandLookup);

void BM_GlobalLandMesh(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ve::GeodeticGrid::global_grid(1.0, true));
    state.SetItemsProcessed(state.iterations() * 181 * 360);
}
BENCHMARK(BM_GlobalLandMesh);

}  // namespace bench_geodetic
}  // namespace
