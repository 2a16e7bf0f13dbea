// Sensor access over ephemerides: the shadow distance and the access margin against hand-worked
// geometry, the 60-second grid and its shared context, Sun and Moon interpolation, the window
// search and its edges, Earth-fixed observers and the sweep over many candidates.
//
// Epochs sit on 2016-12-23 (MJD 57745), inside the Earth-orientation excerpts of tests/data/eop.
// The moving geometry is built from closed forms (a circular orbit and a straight line), so every
// expected crossing is solved here in closed form or by a dense scan of the same formula.
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "elements/site_ephemerides.hpp"
#include "elements/sun_moon.hpp"
#include "elements/ephemeris/access_grid.hpp"
#include "elements/ephemeris/access_margin.hpp"
#include "elements/ephemeris/access_requests.hpp"
#include "elements/ephemeris/access_windows.hpp"
#include "frames/teme.hpp"
#include "frames_fixtures.hpp"
#include "math/root_refinement.hpp"

namespace ve = velunor::elements;
namespace vt = velunor::time;
namespace vb = velunor::bodies;
namespace ev = velunor::events;

namespace {
namespace test_elements_sensor_access {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = std::numbers::pi;
constexpr std::int64_t kNs = 1'000'000'000;
constexpr std::int64_t kDay = 57745;

ve::CartesianVector v3(double x, double y, double z) { return ve::CartesianVector{{x, y, z}}; }

vt::ModifiedJulianDate at(double seconds, vt::TimeSystem system = vt::TimeSystem::UTC) {
    return vt::ModifiedJulianDate::from_parts(kDay, std::llround(seconds * 1e9), system);
}

double seconds_of(const vt::ModifiedJulianDate& t) { return velunor::math::seconds_between(t, at(0.0)); }

// A circular equatorial orbit of radius r with angular rate w, phase 0 at t = 0: exact positions
// and velocities at every knot, so cubic Hermite lookups follow it to well under a metre.
ve::Ephemeris circular(const std::string& id, double r, double w, double t0, double t1, double step = 60.0,
                       vt::TimeSystem system = vt::TimeSystem::UTC) {
    std::vector<ve::CartesianState> states;
    for (double t = t0; t <= t1 + 1e-9; t += step) {
        ve::CartesianState s;
        s.epoch = at(t, system);
        s.position = v3(r * std::cos(w * t), r * std::sin(w * t), 0.0);
        s.velocity = v3(-r * w * std::sin(w * t), r * w * std::cos(w * t), 0.0);
        states.push_back(s);
    }
    return *ve::Ephemeris::from_states(id, std::move(states));
}

// A fixed inertial point as an ephemeris.
ve::Ephemeris fixed(const std::string& id, const ve::CartesianVector& p, double t0, double t1) {
    std::vector<ve::CartesianState> states;
    for (double t = t0; t <= t1 + 1e-9; t += 60.0) {
        ve::CartesianState s;
        s.epoch = at(t);
        s.position = p;
        s.velocity = v3(0.0, 0.0, 0.0);
        states.push_back(s);
    }
    return *ve::Ephemeris::from_states(id, std::move(states));
}

class SensorAccess : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(velunor::testing::load_fixture_tables()); }
};


// ---- shadow distance and margin ----------------------------------------------------------------

TEST_F(SensorAccess, ShadowDistanceOfHandWorkedPoints) {
    const auto sun = v3(1.5e8, 0.0, 0.0);
    struct Case {
        ve::CartesianVector p;
        double want;
    };
    const Case cases[] = {
        {v3(0.0, 3000.0, 0.0), 0.0},                                   // terminator plane, within R
        {v3(-1000.0, 0.0, 0.0), -1000.0},                              // on the axis, 1000 km behind
        {v3(7000.0, 0.0, 0.0), 7000.0},                                // on the axis, day side
        {v3(0.0, 7000.0, 0.0), 621.863},                               // terminator plane, beside
        {v3(-50000.0, 6000.0, 0.0), -378.137},                         // deep: the side wall is nearer
        {v3(-8000.0, 0.0, 7000.0), 621.863},                           // night side beside the cylinder
        {v3(3000.0, 0.0, 6378.137 + 4000.0), 5000.0},                  // day side beyond the rim: 3-4-5
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ve::ephemeris::signed_shadow_distance(c.p, sun), c.want, 1e-9) << c.p.x() << " " << c.p.y();
    }
    EXPECT_EQ(ve::ephemeris::signed_shadow_distance(v3(-1000.0, 0.0, 0.0), v3(0.0, 0.0, 0.0)), kInf);
    EXPECT_EQ(ve::ephemeris::signed_shadow_distance(v3(-1000.0, 0.0, 0.0), v3(kInf, 0.0, 0.0)), kInf);
}

