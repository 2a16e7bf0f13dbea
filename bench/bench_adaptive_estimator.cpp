// The adaptive orbit estimator: an arc of twelve radar observations (right ascension, declination,
// range) of a low orbit one minute apart fed one at a time under a chi-square gate, and one heavy
// recovery search (a batch fit over ten buffered observations of an unmodelled 11 m/s burn, the
// plausibility gate and a replay through a fresh filter), each at 1 thread, 2 threads and the
// pool's full size (tbb::global_control limits the parallelism for the run). The force model is
// the central term, so the numbers measure the estimator, the filter and the fits.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include <tbb/global_control.h>

#include "bodies/satellite/satellite.hpp"
#include "core/thread_pool.hpp"
#include "eop/eop_tables.hpp"
#include "estimation/kalman/adaptive_estimator.hpp"

namespace ae = velunor::estimation::adaptive_estimator;
namespace ve = velunor::elements;
namespace vt = velunor::time;
using velunor::bodies::Satellite;
using velunor::estimation::AdaptiveOrbitEstimator;
using velunor::estimation::Observation;

namespace {

// The function-local static runs its initialiser once per process, so both benchmarks can call
// this first and the later call just tests the stored flag.
void ensure_tables() {
    static const bool ready = [] {
        // A directory set by the caller through either variable wins; the test data is the
        // fallback. The variable has to be in place before the leap-second table is requested
        // below.
        if (!std::getenv("VELUNOR_ASSET_DIRECTORY") && !std::getenv("VELUNOR_DATA_DIR")) {
            ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_SOURCE_DIR "tests/data/eop", 1);
        }
        return velunor::eop::leap_second_table().ok();
    }();
    if (!ready) std::abort();
}

vt::ModifiedJulianDate at(double seconds) {
    // Rounding instead of truncating keeps a product that lands just under a whole nanosecond from
    // losing one: 390.0 s becomes 390,000,000,000 ns after the start of day 57745.
    return vt::ModifiedJulianDate::from_parts(57745, std::llround(seconds * 1e9), vt::TimeSystem::UTC);
}

ve::CartesianState teme(double seconds, ve::CartesianVector r, ve::CartesianVector v) {
    return ve::CartesianState{at(seconds), r, v, std::nullopt, velunor::core::ReferenceFrame::TEME};
}

// The true orbit, the burned orbit and the a-priori orbit all pass through here, so they share one
// force model and the filter starts with an error in the state alone. Switching a term back on
// here changes all three together.
Satellite two_body(ve::CartesianState state) {
    Satellite s = Satellite{}.with_cartesian_state(std::move(state));
    auto& f = s.integrator.settings.force_model;
    f.gravity_order = 0;
    f.use_adaptive_gravity = false;
    f.third_bodies.clear();
    f.use_srp = false;
    f.include_tides = false;
    f.include_drag = false;
    return s;
}

Satellite truth() { return two_body(teme(0.0, {{7000.0, 100.0, 50.0}}, {{0.1, 7.4, 1.0}})); }

// Samples the orbit at start, start + 60 s and so on, and turns each position into noise-free
// angles and range. The noise figures set below describe the sensor to the filter; they do not
// perturb the values.
std::vector<Observation> observe(Satellite source, double start, int count) {
    std::vector<Observation> out;
    for (int k = 0; k < count; ++k) {
        const double t = start + 60.0 * k;
        const auto s = source.get_state_at_epoch(at(t), velunor::core::ReferenceFrame::TEME).value();
        // The site is the satellite's own position scaled by 0.86, so the line of sight is radial
        // and the range is 0.14 of the orbit radius: about 980 km for the 7,001 km start of
        // truth().
        ve::CartesianVector site = s.position;
        for (auto& c : site.inner) c *= 0.86;
        const double dx = s.position.inner[0] - site.inner[0], dy = s.position.inner[1] - site.inner[1],
                     dz = s.position.inner[2] - site.inner[2];
        const double range = std::sqrt(dx * dx + dy * dy + dz * dz);
        Observation o;
        o.id = std::to_string(k);
        o.sensor.angular_noise = 1e-5;
        o.sensor.range_noise = 0.01;
        // Angles and range come from the satellite's position at t itself, with no signal travel
        // time, so the correction stays off to match.
        o.light_time_correction = false;
        ve::TopocentricElements e;
        e.range = range;
        e.right_ascension = std::atan2(dy, dx);
        e.declination = std::asin(dz / range);
        o.topocentric_state = ve::TopocentricState{at(t), e, velunor::core::ReferenceFrame::TEME,
                                                   teme(t, site, {{0.0, 0.0, 0.0}})};
        out.push_back(std::move(o));
    }
    return out;
}

