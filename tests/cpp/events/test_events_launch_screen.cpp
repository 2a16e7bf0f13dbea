// The at-risk launch screen: the active stage's remaining Δv, the intercept order of the report,
// the screen's checks in their order, the two solvers' arrival grids and reach bound, whole
// screens of the ISS elements in both modes, and the probability-of-collision refinement of a
// flagged entry.
#include <gtest/gtest.h>

#include "frames_fixtures.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "objects/constellation/constellation.hpp"
#include "objects/launch/launch_site.hpp"
#include "objects/launch/launch_vehicle.hpp"
#include "objects/satellite/satellite.hpp"
#include "elements/tle/tle.hpp"
#include "elements/covariance_matrix.hpp"
#include "estimation/iod/lambert.hpp"
#include "events/launch/pc_refinement.hpp"
#include "events/launch/screen/intercept_solvers.hpp"
#include "events/launch/screen/launch_intercept.hpp"
#include "events/launch/screen/launch_screen.hpp"

namespace velunor::events::launch {
namespace {
namespace test_events_launch_screen {

using bodies::LaunchSite;
using bodies::LaunchStage;
using bodies::LaunchVehicle;
using bodies::Satellite;
using bodies::Tank;
using bodies::Thruster;
using elements::CartesianState;
using elements::CartesianVector;
using time::ModifiedJulianDate;

// NaN plays two roles here: as a mass it means no figure is known and yields the full-stage Δv,
// and as a time of flight or an azimuth it must be refused.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Standard gravity in km/s², so a specific impulse in seconds times kG0 is an exhaust speed in
// km/s: 290 s gives about 2.84 km/s.
constexpr double kG0 = 0.00980665;

// A propellant of zero yields a stage without a tank rather than one with an empty tank. The
// result is unwrapped unchecked, so the figures passed in must be ones that make accepts.
LaunchStage stage(double dry, double propellant, double thrust, double isp) {
    std::vector<Tank> tanks;
    if (propellant > 0.0) tanks.push_back(Tank{"fuel", propellant});
    return LaunchStage::make(dry, tanks, Thruster{"engine", {}, thrust, isp}).value();
}

// Stages are listed from the bottom up and the payload comes last: 30000 for the first stage, 6000
// for the second and 300 of payload, 36300 at liftoff. The expected values of the Δv test are
// built from these masses.
LaunchVehicle two_stage() {
    return LaunchVehicle::make({stage(3000.0, 27000.0, 6e5, 290.0), stage(800.0, 5200.0, 8e4, 340.0)}, 300.0).value();
}

// A vehicle with far more Δv than any low-orbit intercept needs.
LaunchVehicle interceptor() {
    // The rocket equation gives about 6.6 km/s for the first stage (68400 down to 8400) and 9.2
    // km/s for the second (6400 down to 400), some 15.8 km/s in all.
    return LaunchVehicle::make({stage(2000.0, 60000.0, 2e6, 320.0), stage(300.0, 6000.0, 2e5, 340.0)}, 100.0).value();
}

// The last two arguments bound the launch azimuth in radians. From 0 to 6.28 is nearly the full
// circle, so the corridor refuses none of the azimuths flown from this site; the corridor test
// builds a narrower one itself.
LaunchSite cape() {
    elements::GeodeticPosition position;
    position.latitude = 28.5 * M_PI / 180.0;
    position.longitude = -80.6 * M_PI / 180.0;
    return LaunchSite::make(position, 0.0, 6.28).value();
}

// The ISS elements of the 2026-05-30 CelesTrak set with the epoch moved to 2016-12-20 12:25 UTC,
// inside the Earth-orientation excerpts of the test data.
Satellite iss() {
    return Satellite::from_tle(elements::TLE::from_lines("1 25544U 98067A   16355.51748228  .00011776  00000+0  21767-3 0  9994",
                                                         "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014",
                                                         "ISS (ZARYA)")
                                   .value());
}

// The key becomes the target identifier that reports carry and that the refinement looks up. One
// satellite may be added under several keys, which is how the tests get targets with identical
// intercepts, and an empty list gives a screen without targets.
bodies::Constellation catalog(std::initializer_list<std::pair<const char*, Satellite>> members) {
    bodies::Constellation constellation = bodies::Constellation::create(std::nullopt);
    for (const auto& [key, satellite] : members) constellation.add_satellite(key, satellite);
    return constellation;
}

const ModifiedJulianDate kLiftoff{57743, 0, time::TimeSystem::UTC};  // 2016-12-21 00:00 UTC

// Every test reads the pad or the target through the process-wide Earth-orientation tables.
class LaunchScreenTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so missing tables show up as one
    // clear failure instead of a row of failed propagations. Tests that need no frame data use
    // plain TEST.
    void SetUp() override { ASSERT_TRUE(velunor::testing::load_fixture_tables()); }
};

TEST(RemainingStageDeltaV, StackedTsiolkovskyOfTheActiveStage) {
    const LaunchVehicle vehicle = two_stage();
    // Wet mass of the second stage, which the first stage has to carry in full until separation;
    // it therefore stands in both the start and the burnout mass of stage 0.
    const double upper = 800.0 + 5200.0;
    const double full = 300.0 + upper + 30000.0;
    struct Case {
        double mass;
        std::size_t stage;
        double expected;
    };
    // Stage 0 runs from 36300 down to 9300, about 3.87 km/s; a NaN or an impossibly large mass
    // falls back to that figure. A mass of 20000 leaves ln(20000 / 9300), about 2.18 km/s. Stage 1
    // burns out at 800 + 300 = 1100, and at or below that mass the result is zero, not the
    // negative value the logarithm would give.
    const Case cases[] = {
        {kNaN, 0, 290.0 * kG0 * std::log(full / (300.0 + upper + 3000.0))},
        {1e9, 0, 290.0 * kG0 * std::log(full / (300.0 + upper + 3000.0))},
        {20000.0, 0, 290.0 * kG0 * std::log(20000.0 / (300.0 + upper + 3000.0))},
        {5000.0, 1, 340.0 * kG0 * std::log(5000.0 / 1100.0)},
        {5000.0, 7, 340.0 * kG0 * std::log(5000.0 / 1100.0)},  // clamped to the top stage
        {1e9, 1, 340.0 * kG0 * std::log(6300.0 / 1100.0)},     // full for that stage
        {1100.0, 1, 0.0},
        {900.0, 1, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(vehicle.remaining_stage_delta_v(c.mass, c.stage), c.expected, 1e-12) << c.mass << " " << c.stage;
    }
    // Compared exactly, unlike the table: the fallback must be the same double as stage_delta_v,
    // since the slack check on a handed-in ascent with a NaN mass also compares exactly.
    EXPECT_EQ(vehicle.remaining_stage_delta_v(kNaN, 0), vehicle.stage_delta_v(0));
}

// Fills just what the ordering tests and the printed form use. With no intercept velocity set,
// such an entry is passed over by the probability refinement.
LaunchIntercept record(const char* id, double dv, double t, LaunchInterceptMode mode = LaunchInterceptMode::DirectAscent) {
    LaunchIntercept r;
    r.target_id = id;
    r.min_delta_v = dv;
    r.time_to_intercept = t;
    r.mode = mode;
    return r;
}

// Runs the records through replace_intercepts, which does the sorting, and returns one label per
// record. The label holds identifier, time and mode letter, so records that share an identifier
// can still be told apart.
std::vector<std::string> order(std::vector<LaunchIntercept> records) {
    LaunchInterceptReport report;
    report.replace_intercepts(std::move(records));
    std::vector<std::string> out;
    for (const LaunchIntercept& r : report.intercepts) {
        out.push_back(r.target_id + "@" + std::to_string(r.time_to_intercept) + (r.mode == LaunchInterceptMode::CoOrbital ? "c" : "d"));
    }
    return out;
}

// The keys are Δv first, then time to intercept, then identifier; the cases below tie the earlier
// keys to bring the later ones into play.
TEST(LaunchInterceptReport, MostThreatenedFirst) {
    using V = std::vector<std::string>;
    // x arrives soonest but costs 2.0, so it comes last; y and z tie at 1.0 and the shorter time
    // of 40 puts z ahead.
    EXPECT_EQ(order({record("x", 2.0, 10.0), record("y", 1.0, 50.0), record("z", 1.0, 40.0)}),
              (V{"z@40.000000d", "y@50.000000d", "x@10.000000d"}));
    // Δv and time tie, so identifiers decide byte by byte and a prefix goes first. Ordering by
    // length would have put B before AB.
    EXPECT_EQ(order({record("B", 1.0, 1.0), record("AB", 1.0, 1.0), record("A", 1.0, 1.0)}),
              (V{"A@1.000000d", "AB@1.000000d", "B@1.000000d"}));
    EXPECT_EQ(order({record("p", 0.0, 1.0), record("n", -0.0, 1.0)}), (V{"n@1.000000d", "p@1.000000d"}));
    // Bytes compare unsigned: a UTF-8 lead byte sorts after ASCII.
    EXPECT_EQ(order({record("\xc3\xa9", 1.0, 1.0), record("z", 1.0, 1.0)}), (V{"z@1.000000d", "\xc3\xa9@1.000000d"}));
    // NaN with the sign bit clear after +inf, with it set before -inf; stable for full ties.
    EXPECT_EQ(order({record("a", kNaN, 1.0), record("b", kInf, 1.0), record("c", -kNaN, 1.0), record("d", -kInf, 1.0)}),
              (V{"c@1.000000d", "d@1.000000d", "b@1.000000d", "a@1.000000d"}));
    // The two records differ only in mode and stay in the order they were given in.
    EXPECT_EQ(order({record("s", 1.0, 1.0, LaunchInterceptMode::CoOrbital), record("s", 1.0, 1.0)}),
              (V{"s@1.000000c", "s@1.000000d"}));
}

TEST(LaunchInterceptReport, Texts) {
    LaunchIntercept r = record("ISS (ZARYA)", 7.25, 300.0, LaunchInterceptMode::CoOrbital);
    EXPECT_EQ(repr(r), "LaunchIntercept(target_id='ISS (ZARYA)', mode='CoOrbital', min_delta_v=7.25)");
    // Small values are written out in plain decimals without an exponent, and a whole number such
    // as the budget of 9 below drops its decimal point.
    r.min_delta_v = 1e-7;
    EXPECT_EQ(repr(r), "LaunchIntercept(target_id='ISS (ZARYA)', mode='CoOrbital', min_delta_v=0.0000001)");
    LaunchInterceptReport report;
    report.budget = 9.0;
    EXPECT_EQ(repr(report), "LaunchInterceptReport(intercepts=0, budget=9)");
}

// Screens an empty constellation, so the outcome depends on the checks of the call alone and not
// on how a target propagates. Returns the error text, or ok when the screen goes through.
std::string screen_message(double tof, std::vector<LaunchInterceptMode> modes, const LaunchScreenConfig& config) {
    const bodies::Constellation empty = catalog({});
    auto result = screen::screen_launch_intercepts(two_stage(), cape(), kLiftoff, tof, modes, config, empty);
    return result ? "ok" : result.error().display();
}

// Several cases break more than one rule at once, so the message reveals which check comes first:
// tolerance, then revolutions, azimuth and time of flight, then the presence of a mode. The
// co-orbital settings are checked even when the list of modes is empty.
TEST_F(LaunchScreenTest, ChecksInOrder) {
    const std::vector<LaunchInterceptMode> direct{LaunchInterceptMode::DirectAscent};
    LaunchScreenConfig bad_tolerance;
    bad_tolerance.reach_tolerance = -1.0;
    // Azimuth and revolution count are bad here too, yet the tolerance must be the one reported.
    // The next two configurations remove one error at a time to uncover the check behind it.
    bad_tolerance.co_orbital = CoOrbitalScreenConfig{kNaN, {}, 0};
    LaunchScreenConfig zero_revs;
    zero_revs.co_orbital = CoOrbitalScreenConfig{kNaN, {}, 0};
    LaunchScreenConfig nan_azimuth;
    nan_azimuth.co_orbital = CoOrbitalScreenConfig{kNaN, {}, 1};
    LaunchScreenConfig subnormal;
    // The smallest positive double. It is finite and above zero, so it has to pass; a check that
    // wanted a normal number would refuse it.
    subnormal.reach_tolerance = 5e-324;
    struct Case {
        double tof;
        std::vector<LaunchInterceptMode> modes;
        LaunchScreenConfig config;
        const char* expected;
    };
    const Case cases[] = {
        {0.0, {}, bad_tolerance, "invalid launch-screen configuration: reach tolerance -1 km must be finite and > 0"},
        {0.0, {}, zero_revs, "invalid launch-screen configuration: co-orbital max_revs must be >= 1"},
        {0.0, {}, nan_azimuth, "invalid launch-screen configuration: co-orbital launch azimuth NaN rad must be finite"},
        {0.0, {}, {}, "invalid launch-screen configuration: max time-of-flight 0 s must be finite and > 0"},
        {kNaN, direct, {}, "invalid launch-screen configuration: max time-of-flight NaN s must be finite and > 0"},
        {-kInf, direct, {}, "invalid launch-screen configuration: max time-of-flight -inf s must be finite and > 0"},
        {600.0, {}, {}, "launch screen requires at least one intercept mode"},
        {600.0, {LaunchInterceptMode::CoOrbital}, {},
         "co-orbital screening requires a CoOrbitalScreenConfig on the screen config"},
        {600.0, direct, subnormal, "ok"},
    };
    for (const Case& c : cases) EXPECT_EQ(screen_message(c.tof, c.modes, c.config), c.expected) << c.expected;

    // An azimuth outside the corridor fails the nominal ascent.
    LaunchScreenConfig outside;
    // An azimuth of 1.0 rad lies below the corridor of 2.0 to 2.5 rad set on the next line. It is
    // finite, so it gets past the configuration checks and fails only when the ascent is flown.
    outside.co_orbital = CoOrbitalScreenConfig{1.0, elements::GravityTurnSteering{}, 1};
    const LaunchSite narrow = LaunchSite::make(cape().position, 2.0, 2.5).value();
    // The constellation is empty, so the error also shows that the nominal ascent is flown before
    // targets matter.
    auto flown = screen::screen_launch_intercepts(two_stage(), narrow, kLiftoff, 600.0,
                                                  std::vector{LaunchInterceptMode::CoOrbital}, outside, catalog({}));
    ASSERT_FALSE(flown);
    EXPECT_EQ(flown.error().kind(), LaunchScreenErrorKind::NominalAscentFailed);
    // Just the prefix is compared, because the rest of the text comes from the ascent code.
    EXPECT_TRUE(flown.error().display().starts_with(
        "failed to fly the nominal ascent for co-orbital screening: "))
        << flown.error().display();
}

// The bound is the speed needed to coast from the departure radius up to the floor, 50 km below
// the target's perigee, less the speed the pad already has. It is a lower limit on the Δv, so a
// target whose bound exceeds the budget can be dropped without solving a transfer.
TEST(InterceptSolvers, ReachBound) {
    // A circular orbit of radius 7000 km: the floor is 6950 km.
    const CartesianVector r{{7000.0, 0.0, 0.0}};
    // Circular speed at right angles to the radius, which makes the perigee equal to the radius of
    // 7000 km.
    const CartesianVector v{{0.0, std::sqrt(screen::kInterceptMu / 7000.0), 0.0}};
    // Energy conservation between radii 6378 and 6950 km gives about 3.21 km/s; taking off the 0.4
    // km/s at departure leaves about 2.81 km/s.
    const double expected = std::sqrt(2.0 * screen::kInterceptMu * (1.0 / 6378.0 - 1.0 / 6950.0)) - 0.4;
    EXPECT_NEAR(*screen::perigee_reach_bound(r, v, 6378.0, 0.4), expected, 1e-12);
    // Departing at the floor needs no climb, so the bound becomes minus infinity and cannot rule a
    // target out.
    EXPECT_EQ(*screen::perigee_reach_bound(r, v, 6950.0, 0.4), -kInf);
    EXPECT_FALSE(screen::perigee_reach_bound({}, v, 6378.0, 0.4));
    // A purely radial velocity has no angular momentum, so there is no usable perigee and no bound
    // is returned.
    EXPECT_FALSE(screen::perigee_reach_bound(r, CartesianVector{{1.0, 0.0, 0.0}}, 6378.0, 0.4));
}

// A departure point on the equator with the Earth's rotation velocity.
std::pair<CartesianVector, CartesianVector> pad() {
    // On the x axis the rotation velocity points along +y, at about 0.465 km/s. It counts as speed
    // already in hand when the Δv is taken.
    const elements::CartesianVector position{{6378.137, 0.0, 0.0}};
    return {position, CartesianVector{{0.0, 6378.137 * 7.2921158553e-5, 0.0}}};
}

// The cheapest of both Lambert directions towards the target's state at each arrival, scanned
// independently of the solver.
std::optional<std::pair<double, double>> scanned_minimum(const CartesianVector& p0, const CartesianVector& v0,
                                                         const ModifiedJulianDate& e0, Satellite target,
                                                         const std::vector<double>& offsets, double base_time) {
    // Stays empty when no arrival can be solved, which callers must check before reading the pair
    // of Δv and time.
    std::optional<std::pair<double, double>> best;
    for (double offset : offsets) {
        const ModifiedJulianDate e1 = time::add_span(e0, time::TimeSpan::from_seconds(offset));
        // The target state is asked for in TEME, the frame the solvers are given. An epoch the
        // target cannot be propagated to is left out rather than ending the scan.
        auto state = target.get_state_at_epoch(e1, core::ReferenceFrame::TEME);
        if (!state) continue;
        // Two positions and a flight time allow a transfer either way round the Earth; either may
        // be the cheaper one, and one may fail to solve while the other succeeds.
        for (bool prograde : {true, false}) {
            estimation::LambertIOD problem;
            problem.state_1.epoch = e0;
            problem.state_1.position = p0;
            problem.state_2.epoch = e1;
            problem.state_2.position = state->position;
            problem.mu = screen::kInterceptMu;
            problem.prograde = prograde;
            auto solved = problem.solve();
            if (!solved) continue;
            // Only the departure impulse counts. The velocity at arrival is not matched, as this
            // is an intercept and not a rendezvous.
            const double dv = elements::magnitude(solved->v1 - v0);
            // The strict comparison keeps the earliest arrival on a tie, and the prograde transfer
            // within one arrival. Adding base_time turns time since departure into time since
            // liftoff: 0 for a direct ascent, 500 s for the chase.
            if (!best || dv < best->first) best = std::make_pair(dv, base_time + offset);
        }
    }
    return best;
}

TEST_F(LaunchScreenTest, DirectAscentScansEveryCrossingStep) {
    const auto [p0, v0] = pad();
    const Satellite target = iss();
    // A horizon shorter than one step has no arrival at all.
    EXPECT_FALSE(screen::solve_direct_ascent(p0, v0, kLiftoff, target, 29.9, 30.0, 100.0));
    // 3600 s in steps of 30 s gives 120 arrivals, the last one on the horizon itself. The budget
    // of 100 km/s is far above the cheapest transfer, so it does not shape the result.
    auto solution = screen::solve_direct_ascent(p0, v0, kLiftoff, target, 3600.0, 30.0, 100.0);
    ASSERT_TRUE(solution);
    std::vector<double> offsets;
    // Starts at one step, since a transfer of zero duration has no solution to offer.
    for (int k = 1; k <= 120; ++k) offsets.push_back(30.0 * k);
    const auto expected = scanned_minimum(p0, v0, kLiftoff, target, offsets, 0.0);
    ASSERT_TRUE(expected);
    // Exact equality: whatever shortcuts the solver takes, it must land on the same arrival and
    // the same double as the plain scan.
    EXPECT_EQ(solution->min_delta_v, expected->first);
    EXPECT_EQ(solution->time_to_intercept, expected->second);
    EXPECT_EQ(solution->intercept_epoch, time::add_span(kLiftoff, time::TimeSpan::from_seconds(expected->second)));
    // A budget below the bound of the first arrival rejects the target at once.
    EXPECT_FALSE(screen::solve_direct_ascent(p0, v0, kLiftoff, target, 3600.0, 30.0, 0.1));
}

TEST_F(LaunchScreenTest, CoOrbitalChaseSpansTheTargetRevolutions) {
    Satellite target = iss();
    // The chase starts at injection, 500 s after liftoff, so its arrivals are offsets from this
    // epoch while the reported time counts from liftoff.
    const ModifiedJulianDate injection_epoch = time::add_span(kLiftoff, time::TimeSpan::from_seconds(500.0));
    auto at_injection = target.get_state_at_epoch(injection_epoch, core::ReferenceFrame::TEME).value();
    // Departure from a point trailing the target: its position rotated back 20 degrees.
    CartesianState injection = at_injection;
    // -0.35 rad is about -20 degrees. Turning position and velocity together about the z axis
    // keeps radius, speed and inclination, so the departure orbit has the target's size and shape.
    const double c = std::cos(-0.35), s = std::sin(-0.35);
    const auto rot = [&](const CartesianVector& a) {
        return CartesianVector{{c * a.x() - s * a.y(), s * a.x() + c * a.y(), a.z()}};
    };
    injection.position = rot(at_injection.position);
    injection.velocity = rot(*at_injection.velocity);
    const CartesianVector r = at_injection.position, v = *at_injection.velocity;
    // The energy of the state at injection gives the semi-major axis and from it the period,
    // roughly 93 minutes. Taking the period from the mean motion of the elements would give a
    // slightly different grid and break the exact comparison below.
    const double energy = elements::dot(v, v) / 2.0 - screen::kInterceptMu / elements::magnitude(r);
    const double a = -screen::kInterceptMu / (2.0 * energy);
    const double period = elements::kTwoPi * std::sqrt(a * a * a / screen::kInterceptMu);

    // Two revolutions of eight arrivals within a horizon of three periods.
    auto solution = screen::solve_co_orbital(injection, kLiftoff, iss(), 500.0 + 3.0 * period, 2, 8, 100.0);
    ASSERT_TRUE(solution);
    std::vector<double> offsets;
    // Two revolutions of eight steps give 16 arrivals, the last two periods after injection. The
    // horizon of three periods is longer, so the revolution count is what ends the grid. The
    // product is formed as j times one step, because another order of operations may round
    // differently.
    for (int j = 1; j <= 16; ++j) offsets.push_back(j * (period / 8.0));
    const auto expected = scanned_minimum(injection.position, *injection.velocity, injection_epoch, iss(), offsets, 500.0);
    ASSERT_TRUE(expected);
    EXPECT_EQ(solution->min_delta_v, expected->first);
    EXPECT_EQ(solution->time_to_intercept, expected->second);

    // Liftoff plus the horizon at or before injection: nothing to chase.
    EXPECT_FALSE(screen::solve_co_orbital(injection, kLiftoff, iss(), 500.0, 2, 8, 100.0));
    // Without a velocity at injection there is nothing to measure the departure impulse against.
    CartesianState no_velocity = injection;
    no_velocity.velocity.reset();
    EXPECT_FALSE(screen::solve_co_orbital(no_velocity, kLiftoff, iss(), 1e4, 2, 8, 100.0));
    // Zero revolutions, like zero steps per revolution on the next line, leaves a grid without
    // arrivals and so no solution.
    EXPECT_FALSE(screen::solve_co_orbital(injection, kLiftoff, iss(), 1e4, 0, 8, 100.0));
    EXPECT_FALSE(screen::solve_co_orbital(injection, kLiftoff, iss(), 1e4, 2, 0, 100.0));
}

TEST_F(LaunchScreenTest, FlagsTheIssInBothModes) {
    const LaunchVehicle vehicle = interceptor();
    const bodies::Constellation constellation = catalog({{"ISS", iss()}, {"ISS-2", iss()}});
    LaunchScreenConfig config;
    // Cut off 26 s into the upper stage, so that most of its propellant is left for the chase.
    config.co_orbital = CoOrbitalScreenConfig{
        1.2, elements::GravityTurnSteering::make(0.3, {}).value().with_cutoff(120.0).value(), 2};
    const std::vector modes{LaunchInterceptMode::CoOrbital, LaunchInterceptMode::DirectAscent,
                            LaunchInterceptMode::DirectAscent};
    auto report = screen::screen_launch_intercepts(vehicle, cape(), kLiftoff, 7200.0, modes, config, constellation);
    ASSERT_TRUE(report) << report.error().display();
    // The reported budget is the Δv of the whole vehicle even though co-orbital entries are held
    // to what the active stage has left.
    EXPECT_EQ(report->budget, vehicle.total_delta_v());
    EXPECT_EQ(report->reach_tolerance, 1.0);
    EXPECT_EQ(report->max_time_of_flight, 7200.0);
    std::size_t direct = 0, co = 0;
    for (const LaunchIntercept& r : report->intercepts) {
        ASSERT_TRUE(r.intercept_velocity);
        // The screen leaves the probability empty; refine_launch_intercept_pc fills it in
        // afterwards.
        EXPECT_FALSE(r.pc);
        // The report does not carry the co-orbital budget, so it is rebuilt as Δv plus slack. For
        // those entries the comparison below amounts to the slack not being negative.
        const double budget = r.mode == LaunchInterceptMode::DirectAscent ? report->budget : r.min_delta_v + r.delta_v_slack;
        EXPECT_LE(r.min_delta_v, budget);
        (r.mode == LaunchInterceptMode::DirectAscent ? direct : co) += 1;
    }
    EXPECT_EQ(direct, 2u);  // listed twice, screened once
    EXPECT_EQ(co, 2u);
    // Identical targets tie on Δv and time: ordered by identifier.
    for (std::size_t i = 1; i < report->intercepts.size(); ++i) {
        // No entry may precede the one before it. Asking it this way round also accepts full ties.
        EXPECT_FALSE(intercept_precedes(report->intercepts[i], report->intercepts[i - 1]));
    }

    // A handed-in ascent replaces the nominal flight: an injection state at liftoff + 600 s with
    // a depleted active stage leaves no co-orbital budget, so no co-orbital record.
    elements::AscentProfile ascent;
    const Satellite target = iss();
    CartesianState injection = target.state_at_epoch(time::add_span(kLiftoff, time::TimeSpan::from_seconds(600.0)),
                                                     core::ReferenceFrame::TEME).value();
    // The injection state is copied from the target itself, so the 50 km shift along z gives the
    // chase a distance to cover.
    injection.position.inner[2] += 50.0;
    ascent.states = {injection};
    // The single separation below makes the second stage the active one. Its burnout mass with
    // payload is 300 + 100 = 400, so a mass of 300 leaves a Δv of zero.
    ascent.masses = {300.0};
    ascent.separation_indices = {1};
    auto handed = screen::screen_launch_intercepts(vehicle, cape(), kLiftoff, 7200.0,
                                                   std::vector{LaunchInterceptMode::CoOrbital}, config, constellation,
                                                   &ascent);
    ASSERT_TRUE(handed);
    EXPECT_TRUE(handed->intercepts.empty());
    EXPECT_EQ(handed->budget, vehicle.total_delta_v());
    // With the top stage full, the chase from that state is flagged with slack against it.
    ascent.masses = {kNaN};
    handed = screen::screen_launch_intercepts(vehicle, cape(), kLiftoff, 7200.0,
                                              std::vector{LaunchInterceptMode::CoOrbital}, config, constellation, &ascent);
    ASSERT_TRUE(handed);
    // Stops the test here if the count is off, since the next line indexes the first entry.
    ASSERT_EQ(handed->intercepts.size(), 2u);
    // The NaN mass counts as a full second stage, about 9.24 km/s, and the slack is measured
    // against that stage and not against the total budget.
    EXPECT_EQ(handed->intercepts[0].delta_v_slack, vehicle.stage_delta_v(1) - handed->intercepts[0].min_delta_v);
}

// ---- probability-of-collision refinement ----------------------------------------------------------

LaunchInterceptReport flagged_iss(const std::optional<CartesianVector>& velocity, double reach_tolerance = 1.0) {
    // A Δv of 8.0 against 9.0 for the other record keeps this entry at index 0 after sorting,
    // which the refinement tests rely on.
    LaunchIntercept entry = record("ISS", 8.0, 600.0);
    // Kept in step with the 600 s of the record, as the target's state at the intercept is read at
    // this epoch.
    entry.intercept_epoch = time::add_span(kLiftoff, time::TimeSpan::from_seconds(600.0));
    entry.intercept_velocity = velocity;
    LaunchInterceptReport report;
    report.launch_epoch = kLiftoff;
    // The refinement takes this tolerance as the radius of the disk that counts as a hit.
    report.reach_tolerance = reach_tolerance;
    report.replace_intercepts({entry, record("other", 9.0, 700.0)});
    return report;
}

std::string refine_message(const LaunchInterceptReport& report, const bodies::Constellation& constellation,
                           const PcRefinementConfig& config) {
    auto refined = pc_refinement::refine_launch_intercept_pc(report, constellation, config);
    return refined ? "ok" : refined.error().display();
}

// With equal sigmas on the three axes the dispersion projects to the same round Gaussian whatever
// the crossing direction. Centred on the target, the chance of falling inside radius R is 1 -
// exp(-R² / 2σ²), which gives a closed form to test against.
TEST_F(LaunchScreenTest, IsotropicDispersionGivesTheRayleighDiskProbability) {
    const bodies::Constellation constellation = catalog({{"ISS", iss()}});
    const CartesianVector crossing{{1.0, -2.0, 0.5}};
    // For a radius of 1.5 km these give about 0.999996, 0.675 and 0.068, from almost certain to
    // unlikely.
    for (double sigma : {0.3, 1.0, 4.0}) {
        PcRefinementConfig config;
        // Zero velocity sigmas, and a target without a covariance of its own, leave the position
        // sigmas as the sole source of spread.
        config.dispersion = LaunchDispersion{{sigma, sigma, sigma}, {0.0, 0.0, 0.0}};
        auto refined = pc_refinement::refine_launch_intercept_pc(flagged_iss(crossing, 1.5), constellation, config);
        ASSERT_TRUE(refined) << refined.error().display();
        ASSERT_EQ(refined->intercepts.size(), 2u);
        EXPECT_NEAR(*refined->intercepts[0].pc, 1.0 - std::exp(-1.5 * 1.5 / (2.0 * sigma * sigma)), 1e-6) << sigma;
        EXPECT_FALSE(refined->intercepts[1].pc);  // no intercept velocity: copied as it was
    }
}

TEST_F(LaunchScreenTest, RefinementFailuresInOrder) {
    const bodies::Constellation constellation = catalog({{"ISS", iss()}});
    const CartesianVector crossing{{1.0, -2.0, 0.5}};
    PcRefinementConfig negative;
    negative.dispersion.position_sigmas = {1.0, -1.0, 1.0};
    negative.dispersion.velocity_sigmas = {0.0, 0.0, 0.0};
    // The report is empty and the call still fails, so the dispersion is checked before entries
    // are looked at.
    EXPECT_EQ(refine_message(LaunchInterceptReport{}, constellation, negative),
              "invalid launch dispersion: dispersion sigma -1 must be finite and >= 0");
    PcRefinementConfig signed_zero;
    // Negative zero compares equal to zero and so meets the >= 0 rule; a test of the sign bit
    // would refuse it.
    signed_zero.dispersion.position_sigmas = {-0.0, 1.0, 1.0};
    EXPECT_EQ(refine_message(flagged_iss(crossing), constellation, signed_zero), "ok");
    EXPECT_EQ(refine_message(flagged_iss(crossing), catalog({}), {}),
              "report entry target \"ISS\" is not in the constellation");
    // Entries without an intercept velocity read nothing.
    auto untouched = pc_refinement::refine_launch_intercept_pc(flagged_iss(std::nullopt), catalog({}), {});
    ASSERT_TRUE(untouched);
    // The whole report must come back equal, even though neither target exists in the empty
    // constellation.
    EXPECT_EQ(*untouched, flagged_iss(std::nullopt));

    Satellite small = iss();
    // Three sigmas make a position-only 3x3 matrix, while the refinement needs position and
    // velocity together, a 6x6 one.
    small.covariance = estimation::CovarianceMatrix::from_sigmas(
                           std::vector{1.0, 1.0, 1.0},
                           estimation::CovarianceType{static_cast<std::uint8_t>(core::ReferenceFrame::TEME)})
                           .value();
    const std::string message = refine_message(flagged_iss(crossing), catalog({{"ISS", small}}), {});
    EXPECT_EQ(message, "failed to build a target covariance: to_type requires at least a 6x6 covariance, got 3x3");
    // The interceptor matching the target's velocity leaves no encounter plane.
    const CartesianVector same = *iss().state_at_epoch(flagged_iss(crossing).intercepts[0].intercept_epoch,
                                                       core::ReferenceFrame::TEME)
                                      ->velocity;
    // The velocity was read at the same epoch and in the same frame as the entry, so the relative
    // velocity vanishes and no plane can be set at right angles to it.
    const std::string matched = refine_message(flagged_iss(same), constellation, {});
    EXPECT_TRUE(matched.starts_with("failed to compute an intercept Pc: ")) << matched;
}

}  // namespace test_events_launch_screen
}  // namespace
}  // namespace velunor::events::launch
