// The angles-only cores: the reduction of an observation, Gauss's method against Curtis's worked
// example and against exact two-body sightings, and the failures in their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "estimation/iod/angles_only.hpp"
#include "estimation/iod/angles_only_methods.hpp"
#include "estimation/iod/herrick_gibbs.hpp"
#include "elements/iod_common.hpp"
#include "estimation/iod/gauss.hpp"
#include "estimation/iod/sighting_fit.hpp"
#include "propagation/two_body.hpp"
#include "eop/time_conversions.hpp"
#include "uct_fixtures.hpp"

namespace velunor::estimation {
namespace {
namespace test_estimation_iod_angles {

using elements::CartesianState;
using iod::Vector3;
using time::ModifiedJulianDate;
using time::TimeSystem;

constexpr double kMu = 398600.4418;
constexpr double kDeg = std::numbers::pi / 180.0;

ModifiedJulianDate at(double seconds, TimeSystem system = TimeSystem::UTC) {
    return time::add_span(ModifiedJulianDate{60000, 0, system}, time::TimeSpan::from_seconds(seconds));
}

AnglesOnlyObservation sighting(double seconds, double ra, double dec, Vector3 observer) {
    return AnglesOnlyObservation{ra, dec, observer, at(seconds)};
}

// A site rotating with the Earth at latitude 40°, seen at `seconds`.
Vector3 site(double seconds) {
    const double theta = 0.7 + 7.2921158553e-5 * seconds;
    const double lat = 40.0 * kDeg;
    return {6378.0 * std::cos(lat) * std::cos(theta), 6378.0 * std::cos(lat) * std::sin(theta),
            6356.0 * std::sin(lat)};
}

// Exact sightings of a two-body orbit from the rotating site, middle epoch at 0 s.
struct Truth {
    Vector3 r, v;
    AnglesOnlyObservation obs[3];
};
Truth exact_triplet(const Vector3& r2, const Vector3& v2, double t1, double t3) {
    Truth truth{r2, v2, {}};
    const double times[3] = {t1, 0.0, t3};
    for (int i = 0; i < 3; ++i) {
        const auto pv = *propagation::two_body::propagate(r2, v2, times[i], kMu, 50);
        const Vector3 observer = site(times[i]);
        const Vector3 rho = iod::operator-(pv.position, observer);
        truth.obs[i] = sighting(times[i], std::atan2(rho[1], rho[0]),
                                std::atan2(rho[2], std::hypot(rho[0], rho[1])), observer);
    }
    return truth;
}

// The largest angle [rad] between an observed line of sight and the direction to the two-body
// flight of `state` at that sighting's epoch.
double worst_line_of_sight_residual(const CartesianState& state, const AnglesOnlyObservation (&obs)[3]) {
    double worst = 0.0;
    for (const auto& o : obs) {
        const double dt = *iod::seconds_between(o.epoch, state.epoch);
        const auto pv = *propagation::two_body::propagate(state.position.inner, state.velocity->inner, dt, kMu, 50);
        const Vector3 rho = iod::operator-(pv.position, o.observer_position);
        const Vector3 los = iod::line_of_sight(o);
        worst = std::max(worst, std::acos(std::clamp(iod::dot(rho, los) / iod::norm(rho), -1.0, 1.0)));
    }
    return worst;
}

// Curtis, Orbital Mechanics for Engineering Students, Examples 5.11 and 5.12: the site at
// latitude 40°, height 1 km on his oblate Earth (6378 km, f = 0.003353), μ = 398600 km³/s².
// The book's refined answer, r = (5662.1, 6538.0, 3269.0) km and v = (−3.8856, 5.1214, −2.2433)
// km/s, carries the rounding of a hand calculation: flown by two-body motion it misses the three
// sightings by about 2.6″. The solve lands within a kilometre and 3 m/s of it while meeting the
// sightings to 0.1″.
TEST(GaussIOD, CurtisExample) {
    const double f = 0.003353, lat = 40.0 * kDeg;
    const double den = std::sqrt(1.0 - (2.0 * f - f * f) * std::sin(lat) * std::sin(lat));
    const auto observer = [&](double lst_deg) {
        const double theta = lst_deg * kDeg;
        return Vector3{(6378.0 / den + 1.0) * std::cos(lat) * std::cos(theta),
                       (6378.0 / den + 1.0) * std::cos(lat) * std::sin(theta),
                       (6378.0 * (1.0 - f) * (1.0 - f) / den + 1.0) * std::sin(lat)};
    };
    const AnglesOnlyObservation obs[3] = {sighting(0.0, 43.537 * kDeg, -8.7833 * kDeg, observer(44.506)),
                                          sighting(118.104, 54.420 * kDeg, -12.074 * kDeg, observer(45.000)),
                                          sighting(237.577, 64.318 * kDeg, -15.105 * kDeg, observer(45.499))};
    const auto state = GaussIOD::solve(obs[0], obs[1], obs[2], 398600.0, 50);
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(state->epoch, obs[1].epoch);
    EXPECT_EQ(state->reference_frame, core::ReferenceFrame::TEME);
    EXPECT_FALSE(state->acceleration);
    const double r[3] = {5662.1, 6538.0, 3269.0}, v[3] = {-3.8856, 5.1214, -2.2433};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(state->position.inner[i], r[i], 1.0) << i;
        EXPECT_NEAR(state->velocity->inner[i], v[i], 3e-3) << i;
    }
    EXPECT_LT(worst_line_of_sight_residual(*state, obs), 0.1 / 206264.8);
}

// Noise-free sightings of a low orbit a few minutes apart, in time order or reversed: the
// refined state meets the sightings and lies within metres of the truth (the refinement is kept
// only once its last step is below 1e-5 of the radius, about 70 m here).
TEST(GaussIOD, RecoversExactLowOrbitSightings) {
    for (const double sign : {1.0, -1.0}) {
        const Truth truth = exact_triplet({6778.0, 1200.0, 800.0}, {-1.5, 6.2, 3.8}, -240.0 * sign, 260.0 * sign);
        const auto state = GaussIOD::solve(truth.obs[0], truth.obs[1], truth.obs[2], kMu, 50);
        ASSERT_TRUE(state) << state.error();
        EXPECT_LT(elements::distance(state->position, {truth.r}), 0.01) << sign;
        EXPECT_LT(elements::distance(*state->velocity, {truth.v}), 1e-3) << sign;
        EXPECT_LT(worst_line_of_sight_residual(*state, truth.obs), 5e-5) << sign;
    }
}

TEST(GaussIOD, FailuresInTheOrderOfTheChecks) {
    const Truth truth = exact_triplet({6778.0, 1200.0, 800.0}, {-1.5, 6.2, 3.8}, -240.0, 260.0);
    const auto message = [](const AnglesOnlyObservation& a, const AnglesOnlyObservation& b,
                            const AnglesOnlyObservation& c, double mu, std::uint64_t cap = 50) {
        auto state = GaussIOD::solve(a, b, c, mu, cap);
        return state ? std::string("solved") : state.error();
    };
    EXPECT_EQ(message(truth.obs[0], truth.obs[1], truth.obs[2], 0.0), "gravitational parameter must be positive");
    EXPECT_EQ(message(truth.obs[0], truth.obs[1], truth.obs[2], std::nan("")),
              "gravitational parameter must be positive");
    EXPECT_EQ(message(truth.obs[0], truth.obs[0], truth.obs[2], kMu), "observation time separations must be non-zero");
    const Vector3 origin{0.0, 0.0, 0.0};
    EXPECT_EQ(message(sighting(-60, 0.1, 0.0, origin), sighting(0, 0.2, 0.0, origin), sighting(60, 0.3, 0.0, origin),
                      kMu),
              "line-of-sight vectors are coplanar (degenerate geometry)");
}

// With the cap at 0 or 1 Phase 1 does not iterate; a failed fit to the sightings then carries the note.
TEST(GaussIOD, UnconvergedPhaseOneNotesTheValidityFailure) {
    // Sightings of one orbit with the third line of sight turned by 0.2 rad in declination.
    Truth truth = exact_triplet({6778.0, 1200.0, 800.0}, {-1.5, 6.2, 3.8}, -240.0, 260.0);
    truth.obs[2].declination += 0.2;
    for (const std::uint64_t cap : {0u, 1u, 50u}) {
        const auto state = GaussIOD::solve(truth.obs[0], truth.obs[1], truth.obs[2], kMu, cap);
        ASSERT_FALSE(state) << cap;
        const std::string& text = state.error();
        const bool noted = text.ends_with("; Phase-1 fixed point did not converge") ||
                           text.ends_with(" (Phase-1 fixed point did not converge)");
        EXPECT_EQ(noted, cap < 2) << cap << ": " << text;
        EXPECT_TRUE(text.starts_with("Gauss IOD found no orbit through the observed lines of sight: ")) << text;
    }
}

// Real geostationary arcs (ASTRA 1KR from one site, python-sgp4 truth at the middle arc): with
// arcs 600 s to 4400 s apart the relaxed Phase-1 step oscillates about its fixed point by
// thousands of kilometres and never settles, which once came out 2,370 km to 2,744 km from the
// truth and passed the line-of-sight check. The answer is now fitted to the three sightings (met
// to 1e-6 rad); its distance from the sgp4 truth, 37 to 500 km, is what three fits with
// one-arcsecond noise, light time and SGP4's perturbations fix of a geosynchronous orbit over these
// arcs, not a miss of the sightings.
TEST(GaussIOD, SolvesTheSeriesFixedPointOnGeostationaryArcs) {
    struct Case {
        const char* arcs[3];
        double bound_km;
    };
    const Case cases[] = {{{"A0", "A1", "A2"}, 600.0},
                          {{"A0", "A2", "A3"}, 50.0},
                          {{"A1", "A2", "A3"}, 150.0},
                          {{"A0", "A1", "A3"}, 180.0}};
    const auto record = [](const TrackletFit& fit) {
        return AnglesOnlyObservation{fit.right_ascension, fit.declination, fit.observer_state.position.inner,
                                     fit.epoch};
    };
    for (const Case& c : cases) {
        const auto& first = testing::uct::geo_arc(c.arcs[0]);
        const auto& middle = testing::uct::geo_arc(c.arcs[1]);
        const auto& last = testing::uct::geo_arc(c.arcs[2]);
        ASSERT_EQ(middle.fit.epoch, middle.truth_epoch) << c.arcs[1];
        const auto state = GaussIOD::solve(record(first.fit), record(middle.fit), record(last.fit), 398600.4415, 100);
        ASSERT_TRUE(state) << c.arcs[0] << c.arcs[1] << c.arcs[2] << ": " << state.error();
        const Vector3 truth{middle.truth[0], middle.truth[1], middle.truth[2]};
        EXPECT_LT(elements::distance(state->position, {truth}), c.bound_km) << c.arcs[0] << c.arcs[1] << c.arcs[2];
        const AnglesOnlyObservation obs[3] = {record(first.fit), record(middle.fit), record(last.fit)};
        EXPECT_LT(iod::largest_sighting_miss({obs[0], obs[1], obs[2]}, state->position.inner,
                                             state->velocity->inner, 398600.4415)
                      .value(),
                  iod::kSightingTolerance);
    }
}

TEST(AnglesOnlyObservation, ReductionToTemeAndMissingAngles) {
    Observation observation;
    observation.topocentric_state.epoch = at(0.0);
    observation.topocentric_state.reference_frame = core::ReferenceFrame::TEME;
    observation.topocentric_state.origin_state =
        CartesianState{at(0.0), {{6378.0, 1.0, 2.0}}, std::nullopt, std::nullopt, core::ReferenceFrame::TEME};
    observation.topocentric_state.elements.right_ascension = 0.25;
    observation.topocentric_state.elements.declination = -0.5;
    observation.topocentric_state.elements.range = 1000.0;
    const auto reduced = AnglesOnlyObservation::from_observation(observation);
    ASSERT_TRUE(reduced);
    EXPECT_EQ(*reduced, (AnglesOnlyObservation{0.25, -0.5, {6378.0, 1.0, 2.0}, at(0.0)}));

    auto missing = observation;
    missing.topocentric_state.elements.declination.reset();
    EXPECT_EQ(AnglesOnlyObservation::from_observation(missing).error(),
              "angles-only IOD requires declination on every observation");
    missing.topocentric_state.elements.right_ascension.reset();
    EXPECT_EQ(AnglesOnlyObservation::from_observation(missing).error(),
              "angles-only IOD requires right_ascension on every observation");
}

}  // namespace test_estimation_iod_angles
}  // namespace
}  // namespace velunor::estimation

