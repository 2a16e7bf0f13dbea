// Costs of the measurement model in the inner loop of orbit determination and association: the
// predictions of all six topocentric channels with their partials (light time on), the same for a
// bistatic observation with TDOA and FDOA, and one observation residual with its RIC closure. All
// in TEME, so no table is read.
#include <benchmark/benchmark.h>

#include "estimation/measurement_partials.hpp"
#include "estimation/observation_residual.hpp"

namespace ve = velunor::elements;
namespace vest = velunor::estimation;
using velunor::core::ReferenceFrame;

namespace {
namespace bench_measurement_model {

const velunor::time::ModifiedJulianDate kEpoch{58000, 0, velunor::time::TimeSystem::UTC};
const ve::CartesianState kObserver{kEpoch, {{5000.0, 3000.0, 2500.0}}, ve::CartesianVector{{-0.22, 0.36, 0.0}},
                                   std::nullopt, ReferenceFrame::TEME};
const ve::CartesianState kTarget{kEpoch, {{6200.0, 3400.0, 3300.0}}, ve::CartesianVector{{-3.1, 5.2, 3.4}},
                                 std::nullopt, ReferenceFrame::TEME};
const ve::CartesianState kSecond{kEpoch, {{4800.0, 3900.0, 1900.0}}, ve::CartesianVector{{-0.28, 0.35, 0.0}},
                                 std::nullopt, ReferenceFrame::TEME};

vest::Observation observation(bool bistatic) {
    vest::Observation o;
    o.id = "bench";
    o.topocentric_state =
        ve::TopocentricState{kEpoch, ve::TopocentricElements{1.0, 0.1, 0.5, 0.3, 1e-3, -2e-3}, ReferenceFrame::TEME,
                             kObserver};
    if (bistatic) o.signal_measurement = vest::SignalMeasurement{kSecond, 1e-4, 20.0, 2.2e9};
    return o;
}

void BM_MeasurementPartials(benchmark::State& state) {
    const vest::Observation o = observation(state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(vest::measurement_partials(o, kTarget, true));
}
BENCHMARK(BM_MeasurementPartials)->Arg(0)->Arg(1);

void BM_ObservationResidual(benchmark::State& state) {
    const vest::Observation o = observation(false);
    for (auto _ : state) benchmark::DoNotOptimize(vest::observation_residual::from_observation(o, kTarget));
}
BENCHMARK(BM_ObservationResidual);

}  // namespace bench_measurement_model
}  // namespace
