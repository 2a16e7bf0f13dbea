// One unscented-filter pass (solve): twelve radar observations (right ascension, declination,
// range) of a low orbit five minutes apart, each a time update of 2n + 1 = 13 sigma-point
// propagations on the worker pool followed by a measurement update, at 1 thread, 2 threads and the pool's full size
// (tbb::global_control limits the parallelism for the run). The satellite's force model is the
// central term, so the numbers measure the filter and the integrator, not data tables. Also one
// measurement update alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include <tbb/global_control.h>

#include "bodies/satellite/satellite.hpp"
#include "core/thread_pool.hpp"
#include "eop/eop_tables.hpp"
#include "estimation/kalman/ukf.hpp"

namespace ukf = velunor::estimation::unscented_kalman_filter;
namespace ve = velunor::elements;
namespace vt = velunor::time;

namespace {

constexpr int kObservations = 12;
constexpr double kSpacing = 300.0;  // s: long steps, every sigma point propagated

void ensure_tables() {
    static const bool ready = [] {
        if (!std::getenv("VELUNOR_ASSET_DIRECTORY") && !std::getenv("VELUNOR_DATA_DIR")) {
            ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_SOURCE_DIR "tests/data/eop", 1);
        }
        return velunor::eop::leap_second_table().ok();
    }();
    if (!ready) std::abort();
}

vt::ModifiedJulianDate at(double seconds) {
    return vt::ModifiedJulianDate::from_parts(57745, std::llround(seconds * 1e9), vt::TimeSystem::UTC);
}

ve::CartesianState teme(double seconds, ve::CartesianVector r, ve::CartesianVector v) {
    return ve::CartesianState{at(seconds), r, v, std::nullopt, velunor::core::ReferenceFrame::TEME};
}

velunor::bodies::Satellite two_body() {
    velunor::bodies::Satellite s =
        velunor::bodies::Satellite{}.with_cartesian_state(teme(0.0, {{7000.0, 100.0, 50.0}}, {{0.1, 7.4, 1.0}}));
    auto& f = s.integrator.settings.force_model;
    f.gravity_order = 0;
    f.use_adaptive_gravity = false;
    f.third_bodies.clear();
    f.use_srp = false;
    f.include_tides = false;
    f.include_drag = false;
    return s;
}

// Observations of the truth from an observer 1,000 km below the orbit, turning with it.
std::vector<velunor::estimation::Observation> observations(velunor::bodies::Satellite truth) {
    std::vector<velunor::estimation::Observation> out;
    for (int k = 1; k <= kObservations; ++k) {
        const double t = k * kSpacing;
        const auto s = truth.get_state_at_epoch(at(t), velunor::core::ReferenceFrame::TEME).value();
        ve::CartesianVector site = s.position;
        for (auto& c : site.inner) c *= 0.86;
        const double dx = s.position.inner[0] - site.inner[0], dy = s.position.inner[1] - site.inner[1],
                     dz = s.position.inner[2] - site.inner[2];
        const double range = std::sqrt(dx * dx + dy * dy + dz * dz);
        velunor::estimation::Observation o;
        o.id = std::to_string(k);
        o.sensor.angular_noise = 1e-5;
        o.sensor.range_noise = 0.01;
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

// The filter started 0.5 km and 0.5 m/s off the truth with a 1 km, 1 m/s a-priori covariance.
velunor::estimation::UnscentedKalmanFilter filter() {
    velunor::bodies::Satellite a_priori = two_body();
    a_priori.set_cartesian_state(teme(0.0, {{7000.5, 100.0, 50.0}}, {{0.1, 7.4005, 1.0}}));
    velunor::estimation::DenseMatrix p = velunor::estimation::DenseMatrix::zero(6, 6);
    for (std::size_t i = 0; i < 3; ++i) {
        p(i, i) = 1.0;
        p(i + 3, i + 3) = 1e-6;
    }
    a_priori.covariance = velunor::estimation::CovarianceMatrix{
        p, velunor::estimation::CovarianceType{static_cast<std::uint8_t>(velunor::core::ReferenceFrame::TEME)}};
    return ukf::create(observations(two_body()), a_priori).value();
}

void BM_UkfPass(benchmark::State& state) {
    ensure_tables();
    velunor::estimation::UnscentedKalmanFilter f = filter();
    const auto threads = static_cast<std::size_t>(state.range(0) == 0 ? velunor::core::thread_count() : state.range(0));
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    std::size_t accepted = 0;
    for (auto _ : state) {
        const auto result = ukf::solve(f);
        if (!result) std::abort();
        accepted = velunor::estimation::kalman_common::accepted_observation_ids(f.core).size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["threads"] = static_cast<double>(threads);
    state.counters["accepted"] = static_cast<double>(accepted);
    state.counters["observations/s"] =
        benchmark::Counter(kObservations, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_UkfPass)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UkfMeasurementUpdate(benchmark::State& state) {
    ensure_tables();
    velunor::estimation::UnscentedKalmanFilter f = filter();
    if (!ukf::solve(f)) std::abort();
    const auto& step = f.core.steps.front();
    const auto model = ukf::update_model(f.core, f.sigma_parameters);
    const auto& o = f.core.observations.front();
    for (auto _ : state) {
        auto updated = ukf::measurement_update(model, step.pre_fit_state.state_vector, step.pre_fit_state.covariance,
                                               step.pre_fit_state.epoch, o);
        benchmark::DoNotOptimize(updated);
    }
}
BENCHMARK(BM_UkfMeasurementUpdate);

}  // namespace
