// Coverage grids and sensor placement over one day: a 2-degree global grid of candidate sites
// (91 x 180 = 16,380 sites) scored for one sensor against 8 circular orbits, and a placement of
// S sensors over N sites (S x N sensor-site pairs, multisite greedy). The shared access context is
// built once per call and the sites (or pairs) run on the worker pool, at 1 thread and at the
// pool's full size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include <tbb/global_control.h>

#include "core/thread_pool.hpp"
#include "eop/eop_tables.hpp"
#include "events/coverage/coverage_grid.hpp"
#include "events/coverage/sensor_placement.hpp"

namespace ev = velunor::events;
namespace ve = velunor::elements;
namespace vt = velunor::time;

namespace {
namespace bench_coverage {

constexpr std::int64_t kDay = 57745;  // 2016-12-23, inside the Earth-orientation test excerpts
constexpr int kTargets = 8;

// The static initializer runs the lookup once per process, and later calls only test its result.
// Call it before anything else touches the Earth-orientation or leap-second tables, because the
// directory has to be set before they are resolved.
void ensure_tables() {
    static const bool ready = [] {
        // The test excerpts are a fallback: either variable, if already set, keeps its value.
        if (!std::getenv("VELUNOR_ASSET_DIRECTORY") && !std::getenv("VELUNOR_DATA_DIR")) {
            ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_SOURCE_DIR "tests/data/eop", 1);
        }
        return velunor::eop::leap_second_table().ok() && velunor::eop::finals_1980_table().ok() &&
               velunor::eop::finals_2000_table().ok();
    }();
    if (!ready) std::abort();
}

// Seconds after 0h UTC of kDay, rounded to whole nanoseconds. The day number is never advanced
// here: at(86400.0) passes kDay with 86,400,000,000,000 ns.
vt::ModifiedJulianDate at(double seconds) {
    return vt::ModifiedJulianDate::from_parts(kDay, std::llround(seconds * 1e9), vt::TimeSystem::UTC);
}

// Circular orbits of 6,800 to 8,000 km radius with spread inclinations and nodes, one-minute knots.
std::vector<ve::Ephemeris> targets() {
    std::vector<ve::Ephemeris> out;
    for (int j = 0; j < kTargets; ++j) {
        // The fractional parts of multiples of an irrational number spread evenly without
        // repeating: j = 0, 1, 2 give radii of 6800, about 7542 and about 7083 km. Inclination and
        // node use other irrationals, so the three do not vary in step.
        const double r = 6800.0 + 1200.0 * std::fmod(j * 0.618033988749895, 1.0);
        const double inc = std::numbers::pi * std::fmod(j * 0.414213562373095, 1.0);
        const double node = 2.0 * std::numbers::pi * std::fmod(j * 0.732050807568877, 1.0);
        // Mean motion in rad/s from the Earth's gravitational parameter in km^3/s^2. At r = 6800
        // km it is about 0.001126, a period of about 93 minutes.
        const double n = std::sqrt(398600.4418 / (r * r * r));
        std::vector<ve::CartesianState> states;
        // The bound is inclusive: 1441 knots put the last one at 86400 s, the end of the window
        // that both benchmarks ask for.
        for (int k = 0; k <= 1440; ++k) {
            // The added j radians start each orbit at a different phase.
            const double u = n * 60.0 * k + j;
            // Turns in-plane coordinates by the inclination about x, then by the node about z.
            // Position and velocity must go through the same rotation to stay consistent.
            const auto rotate = [&](double a, double b) {
                return ve::CartesianVector{{std::cos(node) * a - std::sin(node) * std::cos(inc) * b,
                                            std::sin(node) * a + std::cos(node) * std::cos(inc) * b,
                                            std::sin(inc) * b}};
            };
            ve::CartesianState s;
            s.epoch = at(60.0 * k);
            s.position = rotate(r * std::cos(u), r * std::sin(u));
            // The time derivative of the position above: perpendicular to it, with constant speed
            // r * n, about 7.66 km/s at 6800 km.
            s.velocity = rotate(-r * n * std::sin(u), r * n * std::cos(u));
            states.push_back(s);
        }
        out.push_back(*ve::Ephemeris::from_states("t" + std::to_string(j), std::move(states)));
    }
    return out;
}

std::vector<ve::GeodeticPosition> grid_sites(double step_degrees) {
    std::vector<ve::GeodeticPosition> sites;
    const double d = std::numbers::pi / 180.0;
    // Both poles are included, but longitude stops short of +180 because that meridian is already
    // there as -180. Each pole therefore appears once per longitude step. The steps used, 2 and 10
    // degrees, add up exactly in floating point, so the site counts are exact.
    for (double lat = -90.0; lat <= 90.0; lat += step_degrees) {
        for (double lon = -180.0; lon < 180.0; lon += step_degrees) {
            ve::GeodeticPosition site;
            site.latitude = lat * d;
            site.longitude = lon * d;
            // Read before the push, so the id equals the site's index, starting at "0".
            site.id = std::to_string(sites.size());
            sites.push_back(site);
        }
    }
    return sites;
}

velunor::bodies::Sensor sensor(double mask_degrees) {
    velunor::bodies::Sensor s;
    // The limit is an angle from the direction of the Earth's centre, where the horizon is at 90
    // degrees and the zenith at 180. A 10-degree elevation mask thus becomes 100 degrees, stored
    // in radians.
    s.constraints.minimum_earth_angle = (90.0 + mask_degrees) * std::numbers::pi / 180.0;
    return s;
}

// Argument 0 stands for the pool's full size, which is known only at run time.
std::size_t threads_of(const benchmark::State& state) {
    return static_cast<std::size_t>(state.range(0) == 0 ? velunor::core::thread_count() : state.range(0));
}

void BM_CoverageGlobalGrid2DegDay(benchmark::State& state) {
    ensure_tables();
    // Static because the library may call this function several times. The pointers in the list
    // refer to these elements, so the vector must not change while the list is in use.
    static const std::vector<ve::Ephemeris> owned = targets();
    std::vector<const ve::Ephemeris*> list;
    for (const auto& e : owned) list.push_back(&e);
    static const std::vector<ve::GeodeticPosition> sites = grid_sites(2.0);
    const auto threads = threads_of(state);
    // The cap lasts as long as this object, so it must stay in scope for the whole timing loop.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    double covered = 0.0;
    for (auto _ : state) {
        const ev::CoverageGrid grid = ev::coverage_grid::compute_coverage_grid(
            sensor(10.0), sites, list, at(0.0), at(86400.0), 1, ev::CoverageMetric::UniqueSatellitesCovered);
        // Reset on each pass so that the counter holds the sum of one grid, which can be compared
        // between thread counts.
        covered = 0.0;
        for (double s : grid.scores) covered += s;
        benchmark::DoNotOptimize(grid);
    }
    state.counters["threads"] = static_cast<double>(threads);
    state.counters["sites"] = static_cast<double>(sites.size());
    state.counters["score_sum"] = covered;
    state.counters["sites/s"] =
        benchmark::Counter(static_cast<double>(sites.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CoverageGlobalGrid2DegDay)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// S sensors (masks 5 to 20 degrees) over a 10-degree grid (N = 19 x 36 = 684 sites): S x N pairs.
void BM_SensorPlacementPairs(benchmark::State& state) {
    ensure_tables();
    static const std::vector<ve::Ephemeris> owned = targets();
    std::vector<const ve::Ephemeris*> list;
    for (const auto& e : owned) list.push_back(&e);
    static const std::vector<ve::GeodeticPosition> sites = grid_sites(10.0);
    const auto sensor_count = static_cast<std::size_t>(state.range(1));
    std::vector<velunor::bodies::Sensor> sensors;
    // Masks repeat with period four: 5, 10, 15, 20, then 5 again.
    for (std::size_t s = 0; s < sensor_count; ++s) sensors.push_back(sensor(5.0 + 5.0 * static_cast<double>(s % 4)));
    const auto threads = threads_of(state);
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    const ev::PlacementOptions options{ev::CoverageMetric::UniqueSatellitesCovered, 1, true, 1.0};
    std::uint64_t covered = 0;
    for (auto _ : state) {
        auto report = ev::sensor_placement::optimize_sensor_locations(sensors, sites, list, at(0.0), at(86400.0),
                                                                      options, {}, nullptr);
        covered = report->covered_satellite_count;
        benchmark::DoNotOptimize(report);
    }
    state.counters["threads"] = static_cast<double>(threads);
    // Four sensors over 684 sites make 2736 pairs.
    state.counters["pairs"] = static_cast<double>(sensor_count * sites.size());
    state.counters["covered"] = static_cast<double>(covered);
    state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(sensor_count * sites.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
// The first argument is the thread count, read by threads_of, and the second the number of
// sensors. Wall time is used because the work runs on pool threads, which the calling thread's CPU
// time would miss.
BENCHMARK(BM_SensorPlacementPairs)
    ->Args({1, 4})
    ->Args({0, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace bench_coverage
}  // namespace
