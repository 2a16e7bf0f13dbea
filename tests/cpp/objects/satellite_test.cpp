// The Satellite record: builders and their orbit sources, the copy kinds and what they share,
// assign_orbit_from and the wet mass. Element sets are the ISS set of the CelesTrak stations file
// of 2026-05-30 (tests/data/tle), with its ephemeris-type column changed where a test needs
// another kind of set.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "objects/satellite/satellite.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "elements/tle/tle.hpp"
#include "frames_fixtures.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"

namespace {
namespace satellite_test_local {

using velunor::bodies::Satellite;
using velunor::bodies::Tank;
using velunor::bodies::Thruster;
using velunor::core::ReferenceFrame;
using velunor::elements::CartesianState;
using velunor::elements::Ephemeris;
using velunor::elements::TLE;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;
using velunor::time::TimeSystem;

constexpr const char* kIssLine1 = "1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998";
constexpr const char* kIssLine2 = "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014";

// The ISS set with line 1's ephemeris-type column (63) replaced; the checksum is never checked.
// Type 6 reads its drag fields differently, so the osculating set is the GP set relabelled.
TLE iss(char ephemeris_type = '0', std::optional<std::string> name = std::nullopt) {
    // The constant is a char pointer, so a string copy is needed before one column can be
    // overwritten.
    std::string line1 = kIssLine1;
    // Column 63 counted from one is index 62 counted from zero. For type 6 the line keeps its
    // original column and is parsed as an ordinary GP set; the relabelling happens on the parsed
    // record below.
    if (ephemeris_type != '6') line1[62] = ephemeris_type;
    auto tle = TLE::from_lines(line1, kIssLine2, std::move(name));
    // A non-fatal expectation is used because GoogleTest's ASSERT macros return void and cannot
    // stand in a function that returns a TLE.
    EXPECT_TRUE(tle);
    if (ephemeris_type == '6') {
        // Type, Keplerian kind and mu change together, while the element numbers stay those of the
        // GP set. The mu is the value this file also uses for its Kepler comparison and for
        // rv_rate.
        tle->ephemeris_type = 6;
        tle->keplerian_state.keplerian_type = velunor::elements::KeplerianType::Osculating;
        tle->keplerian_state.mu = 398600.4415;
    }
    return *tle;
}

// The position lies on the x axis and the velocity in the y-z plane, so position and velocity are
// perpendicular. The speed is sqrt(25 + 33.64) = 7.658 km/s, just under the circular 7.669 km/s at
// 6778 km, which gives a nearly circular ellipse. No reference frame is set, so tests that need
// one other than the default must assign it.
CartesianState leo_state(ModifiedJulianDate epoch = {61190, 0, TimeSystem::UTC}) {
    CartesianState state;
    state.epoch = epoch;
    state.position = {{6778.0, 0.0, 0.0}};
    state.velocity = velunor::elements::CartesianVector{{0.0, 5.0, 5.8}};
    return state;
}

// With one state the first and last epochs coincide, so this cache covers a single instant. That
// is enough for tests that look at whether the cache is present, shared or dropped.
std::shared_ptr<const Ephemeris> one_state_ephemeris(ModifiedJulianDate epoch = {61190, 0, TimeSystem::UTC}) {
    return std::make_shared<const Ephemeris>(Ephemeris::create("x", std::nullopt, leo_state(epoch)));
}

// A new satellite has zero dry mass and no tank, so wet_mass falls back to the ballistic mass of
// 1000 instead of returning 0. Without an element set the ephemeris number is the placeholder
// 99999.
TEST(SatelliteRecord, DefaultsOfANewSatellite) {
    const Satellite s;
    EXPECT_EQ(s.id, "");
    EXPECT_EQ(s.dry_mass, 0.0);
    EXPECT_EQ(s.mass, 1000.0);
    EXPECT_EQ(s.drag_area, 10.0);
    EXPECT_EQ(s.drag_coefficient, 2.2);
    EXPECT_EQ(s.srp_area, 10.0);
    EXPECT_EQ(s.srp_coefficient, 1.2);
    EXPECT_EQ(s.wet_mass(), 1000.0);
    EXPECT_FALSE(s.tle || s.cartesian_state || s.ephemeris || s.sgp4_propagator || s.ppt3_propagator);
    EXPECT_EQ(s.integrator.settings, velunor::propagation::IntegratorSettings::defaults());
    EXPECT_EQ(s.ephemeris_norad_id(), 99999);
}

// The identifier is the name exactly as given, padding included, and falls back to the catalogue
// number when the name is absent or holds nothing but white space. Trimming the name would change
// identifiers that callers match on.
TEST(SatelliteRecord, FromTleIdentifierAndName) {
    struct Case {
        std::optional<std::string> name;
        std::string id;
    };
    const Case cases[] = {
        {"ISS (ZARYA)             ", "ISS (ZARYA)             "},  // untrimmed
        {std::nullopt, "25544"},
        {"   \t", "25544"},
        {"\u3000\u00a0", "25544"},  // Unicode white space only
        {"\u3000x", "\u3000x"},
    };
    for (const Case& c : cases) {
        const Satellite s = Satellite::from_tle(iss('0', c.name));
        EXPECT_EQ(s.id, c.id);
        EXPECT_EQ(s.name, c.name);  // a blank name is still copied
        EXPECT_EQ(s.catalog_number(), 25544u);
        EXPECT_EQ(s.ephemeris_norad_id(), 25544);
    }
}

// The kind of element set decides what answers queries: type 0 sets up SGP4, type 3 sets up PPT3,
// and an osculating type 6 set is turned into a Cartesian state at once with no analytic
// propagator.
TEST(SatelliteRecord, OrbitSourcesByElementSetKind) {
    const Satellite gp = Satellite::from_tle(iss('0'));
    EXPECT_TRUE(gp.sgp4_propagator && !gp.ppt3_propagator && !gp.cartesian_state && gp.tle);
    EXPECT_EQ(gp.mass, 1000.0);

    const Satellite ppt3 = Satellite::from_tle(iss('3'));
    EXPECT_TRUE(!ppt3.sgp4_propagator && ppt3.ppt3_propagator && !ppt3.cartesian_state && ppt3.tle);

    TLE osculating = iss('6');
    osculating.force_terms.b_term = 0.02;
    osculating.force_terms.agom = -1.0;
    const Satellite osc = Satellite::from_tle(osculating);
    ASSERT_TRUE(osc.cartesian_state);
    EXPECT_FALSE(osc.sgp4_propagator || osc.ppt3_propagator);
    EXPECT_EQ(osc.cartesian_state->reference_frame, ReferenceFrame::TEME);
    // Mass and both areas become 1 so that coefficient times area over mass equals the term of the
    // element set: 0.02 * 1 / 1 = 0.02. Leaving the defaults of 10 and 1000 in place would scale
    // the drag by 1/100.
    EXPECT_EQ(osc.mass, 1.0);
    EXPECT_EQ(osc.drag_area, 1.0);
    EXPECT_EQ(osc.srp_area, 1.0);
    EXPECT_EQ(osc.drag_coefficient, 0.02);
    EXPECT_EQ(osc.srp_coefficient, 0.0);  // agom not positive

    // The two terms are screened separately: a NaN drag term becomes 0, while the positive agom of
    // 0.5 next to it still passes through unchanged.
    osculating.force_terms.b_term = std::numeric_limits<double>::quiet_NaN();
    osculating.force_terms.agom = 0.5;
    const Satellite osc2 = Satellite::from_tle(osculating);
    EXPECT_EQ(osc2.drag_coefficient, 0.0);
    EXPECT_EQ(osc2.srp_coefficient, 0.5);

    // An osculating set of eccentricity 1.2 keeps the set without a state.
    osculating.keplerian_state.keplerian_elements.eccentricity = 1.2;
    // from_tle hands back a plain Satellite and not a result that can fail, so the missing state
    // is how a caller learns that the elements could not be converted.
    const Satellite hyperbolic = Satellite::from_tle(osculating);
    EXPECT_TRUE(hyperbolic.tle);
    EXPECT_FALSE(hyperbolic.cartesian_state);
}

// The with_ builders return a changed copy, whereas clear_tle works in place. Stale values are
// planted before each call, because an expectation that a field is empty proves nothing if it was
// empty beforehand.
TEST(SatelliteRecord, BuildersReplaceTheOrbitAndReleaseTheCache) {
    Satellite s;
    s.ephemeris = one_state_ephemeris();
    s.last_integrated_state = leo_state();
    const Satellite with_state = s.with_cartesian_state(leo_state());
    EXPECT_TRUE(s.ephemeris);  // the receiver is unchanged
    EXPECT_FALSE(with_state.ephemeris || with_state.last_integrated_state || with_state.tle);

    Satellite cart = with_state;
    cart.last_integrated_state = leo_state();
    cart.ephemeris = one_state_ephemeris();
    // Going from a state to an element set must drop both the old state and the old cache, as
    // either would describe a different orbit from the new elements.
    const Satellite with_tle = cart.with_tle(iss('0'));
    EXPECT_FALSE(with_tle.cartesian_state || with_tle.ephemeris);
    EXPECT_TRUE(with_tle.last_integrated_state);  // SGP4 kinds keep the restart state
    EXPECT_TRUE(with_tle.sgp4_propagator);

    // The opposite direction removes the element set together with its propagator; a propagator
    // left behind would go on answering in place of the new state.
    const Satellite back = with_tle.with_cartesian_state(leo_state());
    EXPECT_FALSE(back.tle || back.sgp4_propagator || back.ppt3_propagator);

    Satellite cleared = with_tle;
    // A state is added beside the element set to show that clear_tle removes that as well.
    // Afterwards the satellite has no orbit source, although the restart state survives.
    cleared.cartesian_state = leo_state();
    cleared.clear_tle();
    EXPECT_FALSE(cleared.tle || cleared.sgp4_propagator || cleared.cartesian_state || cleared.ephemeris);
    EXPECT_TRUE(cleared.last_integrated_state);
}

// Every optional part is filled first, so that each kind of copy can be told apart by what it
// leaves out. The source must stay fully populated throughout, since all four copies are taken
// from it.
TEST(SatelliteRecord, CopiesShareTheCacheAndDropWhatTheirKindDrops) {
    Satellite s = Satellite::from_tle(iss('0'));
    s.cartesian_state = leo_state();
    s.ephemeris = one_state_ephemeris();
    s.last_integrated_state = leo_state();
    s.integrator.gj8_cache.emplace();

    const Satellite full = s.clone();
    EXPECT_EQ(full.ephemeris.get(), s.ephemeris.get());  // shared, not copied
    EXPECT_TRUE(full.last_integrated_state);
    EXPECT_FALSE(full.integrator.gj8_cache);  // working state never copied

    // This copy loses the ephemeris and the restart state but keeps all orbit sources, so it can
    // compute its answers afresh.
    const Satellite no_caches = s.clone_without_caches();
    EXPECT_FALSE(no_caches.ephemeris || no_caches.last_integrated_state);
    EXPECT_TRUE(no_caches.sgp4_propagator && no_caches.tle && no_caches.cartesian_state);

    // Dropping the propagators also drops the cached ephemeris, while the element set itself stays
    // as data.
    const Satellite no_propagators = s.clone_without_propagators();
    EXPECT_FALSE(no_propagators.sgp4_propagator || no_propagators.ppt3_propagator || no_propagators.ephemeris);
    EXPECT_TRUE(no_propagators.tle && no_propagators.cartesian_state);

    const Satellite cartesian = s.clone_cartesian_only();
    EXPECT_FALSE(cartesian.tle || cartesian.sgp4_propagator || cartesian.ephemeris);
    EXPECT_TRUE(cartesian.cartesian_state);
}

// For a Cartesian satellite with default integrator settings the copy keeps the cache when it
// covers the whole span and loses it otherwise. With SGP4 or with Runge-Kutta 4 the cache is kept
// even if the span reaches past it.
TEST(SatelliteRecord, CopyForSpan) {
    const ModifiedJulianDate t0{61190, 0, TimeSystem::UTC};
    // 3'600'000'000'000 ns is 3600 s, so the cache spans one hour. The epoch called beyond adds a
    // single nanosecond, which is already enough to count as not covered.
    const ModifiedJulianDate t1{61190, 3'600'000'000'000, TimeSystem::UTC};
    // A cache of two TEME states from t0 to t1.
    auto cache = std::make_shared<Ephemeris>(Ephemeris::create("x", std::nullopt, leo_state(t0)));
    cache->add_state(leo_state(t1));
    const std::shared_ptr<const Ephemeris> shared = cache;

    Satellite cart = Satellite{}.with_cartesian_state(leo_state());
    // The cache has to be attached after the builder has run, because with_cartesian_state returns
    // a satellite without one.
    cart.ephemeris = shared;
    EXPECT_TRUE(cart.copy_for_span(t0, t1).ephemeris);  // covered: full copy
    const ModifiedJulianDate beyond{61190, 3'600'000'000'001, TimeSystem::UTC};
    EXPECT_FALSE(cart.copy_for_span(t0, beyond).ephemeris);  // not covered: cache-free copy

    Satellite sgp4 = Satellite::from_tle(iss('0'));
    sgp4.ephemeris = shared;
    EXPECT_TRUE(sgp4.copy_for_span(t0, beyond).ephemeris);  // SGP4: always the full copy

    // The copy shares the cache pointer with cart, so the integrator type is the one difference
    // between this case and the uncovered case above.
    Satellite rk4 = cart;
    rk4.integrator.settings.integrator_type = velunor::propagation::IntegratorType::RungeKutta4;
    EXPECT_TRUE(rk4.copy_for_span(t0, beyond).ephemeris);
}

// The orbit, its cache and the ballistic properties come from the source. Identifier, dry mass,
// tank names and thrusters remain the target's own, so an orbit can be handed over without
// changing which spacecraft it is.
TEST(SatelliteRecord, AssignOrbitFrom) {
    Satellite source = Satellite::from_tle(iss('0'));
    source.cartesian_state = leo_state();
    source.ephemeris = one_state_ephemeris();
    source.mass = 5.0;
    source.drag_area = 6.0;
    source.drag_coefficient = 7.0;
    source.srp_area = 8.0;
    source.srp_coefficient = 9.0;
    // The source has one tank more than the target. Masses are matched by position and not by
    // name: x goes from 10 to 1, y from 20 to 2, and the third mass has no counterpart and is left
    // out.
    source.tanks = {{"a", 1.0}, {"b", 2.0}, {"c", 3.0}};

    Satellite target;
    target.id = "target";
    target.dry_mass = 40.0;
    target.tanks = {{"x", 10.0}, {"y", 20.0}};
    target.thrusters = {Thruster{"main", {}, 400.0, 300.0}};
    // Integrator working state is planted in the target because it belongs to the old orbit; the
    // assignment has to release it, as checked at the end.
    target.integrator.gj8_cache.emplace();
    target.assign_orbit_from(source);

    EXPECT_EQ(target.id, "target");
    EXPECT_EQ(target.dry_mass, 40.0);
    EXPECT_EQ(target.tle, source.tle);
    EXPECT_TRUE(target.sgp4_propagator);
    EXPECT_EQ(target.cartesian_state, source.cartesian_state);
    EXPECT_EQ(target.ephemeris.get(), source.ephemeris.get());
    EXPECT_EQ(target.physical_properties(), source.physical_properties());
    // The size check is fatal because the next lines index both tanks.
    ASSERT_EQ(target.tanks.size(), 2u);
    EXPECT_EQ(target.tanks[0], (Tank{"x", 1.0}));
    EXPECT_EQ(target.tanks[1], (Tank{"y", 2.0}));
    EXPECT_EQ(target.thrusters.size(), 1u);
    EXPECT_FALSE(target.integrator.gj8_cache);
}

// The presence of a tank chooses the formula, not the propellant left in it. With a tank the
// result is dry mass plus tank masses, 50 + 30 = 80; without one it is the mass field.
TEST(SatelliteRecord, WetMass) {
    Satellite s;
    s.dry_mass = 50.0;
    EXPECT_EQ(s.wet_mass(), 1000.0);  // no tank: the ballistic mass
    s.tanks.push_back({"t", 30.0});
    EXPECT_EQ(s.wet_mass(), 80.0);
    s.tanks[0].mass = 0.0;
    EXPECT_EQ(s.wet_mass(), 50.0);  // empty tanks: the dry mass, not `mass`
}

// Thrust is in newtons and specific impulse in seconds, but velocities come out in km/s. Mass flow
// is 9.80665 / (1 * 9.80665) = 1 kg/s, exhaust velocity 300 * 0.00980665 = 2.942 km/s, and 1000 N
// on 1000 kg is 1 m/s^2, or 0.001 km/s^2.
TEST(Propulsion, DerivedQuantities) {
    EXPECT_EQ((Thruster{"t", {}, 9.80665, 1.0}).mass_flow_rate(), 1.0);
    EXPECT_EQ((Thruster{"t", {}, 1.0, 300.0}).exhaust_velocity(), 300.0 * 0.00980665);
    EXPECT_EQ((Thruster{"t", {}, 1000.0, 300.0}).acceleration(1000.0), 0.001);
    const Thruster bare{"main", {}, 400.0, 300.0};
    // with_connection returns a copy and leaves its receiver without connections. The fraction of
    // 2.5 is stored as given, neither clamped to 1 nor normalised.
    const Thruster one = bare.with_connection({"tank", 2.5});
    EXPECT_TRUE(bare.connections.empty());
    ASSERT_EQ(one.connections.size(), 1u);
    EXPECT_EQ(one.connections[0].fraction, 2.5);
}

// ---- the state-at-epoch dispatcher ---------------------------------------------------------

// Two-body settings (degree 0 of EGM96 alone) so that integration needs no data beyond the
// Earth-orientation fixture tables.
Satellite two_body(CartesianState state) {
    // The builder runs first because it returns a new satellite; the settings are then edited on
    // that result through the reference below. With every perturbation off the motion is
    // Keplerian, which lets the lattice test compare against an analytic orbit.
    Satellite s = Satellite{}.with_cartesian_state(std::move(state));
    auto& model = s.integrator.settings.force_model;
    model.gravity_order = 0;
    model.use_adaptive_gravity = false;
    model.third_bodies.clear();
    model.use_srp = false;
    model.include_tides = false;
    model.include_drag = false;
    return s;
}

class SatelliteState : public ::testing::Test {
protected:
    // The load is asserted in SetUp, so if the tables are missing GoogleTest skips the test body
    // instead of reporting misleading numerical failures from it.
    void SetUp() override { ASSERT_TRUE(velunor::testing::load_fixture_tables()); }
};

const ModifiedJulianDate kFixtureEpoch{57750, 0, TimeSystem::UTC};  // inside the fixture tables

// Negative seconds are allowed, and tests use them to place a window before the epoch of the
// state.
ModifiedJulianDate plus_seconds(ModifiedJulianDate epoch, double seconds) {
    return epoch + TimeSpan::from_seconds(seconds);
}

TEST_F(SatelliteState, Sgp4AnswersAndTheReadOnlyFormMatches) {
    Satellite s = Satellite::from_tle(iss('0'));
    // Noon is about 25 minutes before the epoch of the element set, whose day fraction is
    // 0.51748228: 0.01748 * 1440 = 25.2 minutes. Propagation over such a short arc stays close to
    // the fitted elements.
    const ModifiedJulianDate epoch{61190, 43'200'000'000'000, TimeSystem::UTC};
    // The reference runs on a copy of the propagator, so computing it cannot alter the one inside
    // the satellite under test.
    velunor::propagation::SGP4 reference = *s.sgp4_propagator;
    const auto expected = reference.get_state_at_epoch(epoch);
    ASSERT_TRUE(expected);
    const auto read_only = s.state_at_epoch(epoch, ReferenceFrame::TEME);
    const auto mutable_form = s.get_state_at_epoch(epoch, ReferenceFrame::TEME);
    ASSERT_TRUE(read_only && mutable_form);
    // Exact equality is intended: both forms must reach the same SGP4 arithmetic without an extra
    // conversion or interpolation on the way.
    EXPECT_EQ(*read_only, *expected);
    EXPECT_EQ(*mutable_form, *expected);
    // A satellite with a TLE and a Cartesian state answers from SGP4.
    s.cartesian_state = leo_state(epoch);
    // The added state has exactly the queried epoch, so if states took precedence it would be the
    // obvious answer. Equality with the earlier result shows that the propagator is asked first.
    EXPECT_EQ(*s.get_state_at_epoch(epoch, ReferenceFrame::TEME), *expected);
}

TEST_F(SatelliteState, CoverageOfTheCachedEphemerisIsInclusiveToTheNanosecond) {
    Satellite s = Satellite::from_tle(iss('0'));
    const ModifiedJulianDate t0{61190, 0, TimeSystem::UTC};
    // The cache spans 600 s. Its first and last epochs must both be served from it, whereas one
    // nanosecond past the end must go to SGP4.
    const ModifiedJulianDate t1{61190, 600'000'000'000, TimeSystem::UTC};
    // A cache whose states are deliberately not SGP4's, so that its answers are recognisable.
    auto cache = std::make_shared<Ephemeris>(Ephemeris::create("x", std::nullopt, leo_state(t0)));
    cache->add_state(leo_state(t1));
    // The grid is finalised once, after the last state has been added and before the cache is
    // shared as read-only.
    cache->finalize_uniform_grid();
    s.ephemeris = cache;
    for (const ModifiedJulianDate& epoch : {t0, t1}) {
        const auto state = s.get_state_at_epoch(epoch, ReferenceFrame::TEME);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->position, leo_state().position);
    }
    const ModifiedJulianDate outside{61190, 600'000'000'001, TimeSystem::UTC};
    const auto state = s.state_at_epoch(outside, ReferenceFrame::TEME);
    ASSERT_TRUE(state);
    EXPECT_NE(state->position, leo_state().position);  // SGP4 answered
}

TEST_F(SatelliteState, CachedJ2000StatesAnswerInTeme) {
    // This satellite has neither elements nor a state, so the cache is its one orbit source, and a
    // single stored state is enough to answer at its own epoch.
    Satellite s;
    CartesianState j2000 = leo_state(kFixtureEpoch);
    j2000.reference_frame = ReferenceFrame::J2000;
    s.ephemeris = std::make_shared<const Ephemeris>(Ephemeris::create("x", std::nullopt, j2000));
    const auto state = s.get_state_at_epoch(kFixtureEpoch, ReferenceFrame::TEME);
    ASSERT_TRUE(state);
    // The reference uses the Balanced priority. As the comparison below is exact, the dispatcher's
    // conversion has to give the same numbers as that setting.
    const auto expected = velunor::elements::to_reference_frame(j2000, ReferenceFrame::TEME,
                                                                velunor::frames::PerformancePriority::Balanced);
    ASSERT_TRUE(expected);
    EXPECT_EQ(*state, *expected);
}

TEST_F(SatelliteState, ErrorTexts) {
    struct Case {
        Satellite satellite;
        ReferenceFrame frame;
        std::string text;
    };
    Satellite no_orbit;
    no_orbit.id = "lost";
    // The element set is still present here, but without its propagator it cannot answer, so the
    // error is the same as for a satellite with no orbit at all. The identifier in the text is the
    // catalogue number because no name was given.
    Satellite failed_tle = Satellite::from_tle(iss('0'));
    failed_tle.sgp4_propagator.reset();  // as after a set-up that failed
    CartesianState no_velocity = leo_state(kFixtureEpoch);
    no_velocity.velocity.reset();
    const Case cases[] = {
        {no_orbit, ReferenceFrame::TEME, "Satellite lost has neither a TLE nor a Cartesian state"},
        {failed_tle, ReferenceFrame::TEME, "Satellite 25544 has neither a TLE nor a Cartesian state"},
        {two_body(no_velocity), ReferenceFrame::TEME, "Propagation requires a velocity state"},
        {two_body(leo_state(kFixtureEpoch)), ReferenceFrame::RIC, "State conversion failed because "},
    };
    for (const Case& c : cases) {
        // The mutable form needs a satellite it may change, so it works on a copy. The read-only
        // form is asked on the untouched original, and both must report the same text.
        Satellite s = c.satellite;
        const auto mutable_form = s.get_state_at_epoch(plus_seconds(kFixtureEpoch, 60.0), c.frame);
        const auto read_only = c.satellite.state_at_epoch(plus_seconds(kFixtureEpoch, 60.0), c.frame);
        ASSERT_FALSE(mutable_form);
        ASSERT_FALSE(read_only);
        // A prefix is compared because the conversion error goes on with its cause after the words
        // listed in the table.
        EXPECT_TRUE(mutable_form.error().display().starts_with(c.text)) << mutable_form.error().display();
        EXPECT_EQ(read_only.error().display(), mutable_form.error().display());
    }
}

TEST_F(SatelliteState, Sgp4FailureNamesTheSatelliteAndEpoch) {
    Satellite s = Satellite::from_tle(iss('0'));
    // Years after the epoch the ISS set has decayed.
    const ModifiedJulianDate late{61190 + 3650, 0, TimeSystem::UTC};
    const auto state = s.get_state_at_epoch(late, ReferenceFrame::TEME);
    ASSERT_FALSE(state);
    // The fixed beginning carries the identifier; what follows it is left open here and printed if
    // the check fails.
    EXPECT_TRUE(state.error().display().starts_with("Satellite 25544 SGP4 propagation ")) << state.error().display();
}

TEST_F(SatelliteState, IntegrationRestartsFromTheNearestStateAndTheReadOnlyFormKeepsNothing) {
    const CartesianState start = leo_state(kFixtureEpoch);
    Satellite s = two_body(start);
    // The copy has to be taken before the first query. It never gains a restart state, so its
    // answers are each integrated from the initial state and serve as the independent route.
    const Satellite untouched = s;
    // The first three epochs step forward, so each can continue from the previous answer. The last
    // one goes back: from 1800 s it is 1500 s away, while the initial state is 300 s away and
    // therefore nearer.
    for (double seconds : {600.0, 1200.0, 1800.0, 300.0}) {
        const ModifiedJulianDate epoch = plus_seconds(kFixtureEpoch, seconds);
        const auto walked = s.get_state_at_epoch(epoch, ReferenceFrame::TEME);
        const auto fresh = untouched.state_at_epoch(epoch, ReferenceFrame::TEME);
        ASSERT_TRUE(walked && fresh);
        ASSERT_TRUE(s.last_integrated_state);
        // The restart state is kept at exactly the queried epoch, not at the nearest integrator
        // step, so asking again continues from the answer that was returned.
        EXPECT_EQ(s.last_integrated_state->epoch, epoch);
        // Short arcs from the nearest answer agree with one arc from the start within the
        // integration error of the two routes.
        EXPECT_TRUE(velunor::testing::vectors_near(walked->position.inner, fresh->position.inner, 1e-6));
    }
    EXPECT_FALSE(untouched.last_integrated_state);
    EXPECT_EQ(s.cartesian_state, start);  // no query changes the orbit source
}

TEST_F(SatelliteState, RelativeStates) {
    const CartesianState a = leo_state(kFixtureEpoch);
    CartesianState b = a;
    // At this epoch the position points along x, so adding 1 km to x is a purely radial offset.
    // The velocities stay equal.
    b.position.inner[0] += 1.0;
    const ModifiedJulianDate epoch = plus_seconds(kFixtureEpoch, 120.0);
    const Satellite sa = two_body(a);
    const Satellite sb = two_body(b);
    // The argument is the origin, so this is b as seen from a. The result has two layers: the
    // outer one reports errors, and the inner optional is empty when no relative state can be
    // formed.
    const auto relative = sb.relative_state_at_epoch(sa, epoch, velunor::frames::RelativeFrame::Rotating);
    ASSERT_TRUE(relative && *relative);
    EXPECT_EQ((*relative)->reference_frame, ReferenceFrame::RIC);
    // With equal inertial velocities the linearised radial offset grows as 2 - cos(n t). For n =
    // 0.001136 rad/s and 120 s the angle is 0.136 rad and the offset about 1.009 km, well inside
    // the 0.05 km tolerance.
    EXPECT_NEAR((*relative)->position.x(), 1.0, 0.05);  // still about 1 km radial after two minutes
    EXPECT_FALSE(sa.last_integrated_state || sb.last_integrated_state);

    // An origin whose cache answers with states without velocity: none.
    Satellite cached_origin = sa;
    CartesianState bare = sa.state_at_epoch(epoch, ReferenceFrame::TEME).value();
    bare.velocity.reset();
    cached_origin.ephemeris = std::make_shared<const Ephemeris>(Ephemeris::create("o", std::nullopt, bare));
    Satellite cached_b = sb;
    cached_b.ephemeris = std::make_shared<const Ephemeris>(
        Ephemeris::create("b", std::nullopt, sb.state_at_epoch(epoch, ReferenceFrame::TEME).value()));
    const auto none = cached_b.relative_state_at_epoch(cached_origin, epoch, velunor::frames::RelativeFrame::Rotating);
    // The outer layer succeeds and the inner one is empty: an origin without velocity cannot
    // define the rotating axes, and this is reported as no answer, not as an error.
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);

    // An origin with only a Cartesian state without velocity: the integrator's error.
    CartesianState no_velocity = a;
    no_velocity.velocity.reset();
    const auto failed = sb.relative_state_at_epoch(two_body(no_velocity), epoch, velunor::frames::RelativeFrame::Inertial);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "Propagation requires a velocity state");
}

TEST(SatellitePeriod, ElementSetThenCartesianState) {
    Satellite s = Satellite::from_tle(iss('0'));
    // Semi-major axis and mu are all the period depends on. Using the element set's own mu avoids
    // tying the test to one gravity constant; the value is 2 pi sqrt(7000^3 / mu), about 5830 s.
    s.tle->keplerian_state.keplerian_elements.semi_major_axis = 7000.0;
    s.tle->keplerian_state.keplerian_elements.eccentricity = 0.0;
    const double mu = s.tle->keplerian_state.mu;
    EXPECT_DOUBLE_EQ(*s.period(), 2.0 * M_PI * std::sqrt(7000.0 * 7000.0 * 7000.0 / mu));

    CartesianState hyperbolic = leo_state();
    // Escape speed at 6778 km is sqrt(2 * 398600.4415 / 6778) = 10.85 km/s, so 12 km/s is an open
    // orbit that has no period. A satellite without any orbit likewise gives none.
    hyperbolic.velocity = velunor::elements::CartesianVector{{0.0, 12.0, 0.0}};
    EXPECT_FALSE(Satellite{}.with_cartesian_state(hyperbolic).period());
    const auto circular = Satellite{}.with_cartesian_state(leo_state()).period();
    ASSERT_TRUE(circular);
    EXPECT_FALSE(Satellite{}.period());
}

TEST(SatelliteStateFunctions, ApsisFunctionAndRate) {
    CartesianState s = leo_state();
    s.velocity = velunor::elements::CartesianVector{{1.0, 7.0, 0.0}};
    // Position dot velocity is 6778 * 1 + 0 * 7 = 6778. It is zero at perigee and apogee, which is
    // why its sign change can locate them.
    EXPECT_EQ(velunor::bodies::satellite::position_velocity_product(s), 6778.0);
    // The rate of r dot v is v^2 + r dot a, which for two-body gravity is v^2 - mu / r. Here v^2 =
    // 1 + 49 = 50 and mu / r is about 58.81, giving about -8.81.
    EXPECT_DOUBLE_EQ(velunor::bodies::satellite::rv_rate(s), 50.0 - 398600.4415 / 6778.0);
    CartesianState origin = s;
    origin.position = {};
    EXPECT_EQ(velunor::bodies::satellite::position_velocity_product(origin), 0.0);
    s.velocity.reset();
    // Without a velocity both functions return 0 and report no error, so a zero result alone does
    // not prove that the state is at an apsis.
    EXPECT_EQ(velunor::bodies::satellite::position_velocity_product(s), 0.0);
    EXPECT_EQ(velunor::bodies::satellite::rv_rate(s), 0.0);
}

// ---- the ephemeris cache ------------------------------------------------------------------

using velunor::bodies::epoch_grid;

// The grid counts steps from the start and closes with the end exactly once. A window of 150 s at
// 60 s gives 0, 60, 120 and 150, the last interval being shorter; equal start and end give one
// epoch and not two.
TEST(SatelliteEphemeris, EpochGrid) {
    const ModifiedJulianDate start{61190, 0, TimeSystem::UTC};
    const auto at = [&](double seconds) { return plus_seconds(start, seconds); };
    const TimeSpan step = TimeSpan::from_seconds(60.0);
    EXPECT_EQ(epoch_grid(start, start, step), std::vector<ModifiedJulianDate>{start});
    EXPECT_EQ(epoch_grid(start, at(180.0), step), (std::vector<ModifiedJulianDate>{start, at(60), at(120), at(180)}));
    EXPECT_EQ(epoch_grid(start, at(150.0), step), (std::vector<ModifiedJulianDate>{start, at(60), at(120), at(150)}));
    // Exact day-and-nanosecond steps: no drift after a day of 1/3 s steps.
    const auto fine = epoch_grid(start, at(86400.0), TimeSpan{0, 333'333'333});
    // 259'200 steps of 333'333'333 ns reach 86'399.9999136 s, which is 86.4 microseconds short of
    // the day. The end is therefore appended as its own epoch, and the entry before it shows that
    // no rounding error has built up.
    EXPECT_EQ(fine[fine.size() - 2], (ModifiedJulianDate{61190, 333'333'333LL * 259'200, TimeSystem::UTC}));
    EXPECT_EQ(fine.back(), at(86400.0));
}

TEST_F(SatelliteState, CacheBySgp4MatchesTheDispatcherAndIsReusedWhileItCovers) {
    Satellite s = Satellite::from_tle(iss('0'));
    const ModifiedJulianDate start{61190, 43'200'000'000'000, TimeSystem::UTC};
    const ModifiedJulianDate end = plus_seconds(start, 3600.0);
    auto built = s.build_ephemeris(start, end, TimeSpan::from_seconds(100.0), ReferenceFrame::TEME);
    ASSERT_TRUE(built);
    const Ephemeris& e = **built;
    EXPECT_EQ(e.satellite_id, "25544");
    EXPECT_EQ(e.norad_id, 25544);
    ASSERT_EQ(e.states.size(), 37u);  // 0, 100, ..., 3600 s: the end once
    EXPECT_EQ(e.states.back().epoch, end);
    EXPECT_EQ(e.states[36].epoch, plus_seconds(start, 3600.0));
    // A second satellite is needed because s now holds the cache, and asking it would merely read
    // back the states being checked.
    const Satellite fresh = Satellite::from_tle(iss('0'));
    for (const CartesianState& state : e.states) {
        EXPECT_EQ(state, *fresh.state_at_epoch(state.epoch, ReferenceFrame::TEME));
    }
    EXPECT_EQ(s.ephemeris.get(), built->get());

    // Served again for a covered window, even with an invalid step; copies share it.
    const ModifiedJulianDate inner = plus_seconds(start, 10.0);
    // The zero step would be refused in a rebuild. Success here shows that coverage is tested
    // before the step is validated, and that the step plays no part when an existing cache is
    // returned.
    auto again = s.build_ephemeris(inner, end, TimeSpan{}, ReferenceFrame::TEME);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get(), built->get());
    EXPECT_EQ(s.clone().ephemeris.get(), built->get());
    // One nanosecond beyond: rebuilt, the covered epochs interpolated from the old arc.
    auto wider = s.build_ephemeris(inner, end + TimeSpan{0, 1}, TimeSpan::from_seconds(100.0), ReferenceFrame::TEME);
    ASSERT_TRUE(wider);
    EXPECT_NE(wider->get(), built->get());
    EXPECT_EQ((*wider)->states.front().epoch, inner);
}

// Covering the window is not sufficient for reuse; the stored frame must match too. Both calls use
// the same window and step, so the frame is the sole reason for the new cache object.
TEST_F(SatelliteState, CacheInAnotherFrameIsRebuilt) {
    Satellite s = two_body(leo_state(kFixtureEpoch));
    s.integrator.settings.integrator_type = velunor::propagation::IntegratorType::RungeKutta4;
    const ModifiedJulianDate end = plus_seconds(kFixtureEpoch, 600.0);
    auto gcrs = s.build_ephemeris(kFixtureEpoch, end, TimeSpan::from_seconds(60.0), ReferenceFrame::GCRS);
    ASSERT_TRUE(gcrs);
    EXPECT_EQ((*gcrs)->states.front().reference_frame, ReferenceFrame::GCRS);
    auto teme = s.build_ephemeris(kFixtureEpoch, end, TimeSpan::from_seconds(60.0), ReferenceFrame::TEME);
    ASSERT_TRUE(teme);
    EXPECT_NE(teme->get(), gcrs->get());
    EXPECT_EQ((*teme)->states.front().reference_frame, ReferenceFrame::TEME);
}

TEST(SatelliteEphemeris, CoverageComparesStoredFieldsWithoutConversion) {
    Satellite s;
    auto cache = std::make_shared<Ephemeris>(Ephemeris::create("x", std::nullopt, leo_state({61190, 0, TimeSystem::UTC})));
    cache->add_state(leo_state({61191, 0, TimeSystem::UTC}));
    s.ephemeris = cache;
    // TAI sorts after UTC at equal days and nanoseconds: the first epoch is not after the start.
    const ModifiedJulianDate start{61190, 0, TimeSystem::TAI};
    // The zero step serves as a probe: a rebuild would fail on it, so a successful call means the
    // existing cache was accepted.
    EXPECT_TRUE(s.build_ephemeris(start, {61190, 1, TimeSystem::TAI}, TimeSpan{}, ReferenceFrame::TEME));
    // ... but an end at the last day in TAI lies after the last UTC state.
    const auto beyond = s.build_ephemeris(start, {61191, 0, TimeSystem::TAI}, TimeSpan{}, ReferenceFrame::TEME);
    // With the same probe, the error about the step shows that the cache was judged too short and
    // a rebuild was attempted.
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error().display(), "Integrator step size 0 is not valid");
}

TEST_F(SatelliteState, InvalidStepTexts) {
    const ModifiedJulianDate start{61190, 0, TimeSystem::UTC};
    const ModifiedJulianDate end = plus_seconds(start, 600.0);
    struct Case {
        ModifiedJulianDate start, end;
        TimeSpan step;
        const char* text;
    };
    // A reversed window is reported through the same error as a bad step, so the first case names
    // a step of 60 that is fine in itself. Whole seconds are printed without decimals and others
    // as they are, as with -2.5.
    const Case cases[] = {
        {end, start, TimeSpan::from_seconds(60.0), "Integrator step size 60 is not valid"},  // start after end
        {start, end, TimeSpan::from_seconds(-1.0), "Integrator step size -1 is not valid"},
        {start, end, TimeSpan::from_seconds(-2.5), "Integrator step size -2.5 is not valid"},
        {start, end, TimeSpan{}, "Integrator step size 0 is not valid"},
    };
    for (const Case& c : cases) {
        Satellite s = Satellite::from_tle(iss('0'));
        const auto built = s.build_ephemeris(c.start, c.end, c.step, ReferenceFrame::TEME);
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error().display(), c.text);
        // A refused build stores nothing, so a later query cannot pick up a partial cache.
        EXPECT_FALSE(s.ephemeris);
    }
    // The integrator's own step on the whole-arc path.
    Satellite nan_step = two_body(leo_state(kFixtureEpoch));
    // The step passed by the caller is a valid 60 s. The error comes from the integrator's own
    // setting, which governs the spacing when a whole arc is integrated.
    nan_step.integrator.settings.step_size = std::numeric_limits<double>::quiet_NaN();
    const auto built = nan_step.build_ephemeris(kFixtureEpoch, plus_seconds(kFixtureEpoch, 60.0),
                                                TimeSpan::from_seconds(60.0), ReferenceFrame::TEME);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().display(), "Integrator step size NaN is not valid");
}

