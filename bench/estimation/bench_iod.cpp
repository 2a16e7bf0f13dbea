// Cost of the initial-orbit-determination cores per solve, with the heap allocations per solve
// counted (expected 0 for Lambert, which UCT, launch and proximity planning run in sweeps; the
// Herrick-Gibbs core allocates only for a message; so do the angles-only cores).
//
// Lambert: 256 transfers from LEO (6700..7500 km) to GEO radius in random directions, flights of
// 3..12 h, prograde and retrograde alternating. Herrick-Gibbs: 256 triplets of fixes 30 s apart
// on circular orbits of random radius and plane. Angles-only: 64 triplets of exact sightings
// 4 min apart from a rotating mid-latitude site of low orbits in random planes; Gooding's worst
// case forces the nine-range ladder by a sighting that no Gauss state passes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <array>
#include <random>
#include <vector>

#include "estimation/iod/angles_only_methods.hpp"
#include "estimation/iod/gauss.hpp"
#include "estimation/iod/herrick_gibbs.hpp"
#include "estimation/iod/lambert.hpp"
#include "propagation/two_body.hpp"

// Counted by the replaced operator new of bench_sun_moon.cpp.
std::size_t velunor_bench_allocations() noexcept;

namespace {
namespace bench_iod {

using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::estimation::LambertIOD;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;
using velunor::time::TimeSystem;

constexpr double kMu = 398600.4418;
constexpr std::size_t kCount = 256;

// Draws points in a cube and keeps those inside the unit ball, so the directions are uniform over
// the sphere instead of crowding towards the cube's corners. The lower bound of 0.1 avoids
// dividing by a tiny length. About half of the draws are kept, so the number of values taken from
// rng varies from call to call.
CartesianVector direction(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (;;) {
        const CartesianVector v{{u(rng), u(rng), u(rng)}};
        const double n = velunor::elements::magnitude(v);
        if (n > 0.1 && n <= 1.0) return {{v.x() / n, v.y() / n, v.z() / n}};
    }
}

CartesianVector times(const CartesianVector& v, double k) { return {{v.x() * k, v.y() * k, v.z() * k}}; }

// Wraps a position as a state without velocity, `seconds` after a common UTC epoch. Other helpers
// here call it only to get that epoch, so that all problems date their fixes in the same way.
CartesianState fix(const CartesianVector& position, double seconds) {
    return CartesianState{ModifiedJulianDate{60000, 0, TimeSystem::UTC} + TimeSpan::from_seconds(seconds), position,
                          std::nullopt, std::nullopt, velunor::core::ReferenceFrame::TEME};
}

// The fixed seed repeats the same problems on each call, and they are all built before timing
// starts.
std::vector<LambertIOD> transfers() {
    std::mt19937_64 rng(20260531);
    std::uniform_real_distribution<double> leo(6700.0, 7500.0), flight(3 * 3600.0, 12 * 3600.0);
    std::vector<LambertIOD> problems;
    while (problems.size() < kCount) {
        const CartesianVector a = direction(rng), b = direction(rng);
        // Drops pairs within about 2.6 degrees of parallel or opposite (acos 0.999 = 0.045 rad).
        // Two collinear positions do not define a transfer plane.
        if (std::abs(velunor::elements::dot(a, b)) > 0.999) continue;
        // The size is read before the push, so problems 0, 2, 4 and so on get true and the odd
        // ones false. The departure radius is drawn before the flight time, because braced
        // initialisers are evaluated left to right.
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
            // A failed solve is counted and the run goes on, so its time is part of the result
            // too.
            failures += solution ? 0 : 1;
            benchmark::DoNotOptimize(solution);
        }
        allocations += velunor_bench_allocations() - before;
    }
    const double solves = static_cast<double>(state.iterations() * problems.size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(problems.size()));
    state.counters["allocs_per_solve"] = static_cast<double>(allocations) / solves;
    // Divided by passes, not by solves: this is the number of problems out of 256 that fail in one
    // pass, while the allocation counter above is per solve.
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
        const double d = velunor::elements::dot(u, w);
        // Removes from w its part along u and then rescales it to unit length. The pair u, w is
        // then an orthonormal basis of the orbit plane, which the circle below relies on to keep
        // radius r.
        w = {{w.x() - d * u.x(), w.y() - d * u.y(), w.z() - d * u.z()}};
        w = times(w, 1.0 / velunor::elements::magnitude(w));
        // n is the angular rate of a circular orbit of radius r. At 6700 km it is about 0.00115
        // rad/s, so fixes 30 s apart lie about 2 degrees apart; at 42164 km the spacing shrinks to
        // about 0.13 degrees.
        const double r = radius(rng), n = std::sqrt(kMu / (r * r * r));
        Triplet t;
        for (int k = 0; k < 3; ++k) {
            const double angle = n * 30.0 * k;
            t.r[k] = times(times(u, std::cos(angle)) + times(w, std::sin(angle)), r);
            // Only the epoch of the temporary state is kept; the position is already stored in
            // t.r.
            t.t[k] = fix(t.r[k], 30.0 * k).epoch;
        }
        triplets.push_back(t);
    }
    std::size_t allocations = 0;
    for (auto _ : state) {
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

using velunor::estimation::AnglesOnlyObservation;
using velunor::estimation::AnglesOnlyTriplet;

// Builds sightings from known circular orbits and keeps drawing until `count` triplets are visible
// throughout. The seed is fixed, so each angles-only benchmark that asks for 64 gets the same ones
// and their times and failure counts can be compared.
std::vector<AnglesOnlyTriplet> sightings(std::size_t count) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> radius(6700.0, 7400.0);
    std::vector<AnglesOnlyTriplet> triplets;
    while (triplets.size() < count) {
        const CartesianVector u = direction(rng);
        CartesianVector w = direction(rng);
        const double d = velunor::elements::dot(u, w);
        w = {{w.x() - d * u.x(), w.y() - d * u.y(), w.z() - d * u.z()}};
        w = times(w, 1.0 / velunor::elements::magnitude(w));
        // With this speed at right angles to the radius, the orbit is circular. The state r2, v2
        // belongs to the middle sighting.
        const double r = radius(rng), speed = std::sqrt(kMu / r);
        const std::array<double, 3> r2{u.x() * r, u.y() * r, u.z() * r};
        const std::array<double, 3> v2{w.x() * speed, w.y() * speed, w.z() * speed};
        AnglesOnlyTriplet triplet;
        bool visible = true;
        for (int k = 0; k < 3; ++k) {
            // Gives -240, 0 and 240 s, so the outer sightings are propagated backwards and
            // forwards from the middle one.
            const double dt = 240.0 * (k - 1);
            const auto pv = *velunor::propagation::two_body::propagate(r2, v2, dt, kMu, 50);
            // The site's angle turns with the Earth, by about 0.0175 rad or one degree between
            // sightings. The latitude of 0.7 rad is about 40 degrees.
            const double theta = 0.7 + 7.2921158553e-5 * dt, lat = 0.7;
            const std::array<double, 3> site{6378.0 * std::cos(lat) * std::cos(theta),
                                             6378.0 * std::cos(lat) * std::sin(theta), 6356.0 * std::sin(lat)};
            const double x = pv.position[0] - site[0], y = pv.position[1] - site[1], z = pv.position[2] - site[2];
            // A positive product of the line of sight with the site vector puts the satellite
            // above the plane through the site at right angles to that vector. One sighting below
            // it rejects the whole triplet.
            visible = visible && (x * site[0] + y * site[1] + z * site[2]) > 0.0;
            // The angles are computed from the site-to-satellite vector without added noise. The
            // empty position passed to fix is never used, as only the epoch is taken.
            triplet[k] = AnglesOnlyObservation{std::atan2(y, x), std::atan2(z, std::hypot(x, y)), site,
                                               fix({}, dt).epoch};
        }
        if (visible) triplets.push_back(triplet);
    }
    return triplets;
}

// Shared timing loop for the angles-only solvers. The solver is a template parameter, so its call
// can be inlined, and its result only has to be testable as true or false. The triplets must be
// built by the caller, which keeps their cost out of the timing.
template <class Solve>
void run_angles_only(benchmark::State& state, const std::vector<AnglesOnlyTriplet>& triplets, Solve solve) {
    std::size_t failures = 0;
    for (auto _ : state) {
        for (const AnglesOnlyTriplet& t : triplets) {
            auto result = solve(t);
            failures += result ? 0 : 1;
            benchmark::DoNotOptimize(result);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(triplets.size()));
    // Failures per pass over the list: if 3 of 64 triplets fail each time, this shows 3 however
    // many passes run.
    state.counters["failures"] = static_cast<double>(failures) / static_cast<double>(state.iterations());
}

void BM_Gauss(benchmark::State& state) {
    run_angles_only(state, sightings(64), [](const AnglesOnlyTriplet& t) {
        return velunor::estimation::GaussIOD::solve(t[0], t[1], t[2], kMu, 50);
    });
}
BENCHMARK(BM_Gauss);

void BM_Laplace(benchmark::State& state) {
    run_angles_only(state, sightings(64),
                    [](const AnglesOnlyTriplet& t) { return velunor::estimation::LaplaceIOD::solve(t, kMu); });
}
BENCHMARK(BM_Laplace);

void BM_DoubleR(benchmark::State& state) {
    run_angles_only(state, sightings(64),
                    [](const AnglesOnlyTriplet& t) { return velunor::estimation::DoubleRIOD::solve(t, kMu, 50); });
}
BENCHMARK(BM_DoubleR);

void BM_KarimiMortari(benchmark::State& state) {
    run_angles_only(state, sightings(64), [](const AnglesOnlyTriplet& t) {
        return velunor::estimation::KarimiMortariIOD::solve({}, t, kMu);
    });
}
BENCHMARK(BM_KarimiMortari);

// The third line of sight turned by 0.2 rad: no Gauss state passes, so all nine trial ranges run.
void BM_GoodingLadder(benchmark::State& state) {
    std::vector<AnglesOnlyTriplet> triplets = sightings(64);
    // Turned once before the timing, on this benchmark's own copy, so the other solvers still see
    // exact sightings. The shift is about 11.5 degrees.
    for (auto& t : triplets) t[2].declination += 0.2;
    run_angles_only(state, triplets,
                    [](const AnglesOnlyTriplet& t) { return velunor::estimation::GoodingIOD::solve(t, kMu, 50); });
}
BENCHMARK(BM_GoodingLadder);

}  // namespace bench_iod
}  // namespace
