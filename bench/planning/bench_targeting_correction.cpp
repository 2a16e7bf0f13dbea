// Plan correction against numerical truth, per truth flight: a two-burn transfer onto a waypoint
// with a velocity constraint, 4 km from a chief in a 700 km circular orbit over 3000 s, flown
// under two-body + J2 (Gauss-Jackson) until the arrival lies within 2 m and 2 mm/s. Items are
// truth flights, so the figure is the cost of one flight with its re-solve. Beside it the closed
// forms the search repeats per candidate (one plan's verdict against the budgets with finite
// burns, one achievable error floor), a whole minimum-time search (at most 62 probes, nothing
// propagated) and a chief arc over three epochs of an SGP4 chief.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "objects/satellite/satellite.hpp"
#include "eop/eop_tables.hpp"
#include "planning/targeting/corrector.hpp"
#include "elements/tle/tle.hpp"
#include "planning/targeting/chief_arc.hpp"
#include "planning/targeting/error_floor.hpp"
#include "planning/targeting/feasibility.hpp"
#include "planning/targeting/schedule_search.hpp"

namespace {
namespace bench_targeting_correction {

using velunor::bodies::Satellite;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::propagation::targeting::ManeuverPlanAssembler;
using velunor::propagation::targeting::ManeuverPlanCorrector;
using velunor::propagation::targeting::ManeuverPlanFeasibility;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSystem;

// The benchmark reads the table excerpts the tests use (they cover the epoch) unless a data
// directory is given.
bool tables_ready() {
    static const bool ready = [] {
        if (!std::getenv("VELUNOR_ASSET_DIRECTORY") && !std::getenv("VELUNOR_DATA_DIR")) {
            ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_SOURCE_DIR "tests/data/eop", 1);
        }
        return velunor::eop::leap_second_table().ok() && velunor::eop::finals_1980_table().ok();
    }();
    return ready;
}

constexpr double kMu = 398600.4415;
constexpr double kSma = 7078.0;

ModifiedJulianDate at(double seconds) {
    return ModifiedJulianDate{57750, static_cast<std::int64_t>(seconds * 1e9), TimeSystem::UTC};
}

Satellite two_body_j2(const CartesianVector& r, const CartesianVector& v) {
    Satellite satellite;
    CartesianState state;
    state.epoch = at(0.0);
    state.position = r;
    state.velocity = v;
    satellite.set_cartesian_state(state);
    auto& force = satellite.integrator.settings.force_model;
    force.third_bodies.clear();
    force.gravity_order = 2;
    force.use_adaptive_gravity = false;
    force.include_tides = false;
    force.include_drag = false;
    force.use_srp = false;
    force.ephemeris_source = velunor::bodies::EphemerisSource::Analytical;
    return satellite;
}

void BM_CorrectPerFlight(benchmark::State& state) {
    if (!tables_ready()) {
        state.SkipWithError("the Earth-orientation tables could not be loaded");
        return;
    }
    const double speed = std::sqrt(kMu / kSma);
    const double n = std::sqrt(kMu / (kSma * kSma * kSma));
    const Satellite chief = two_body_j2({{kSma, 0.0, 0.0}}, {{0.0, speed * std::cos(0.8), speed * std::sin(0.8)}});
    // The chaser 0.4 km above, 4 km behind and 0.3 km across, in the chief's RIC axes at t0.
    const double c = std::cos(0.8), s = std::sin(0.8);
    const Satellite chaser = two_body_j2({{kSma + 0.4, -4.0 * c - 0.3 * s, -4.0 * s + 0.3 * c}},
                                         {{0.0002, speed * c - 0.0003 * c - 0.0001 * s, speed * s - 0.0003 * s + 0.0001 * c}});
    ManeuverPlanAssembler assembler;
    assembler.initial_state.epoch = at(0.0);
    assembler.initial_state.reference_frame = velunor::core::ReferenceFrame::RIC;
    assembler.initial_state.position = {{0.4, -4.0, 0.3}};
    assembler.initial_state.velocity = CartesianVector{{0.0002, -0.0003, 0.0001}};
    assembler.target.center = {{0.0, -0.5, 0.0}};
    assembler.target.position_tolerance = {{0.002, 0.002, 0.002}};
    assembler.target = assembler.target.with_velocity(CartesianVector{{0.5 * n, 0.0, 0.0}});
    assembler.target.velocity->tolerance = {{2e-6, 2e-6, 2e-6}};
    assembler.burn_epochs = {at(0.0), at(1500.0)};
    assembler.arrival_epoch = at(3000.0);
    assembler.mean_motion = n;
    auto made = ManeuverPlanCorrector::make(assembler, chaser, chief);
    if (!made) {
        state.SkipWithError(made.error().display().c_str());
        return;
    }
    const ManeuverPlanCorrector& corrector = *made;
    std::int64_t flights = 0;
    for (auto _ : state) {
        auto plan = corrector.correct();
        if (!plan) {
            state.SkipWithError(plan.error().display().c_str());
            break;
        }
        flights += static_cast<std::int64_t>(plan->correction->truth_propagations);
        benchmark::DoNotOptimize(plan);
    }
    state.SetItemsProcessed(flights);
}
BENCHMARK(BM_CorrectPerFlight)->Unit(benchmark::kMillisecond);

void BM_FeasibilityFiniteBurns(benchmark::State& state) {
    std::vector<ModifiedJulianDate> epochs;
    std::vector<CartesianVector> impulses;
    for (int i = 0; i < 4; ++i) {
        epochs.push_back(at(600.0 * (3 - i)));
        impulses.push_back({{0.001 * (i + 1), 0.0005, -0.0002}});
    }
    const velunor::bodies::Thruster engine{"main", {}, 22.0, 230.0};
    const velunor::bodies::ManeuverLimits limits{0.003, 120.0, 60.0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(ManeuverPlanFeasibility::evaluate(epochs, impulses, limits, &engine, 450.0));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_FeasibilityFiniteBurns);

void BM_ErrorFloor(benchmark::State& state) {
    std::vector<ModifiedJulianDate> epochs;
    std::vector<CartesianVector> impulses;
    for (int i = 0; i < 4; ++i) {
        epochs.push_back(at(600.0 * i));
        impulses.push_back({{0.001 * (i + 1), 0.0005, -0.0002}});
    }
    const double n = std::sqrt(kMu / (kSma * kSma * kSma));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            velunor::propagation::targeting::AchievableErrorFloor::estimate(epochs, impulses, n, at(3000.0), 0.01));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ErrorFloor);

// Minimum time under a 1.2 m/s per-burn limit: every count fails at the initial epoch, the latest
// arrival works, and the bisection closes to 1 s.
void BM_SearchMinimumTime(benchmark::State& state) {
    velunor::propagation::targeting::BurnScheduleSearch search;
    search.initial_state.epoch = at(0.0);
    search.initial_state.reference_frame = velunor::core::ReferenceFrame::RIC;
    search.initial_state.position = {{0.3, -2.0, 0.2}};
    search.initial_state.velocity = CartesianVector{{0.0, 0.0004, -0.0001}};
    search.target.center = {{0.0, -0.2, 0.0}};
    search.latest_arrival = at(3000.0);
    search.earliest_arrival = at(0.0);
    search.mean_motion = 0.0011;
    search.limits.max_delta_v_per_burn = 0.0012;
    search.objective = velunor::propagation::targeting::ManeuverObjective::MinimumTime;
    for (auto _ : state) {
        auto result = search.solve();
        if (!result) {
            state.SkipWithError("the search found no schedule");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_SearchMinimumTime)->Unit(benchmark::kMicrosecond);

void BM_ChiefArcSgp4(benchmark::State& state) {
    auto tle = velunor::elements::TLE::from_lines(
        "1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998",
        "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014");
    if (!tle) {
        state.SkipWithError("the element set did not parse");
        return;
    }
    const Satellite chief = Satellite::from_tle(*tle);
    const std::vector<ModifiedJulianDate> epochs{{61190, 43'200'000'000'000, TimeSystem::UTC},
                                                 {61190, 45'000'000'000'000, TimeSystem::UTC},
                                                 {61190, 46'800'000'000'000, TimeSystem::UTC}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(velunor::propagation::targeting::ChiefArc::build(chief, epochs));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ChiefArcSgp4);

}  // namespace bench_targeting_correction
}  // namespace
