// The two-satellite searches on Satellite records: the crossing of ONEWEB-0521 and ONEWEB-0631
// (CelesTrak GP group "oneweb" of 2026-05-30) from their caches and from their element sets,
// against python-sgp4 2.27 (see test_bodies_pair_separation.cpp for the reference values); the
// callers' satellites left as they were; and the maneuver detector on a two-body satellite and its
// copy with an impulsive velocity change.
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "objects/satellite/pair_search.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "elements/tle/tle.hpp"
#include "frames_fixtures.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"
#include "propagation/sgp4/sgp4.hpp"

namespace ve = velunor::elements;
namespace vt = velunor::time;
namespace vs = velunor::bodies::satellite;
using velunor::CoreError;
using velunor::CoreErrorKind;
using velunor::bodies::Satellite;

namespace {
namespace test_bodies_pair_search {

constexpr std::int64_t kDay = 61190;  // 2026-05-30
constexpr double kCrossingTca = 21719.629370;  // python-sgp4 2.27, s after 00:00 UTC
constexpr double kCrossingDistance = 4.150257577;  // km

vt::ModifiedJulianDate at(double seconds, std::int64_t day = kDay) {
    return vt::ModifiedJulianDate::from_parts(day, std::llround(seconds * 1e9), vt::TimeSystem::UTC);
}
double seconds_of(const vt::ModifiedJulianDate& t, std::int64_t day = kDay) {
    return vt::in_seconds(vt::canonical_difference(t, at(0.0, day)));
}

Satellite oneweb(const char* name, const char* line1, const char* line2) {
    return Satellite::from_tle(ve::TLE::from_lines(line1, line2, std::string(name)).value());
}
Satellite oneweb_0521() {
    return oneweb("ONEWEB-0521", "1 54139U 22138AC  26150.42188308  .00000004  00000+0 -22354-4 0  9990",
                  "2 54139  87.9162 308.4944 0002051  93.2901 266.8467 13.19726195174422");
}
Satellite oneweb_0631() {
    return oneweb("ONEWEB-0631", "1 55171U 23004AH  26150.49813091 -.00000028  00000+0 -10384-3 0  9997",
                  "2 55171  87.9164 338.9559 0001837 105.4320 254.7016 13.18687769167344");
}

// The satellite's own SGP4 states every 60 s over the day, as its cached ephemeris.
void cache_day(Satellite& satellite, bool velocities = true) {
    auto sgp4 = *satellite.sgp4_propagator;
    std::vector<ve::CartesianState> states;
    for (int k = 0; k <= 1440; ++k) {
        states.push_back(sgp4.get_state_at_epoch(at(60.0 * k)).value());
        if (!velocities) states.back().velocity.reset();
    }
    satellite.ephemeris = std::make_shared<const ve::Ephemeris>(*ve::Ephemeris::from_states(satellite.id, states));
}

// A two-body satellite (degree 0 of EGM96 alone, no other force) so that integration needs no data
// beyond the Earth-orientation fixture tables.
Satellite two_body(std::string id, ve::CartesianState state) {
    Satellite s = Satellite{}.with_cartesian_state(std::move(state));
    s.id = std::move(id);
    auto& model = s.integrator.settings.force_model;
    model.gravity_order = 0;
    model.use_adaptive_gravity = false;
    model.third_bodies.clear();
    model.use_srp = false;
    model.include_tides = false;
    model.include_drag = false;
    return s;
}

constexpr std::int64_t kFixtureDay = 57750;  // inside the fixture tables

ve::CartesianState leo(double dvx_ms = 0.0, double dvy_ms = 0.0, double dvz_ms = 0.0) {
    ve::CartesianState state;
    state.epoch = at(0.0, kFixtureDay);
    state.position = {{6778.0, 0.0, 0.0}};
    state.velocity = ve::CartesianVector{{dvx_ms / 1000.0, 5.0 + dvy_ms / 1000.0, 5.8 + dvz_ms / 1000.0}};
    return state;
}


TEST(PairSearch, CrossingFromCachesAndFromElementSets) {
    Satellite a = oneweb_0521();
    Satellite b = oneweb_0631();
    // Without caches: the scan of propagated states, here over a window around the crossing.
    const auto general = vs::get_close_approach(a, b, at(kCrossingTca - 1000.0), at(kCrossingTca + 1300.0), 10.0);
    ASSERT_TRUE(general.ok() && *general);
    EXPECT_EQ((*general)->primary_id, "ONEWEB-0521");
    EXPECT_EQ((*general)->secondary_id, "ONEWEB-0631");
    EXPECT_NEAR((*general)->distance, kCrossingDistance, 1e-3);
    EXPECT_NEAR(seconds_of((*general)->epoch), kCrossingTca, 20e-3);

    cache_day(a);
    cache_day(b);
    const auto cache_a = a.ephemeris;
    const auto direct = vs::get_close_approach(a, b, at(0.0), at(86400.0), 10.0);
    ASSERT_TRUE(direct.ok() && *direct);
    EXPECT_NEAR((*direct)->distance, kCrossingDistance, 1e-3);
    EXPECT_NEAR(seconds_of((*direct)->epoch), kCrossingTca, 5e-3);
    EXPECT_EQ(a.ephemeris, cache_a);  // read, not replaced

    // The other way round the identifiers swap and the approach stays.
    const auto swapped = vs::get_close_approach(b, a, at(0.0), at(86400.0), 10.0);
    ASSERT_TRUE(swapped.ok() && *swapped);
    EXPECT_EQ((*swapped)->primary_id, "ONEWEB-0631");
    EXPECT_NEAR((*swapped)->distance, (*direct)->distance, 1e-9);

    const auto refused = vs::get_close_approach(a, b, at(0.0), at(86400.0), -2.5);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(), "distance_threshold must be finite and non-negative, got -2.5");
}

TEST(PairSearch, ProximityOfASatelliteWithItsCopy) {
    Satellite a = oneweb_0521();
    cache_day(a);
    const auto report = vs::get_proximity_report(a, a.clone(), at(600.0), at(7200.0), 0.0);
    ASSERT_TRUE(report.ok());
    ASSERT_EQ(report->events.size(), 1u);
    EXPECT_EQ(report->events[0].minimum_distance, 0.0);
    EXPECT_EQ(report->events[0].maximum_distance, 0.0);
    EXPECT_EQ(report->events[0].start_epoch, at(600.0));
    EXPECT_EQ(report->events[0].end_epoch, at(7200.0));
    // The crossing pair is far apart at start: a report without events.
    const auto apart = vs::get_proximity_report(a, oneweb_0631(), at(600.0), at(7200.0), 10.0);
    ASSERT_TRUE(apart.ok());
    EXPECT_TRUE(apart->events.empty());
    EXPECT_EQ(apart->distance_threshold, 10.0);
}

class PairSearchIntegrated : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(velunor::testing::load_fixture_tables()); }
};

