// The catalog pre-filter: observations of real geosynchronous objects (python-sgp4 2.27 truth,
// tests/data/uct/prefilter_observations.txt) against a catalog of their CelesTrak element sets of
// 2026-05-30 propagated by the library's SGP4. Each observation carries a planted miss across the
// line of sight, so its grade is known; the winner among competing catalog satellites; pooled
// runs against runs on the calling thread on one and on three workers.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "objects/constellation/constellation.hpp"
#include "objects/satellite/satellite.hpp"
#include "core/thread_pool.hpp"
#include "elements/tle/tle.hpp"
#include "elements/topocentric_state/topocentric_state.hpp"
#include "estimation/observation_collection.hpp"
#include "estimation/uct/catalog_prefilter.hpp"
#include "fresh_process.hpp"

#ifndef VELUNOR_TEST_DATA_DIR
#define VELUNOR_TEST_DATA_DIR VELUNOR_SOURCE_DIR "tests/data/"
#endif

namespace velunor::estimation::uct {
namespace {
namespace test_uct_catalog_prefilter {

using bodies::Constellation;
using bodies::Satellite;
using elements::CartesianState;
using elements::CartesianVector;
using enum AssociationConfidence;

// One fixture line: the observation, the catalog number of the object it was made from ("-" for
// junk) and the exact cross-line-of-sight distance of its direction from the python-sgp4 position.
struct Planted {
    Observation observation;
    std::string object;
    double chord = 0.0;
};

struct Scenario {
    std::vector<ObservationCollection> collections;
    std::vector<std::vector<Planted>> planted;  // per collection, in observation order
};

const Scenario& scenario() {
    static const Scenario s = [] {
        Scenario out;
        std::ifstream file(VELUNOR_TEST_DATA_DIR "uct/prefilter_observations.txt");
        std::string line;
        std::vector<std::string> names;
        while (std::getline(file, line)) {
            std::istringstream in(line);
            std::string collection;
            Planted p;
            time::ModifiedJulianDate epoch{0, 0, time::TimeSystem::UTC};
            double ra = 0.0, dec = 0.0;
            CartesianVector r{}, v{};
            in >> collection >> p.observation.id >> epoch.days >> epoch.nanoseconds >> ra >> dec >> r.inner[0] >>
                r.inner[1] >> r.inner[2] >> v.inner[0] >> v.inner[1] >> v.inner[2] >> p.object >> p.chord;
            // Geometric directions: the fixture's angles carry no light-time delay.
            p.observation.light_time_correction = false;
            p.observation.sensor.id = collection;
            p.observation.topocentric_state = elements::TopocentricState{
                epoch, elements::TopocentricElements{std::nullopt, std::nullopt, ra, dec, std::nullopt, std::nullopt},
                core::ReferenceFrame::TEME, CartesianState{epoch, r, v, std::nullopt, core::ReferenceFrame::TEME}};
            if (names.empty() || names.back() != collection) {
                names.push_back(collection);
                out.planted.emplace_back();
            }
            out.planted.back().push_back(std::move(p));
        }
        for (const auto& list : out.planted) {
            std::vector<Observation> observations;
            for (const Planted& p : list) observations.push_back(p.observation);
            out.collections.push_back(observation_collection::make(std::move(observations)).value());
        }
        return out;
    }();
    return s;
}

// The five element sets of tests/data/tle/uct_geo_2026-05-30.tle by catalog number.
std::vector<std::pair<std::string, Satellite>> geo_satellites() {
    std::ifstream file(VELUNOR_TEST_DATA_DIR "tle/uct_geo_2026-05-30.tle");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    std::vector<std::pair<std::string, Satellite>> out;
    for (std::size_t k = 0; k + 2 < lines.size(); k += 3) {
        out.emplace_back(lines[k + 1].substr(2, 5),
                         Satellite::from_tle(elements::TLE::from_lines(lines[k + 1], lines[k + 2]).value()));
    }
    return out;
}

Constellation geo_catalog() {
    Constellation catalog = Constellation::new_unnamed();
    for (const auto& [key, satellite] : geo_satellites()) catalog.add_satellite(key, satellite);
    return catalog;
}

// The grade the built-in cut-offs give a cross-line-of-sight distance; none beyond 500 km.
std::optional<AssociationConfidence> expected_grade(double km) {
    if (km <= 5.0) return High;
    if (km <= 50.0) return Medium;
    if (km <= 500.0) return Low;
    return std::nullopt;
}

std::vector<CatalogPair> expected_pairs(const std::vector<Planted>& planted) {
    std::vector<CatalogPair> out;
    for (const Planted& p : planted) {
        if (p.object != "-" && expected_grade(p.chord)) out.emplace_back(p.observation.id, p.object);
    }
    return out;
}

TEST(CatalogPrefilter, FixtureHoldsEveryBand) {
    // Two collections of six: per collection one observation per object and one junk direction.
    const Scenario& s = scenario();
    ASSERT_EQ(s.collections.size(), 2u);
    for (const auto& list : s.planted) ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(geo_satellites().size(), 5u);
}

TEST(CatalogPrefilter, CatalogMembersClaimTheirObservationsWithTheirGrade) {
    const Scenario& s = scenario();
    const Constellation catalog = geo_catalog();
    const CatalogView view = pipeline::catalog_view(catalog);
    for (std::size_t c = 0; c < s.collections.size(); ++c) {
        const auto& planted = s.planted[c];
        const auto claims = pipeline::catalog_claims(s.collections[c], view);
        std::size_t next = 0;
        for (std::size_t i = 0; i < planted.size(); ++i) {
            const Planted& p = planted[i];
            const auto grade = p.object == "-" ? std::nullopt : expected_grade(p.chord);
            if (!grade) {
                // Junk and the 2000 km misses: no catalog object explains them; they stay.
                EXPECT_TRUE(next == claims.size() || claims[next].observation_index != i) << p.observation.id;
                continue;
            }
            ASSERT_LT(next, claims.size()) << p.observation.id;
            const CatalogClaim& claim = claims[next++];
            EXPECT_EQ(claim.observation_index, i);
            EXPECT_EQ(*claim.satellite_id, p.object) << p.observation.id;
            EXPECT_EQ(claim.confidence, *grade) << p.observation.id;
            // The score is the cross-line-of-sight distance against the library's SGP4 state; it
            // matches the chord at the python-sgp4 position within a millimetre (1 cm allowed).
            EXPECT_NEAR(claim.score, p.chord, 1e-5) << p.observation.id;
        }
        EXPECT_EQ(next, claims.size());
        const auto pairs = pipeline::prefilter_against_catalog(s.collections[c], catalog);
        EXPECT_EQ(pairs, expected_pairs(planted));
    }
    // Every band occurs: High, Medium and Low claims and unclaimed misses in each collection.
    const auto pairs = pipeline::prefilter_collections(s.collections, catalog);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].size(), 4u);
    EXPECT_EQ(pairs[1].size(), 4u);
}

// A Cartesian-only member at the object's library SGP4 state displaced `km` across the line of
// sight of the collection's first observation.
Satellite shadow(const ObservationCollection& collection, const Satellite& object, double km) {
    CartesianState state = object.state_at_epoch(collection.epoch, core::ReferenceFrame::TEME).value();
    const CartesianVector& site = collection.observations[0].topocentric_state.origin_state.position;
    CartesianVector los{}, across{};
    for (int i = 0; i < 3; ++i) los.inner[i] = state.position.inner[i] - site.inner[i];
    // z × line of sight, normalised: perpendicular to the line of sight.
    across.inner[0] = -los.inner[1];
    across.inner[1] = los.inner[0];
    const double norm = std::hypot(across.inner[0], across.inner[1]);
    for (int i = 0; i < 3; ++i) state.position.inner[i] += km * across.inner[i] / norm;
    Satellite out;
    out.id = "shadow";
    out.set_cartesian_state(state);
    return out;
}

TEST(CatalogPrefilter, AmongEqualConfidencesTheSmallerScoreWins) {
    const Scenario& s = scenario();
    const ObservationCollection& north = s.collections[0];  // north-0: 22787 at a 1.09 km miss (High)
    const auto satellites = geo_satellites();
    const Satellite& ufo2 = satellites[0].second;
    ASSERT_EQ(satellites[0].first, "22787");
    Constellation catalog = geo_catalog();
    // A member 3.5 km beside the object grades High too, with a larger score (2.4 to 4.6 km); its
    // key sorts first, so neither the visiting order nor the larger score may make it the winner.
    catalog.add_satellite("0-shadow", shadow(north, ufo2, 3.5));
    // A member 40 km beside it grades only Medium.
    catalog.add_satellite("1-medium", shadow(north, ufo2, -40.0));
    const auto claims = pipeline::catalog_claims(north, pipeline::catalog_view(catalog));
    ASSERT_FALSE(claims.empty());
    EXPECT_EQ(claims[0].observation_index, 0u);
    EXPECT_EQ(*claims[0].satellite_id, "22787");
    EXPECT_EQ(claims[0].confidence, High);
    EXPECT_NEAR(claims[0].score, s.planted[0][0].chord, 1e-5);

    // Without the object, the shadow (High) beats the Medium member however close each is.
    catalog.remove_satellite("22787");
    const auto without = pipeline::catalog_claims(north, pipeline::catalog_view(catalog));
    ASSERT_FALSE(without.empty());
    EXPECT_EQ(*without[0].satellite_id, "0-shadow");
    EXPECT_EQ(without[0].confidence, High);
    EXPECT_GT(without[0].score, 2.0);
    // Only the Medium member left: the observation is still claimed, at Medium.
    catalog.remove_satellite("0-shadow");
    const auto medium = pipeline::catalog_claims(north, pipeline::catalog_view(catalog));
    ASSERT_FALSE(medium.empty());
    EXPECT_EQ(*medium[0].satellite_id, "1-medium");
    EXPECT_EQ(medium[0].confidence, Medium);
}

TEST(CatalogPrefilter, ExactTiesGoToTheSmallerIdentifierAsBytes) {
    // One element set under several keys: identical states, identical scores for every
    // observation. The key smallest as bytes wins, a prefix before its extensions and capitals
    // before small letters, whatever the map's order.
    const Scenario& s = scenario();
    const auto satellites = geo_satellites();
    for (const auto& keys : std::vector<std::vector<std::string>>{
             {"ufo2", "UFO2", "UFO2-b"}, {"22787-b", "22787", "2278"}, {"\xC3\xA9", "z"}}) {
        Constellation catalog = Constellation::new_unnamed();
        for (const std::string& key : keys) catalog.add_satellite(key, satellites[0].second);
        std::string smallest = keys[0];
        for (const std::string& key : keys) {
            if (bodies::constellation::id_less(key, smallest)) smallest = key;
        }
        const auto pairs = pipeline::prefilter_against_catalog(s.collections[0], catalog);
        ASSERT_EQ(pairs.size(), 1u) << smallest;
        EXPECT_EQ(pairs[0], CatalogPair("north-0", smallest));
    }
}

TEST(CatalogPrefilter, ClaimRuleTable) {
    const struct {
        AssociationConfidence a;
        double a_score;
        const char* a_id;
        AssociationConfidence b;
        double b_score;
        const char* b_id;
        bool a_wins;
    } cases[] = {
        {High, 0.5, "b", High, 2.0, "a", true},     // the smaller score among equal confidences
        {High, 2.0, "a", High, 0.5, "b", false},
        {High, 4.0, "z", Medium, 0.1, "a", true},   // the better confidence first
        {Low, 0.1, "a", Medium, 40.0, "z", false},
        {Medium, 3.0, "SAT", Medium, 3.0, "SAT1", true},  // exact tie: a prefix first
        {Medium, 3.0, "SAT1", Medium, 3.0, "SAT", false},
        {Low, 3.0, "z", Low, 3.0, "\xC3\xA9", true},      // bytes compare unsigned
        {Low, -0.0, "z", Low, 0.0, "a", true},            // the IEEE total order
        {High, 1.0, "a", High, 1.0, "a", false},          // nothing beats itself
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pipeline::claim_beats(c.a, c.a_score, c.a_id, c.b, c.b_score, c.b_id), c.a_wins)
            << c.a_id << " " << c.a_score << " vs " << c.b_id << " " << c.b_score;
    }
}