TEST_F(SensorAccess, MarginGates) {
    const auto observer = v3(7000.0, 0.0, 0.0);
    const auto target = v3(7000.0, 1000.0, 0.0);  // line of sight +y, range 1000 km
    const auto sun = v3(0.0, 0.0, 1.5e8);           // 90 deg from the line of sight
    const auto moon = v3(0.0, 0.0, -3.8e5);
    const auto bore = v3(0.0, 2.0, 0.0);            // exactly on the target, not unit length
    vb::SensorConstraints c;
    // Default constraints: the smallest term is the Earth angle (90 deg) or the target angle (pi).
    EXPECT_NEAR(ve::sensor_access_margin(observer, target, sun, moon, bore, c, nullptr, std::nullopt), kPi / 2.0,
                1e-12);
    c.maximum_target_angle = 0.3;
    EXPECT_DOUBLE_EQ(ve::sensor_access_margin(observer, target, sun, moon, bore, c, nullptr, std::nullopt), 0.3);
    c.maximum_range = 900.0;
    EXPECT_DOUBLE_EQ(ve::sensor_access_margin(observer, target, sun, moon, bore, c, nullptr, std::nullopt), -100.0);
    c = {};
    c.minimum_earth_angle = kPi / 2.0 + 0.1;  // a 0.1 rad elevation mask: the target is on the horizon
    EXPECT_NEAR(ve::sensor_access_margin(observer, target, sun, moon, bore, c, nullptr, std::nullopt), -0.1, 1e-12);
    c = {};
    c.minimum_sun_angle = 2.0;
    EXPECT_NEAR(ve::sensor_access_margin(observer, target, sun, moon, bore, c, nullptr, std::nullopt),
                kPi / 2.0 - 2.0, 1e-12);
    // A Sun of its own for the Sun gate: 45 deg from the line of sight.
    const auto gate_sun = v3(7000.0, 1.5e8, 1.5e8);
    EXPECT_NEAR(ve::sensor_access_margin(observer, target, sun, moon, bore, c, nullptr, std::nullopt, &gate_sun),
                kPi / 4.0 - 2.0, 1e-12);
    // Degenerate geometry.
    c = {};
    EXPECT_EQ(ve::sensor_access_margin(observer, observer, sun, moon, bore, c, nullptr, std::nullopt), -kInf);
    EXPECT_EQ(ve::sensor_access_margin(observer, target, sun, moon, v3(0, 0, 0), c, nullptr, std::nullopt), -kInf);
    EXPECT_EQ(ve::sensor_access_margin(observer, target, sun, moon, v3(kNaN, 0, 1), c, nullptr, std::nullopt), -kInf);
    EXPECT_EQ(ve::sensor_access_margin(observer, target, observer, moon, bore, c, nullptr, std::nullopt), -kInf);
}