TEST_F(SatelliteState, ADivergingIntegrationIsRefusedAndTheCacheStays) {
    // A state inside the Earth, with the field to degree 12 and drag: the integration is refused
    // at its start as decayed (steps from there would leave the finite numbers within minutes),
    // forward and backward alike.
    CartesianState inside = leo_state(kFixtureEpoch);
    inside.position = {{100.0, 0.0, 0.0}};
    inside.velocity = velunor::elements::CartesianVector{{0.0, 1.0, 0.0}};
    Satellite s = two_body(inside);
    // These two settings undo part of what two_body switched off, so the refusal is tested with a
    // non-trivial force model.
    s.integrator.settings.force_model.gravity_order = 12;
    s.integrator.settings.force_model.include_drag = true;
    // A window of zero length at the state's own epoch needs no integration step and succeeds. It
    // leaves a cache and restart state behind, which the failing calls below must not replace.
    ASSERT_TRUE(s.build_ephemeris(kFixtureEpoch, kFixtureEpoch, TimeSpan::from_seconds(60.0), ReferenceFrame::TEME));
    const std::shared_ptr<const Ephemeris> previous = s.ephemeris;
    const std::optional<CartesianState> restart = s.last_integrated_state;
    struct Case {
        ModifiedJulianDate start, end;
        ReferenceFrame frame;
    };
    const Case cases[] = {
        {kFixtureEpoch, plus_seconds(kFixtureEpoch, 86400.0), ReferenceFrame::TEME},
        {kFixtureEpoch, plus_seconds(kFixtureEpoch, 86400.0), ReferenceFrame::GCRS},
        {plus_seconds(kFixtureEpoch, -86400.0), kFixtureEpoch, ReferenceFrame::TEME},
    };
    // On the equatorial plane the altitude is 100 km less the equatorial radius: 100 - 6378.135 =
    // -6278.135. The epoch that follows in the message is not compared.
    const std::string text = "integrator started at a decayed state: geodetic altitude -6278.135 km at ";
    for (const Case& c : cases) {
        const auto built = s.build_ephemeris(c.start, c.end, TimeSpan::from_seconds(60.0), c.frame);
        ASSERT_FALSE(built);
        EXPECT_TRUE(built.error().display().starts_with(text)) << built.error().display();
        EXPECT_EQ(s.ephemeris, previous);
        EXPECT_EQ(s.last_integrated_state, restart);
        // The queried epoch is the end of the window away from the initial state, so the
        // single-state route has to integrate in the same direction as the build and meets the
        // same refusal.
        const auto state = s.get_state_at_epoch(c.start == kFixtureEpoch ? c.end : c.start, c.frame);
        ASSERT_FALSE(state);
        EXPECT_TRUE(state.error().display().starts_with(text)) << state.error().display();
    }
}

