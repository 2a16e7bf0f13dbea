// Costs of the observation geometry, with the process-wide tables already loaded: the look from a
// ground site at a TEME state (two states to ITRF, the site's geodetic inversion, the
// east-north-up rotation) and the re-expression of a topocentric state from TEME in ITRF, with and
// without angle rates (the rates add one velocity through the change of frame).
#include <cmath>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "elements/horizon_state/horizon_state.hpp"
#include "elements/topocentric_state/topocentric_state.hpp"
#include "eop/eop_tables.hpp"

namespace ve = velunor::elements;
namespace vt = velunor::time;
using velunor::core::ReferenceFrame;

namespace {
namespace bench_observation_states {

constexpr vt::ModifiedJulianDate kEpoch{57745, 27'000'000'000'000, vt::TimeSystem::UTC};

// The benchmark reads the small table excerpts the tests use unless a data directory is given.
void ensure_tables() {
    static const bool ready = [] {
        if (!std::getenv("VELUNOR_ASSET_DIRECTORY") && !std::getenv("VELUNOR_DATA_DIR")) {
            ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_SOURCE_DIR "tests/data/eop", 1);
        }
        return velunor::eop::leap_second_table().ok() && velunor::eop::finals_1980_table().ok();
    }();
    if (!ready) std::abort();
}

const ve::CartesianState kSite{kEpoch, {{-4460.97, 2682.5, -3674.6}}, ve::CartesianVector{}, std::nullopt,
                               ReferenceFrame::ITRF};
const ve::CartesianState kTarget{kEpoch, {{-3000.0, 4500.0, -4200.0}}, ve::CartesianVector{{-5.1, -3.2, 3.9}},
                                 std::nullopt, ReferenceFrame::TEME};

void BM_HorizonFromCartesian(benchmark::State& state) {
    ensure_tables();
    for (auto _ : state) benchmark::DoNotOptimize(ve::horizon_state::from_cartesian(kSite, kTarget));
}
BENCHMARK(BM_HorizonFromCartesian);

ve::TopocentricState teme_state(bool rates) {
    ve::TopocentricElements e;
    e.right_ascension = 2.1;
    e.declination = -0.6;
    e.range = 1500.0;
    e.range_rate = 3.2;
    if (rates) {
        e.right_ascension_rate = 2e-3;
        e.declination_rate = -1e-3;
    }
    auto made = ve::topocentric_state::make(kEpoch, e, ReferenceFrame::TEME, kSite);
    if (!made) std::abort();
    return *made;
}

void BM_TopocentricToFrameAngles(benchmark::State& state) {
    ensure_tables();
    const ve::TopocentricState source = teme_state(false);
    for (auto _ : state) benchmark::DoNotOptimize(ve::topocentric_state::to_frame(source, ReferenceFrame::ITRF));
}
BENCHMARK(BM_TopocentricToFrameAngles);

void BM_TopocentricToFrameWithRates(benchmark::State& state) {
    ensure_tables();
    const ve::TopocentricState source = teme_state(true);
    for (auto _ : state) benchmark::DoNotOptimize(ve::topocentric_state::to_frame(source, ReferenceFrame::ITRF));
}
BENCHMARK(BM_TopocentricToFrameWithRates);

}  // namespace bench_observation_states
}  // namespace
