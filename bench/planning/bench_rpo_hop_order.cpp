// The cheapest hop order over eight inspection viewpoints: 40,320 orders of eight closed-form
// hops each, with the transition blocks formed once and the orders permuted in place. The
// second case prices every order through the public tour price (blocks re-formed per order) for
// comparison.
#include <cmath>
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "planning/rpo/inspection.hpp"

namespace rpo = velunor::propagation::rpo;
using velunor::elements::CartesianVector;
using velunor::time::TimeSpan;

namespace {
namespace bench_rpo_hop_order {

constexpr double kN = 0.0011;

std::vector<rpo::InspectionWaypoint> eight() {
    std::vector<rpo::InspectionWaypoint> waypoints;
    for (int k = 0; k < 8; ++k) {
        const double a = 0.7 * k;
        waypoints.push_back({TimeSpan::from_seconds(300.0),
                             CartesianVector{{0.5 * std::cos(a) + 0.1 * k, 2.0 * std::sin(a), 0.3 * (k % 3)}}, 0.2});
    }
    return waypoints;
}

const TimeSpan kQuarter = TimeSpan::from_seconds(0.25 * 6.283185307179586 / kN);

void BM_PlanHopOrderOfEight(benchmark::State& state) {
    const auto waypoints = eight();
    for (auto _ : state) {
        const auto plan = rpo::plan_hop_order(waypoints, kN, CartesianVector{{0.0, 3.0, 0.0}}, kQuarter);
        if (!plan) std::abort();
        benchmark::DoNotOptimize(plan->total_delta_v);
    }
    state.counters["orders"] = 40320;
}
BENCHMARK(BM_PlanHopOrderOfEight)->Unit(benchmark::kMillisecond);

void BM_TourPricePerOrderOfEight(benchmark::State& state) {
    const auto waypoints = eight();
    const auto orders = rpo::inspection::visit_orders(8);
    for (auto _ : state) {
        double best = 1e300;
        for (const auto& order : orders) {
            const auto total = rpo::tour_delta_v(waypoints, order, kN, CartesianVector{{0.0, 3.0, 0.0}}, kQuarter);
            if (!total) std::abort();
            if (*total < best) best = *total;
        }
        benchmark::DoNotOptimize(best);
    }
    state.counters["orders"] = 40320;
}
BENCHMARK(BM_TourPricePerOrderOfEight)->Unit(benchmark::kMillisecond);

}  // namespace bench_rpo_hop_order
}  // namespace
