// Cost of one encounter-plane Pc (disc by adaptive quadrature, squares in closed form) on the
// Omitron case 1 encounter, and of 1,000,000 straight-line Monte Carlo samples on the pool.
#include <benchmark/benchmark.h>

#include "events/collision_probability/foster.hpp"
#include "events/collision_probability/monte_carlo.hpp"

namespace {
namespace bench_collision_probability {

namespace pc = velunor::events::probability_of_collision;
using velunor::events::HBRShape;

// Differences of the two objects' geocentric states, in km and km/s. The miss of about 4.59 km is
// almost perpendicular to the 14.47 km/s relative velocity (their dot product is about 0.009), so
// the states are those of closest approach.
const pc::Vec3 kR{374.5180598 - 378.39559, 4307.560983 - 4305.721887, 5751.130418 - 5752.767554};
const pc::Vec3 kV{-5.388125081 - 2.360800244, -3.946827739 - 5.580331936, 3.322820358 + 4.322349039};
// Symmetric, so the entries mirrored across the diagonal must stay equal when one is edited.
const pc::Mat3 kC{46.88642525834043,  83.37422804401792,  -69.2857827284785, 83.37422804401792, 159.70297684073506,
                  -129.658663287653, -69.2857827284785, -129.658663287653, 106.35980312092471};

void BM_FosterPc(benchmark::State& state) {
    // The benchmark argument is cast unchecked, so the arguments registered below must match
    // enumerators of HBRShape.
    const auto shape = static_cast<HBRShape>(state.range(0));
    for (auto _ : state) {
        auto result = pc::foster_pc(kR, kV, kC, 0.020, shape);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FosterPc)->Arg(0)->Arg(1)->Arg(2);

void BM_MonteCarloLinearRelative(benchmark::State& state) {
    pc::MonteCarloEncounter encounter;
    for (int i = 0; i < 3; ++i) {
        // A stride of 7 walks the diagonal of a flat 6 x 6 matrix, so i = 0..2 sets the three
        // position variances.
        encounter.cov_a[7 * i] = 4e-3;
        encounter.cov_b[7 * i] = 2e-3;
    }
    encounter.position_a = {7000.0, 0.0, 0.0};
    encounter.position_b = {7000.06, 0.01, 0.0};
    encounter.velocity_a = {0.0, 7.5, 0.0};
    encounter.velocity_b = {0.0, 0.3, 7.4};
    encounter.hard_body_radius = 0.02;
    for (auto _ : state) {
        auto hits = pc::monte_carlo_linear_relative(encounter, 1'000'000, 777);
        benchmark::DoNotOptimize(hits);
    }
    // Must match the sample count passed above, or the reported rate is wrong.
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_MonteCarloLinearRelative)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace bench_collision_probability
}  // namespace
