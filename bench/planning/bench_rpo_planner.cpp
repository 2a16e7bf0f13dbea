// The planner's search without truth verification for a geostationary pair, the chaser 1 km
// behind the target, both under two-body truth on the tests' table excerpts: a two-day horizon, every family reachable, so
// 78 closed-form candidates (26 grid entries at three insertion epochs) with one plan per family
// held. The per-candidate counter reports the search's time divided by that count; the target's
// arc and the chaser's state at the start are part of each solve.
#include <cmath>
#include <cstdlib>
#include <string>
#include <variant>

#include <benchmark/benchmark.h>

#include "objects/satellite/satellite.hpp"
#include "eop/eop_tables.hpp"
#include "planning/rpo/far_field.hpp"
#include "planning/rpo/planner_search.hpp"

namespace rpo = velunor::propagation::rpo;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;

namespace {
namespace bench_rpo_planner {

const ModifiedJulianDate kStart{57750, 0, velunor::time::TimeSystem::UTC};
constexpr double kRadius = 42164.17;
constexpr double kCandidates = 78.0;

// The table excerpts the tests use (they cover the epoch) unless a data directory is given.
bool tables_ready() {
    static const bool ready = [] {
        if (!std::getenv("VELUNOR_ASSET_DIRECTORY") && !std::getenv("VELUNOR_DATA_DIR")) {
            ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_SOURCE_DIR "tests/data/eop", 1);
        }
        return velunor::eop::leap_second_table().ok() && velunor::eop::finals_1980_table().ok();
    }();
    return ready;
}

velunor::bodies::Satellite geo(double phase) {
    const double speed = std::sqrt(rpo::kPlannerMu / kRadius);
    velunor::bodies::Satellite s;
    s.set_cartesian_state({kStart, CartesianVector{{kRadius * std::cos(phase), kRadius * std::sin(phase), 0.0}},
                           CartesianVector{{-speed * std::sin(phase), speed * std::cos(phase), 0.0}}, std::nullopt,
                           velunor::core::ReferenceFrame::TEME});
    auto& force = s.integrator.settings.force_model;
    force.third_bodies.clear();
    force.gravity_order = 0;
    force.use_adaptive_gravity = false;
    force.include_tides = false;
    force.include_drag = false;
    force.use_srp = false;
    return s;
}

void BM_PlannerSolveGeoPair(benchmark::State& state) {
    if (!tables_ready()) {
        state.SkipWithError("the leap-second and Earth-orientation tables are not available");
        return;
    }
    const velunor::bodies::Satellite chaser = geo(-1.0 / kRadius);
    const velunor::bodies::Satellite target = geo(0.0);
    rpo::planner::PlannerRequest request;
    request.chaser = &chaser;
    request.target = &target;
    request.settings.range_boundary = 5.0;
    request.settings.dwell_ratio = 0.5;
    request.settings.scan_step = TimeSpan::from_seconds(60.0);
    request.settings.arc_step = TimeSpan::from_seconds(600.0);
    request.deadline = velunor::time::add_span(kStart, TimeSpan{2, 0});
    for (auto _ : state) {
        auto solved = rpo::planner::solve(request);
        if (!solved) {
            const std::string why =
                std::visit([](const auto& e) { return std::string(e.display()); }, solved.error());
            state.SkipWithError(why.c_str());
            break;
        }
        benchmark::DoNotOptimize(solved->best.total_delta_v());
    }
    state.counters["per_candidate"] =
        benchmark::Counter(kCandidates, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlannerSolveGeoPair)->Unit(benchmark::kMillisecond);

}  // namespace bench_rpo_planner
}  // namespace
