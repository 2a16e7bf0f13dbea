// Cost of the covariance services: the equinoctial Jacobian per state (run per observation and
// per step by the estimators; expected 0 heap allocations per call), a 6 × 6 covariance
// conversion to RIC and to equinoctial elements, and the two-body covariance map over one
// revolution. 256 elliptic LEO-to-MEO states of random plane and phase.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "elements/covariance_matrix.hpp"
#include "estimation/covariance_propagation.hpp"
#include "elements/equinoctial_jacobian.hpp"

// Counted by the replaced operator new of bench_sun_moon.cpp.
std::size_t velunor_bench_allocations() noexcept;

namespace {
namespace bench_covariance {

using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::estimation::CovarianceMatrix;
using velunor::estimation::CovarianceType;
using velunor::estimation::DenseMatrix;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSystem;

// Sets the orbital speeds in states() and is passed to the Jacobian, so the states and the
// elements derived from them rest on the same value.
constexpr double kMu = 398600.4415;
constexpr std::size_t kCount = 256;
const ModifiedJulianDate kEpoch{60000, 0, TimeSystem::TT};

// The fixed seed gives each benchmark here the same list of states, so their times can be
// compared. Building the list happens before the timing loops.
std::vector<CartesianState> states() {
    std::mt19937_64 rng(20261214);
    std::uniform_real_distribution<double> radius(6800.0, 20000.0), angle(0.0, 6.283185307179586),
        speed(0.9, 1.15), flight(-0.3, 0.3);
    std::vector<CartesianState> out;
    while (out.size() < kCount) {
        // The declarators are evaluated left to right, so reordering these draws changes every
        // state. Halving the angle keeps i within 0 to π, which includes retrograde planes.
        const double r = radius(rng), a = angle(rng), b = angle(rng), i = angle(rng) / 2.0;
        // The speed is a multiple of the circular speed at r: 1.0 with g = 0 would give a circular
        // orbit.
        const double v = speed(rng) * std::sqrt(kMu / r), g = flight(rng);
        // Position on a plane of inclination i and node b, velocity tilted by g off the horizontal.
        const double cu = std::cos(a), su = std::sin(a), ci = std::cos(i), si = std::sin(i);
        const double cb = std::cos(b), sb = std::sin(b);
        // p is the unit vector towards the satellite and q the unit vector 90 degrees ahead of it
        // in the same plane, so the two are orthonormal.
        const double p[3] = {cb * cu - sb * ci * su, sb * cu + cb * ci * su, si * su};
        const double q[3] = {-cb * su - sb * ci * cu, -sb * su + cb * ci * cu, si * cu};
        CartesianState s{kEpoch, {}, CartesianVector{}, std::nullopt, velunor::core::ReferenceFrame::TEME};
        for (int k = 0; k < 3; ++k) {
            s.position.inner[k] = r * p[k];
            // The weights cos g and sin g keep the direction at unit length, so the speed is
            // exactly v. A positive g climbs, up to 0.3 rad or about 17 degrees.
            s.velocity->inner[k] = v * (std::cos(g) * q[k] + std::sin(g) * p[k]);
        }
        // By the vis-viva equation this is the inverse semi-major axis, positive only for
        // ellipses. With v = s·sqrt(mu/r) it equals (2 - s²)/r, so s = 1.15 still leaves 0.68/r.
        // The test starts to reject states once the speed range reaches √2.
        if (2.0 / r - v * v / kMu > 0.0) out.push_back(s);
    }
    return out;
}

CovarianceMatrix covariance() {
    const double sigmas[] = {0.1, 0.2, 0.15, 1e-4, 2e-4, 1.5e-4};
    return *CovarianceMatrix::from_sigmas(sigmas, CovarianceType{0});
}

void BM_EquinoctialJacobian(benchmark::State& state) {
    const auto list = states();
    std::size_t allocations = 0;
    for (auto _ : state) {
        // The counter is read just before and just after the pass over the list, so the difference
        // leaves out the list's own allocations and the harness's work between passes.
        const std::size_t before = velunor_bench_allocations();
        for (const CartesianState& s : list) {
            benchmark::DoNotOptimize(velunor::estimation::equinoctial_jacobian::cartesian_to_equinoctial(s, kMu));
        }
        allocations += velunor_bench_allocations() - before;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.size()));
    // Divided by passes times states, so one allocation in each call would show as 1.0.
    state.counters["allocs_per_call"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations() * list.size());
}
BENCHMARK(BM_EquinoctialJacobian);

void BM_CovarianceToType(benchmark::State& state) {
    const auto list = states();
    const CovarianceMatrix p = covariance();
    // Argument 0 selects the relative type and 1 the equinoctial one. The label below tests the
    // same argument and has to change with it.
    const CovarianceType target = state.range(0) == 0 ? CovarianceType::relative() : CovarianceType::equinoctial();
    for (auto _ : state) {
        for (const CartesianState& s : list) benchmark::DoNotOptimize(p.to_type(target, s));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.size()));
    state.SetLabel(state.range(0) == 0 ? "Relative" : "Equinoctial");
}
BENCHMARK(BM_CovarianceToType)->Arg(0)->Arg(1);

void BM_TwoBodyCovarianceMap(benchmark::State& state) {
    const auto list = states();
    const DenseMatrix p = covariance().matrix;
    // The second field counts nanoseconds, so this is 5400 s after kEpoch. Every state is mapped
    // over the same 90 minutes whatever its period: nearly a full turn for a circular orbit at
    // 6800 km, about a fifth of one at 20000 km.
    const ModifiedJulianDate target{60000, 5'400'000'000'000, TimeSystem::TT};
    for (auto _ : state) {
        for (const CartesianState& s : list) {
            benchmark::DoNotOptimize(velunor::estimation::covariance_propagation::propagate_two_body_stm(p, s, target));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.size()));
}
BENCHMARK(BM_TwoBodyCovarianceMap);

}  // namespace bench_covariance
}  // namespace
