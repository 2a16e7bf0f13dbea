// The Satellite record: builders and their orbit sources, the copy kinds and what they share,
// assign_orbit_from and the wet mass. Element sets are the ISS set of the CelesTrak stations file
// of 2026-05-30 (tests/data/tle), with its ephemeris-type column changed where a test needs
// another kind of set.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "bodies/satellite/satellite.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "elements/tle/tle.hpp"

namespace {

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
    std::string line1 = kIssLine1;
    // Index 62 is column 63 counted from zero. Type 6 skips this edit, so the parser still sees
    // the type 0 text and reads the drag fields the GP way.
    if (ephemeris_type != '6') line1[62] = ephemeris_type;
    auto tle = TLE::from_lines(line1, kIssLine2, std::move(name));
    EXPECT_TRUE(tle);
    // The three fields are relabelled together after parsing, so that the type, the kind of
    // Keplerian elements and mu agree when from_tle turns the set into a Cartesian state.
    if (ephemeris_type == '6') {
        tle->ephemeris_type = 6;
        tle->keplerian_state.keplerian_type = velunor::elements::KeplerianType::Osculating;
        tle->keplerian_state.mu = 398600.4415;
    }
    return *tle;
}

// Position and velocity are perpendicular, and the speed sqrt(5.0² + 5.8²) ≈ 7.66 km/s is near
// circular for a radius of 6778 km. Two calls with the same epoch give equal states.
CartesianState leo_state(ModifiedJulianDate epoch = {61190, 0, TimeSystem::UTC}) {
    CartesianState state;
    state.epoch = epoch;
    state.position = {{6778.0, 0.0, 0.0}};
    state.velocity = velunor::elements::CartesianVector{{0.0, 5.0, 5.8}};
    return state;
}

// With a single state the ephemeris starts and ends at the same epoch. That is enough for tests
// that ask whether a cache is present or shared; CopyForSpan adds a second state to get a real
// span.
std::shared_ptr<const Ephemeris> one_state_ephemeris(ModifiedJulianDate epoch = {61190, 0, TimeSystem::UTC}) {
    return std::make_shared<const Ephemeris>(Ephemeris::create("x", std::nullopt, leo_state(epoch)));
}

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
    // The five sources are folded into one expression, so a failure says that some source is set
    // but not which one.
    EXPECT_FALSE(s.tle || s.cartesian_state || s.ephemeris || s.sgp4_propagator || s.ppt3_propagator);
    EXPECT_EQ(s.integrator.settings, velunor::propagation::IntegratorSettings::defaults());
    // Without an element set there is no catalog number to report, and 99999 stands in for it.
    EXPECT_EQ(s.ephemeris_norad_id(), 99999);
}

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

// The ephemeris type decides which source from_tle fills: 0 gives the SGP4 propagator, 3 the PPT3
// propagator and 6 a Cartesian state with no propagator. The element set itself is kept in each
// case.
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
    // Mass and areas of one make the coefficients carry the set's force terms directly: 0.02 times
    // area 1 over mass 1 is still 0.02.
    EXPECT_EQ(osc.mass, 1.0);
    EXPECT_EQ(osc.drag_area, 1.0);
    EXPECT_EQ(osc.srp_area, 1.0);
    EXPECT_EQ(osc.drag_coefficient, 0.02);
    EXPECT_EQ(osc.srp_coefficient, 0.0);  // agom not positive

    // The roles are swapped: now the drag term is unusable and becomes 0.0, while the positive
    // agom of 0.5 passes through. Together with the case above, each term is seen both accepted
    // and replaced.
    osculating.force_terms.b_term = std::numeric_limits<double>::quiet_NaN();
    osculating.force_terms.agom = 0.5;
    const Satellite osc2 = Satellite::from_tle(osculating);
    EXPECT_EQ(osc2.drag_coefficient, 0.0);
    EXPECT_EQ(osc2.srp_coefficient, 0.5);

    // An osculating set of eccentricity 1.2 keeps the set without a state.
    osculating.keplerian_state.keplerian_elements.eccentricity = 1.2;
    const Satellite hyperbolic = Satellite::from_tle(osculating);
    EXPECT_TRUE(hyperbolic.tle);
    EXPECT_FALSE(hyperbolic.cartesian_state);
}