TEST(CatalogPrefilter, WhatCannotBeClaimed) {
    const Scenario& s = scenario();
    // An empty catalog claims nothing.
    const Constellation empty = Constellation::new_unnamed();
    for (const auto& list : pipeline::prefilter_collections(s.collections, empty)) EXPECT_TRUE(list.empty());
    EXPECT_TRUE(pipeline::prefilter_against_catalog(s.collections[0], empty).empty());
    // No collection: no list.
    EXPECT_TRUE(pipeline::prefilter_collections({}, geo_catalog()).empty());
    // A collection without observations.
    EXPECT_TRUE(pipeline::prefilter_against_catalog(ObservationCollection{}, geo_catalog()).empty());

    // A member without an orbit has no state at the epoch: never named, the others unchanged; a
    // catalog of such members alone claims nothing.
    Constellation with_orbitless = geo_catalog();
    with_orbitless.add_satellite("0-orbitless", Satellite{});
    for (std::size_t c = 0; c < s.collections.size(); ++c) {
        EXPECT_EQ(pipeline::prefilter_against_catalog(s.collections[c], with_orbitless), expected_pairs(s.planted[c]));
    }
    Constellation orbitless = Constellation::new_unnamed();
    orbitless.add_satellite("0-orbitless", Satellite{});
    EXPECT_TRUE(pipeline::prefilter_against_catalog(s.collections[0], orbitless).empty());

    // An observation that measures nothing (no angles, no range) grades against no state.
    Observation blind = s.collections[0].observations[0];
    blind.id = "blind";
    blind.topocentric_state.elements = elements::TopocentricElements{};
    auto blind_collection = observation_collection::make({blind});
    ASSERT_TRUE(blind_collection.ok()) << blind_collection.error();
    EXPECT_TRUE(pipeline::prefilter_against_catalog(blind_collection.value(), geo_catalog()).empty());
}

