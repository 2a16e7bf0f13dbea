// The next-apsis and next-node search: crossing rules, the two-body step, Kepler orbits whose
// events are known in closed form, and real sets against the roots of r·v and z of python-sgp4
// 2.27 states (tests/data/satellite/peer_events.txt, from peer_events.py), directly on SGP4 and
// through a satellite's dispatcher: two eccentric ones (ARKTIKA-M 1, e = 0.73, and MMS 1, e = 0.83;
// heo_2026-05-30.tle) and near-circular LEO ones (the ISS and six Starlinks, e = 1e-4 to 8e-4;
// leo_2026-05-30.tle), whose r·v is small and shaped by the perturbations; the orbit source of a
// satellite's search.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "elements/ephemeris/ephemeris.hpp"
#include "elements/keplerian.hpp"
#include "elements/tle/tle.hpp"
#include "math/root_refinement.hpp"
#include "objects/satellite/orbital_events.hpp"
#include "propagation/sgp4/sgp4.hpp"
#include "propagation/tle_state.hpp"
#include <memory>
#include "scratch_dir.hpp"
#include "eop/epoch_numbers.hpp"

namespace velunor::bodies {
namespace {
namespace test_bodies_satellite_events {

using elements::CartesianState;
using elements::CartesianVector;
using elements::Ephemeris;
using elements::TLE;
using time::ModifiedJulianDate;
using time::TimeSystem;

constexpr double kMu = kEventGravitationalParameter;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = std::numbers::pi;

TEST(OrbitalEventCrossing, RulesTable) {
    struct Case {
        CrossingRule rule;
        double p, c;
        bool expected;
    };
    const Case cases[] = {
        {CrossingRule::Falling, 1.0, 0.0, true},    {CrossingRule::Falling, 1.0, -1.0, true},
        {CrossingRule::Falling, 0.0, -1.0, false},  // needs a strictly positive previous value
        {CrossingRule::Falling, -1.0, 1.0, false},  {CrossingRule::Rising, -1.0, 0.0, true},
        {CrossingRule::Rising, 0.0, 1.0, false},    {CrossingRule::Rising, 1.0, -1.0, false},
        {CrossingRule::SignChange, 1.0, -1.0, true}, {CrossingRule::SignChange, -1.0, 1.0, true},
        {CrossingRule::SignChange, 0.0, -0.0, true},  // +0 counts as positive, -0 as negative
        {CrossingRule::SignChange, 0.0, 1.0, false}, {CrossingRule::SignChange, kNaN, 1.0, true},
        {CrossingRule::SignChange, 1.0, kNaN, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(crosses(c.rule, c.p, c.c), c.expected) << static_cast<int>(c.rule) << " " << c.p << " " << c.c;
    }
}

// ---- a Kepler orbit --------------------------------------------------------------------------

const ModifiedJulianDate kT0{60800, 3'600'000'000'000, TimeSystem::TT};

struct Kepler {
    elements::KeplerianElements elements;  // at kT0
    [[nodiscard]] double n() const { return std::sqrt(kMu / std::pow(elements.semi_major_axis, 3)); }
    [[nodiscard]] Result<CartesianState, CoreError> operator()(const ModifiedJulianDate& t) const {
        elements::KeplerianElements at = elements;
        at.mean_anomaly += n() * math::seconds_between(t, kT0);
        return elements::to_cartesian(at, t, core::ReferenceFrame::TEME, kMu).value();
    }
};

// Seconds from kT0 at which the orbit next reaches true anomaly `nu` (after kT0).
double time_to_true_anomaly(const Kepler& k, double nu) {
    const double e = k.elements.eccentricity;
    const double E = 2.0 * std::atan(std::sqrt((1 - e) / (1 + e)) * std::tan(nu / 2));
    const double M = E - e * std::sin(E);
    double dm = std::fmod(M - k.elements.mean_anomaly, 2 * kPi);
    if (dm <= 0) dm += 2 * kPi;
    return dm / k.n();
}

TEST(OrbitalEventSearch, KeplerOrbitEventsInClosedForm) {
    // a = 26600 km, e = 0.7, i = 63.4°, ω = 270°, M0 = 0.3: perigee at ν = 0, apogee at ν = π,
    // ascending node at u = ω + ν = 0 (ν = π/2), descending node at ν = 3π/2.
    const Kepler k{{26600.0, 0.7, 63.4 * kPi / 180, 1.0, 1.5 * kPi, 0.3}};
    const CartesianState source = k(kT0).value();
    struct Case {
        OrbitalEventKind kind;
        double expected;
    };
    const double perigee = time_to_true_anomaly(k, 0.0);
    const double apogee = time_to_true_anomaly(k, kPi);
    const double ascending = time_to_true_anomaly(k, kPi / 2);
    const double descending = time_to_true_anomaly(k, 1.5 * kPi);
    const Case cases[] = {
        {OrbitalEventKind::Perigee, perigee},
        {OrbitalEventKind::Apogee, apogee},
        {OrbitalEventKind::Tangent, std::min(perigee, apogee)},
        {OrbitalEventKind::AscendingNode, ascending},
        {OrbitalEventKind::DescendingNode, descending},
        {OrbitalEventKind::Node, std::min(ascending, descending)},
    };
    for (const Case& c : cases) {
        auto found = next_event_epoch_from(source, orbital_event(c.kind), k);
        ASSERT_TRUE(found) << found.error().display();
        EXPECT_EQ(found->time_system, TimeSystem::TT);
        // The bracketed root ends at a bracket of 1 µs.
        EXPECT_NEAR(math::seconds_between(*found, kT0), c.expected, 1e-5) << static_cast<int>(c.kind);
    }
}

TEST(OrbitalEventSearch, SourceAtAnApsisSkipsToTheNextOne) {
    // Starting exactly at perigee (r·v = 0): Rising needs a strictly negative previous value, so
    // the answer is the perigee one period later.
    const Kepler k{{7000.0, 0.1, 0.5, 0.0, 0.0, 0.0}};
    const CartesianState source = k(kT0).value();
    auto found = next_event_epoch_from(source, orbital_event(OrbitalEventKind::Perigee), k);
    ASSERT_TRUE(found);
    EXPECT_NEAR(math::seconds_between(*found, kT0), 2 * kPi / k.n(), 1e-5);
}

TEST(OrbitalEventSearch, StepFromTheSourceEnergy) {
    const Kepler k{{7000.0, 0.01, 0.5, 0.0, 0.0, 1.0}};
    const CartesianState source = k(kT0).value();
    EXPECT_NEAR(time::in_seconds(event_search_step(source)), 2 * kPi / k.n() / 36, 1e-6);
    CartesianState still = source;
    still.velocity.reset();  // a = |r|
    const double r = elements::magnitude(source.position);
    EXPECT_NEAR(time::in_seconds(event_search_step(still)), 2 * kPi * std::sqrt(r * r * r / kMu) / 36, 1e-6);
    CartesianState fast = source;
    fast.velocity = CartesianVector{{0.0, 0.0, 20.0}};  // hyperbolic: the zero span
    EXPECT_EQ(event_search_step(fast), time::TimeSpan{});
}

TEST(OrbitalEventSearch, NoEventAndFailures) {
    const Kepler k{{7000.0, 0.01, 0.5, 0.0, 0.0, 1.0}};
    const CartesianState source = k(kT0).value();
    int calls = 0;
    auto counted = [&](const ModifiedJulianDate& t) {
        ++calls;
        return k(t);
    };

    // A hyperbolic source gives the zero step: 73 samples at t0, then the no-event error.
    CartesianState hyperbolic = source;
    hyperbolic.velocity = CartesianVector{{0.0, 0.0, 20.0}};
    auto none = next_event_epoch_from(hyperbolic, orbital_event(OrbitalEventKind::Apogee), counted);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind(), CoreErrorKind::InvalidManeuver);
    EXPECT_EQ(none.error().display(), "Maneuver is invalid because no orbital event found within 2 orbits");
    EXPECT_EQ(calls, 73);

    // States without velocity: apsis functions are 0 everywhere, never a crossing.
    auto positions_only = [&](const ModifiedJulianDate& t) -> Result<CartesianState, CoreError> {
        CartesianState s = k(t).value();
        s.velocity.reset();
        return s;
    };
    EXPECT_FALSE(next_event_epoch_from(source, orbital_event(OrbitalEventKind::Perigee), positions_only));
    // Nodes need only positions: the root of z is found without the velocity.
    auto node = next_event_epoch_from(source, orbital_event(OrbitalEventKind::Node), positions_only);
    ASSERT_TRUE(node);
    const double exact = time_to_true_anomaly(k, kPi);  // descending node first: ω = 0, M0 = 1
    EXPECT_NEAR(math::seconds_between(*node, kT0), exact, 1e-5);

    // A failing state function ends the search with its error, at any stage: the first sample, a
    // stepping sample, the last refinement evaluation.
    calls = 0;
    ASSERT_TRUE(next_event_epoch_from(source, orbital_event(OrbitalEventKind::Apogee), counted));
    const int successful_calls = calls;
    for (int fail_at : {1, 2, successful_calls}) {
        calls = 0;
        auto failing = [&](const ModifiedJulianDate& t) -> Result<CartesianState, CoreError> {
            if (++calls == fail_at) return Err{CoreError::satellite_decayed("decayed")};
            return k(t);
        };
        auto failed = next_event_epoch_from(source, orbital_event(OrbitalEventKind::Apogee), failing);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().display(), "decayed");
    }
}

// ---- real eccentric sets against python-sgp4 -------------------------------------------------

std::vector<std::string> tle_lines(const std::string& path) {
    std::istringstream text(testing::read_file(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST(OrbitalEventSearch, RealSetsMatchPythonSgp4Roots) {
    std::map<std::uint32_t, std::vector<double>> peer;
    std::istringstream rows(testing::read_file(VELUNOR_TEST_DATA_DIR "satellite/peer_events.txt"));
    for (std::string row; std::getline(rows, row);) {
        if (row.starts_with("#")) continue;
        std::istringstream fields(row);
        std::uint32_t norad = 0;
        std::vector<double> t(4);
        fields >> norad >> t[0] >> t[1] >> t[2] >> t[3];
        peer[norad] = t;
    }
    const struct {
        const char* file;
        std::size_t sets;
    } files[] = {{VELUNOR_TEST_DATA_DIR "satellite/heo_2026-05-30.tle", 2},
                 {VELUNOR_TEST_DATA_DIR "satellite/leo_2026-05-30.tle", 7}};
    for (const auto& file : files) {
        const std::vector<std::string> lines = tle_lines(file.file);
        ASSERT_EQ(lines.size(), 3 * file.sets) << file.file;
        for (std::size_t k = 0; k < lines.size(); k += 3) {
            const elements::TLE tle = elements::TLE::from_lines(lines[k + 1], lines[k + 2]).value();
            const std::vector<double>& expected = peer.at(tle.satellite_number);
            auto sgp4 = propagation::SGP4::create(tle).value();
            auto state_at = [&](const ModifiedJulianDate& t) { return sgp4.get_state_at_epoch(t); };
            const ModifiedJulianDate t0 = tle.keplerian_state.epoch;
            const CartesianState source = state_at(t0).value();
            const struct {
                OrbitalEventKind kind;
                double seconds;
            } cases[] = {
                {OrbitalEventKind::Apogee, expected[0]},
                {OrbitalEventKind::Perigee, expected[1]},
                {OrbitalEventKind::Tangent, std::min(expected[0], expected[1])},
                {OrbitalEventKind::AscendingNode, expected[2]},
                {OrbitalEventKind::DescendingNode, expected[3]},
                {OrbitalEventKind::Node, std::min(expected[2], expected[3])},
            };
            for (const auto& c : cases) {
                auto found = next_event_epoch_from(source, orbital_event(c.kind), state_at);
                ASSERT_TRUE(found) << found.error().display();
                EXPECT_EQ(found->time_system, TimeSystem::UTC);
                // Within 1 ms of the peer's root (bisection to 1e-7 s, or brentq to 1e-9 s, on
                // python-sgp4 states). The ISS perigee's r·v changes by 0.04 km²/s per second, so
                // 1 ms is far below any state difference the two SGP4 codes could make visible.
                EXPECT_NEAR(math::seconds_between(*found, t0), c.seconds, 1e-3)
                    << tle.satellite_number << " kind " << static_cast<int>(c.kind);
                // The same search on a satellite of the set, through its state-at-epoch dispatcher.
                Satellite satellite = Satellite::from_tle(tle);
                auto through_satellite = next_event_epoch(satellite, orbital_event(c.kind));
                ASSERT_TRUE(through_satellite) << through_satellite.error().display();
                EXPECT_NEAR(math::seconds_between(*through_satellite, t0), c.seconds, 1e-3);
            }
        }
    }
}

// ---- on a satellite ---------------------------------------------------------------------------

TLE coral() {
    const std::vector<std::string> lines = tle_lines(VELUNOR_TEST_DATA_DIR "tle/stations_2026-05-30.tle");
    for (std::size_t k = 0; k + 2 < lines.size(); k += 3) {
        if (lines[k].starts_with("CORAL")) return TLE::from_lines(lines[k + 1], lines[k + 2], "CORAL").value();
    }
    return {};
}

TEST(SatelliteEvents, OrbitSourceOfTheSearch) {
    Satellite satellite = Satellite::from_tle(coral());
    const TLE& tle = *satellite.tle;
    auto from_tle = event_source_state(satellite);
    ASSERT_TRUE(from_tle);
    EXPECT_EQ(from_tle->epoch, tle.keplerian_state.epoch);

    // A Cartesian state beside the element set is the source (its epoch, a day later, in TT).
    CartesianState later = propagation::tle_cartesian_state(tle).value();
    later.epoch = ModifiedJulianDate{later.epoch.days + 1, later.epoch.nanoseconds, TimeSystem::TT};
    satellite.cartesian_state = later;
    EXPECT_EQ(event_source_state(satellite).value().epoch, later.epoch);

    // A cached ephemeris alone is no source, although the dispatcher could answer from it.
    Satellite cached;
    cached.id = "cache only";
    cached.ephemeris = std::make_shared<const Ephemeris>(
        Ephemeris::create("cache only", std::nullopt, propagation::tle_cartesian_state(tle).value()));
    auto none = next_event_epoch(cached, orbital_event(OrbitalEventKind::Apogee));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().display(), "Satellite cache only has neither a TLE nor a Cartesian state");

    // A TLE-backed search answers in UTC, after the set's epoch, within two orbits.
    Satellite plain = Satellite::from_tle(tle);
    auto node = next_event_epoch(plain, orbital_event(OrbitalEventKind::AscendingNode));
    ASSERT_TRUE(node) << node.error().display();
    EXPECT_EQ(node->time_system, TimeSystem::UTC);
    const double after = math::seconds_between(*node, tle.keplerian_state.epoch);
    EXPECT_GT(after, 0.0);
    EXPECT_LT(after, 2 * plain.period().value());
}

}  // namespace test_bodies_satellite_events
}  // namespace
}  // namespace velunor::bodies