// The builders return a changed copy, whereas clear_tle works in place. What happens to
// last_integrated_state differs: with_cartesian_state drops it, while with_tle for an SGP4 set and
// clear_tle keep it.
TEST(SatelliteRecord, BuildersReplaceTheOrbitAndReleaseTheCache) {
    Satellite s;
    s.ephemeris = one_state_ephemeris();
    s.last_integrated_state = leo_state();
    const Satellite with_state = s.with_cartesian_state(leo_state());
    EXPECT_TRUE(s.ephemeris);  // the receiver is unchanged
    EXPECT_FALSE(with_state.ephemeris || with_state.last_integrated_state || with_state.tle);

    // The copy is given a cache and a restart state again, because with_state has neither and the
    // checks after with_tle would otherwise prove nothing.
    Satellite cart = with_state;
    cart.last_integrated_state = leo_state();
    cart.ephemeris = one_state_ephemeris();
    const Satellite with_tle = cart.with_tle(iss('0'));
    EXPECT_FALSE(with_tle.cartesian_state || with_tle.ephemeris);
    EXPECT_TRUE(with_tle.last_integrated_state);  // SGP4 kinds keep the restart state
    EXPECT_TRUE(with_tle.sgp4_propagator);

    const Satellite back = with_tle.with_cartesian_state(leo_state());
    EXPECT_FALSE(back.tle || back.sgp4_propagator || back.ppt3_propagator);

    Satellite cleared = with_tle;
    // A Cartesian state is set beside the element set to show that clear_tle removes it too, not
    // just the set and its propagator.
    cleared.cartesian_state = leo_state();
    cleared.clear_tle();
    EXPECT_FALSE(cleared.tle || cleared.sgp4_propagator || cleared.cartesian_state || cleared.ephemeris);
    EXPECT_TRUE(cleared.last_integrated_state);
}

TEST(SatelliteRecord, CopiesShareTheCacheAndDropWhatTheirKindDrops) {
    Satellite s = Satellite::from_tle(iss('0'));
    // from_tle leaves the Cartesian state empty for a GP set, so it is filled by hand. With all
    // the sources present at once, each clone kind shows what it drops and what it keeps.
    s.cartesian_state = leo_state();
    s.ephemeris = one_state_ephemeris();
    s.last_integrated_state = leo_state();
    s.integrator.gj8_cache.emplace();

    const Satellite full = s.clone();
    EXPECT_EQ(full.ephemeris.get(), s.ephemeris.get());  // shared, not copied
    EXPECT_TRUE(full.last_integrated_state);
    EXPECT_FALSE(full.integrator.gj8_cache);  // working state never copied

    const Satellite no_caches = s.clone_without_caches();
    EXPECT_FALSE(no_caches.ephemeris || no_caches.last_integrated_state);
    EXPECT_TRUE(no_caches.sgp4_propagator && no_caches.tle && no_caches.cartesian_state);

    // Dropping the propagators drops the ephemeris as well, but the element set stays.
    const Satellite no_propagators = s.clone_without_propagators();
    EXPECT_FALSE(no_propagators.sgp4_propagator || no_propagators.ppt3_propagator || no_propagators.ephemeris);
    EXPECT_TRUE(no_propagators.tle && no_propagators.cartesian_state);

    const Satellite cartesian = s.clone_cartesian_only();
    EXPECT_FALSE(cartesian.tle || cartesian.sgp4_propagator || cartesian.ephemeris);
    EXPECT_TRUE(cartesian.cartesian_state);
}

TEST(SatelliteRecord, CopyForSpan) {
    const ModifiedJulianDate t0{61190, 0, TimeSystem::UTC};
    const ModifiedJulianDate t1{61190, 3'600'000'000'000, TimeSystem::UTC};
    // A cache of two TEME states from t0 to t1.
    auto cache = std::make_shared<Ephemeris>(Ephemeris::create("x", std::nullopt, leo_state(t0)));
    cache->add_state(leo_state(t1));
    // The cache is built through a non-const pointer, since add_state changes it, and then handed
    // out as a pointer to const, the form in which satellites share it.
    const std::shared_ptr<const Ephemeris> shared = cache;

    Satellite cart = Satellite{}.with_cartesian_state(leo_state());
    cart.ephemeris = shared;
    EXPECT_TRUE(cart.copy_for_span(t0, t1).ephemeris);  // covered: full copy
    // One count past t1, the smallest step outside the cache, so the test pins the end of the span
    // as inclusive.
    const ModifiedJulianDate beyond{61190, 3'600'000'000'001, TimeSystem::UTC};
    EXPECT_FALSE(cart.copy_for_span(t0, beyond).ephemeris);  // not covered: cache-free copy

    Satellite sgp4 = Satellite::from_tle(iss('0'));
    sgp4.ephemeris = shared;
    EXPECT_TRUE(sgp4.copy_for_span(t0, beyond).ephemeris);  // SGP4: always the full copy

    // The same uncovered span that costs the default integrator its cache keeps it under
    // RungeKutta4, so the coverage rule depends on the integrator type as well as on the orbit
    // source.
    Satellite rk4 = cart;
    rk4.integrator.settings.integrator_type = velunor::propagation::IntegratorType::RungeKutta4;
    EXPECT_TRUE(rk4.copy_for_span(t0, beyond).ephemeris);
}