namespace velunor::estimation {
namespace {
namespace test_estimation_iod_angles {

using iod::operator*;
using iod::operator+;
using iod::operator-;

const Truth& leo_truth() {
    static const Truth truth = exact_triplet({6778.0, 1200.0, 800.0}, {-1.5, 6.2, 3.8}, -240.0, 260.0);
    return truth;
}
AnglesOnlyTriplet leo_triplet() { return {leo_truth().obs[0], leo_truth().obs[1], leo_truth().obs[2]}; }

std::string failure(const Result<elements::CartesianState, std::string>& result) {
    return result ? std::string("solved") : result.error();
}

TEST(MultiRevGaussIOD, ZeroRevolutionsIsTheGaussStep) {
    const auto obs = leo_triplet();
    const auto list = MultiRevGaussIOD::solve(obs, kMu, 0, 7);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front(), *GaussIOD::solve(obs[0], obs[1], obs[2], kMu, 7));
    EXPECT_EQ(MultiRevGaussIOD::solve(obs, 0.0, 1, 50).error(), "gravitational parameter must be positive");
    const AnglesOnlyTriplet backwards{obs[2], obs[1], obs[0]};
    EXPECT_EQ(MultiRevGaussIOD::solve(backwards, kMu, 1, 50).error(), "first observation must precede third");
    EXPECT_EQ(MultiRevGaussIOD::solve(obs, kMu, 1, 50).error(),
              "multi-revolution Gauss for positive revolution counts is not implemented; use max_revs = 0 or a "
              "refinement-seeded long-arc workflow");
    // A failing Gauss step (the middle epoch equal to the first) is an empty list, not an error.
    const AnglesOnlyTriplet same{obs[0], obs[0], obs[2]};
    EXPECT_TRUE(MultiRevGaussIOD::solve(same, kMu, 0, 50)->empty());
}

// Laplace's derivatives come from a quadratic through three samples, tens of kilometres off on
// these arcs; the fit to the sightings then carries the start onto the flown truth.
TEST(LaplaceIOD, ReachesTheTruthOnShortArcs) {
    for (const double half : {120.0, 60.0, 30.0}) {
        const Truth truth = exact_triplet({6778.0, 1200.0, 800.0}, {-1.5, 6.2, 3.8}, -half, half);
        const auto state = LaplaceIOD::solve({truth.obs[0], truth.obs[1], truth.obs[2]}, kMu);
        ASSERT_TRUE(state) << state.error();
        EXPECT_LT(elements::distance(state->position, {truth.r}), 1e-6) << half;
        EXPECT_LT(elements::distance(*state->velocity, {truth.v}), 1e-8) << half;
    }
}

TEST(LaplaceIOD, Failures) {
    const auto obs = leo_triplet();
    EXPECT_EQ(failure(LaplaceIOD::solve(obs, -1.0)), "gravitational parameter must be positive");
    EXPECT_EQ(failure(LaplaceIOD::solve({obs[0], obs[0], obs[2]}, kMu)), "observation epochs must be distinct");
    const Vector3 origin{0.0, 0.0, 0.0};
    EXPECT_EQ(failure(LaplaceIOD::solve(
                  {sighting(-60, 0.1, 0.0, origin), sighting(0, 0.2, 0.0, origin), sighting(60, 0.3, 0.0, origin)},
                  kMu)),
              "Laplace determinant D is degenerate (coplanar derivatives)");
}

// The range iterations keep a plausible Gauss state as it is.
TEST(RangeIterations, KeepAPlausibleGaussState) {
    const auto obs = leo_triplet();
    EXPECT_EQ(*DoubleRIOD::solve(obs, kMu, 50), *GaussIOD::solve(obs[0], obs[1], obs[2], kMu, 200));
    EXPECT_EQ(*DoubleRIOD::solve(obs, kMu, 300), *GaussIOD::solve(obs[0], obs[1], obs[2], kMu, 300));
    EXPECT_EQ(*GoodingIOD::solve(obs, kMu, 50), *GaussIOD::solve(obs[0], obs[1], obs[2], kMu, 50));
    EXPECT_EQ(*GoodingIOD::solve(obs, kMu, 80), *GaussIOD::solve(obs[0], obs[1], obs[2], kMu, 80));
}

TEST(RangeIterations, EpochsMustIncreaseStrictly) {
    const auto obs = leo_triplet();
    const AnglesOnlyTriplet repeated{obs[0], obs[0], obs[2]};
    const AnglesOnlyTriplet swapped{obs[0], obs[2], obs[1]};
    for (const auto& bad : {repeated, swapped}) {
        EXPECT_EQ(failure(DoubleRIOD::solve(bad, kMu, 50)), "observation epochs must be strictly increasing");
        EXPECT_EQ(failure(GoodingIOD::solve(bad, kMu, 50)), "observation epochs must be strictly increasing");
        EXPECT_EQ(failure(KarimiMortariIOD::solve({}, bad, kMu)), "observation epochs must be strictly increasing");
    }
    EXPECT_EQ(failure(DoubleRIOD::solve(obs, 0.0, 50)), "gravitational parameter must be positive");
    EXPECT_EQ(failure(GoodingIOD::solve(obs, 0.0, 50)), "gravitational parameter must be positive");
}

// With the Gauss step failing on coplanar sightings and no iterations, Double-R starts from the
// geometric seed (5000 km down the middle line of sight at the circular speed) and fits it to the
// sightings: an orbit in their plane that meets all three, not the seed as it stands.
TEST(RangeIterations, DoubleRGeometricSeed) {
    // The Gauss step fails on coplanar lines of sight, so the iteration starts 5000 km out; the
    // orbit its fit finds through these sightings escapes (+2.92 km²/s²: r = (11461.8, 1030.5, 0)
    // km, v = (−1.624, 8.514, 0) km/s), and an escape orbit is no initial orbit.
    const Vector3 observer{6378.0, 0.0, 0.0};
    const AnglesOnlyTriplet coplanar{sighting(-60, 0.1, 0.0, observer), sighting(0, 0.2, 0.0, observer),
                                     sighting(60, 0.3, 0.0, observer)};
    const auto state = DoubleRIOD::solve(coplanar, kMu, 0);
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().rfind("Double-R IOD found no bound orbit above the Earth through the sightings (the best "
                                  "state has specific energy 2.92",
                                  0),
              0u)
        << state.error();
}

TEST(CircularVelocityGuess, PerpendicularAtCircularSpeedTiltedTowardsTheAxis) {
    const Vector3 cases[] = {{7000.0, 0.0, 0.0}, {4000.0, -3000.0, 5000.0}, {100.0, 200.0, 9000.0}};
    for (const auto& r : cases) {
        const Vector3 v = iod::circular_velocity_guess(r, kMu);
        EXPECT_NEAR(iod::norm(v), std::sqrt(kMu / iod::norm(r)), 1e-12);
        EXPECT_NEAR(iod::dot(v, r) / iod::norm(r), 0.0, 1e-12);
    }
    const Vector3 along_x = iod::circular_velocity_guess({7000.0, 0.0, 0.0}, kMu);
    EXPECT_EQ(along_x[0], 0.0);
    EXPECT_EQ(along_x[1], 0.0);
    EXPECT_GT(along_x[2], 0.0);
}

TEST(KarimiMortariIOD, MeasuredRangesPinThePositions) {
    const Truth& truth = leo_truth();
    const auto obs = leo_triplet();
    std::array<std::optional<double>, 3> ranges;
    Vector3 pinned[3];
    for (int i = 0; i < 3; ++i) {
        const auto pv = *propagation::two_body::propagate(truth.r, truth.v, iod::seconds_between(obs[i].epoch, obs[1].epoch).value(), kMu, 50);
        ranges[i] = iod::norm(iod::operator-(pv.position, obs[i].observer_position));
        pinned[i] = iod::operator+(obs[i].observer_position, *ranges[i] * iod::line_of_sight(obs[i]));
    }
    // All three measured: Herrick-Gibbs on the pinned positions (metres off over these 500 s),
    // fitted to the angles and ranges, lands on the flown truth.
    const auto all = KarimiMortariIOD::solve(ranges, obs, kMu);
    ASSERT_TRUE(all) << all.error();
    const auto start = *iod::herrick_gibbs(iod::to_cartesian(pinned[0]), iod::to_cartesian(pinned[1]),
                                           iod::to_cartesian(pinned[2]), obs[0].epoch, obs[1].epoch, obs[2].epoch,
                                           kMu);
    EXPECT_GT(elements::distance(*start.velocity, {truth.v}), 1e-6);
    EXPECT_LT(elements::distance(all->position, {truth.r}), 1e-6);
    EXPECT_LT(elements::distance(*all->velocity, {truth.v}), 1e-8);
    // None or only the middle one measured: the iteration settles near the truth.
    for (const auto& given : {std::array<std::optional<double>, 3>{}, std::array<std::optional<double>, 3>{std::nullopt, ranges[1], std::nullopt}}) {
        const auto state = KarimiMortariIOD::solve(given, obs, kMu);
        ASSERT_TRUE(state) << state.error();
        EXPECT_LT(elements::distance(state->position, {truth.r}), 1.0);
    }
    EXPECT_EQ(failure(KarimiMortariIOD::solve({std::nullopt, 0.0, -1.0}, obs, kMu)), "range2 must be positive");
    EXPECT_EQ(failure(KarimiMortariIOD::solve({-5.0, std::nullopt, std::nullopt}, obs, kMu)),
              "range1 must be positive");
}

}  // namespace test_estimation_iod_angles
}  // namespace
}  // namespace velunor::estimation
