// Two-satellite close-approach searches over one day: the crossing pair ONEWEB-0521 / ONEWEB-0631
// of the CelesTrak "oneweb" group of 2026-05-30, each cached on a 60-second TEME grid (1,441
// knots of the library's SGP4) beforehand. The direct grid screening differences the stored knots
// (no propagation, no interpolation); the cached scan interpolates both caches on the same step
// (the second grid offset by 20 s so that the direct screening declines).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "bodies/satellite/pair_separation.hpp"
#include "elements/tle/tle.hpp"
#include "propagation/sgp4/sgp4.hpp"

namespace ve = velunor::elements;
namespace vt = velunor::time;
namespace vs = velunor::bodies::satellite;

namespace {

vt::ModifiedJulianDate at(double seconds) {
    return vt::ModifiedJulianDate::from_parts(61190, std::llround(seconds * 1e9), vt::TimeSystem::UTC);
}

ve::Ephemeris day_cache(const char* name, const char* line1, const char* line2, double t0, int count) {
    auto sgp4 = velunor::propagation::SGP4::create(ve::TLE::from_lines(line1, line2, std::string(name)).value());
    std::vector<ve::CartesianState> states;
    for (int k = 0; k < count; ++k) states.push_back(sgp4->get_state_at_epoch(at(t0 + 60.0 * k)).value());
    return *ve::Ephemeris::from_states(name, std::move(states));
}

const ve::Ephemeris& cache_a() {
    static const ve::Ephemeris e =
        day_cache("ONEWEB-0521", "1 54139U 22138AC  26150.42188308  .00000004  00000+0 -22354-4 0  9990",
                  "2 54139  87.9162 308.4944 0002051  93.2901 266.8467 13.19726195174422", 0.0, 1441);
    return e;
}
const ve::Ephemeris& cache_b(double t0, int count) {
    static const ve::Ephemeris aligned =
        day_cache("ONEWEB-0631", "1 55171U 23004AH  26150.49813091 -.00000028  00000+0 -10384-3 0  9997",
                  "2 55171  87.9164 338.9559 0001837 105.4320 254.7016 13.18687769167344", 0.0, 1441);
    static const ve::Ephemeris offset =
        day_cache("ONEWEB-0631", "1 55171U 23004AH  26150.49813091 -.00000028  00000+0 -10384-3 0  9997",
                  "2 55171  87.9164 338.9559 0001837 105.4320 254.7016 13.18687769167344", -20.0, 1442);
    return t0 == 0.0 && count == 1441 ? aligned : offset;
}

velunor::Result<ve::CartesianState, velunor::CoreError> never(const vt::ModifiedJulianDate&) {
    return velunor::Err{velunor::CoreError::generic("propagated")};
}

void BM_DirectGridScreening(benchmark::State& state) {
    const vs::PairMember a{"ONEWEB-0521", &cache_a()}, b{"ONEWEB-0631", &cache_b(0.0, 1441)};
    const auto query = [](const vt::ModifiedJulianDate& t) { return never(t); };
    for (auto _ : state) {
        auto found = vs::close_approach(a, query, b, query, at(0.0), at(86400.0), 10.0);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_DirectGridScreening)->Unit(benchmark::kMicrosecond);

void BM_CachedScan(benchmark::State& state) {
    const vs::PairMember a{"ONEWEB-0521", &cache_a()}, b{"ONEWEB-0631", &cache_b(-20.0, 1442)};
    const auto query = [](const vt::ModifiedJulianDate& t) { return never(t); };
    for (auto _ : state) {
        auto found = vs::close_approach(a, query, b, query, at(0.0), at(86400.0), 10.0);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_CachedScan)->Unit(benchmark::kMicrosecond);

}  // namespace
