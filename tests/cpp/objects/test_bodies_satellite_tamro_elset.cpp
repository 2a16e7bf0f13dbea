// Element-set records of the data service: the theory table, the synthesised element set, the
// osculating path and its failures, and a Kozai record propagated by SGP4 against python-sgp4
// 2.27 `Satrec.sgp4init` on the same elements (tests/data/satellite/peer_tamro_kozai.txt, from
// peer_tamro_kozai.py; the record is the ISS set of tests/data/tle/stations_2026-05-30.tle).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <variant>

#include "objects/satellite/tamro_elset.hpp"
#include "elements/keplerian.hpp"
#include "propagation/sgp4/sgp4.hpp"
#include "scratch_dir.hpp"
#include "eop/calendar.hpp"

namespace velunor::bodies {
namespace {
namespace test_bodies_satellite_tamro_elset {

using elements::CartesianState;
using elements::KeplerianType;
using elements::TLE;

// The theory label is the only thing that varies between calls. b_star (0.0001) and
// ballistic_coefficient (0.02) differ, so the resulting drag term shows which of them was read.
// The semi-major axis is in kilometres and the angles are in degrees.
TamroElsetRecord iss_record(std::string type) {
    TamroElsetRecord r;
    r.id = "elset-1";
    r.satellite_id = "iss";
    r.satellite_name = "ISS (ZARYA)";
    r.epoch = "2026-05-30T12:25:10.469Z";
    r.type = std::move(type);
    r.semi_major_axis = 6796.336852835398;
    r.inclination = 51.6337;
    r.raan = 27.5746;
    r.eccentricity = 0.0007245;
    r.argument_of_perigee = 114.7080;
    r.mean_anomaly = 245.4664;
    r.mean_motion_dot = 0.00011776;
    r.mean_motion_dot_dot = 0.0;
    r.b_star = 0.0001;
    r.ballistic_coefficient = 0.02;
    r.srp_coefficient = 0.015;
    return r;
}

TEST(TamroElset, TheoryTable) {
    struct Case {
        const char* type;
        TamroElsetTheory theory;
    };
    // Labels are matched exactly. A change of case or a leading space is enough to miss, and
    // whatever misses, the empty string included, is classified as osculating instead of being
    // refused.
    const Case cases[] = {
        {"SGP4 with Kozai mean motion", TamroElsetTheory::SGP4Kozai},
        {"SGP4 with Brouwer mean motion", TamroElsetTheory::SGP4Brouwer},
        {"SGP4-XP with Brouwer mean motion", TamroElsetTheory::SGP4XPBrouwer},
        {"sgp4 with kozai mean motion", TamroElsetTheory::Osculating},
        {" SGP4 with Kozai mean motion", TamroElsetTheory::Osculating},
        {"Osculating", TamroElsetTheory::Osculating},
        {"", TamroElsetTheory::Osculating},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_tamro_elset_type(c.type), c.theory) << c.type;
}

TEST(TamroElset, ElementSetsOfTheThreeTheories) {
    struct Case {
        const char* type;
        KeplerianType kind;
        std::uint8_t ephemeris_type;
        double mu, b_term;
        std::optional<double> agom;
        double drag_coefficient;
    };
    // The two SGP4 theories take b_term from b_star and leave agom empty. The XP theory takes
    // b_term from ballistic_coefficient and agom from srp_coefficient. The drag coefficient
    // follows the same split: 0.0001 times 12.741621 is 0.0012741621 for the first two, while XP
    // passes 0.02 through unchanged.
    const Case cases[] = {
        {"SGP4 with Kozai mean motion", KeplerianType::MeanKozaiGP, 0, 398600.8, 0.0001, std::nullopt, 0.0012741621},
        {"SGP4 with Brouwer mean motion", KeplerianType::MeanBrouwerGP, 2, 398600.8, 0.0001, std::nullopt,
         0.0012741621},
        {"SGP4-XP with Brouwer mean motion", KeplerianType::MeanBrouwerXP, 4, 398600.4415, 0.02, 0.015, 0.02},
    };
    for (const Case& c : cases) {
        auto orbit = tamro_elset_orbit(iss_record(c.type));
        ASSERT_TRUE(orbit) << orbit.error();
        // std::get throws if the variant holds the other alternative, so the kind is asserted
        // first.
        ASSERT_TRUE(std::holds_alternative<TLE>(orbit->source)) << c.type;
        const TLE& tle = std::get<TLE>(orbit->source);
        // The identifier is new on each call, so its length can be checked here but not its text.
        EXPECT_EQ(tle.id.size(), 36u);
        EXPECT_EQ(tle.name, "ISS (ZARYA)");
        // iss_record sets no catalog number. The element set then carries 99999, with an empty
        // designator and zero counters.
        EXPECT_EQ(tle.satellite_number, 99999u);
        EXPECT_EQ(tle.international_designator, "");
        EXPECT_EQ(tle.element_set_number, 0u);
        EXPECT_EQ(tle.revolution_number, 0u);
        EXPECT_EQ(tle.classification, core::Classification::Unclassified);
        EXPECT_EQ(tle.ephemeris_type, c.ephemeris_type);
        EXPECT_EQ(tle.keplerian_state.keplerian_type, c.kind);
        EXPECT_EQ(tle.keplerian_state.mu, c.mu);
        EXPECT_EQ(tle.keplerian_state.epoch, time::from_iso("2026-05-30T12:25:10.469Z").value());
        EXPECT_EQ(tle.keplerian_state.keplerian_elements.semi_major_axis, 6796.336852835398);
        // Degrees become radians: 51.6337 is about 0.90118 rad. The comparison is exact, so it
        // holds for a single multiplication by this constant; another order of operations could
        // differ in the last bit.
        EXPECT_EQ(tle.keplerian_state.keplerian_elements.inclination, 51.6337 * 0.017453292519943295);
        EXPECT_EQ(tle.force_terms.b_term, c.b_term);
        // Comparing optionals checks presence as well as value, so an agom of 0.0 would not pass
        // for an empty one.
        EXPECT_EQ(tle.force_terms.agom, c.agom);
        EXPECT_EQ(tle.force_terms.mean_motion_dot, 0.00011776);
        EXPECT_DOUBLE_EQ(orbit->drag_coefficient, c.drag_coefficient);
    }
    // A fresh identifier on every call.
    auto a = tamro_elset_orbit(iss_record("SGP4 with Kozai mean motion")).value();
    auto b = tamro_elset_orbit(iss_record("SGP4 with Kozai mean motion")).value();
    EXPECT_NE(std::get<TLE>(a.source).id, std::get<TLE>(b.source).id);
}

TEST(TamroElset, OsculatingStatesAndFailures) {
    // The lower-case "kozai" misses the exact label, so the same numbers are read as osculating
    // elements and give a Cartesian state.
    auto orbit = tamro_elset_orbit(iss_record("SGP4 with kozai mean motion"));
    ASSERT_TRUE(orbit);
    ASSERT_TRUE(std::holds_alternative<CartesianState>(orbit->source));
    const CartesianState& state = std::get<CartesianState>(orbit->source);
    EXPECT_EQ(state.reference_frame, core::ReferenceFrame::TEME);
    EXPECT_DOUBLE_EQ(orbit->drag_coefficient, 0.02);
    // The way back has to use the same mu as the way out. With 398600.8 instead, the semi-major
    // axis would come back about 6 m off, far beyond the 1e-6 km allowed below.
    auto back = elements::to_keplerian(state, 398600.4415).value();
    EXPECT_NEAR(back.semi_major_axis, 6796.336852835398, 1e-6);
    EXPECT_NEAR(back.eccentricity, 0.0007245, 1e-12);

    struct Case {
        double a, e;
        const char* epoch;
        std::string message;
    };
    // Each row breaks one input and keeps the others valid. An eccentricity of exactly 1 is
    // already outside the half-open range, and so is a zero axis. The last message is taken from
    // the parser itself, so the parser's text has to come through unaltered.
    const Case cases[] = {
        {6796.0, 1.0, "2026-05-30T12:25:10Z", "eccentricity must be in [0,1)"},
        {0.0, 0.1, "2026-05-30T12:25:10Z", "semi-major axis must be positive"},
        {6796.0, 0.1, "yesterday", time::from_iso("yesterday").error().display()},
    };
    for (const Case& c : cases) {
        TamroElsetRecord r = iss_record("Osculating");
        r.semi_major_axis = c.a;
        r.eccentricity = c.e;
        r.epoch = c.epoch;
        auto failed = tamro_elset_orbit(r);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), c.message);
    }
    // The epoch is read first, whatever the theory.
    TamroElsetRecord r = iss_record("SGP4 with Kozai mean motion");
    // Month 13 makes the epoch unreadable while the label and the elements stay usable.
    r.epoch = "2026-13-01T00:00:00Z";
    EXPECT_FALSE(tamro_elset_orbit(r));
}

TEST(TamroElset, SatelliteOfARecord) {
    auto kozai = satellite_from_tamro_elset(iss_record("SGP4 with Kozai mean motion"));
    ASSERT_TRUE(kozai) << kozai.error();
    EXPECT_EQ(kozai->id, "iss");
    EXPECT_EQ(kozai->name, "ISS (ZARYA)");
    EXPECT_FALSE(kozai->norad_id);
    EXPECT_EQ(kozai->catalog_number(), 99999u);  // read through the element set
    // The areas and masses are all 1, so a coefficient times area over mass equals the coefficient
    // itself: 0.02 * 1 / 1 = 0.02.
    EXPECT_EQ(kozai->drag_area, 1.0);
    EXPECT_EQ(kozai->srp_area, 1.0);
    EXPECT_EQ(kozai->mass, 1.0);
    EXPECT_EQ(kozai->dry_mass, 1.0);
    EXPECT_DOUBLE_EQ(kozai->drag_coefficient, 0.0012741621);
    // The record's value reaches the satellite under the Kozai theory too, although agom in the
    // element set is empty there.
    EXPECT_EQ(kozai->srp_coefficient, 0.015);
    ASSERT_TRUE(kozai->tle);
    EXPECT_TRUE(kozai->sgp4_propagator);
    EXPECT_FALSE(kozai->cartesian_state);

    auto osculating = satellite_from_tamro_elset(iss_record("osculating"));
    ASSERT_TRUE(osculating);
    // The reverse of the Kozai case: the Cartesian state is the orbit source, and neither an
    // element set nor a propagator is present.
    EXPECT_FALSE(osculating->tle);
    EXPECT_FALSE(osculating->sgp4_propagator);
    ASSERT_TRUE(osculating->cartesian_state);
    EXPECT_EQ(osculating->drag_coefficient, 0.02);
    EXPECT_EQ(osculating->mass, 1.0);

    // An element set SGP4 refuses (a hyperbolic mean motion) still gives a satellite with the set.
    TamroElsetRecord decayed = iss_record("SGP4 with Kozai mean motion");
    // 3000 km is less than the Earth's radius. The failure to create a propagator does not end the
    // call, so code that uses such a satellite has to test sgp4_propagator even when tle is set.
    decayed.semi_major_axis = 3000.0;
    auto kept = satellite_from_tamro_elset(decayed);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->tle);
    EXPECT_FALSE(kept->sgp4_propagator);
}