TEST_F(PairSearchIntegrated, ManeuverEventsOfAnImpulsiveChange) {
    // The post-maneuver satellite leaves the same point with 0.3, 0, 0.4 m/s more: the trajectories
    // meet at start, where the velocity change is exactly that.
    const Satellite before = two_body("PRE", leo());
    const Satellite after = two_body("POST", leo(0.3, 0.0, 0.4));
    const auto start = at(0.0, kFixtureDay);
    const auto end = at(600.0, kFixtureDay);
    struct Case {
        double velocity_threshold;
        bool found;
    };
    for (const Case& c : {Case{0.4999, true}, Case{0.5001, false}}) {
        const auto event = vs::get_maneuver_event(before, after, start, end, 1.0, c.velocity_threshold);
        ASSERT_TRUE(event.ok()) << event.error().display();
        ASSERT_EQ(event->has_value(), c.found) << c.velocity_threshold;
        if (!c.found) continue;
        EXPECT_EQ((*event)->satellite_id, "PRE");
        EXPECT_EQ((*event)->epoch, start);
        EXPECT_NEAR((*event)->delta_v.x(), 0.3, 1e-9);
        EXPECT_NEAR((*event)->delta_v.y(), 0.0, 1e-9);
        EXPECT_NEAR((*event)->delta_v.z(), 0.4, 1e-9);
    }
    // A gate below zero or NaN admits no meaning (a NaN one would admit every change): refused by name.
    for (const auto& [gate, text] : {std::pair{-1.0, "velocity_threshold must be finite and >= 0 m/s; got -1"},
                                     std::pair{std::nan(""), "velocity_threshold must be finite and >= 0 m/s; got NaN"}}) {
        const auto refused = vs::get_maneuver_event(before, after, start, end, 1.0, gate);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().display(), text);
    }
    // The integration ran on copies: the callers' satellites remember nothing of it.
    EXPECT_FALSE(before.last_integrated_state);
    EXPECT_FALSE(after.last_integrated_state);
    // Trajectories that never meet within the gate: none.
    const Satellite elsewhere = two_body("FAR", leo(0.0, 100.0, 0.0));
    const auto missed = vs::get_maneuver_event(before, elsewhere, at(300.0, kFixtureDay), end, 1.0, 0.0);
    ASSERT_TRUE(missed.ok());
    EXPECT_FALSE(*missed);
    // Identical satellites: an event of zero change only for a threshold of zero or below.
    EXPECT_TRUE(*vs::get_maneuver_event(before, before, start, end, 1.0, 0.0));
    EXPECT_FALSE(*vs::get_maneuver_event(before, before, start, end, 1.0, 1e-12));
}