TEST_F(SensorAccess, MarginEclipseGates) {
    const auto sun = v3(1.5e8, 0.0, 0.0);
    const auto moon = v3(0.0, 3.8e5, 0.0);
    const auto observer = v3(0.0, 0.0, 7000.0);
    vb::SensorConstraints c;
    c.allow_target_eclipse = false;
    // Inside the cylinder on the night side: negative; beside it on the night side: not on that account.
    EXPECT_DOUBLE_EQ(ve::sensor_access_margin(observer, v3(-7000.0, 0.0, 0.0), sun, moon, v3(-1, 0, -1), c, nullptr,
                                              std::nullopt),
                     -(6378.137 - 0.0 < 7000.0 ? 6378.137 : 7000.0));
    EXPECT_GT(ve::sensor_access_margin(observer, v3(-7000.0, 7000.0, 0.0), sun, moon, v3(-1, 1, -1), c, nullptr,
                                       std::nullopt),
              0.0);
    // The Sun gate's own Sun casts no shadow: the shadow stays the one of `sun`.
    const auto gate_sun = v3(-1.5e8, 0.0, 0.0);
    EXPECT_DOUBLE_EQ(ve::sensor_access_margin(observer, v3(-7000.0, 0.0, 0.0), sun, moon, v3(-1, 0, -1), c, nullptr,
                                              std::nullopt, &gate_sun),
                     -6378.137);
    // A Sun of zero length casts no shadow.
    EXPECT_GT(ve::sensor_access_margin(observer, v3(-7000.0, 0.0, 0.0), v3(0, 0, 0), moon, v3(-1, 0, -1), c,
                                       nullptr, std::nullopt),
              -kInf);
    // The observer's precomputed shadow distance replaces its own.
    c = {};
    c.allow_sensor_eclipse = false;
    EXPECT_DOUBLE_EQ(ve::sensor_access_margin(observer, v3(0.0, 0.0, 9000.0), sun, moon, v3(0, 0, 1), c, nullptr,
                                              -5.0),
                     -5.0);
}

TEST_F(SensorAccess, MarginWithTransmitters) {
    const auto observer = v3(0.0, 0.0, 7000.0);
    const auto target = v3(0.0, 9000.0, 1000.0);
    const auto sun = v3(1.5e8, 0.0, 0.0);
    const auto moon = v3(-3.8e5, 0.0, 0.0);
    const auto bore = v3(0.0, 9000.0, -6000.0);  // on the target
    vb::SensorConstraints c;
    c.maximum_range = 1.0;  // not applied under a transmitter network
    const auto p = v3(0.0, 6378.0, 0.0);
    const double products = ve::magnitude(target - observer) * ve::magnitude(target - p);
    // Alone, the transmitter's range-product term binds: 5 km^2 short.
    const double elevations[] = {0.0, 0.1};
    const double tight[] = {products - 5.0, products + 1e9};
    const ve::CartesianVector positions[] = {p, p};
    const ve::BistaticIllumination one{std::span(elevations).first(1), std::span(tight).first(1),
                                       std::span(positions).first(1)};
    EXPECT_NEAR(ve::sensor_access_margin(observer, target, sun, moon, bore, c, &one, std::nullopt), -5.0, 1e-6);
    // With a second, better transmitter its elevation term (69 deg above its horizon, less a 0.1 rad
    // mask) wins over the first; the margin is then the Earth-angle term of the receiver.
    const ve::BistaticIllumination two{elevations, tight, positions};
    const double earth_term = std::acos(6000.0 / std::hypot(9000.0, 6000.0));
    EXPECT_NEAR(ve::sensor_access_margin(observer, target, sun, moon, bore, c, &two, std::nullopt), earth_term, 1e-12);
    const ve::BistaticIllumination none{{}, {}, {}};
    EXPECT_EQ(ve::sensor_access_margin(observer, target, sun, moon, bore, c, &none, std::nullopt), -kInf);
}

// ---- the grid ------------------------------------------------------------------------------------

