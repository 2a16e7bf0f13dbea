// The satellite operations that stand on SGP4: searches for the next apogee and node per second
// (at most 83 propagations each) of ARKTIKA-M 1 (tests/data/satellite/heo_2026-05-30.tle, e = 0.73),
// and one ephemeris per second from the history of three element sets (CORAL, GXIBA-1, HMU-SAT2 of
// tests/data/tle/stations_2026-05-30.tle) over four hours at 60 s: three arcs, two joins, one
// resampling.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "objects/satellite/orbital_events.hpp"
#include "objects/satellite/tle_history.hpp"
#include "elements/tle/tle.hpp"
#include "propagation/sgp4/sgp4.hpp"

namespace {
namespace bench_satellite_operations {

using velunor::CoreError;
using velunor::Err;
using velunor::Result;
using velunor::bodies::OrbitalEventKind;
using velunor::elements::Ephemeris;
using velunor::elements::TLE;
using velunor::propagation::SGP4;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;

// The sets named in a three-line file, in the order asked.
std::vector<TLE> named_sets(const char* path, const std::vector<std::string>& names) {
    // A path that can't be opened gives no lines, so the result is empty and the callers' at()
    // throws std::out_of_range before any timing starts.
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // getline keeps the carriage return of a CRLF file, so it is dropped here to leave the
        // element lines at their proper length.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    std::vector<TLE> out;
    // Names form the outer loop, so the result follows the order asked and not the order in the
    // file. A name without a match adds nothing, which shifts the later sets down by one index.
    for (const std::string& name : names) {
        for (std::size_t k = 0; k + 2 < lines.size(); k += 3) {
            // This is a prefix match without a break, so a short name can bring in several sets. A
            // name passed here should be long enough to pick out one entry.
            if (lines[k].starts_with(name)) out.push_back(TLE::from_lines(lines[k + 1], lines[k + 2]).value());
        }
    }
    return out;
}

// Reading the file, setting up SGP4 and computing the source state happen once, before the loop.
// An iteration therefore times one search, including the propagations it requests through
// state_at.
void BM_NextEvent(benchmark::State& state, OrbitalEventKind kind) {
    const TLE tle = named_sets(VELUNOR_SOURCE_DIR "tests/data/satellite/heo_2026-05-30.tle", {"ARKTIKA-M 1"}).at(0);
    SGP4 sgp4 = SGP4::create(tle).value();
    // The lambda holds sgp4 by reference, so one propagator serves every search and must outlive
    // the loop.
    auto state_at = [&](const ModifiedJulianDate& t) { return sgp4.get_state_at_epoch(t); };
    // The search starts from the state at the element set's own epoch, so each iteration repeats
    // the same work.
    const auto source = state_at(tle.keplerian_state.epoch).value();
    const auto event = velunor::bodies::orbital_event(kind);
    for (auto _ : state) {
        benchmark::DoNotOptimize(velunor::bodies::next_event_epoch_from(source, event, state_at));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
// The captured name becomes part of the benchmark's name (BM_NextEvent/Apogee), and the last
// argument arrives as kind.
BENCHMARK_CAPTURE(BM_NextEvent, Apogee, OrbitalEventKind::Apogee);
BENCHMARK_CAPTURE(BM_NextEvent, DescendingNode, OrbitalEventKind::DescendingNode);

void BM_TleHistoryEphemeris(benchmark::State& state) {
    const std::vector<TLE> sets =
        named_sets(VELUNOR_SOURCE_DIR "tests/data/tle/stations_2026-05-30.tle", {"CORAL", "GXIBA-1", "HMU-SAT2"});
    const TimeSpan step = TimeSpan::from_seconds(60.0);
    // The window is centred on the epoch of the second set, GXIBA-1, with 7,200 s on either side:
    // 14,400 s, or 240 steps of 60 s. This relies on named_sets keeping the order asked.
    const ModifiedJulianDate e1 = sets.at(1).keplerian_state.epoch;
    const ModifiedJulianDate start = velunor::time::sub_span(e1, TimeSpan::from_seconds(7200.0));
    const ModifiedJulianDate end = velunor::time::add_span(e1, TimeSpan::from_seconds(7200.0));
    // Callback that turns one element set into an arc between from and to. It creates a new SGP4
    // on every call, so propagator setup is part of the measured time. Failures of setup, grid or
    // propagation go back to the caller as errors.
    auto build = [&](const TLE& tle, const std::string* id, const ModifiedJulianDate& from,
                     const ModifiedJulianDate& to) -> Result<velunor::bodies::SharedArc, CoreError> {
        auto sgp4 = SGP4::create(tle);
        if (!sgp4) return Err{std::move(sgp4).error()};
        auto grid = velunor::bodies::window_epoch_grid(from, to, step);
        if (!grid) return Err{std::move(grid).error()};
        auto states = sgp4->get_states_at_epochs(*grid);
        if (!states) return Err{std::move(states).error()};
        // id may be null, in which case the arc gets the placeholder name "arc".
        return std::make_shared<const Ephemeris>(Ephemeris::from_states(id ? *id : "arc", std::move(*states)).value());
    };
    for (auto _ : state) {
        benchmark::DoNotOptimize(velunor::bodies::ephemeris_from_tles("history", sets, start, end, step, build));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_TleHistoryEphemeris);

}  // namespace bench_satellite_operations
}  // namespace