// Observations held in ITRF (converted from the fixture's TEME ones with the real Earth-orientation
// and leap-second tables of tests/data/uct/fit_data, read in a child process) are carried back
// into TEME and claimed as the TEME ones are; "" when they are.
std::string earth_fixed_observations_are_claimed() {
    ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_TEST_DATA_DIR "uct/fit_data", 1);
    ::setenv("VELUNOR_DATA_AUTO_UPDATE", "false", 1);
    const Scenario& s = scenario();
    std::vector<Observation> fixed;
    for (const Observation& o : s.collections[0].observations) {
        Observation copy = o;
        auto itrf = elements::topocentric_state::to_frame(o.topocentric_state, core::ReferenceFrame::ITRF);
        if (!itrf) return "no ITRF copy: " + itrf.error();
        copy.topocentric_state = std::move(itrf).value();
        fixed.push_back(std::move(copy));
    }
    auto collection = observation_collection::make(std::move(fixed));
    if (!collection) return "collection: " + collection.error();
    const auto pairs = pipeline::prefilter_against_catalog(collection.value(), geo_catalog());
    if (pairs != expected_pairs(s.planted[0])) return "ITRF observations not claimed as the TEME ones";
    return "";
}

TEST(CatalogPrefilter, ObservationsInAnotherFrameAreCarriedIntoTeme) {
    EXPECT_IN_FRESH_PROCESS(earth_fixed_observations_are_claimed);
    // An observation held in a frame that cannot be carried into TEME is passed over; the rest of
    // its collection is claimed as usual.
    const Scenario& s = scenario();
    ObservationCollection mixed = s.collections[0];
    mixed.observations[0].topocentric_state.reference_frame = core::ReferenceFrame::RIC;
    mixed.observations[0].topocentric_state.origin_state.reference_frame = core::ReferenceFrame::RIC;
    auto expected = expected_pairs(s.planted[0]);
    ASSERT_EQ(expected.front().first, "north-0");
    expected.erase(expected.begin());
    EXPECT_EQ(pipeline::prefilter_against_catalog(mixed, geo_catalog()), expected);
}