TEST_F(SensorAccess, SampleEpochsFollowTheSixtySecondRule) {
    const auto epochs = ve::ephemeris::access_sample_epochs(at(0.0), at(150.0));
    ASSERT_TRUE(epochs.ok());
    EXPECT_EQ(*epochs, (std::vector{at(0.0), at(60.0), at(120.0), at(150.0)}));
    EXPECT_EQ(*ve::ephemeris::access_sample_epochs(at(30.0), at(30.0)), std::vector{at(30.0)});
    EXPECT_EQ(*ve::ephemeris::access_sample_epochs(at(30.0), at(0.0)), std::vector{at(30.0)});
    const auto huge = ve::ephemeris::access_sample_epochs(at(0.0), vt::ModifiedJulianDate::from_parts(
                                                                         kDay + 100'000, 0, vt::TimeSystem::UTC));
    ASSERT_FALSE(huge.ok());
    EXPECT_NE(huge.error().find("too long to sample"), std::string::npos) << huge.error();
}

TEST_F(SensorAccess, OwnedGridSamplesObserverSunMoonShadowAndSites) {
    const auto observer = circular("leo", 7000.0, 1e-3, 0.0, 600.0);
    auto grid = ve::SensorAccessGrid::build_owned(observer, at(0.0), at(150.0), std::nullopt, true);
    ASSERT_TRUE(grid.ok());
    ASSERT_EQ(grid->sample_count(), 4u);
    ASSERT_EQ(grid->observer_shadow.size(), 4u);
    EXPECT_TRUE(grid->site_positions.empty());
    for (std::size_t i = 0; i < 4; ++i) {
        const auto sun = vb::Sun::get_position_at_epoch(grid->epochs[i], velunor::frames::PerformancePriority::Speed);
        ASSERT_TRUE(grid->sun_positions[i].has_value());
        EXPECT_EQ(*grid->sun_positions[i], *sun);
        EXPECT_EQ(grid->observer_shadow[i], ve::ephemeris::signed_shadow_distance(grid->positions[i], *sun));
        EXPECT_EQ(grid->positions[i], *observer.position_at_epoch(grid->epochs[i]));
    }
    // Without shadow no distances; an observer without states gives no samples.
    const auto unshadowed = ve::SensorAccessGrid::build_owned(observer, at(0.0), at(150.0), std::nullopt, false);
    EXPECT_TRUE(unshadowed->observer_shadow.empty());
    const auto empty = ve::SensorAccessGrid::build_owned(ve::Ephemeris{}, at(0.0), at(150.0), std::nullopt, true);
    EXPECT_EQ(empty->sample_count(), 0u);
    EXPECT_TRUE(empty->observer_shadow.empty());

    // Sites come out in TEME through the finals-1980 rotation at each sample's UTC epoch.
    const ve::CartesianVector sites[] = {v3(6378.0, 0.0, 0.0), v3(0.0, 0.0, 6357.0)};
    auto with_sites = ve::SensorAccessGrid::build_owned(observer, at(0.0), at(150.0), sites, false);
    ASSERT_TRUE(with_sites.ok()) << with_sites.error();
    ASSERT_EQ(with_sites->site_positions.size(), 4u);
    const auto rotation = velunor::frames::teme::teme_to_itrf_rotation(vt::day_count(at(120.0)));
    EXPECT_EQ(with_sites->site_positions[2][1].inner, rotation->apply(sites[1].inner));

    // An epoch that cannot reach UTC (UT1 beyond the tables), and one beyond the finals-1980 table.
    const auto late_ut1 = vt::ModifiedJulianDate::from_parts(61190, 0, vt::TimeSystem::UT1);
    const auto ut1_observer = fixed("x", v3(7000, 0, 0), 0.0, 60.0);
    auto bad = ve::SensorAccessGrid::build_owned(ut1_observer, late_ut1, late_ut1, sites, false);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().rfind("UTC conversion failed: ", 0), 0u) << bad.error();
    const auto late = vt::ModifiedJulianDate::from_parts(61190, 0, vt::TimeSystem::UTC);
    auto uncovered = ve::SensorAccessGrid::build_owned(ut1_observer, late, late, sites, false);
    ASSERT_FALSE(uncovered.ok());
    EXPECT_EQ(uncovered.error(), velunor::frames::teme::teme_to_itrf_rotation(61190.0).error().display());
}

TEST_F(SensorAccess, SharedContextAndBorrowedGrids) {
    const auto a = circular("a", 7000.0, 1e-3, 0.0, 300.0);
    const auto b = circular("b", 8000.0, -8e-4, 120.0, 300.0);  // starts later: lookups clamp
    const ve::Ephemeris empty;
    const ve::Ephemeris* targets[] = {&a, &empty};
    const ve::GeodeticPosition sites[] = {{0.5, 1.0, 0.2, "s", std::nullopt}};
    auto context = ve::SensorAccessGrid::sample_epochs(targets, sites, at(0.0), at(150.0));
    ASSERT_TRUE(context.ok()) << context.error();
    ASSERT_EQ(context->epochs.size(), 4u);
    ASSERT_EQ(context->target_positions.size(), 2u);
    EXPECT_EQ(context->target_positions[0][3], *a.position_at_epoch(at(150.0)));
    EXPECT_TRUE(std::isnan(context->target_positions[1][0].x()));
    EXPECT_EQ(context->site_positions[1][0].inner,
              context->rotations[1].apply(ve::geodetic::geodetic_to_earth_fixed(sites[0]).inner));
    EXPECT_EQ(ve::SensorAccessGrid::sample_epochs({}, {}, at(10.0), at(0.0)).error(),
              "start epoch must be <= end epoch");

    const auto grid = ve::SensorAccessGrid::build_borrowed(b, *context, true, true);
    EXPECT_TRUE(grid.epochs.is_borrowed());
    EXPECT_EQ(grid.epochs.span().data(), context->epochs.data());
    EXPECT_EQ(grid.sample_count(), 4u);
    EXPECT_EQ(grid.positions[0], b.states.front().position);
    EXPECT_EQ(grid.observer_shadow.size(), 4u);
    EXPECT_EQ(grid.site_positions.size(), 4u);
    const auto none = ve::SensorAccessGrid::build_borrowed(empty, *context, false, true);
    EXPECT_EQ(none.sample_count(), 0u);
    EXPECT_TRUE(none.site_positions.empty());

    // Site ephemerides for the horizon-access reports ride on the same context.
    auto sites_eph = vb::horizon_access_report(sites, at(0.0), at(150.0));
    ASSERT_TRUE(sites_eph.ok()) << sites_eph.error();
    ASSERT_EQ(sites_eph->size(), 1u);
    EXPECT_EQ((*sites_eph)[0].satellite_id, "earth_fixed_observer");
    EXPECT_EQ((*sites_eph)[0].states[1].position, context->site_positions[1][0]);
    EXPECT_EQ(vb::horizon_access_report(sites, at(10.0), at(0.0)).error(), "start epoch must be <= end epoch");
    EXPECT_TRUE(vb::horizon_access_report({}, at(0.0), at(10.0))->empty());
}

TEST_F(SensorAccess, BodyInterpolation) {
    std::vector<vt::ModifiedJulianDate> epochs;
    std::vector<std::optional<ve::CartesianVector>> suns;
    for (int i = 0; i < 6; ++i) {
        epochs.push_back(at(60.0 * i));
        suns.push_back(vb::Sun::get_position_at_epoch(epochs.back(), velunor::frames::PerformancePriority::Speed));
    }
    using G = ve::SensorAccessGrid;
    // Between samples 2 and 3 the cubic follows the series to metres (the Sun moves ~30 km/s).
    const auto q = at(150.0);
    const auto got = G::interpolate_body(epochs, suns, q);
    const auto want = vb::Sun::get_position_at_epoch(q, velunor::frames::PerformancePriority::Speed);
    ASSERT_TRUE(got.has_value());
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got->inner[k], want->inner[k], 1e-3);
    EXPECT_EQ(G::interpolate_body(epochs, suns, at(120.0)), suns[2]);
    EXPECT_EQ(G::interpolate_body(epochs, suns, at(0.0)), suns[0]);
    EXPECT_FALSE(G::interpolate_body(epochs, suns, at(30.0)).has_value());   // first interval
    EXPECT_FALSE(G::interpolate_body(epochs, suns, at(290.0)).has_value());  // last interval
    EXPECT_FALSE(G::interpolate_body(epochs, suns, at(-1.0)).has_value());
    EXPECT_FALSE(G::interpolate_body(epochs, suns, at(301.0)).has_value());
    auto gap = suns;
    gap[4].reset();
    EXPECT_FALSE(G::interpolate_body(epochs, gap, q).has_value());
    EXPECT_FALSE(G::interpolate_body(std::span(epochs).first(1), std::span(suns).first(1), at(0.0)).has_value());
}

