// One unscented-filter pass: twelve radar observations (right ascension, declination, range) of a
// low orbit five minutes apart, each a time update of 2n + 1 = 13 sigma-point propagations on the
// worker pool followed by a measurement update, at 1 thread, 2 threads and the pool's full size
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
#include "estimation/kalman/equinoctial_state.hpp"
#include "estimation/kalman/filter_core.hpp"
#include "estimation/kalman/ukf_measurement_update.hpp"
#include "estimation/kalman/ukf_time_update.hpp"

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

struct Pass {
    velunor::bodies::Satellite satellite = two_body();
    velunor::estimation::ProcessNoise noise = velunor::estimation::ProcessNoise::default_cartesian();
    std::vector<velunor::estimation::Observation> measured = observations(two_body());
    ukf::StateVector x;
    ukf::StateMatrix p = ukf::StateMatrix::Identity(6, 6);
    Pass() {
        ukf::StateVector c(6);
        c << 7000.5, 100.0, 50.0, 0.1, 7.4005, 1.0;
        x = velunor::estimation::kalman_common::cartesian_to_equinoctial_vector(c, at(0.0), 398600.4415).value();
        const double sigma[] = {1.0, 1e-4, 1e-4, 1e-4, 1e-4, 1e-4};
        for (int i = 0; i < 6; ++i) p(i, i) = sigma[i] * sigma[i];
    }
    // Predict and update through every observation; the accepted count.
    int run() const {
        const ukf::TimeUpdateModel model{satellite, noise, 1.0, false, false, {}};
        ukf::StateVector state = x;
        ukf::StateMatrix covariance = p;
        vt::ModifiedJulianDate epoch = at(0.0);
        int accepted = 0;
        for (const auto& o : measured) {
            auto predicted = ukf::predict(model, state, covariance, epoch, o.topocentric_state.epoch);
            if (!predicted) std::abort();
            auto updated = ukf::measurement_update({}, predicted->state, predicted->covariance, predicted->epoch, o);
            if (!updated) std::abort();
            accepted += updated->accepted ? 1 : 0;
            state = updated->state;
            covariance = updated->covariance;
            epoch = predicted->epoch;
        }
        return accepted;
    }
};

void BM_UkfPass(benchmark::State& state) {
    ensure_tables();
    const Pass pass;
    const auto threads = static_cast<std::size_t>(state.range(0) == 0 ? velunor::core::thread_count() : state.range(0));
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    int accepted = 0;
    for (auto _ : state) {
        accepted = pass.run();
        benchmark::DoNotOptimize(accepted);
    }
    state.counters["threads"] = static_cast<double>(threads);
    state.counters["accepted"] = accepted;
    state.counters["observations/s"] =
        benchmark::Counter(kObservations, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_UkfPass)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UkfMeasurementUpdate(benchmark::State& state) {
    ensure_tables();
    const Pass pass;
    const auto& o = pass.measured.front();
    const ukf::TimeUpdateModel model{pass.satellite, pass.noise, 1.0, false, false, {}};
    const auto predicted = ukf::predict(model, pass.x, pass.p, at(0.0), o.topocentric_state.epoch).value();
    for (auto _ : state) {
        auto updated = ukf::measurement_update({}, predicted.state, predicted.covariance, predicted.epoch, o);
        benchmark::DoNotOptimize(updated);
    }
}
BENCHMARK(BM_UkfMeasurementUpdate);

}  // namespace
