// OEM work per ephemeris: an ephemeris of n TEME states written as an ITRF segment (the rotation and
// the Earth-orientation guard of every state), that message as KVN text, and the text read back.
// From 512 states the conversion and the row formatting run on the worker pool; 511 and 512 show
// the step, 4096 the scaling. Run with --benchmark_filter=Oem.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "eop/eop_tables.hpp"
#include "schemas/ccsds/oem.hpp"

namespace {
namespace bench_ccsds_oem {

namespace sc = velunor::schemas::ccsds;
using velunor::core::ReferenceFrame;
using velunor::time::TimeSystem;

// The benchmark reads the small table excerpts the tests use unless a data directory is given.
void ensure_tables() {
    static const bool ready = [] {
        if (!std::getenv("VELUNOR_ASSET_DIRECTORY") && !std::getenv("VELUNOR_DATA_DIR")) {
            ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_SOURCE_DIR "tests/data/eop", 1);
        }
        return velunor::eop::leap_second_table().ok() && velunor::eop::finals_1980_table().ok() &&
               velunor::eop::finals_2000_table().ok();
    }();
    if (!ready) std::abort();
}

// n states 5 s apart on 2017-01-01, inside the excerpts.
velunor::elements::Ephemeris arc(std::int64_t n) {
    std::vector<velunor::elements::CartesianState> states;
    for (std::int64_t i = 0; i < n; ++i) {
        const double angle = 1e-3 * static_cast<double>(i);
        velunor::elements::CartesianState s;
        s.epoch = {57754, i * 5'000'000'000LL, TimeSystem::UTC};
        s.position = {{7000.0 * std::cos(angle), 7000.0 * std::sin(angle), 100.0}};
        s.velocity = velunor::elements::CartesianVector{{-7.5 * std::sin(angle), 7.5 * std::cos(angle), 0.1}};
        states.push_back(s);
    }
    return *velunor::elements::Ephemeris::from_states("SAT", states);
}

sc::NDMHeader header() {
    sc::NDMHeader h;
    h.message_version = "2.0";
    h.creation_date = {57754, 0, TimeSystem::UTC};
    h.originator = "BENCH";
    return h;
}

void OemFromEphemerisItrf(benchmark::State& state) {
    ensure_tables();
    const auto ephemeris = arc(state.range(0));
    for (auto _ : state) {
        auto oem = sc::OEM::from_ephemeris(ephemeris, ReferenceFrame::ITRF, TimeSystem::UTC, header(), "X");
        if (!oem) state.SkipWithError(oem.error().display().c_str());
        benchmark::DoNotOptimize(oem);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(OemFromEphemerisItrf)->Arg(511)->Arg(512)->Arg(4096)->UseRealTime();

void OemToKvn(benchmark::State& state) {
    ensure_tables();
    const auto oem =
        *sc::OEM::from_ephemeris(arc(state.range(0)), ReferenceFrame::TEME, TimeSystem::UTC, header(), "X");
    for (auto _ : state) {
        auto text = oem.to_kvn();
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(OemToKvn)->Arg(511)->Arg(512)->Arg(4096)->UseRealTime();

void OemFromKvn(benchmark::State& state) {
    ensure_tables();
    const std::string text =
        *sc::OEM::from_ephemeris(arc(state.range(0)), ReferenceFrame::TEME, TimeSystem::UTC, header(), "X")->to_kvn();
    for (auto _ : state) {
        auto oem = sc::OEM::from_kvn(text);
        benchmark::DoNotOptimize(oem);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(OemFromKvn)->Arg(4096)->UseRealTime();

}  // namespace bench_ccsds_oem
}  // namespace