TEST(PairSearch, ManeuverNeedsVelocities) {
    Satellite a = oneweb_0521();
    cache_day(a, false);
    const Satellite copy = a.clone();
    const auto event = vs::get_maneuver_event(a, copy, at(0.0), at(3600.0), 1.0, 0.0);
    ASSERT_FALSE(event.ok());
    EXPECT_EQ(event.error(), CoreError::velocity_required());
    EXPECT_EQ(event.error().display(), "Propagation requires a velocity state");
}

// Where sgp4_carries vouches for an interval, SGP4 answers every 0.5 s across it: minute intervals
// over 2013-10-23 of sets that decay in the day (one of them for 21 s between 02:22:00 and 02:23:00
// only, the next perigee failing for good), a healthy low orbit and a deep-space set it never
// vouches for. The decaying sets are vouched for over most of the time before their failures, and
// never for the minute of their first one.
TEST(PairSearch, SGP4IsCarriedWhereverItsBoundsSaySo) {
    struct Case {
        const char* line1;
        const char* line2;
        int carried_at_least;  // minute intervals vouched for
        int failing;           // a minute in which SGP4 fails, -1 for none
    };
    const Case cases[] = {
        {"1 34835U 97051MK  13292.52674261  .05544465  00000-0  49243-1 0  1814",
         "2 34835 086.3765 118.4631 0013028 335.0197 014.2896 15.63897627242794", 600, 836},
        {"1 39276U 13055M   13295.00500710  .24962874  00000-0  34864+0 0   496",
         "2 39276 080.8906 291.6547 0162126 116.4691 245.3323 15.37108463  3261", 100, 137},
        {"1 39276U 13055M   13295.00500710  .24962874  00000-0  34726+0 0   493",
         "2 39276 080.8906 291.6547 0162126 116.4691 245.3323 15.37108463  3261", 100, 142},
        {"1 00399U 62047C   13295.78970542  .00010854  00000-0  54227-3 0  5078",
         "2 00399 058.4079 213.2522 0018123 148.3521 242.9261 15.17863502749837", 1440, -1},
        {"1 08330U 75091A   13294.10389336 -.00000237  00000-0  10000-3 0  2033",
         "2 08330 014.7630 350.2343 0009274 126.5560 233.5139 00.99923938 75284", 0, -1},
    };
    for (const Case& c : cases) {
        Satellite satellite = Satellite::from_tle(ve::TLE::from_lines(c.line1, c.line2).value());
        velunor::propagation::SGP4 sgp4 = *satellite.sgp4_propagator;
        const double day_start =
            velunor::propagation::minutes_between(*sgp4.epoch_utc(), at(0.0, 56588));
        int carried = 0;
        for (int k = 0; k < 1440; ++k) {
            const double from = day_start + k, to = day_start + k + 1;
            if (!vs::sgp4_carries(*sgp4.satrec(), from, to)) continue;
            ++carried;
            EXPECT_NE(k, c.failing) << c.line1;
            for (int i = 0; i <= 120; ++i) {
                ASSERT_TRUE(sgp4.propagate_minutes(from + i / 120.0)) << c.line1 << " minute " << k << " + " << i * 0.5 << " s";
            }
        }
        EXPECT_GE(carried, c.carried_at_least) << c.line1;
        if (c.carried_at_least == 0) {
            EXPECT_EQ(carried, 0) << c.line1;
        }
    }
}

}  // namespace test_bodies_pair_search
}  // namespace