// The pooled map over collections against the runs of the collections one after another, and
// both against the planted pairs; "" when they all agree.
std::string pooled_equals_serial(std::uint64_t workers) {
    if (!core::init_thread_pool(workers)) return "the pool was already running";
    if (core::thread_count() != workers) return "pool size not taken";
    const Scenario& s = scenario();
    Constellation catalog = geo_catalog();
    // Exact ties as well, so that the tie rule meets the pool.
    catalog.add_satellite("2278", geo_satellites()[0].second);
    catalog.add_satellite("44624-b", geo_satellites()[4].second);
    // Many copies of the scenario's collections, so that several workers take part.
    std::vector<ObservationCollection> collections;
    for (int copy = 0; copy < 16; ++copy) {
        for (const auto& c : s.collections) collections.push_back(c);
    }
    const auto pooled = pipeline::prefilter_collections(collections, catalog);
    if (pooled.size() != collections.size()) return "one list per collection expected";
    for (std::size_t c = 0; c < collections.size(); ++c) {
        const CatalogView view = pipeline::catalog_view(catalog);
        std::vector<CatalogPair> serial;
        for (const CatalogClaim& claim : pipeline::catalog_claims(collections[c], view)) {
            serial.emplace_back(collections[c].observations[claim.observation_index].id, *claim.satellite_id);
        }
        if (pooled[c] != serial) return "collection " + std::to_string(c) + ": pooled differs from serial";
        auto expected = expected_pairs(s.planted[c % 2]);
        for (auto& [observation, satellite] : expected) {
            if (satellite == "22787") satellite = "2278";
        }
        if (pooled[c] != expected) return "collection " + std::to_string(c) + ": not the planted pairs";
    }
    return "";
}

TEST(CatalogPrefilter, SameClaimsOnOneWorker) {
    EXPECT_IN_FRESH_PROCESS([] { return pooled_equals_serial(1); });
}

TEST(CatalogPrefilter, SameClaimsOnThreeWorkers) {
    EXPECT_IN_FRESH_PROCESS([] { return pooled_equals_serial(3); });
}

}  // namespace test_uct_catalog_prefilter
}  // namespace
}  // namespace velunor::estimation::uct
