// Condition-window scan over a day of a natural-motion ellipse at a 10 s step, under range and
// range-rate gates that open and close a few dozen times: 8,640 closed-form samples plus the
// edge refinements. bench/bench_rpo_windows_peer.py times scipy's solve_ivp producing the same
// states for the comparison.
#include <cmath>
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "planning/rpo/condition_windows.hpp"

namespace rpo = velunor::propagation::rpo;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;

namespace {
namespace bench_rpo_windows {

constexpr double kN = 0.0011;
const ModifiedJulianDate kT0{60000, 0, velunor::time::TimeSystem::TT};

rpo::ClosedFormTrajectory ellipse() {
    const double a = 2.0, phi = 0.3, b = 0.5, psi = 1.1;
    const CartesianState start{kT0,
                               {0.5 * a * std::cos(phi), -a * std::sin(phi), b * std::cos(psi)},
                               CartesianVector{0.5 * a * kN * std::sin(phi), -0.5 * a * kN * std::cos(phi),
                                               -b * kN * std::sin(psi)},
                               std::nullopt,
                               velunor::core::ReferenceFrame::RIC};
    return *rpo::ClosedFormTrajectory::polygonal(start, kN, {},
                                                 velunor::time::add_span(kT0, TimeSpan::from_seconds(86400.0)));
}

void BM_ConditionWindowsDayAt10s(benchmark::State& state) {
    const auto trajectory = ellipse();
    const velunor::elements::Ephemeris chief{};
    rpo::RPOConstraints gates;
    gates.minimum_range = 1.2;
    gates.maximum_range = 1.9;
    gates.maximum_range_rate = 2e-3;
    const TimeSpan step = TimeSpan::from_seconds(10.0);
    for (auto _ : state) {
        const auto found = rpo::windows::find_condition_windows(trajectory, chief, gates, step);
        if (found.empty()) std::abort();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["samples"] = 8640;
}
BENCHMARK(BM_ConditionWindowsDayAt10s)->Unit(benchmark::kMicrosecond);

}  // namespace bench_rpo_windows
}  // namespace
