// Cost of the numerical integrator: one force evaluation under the full model (analytic Sun and
// Moon) and under the EGM2008 36×36 field alone, and a day of Gauss-Jackson 8 from a LEO state
// (cold start, the default stepper) under that field, beside Dormand-Prince 5(4) and Runge-Kutta 4.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "eop/eop_tables.hpp"
#include "propagation/integrator/force_model.hpp"
#include "propagation/integrator/integrator.hpp"
#include "time/modified_julian_date.hpp"

namespace vi = velunor::propagation::integrator;
using velunor::propagation::IntegratorSettings;
using velunor::propagation::IntegratorType;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSystem;

namespace {
namespace bench_integrator {

// The benchmark reads the table excerpts the tests use unless a data directory is given.
void ensure_tables() {
    static const bool ready = [] {
        if (!std::getenv("VELUNOR_ASSET_DIRECTORY") && !std::getenv("VELUNOR_DATA_DIR")) {
            ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_SOURCE_DIR "tests/data/eop", 1);
        }
        return velunor::eop::leap_second_table().ok() && velunor::eop::finals_1980_table().ok();
    }();
    if (!ready) std::abort();
}

const ModifiedJulianDate kEpoch{57735, 0, TimeSystem::UTC};

// EGM2008 to degree 36, nothing else.
IntegratorSettings field_only(IntegratorType type) {
    IntegratorSettings s = IntegratorSettings::preset(velunor::frames::PerformancePriority::Balanced);
    s.integrator_type = type;
    s.force_model.gravity_model = velunor::bodies::EarthGravityModel::EGM2008;
    s.force_model.third_bodies.clear();
    s.force_model.use_srp = false;
    s.force_model.include_tides = false;
    s.force_model.include_drag = false;
    return s;
}

velunor::elements::CartesianState leo() {
    velunor::elements::CartesianState s;
    s.epoch = kEpoch;
    s.position = {{6878.0, 0.0, 0.0}};
    const double v = std::sqrt(398600.4415 / 6878.0);
    s.velocity = velunor::elements::CartesianVector{{0.0, v * std::cos(0.9), v * std::sin(0.9)}};
    return s;
}

// A force evaluation at a new epoch each time (the rotation is computed, not memoised).
void run_force(benchmark::State& state, const IntegratorSettings& settings) {
    ensure_tables();
    vi::IntegrationWorkspace workspace;
    const velunor::propagation::PhysicalProperties properties;
    std::int64_t ns = 0;
    for (auto _ : state) {
        ns += 1'000'000'000;
        const ModifiedJulianDate epoch{57735, ns % 86'400'000'000'000, TimeSystem::UTC};
        benchmark::DoNotOptimize(vi::total_acceleration(settings, epoch, {6878.0, 10.0, 20.0}, {0.0, 5.0, 5.6},
                                                        properties, workspace, properties.mass));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ForceEvaluationField36(benchmark::State& state) { run_force(state, field_only(IntegratorType::GaussJackson8)); }
BENCHMARK(BM_ForceEvaluationField36);

void BM_ForceEvaluationFullModel(benchmark::State& state) {
    IntegratorSettings s = IntegratorSettings::preset(velunor::frames::PerformancePriority::Balanced);
    s.force_model.ephemeris_source = velunor::bodies::EphemerisSource::Analytical;
    s.force_model.drag_model = velunor::bodies::DragModel::Exponential;
    run_force(state, s);
}
BENCHMARK(BM_ForceEvaluationFullModel);

// One day ahead with a fresh integrator per run (start-up included).
void run_day(benchmark::State& state, IntegratorType type, double step) {
    ensure_tables();
    IntegratorSettings settings = field_only(type);
    settings.step_size = step;
    const ModifiedJulianDate target{57736, 0, TimeSystem::UTC};
    for (auto _ : state) {
        vi::Integrator integrator(settings);
        auto result = vi::propagate_to_epoch(integrator, target, leo(), {});
        if (!result) state.SkipWithError(result.error().display().c_str());
        benchmark::DoNotOptimize(result);
    }
}

void BM_DayGaussJackson8(benchmark::State& state) { run_day(state, IntegratorType::GaussJackson8, 240.0); }
BENCHMARK(BM_DayGaussJackson8)->Unit(benchmark::kMillisecond);

void BM_DayDormandPrince54(benchmark::State& state) { run_day(state, IntegratorType::DormandPrince54, 240.0); }
BENCHMARK(BM_DayDormandPrince54)->Unit(benchmark::kMillisecond);

void BM_DayRungeKutta4Step30(benchmark::State& state) { run_day(state, IntegratorType::RungeKutta4, 30.0); }
BENCHMARK(BM_DayRungeKutta4Step30)->Unit(benchmark::kMillisecond);

}  // namespace bench_integrator
}  // namespace
