// Cost of the initial-orbit-determination cores per solve, with the heap allocations per solve
// counted (expected 0 for Lambert, which UCT, launch and proximity planning run in sweeps; the
// Herrick-Gibbs core allocates only for a message).
//
// Lambert: 256 transfers from LEO (6700..7500 km) to GEO radius in random directions, flights of
// 3..12 h, prograde and retrograde alternating. Herrick-Gibbs: 256 triplets of fixes 30 s apart
// on circular orbits of random radius and plane.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "estimation/iod/herrick_gibbs.hpp"
#include "estimation/iod/lambert.hpp"

// Counted by the replaced operator new of bench_sun_moon.cpp.
std::size_t velunor_bench_allocations() noexcept;

namespace {

using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::estimation::LambertIOD;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;
using velunor::time::TimeSystem;

// In km³/s², which fixes the units of the whole set: positions in km and times in seconds.
constexpr double kMu = 398600.4418;
constexpr std::size_t kCount = 256;

// Draws points in the cube and keeps those inside the unit ball, since normalising the corners too
// would crowd directions toward them. (0.9, 0.9, 0.9) has length 1.56 and is redrawn. The lower
// limit of 0.1 avoids dividing by a tiny length.
CartesianVector direction(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (;;) {
        const CartesianVector v{{u(rng), u(rng), u(rng)}};
        const double n = velunor::elements::magnitude(v);
        if (n > 0.1 && n <= 1.0) return {{v.x() / n, v.y() / n, v.z() / n}};
    }
}

CartesianVector times(const CartesianVector& v, double k) { return {{v.x() * k, v.y() * k, v.z() * k}}; }

// Leaves the velocity empty, as both solvers here work from positions and times. Seconds count
// from the start of day 60000.
CartesianState fix(const CartesianVector& position, double seconds) {
    return CartesianState{ModifiedJulianDate{60000, 0, TimeSystem::UTC} + TimeSpan::from_seconds(seconds), position,
                          std::nullopt, std::nullopt, velunor::core::ReferenceFrame::TEME};
}

std::vector<LambertIOD> transfers() {
    // A fixed seed gives the same 256 problems in each run, so timings and failure counts stay
    // comparable. Adding or reordering draws below changes the whole set.
    std::mt19937_64 rng(20260531);
    std::uniform_real_distribution<double> leo(6700.0, 7500.0), flight(3 * 3600.0, 12 * 3600.0);
    std::vector<LambertIOD> problems;
    while (problems.size() < kCount) {
        const CartesianVector a = direction(rng), b = direction(rng);
        // Parallel or opposite directions leave the transfer plane undefined. The limit drops
        // pairs within about 2.6 degrees of either case, and the while loop draws again until the
        // count is full.
        if (std::abs(velunor::elements::dot(a, b)) > 0.999) continue;
        // The size is read before the new element goes in, so problem 0 gets true, problem 1
        // false, and so on.
        problems.push_back(LambertIOD{fix(times(a, leo(rng)), 0.0), fix(times(b, 42164.0), flight(rng)), kMu,
                                      problems.size() % 2 == 0, 100});
    }
    return problems;
}

void BM_LambertUniversalVariable(benchmark::State& state) {
    const std::vector<LambertIOD> problems = transfers();
    std::size_t allocations = 0, failures = 0;
    for (auto _ : state) {
        const std::size_t before = velunor_bench_allocations();
        for (const LambertIOD& p : problems) {
            auto solution = velunor::estimation::iod::lambert_universal_variable(p);
            // A failed solve is counted and its time kept, so the failures counter has to be read
            // beside the timing.
            failures += solution ? 0 : 1;
            benchmark::DoNotOptimize(solution);
        }
        allocations += velunor_bench_allocations() - before;
    }
    const double solves = static_cast<double>(state.iterations() * problems.size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(problems.size()));
    state.counters["allocs_per_solve"] = static_cast<double>(allocations) / solves;
    // Divided by iterations and not by solves: the value is failures per sweep of 256 problems.
    state.counters["failures"] = static_cast<double>(failures) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LambertUniversalVariable);

void BM_HerrickGibbs(benchmark::State& state) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> radius(6700.0, 42164.0);
    struct Triplet {
        CartesianVector r[3];
        ModifiedJulianDate t[3];
    };
    std::vector<Triplet> triplets;
    for (std::size_t i = 0; i < kCount; ++i) {
        const CartesianVector u = direction(rng);
        CartesianVector w = direction(rng);
        // Removing from w its part along u, then normalising, gives two perpendicular unit vectors
        // that span the orbit plane. With u = (1, 0, 0) and w = (0.6, 0.8, 0), d is 0.6 and w
        // becomes (0, 0.8, 0), then (0, 1, 0).
        const double d = velunor::elements::dot(u, w);
        w = {{w.x() - d * u.x(), w.y() - d * u.y(), w.z() - d * u.z()}};
        w = times(w, 1.0 / velunor::elements::magnitude(w));
        // The circular-orbit angular rate: at r = 7,000 km, n is about 0.00108 rad/s, so fixes 30
        // s apart lie about 1.85 degrees apart.
        const double r = radius(rng), n = std::sqrt(kMu / (r * r * r));
        Triplet t;
        for (int k = 0; k < 3; ++k) {
            const double angle = n * 30.0 * k;
            // Since u and w are orthonormal, the bracketed sum has unit length and each fix lies
            // at radius r exactly, up to rounding.
            t.r[k] = times(times(u, std::cos(angle)) + times(w, std::sin(angle)), r);
            t.t[k] = fix(t.r[k], 30.0 * k).epoch;
        }
        triplets.push_back(t);
    }
    std::size_t allocations = 0;
    for (auto _ : state) {
        // Reading the counter around the sweep keeps the vector growth during setup out of the
        // figure.
        const std::size_t before = velunor_bench_allocations();
        for (const Triplet& t : triplets) {
            benchmark::DoNotOptimize(
                velunor::estimation::iod::herrick_gibbs(t.r[0], t.r[1], t.r[2], t.t[0], t.t[1], t.t[2], kMu));
        }
        allocations += velunor_bench_allocations() - before;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(triplets.size()));
    state.counters["allocs_per_solve"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations() * triplets.size());
}
BENCHMARK(BM_HerrickGibbs);

}  // namespace