TEST(SatelliteEphemeris, NonFiniteStateNamesTheFirstOne) {
    const auto at = [](double seconds) {
        CartesianState state = leo_state({61190, 0, TimeSystem::UTC});
        state.epoch = state.epoch + TimeSpan::from_seconds(seconds);
        return state;
    };
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    CartesianState position = at(60.0);
    position.position.inner[2] = nan;
    CartesianState velocity = at(60.0);
    velocity.velocity->inner[0] = -inf;
    // The bad value here is in the acceleration, which the message does not print. The position
    // and velocity shown for this case are therefore entirely finite.
    CartesianState acceleration = at(60.0);
    acceleration.acceleration = velunor::elements::CartesianVector{{0.0, nan, 0.0}};
    // The infinite position is the bad value here. An absent velocity has no numbers to print and
    // appears as three NaN entries.
    CartesianState without_velocity = at(60.0);
    without_velocity.velocity.reset();
    without_velocity.position.inner[0] = inf;
    struct Case {
        CartesianState bad;
        const char* text;
    };
    const Case cases[] = {
        {position, "position [6778.0, 0.0, NaN] km, velocity [0.0, 5.0, 5.8] km/s"},
        {velocity, "position [6778.0, 0.0, 0.0] km, velocity [-inf, 5.0, 5.8] km/s"},
        {acceleration, "position [6778.0, 0.0, 0.0] km, velocity [0.0, 5.0, 5.8] km/s"},
        {without_velocity, "position [inf, 0.0, 0.0] km, velocity [NaN, NaN, NaN] km/s"},
    };
    for (const Case& c : cases) {
        CartesianState later = c.bad;
        later.epoch = later.epoch + TimeSpan::from_seconds(60.0);
        // Each list holds a good state, the bad one at 60 s and a second bad one at 120 s. The
        // expected text names 60 s, so the search has to stop at the first failure in list order.
        const std::vector<CartesianState> states{at(0.0), c.bad, later};
        const auto failure = velunor::bodies::non_finite_state(states);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->display(),
                  std::string("integrator produced a non-finite state at 2026-05-30T00:01:00.000000000Z: ") + c.text);
    }
    const std::vector<CartesianState> finite{at(0.0), at(60.0)};
    EXPECT_FALSE(velunor::bodies::non_finite_state(finite));
}

