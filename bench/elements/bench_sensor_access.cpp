// Sensor access sweeps: one Earth-fixed sensor (zenith bore, 10 degree mask, sensor eclipse not
// allowed) against 1,000 candidate orbits over one day, with the candidates' window searches run
// on the worker pool at 1 thread and at the pool's full size (tbb::global_control limits the
// parallelism for the run). The grid, the bores and the observer are built once per call; each
// candidate's search evaluates the margin at its 1,441 samples and refines its edges. Also the
// margin alone, which allocates nothing, per evaluation, and one candidate's day under a Moon
// exclusion gate without and with the moon.441 table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <tbb/global_control.h>

#include "core/thread_pool.hpp"
#include "elements/ephemeris/access_margin.hpp"
#include "elements/ephemeris/access_requests.hpp"
#include "elements/ephemeris/access_windows.hpp"
#include "elements/sun_moon.hpp"
#include "eop/eop_tables.hpp"

namespace ve = velunor::elements;
namespace vt = velunor::time;

namespace {
namespace bench_sensor_access {

constexpr std::int64_t kDay = 57745;  // 2016-12-23, inside the Earth-orientation test excerpts
constexpr int kCandidates = 1000;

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

vt::ModifiedJulianDate at(double seconds) {
    return vt::ModifiedJulianDate::from_parts(kDay, std::llround(seconds * 1e9), vt::TimeSystem::UTC);
}

// Circular orbits of 6,800 to 8,000 km radius with spread inclinations and nodes (a fixed
// sequence), one-minute knots with exact velocities.
std::vector<ve::Ephemeris> candidates() {
    std::vector<ve::Ephemeris> out;
    out.reserve(kCandidates);
    for (int j = 0; j < kCandidates; ++j) {
        const double r = 6800.0 + 1200.0 * std::fmod(j * 0.618033988749895, 1.0);
        const double inc = std::numbers::pi * std::fmod(j * 0.414213562373095, 1.0);
        const double node = 2.0 * std::numbers::pi * std::fmod(j * 0.732050807568877, 1.0);
        const double n = std::sqrt(398600.4418 / (r * r * r));
        std::vector<ve::CartesianState> states;
        states.reserve(1441);
        for (int k = 0; k <= 1440; ++k) {
            const double t = 60.0 * k;
            const double u = n * t + j;
            const double x = r * std::cos(u), y = r * std::sin(u);
            const double vx = -r * n * std::sin(u), vy = r * n * std::cos(u);
            const auto rotate = [&](double a, double b) {
                return ve::CartesianVector{{std::cos(node) * a - std::sin(node) * std::cos(inc) * b,
                                            std::sin(node) * a + std::cos(node) * std::cos(inc) * b,
                                            std::sin(inc) * b}};
            };
            ve::CartesianState s;
            s.epoch = at(t);
            s.position = rotate(x, y);
            s.velocity = rotate(vx, vy);
            states.push_back(s);
        }
        out.push_back(*ve::Ephemeris::from_states("c" + std::to_string(j), std::move(states)));
    }
    return out;
}

void BM_SensorAccessBatch(benchmark::State& state) {
    ensure_tables();
    static const std::vector<ve::Ephemeris> pool_of = candidates();
    std::vector<const ve::Ephemeris*> list;
    for (const auto& e : pool_of) list.push_back(&e);
    ve::CartesianState site;
    site.epoch = at(0.0);
    site.position = ve::CartesianVector{{-4460.0, 2682.0, -3674.0}};
    site.reference_frame = velunor::core::ReferenceFrame::ITRF;
    const ve::SweepObserver observer{site, ve::HorizonElements{0.0, std::numbers::pi / 2.0, {}, {}, {}, {}}};
    velunor::bodies::SensorConstraints constraints;
    constraints.minimum_earth_angle = std::numbers::pi / 2.0 + 10.0 * std::numbers::pi / 180.0;
    const auto threads = static_cast<std::size_t>(state.range(0) == 0 ? velunor::core::thread_count() : state.range(0));
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    std::size_t windows = 0;
    for (auto _ : state) {
        auto report = ve::ephemeris::sensor_access_batch(observer, list, at(0.0), at(86400.0), constraints, nullptr);
        windows = report->accesses.size();
        benchmark::DoNotOptimize(report);
    }
    state.counters["threads"] = static_cast<double>(threads);
    state.counters["windows"] = static_cast<double>(windows);
    state.counters["candidates/s"] = benchmark::Counter(kCandidates, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SensorAccessBatch)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The per-call part that no candidate shares: lifting the site and sampling the grid.
void BM_EarthFixedObserverDay(benchmark::State& state) {
    ensure_tables();
    ve::CartesianState site;
    site.epoch = at(0.0);
    site.position = ve::CartesianVector{{-4460.0, 2682.0, -3674.0}};
    site.reference_frame = velunor::core::ReferenceFrame::ITRF;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ve::ephemeris::earth_fixed_observer_over_range(site, at(0.0), at(86400.0)));
    }
}
BENCHMARK(BM_EarthFixedObserverDay)->Unit(benchmark::kMillisecond);

void BM_SensorAccessMargin(benchmark::State& state) {
    velunor::bodies::SensorConstraints c;
    c.minimum_earth_angle = 1.7;
    c.allow_target_eclipse = false;
    c.allow_sensor_eclipse = false;
    const ve::CartesianVector observer{{-4460.0, 2682.0, -3674.0}};
    const ve::CartesianVector sun{{1.2e8, -6.0e7, -2.6e7}};
    const ve::CartesianVector moon{{2.0e5, 3.0e5, 1.0e5}};
    const ve::CartesianVector bore = observer;
    double t = 0.0;
    for (auto _ : state) {
        t += 1e-3;
        const ve::CartesianVector target{{-5000.0 + std::sin(t), 3000.0, -4200.0}};
        benchmark::DoNotOptimize(ve::sensor_access_margin(observer, target, sun, moon, bore, c, nullptr, std::nullopt));
    }
}
BENCHMARK(BM_SensorAccessMargin);

// One sweep of a candidate's day over a grid built once, the sensor's Moon exclusion gate declared
// (30 degrees): the gate's Moon comes from the moon.441 table where it is loaded, else from the
// lunar series with the gate widened. The tables are process-wide and stay loaded once read, so
// the case without them runs first and is skipped when the table is already loaded; the case with
// them loads tests/data/sun_moon's tables (DE441, every 8 days, covering the day). Run both alone:
// --benchmark_filter=MoonGatedSweepDay.
void moon_gated_sweeps(benchmark::State& state) {
    ensure_tables();
    static const std::vector<ve::Ephemeris> pool_of = candidates();
    ve::CartesianState site;
    site.epoch = at(0.0);
    site.position = ve::CartesianVector{{-4460.0, 2682.0, -3674.0}};
    site.reference_frame = velunor::core::ReferenceFrame::ITRF;
    const auto observer = ve::ephemeris::earth_fixed_observer_over_range(site, at(0.0), at(86400.0));
    if (!observer) return state.SkipWithError("no observer");
    velunor::bodies::SensorConstraints constraints;
    constraints.minimum_earth_angle = std::numbers::pi / 2.0 + 10.0 * std::numbers::pi / 180.0;
    constraints.minimum_moon_angle = 30.0 * std::numbers::pi / 180.0;
    const auto grid = ve::SensorAccessGrid::build_owned(*observer, at(0.0), at(86400.0), std::nullopt, true);
    if (!grid) return state.SkipWithError("no grid");
    const auto bore = ve::AccessBore::zenith();
    const auto bores = ve::fill_bores(*grid, bore);
    const auto ground = velunor::bodies::on_the_ground(constraints);
    std::size_t j = 0, windows = 0;
    for (auto _ : state) {
        const auto report =
            ve::ephemeris::sensor_access_over_grid(*observer, *grid, bores, pool_of[j % 64], ground, bore);
        windows += report.accesses.size();
        ++j;
        benchmark::DoNotOptimize(report);
    }
    state.counters["windows/day"] = static_cast<double>(windows) / static_cast<double>(std::max<std::size_t>(j, 1));
}

void BM_MoonGatedSweepDayNoTables(benchmark::State& state) {
    ensure_tables();
    if (velunor::bodies::celestial_table(velunor::bodies::moon_table()) != nullptr) {
        return state.SkipWithError("the moon table is loaded in this process");
    }
    moon_gated_sweeps(state);
}
BENCHMARK(BM_MoonGatedSweepDayNoTables)->Unit(benchmark::kMillisecond);

void BM_MoonGatedSweepDayTables(benchmark::State& state) {
    ensure_tables();
    static const bool loaded = [] {
        const char* before = std::getenv("VELUNOR_ASSET_DIRECTORY");
        const std::optional<std::string> restore = before ? std::optional<std::string>(before) : std::nullopt;
        ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_SOURCE_DIR "tests/data/sun_moon", 1);
        const bool ok = velunor::bodies::preload_celestial_table(velunor::bodies::moon_table()).ok();
        if (restore) {
            ::setenv("VELUNOR_ASSET_DIRECTORY", restore->c_str(), 1);
        } else {
            ::unsetenv("VELUNOR_ASSET_DIRECTORY");
        }
        return ok;
    }();
    if (!loaded) return state.SkipWithError("tests/data/sun_moon/moon.441 did not load");
    moon_gated_sweeps(state);
}
BENCHMARK(BM_MoonGatedSweepDayTables)->Unit(benchmark::kMillisecond);

}  // namespace bench_sensor_access
}  // namespace