// ---- windows ---------------------------------------------------------------------------------------

// Zenith access of a target on a circular orbit from an observer fixed on the x axis, with an
// elevation mask: the target is in access while its phase angle w t is within a closed-form
// half-width of 0 (mod 2 pi). Edges must come out within 1 ms of the closed form.
TEST_F(SensorAccess, ZenithWindowsHaveRefinedEdges) {
    const double r_obs = 6378.0;
    const double r_sat = 7000.0;
    const double w = 2.0 * kPi / 1800.0;  // one revolution in 30 min
    const auto observer = fixed("obs", v3(r_obs, 0.0, 0.0), 0.0, 7200.0);
    const auto target = circular("sat", r_sat, w, 0.0, 7200.0, 30.0);
    const double mask = 0.2;  // rad of elevation
    // Elevation e at phase angle p: tan e = (r_sat cos p - r_obs) / (r_sat sin p); solve e = mask.
    const double p_edge = std::acos(r_obs / r_sat * std::cos(mask)) - mask;
    vb::SensorConstraints c;
    c.minimum_earth_angle = kPi / 2.0 + mask;
    auto grid = ve::SensorAccessGrid::build_owned(observer, at(0.0), at(7200.0), std::nullopt, false);
    ASSERT_TRUE(grid.ok());
    const auto bore = ve::AccessBore::zenith();
    const auto bores = ve::fill_bores(*grid, bore);
    const auto report = ve::ephemeris::sensor_access_over_grid(observer, *grid, bores, target, c, bore);
    // In access at start (phase 0): the first window opens exactly at start; then one per revolution.
    ASSERT_EQ(report.accesses.size(), 5u);
    EXPECT_EQ(report.accesses[0].start_epoch, at(0.0));
    EXPECT_NEAR(seconds_of(report.accesses[0].end_epoch), p_edge / w, 1e-3);
    for (std::size_t k = 1; k < 4; ++k) {
        EXPECT_NEAR(seconds_of(report.accesses[k].start_epoch), 1800.0 * k - p_edge / w, 1e-3) << k;
        EXPECT_NEAR(seconds_of(report.accesses[k].end_epoch), 1800.0 * k + p_edge / w, 1e-3) << k;
    }
    EXPECT_EQ(report.accesses[4].end_epoch, at(7200.0));  // still open at the end
    EXPECT_EQ(report.accesses[0].observer_id, "obs");
    EXPECT_EQ(report.accesses[0].target_id, "sat");

    // The minimum duration drops the clipped first and last windows, keeps one exactly as long.
    const double full = 2.0 * p_edge / w;
    c.minimum_duration = vt::TimeSpan::from_seconds(full - 0.01);
    EXPECT_EQ(ve::ephemeris::sensor_access_over_grid(observer, *grid, bores, target, c, bore).accesses.size(), 3u);
    const auto& w1 = report.accesses[1];
    c.minimum_duration = vt::TimeSpan::from_seconds(velunor::math::seconds_between(w1.end_epoch, w1.start_epoch));
    const auto exact = ve::ephemeris::sensor_access_over_grid(observer, *grid, bores, target, c, bore);
    EXPECT_TRUE(std::find(exact.accesses.begin(), exact.accesses.end(), w1) != exact.accesses.end());

    // A target without states: no windows over the grid's range; one starting later: edges inside.
    const auto none = ve::ephemeris::sensor_access_over_grid(observer, *grid, bores, ve::Ephemeris{}, c, bore);
    EXPECT_EQ(none.start, at(0.0));
    EXPECT_EQ(none.end, at(7200.0));
    EXPECT_TRUE(none.accesses.empty());
    c.minimum_duration = {};
    const auto late = circular("late", r_sat, w, 1000.0, 3010.0, 30.0);
    const auto clipped = ve::ephemeris::sensor_access_over_grid(observer, *grid, bores, late, c, bore);
    EXPECT_EQ(clipped.start, at(1000.0));
    EXPECT_EQ(clipped.end, at(3010.0));
    ASSERT_EQ(clipped.accesses.size(), 1u);
    EXPECT_NEAR(seconds_of(clipped.accesses[0].start_epoch), 1800.0 - p_edge / w, 1e-3);
}