TEST(TamroElset, KozaiRecordMatchesPythonSgp4Init) {
    TamroElsetRecord record = iss_record("SGP4 with Kozai mean motion");
    // Replaces the factory's 0.0001. The peer rows hold for one set of elements, so changing this
    // value or the elements in iss_record means regenerating them.
    record.b_star = 0.21767e-3;
    // Taken by value, since the result that holds the variant is a temporary and is gone after
    // this statement.
    const TLE tle = std::get<TLE>(tamro_elset_orbit(record).value().source);
    auto sgp4 = propagation::SGP4::create(tle).value();
    std::istringstream rows(testing::read_file(VELUNOR_TEST_DATA_DIR "satellite/peer_tamro_kozai.txt"));
    int compared = 0;
    for (std::string row; std::getline(rows, row);) {
        if (row.starts_with("#")) continue;
        std::istringstream fields(row);
        double minutes = 0.0;
        std::array<double, 6> rv{};
        // A row is the minutes since the epoch, then three position and three velocity components,
        // hence rv[3 + i] for velocity. Rows that do not start with # are read as data, so a blank
        // line in the file would fail the comparison.
        fields >> minutes >> rv[0] >> rv[1] >> rv[2] >> rv[3] >> rv[4] >> rv[5];
        auto state = sgp4.propagate_minutes(minutes).value();
        // The same elements through two implementations of SGP4: agreement to 1e-7 km, 1e-10 km/s.
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(state.position[i], rv[i], 1e-7) << minutes << " " << i;
            EXPECT_NEAR(state.velocity[i], rv[3 + i], 1e-10) << minutes << " " << i;
        }
        ++compared;
    }
    // Without this count, a file with no data rows would pass, as the loop would compare nothing.
    EXPECT_EQ(compared, 3);
}

}  // namespace test_bodies_satellite_tamro_elset
}  // namespace
}  // namespace velunor::bodies
