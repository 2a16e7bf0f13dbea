// Ephemeris lookups per second on one thread: the state and the position at epochs spread over a
// day of one-minute knots, on the uniform grid (constant time) and by binary search (the same
// knots with one step broken), with velocities and accelerations (the quintic rule).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "elements/ephemeris/ephemeris.hpp"

namespace {
namespace bench_ephemeris {

using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::elements::Ephemeris;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;

constexpr int kKnots = 1441;  // one day at 60 s
constexpr int kQueries = 4096;

const ModifiedJulianDate kStart{60000, 0, velunor::time::TimeSystem::UTC};

// A circular orbit of 7000 km radius sampled every minute.
Ephemeris day_of_knots(bool uniform) {
    std::vector<CartesianState> states;
    const double n = 2.0 * M_PI / 5828.5;
    for (int k = 0; k < kKnots; ++k) {
        const double t = 60.0 * k + (!uniform && k == kKnots / 2 ? 1.0 : 0.0);
        CartesianState s;
        s.epoch = velunor::time::add_span(kStart, TimeSpan::from_seconds(t));
        s.position = CartesianVector{{7000.0 * std::cos(n * t), 7000.0 * std::sin(n * t), 0.0}};
        s.velocity = CartesianVector{{-7000.0 * n * std::sin(n * t), 7000.0 * n * std::cos(n * t), 0.0}};
        s.acceleration = CartesianVector{{-7000.0 * n * n * std::cos(n * t), -7000.0 * n * n * std::sin(n * t), 0.0}};
        states.push_back(s);
    }
    return *Ephemeris::from_states("bench", std::move(states));
}

std::vector<ModifiedJulianDate> query_epochs() {
    std::vector<ModifiedJulianDate> out;
    for (int i = 0; i < kQueries; ++i) {
        out.push_back(velunor::time::add_span(kStart, TimeSpan::from_seconds(86400.0 * (i + 0.37) / kQueries)));
    }
    return out;
}

template <bool Uniform, bool PositionOnly>
void BM_EphemerisLookup(benchmark::State& state) {
    const Ephemeris e = day_of_knots(Uniform);
    const std::vector<ModifiedJulianDate> queries = query_epochs();
    for (auto _ : state) {
        for (const ModifiedJulianDate& t : queries) {
            if constexpr (PositionOnly) {
                benchmark::DoNotOptimize(e.position_at_epoch(t));
            } else {
                benchmark::DoNotOptimize(e.get_state_at_epoch(t));
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}

BENCHMARK(BM_EphemerisLookup<true, false>)->Name("EphemerisState/UniformGrid");
BENCHMARK(BM_EphemerisLookup<false, false>)->Name("EphemerisState/BinarySearch");
BENCHMARK(BM_EphemerisLookup<true, true>)->Name("EphemerisPosition/UniformGrid");
BENCHMARK(BM_EphemerisLookup<false, true>)->Name("EphemerisPosition/BinarySearch");

}  // namespace bench_ephemeris
}  // namespace