TEST_F(SatelliteState, TinyStepsFailOrRunButNeverAbort) {
    Satellite no_orbit;
    no_orbit.id = "none";
    const ModifiedJulianDate start{61190, 0, TimeSystem::UTC};
    // A year at one nanosecond cannot be held: refused before anything is allocated.
    const auto year = no_orbit.build_ephemeris(start, {61190 + 365, 0, TimeSystem::UTC}, TimeSpan{0, 1},
                                               ReferenceFrame::TEME);
    ASSERT_FALSE(year);
    EXPECT_TRUE(year.error().display().ends_with(" states does not fit in memory")) << year.error().display();
    // A millisecond at one nanosecond is a million epochs: the dispatcher's error, not a crash.
    const auto short_window = no_orbit.build_ephemeris(start, {61190, 1'000'000, TimeSystem::UTC}, TimeSpan{0, 1},
                                                       ReferenceFrame::TEME);
    ASSERT_FALSE(short_window);
    EXPECT_EQ(short_window.error().display(), "Satellite none has neither a TLE nor a Cartesian state");
}

TEST_F(SatelliteState, CacheByPpt3MatchesItsPropagator) {
    Satellite s = Satellite::from_tle(iss('3'));
    const ModifiedJulianDate start{61190, 43'200'000'000'000, TimeSystem::UTC};
    // Equal start and end give a single state. This cache covers one instant, so the longer window
    // that follows forces a rebuild.
    auto one = s.build_ephemeris(start, start, TimeSpan::from_seconds(60.0), ReferenceFrame::TEME);
    ASSERT_TRUE(one);
    ASSERT_EQ((*one)->states.size(), 1u);
    const ModifiedJulianDate end = plus_seconds(start, 1000.0);
    auto built = s.build_ephemeris(start, end, TimeSpan::from_seconds(300.0), ReferenceFrame::TEME);
    ASSERT_TRUE(built);
    ASSERT_EQ((*built)->states.size(), 5u);  // 0, 300, 600, 900, 1000
    for (const CartesianState& state : (*built)->states) {
        // The comparison goes to the propagator directly, because the dispatcher would answer from
        // the cache that is being checked.
        EXPECT_EQ(state, *s.ppt3_propagator->get_state_at_epoch(state.epoch));
    }
    // The restart state belongs to numerical integration; analytic propagation needs none and must
    // leave it empty.
    EXPECT_FALSE(s.last_integrated_state);
}

