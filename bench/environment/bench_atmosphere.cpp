// Densities per second of each atmosphere model: with the altitude-only context (the quiet
// defaults), and NRLMSISE-00 with dated space weather from the CelesTrak excerpt of the tests,
// stepping through a day as an integration does (the inputs are looked up once per 3-hour slot),
// beside the build of one space-weather window.
#include <cstdint>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "environment/atmosphere/atmosphere_model.hpp"
#include "environment/atmosphere/nrlmsise/nrlmsise00_density.hpp"
#include "eop/space_weather.hpp"

namespace atmosphere = velunor::bodies::atmosphere;
namespace eop = velunor::eop;

namespace {
namespace bench_atmosphere {

// Altitudes sweeping 150..950 km, so nothing is folded away.
double altitude_at(std::uint64_t i) { return 150.0 + static_cast<double>(i % 800); }

void BM_DensityQuiet(benchmark::State& state, const atmosphere::AtmosphereModel& (*model)()) {
    const atmosphere::AtmosphereModel& m = model();
    atmosphere::AtmosphereContext context;
    context.latitude = 35.0;
    context.longitude = -70.0;
    std::uint64_t i = 0;
    for (auto _ : state) {
        context.altitude = altitude_at(i++);
        benchmark::DoNotOptimize(m.density(context));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK_CAPTURE(BM_DensityQuiet, Exponential, &atmosphere::exponential_model);
BENCHMARK_CAPTURE(BM_DensityQuiet, HarrisPriester, &atmosphere::harris_priester_model);
BENCHMARK_CAPTURE(BM_DensityQuiet, NRLMSISE00, &atmosphere::nrlmsise00_model);
BENCHMARK_CAPTURE(BM_DensityQuiet, JacchiaRoberts71, &atmosphere::jacchia_roberts_71_model);
BENCHMARK_CAPTURE(BM_DensityQuiet, JacchiaBowman2008, &atmosphere::jacchia_bowman_2008_model);

const eop::SpaceWeatherTable& celestrak_table() {
    static const eop::SpaceWeatherTable table = [] {
        auto read = eop::read_space_weather_file(VELUNOR_SOURCE_DIR "tests/data/eop/space-weather.csv");
        if (!read) std::abort();
        return std::move(read).value();
    }();
    return table;
}
velunor::Result<const eop::SpaceWeatherTable*, eop::EopError> celestrak_source() { return &celestrak_table(); }

atmosphere::AtmosphereTables celestrak_tables() {
    atmosphere::AtmosphereTables tables;
    tables.space_weather = &celestrak_source;
    return tables;
}

// 2026-03-20, stepped by 10 s through the day.
constexpr double kDay = 61119.0;

void BM_Nrlmsise00Dated(benchmark::State& state) {
    const atmosphere::AtmosphereTables tables = celestrak_tables();
    atmosphere::AtmosphereContext context;
    context.latitude = 35.0;
    context.longitude = -70.0;
    context.use_space_weather = true;
    std::uint64_t i = 0;
    for (auto _ : state) {
        context.altitude = altitude_at(i);
        context.mjd_utc = kDay + static_cast<double>(i % 8640) / 8640.0;
        ++i;
        benchmark::DoNotOptimize(atmosphere::nrlmsise00_density(context, tables));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_Nrlmsise00Dated);

void BM_NrlmsiseApWindowBuild(benchmark::State& state) {
    const atmosphere::AtmosphereTables tables = celestrak_tables();
    std::uint64_t i = 0;
    for (auto _ : state) {
        const double t = kDay + 0.125 * static_cast<double>(i++ % 40);
        benchmark::DoNotOptimize(atmosphere::NrlmsiseApWindow::build(t, tables));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_NrlmsiseApWindowBuild);

}  // namespace bench_atmosphere
}  // namespace