// A sample whose Sun is missing cannot be evaluated: the window closes halfway between the last
// evaluation and that sample, and reopens halfway to the next.
TEST_F(SensorAccess, UnevaluableSamplesCloseWindowsAtTheBracketMidpoint) {
    const auto observer = fixed("obs", v3(6378.0, 0.0, 0.0), 0.0, 600.0);
    const auto target = fixed("sat", v3(7000.0, 0.0, 100.0), 0.0, 600.0);
    auto grid = ve::SensorAccessGrid::build_owned(observer, at(0.0), at(600.0), std::nullopt, false);
    grid->sun_positions.owned()[5].reset();
    const auto bore = ve::AccessBore::zenith();
    const auto bores = ve::fill_bores(*grid, bore);
    const auto report = ve::ephemeris::sensor_access_over_grid(observer, *grid, bores, target, {}, bore);
    ASSERT_EQ(report.accesses.size(), 2u);
    EXPECT_EQ(report.accesses[0].end_epoch, at(270.0));
    EXPECT_EQ(report.accesses[1].start_epoch, at(330.0));
}

TEST_F(SensorAccess, HorizonBoreFrame) {
    // At (r, 0, 0): Up = +x, East = +y, North = +z.
    const auto up = ve::horizon_bore(v3(7000, 0, 0), 0.0, 0.0, 1.0);
    EXPECT_EQ(up->inner, (std::array<double, 3>{1.0, 0.0, 0.0}));
    const auto b = ve::AccessBore::horizon(kPi / 2.0, 0.0);  // due east on the horizon
    const auto east = ve::horizon_bore(v3(7000, 0, 0), b.east, b.north, b.up);
    EXPECT_NEAR(east->y(), 1.0, 1e-15);
    const auto n = ve::AccessBore::horizon(0.0, 0.0);
    EXPECT_NEAR(ve::horizon_bore(v3(7000, 0, 0), n.east, n.north, n.up)->z(), 1.0, 1e-15);
    EXPECT_FALSE(ve::horizon_bore(v3(0, 0, 7000), 0.0, 0.0, 1.0).has_value());  // on the polar axis
    EXPECT_FALSE(ve::horizon_bore(v3(0, 0, 0), 0.0, 0.0, 1.0).has_value());
}