AdaptiveOrbitEstimator estimator() {
    // Starts 0.4 km and 0.3 km off truth() in x and y and 0.5 m/s off in the y velocity, inside
    // the one-sigma values of 1 km and 1 m/s that the diagonal below encodes as variances.
    Satellite a_priori = two_body(teme(0.0, {{7000.4, 100.3, 50.0}}, {{0.1, 7.4005, 1.0}}));
    velunor::estimation::DenseMatrix p = velunor::estimation::DenseMatrix::zero(6, 6);
    for (std::size_t i = 0; i < 3; ++i) {
        p(i, i) = 1.0;
        p(i + 3, i + 3) = 1e-6;
    }
    a_priori.covariance = velunor::estimation::CovarianceMatrix{
        p, velunor::estimation::CovarianceType{static_cast<std::uint8_t>(velunor::core::ReferenceFrame::TEME)}};
    AdaptiveOrbitEstimator e = ae::create(a_priori, {}).value();
    ae::set_innovation_gate_chi_squared(e, 16.27);
    return e;
}

std::size_t threads_of(const benchmark::State& state) {
    // Argument 0 stands for the pool's full size; 1 and 2 are taken as they are.
    return static_cast<std::size_t>(state.range(0) == 0 ? velunor::core::thread_count() : state.range(0));
}

void BM_AdaptiveArc(benchmark::State& state) {
    ensure_tables();
    const std::vector<Observation> arc = observe(truth(), 60.0, 12);
    const auto threads = threads_of(state);
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    for (auto _ : state) {
        // Processing changes the estimator, so each iteration starts from a new one; its
        // construction is part of the measured time.
        AdaptiveOrbitEstimator e = estimator();
        for (const auto& o : arc) {
            if (!ae::process_observation(e, o)) std::abort();
        }
        benchmark::DoNotOptimize(e.accepted_count);
    }
    state.counters["threads"] = static_cast<double>(threads);
    // The 12 repeats the count passed to observe() above, and the two must change together.
    state.counters["observations/s"] = benchmark::Counter(12, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AdaptiveArc)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AdaptiveHeavySearch(benchmark::State& state) {
    ensure_tables();
    AdaptiveOrbitEstimator prepared = estimator();
    for (const auto& o : observe(truth(), 60.0, 6)) {
        if (!ae::process_observation(prepared, o)) std::abort();
    }
    // The burn falls at 390 s, midway between the last accepted-arc epoch (360 s) and the first
    // later one (420 s). Adding 0.010 and 0.005 km/s gives sqrt(0.010² + 0.005²) = 0.0112 km/s.
    Satellite burned = truth();
    auto s = burned.get_state_at_epoch(at(390.0), velunor::core::ReferenceFrame::TEME).value();
    s.velocity->inner[1] += 0.01;
    s.velocity->inner[2] += 0.005;
    // These settings go on the prepared estimator, so each copy made in the timed loop carries
    // them into the search as well.
    prepared.inflation_factor = 1.0;
    prepared.recovery_trigger = 100;  // fill the buffer without triggering
    prepared.plausibility_gate = 1e12;
    for (const auto& o : observe(two_body(s), 420.0, 10)) {
        if (!ae::process_observation(prepared, o)) std::abort();
    }
    const auto threads = threads_of(state);
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    for (auto _ : state) {
        // The search works on a copy, which leaves the buffered observations of the prepared
        // estimator intact for the next iteration. The copy is timed too.
        AdaptiveOrbitEstimator e = prepared;
        ae::heavy_recovery_search(e);
        // A search that reports no strategy ends the run, so a failed recovery cannot pass for a
        // fast one.
        if (!e.last_recovery_strategy) std::abort();
        benchmark::DoNotOptimize(e.last_recovery_observations_recovered);
    }
    state.counters["threads"] = static_cast<double>(threads);
}
BENCHMARK(BM_AdaptiveHeavySearch)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
