// Space-weather and solar-index lookups per second on one thread, with the process-wide tables
// already loaded: the cost an atmosphere model pays on every density evaluation (one space-weather
// lookup, or three solar-index lookups and one dTc lookup for JB2008).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "eop/solar_indices.hpp"
#include "eop/space_weather.hpp"

namespace {
namespace bench_space_weather {

namespace eop = velunor::eop;

// The tables of the test excerpts unless a data directory is given (the directory bench_time.cpp
// uses too, since a table loads once per process).
void ensure_tables() {
    static const bool ready = [] {
        if (!std::getenv("VELUNOR_ASSET_DIRECTORY") && !std::getenv("VELUNOR_DATA_DIR")) {
            ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_SOURCE_DIR "tests/data/eop", 1);
        }
        return eop::space_weather_table().ok() && eop::solfsmy_table().ok() && eop::dtc_table().ok();
    }();
    if (!ready) std::abort();
}

// Day counts spread over [first, first + days).
std::vector<double> epochs(std::int64_t first, std::int64_t days) {
    std::vector<double> out;
    std::uint64_t state = 12345;
    for (int i = 0; i < 4096; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double fraction = static_cast<double>(state >> 11) * 0x1p-53;
        out.push_back(static_cast<double>(first) + fraction * static_cast<double>(days));
    }
    return out;
}

void BM_SpaceWeatherLookup(benchmark::State& state) {
    ensure_tables();
    // The daily rows of the excerpt: 2026-03-06 .. 2026-06-30.
    const std::vector<double> days = epochs(61105, 116);
    for (auto _ : state) {
        for (const double x : days) {
            auto fields = eop::space_weather::lookup(x);
            benchmark::DoNotOptimize(fields);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * days.size()));
}

void BM_SolarIndexLookup(benchmark::State& state) {
    ensure_tables();
    const std::vector<double> days = epochs(50449, 199);  // 1997-001 .. 1997-200
    for (auto _ : state) {
        for (const double x : days) {
            auto indices = eop::solar_indices::lookup(x);
            benchmark::DoNotOptimize(indices);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * days.size()));
}

void BM_DtcLookup(benchmark::State& state) {
    ensure_tables();
    const std::vector<double> days = epochs(50449, 199);
    for (auto _ : state) {
        for (const double x : days) {
            auto dtc = eop::solar_indices::dtc_at(x);
            benchmark::DoNotOptimize(dtc);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * days.size()));
}

BENCHMARK(BM_SpaceWeatherLookup);
BENCHMARK(BM_SolarIndexLookup);
BENCHMARK(BM_DtcLookup);

}  // namespace bench_space_weather
}  // namespace
