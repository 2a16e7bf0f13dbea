// Two-satellite close-approach searches over one day, all on one thread:
//  - the crossing pair ONEWEB-0521 / ONEWEB-0631 of the CelesTrak "oneweb" group of 2026-05-30,
//    each cached on a 60-second TEME grid (1,441 knots of the library's SGP4) beforehand. The
//    direct grid screening differences the stored knots (no propagation, no interpolation); the
//    cached scan interpolates both caches on its range-rate step (the second grid offset by 20 s so
//    that the direct screening declines);
//  - the general scan of ONEWEB-0012 (44057) and ONEWEB-0718 (56081) over the day without caches:
//    working copies of both satellites, SGP4 at every 60-s sample and in every refined bracket
//    (their 3.67 km approach at 05:21:06.6 UTC lies between samples);
//  - the grid screening behind the catalog screens: every pair of the whole "oneweb" group (651
//    sets, tests/data/constellation/oneweb_2026-05-30.tle) on 300-s TEME arrays over the day, as
//    the constellation screens cache them, with each member's segment balls taken once.
// Measured 2026-12-15 on a shared machine (load average 10-14): the general scan 0.71 ms per pair
// and day; the catalog grid screening 1.83 G instructions under callgrind (1.89 G with the former
// velocity-at-the-ends reach bound, which missed segments whose relative velocity turns).
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "objects/satellite/pair_search.hpp"
#include "objects/satellite/pair_separation.hpp"
#include "elements/tle/tle.hpp"
#include "propagation/sgp4/sgp4.hpp"

namespace ve = velunor::elements;
namespace vt = velunor::time;
namespace vs = velunor::bodies::satellite;

namespace {
namespace bench_pair_separation {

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

void BM_GeneralScanDay(benchmark::State& state) {
    const auto satellite = [](const char* name, const char* line1, const char* line2) {
        return velunor::bodies::Satellite::from_tle(ve::TLE::from_lines(line1, line2, std::string(name)).value());
    };
    const auto a = satellite("ONEWEB-0012", "1 44057U 19010A   26150.62188196  .00000034  00000+0  55930-4 0  9998",
                             "2 44057  87.9109 232.2723 0002248  90.2190 269.9198 13.16593746349256");
    const auto b = satellite("ONEWEB-0718", "1 56081U 23043AM  26150.39426780 -.00000052  00000+0 -17086-3 0  9998",
                             "2 56081  87.8996 262.7466 0001973 115.9743 244.1591 13.15550506154098");
    for (auto _ : state) {
        auto found = vs::get_close_approach(a, b, at(0.0), at(86400.0), 10.0);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_GeneralScanDay)->Unit(benchmark::kMillisecond);

// One member's 300-s TEME arrays over the day and the balls of its segments.
struct GridMember {
    std::string id;
    std::vector<velunor::frames::Vector3> positions, velocities;
    vs::SegmentBalls balls;
};

const std::vector<GridMember>& oneweb_catalog() {
    static const std::vector<GridMember> members = [] {
        std::ifstream in(VELUNOR_SOURCE_DIR "tests/data/constellation/oneweb_2026-05-30.tle", std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        std::vector<GridMember> out;
        for (std::size_t k = 0; k + 2 < lines.size(); k += 3) {
            auto sgp4 = velunor::propagation::SGP4::create(ve::TLE::from_lines(lines[k + 1], lines[k + 2]).value());
            GridMember m;
            m.id = lines[k + 1].substr(2, 5);
            for (int j = 0; j <= 288; ++j) {
                const auto s = sgp4->get_state_at_epoch(at(300.0 * j)).value();
                m.positions.push_back(s.position.inner);
                m.velocities.push_back(s.velocity->inner);
            }
            m.balls = vs::segment_balls(m.positions, m.velocities, 300.0);
            out.push_back(std::move(m));
        }
        return out;
    }();
    return members;
}

void BM_CatalogGridScreening(benchmark::State& state) {
    const std::vector<GridMember>& members = oneweb_catalog();
    std::size_t pairs = 0, found = 0;
    for (auto _ : state) {
        found = 0;
        for (std::size_t i = 0; i < members.size(); ++i) {
            const vs::GridSampleSet a{members[i].id, members[i].positions, members[i].velocities, &members[i].balls};
            for (std::size_t j = i + 1; j < members.size(); ++j) {
                const vs::GridSampleSet b{members[j].id, members[j].positions, members[j].velocities,
                                          &members[j].balls};
                found += vs::grid_close_approach(a, b, 300.0, at(0.0), 10.0).has_value();
            }
        }
        pairs += members.size() * (members.size() - 1) / 2;
    }
    state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kIsRate);
    state.counters["approaches"] = static_cast<double>(found);
}
BENCHMARK(BM_CatalogGridScreening)->Unit(benchmark::kMillisecond);

}  // namespace bench_pair_separation
}  // namespace