TEST_F(SatelliteState, GaussJacksonArcFollowsItsOwnLattice) {
    const CartesianState state = leo_state(kFixtureEpoch);
    // State epoch inside the window: the arc reaches one step beyond each end, h apart.
    Satellite s = two_body(state);
    const ModifiedJulianDate start = plus_seconds(kFixtureEpoch, -100.0);
    const ModifiedJulianDate end = plus_seconds(kFixtureEpoch, 400.0);
    // The requested 7 s has no influence on the knots. On this path the integrator's own step sets
    // the spacing, which the 60 s build below confirms by giving identical states.
    auto built = s.build_ephemeris(start, end, TimeSpan::from_seconds(7.0), ReferenceFrame::TEME);
    ASSERT_TRUE(built);
    const auto& states = (*built)->states;
    const double h = 30.0;  // the LEO class cap
    // Backward, 100 / 30 rounds up to 4 steps and ends at -120 s; forward, 400 / 30 rounds up to
    // 14 steps and ends at 420 s. With the initial state between them that makes 19.
    ASSERT_EQ(states.size(), 4u + 1u + 14u);  // -120..-30, the state, 30..420
    EXPECT_EQ(states.front().epoch, plus_seconds(kFixtureEpoch, -120.0));
    EXPECT_EQ(states.back().epoch, plus_seconds(kFixtureEpoch, 420.0));
    for (std::size_t i = 0; i < states.size(); ++i) {
        // Index 4 is the initial state at offset 0, hence the subtraction: index 0 falls at -120 s
        // and index 18 at 420 s.
        EXPECT_EQ(states[i].epoch, plus_seconds(kFixtureEpoch, (static_cast<double>(i) - 4.0) * h));
        // Integrated knots carry the acceleration the integrator computed, whereas the initial
        // state is stored as it was supplied, without one.
        EXPECT_EQ(states[i].acceleration.has_value(), i != 4) << i;
    }
    EXPECT_EQ(states[4].position, state.position);
    // The forward end of the arc becomes the restart state, even though part of the arc was
    // integrated backward.
    EXPECT_EQ(s.last_integrated_state, states.back());
    ASSERT_TRUE(s.integrator.workspace);  // put back for the next build

    // Another step gives the same arc; a state epoch before the window gives no backward walk.
    Satellite other = two_body(state);
    auto same = other.build_ephemeris(start, end, TimeSpan::from_seconds(60.0), ReferenceFrame::TEME);
    ASSERT_TRUE(same);
    EXPECT_EQ((*same)->states, states);
    Satellite later = two_body(state);
    auto forward = later.build_ephemeris(plus_seconds(kFixtureEpoch, 100.0), end, TimeSpan::from_seconds(60.0),
                                         ReferenceFrame::TEME);
    ASSERT_TRUE(forward);
    // The window opens at 100 s, yet the arc begins at the state's epoch, since integration has to
    // pass through the time between. The states before the window are kept.
    EXPECT_EQ((*forward)->states.front().epoch, kFixtureEpoch);
    EXPECT_EQ((*forward)->states.back().epoch, plus_seconds(kFixtureEpoch, 420.0));

    // The lattice against Kepler: two-body arcs agree with the analytic orbit.
    const auto kepler = velunor::elements::to_keplerian(state, 398600.4415);
    ASSERT_TRUE(kepler);
    for (const CartesianState& knot : states) {
        // The difference is negative for knots before the initial state, so the mean anomaly below
        // is moved back for them and the same formula serves both directions.
        const double seconds = velunor::time::in_seconds(velunor::time::canonical_difference(knot.epoch, kFixtureEpoch));
        velunor::elements::KeplerianElements at = *kepler;
        const double n = std::sqrt(398600.4415 / std::pow(at.semi_major_axis, 3));
        at.mean_anomaly += n * seconds;
        const auto expected = velunor::elements::to_cartesian(at, knot.epoch, ReferenceFrame::TEME, 398600.4415);
        ASSERT_TRUE(expected);
        // Positions are in km, so the tolerance of 1e-5 is one centimetre over arcs of at most 420
        // s.
        EXPECT_TRUE(velunor::testing::vectors_near(knot.position.inner, expected->position.inner, 1e-5));
    }
}