// ---- Earth-fixed observers and sweeps ------------------------------------------------------------

TEST_F(SensorAccess, EarthFixedObservers) {
    ve::CartesianState site;
    site.epoch = at(-3600.0);  // need not lie in the window
    site.position = v3(-4460.0, 2682.0, -3674.0);
    site.reference_frame = velunor::core::ReferenceFrame::ITRF;
    auto obs = ve::ephemeris::earth_fixed_observer_over_range(site, at(0.0), at(150.0));
    ASSERT_TRUE(obs.ok()) << obs.error();
    EXPECT_EQ(obs->satellite_id, "earth_fixed_observer");
    EXPECT_EQ(obs->norad_id, 99999);
    ASSERT_EQ(obs->states.size(), 4u);
    EXPECT_EQ(obs->states[3].epoch, at(150.0));
    EXPECT_FALSE(obs->states[0].velocity.has_value());
    const double radius = ve::magnitude(site.position);
    for (const auto& s : obs->states) EXPECT_NEAR(ve::magnitude(s.position), radius, 1e-6);
    EXPECT_EQ(ve::ephemeris::earth_fixed_observer_over_range(site, at(0.0), at(0.0))->states.size(), 1u);
    EXPECT_EQ(ve::ephemeris::earth_fixed_observer_over_range(site, at(1.0), at(0.0)).error(),
              "start epoch must be <= end epoch");
    // The context's rotations give the same positions as the state conversions.
    auto context = ve::SensorAccessGrid::sample_epochs({}, {}, at(0.0), at(150.0));
    auto lifted = ve::ephemeris::earth_fixed_observer_at_epochs(site, *context);
    ASSERT_TRUE(lifted.ok());
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(
            velunor::testing::vectors_near(lifted->states[i].position.inner, obs->states[i].position.inner, 1e-6));
    }
    EXPECT_EQ(ve::ephemeris::earth_fixed_observer_at_epochs(site, ve::SharedAccessContext{}).error(),
              "failed to build earth-fixed observer ephemeris");
}

