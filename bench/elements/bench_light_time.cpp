// Costs of the light-time geometry in the inner loop of orbit determination: the closed-form
// solution with its Jacobians, the wrapper with the chain rule of one angle-rate channel, and the
// angle correction with the noise of one simulated observation (TEME in and out, no tables read).
#include <benchmark/benchmark.h>

#include "elements/sensor.hpp"
#include "elements/topocentric_state/light_time.hpp"
#include "elements/topocentric_state/simulated_observation.hpp"

namespace ve = velunor::elements;
namespace vt = velunor::time;
using velunor::core::ReferenceFrame;

namespace {
namespace bench_light_time {

const ve::CartesianVector kR{{-26539.03, 25897.5, 3684.6}};
const ve::CartesianVector kW{{-1.888, -1.935, 0.0}};
const ve::CartesianVector kV{{-2.084, -2.26, 0.0}};

void BM_LightTimeSolve(benchmark::State& state) {
    ve::CartesianVector r = kR;
    for (auto _ : state) {
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(ve::light_time::solve(r, kW, kV));
    }
}
BENCHMARK(BM_LightTimeSolve);

void BM_LightTimeRetardedWithRateGradient(benchmark::State& state) {
    const ve::CartesianVector g{{1e-5, -2e-5, 0.0}};
    const ve::CartesianVector k{{-3e-5, 1e-5, 0.0}};
    for (auto _ : state) {
        const auto geometry = ve::light_time::retarded_line_of_sight(true, kR, kW, kV);
        benchmark::DoNotOptimize(ve::light_time::chain_line_of_sight_gradient(*geometry, g, k));
    }
}
BENCHMARK(BM_LightTimeRetardedWithRateGradient);

void BM_SimulatedObservation(benchmark::State& state) {
    const vt::ModifiedJulianDate epoch{58000, 0, vt::TimeSystem::TT};
    const ve::CartesianState observer{epoch, {{-4460.97, 2682.5, -3674.6}}, ve::CartesianVector{{-0.196, -0.325, 0.0}},
                                      std::nullopt, ReferenceFrame::TEME};
    const ve::CartesianState target{epoch, {{-31000.0, 28580.0, 10.0}}, kV, std::nullopt, ReferenceFrame::TEME};
    velunor::bodies::Sensor sensor = velunor::bodies::sensor::make(2e-5);
    sensor.range_noise = 0.01;
    std::uint64_t seed = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ve::topocentric_state::simulated_observation(sensor, observer, target, epoch,
                                                                              ReferenceFrame::TEME, ++seed, "T"));
    }
}
BENCHMARK(BM_SimulatedObservation);

}  // namespace bench_light_time
}  // namespace