TEST_F(SatelliteState, PrepareIntegratedEphemeris) {
    Satellite sgp4 = Satellite::from_tle(iss('0'));
    // The call returns an error if there is one, so a false value means success. That is why a
    // false result can go with a filled cache further down.
    EXPECT_FALSE(sgp4.prepare_integrated_ephemeris(kFixtureEpoch, plus_seconds(kFixtureEpoch, 60.0)));
    EXPECT_FALSE(sgp4.ephemeris);  // a propagator answers: nothing done
    Satellite s = two_body(leo_state(kFixtureEpoch));
    // The step is the same 30 s that spaces the lattice in the Gauss-Jackson test, as both start
    // from the same low orbit.
    EXPECT_EQ(s.integrated_cache_step(kFixtureEpoch, plus_seconds(kFixtureEpoch, 60.0)), TimeSpan::from_seconds(30.0));
    EXPECT_FALSE(s.prepare_integrated_ephemeris(kFixtureEpoch, plus_seconds(kFixtureEpoch, 60.0)));
    ASSERT_TRUE(s.ephemeris);
    EXPECT_EQ(s.ephemeris->states.front().reference_frame, ReferenceFrame::TEME);
    CartesianState no_velocity = leo_state(kFixtureEpoch);
    no_velocity.velocity.reset();
    // Without a velocity there is nothing to integrate, so no step is offered and the result is
    // empty.
    EXPECT_FALSE(two_body(no_velocity).integrated_cache_step(kFixtureEpoch, plus_seconds(kFixtureEpoch, 60.0)));
}

}  // namespace satellite_test_local
}  // namespace