TEST_F(SensorAccess, SweepOverCandidates) {
    ve::CartesianState site;
    site.epoch = at(0.0);
    site.position = v3(6378.137, 0.0, 0.0);
    site.reference_frame = velunor::core::ReferenceFrame::ITRF;
    const ve::SweepObserver zenith{site, ve::HorizonElements{0.0, kPi / 2.0, {}, {}, {}, {}}};
    // Candidates on inertial circular orbits: whatever their windows, the sweep must give each
    // candidate's own search, as a block, in candidate order.
    const auto a = circular("a", 7000.0, 2.0 * kPi / 5400.0, 0.0, 21600.0);
    const auto b = circular("b", 7200.0, -2.0 * kPi / 5800.0, 0.0, 21600.0);
    const auto half = circular("half", 7000.0, 2.0 * kPi / 5400.0, 10800.0, 21600.0);
    const ve::Ephemeris empty;
    vb::SensorConstraints c;
    c.minimum_earth_angle = kPi / 2.0;
    const ve::Ephemeris* candidates[] = {&a, &empty, &b, &half};
    auto report = ve::ephemeris::sensor_access_batch(zenith, candidates, at(0.0), at(21600.0), c, nullptr);
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(report->start, at(0.0));
    EXPECT_EQ(report->end, at(21600.0));
    auto obs = ve::ephemeris::earth_fixed_observer_over_range(site, at(0.0), at(21600.0));
    auto grid = ve::SensorAccessGrid::build_owned(*obs, at(0.0), at(21600.0), std::nullopt, true);
    const auto bore = ve::AccessBore::horizon(0.0, kPi / 2.0);
    const auto bores = ve::fill_bores(*grid, bore);
    std::vector<ev::SensorAccess> expected;
    for (const ve::Ephemeris* e : {&a, &b, &half}) {
        auto one = ve::ephemeris::sensor_access_over_grid(*obs, *grid, bores, *e, c, bore).accesses;
        ASSERT_FALSE(one.empty()) << e->satellite_id;
        expected.insert(expected.end(), one.begin(), one.end());
    }
    EXPECT_EQ(report->accesses, expected);
    for (const auto& w : report->accesses) EXPECT_EQ(w.observer_id, "earth_fixed_observer");
    for (const auto& w : report->accesses) {
        if (w.target_id == "half") {
            EXPECT_GE(w.start_epoch, at(10800.0));
        }
    }

    EXPECT_TRUE(ve::ephemeris::sensor_access_batch(zenith, {}, at(0.0), at(600.0), c, nullptr)->accesses.empty());
    const ve::SweepObserver no_dec{site, ve::TopocentricElements{{}, {}, 1.0, std::nullopt, {}, {}}};
    EXPECT_EQ(ve::ephemeris::sensor_access_batch(no_dec, candidates, at(0.0), at(600.0), c, nullptr).error(),
              "inertial bore requires right_ascension and declination");
    // With a tracking ephemeris the angles are not needed.
    EXPECT_TRUE(ve::ephemeris::sensor_access_batch(no_dec, candidates, at(0.0), at(600.0), c, &a).ok());
    EXPECT_EQ(ve::ephemeris::sensor_access_batch(zenith, candidates, at(600.0), at(0.0), c, nullptr).error(),
              "start epoch must be <= end epoch");
}

}  // namespace test_elements_sensor_access
}  // namespace