TEST(SatelliteRecord, AssignOrbitFrom) {
    Satellite source = Satellite::from_tle(iss('0'));
    source.cartesian_state = leo_state();
    source.ephemeris = one_state_ephemeris();
    source.mass = 5.0;
    source.drag_area = 6.0;
    source.drag_coefficient = 7.0;
    source.srp_area = 8.0;
    source.srp_coefficient = 9.0;
    // Three tanks against the target's two: masses are matched by position, the target's names "x"
    // and "y" stay, and the third mass has nowhere to go.
    source.tanks = {{"a", 1.0}, {"b", 2.0}, {"c", 3.0}};

    Satellite target;
    target.id = "target";
    target.dry_mass = 40.0;
    target.tanks = {{"x", 10.0}, {"y", 20.0}};
    target.thrusters = {Thruster{"main", {}, 400.0, 300.0}};
    // A working cache belongs to the orbit it was built for, so the target must lose it when its
    // orbit is replaced.
    target.integrator.gj8_cache.emplace();
    target.assign_orbit_from(source);

    EXPECT_EQ(target.id, "target");
    EXPECT_EQ(target.dry_mass, 40.0);
    EXPECT_EQ(target.tle, source.tle);
    EXPECT_TRUE(target.sgp4_propagator);
    EXPECT_EQ(target.cartesian_state, source.cartesian_state);
    EXPECT_EQ(target.ephemeris.get(), source.ephemeris.get());
    EXPECT_EQ(target.physical_properties(), source.physical_properties());
    ASSERT_EQ(target.tanks.size(), 2u);
    EXPECT_EQ(target.tanks[0], (Tank{"x", 1.0}));
    EXPECT_EQ(target.tanks[1], (Tank{"y", 2.0}));
    EXPECT_EQ(target.thrusters.size(), 1u);
    EXPECT_FALSE(target.integrator.gj8_cache);
}

// The dry mass counts once a tank exists: 50 + 30 = 80. Without a tank the result is `mass`, here
// the default 1000, even though a dry mass is set.
TEST(SatelliteRecord, WetMass) {
    Satellite s;
    s.dry_mass = 50.0;
    EXPECT_EQ(s.wet_mass(), 1000.0);  // no tank: the ballistic mass
    s.tanks.push_back({"t", 30.0});
    EXPECT_EQ(s.wet_mass(), 80.0);
    s.tanks[0].mass = 0.0;
    EXPECT_EQ(s.wet_mass(), 50.0);  // empty tanks: the dry mass, not `mass`
}

// Thrust is in newtons, while velocities and accelerations are in km: 1000 N on 1000 kg is 1 m/s²,
// or 0.001 km/s². For the flow rate, 9.80665 N at a specific impulse of 1 s gives exactly 1 kg/s.
TEST(Propulsion, DerivedQuantities) {
    EXPECT_EQ((Thruster{"t", {}, 9.80665, 1.0}).mass_flow_rate(), 1.0);
    EXPECT_EQ((Thruster{"t", {}, 1.0, 300.0}).exhaust_velocity(), 300.0 * 0.00980665);
    EXPECT_EQ((Thruster{"t", {}, 1000.0, 300.0}).acceleration(1000.0), 0.001);
    const Thruster bare{"main", {}, 400.0, 300.0};
    // with_connection returns a copy and leaves `bare` as it was. The fraction 2.5 shows that
    // values above one are stored unchanged.
    const Thruster one = bare.with_connection({"tank", 2.5});
    EXPECT_TRUE(bare.connections.empty());
    ASSERT_EQ(one.connections.size(), 1u);
    EXPECT_EQ(one.connections[0].fraction, 2.5);
}

}  // namespace
