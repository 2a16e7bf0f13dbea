// Cost of the closed-form targeting cores: one Clohessy-Wiltshire propagation (every sample of a
// relative trajectory, window scan and success evaluation), one plan solve (square two-burn with a
// velocity target, and minimum-norm four-burn), a template build and an evenly spaced schedule.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "planning/targeting/burn_schedule.hpp"
#include "planning/targeting/clohessy_wiltshire.hpp"
#include "planning/targeting/plan_assembler.hpp"

namespace tg = velunor::propagation::targeting;
using velunor::elements::CartesianState;
using velunor::elements::RelativeWaypointTarget;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;

namespace {
namespace bench_targeting {

// Follows from sqrt(mu / a^3) with a = 7000 km; one revolution takes 2*pi / kN, about 5829 s, the
// scale against which the burn and arrival offsets below are chosen.
constexpr double kN = 0.0010780;  // rad/s, 7000 km
const ModifiedJulianDate kT0{60000, 0, velunor::time::TimeSystem::UTC};

ModifiedJulianDate at(double seconds) { return velunor::time::add_span(kT0, TimeSpan::from_seconds(seconds)); }

CartesianState chaser() {
    CartesianState s;
    // Same epoch as the first burn in the plan solves, so no coast precedes that burn.
    s.epoch = kT0;
    s.reference_frame = velunor::core::ReferenceFrame::RIC;
    s.position = {{0.4, -2.0, 0.15}};
    s.velocity = velunor::elements::CartesianVector{{0.0003, 0.0002, -0.0001}};
    return s;
}

void BM_CwPropagateState(benchmark::State& state) {
    const tg::HillState h{0.4, -2.0, 0.15, 0.0001, 0.0002, -0.0001};
    double elapsed = 1.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tg::ClohessyWiltshireModel::propagate_state(kN, h, elapsed, kT0));
        // A new time each pass keeps the compiler from folding the propagation into a constant;
        // steps of 0.5 are exact in a double.
        elapsed += 0.5;
    }
}
BENCHMARK(BM_CwPropagateState);

void solve(benchmark::State& state, std::vector<ModifiedJulianDate> burns, bool velocity) {
    RelativeWaypointTarget target = RelativeWaypointTarget::make({{0.0, -0.5, 0.0}});
    // A zero velocity is still a constraint: it adds three equations to the three for position.
    if (velocity) target = target.with_velocity({{0.0, 0.0, 0.0}});
    // Built ahead of the loop, so the timing covers solve() alone.
    const auto assembler =
        tg::ManeuverPlanAssembler::make(tg::ClohessyWiltshireModel{kN}, chaser(), std::move(burns), target, at(3000.0));
    for (auto _ : state) benchmark::DoNotOptimize(assembler.solve());
}
// Two burns give six unknowns for six equations. The second burn falls on the arrival epoch and
// can change only velocity, so the first must meet the position by itself. The transfer angle is
// kN * 3000 = 3.23 rad; at exactly pi the cross-track position would no longer respond to the
// first burn.
void BM_AssembleTwoBurnSquare(benchmark::State& state) { solve(state, {kT0, at(3000.0)}, true); }
BENCHMARK(BM_AssembleTwoBurnSquare);
void BM_AssembleFourBurnMinimumNorm(benchmark::State& state) {
    // Twelve unknowns against six equations leave a family of solutions, from which the smallest
    // is taken.
    solve(state, {kT0, at(700.0), at(1400.0), at(2100.0)}, true);
}
BENCHMARK(BM_AssembleFourBurnMinimumNorm);

void BM_TemplateBuild(benchmark::State& state) {
    const tg::BurnScheduleTemplate shape{tg::BurnScheduleTemplateKind::PhaseRecircularizeIngressMatch};
    const CartesianState s = chaser();
    // The model and the end epoch are constructed inside the loop, so their cost is counted too.
    for (auto _ : state) benchmark::DoNotOptimize(shape.build(tg::ClohessyWiltshireModel{kN}, s, at(20000.0)));
}
BENCHMARK(BM_TemplateBuild);

void BM_EvenlySpaced(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(tg::BurnSchedule::evenly_spaced(kT0, at(3600.0), 4));
}
BENCHMARK(BM_EvenlySpaced);

}  // namespace bench_targeting
}  // namespace
