// The validity of an uncorrelated-track candidate against a catalog of real geosynchronous objects
// (CelesTrak element sets of 2026-05-30, tests/data/tle/uct_geo_2026-05-30.tle): the analysis
// window, the verdict rule, associations with orphan collections and tracklets built from the
// candidate's own propagated states, observability, and the screens naming the catalogued object
// a co-orbital copy or a burn from it came close to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "objects/constellation/constellation.hpp"
#include "estimation/constellation/uct_validity.hpp"
#include "objects/satellite/satellite.hpp"
#include "core/thread_pool.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "elements/tle/tle.hpp"
#include "estimation/observation_collection.hpp"
#include "estimation/tracklet.hpp"
#include "fresh_process.hpp"

#ifndef VELUNOR_TEST_DATA_DIR
#define VELUNOR_TEST_DATA_DIR VELUNOR_SOURCE_DIR "tests/data/"
#endif

namespace velunor::bodies::constellation {
namespace {
namespace test_uct_validity {

using core::ReferenceFrame;
using elements::CartesianState;
using elements::CartesianVector;
using estimation::Observation;
using estimation::ObservationAssociation;
using estimation::ObservationCollection;
using estimation::Tracklet;
using estimation::uct::UCTObservability;
using estimation::uct::UCTValidity;
using time::ModifiedJulianDate;
using time::TimeSpan;

constexpr std::int64_t kMinute = 60'000'000'000;
constexpr std::int64_t kHour = 60 * kMinute;
// The catalog's cache: 2026-05-30T12:00Z to 2026-05-31T12:00Z, TEME, 300 s.
const ModifiedJulianDate kCacheStart{61190, 12 * kHour, time::TimeSystem::UTC};
const ModifiedJulianDate kCacheEnd{61191, 12 * kHour, time::TimeSystem::UTC};
constexpr const char* kHylas = "37237";

// Line pairs of the fixture file by catalog number, in file order.
std::vector<std::pair<std::string, std::pair<std::string, std::string>>> geo_lines() {
    std::ifstream file(VELUNOR_TEST_DATA_DIR "tle/uct_geo_2026-05-30.tle");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> out;
    for (std::size_t k = 0; k + 2 < lines.size(); k += 3) {
        out.push_back({lines[k + 1].substr(2, 5), {lines[k + 1], lines[k + 2]}});
    }
    return out;
}

Satellite geo_satellite(const std::string& key, const std::string& id) {
    for (const auto& [number, lines] : geo_lines()) {
        if (number != key) continue;
        Satellite s = Satellite::from_tle(elements::TLE::from_lines(lines.first, lines.second).value());
        s.id = id;
        return s;
    }
    ADD_FAILURE() << "no element set " << key;
    return {};
}

// The five objects keyed by catalog number (less `without`), cached over the day when `cached`.
Constellation geo_catalog(bool cached, const std::string& without = "") {
    Constellation catalog = Constellation::new_unnamed();
    for (const auto& [number, lines] : geo_lines()) {
        if (number != without) catalog.add_satellite(number, geo_satellite(number, number));
    }
    if (cached) {
        EXPECT_TRUE(catalog.cache_ephemeris(kCacheStart, kCacheEnd, TimeSpan{0, 300'000'000'000}, ReferenceFrame::TEME,
                                            false, gpu::DevicePreference::CPU));
    }
    return catalog;
}

// A telescope on the Earth's surface (TEME, rotating with the Earth) about 20 degrees of latitude
// away from the point beneath `target`, looking at it: the angles are the exact geometric
// direction of the target's TEME state.
Observation look_at(const std::string& id, const std::string& sensor, const CartesianState& target) {
    const CartesianVector& r = target.position;
    const double horizontal = std::hypot(r.inner[0], r.inner[1]);
    const double latitude = std::atan2(r.inner[2], horizontal) + 0.35;
    const double longitude = std::atan2(r.inner[1], r.inner[0]) + 0.1;
    constexpr double kRadius = 6378.137;
    constexpr double kEarthRate = 7.292115e-5;
    CartesianVector site{{kRadius * std::cos(latitude) * std::cos(longitude),
                          kRadius * std::cos(latitude) * std::sin(longitude), kRadius * std::sin(latitude)}};
    CartesianVector site_velocity{{-kEarthRate * site.inner[1], kEarthRate * site.inner[0], 0.0}};
    const CartesianVector d = r - site;
    double ra = std::atan2(d.inner[1], d.inner[0]);
    if (ra < 0.0) ra += 2.0 * std::numbers::pi;
    const double dec = std::atan2(d.inner[2], std::hypot(d.inner[0], d.inner[1]));
    Observation o;
    o.id = id;
    o.sensor.id = sensor;
    o.light_time_correction = false;
    o.topocentric_state = elements::TopocentricState{
        target.epoch, elements::TopocentricElements{std::nullopt, std::nullopt, ra, dec, std::nullopt, std::nullopt},
        ReferenceFrame::TEME, CartesianState{target.epoch, site, site_velocity, std::nullopt, ReferenceFrame::TEME}};
    return o;
}

ModifiedJulianDate at(const ModifiedJulianDate& base, std::int64_t minutes) {
    return base + TimeSpan{0, minutes * kMinute};
}

// Observations of `target` from one telescope every five minutes from `first` on.
std::vector<Observation> observations_of(const Satellite& target, const ModifiedJulianDate& first, int count,
                                         const std::string& prefix) {
    std::vector<Observation> out;
    for (int k = 0; k < count; ++k) {
        const CartesianState state = target.state_at_epoch(at(first, 5 * k), ReferenceFrame::TEME).value();
        out.push_back(look_at(prefix + std::to_string(k), "site-a", state));
    }
    return out;
}

// One collection per observation.
std::vector<ObservationCollection> collections_of(const std::vector<Observation>& observations) {
    std::vector<ObservationCollection> out;
    for (const Observation& o : observations) out.push_back(estimation::observation_collection::make({o}).value());
    return out;
}

// The middle of the analysis window of the cached catalog (its last sidereal day).
const ModifiedJulianDate kObserved{61191, 2 * kHour, time::TimeSystem::UTC};

ObservationAssociation association(double cross_line_of_sight, const ModifiedJulianDate& epoch) {
    ObservationAssociation a;
    a.observation_id = "o";
    a.satellite_id = "uct";
    a.residual.epoch = epoch;
    a.residual.cross_line_of_sight = cross_line_of_sight;
    return a;
}

std::vector<ObservationAssociation> evenly(int count, double cross, std::int64_t span_nanoseconds) {
    std::vector<ObservationAssociation> out;
    const ModifiedJulianDate first{61191, 0, time::TimeSystem::UTC};
    for (int k = 0; k < count; ++k) {
        out.push_back(association(cross, first + TimeSpan{0, span_nanoseconds / (count - 1) * k}));
    }
    // The last one exactly at the span, whatever the division left over.
    out.back().residual.epoch = first + TimeSpan{0, span_nanoseconds};
    return out;
}

TEST(UCTValidity, VerdictRuleFromAssociations) {
    const std::int64_t quarter = 15 * kMinute;
    std::vector<ObservationAssociation> absent = evenly(8, 1.0, quarter);
    for (auto& a : absent) a.residual.cross_line_of_sight.reset();
    std::vector<ObservationAssociation> one_absent = evenly(6, 5.0, quarter);
    one_absent[2].residual.cross_line_of_sight.reset();
    std::vector<ObservationAssociation> shuffled = evenly(5, 1.0, quarter);
    std::swap(shuffled[0], shuffled[4]);
    // RMS exactly 5: sqrt((3² + 4² + 5² + 5² + sqrt(50)²)/5) = sqrt(125/5).
    std::vector<ObservationAssociation> mixed = evenly(5, 5.0, quarter);
    mixed[0].residual.cross_line_of_sight = 3.0;
    mixed[1].residual.cross_line_of_sight = 4.0;
    mixed[4].residual.cross_line_of_sight = std::sqrt(50.0);
    const struct {
        const char* name;
        std::vector<ObservationAssociation> associations;
        bool likely_real;
    } cases[] = {
        {"five at RMS 5 over exactly 15 min", evenly(5, 5.0, quarter), true},
        {"RMS 5 from unequal values", mixed, true},
        {"four never", evenly(4, 0.1, 2 * quarter), false},
        {"none", {}, false},
        {"RMS above 5", evenly(5, 5.000001, quarter), false},
        {"span a nanosecond short", evenly(5, 1.0, quarter - 1), false},
        {"no cross-line-of-sight value", absent, false},
        {"one value absent, left out of the RMS", one_absent, true},
        {"earliest and latest not first and last", shuffled, true},
    };
    for (const auto& c : cases) EXPECT_EQ(associations_support_likely_real(c.associations), c.likely_real) << c.name;
}

TEST(UCTValidity, SpanIsTakenInTheLaterEpochsTimeSystem) {
    // TT runs 32.184 s ahead of TAI: the earlier epoch (TAI) is converted into the later one's.
    std::vector<ObservationAssociation> list = evenly(5, 1.0, 10 * kMinute);
    list.front().residual.epoch = ModifiedJulianDate{61191, 0, time::TimeSystem::TAI};
    list.back().residual.epoch = ModifiedJulianDate{61191, 15 * kMinute + 32'184'000'000, time::TimeSystem::TT};
    EXPECT_TRUE(associations_support_likely_real(list));
    list.back().residual.epoch.nanoseconds -= 1;
    EXPECT_FALSE(associations_support_likely_real(list));
    // An earlier epoch in UT1 far beyond any Earth-orientation table cannot be converted: no span,
    // no LikelyReal, and no failure.
    list.front().residual.epoch = ModifiedJulianDate{400000, 0, time::TimeSystem::UT1};
    list.back().residual.epoch = ModifiedJulianDate{400000, 2 * kHour, time::TimeSystem::UTC};
    for (std::size_t k = 1; k + 1 < list.size(); ++k) list[k].residual.epoch = list.front().residual.epoch;
    EXPECT_FALSE(associations_support_likely_real(list));
}

// A candidate carrying mean elements (a, e) and an arc that covers any window near its epoch,
// so that only the reference elements decide the window.
Satellite with_elements(double a, double e) {
    Satellite s;
    s.id = "elements";
    elements::TLE tle;
    tle.keplerian_state.epoch = ModifiedJulianDate{61190, 0, time::TimeSystem::UTC};
    tle.keplerian_state.keplerian_elements.semi_major_axis = a;
    tle.keplerian_state.keplerian_elements.eccentricity = e;
    tle.keplerian_state.mu = 398600.8;
    s.tle = tle;
    std::vector<CartesianState> knots;
    for (std::int64_t day : {61188, 61192}) {
        knots.push_back(CartesianState{ModifiedJulianDate{day, 0, time::TimeSystem::UTC},
                                       CartesianVector{{7000.0, 0.0, 0.0}}, CartesianVector{{0.0, 7.5, 0.0}},
                                       std::nullopt, ReferenceFrame::TEME});
    }
    s.ephemeris = std::make_shared<const elements::Ephemeris>(*elements::Ephemeris::from_states("elements", knots));
    return s;
}

double seconds(const TimeSpan& span) {
    return static_cast<double>(span.days) * 86400.0 + static_cast<double>(span.nanoseconds) * 1e-9;
}
double window_seconds(const UCTValidityWindow& w) { return seconds(time::canonical_difference(w.end, w.start)); }

TEST(UCTValidity, ScreeningDistanceByRegime) {
    const Constellation empty = Constellation::new_unnamed();
    const struct {
        double a, e, distance;
    } cases[] = {
        {7500.0, 0.0, 25.0},             // perigee exactly at the regime radius
        {7125.0, 1.0 / 19.0, 5.0},       // perigee 6750 km, apogee exactly 7500 km
        {7500.0, 500.0 / 7500.0, 50.0},  // perigee 7000 km, apogee 8000 km
        {42164.0, 0.0003, 25.0},         // geosynchronous
        {std::nan(""), 0.0, 5.0},        // no perigee
    };
    for (const auto& c : cases) {
        const Satellite candidate = with_elements(c.a, c.e);
        auto window = prepare_uct_validity_window(empty, candidate);
        ASSERT_TRUE(window.ok()) << window.error();
        EXPECT_EQ(window->screening_distance, c.distance) << c.a << " " << c.e;
        // Without a cache the window is the period before the candidate's epoch.
        EXPECT_EQ(window->end, (ModifiedJulianDate{61190, 0, time::TimeSystem::UTC}));
        const double period = std::isnan(c.a) ? 5400.0 : 2.0 * std::numbers::pi * std::sqrt(c.a * c.a * c.a / 398600.8);
        EXPECT_NEAR(window_seconds(window.value()), period, 1e-6) << c.a;
        // The covering arc is reused, shared with the candidate.
        EXPECT_EQ(window->satellite.ephemeris.get(), candidate.ephemeris.get());
    }
}

TEST(UCTValidity, WindowIsTheLastPeriodOfTheCache) {
    const Constellation catalog = geo_catalog(true, kHylas);
    const Satellite hylas = geo_satellite(kHylas, "UCT-HYLAS");
    auto window = prepare_uct_validity_window(catalog, hylas);
    ASSERT_TRUE(window.ok()) << window.error();
    EXPECT_EQ(window->end, kCacheEnd);
    EXPECT_NEAR(window_seconds(window.value()), 86400.0 / 1.00271336, 0.01);
    EXPECT_EQ(window->screening_distance, 25.0);
    // The copy carries a TEME arc over the window; the candidate keeps none.
    ASSERT_TRUE(window->satellite.ephemeris);
    EXPECT_TRUE(ephemeris_covers(window->satellite.ephemeris.get(), window->start, window->end));
    EXPECT_EQ(window->satellite.ephemeris->states.front().reference_frame, ReferenceFrame::TEME);
    EXPECT_FALSE(hylas.ephemeris);

    // A cache shorter than a period bounds the window at the cache start.
    Constellation short_cache = geo_catalog(false, kHylas);
    short_cache.set_cache_range(at(kCacheEnd, -120), kCacheEnd);
    auto bounded = prepare_uct_validity_window(short_cache, hylas);
    ASSERT_TRUE(bounded.ok());
    EXPECT_EQ(bounded->start, at(kCacheEnd, -120));
    EXPECT_EQ(bounded->end, kCacheEnd);
}

TEST(UCTValidity, CandidatesWithoutAUsableOrbitFail) {
    const Constellation catalog = geo_catalog(false);
    Satellite orbitless;
    orbitless.id = "ghost";
    const std::span<const ObservationCollection> none;
    auto failed = get_uct_validity(catalog, orbitless, none, none);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "UCT satellite ghost has no valid orbit state");

    Satellite empty_arc = orbitless;
    elements::Ephemeris arc;
    arc.satellite_id = "ghost";
    empty_arc.ephemeris = std::make_shared<const elements::Ephemeris>(arc);
    auto no_states = get_uct_validity_from_tracklets(catalog, empty_arc, {}, {});
    ASSERT_FALSE(no_states.ok());
    EXPECT_EQ(no_states.error(), "UCT ephemeris has no states");

    // A hyperbolic Cartesian state has no period: the conversion's text.
    Satellite escaping;
    escaping.id = "escaping";
    escaping.set_cartesian_state(CartesianState{kCacheEnd, CartesianVector{{7000.0, 0.0, 0.0}},
                                                CartesianVector{{0.0, 12.0, 0.0}}, std::nullopt, ReferenceFrame::TEME});
    auto hyperbolic = prepare_uct_validity_window(catalog, escaping);
    ASSERT_FALSE(hyperbolic.ok());
    EXPECT_EQ(hyperbolic.error(), "non-elliptic state is unsupported");
}

TEST(UCTValidity, IsolatedObjectIsInconclusive) {
    const Constellation catalog = geo_catalog(true, kHylas);
    const Satellite hylas = geo_satellite(kHylas, "UCT-HYLAS");
    auto report = get_uct_validity(catalog, hylas, {}, {});
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(report->satellite_id, "UCT-HYLAS");
    EXPECT_TRUE(report->associations.empty());
    EXPECT_TRUE(report->possible_cross_tags.empty());
    EXPECT_TRUE(report->possible_origins.empty());
    EXPECT_EQ(report->observability, UCTObservability::Unavailable);
    EXPECT_EQ(report->validity, UCTValidity::Inconclusive);
}

// HYLAS 1 with its mean anomaly 0.004 degrees (about 2.9 km) ahead: the same orbit, a few km away.
Satellite coorbital_copy() {
    for (const auto& [number, lines] : geo_lines()) {
        if (number != kHylas) continue;
        std::string line2 = lines.second;
        EXPECT_EQ(line2.substr(43, 8), "258.6010");
        line2.replace(43, 8, "258.6050");
        Satellite s = Satellite::from_tle(elements::TLE::from_lines(lines.first, line2).value());
        s.id = "UCT-COORBITAL";
        return s;
    }
    return {};
}

TEST(UCTValidity, CoorbitalCopyIsACrossTagOfTheMember) {
    const Constellation catalog = geo_catalog(true);
    const Satellite copy = coorbital_copy();
    auto report = get_uct_validity(catalog, copy, {}, {});
    ASSERT_TRUE(report.ok()) << report.error();
    ASSERT_EQ(report->possible_cross_tags.size(), 1u);
    const auto& event = report->possible_cross_tags[0];
    EXPECT_EQ(event.primary_id, kHylas);
    EXPECT_EQ(event.secondary_id, "UCT-COORBITAL");
    EXPECT_GT(event.minimum_distance, 2.0);
    EXPECT_LT(event.maximum_distance, 4.0);
    // The pair is also a close approach; the cross-tag decides the verdict.
    ASSERT_FALSE(report->possible_origins.empty());
    for (const auto& approach : report->possible_origins) EXPECT_EQ(approach.primary_id, kHylas);
    EXPECT_EQ(report->validity, UCTValidity::PossibleCrossTag);
    EXPECT_EQ(report->observability, UCTObservability::Unavailable);

    // Four perfect associations do not make it real; five over 20 minutes do, cross-tag or not.
    auto window = prepare_uct_validity_window(catalog, copy);
    ASSERT_TRUE(window.ok());
    const auto perfect = [&](int count) {
        std::vector<ObservationAssociation> out;
        for (const auto& c : collections_of(observations_of(window->satellite, kObserved, count, "p"))) {
            out.push_back(*estimation::association::associate_satellite(c, window->satellite).value());
        }
        return out;
    };
    auto four = assess_uct_validity(catalog, copy, window.value(), perfect(4), UCTObservability::Confirmed);
    ASSERT_TRUE(four.ok());
    EXPECT_EQ(four->validity, UCTValidity::PossibleCrossTag);
    EXPECT_EQ(four->associations.size(), 4u);
    EXPECT_EQ(four->observability, UCTObservability::Confirmed);
    auto five = assess_uct_validity(catalog, copy, window.value(), perfect(5), UCTObservability::Confirmed);
    ASSERT_TRUE(five.ok());
    EXPECT_EQ(five->validity, UCTValidity::LikelyReal);
    EXPECT_EQ(five->possible_cross_tags, report->possible_cross_tags);
}

// HYLAS 1's state ten hours before the cache end with 3 m/s added along its velocity, propagated
// numerically (Earth gravity only): it left the member at that instant and drifts hundreds of km
// from it over the rest of the day.
Satellite burned_copy() {
    const Satellite hylas = geo_satellite(kHylas, kHylas);
    CartesianState state = hylas.state_at_epoch(at(kCacheEnd, -600), ReferenceFrame::TEME).value();
    CartesianVector& v = *state.velocity;
    const double speed = elements::magnitude(v);
    for (double& c : v.inner) c += 0.003 * c / speed;
    Satellite s = Satellite{}.with_cartesian_state(state);
    s.id = "UCT-BURN";
    auto& forces = s.integrator.settings.force_model;
    forces.third_bodies.clear();
    forces.include_drag = false;
    forces.use_srp = false;
    forces.include_tides = false;
    return s;
}

// Numerical propagation reads the Earth-orientation tables: those of tests/data/uct/fit_data, in a
// process of its own.
std::string burn_is_a_possible_maneuver() {
    ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_TEST_DATA_DIR "uct/fit_data", 1);
    ::setenv("VELUNOR_DATA_AUTO_UPDATE", "false", 1);
    const Constellation catalog = geo_catalog(true);
    auto report = get_uct_validity(catalog, burned_copy(), {}, {});
    if (!report.ok()) return report.error();
    if (!report->possible_cross_tags.empty()) return "a cross-tag was reported";
    if (report->possible_origins.size() != 1) return std::to_string(report->possible_origins.size()) + " origins";
    const auto& approach = report->possible_origins[0];
    if (approach.primary_id != kHylas || approach.secondary_id != "UCT-BURN") return "the origin is not the member";
    if (!(approach.distance < 1.0)) return "closest approach " + std::to_string(approach.distance) + " km";
    if (report->validity != UCTValidity::PossibleManeuver) return "verdict not PossibleManeuver";
    return "";
}

TEST(UCTValidity, BurnFromAMemberIsAPossibleManeuver) { EXPECT_IN_FRESH_PROCESS(burn_is_a_possible_maneuver); }

TEST(UCTValidity, ObservedCandidateIsLikelyRealAndConfirmed) {
    const Constellation catalog = geo_catalog(true, kHylas);
    const Satellite hylas = geo_satellite(kHylas, "UCT-HYLAS");
    // Six observations over 25 minutes, and a collection looking at another object.
    std::vector<ObservationCollection> orphans = collections_of(observations_of(hylas, kObserved, 6, "h"));
    const Satellite telstar = geo_satellite("34111", "34111");
    orphans.insert(orphans.begin() + 2, collections_of(observations_of(telstar, at(kObserved, 7), 1, "t")).front());
    auto report = get_uct_validity(catalog, hylas, orphans, orphans);
    ASSERT_TRUE(report.ok()) << report.error();
    ASSERT_EQ(report->associations.size(), 6u);
    for (std::size_t k = 0; k < 6; ++k) {
        const ObservationAssociation& a = report->associations[k];
        EXPECT_EQ(a.observation_id, "h" + std::to_string(k));  // in the order of the orphans
        EXPECT_EQ(a.satellite_id, "UCT-HYLAS");
        EXPECT_EQ(a.confidence, estimation::AssociationConfidence::High);
        ASSERT_TRUE(a.residual.cross_line_of_sight);
        EXPECT_LT(*a.residual.cross_line_of_sight, 0.01);  // the 300 s arc interpolates to metres
    }
    EXPECT_EQ(report->observability, UCTObservability::Confirmed);
    EXPECT_EQ(report->validity, UCTValidity::LikelyReal);

    // Over 10 minutes only: real evidence, too short; the screens (none) decide.
    const std::vector<ObservationCollection> short_arc(orphans.begin(), orphans.begin() + 4);
    auto short_report = get_uct_validity(catalog, hylas, {}, short_arc);
    ASSERT_TRUE(short_report.ok());
    EXPECT_EQ(short_report->associations.size(), 3u);
    EXPECT_EQ(short_report->observability, UCTObservability::Confirmed);
    EXPECT_EQ(short_report->validity, UCTValidity::Inconclusive);
}

TEST(UCTValidity, ObservabilityFromAllCollections) {
    const Constellation catalog = geo_catalog(true, kHylas);
    const Satellite hylas = geo_satellite(kHylas, "UCT-HYLAS");
    const Satellite telstar = geo_satellite("34111", "34111");
    const auto seen = collections_of(observations_of(hylas, kObserved, 1, "h"));
    const auto elsewhere = collections_of(observations_of(telstar, kObserved, 2, "t"));
    std::vector<ObservationCollection> both = elsewhere;
    both.push_back(seen.front());
    // The only visible collection far down a long list (blocks of tests on the pool).
    std::vector<ObservationCollection> long_list;
    for (int k = 0; k < 40; ++k) long_list.push_back(elsewhere[k % 2]);
    long_list.push_back(seen.front());
    const struct {
        std::vector<ObservationCollection> all;
        UCTObservability expected;
    } cases[] = {
        {{}, UCTObservability::Unavailable},
        {elsewhere, UCTObservability::Unavailable},
        {both, UCTObservability::Possible},
        {long_list, UCTObservability::Possible},
        {std::vector<ObservationCollection>(long_list.begin(), long_list.end() - 1), UCTObservability::Unavailable},
    };
    for (const auto& c : cases) {
        // Not an orphan: seen, never associated.
        auto report = get_uct_validity(catalog, hylas, c.all, elsewhere);
        ASSERT_TRUE(report.ok());
        EXPECT_TRUE(report->associations.empty());
        EXPECT_EQ(report->observability, c.expected) << c.all.size();
        EXPECT_EQ(report->validity, UCTValidity::Inconclusive);
    }
}

// HYLAS 1 known only by its arc over the cache day: an orphan collection outside the arc has no
// state and is skipped; the others associate.
TEST(UCTValidity, FailingCollectionIsSkipped) {
    const Constellation catalog = geo_catalog(true, kHylas);
    Satellite source = geo_satellite(kHylas, "UCT-ARC");
    Satellite arc_only;
    arc_only.id = "UCT-ARC";
    arc_only.ephemeris =
        source.build_ephemeris(kCacheStart, kCacheEnd, TimeSpan{0, 300'000'000'000}, ReferenceFrame::TEME).value();
    std::vector<ObservationCollection> orphans = collections_of(observations_of(source, kObserved, 5, "h"));
    const auto late = collections_of(observations_of(source, at(kCacheEnd, 120), 1, "late"));
    ASSERT_FALSE(estimation::association::associate_satellite(late.front(), arc_only).ok());
    orphans.insert(orphans.begin() + 1, late.front());
    auto report = get_uct_validity(catalog, arc_only, {}, orphans);
    ASSERT_TRUE(report.ok()) << report.error();
    ASSERT_EQ(report->associations.size(), 5u);
    EXPECT_EQ(report->associations[1].observation_id, "h1");
    EXPECT_EQ(report->validity, UCTValidity::LikelyReal);
    EXPECT_EQ(report->observability, UCTObservability::Confirmed);
}

TEST(UCTValidity, TrackletsAssociateAndFailAsAWhole) {
    const Constellation catalog = geo_catalog(true, kHylas);
    const Satellite hylas = geo_satellite(kHylas, "UCT-HYLAS");
    const Satellite telstar = geo_satellite("34111", "34111");
    const Tracklet seen = estimation::tracklet::make("site-a", observations_of(hylas, kObserved, 6, "h"),
                                                     estimation::TrackletModality::OpticalAngles);
    const Tracklet other = estimation::tracklet::make("site-a", observations_of(telstar, kObserved, 3, "t"),
                                                      estimation::TrackletModality::OpticalAngles);
    auto window = prepare_uct_validity_window(catalog, hylas);
    ASSERT_TRUE(window.ok());
    auto own = associate_uct_with_tracklet(window.value(), seen);
    ASSERT_TRUE(own.ok()) << own.error();
    EXPECT_EQ(own->size(), 6u);
    auto none = associate_uct_with_tracklet(window.value(), other);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());

    const std::vector<Tracklet> orphans{other, seen};
    auto report = get_uct_validity_from_tracklets(catalog, hylas, {}, orphans);
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(report->associations, own.value());
    EXPECT_EQ(report->observability, UCTObservability::Confirmed);
    EXPECT_EQ(report->validity, UCTValidity::LikelyReal);

    // Observability without associations: the first covering tracklet; an empty tracklet (whose
    // coverage cannot be built) is passed over.
    const Tracklet empty = estimation::tracklet::make("site-a", {}, estimation::TrackletModality::OpticalAngles);
    const struct {
        std::vector<Tracklet> all;
        UCTObservability expected;
    } cases[] = {
        {{}, UCTObservability::Unavailable},
        {{other}, UCTObservability::Unavailable},
        {{empty, other, seen}, UCTObservability::Possible},
    };
    for (const auto& c : cases) {
        auto seen_only = get_uct_validity_from_tracklets(catalog, hylas, c.all, std::vector<Tracklet>{other});
        ASSERT_TRUE(seen_only.ok()) << seen_only.error();
        EXPECT_TRUE(seen_only->associations.empty());
        EXPECT_EQ(seen_only->observability, c.expected) << c.all.size();
    }

    // One observation that cannot be brought into TEME fails the whole call with its text.
    Tracklet broken = other;
    broken.observations[1].topocentric_state.reference_frame = ReferenceFrame::RIC;
    broken.observations[1].topocentric_state.origin_state.reference_frame = ReferenceFrame::RIC;
    const std::string text = estimation::observation::to_teme(broken.observations[1]).error();
    EXPECT_FALSE(text.empty());
    auto failed = get_uct_validity_from_tracklets(catalog, hylas, {}, std::vector<Tracklet>{seen, broken});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), text);
}

// Independent calls on one shared catalog from the pool give what serial calls give.
TEST(UCTValidity, ConcurrentCallsOnOneCatalog) {
    const Constellation catalog = geo_catalog(true);
    const Satellite hylas = geo_satellite(kHylas, "UCT-HYLAS");
    const std::vector<ObservationCollection> orphans = collections_of(observations_of(hylas, kObserved, 5, "h"));
    const std::vector<Satellite> candidates{coorbital_copy(), geo_satellite("25967", "UCT-UFO"), hylas};
    std::vector<events::UCTValidityReport> serial;
    for (const Satellite& c : candidates) serial.push_back(get_uct_validity(catalog, c, orphans, orphans).value());
    std::vector<std::optional<events::UCTValidityReport>> pooled(candidates.size());
    core::parallel_for(candidates.size(), [&](std::size_t i) {
        pooled[i] = get_uct_validity(catalog, candidates[i], orphans, orphans).value();
    });
    for (std::size_t i = 0; i < candidates.size(); ++i) EXPECT_EQ(pooled[i], serial[i]) << candidates[i].id;
}

// ---- Fresh processes ---------------------------------------------------------------------------

// The report as text, every float in hexadecimal.
std::string digest(const events::UCTValidityReport& r) {
    std::ostringstream out;
    const auto hex = [](double v) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%a", v);
        return std::string(buffer);
    };
    out << r.satellite_id << " " << estimation::uct::name(r.validity) << " " << estimation::uct::name(r.observability)
        << "\n";
    for (const auto& a : r.associations) {
        out << a.observation_id << " " << static_cast<int>(a.confidence) << " "
            << hex(a.residual.cross_line_of_sight.value_or(-1.0)) << "\n";
    }
    for (const auto& e : r.possible_cross_tags) out << e.primary_id << " " << hex(e.minimum_distance) << "\n";
    for (const auto& c : r.possible_origins) out << c.primary_id << " " << hex(c.distance) << "\n";
    return out.str();
}

// The reports of a many-collection and a many-tracklet call on `workers` workers; the first run
// writes them, later runs compare.
std::string same_reports_on(std::uint64_t workers, const std::string& path) {
    if (!core::init_thread_pool(workers)) return "the pool was already running";
    if (core::thread_count() != workers) return "pool size not taken";
    const Constellation catalog = geo_catalog(true);
    const Satellite copy = coorbital_copy();
    std::vector<Observation> observations;
    for (int k = 0; k < 4; ++k) {
        for (Observation& o : observations_of(copy, at(kObserved, 31 * k), 6, "c" + std::to_string(k) + "-")) {
            observations.push_back(std::move(o));
        }
    }
    const auto orphans = collections_of(observations);
    std::vector<Tracklet> tracklets;
    for (std::size_t k = 0; k < observations.size(); k += 3) {
        tracklets.push_back(estimation::tracklet::make("site-a",
                                                       {observations.begin() + k, observations.begin() + k + 3},
                                                       estimation::TrackletModality::OpticalAngles));
    }
    auto from_collections = get_uct_validity(catalog, copy, orphans, orphans);
    auto from_tracklets = get_uct_validity_from_tracklets(catalog, copy, tracklets, tracklets);
    if (!from_collections.ok() || !from_tracklets.ok()) return "a call failed";
    if (from_collections->associations.size() != observations.size()) return "not every collection associated";
    const std::string text = digest(from_collections.value()) + digest(from_tracklets.value());
    std::ifstream previous(path);
    if (!previous) {
        std::ofstream(path) << text;
        return "";
    }
    std::stringstream stored;
    stored << previous.rdbuf();
    return stored.str() == text ? "" : "reports differ on " + std::to_string(workers) + " workers";
}

TEST(UCTValidity, SameReportsOnOneAndThreeWorkers) {
    const std::string path = ::testing::TempDir() + "uct_validity_reports.txt";
    std::remove(path.c_str());
    EXPECT_IN_FRESH_PROCESS([&] { return same_reports_on(1, path); });
    EXPECT_IN_FRESH_PROCESS([&] { return same_reports_on(3, path); });
    std::remove(path.c_str());
}

std::size_t count(const std::vector<std::string>& records, const std::string& record) {
    return static_cast<std::size_t>(std::count(records.begin(), records.end(), record));
}

// A catalog without a cache: the window is the period before the candidate's epoch, the WARN of
// the uncovered window is written once, and the verdict still comes; a skipped collection is
// named at DEBUG.
std::string uncached_catalog_records() {
    const auto& recorder = testing::install_log_recorder();
    const Constellation catalog = geo_catalog(false, kHylas);
    const Satellite hylas = geo_satellite(kHylas, "UCT-HYLAS");
    auto window = prepare_uct_validity_window(catalog, hylas);
    if (!window.ok()) return window.error();
    if (window->end != hylas.tle->keplerian_state.epoch) return "the window does not end at the candidate's epoch";
    if (std::abs(window_seconds(window.value()) - 86400.0 / 1.00271336) > 0.01) return "the window is not a period";

    auto report = get_uct_validity(catalog, hylas, {}, {});
    if (!report.ok()) return report.error();
    if (report->validity != UCTValidity::Inconclusive) return "verdict not Inconclusive";

    // Against a cached catalog (no WARN): an orphan collection outside the arc-only candidate's arc
    // is named at DEBUG and skipped.
    const Constellation cached = geo_catalog(true, kHylas);
    Satellite arc_only;
    arc_only.id = "UCT-ARC";
    Satellite source = hylas;
    arc_only.ephemeris =
        source.build_ephemeris(kCacheStart, kCacheEnd, TimeSpan{0, 300'000'000'000}, ReferenceFrame::TEME).value();
    const auto late = collections_of(observations_of(hylas, at(kCacheEnd, 600), 1, "late"));
    const std::string failure = estimation::association::associate_satellite(late.front(), arc_only).error();
    auto skipped = get_uct_validity(cached, arc_only, {}, late);
    if (!skipped.ok()) return skipped.error();
    if (!skipped->associations.empty()) return "the late collection associated";
    const auto records = recorder.records();
    const std::string warn = "WARN velunor::bodies::constellation: Constellation " + catalog.id +
                             " ephemeris cache does not cover the UCT validity window for UCT-HYLAS; proximity and "
                             "close-approach sweeps will re-propagate each candidate per pair (radius-bounds fast path "
                             "disabled). Cache the constellation over the analysis window before requesting UCT "
                             "validity.";
    const std::string info = "INFO velunor::bodies::constellation: ";
    if (count(records, warn) != 1) return "the uncovered-window WARN not written once";
    if (count(records, info + "Computing UCT validity for satellite UCT-HYLAS against 4 constellation members") != 1) {
        return "no opening record";
    }
    if (count(records, info + "UCT validity result for UCT-HYLAS: Inconclusive (observability: Unavailable)") != 1) {
        return "no result record";
    }
    if (count(records,
              "DEBUG velunor::bodies::satellite: Skipping collection during satellite association: " + failure) != 1) {
        return "the skipped collection not named";
    }
    // The tracklet form opens with the number of arcs.
    auto from_tracklets = get_uct_validity_from_tracklets(catalog, hylas, {}, {});
    if (!from_tracklets.ok()) return from_tracklets.error();
    if (count(recorder.records(),
              info + "Computing UCT validity for satellite UCT-HYLAS against 4 constellation members from 0 arcs") !=
        1) {
        return "no opening record of the tracklet form";
    }
    return "";
}

TEST(UCTValidity, UncachedCatalogWarnsOnceAndStillJudges) { EXPECT_IN_FRESH_PROCESS(uncached_catalog_records); }

}  // namespace test_uct_validity
}  // namespace
}  // namespace velunor::bodies::constellation
