// Cost of one UCT validity call: the 199 element sets of tests/data/batch_sgp4/sets.tle as the
// catalog, cached in TEME at 300 s over 2013-10-23 00:00-12:00 UTC; the candidate a copy of one
// member under another identifier (so both screens find it); 64 orphan collections of one angles
// observation each, every minute, half of them of the candidate and half pointing elsewhere.
// Counter `calls_per_s`. The pool gets $VELUNOR_BENCH_THREADS workers (default 1) when this
// benchmark is the first to use it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bodies/constellation/constellation.hpp"
#include "bodies/constellation/uct_validity.hpp"
#include "core/thread_pool.hpp"
#include "elements/tle/tle.hpp"
#include "estimation/observation_collection.hpp"

namespace {

using velunor::bodies::Constellation;
using velunor::bodies::Satellite;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::estimation::Observation;
using velunor::estimation::ObservationCollection;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSystem;

// Times the validity call on input built once, ahead of the timed loop. The element sets become a
// catalog with a cached ephemeris, and one member is copied under a new id to serve as the
// candidate. Synthetic sightings are then computed from that copy's own states, so half of them
// match it by construction. The worker pool is sized first, because the catalog caching and the
// validity call may already use it.
constexpr std::int64_t kMinute = 60'000'000'000;

// An unset variable gives 1 worker, and text without a leading number gives 0, as strtoull
// returns. The result is dropped because the pool may already be sized; the `threads` counter
// reports the count really in use.
void init_pool() {
    const char* threads = std::getenv("VELUNOR_BENCH_THREADS");
    static_cast<void>(velunor::core::init_thread_pool(threads ? std::strtoull(threads, nullptr, 10) : 1));
}

Constellation catalog() {
    std::ifstream file(VELUNOR_SOURCE_DIR "tests/data/batch_sgp4/sets.tle");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        // The carriage return goes first, so a line holding nothing else becomes empty and is
        // dropped below, which keeps the line pairs aligned.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    Constellation out = Constellation::new_unnamed();
    // Writing k + 1 < size() leaves out an unpaired last line and avoids the unsigned wrap that
    // size() - 1 would give for an empty file.
    for (std::size_t k = 0; k + 1 < lines.size(); k += 2) {
        auto tle = velunor::elements::TLE::from_lines(lines[k], lines[k + 1]);
        if (tle.ok()) out.add_satellite(lines[k].substr(2, 5), Satellite::from_tle(std::move(tle).value()));
    }
    out.cache_ephemeris(ModifiedJulianDate{56588, 0, TimeSystem::UTC},
                        ModifiedJulianDate{56588, 720 * kMinute, TimeSystem::UTC},
                        velunor::time::TimeSpan{0, 5 * kMinute}, velunor::core::ReferenceFrame::TEME, false,
                        velunor::gpu::DevicePreference::CPU);
    return out;
}

// One angles observation from a site beneath the target's direction, shifted by `offset` rad.
Observation observe(const CartesianState& target, int index, double offset) {
    const auto& r = target.position.inner;
    // The site lies in the equatorial plane, 0.3 rad ahead of the target in right ascension, so
    // the line of sight is slanted. Its speed of 0.465 km/s is 6378 km times the Earth's rotation
    // rate.
    const double angle = std::atan2(r[1], r[0]) + 0.3;
    const CartesianState site{target.epoch, CartesianVector{{6378.0 * std::cos(angle), 6378.0 * std::sin(angle), 0.0}},
                              CartesianVector{{-0.465 * std::sin(angle), 0.465 * std::cos(angle), 0.0}}, std::nullopt,
                              velunor::core::ReferenceFrame::TEME};
    CartesianVector d{};
    for (int k = 0; k < 3; ++k) d.inner[k] = r[k] - site.position.inner[k];
    Observation o;
    o.id = "o" + std::to_string(index);
    o.sensor.id = "site";
    // Target and site are taken at the same instant, so the angles are purely geometric and a
    // light-time correction would shift the prediction off them.
    o.light_time_correction = false;
    // The offset turns right ascension alone; declination stays that of the true direction.
    o.topocentric_state = velunor::elements::TopocentricState{
        target.epoch,
        velunor::elements::TopocentricElements{std::nullopt, std::nullopt, std::atan2(d.inner[1], d.inner[0]) + offset,
                                               std::atan2(d.inner[2], std::hypot(d.inner[0], d.inner[1])), std::nullopt,
                                               std::nullopt},
        velunor::core::ReferenceFrame::TEME, site};
    return o;
}

void BM_UCTValidity(benchmark::State& state) {
    init_pool();
    const Constellation cat = catalog();
    const std::string member = cat.sorted_ids()[cat.satellites.size() / 2];
    Satellite candidate = *cat.find(member);
    candidate.id = "UCT";
    // The copy brings along the member's cached ephemeris, which is dropped so that the candidate
    // starts without one.
    candidate.ephemeris.reset();
    std::vector<ObservationCollection> orphans;
    for (int k = 0; k < 64; ++k) {
        // Minutes 650 to 713 are 10:50 to 11:53, inside the cached window that ends at minute 720.
        const ModifiedJulianDate epoch{56588, (650 + k) * kMinute, TimeSystem::UTC};
        const CartesianState at = candidate.state_at_epoch(epoch, velunor::core::ReferenceFrame::TEME).value();
        // Even k looks straight at the candidate, odd k 0.5 rad (about 29 degrees) away: 32
        // collections of each kind.
        orphans.push_back(
            velunor::estimation::observation_collection::make({observe(at, k, k % 2 == 0 ? 0.0 : 0.5)}).value());
    }
    // Both values are overwritten on each pass, so the counters show the last report.
    std::size_t associations = 0;
    int validity = -1;
    for (auto _ : state) {
        auto report = velunor::bodies::constellation::get_uct_validity(cat, candidate, orphans, orphans);
        associations = report.value().associations.size();
        validity = static_cast<int>(report.value().validity);
        benchmark::DoNotOptimize(report);
    }
    state.counters["calls_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["associations"] = static_cast<double>(associations);
    state.counters["validity"] = static_cast<double>(validity);
    state.counters["members"] = static_cast<double>(cat.satellites.size());
    state.counters["threads"] = static_cast<double>(velunor::core::thread_count());
}
// Wall time is measured because work done on pool threads would not show in the main thread's CPU
// time; `calls_per_s` is based on the same clock.
BENCHMARK(BM_UCTValidity)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
