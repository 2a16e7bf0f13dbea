// Cost of the UCT catalog pre-filter: the 199 element sets of tests/data/batch_sgp4/sets.tle as
// the a-priori catalog against 32 collections of 64 angles observations each (one site, one epoch
// per collection, 2013-10-23 UTC, TEME), every observation pointing at one catalog member, so that
// each observation is claimed. Counter `pairs_per_s`: graded (observation, satellite) pairs per
// second. The pool gets $VELUNOR_BENCH_THREADS workers (default 1) when this benchmark is the
// first to use it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bodies/constellation/constellation.hpp"
#include "core/thread_pool.hpp"
#include "elements/tle/tle.hpp"
#include "estimation/observation_collection.hpp"
#include "estimation/uct/catalog_prefilter.hpp"

namespace {

using velunor::bodies::Constellation;
using velunor::bodies::Satellite;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::estimation::Observation;
using velunor::estimation::ObservationCollection;
namespace pipeline = velunor::estimation::uct::pipeline;

// An unset variable gives one worker. The result is discarded, so a pool that is already running
// does not stop the benchmark; the threads counter reports the size really in use.
void init_pool() {
    const char* threads = std::getenv("VELUNOR_BENCH_THREADS");
    static_cast<void>(velunor::core::init_thread_pool(threads ? std::strtoull(threads, nullptr, 10) : 1));
}

// Lines are paired by position after blank ones are dropped, so the file must hold bare two-line
// sets: a name line would shift each pair after it.
Constellation catalog() {
    std::ifstream file(VELUNOR_SOURCE_DIR "tests/data/batch_sgp4/sets.tle");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        // The carriage return goes first, so that a line holding nothing else counts as blank in
        // the next test.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    Constellation out = Constellation::new_unnamed();
    for (std::size_t k = 0; k + 1 < lines.size(); k += 2) {
        auto tle = velunor::elements::TLE::from_lines(lines[k], lines[k + 1]);
        // Characters 2 to 6 of the first line are the catalog number, used here as the satellite's
        // key. A set that does not parse is left out, which lowers the satellite count used for
        // the rate.
        if (tle.ok()) out.add_satellite(lines[k].substr(2, 5), Satellite::from_tle(std::move(tle).value()));
    }
    return out;
}

std::vector<ObservationCollection> collections(const Constellation& catalog, std::size_t count, std::size_t per) {
    const auto view = pipeline::catalog_view(catalog);
    std::vector<ObservationCollection> out;
    for (std::size_t c = 0; c < count; ++c) {
        // Collection c is c minutes into the day, so 32 collections span 31 minutes.
        const velunor::time::ModifiedJulianDate epoch{56588, static_cast<std::int64_t>(c) * 60'000'000'000LL,
                                                      velunor::time::TimeSystem::UTC};
        // Each collection moves its site 0.2 rad along the equator, far more than the Earth turns
        // in a minute, so the 32 sites spread over nearly a full circle (31 × 0.2 = 6.2 rad). The
        // site velocity is perpendicular to its position, at the equator's rotation speed of 0.465
        // km/s.
        const double angle = 0.2 * static_cast<double>(c);
        const CartesianState site{epoch, CartesianVector{{6378.0 * std::cos(angle), 6378.0 * std::sin(angle), 0.0}},
                                  CartesianVector{{-0.465 * std::sin(angle), 0.465 * std::cos(angle), 0.0}},
                                  std::nullopt, velunor::core::ReferenceFrame::TEME};
        std::vector<Observation> observations;
        // Starts seven entries further on for each collection and wraps round: with 199 entries,
        // collection 30 starts at 210 % 199 = 11. Stopping after two laps bounds the loop when too
        // few satellites propagate, so a collection can end up with fewer than `per` observations.
        for (std::size_t i = 0; observations.size() < per && i < view.entries.size() * 2; ++i) {
            const auto& [id, satellite] = view.entries[(c * 7 + i) % view.entries.size()];
            auto state = satellite->state_at_epoch(epoch, velunor::core::ReferenceFrame::TEME);
            if (!state) continue;
            CartesianVector d{};
            // The difference is taken at the observation epoch itself, hence no light-time
            // correction below. Elevation is not tested, so a satellite below the site's horizon
            // is observed too.
            for (int k = 0; k < 3; ++k) d.inner[k] = state.value().position.inner[k] - site.position.inner[k];
            Observation o;
            o.id = *id + "-" + std::to_string(c);
            o.sensor.id = "site";
            o.light_time_correction = false;
            o.topocentric_state = velunor::elements::TopocentricState{
                epoch,
                velunor::elements::TopocentricElements{std::nullopt, std::nullopt, std::atan2(d.inner[1], d.inner[0]),
                                                       std::atan2(d.inner[2], std::hypot(d.inner[0], d.inner[1])),
                                                       std::nullopt, std::nullopt},
                velunor::core::ReferenceFrame::TEME, site};
            observations.push_back(std::move(o));
        }
        out.push_back(velunor::estimation::observation_collection::make(std::move(observations)).value());
    }
    return out;
}

void BM_UCTCatalogPrefilter(benchmark::State& state) {
    init_pool();
    const Constellation cat = catalog();
    const auto batch = collections(cat, 32, 64);
    std::size_t claimed = 0, observations = 0;
    // Counts what was really built, since collections() may return short ones.
    for (const auto& c : batch) observations += c.observations.size();
    for (auto _ : state) {
        const auto pairs = pipeline::prefilter_collections(batch, cat);
        // Reset in each iteration, so the counter shows the claims of a single pass and not a
        // total that grows with the iteration count.
        claimed = 0;
        for (const auto& list : pairs) claimed += list.size();
        benchmark::DoNotOptimize(pairs);
    }
    // Every observation is taken against the whole catalog: 2,048 observations and 199 satellites
    // make 407,552 pairs per pass. The multiplication by iterations below turns this into the
    // total that kIsRate divides by the elapsed time.
    const double graded = static_cast<double>(observations * cat.satellites.size());
    state.counters["pairs_per_s"] =
        benchmark::Counter(graded * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["claimed"] = static_cast<double>(claimed);
    state.counters["observations"] = static_cast<double>(observations);
    state.counters["threads"] = static_cast<double>(velunor::core::thread_count());
}
// Wall-clock time is needed because work done on pool threads does not show in the calling
// thread's CPU time.
BENCHMARK(BM_UCTCatalogPrefilter)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
