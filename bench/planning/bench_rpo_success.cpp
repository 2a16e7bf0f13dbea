// Success evaluation of a perch 1.5 km ahead of a GEO chief: a six-hour condition window and two
// one-hour visits sampled each minute, seven gates with lighting (range floor and ceiling,
// range-rate cap, sun-angle floor, both eclipses, the visit spheres), navigation sigmas and two
// dispersing burns. bench/bench_rpo_success_peer.py times the numpy/scipy re-implementation of
// the same rules (scripts/gen_rpo_success_reference.py, multivariate_normal.cdf for pairs).
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "planning/rpo/success_model.hpp"

namespace rpo = velunor::propagation::rpo;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;

namespace {
namespace bench_rpo_success {

const ModifiedJulianDate kT0{60480, 0, velunor::time::TimeSystem::TT};
constexpr double kRadius = 42164.17;
// Mean motion of the circular orbit, sqrt(mu / r^3), about 7.292e-5 rad/s. The chief's knots, the
// perch velocity and the model all use this one value, so they stay consistent.
const double kN = std::sqrt(398600.4418 / (kRadius * kRadius * kRadius));

ModifiedJulianDate at(double s) { return velunor::time::add_span(kT0, TimeSpan::from_seconds(s)); }

// Circular equatorial arc with a knot every 60 s from one hour before kT0 to eight hours after it,
// 541 in all. It extends an hour beyond the seven-hour trajectory at both ends, so lookups near
// the edges stay inside the cache.
std::shared_ptr<const velunor::elements::Ephemeris> geo_chief() {
    std::vector<CartesianState> knots;
    for (double t = -3600.0; t <= 8.0 * 3600.0; t += 60.0) {
        const double u = 5.497787143782138 + kN * t;
        knots.push_back({at(t), {kRadius * std::cos(u), kRadius * std::sin(u), 0.0},
                         CartesianVector{-kRadius * kN * std::sin(u), kRadius * kN * std::cos(u), 0.0}, std::nullopt,
                         velunor::core::ReferenceFrame::TEME});
    }
    return std::make_shared<const velunor::elements::Ephemeris>(
        *velunor::elements::Ephemeris::from_states("chief", std::move(knots)));
}

void BM_SuccessEvaluateWindowAndTwoVisits(benchmark::State& state) {
    // The velocity is the inertial one expressed in RIC axes, not the rate seen in the rotating
    // frame. Holding still at 1.5 km along the second axis therefore needs -kN * 1.5 on the first,
    // about -1.09e-4 km/s; zeros here would describe a drifting chaser.
    const CartesianState perch{kT0, {0.0, 1.5, 0.0}, CartesianVector{-kN * 1.5, 0.0, 0.0}, std::nullopt,
                               velunor::core::ReferenceFrame::RIC};
    const auto trajectory = *rpo::ClosedFormTrajectory::polygonal(perch, kN, {}, at(7.0 * 3600.0));
    rpo::RPOSuccessModel model;
    model.chief = geo_chief();
    model.dispersion = rpo::RPODispersion::create(rpo::RPONavigationSigmas{0.02, 0.05, 0.02}, 0.03);
    model.reference_epoch = kT0;
    model.mean_motion = kN;
    model.step = TimeSpan::from_seconds(60.0);
    // with_burns returns a model, so the result is assigned back after the other fields are set.
    // The second burn, at 5,400 s, falls inside visit 1 (3,600 to 7,200 s).
    model = model.with_burns({{kT0, {0.0, 0.0, 2e-5}}, {at(5400.0), {1e-5, 0.0, 0.0}}});
    rpo::RPOConstraints gates;
    // The range limits bracket the 1.5 km perch, with 0.2 km to the floor and 0.12 km to the
    // ceiling.
    gates.minimum_range = 1.3;
    gates.maximum_range = 1.62;
    gates.maximum_range_rate = 1e-4;
    gates.minimum_sun_angle = 0.3;
    gates.allow_target_eclipse = false;
    gates.allow_sensor_eclipse = false;
    // Both visit spheres contain the perch: its distance is about 0.036 km from this centre and
    // 0.055 km from the next, against a radius of 0.15 km.
    const rpo::InspectionWaypoint near{TimeSpan::from_seconds(1800.0), {0.03, 1.52, 0.0}, 0.15};
    const rpo::InspectionWaypoint far{TimeSpan::from_seconds(1800.0), {-0.02, 1.45, 0.01}, 0.15};
    // The condition window carries no waypoint and so has no sphere to test. Each dwell is shorter
    // than its window: 2 h in 6 h, and 0.5 h in 1 h for the visits.
    const std::vector<rpo::RPORequirement> requirements{
        {"condition window", kT0, at(6.0 * 3600.0), TimeSpan::from_seconds(7200.0), std::nullopt},
        {"visit 1", at(3600.0), at(7200.0), near.dwell, near},
        {"visit 2", at(10800.0), at(14400.0), far.dwell, far},
    };
    for (auto _ : state) {
        const auto scored = model.evaluate(trajectory, gates, requirements);
        // Three requirements with six common gates each make 18, and the two visit spheres bring
        // it to 20. Adding or removing a gate or requirement means updating this number, or the
        // benchmark aborts.
        if (!scored.ok() || scored->gates.size() != 20) std::abort();
        benchmark::DoNotOptimize(scored->probability);
    }
    // Samples include both ends of a window: 21,600 / 60 + 1 = 361, and 3,600 / 60 + 1 = 61 for
    // each visit.
    state.counters["samples"] = 361 + 61 + 61;
}
BENCHMARK(BM_SuccessEvaluateWindowAndTwoVisits)->Unit(benchmark::kMicrosecond);

}  // namespace bench_rpo_success
}  // namespace
