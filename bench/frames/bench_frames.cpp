// Costs of the frame rotations: the IAU 2006/2000A series, and the GCRS-to-ITRS matrix computed
// afresh against taken from the per-thread memo.
#include <cstdint>

#include <benchmark/benchmark.h>

#include "frames/cio.hpp"

namespace cio = velunor::frames::cio;

namespace {
namespace bench_frames {

constexpr double kMjdTt = 60370.5003725;
constexpr double kMjdUt1 = 60370.4995718;
constexpr double kXp = 5.454e-7, kYp = 1.983e-6, kDx = 1.5e-9, kDy = -5.8e-10;

void BM_Xy06(benchmark::State& state) {
    double mjd = kMjdTt;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cio::xy06(mjd));
        mjd += 1e-3;
    }
}
BENCHMARK(BM_Xy06);

void BM_Nutation2000B(benchmark::State& state) {
    double mjd = kMjdTt;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cio::nutation(mjd, cio::ModelCode::Speed));
        mjd += 1e-3;
    }
}
BENCHMARK(BM_Nutation2000B);

// A new TT every call: both memos miss, the full series run each time.
void BM_GcrsToItrsPrecisionUncached(benchmark::State& state) {
    double mjd = kMjdTt;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            cio::gcrs_to_itrs_matrix(mjd, mjd - 8e-4, kXp, kYp, kDx, kDy, cio::ModelCode::Precision));
        mjd += 1e-3;
    }
}
BENCHMARK(BM_GcrsToItrsPrecisionUncached);

// The same inputs every call: the outer memo hits.
void BM_GcrsToItrsPrecisionMemoHit(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            cio::gcrs_to_itrs_matrix(kMjdTt, kMjdUt1, kXp, kYp, kDx, kDy, cio::ModelCode::Precision));
    }
}
BENCHMARK(BM_GcrsToItrsPrecisionMemoHit);

// The same TT with a new UT1 every call: the outer memo misses, the celestial-to-intermediate memo hits.
void BM_GcrsToItrsPrecisionInnerHit(benchmark::State& state) {
    double ut1 = kMjdUt1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cio::gcrs_to_itrs_matrix(kMjdTt, ut1, kXp, kYp, kDx, kDy, cio::ModelCode::Precision));
        ut1 += 1e-9;
    }
}
BENCHMARK(BM_GcrsToItrsPrecisionInnerHit);

void BM_GcrsToItrsSpeedUncached(benchmark::State& state) {
    double mjd = kMjdTt;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cio::gcrs_to_itrs_matrix_speed(mjd, mjd - 8e-4, kXp, kYp, kDx, kDy));
        mjd += 1e-3;
    }
}
BENCHMARK(BM_GcrsToItrsSpeedUncached);

}  // namespace bench_frames
}  // namespace
