// Observations built from the maker's observation payloads: the sensor's noises and their defaults,
// the elements each form carries, the site in TEME, the second site of bistatic and DOA records,
// and the two failures (an epoch that does not parse, a site that cannot reach TEME).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "elements/geodetic.hpp"
#include "elements/topocentric_state/tamro_observation.hpp"
#include "frames_fixtures.hpp"
#include "eop/calendar.hpp"

namespace velunor::elements {
namespace {
namespace test_elements_tamro_observations {

using core::ReferenceFrame;
using namespace topocentric_state;

// 6 h 56 min 40 s is 21600 + 3360 + 40 = 25000 s. The base records and the expected sites share
// this text, so epochs and origin states can be compared for exact equality.
constexpr const char* kEpochText = "2016-12-23T06:56:40Z";  // MJD 57745 + 25000 s, inside tests/data/eop

// The Earth-orientation tables are loaded before each test body, because both the conversions
// under test and the expected values from site() rotate between ITRF and TEME. A failed load stops
// the test in SetUp, before site() could dereference a failed conversion.
class TamroObservations : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(testing::load_fixture_tables()); }

    // The site (degrees, km) at rest in ITRF, carried into TEME.
    static CartesianState site(double lat_deg, double lon_deg, double alt_km) {
        // CartesianVector{} is given as a velocity of zero, which is not the same as no velocity:
        // a site at rest on the turning Earth still moves in TEME, and the expected origin state
        // has to include that motion.
        const CartesianState fixed{*time::from_iso(kEpochText),
                                   geodetic::geodetic_to_earth_fixed(lat_deg * DEG_TO_RAD, lon_deg * DEG_TO_RAD, alt_km),
                                   CartesianVector{}, std::nullopt, ReferenceFrame::ITRF};
        // The result is dereferenced unchecked, which holds only while the tables are loaded and
        // kEpochText lies inside them. The Balanced priority matters as well, since the tests
        // compare whole states with ==.
        return *to_reference_frame(fixed, ReferenceFrame::TEME, frames::PerformancePriority::Balanced);
    }
};

// A complete, valid record with both angles and their noise but no rates. Tests take a copy and
// change the one field they are about, so a new default here changes the expectations in several
// tests.
schemas::TamroOpticalObservation optical() {
    schemas::TamroOpticalObservation r;
    r.id = "obs-1";
    r.telescope_id = "scope-9";
    r.epoch = kEpochText;
    r.satellite_id = "25544";
    r.right_ascension = 180.0;
    r.declination = -30.0;
    r.angular_noise = 0.001;
    r.sensor_latitude = 32.9;
    r.sensor_longitude = -105.5;
    r.sensor_altitude = 2.2;
    r.visual_magnitude = 9.5;  // ignored
    return r;
}

// The base record carries a site but no measurement and no noise. Whatever appears in a result
// therefore comes from what a test adds or from a default.
schemas::TamroRadarObservation radar() {
    schemas::TamroRadarObservation r;
    r.id = "radar-1";
    r.antenna_id = "dish-2";
    r.epoch = kEpochText;
    r.sensor_latitude = -35.4;
    r.sensor_longitude = 149.0;
    r.sensor_altitude = 0.7;
    return r;
}

TEST_F(TamroObservations, Optical) {
    const auto o = from_tamro_optical_observation(optical());
    ASSERT_TRUE(o.ok()) << o.error();
    EXPECT_EQ(o->id, "obs-1");
    EXPECT_EQ(o->observed_satellite_id, "25544");
    // Each operand is an optional, so this one line demands that all four are empty. The magnitude
    // of 9.5 in the record must not come through.
    EXPECT_FALSE(o->expected_satellite_id || o->visual_magnitude || o->radar_cross_section || o->signal_measurement);
    EXPECT_TRUE(o->light_time_correction);
    const TopocentricElements& e = o->topocentric_state.elements;
    // The third and fourth members are right ascension and declination in radians: 180 degrees
    // gives pi and -30 degrees gives -pi/6. The other four stay empty instead of becoming zero,
    // which would read as a measured value.
    EXPECT_EQ(e, (TopocentricElements{std::nullopt, std::nullopt, std::numbers::pi, -std::numbers::pi / 6,
                                      std::nullopt, std::nullopt}));
    EXPECT_EQ(o->sensor.id, "scope-9");
    // 0.001 degrees x pi/180 = 1.7453e-5 rad, compared to the last bit.
    EXPECT_EQ(o->sensor.angular_noise, 1.7453292519943296e-5);
    EXPECT_FALSE(o->sensor.angular_rate_noise || o->sensor.range_noise || o->sensor.range_rate_noise ||
                 o->sensor.tdoa_noise || o->sensor.fdoa_noise || o->sensor.name || o->sensor.angular_resolution);
    EXPECT_EQ(o->sensor.constraints, bodies::SensorConstraints{});
    EXPECT_EQ(o->topocentric_state.reference_frame, ReferenceFrame::TEME);
    EXPECT_EQ(o->topocentric_state.epoch, *time::from_iso(kEpochText));
    EXPECT_EQ(o->topocentric_state.origin_state, site(32.9, -105.5, 2.2));

    // Rates in degrees per second; the same record twice gives the same identifier.
    auto with_rates = optical();
    // Only one of the two rates is set, to show that each is carried on its own: the declination
    // rate below must stay empty.
    with_rates.right_ascension_rate = 0.01;
    with_rates.angular_rate_noise = 0.002;
    const auto r = from_tamro_optical_observation(with_rates);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->topocentric_state.elements.right_ascension_rate, 0.01 * DEG_TO_RAD);
    EXPECT_FALSE(r->topocentric_state.elements.declination_rate);
    EXPECT_EQ(r->sensor.angular_rate_noise, 0.002 * DEG_TO_RAD);
    EXPECT_EQ(r->id, o->id);
}

TEST_F(TamroObservations, RadarNoiseDefaults) {
    // The three optionals are the expected sensor noises in the sensor's units, so the angular one
    // is in radians while the record's is in degrees. An empty optional means that no noise may be
    // set.
    struct Case {
        const char* name;
        schemas::TamroRadarObservation record;
        std::optional<double> angular, range, range_rate;
    };
    // Each row starts from a fresh radar() and applies its own edit, so the table shows just what
    // differs and no row can affect another.
    auto with = [](auto edit) {
        schemas::TamroRadarObservation r = radar();
        edit(r);
        return r;
    };
    // A default noise appears only beside a measurement of its kind: 0.1 for range, 0.001 for
    // range rate and 0.0005 degrees (8.7266e-6 rad) for an angle, where declination alone is
    // enough. A reported zero is kept as zero, even with no range measured, and is not taken for
    // an absent value.
    const Case cases[] = {
        {"range only", with([](auto& r) { r.range = 1000.0; }), std::nullopt, 0.1, std::nullopt},
        {"declination only", with([](auto& r) { r.declination = 10.0; }), 8.726646259971648e-6, std::nullopt,
         std::nullopt},
        {"reported zero range noise", with([](auto& r) { r.range_noise = 0.0; }), std::nullopt, 0.0, std::nullopt},
        {"range rate", with([](auto& r) { r.range_rate = -1.5; }), std::nullopt, std::nullopt, 0.001},
        {"reported noises win",
         with([](auto& r) {
             r.right_ascension = 1.0;
             r.angular_noise = 0.01;
             r.range = 5.0;
             r.range_noise = 0.02;
             r.range_rate = 1.0;
             r.range_rate_noise = 3e-4;
         }),
         0.01 * DEG_TO_RAD, 0.02, 3e-4},
        {"nothing measured", radar(), std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto o = from_tamro_radar_observation(c.record);
        ASSERT_TRUE(o.ok()) << o.error();
        EXPECT_EQ(o->sensor.id, "dish-2");
        // Optionals are compared whole, so an empty expectation matches only an empty noise and
        // never 0.0.
        EXPECT_EQ(o->sensor.angular_noise, c.angular);
        EXPECT_EQ(o->sensor.range_noise, c.range);
        EXPECT_EQ(o->sensor.range_rate_noise, c.range_rate);
        EXPECT_EQ(o->topocentric_state.elements.range, c.record.range);
        EXPECT_EQ(o->topocentric_state.elements.range_rate, c.record.range_rate);
        // The conversion to radians is applied only when a declination exists; an absent one must
        // stay absent.
        EXPECT_EQ(o->topocentric_state.elements.declination,
                  c.record.declination ? std::optional<double>(*c.record.declination * DEG_TO_RAD) : std::nullopt);
        EXPECT_FALSE(o->signal_measurement);
    }
}

TEST_F(TamroObservations, RadarSecondSiteOnlyWithAllThreeCoordinates) {
    auto record = radar();
    record.range = 2500.0;
    record.secondary_sensor_latitude = -31.0;
    // Two of the three coordinates do not make a second site, so the record is still read as
    // monostatic, without an error.
    record.secondary_sensor_longitude = 136.0;
    const auto monostatic = from_tamro_radar_observation(record);
    ASSERT_TRUE(monostatic.ok());
    EXPECT_FALSE(monostatic->signal_measurement);

    // The altitude completes the second site, and the same record now yields a signal measurement.
    record.secondary_sensor_altitude = 0.1;
    const auto bistatic = from_tamro_radar_observation(record);
    ASSERT_TRUE(bistatic.ok());
    ASSERT_TRUE(bistatic->signal_measurement);
    EXPECT_EQ(bistatic->signal_measurement->second_origin_state, site(-31.0, 136.0, 0.1));
    // A bistatic radar record brings a second site but none of the signal quantities, so these
    // remain empty while the range stays among the topocentric elements.
    EXPECT_FALSE(bistatic->signal_measurement->tdoa || bistatic->signal_measurement->fdoa ||
                 bistatic->signal_measurement->transmission_frequency);
    EXPECT_EQ(bistatic->topocentric_state.elements.range, 2500.0);
}

TEST_F(TamroObservations, DoaAndRf) {
    schemas::TamroDoaObservation doa;
    doa.id = "doa-1";
    doa.primary_antenna_id = "ant-a";
    doa.secondary_antenna_id = "ant-b";
    doa.epoch = kEpochText;
    doa.tdoa = 1.25e-4;
    doa.tdoa_noise = 1e-8;
    doa.frequency = 2.2e9;
    doa.primary_sensor_latitude = 51.0;
    doa.primary_sensor_longitude = -1.0;
    doa.primary_sensor_altitude = 0.1;
    doa.secondary_sensor_latitude = 48.0;
    doa.secondary_sensor_longitude = 11.0;
    doa.secondary_sensor_altitude = 0.5;
    const auto d = from_tamro_doa_observation(doa);
    ASSERT_TRUE(d.ok()) << d.error();
    // A DOA record fills none of the topocentric elements; its measurement sits in
    // signal_measurement with the second antenna's site.
    EXPECT_EQ(d->topocentric_state.elements, TopocentricElements{});
    EXPECT_EQ(d->sensor.id, "ant-a");
    EXPECT_EQ(d->sensor.tdoa_noise, 1e-8);
    EXPECT_FALSE(d->sensor.fdoa_noise || d->sensor.angular_noise || d->sensor.range_rate_noise);
    ASSERT_TRUE(d->signal_measurement);
    // The members are the second site, TDOA, FDOA and frequency in that order. FDOA was not
    // reported and must stay empty.
    EXPECT_EQ(*d->signal_measurement,
              (estimation::SignalMeasurement{site(48.0, 11.0, 0.5), 1.25e-4, std::nullopt, 2.2e9}));
    EXPECT_EQ(d->topocentric_state.origin_state, site(51.0, -1.0, 0.1));

    schemas::TamroRfObservation rf;
    rf.id = "rf-1";
    rf.antenna_id = "rf-ant";
    rf.epoch = kEpochText;
    rf.frequency = 8.4e9;  // ignored
    const auto bare = from_tamro_rf_observation(rf);
    ASSERT_TRUE(bare.ok());
    EXPECT_EQ(bare->topocentric_state.elements, TopocentricElements{});
    // Without a range rate there is no range-rate noise either. Once the rate is set below, the
    // same default of 0.001 as for radar appears.
    EXPECT_EQ(bare->sensor.range_rate_noise, std::nullopt);
    rf.range_rate = 0.75;
    const auto measured = from_tamro_rf_observation(rf);
    ASSERT_TRUE(measured.ok());
    EXPECT_EQ(measured->topocentric_state.elements.range_rate, 0.75);
    EXPECT_EQ(measured->sensor.range_rate_noise, 0.001);
}

TEST_F(TamroObservations, Failures) {
    auto bad_epoch = optical();
    // Month 13 has the right shape but names no date, so the parser itself must refuse it. Its
    // display text has to come through unchanged.
    bad_epoch.epoch = "2016-13-23T06:56:40Z";
    const auto parse = from_tamro_optical_observation(bad_epoch);
    ASSERT_FALSE(parse.ok());
    EXPECT_EQ(parse.error(), time::from_iso("2016-13-23T06:56:40Z").error().display());

    // Far outside the Earth-orientation excerpt the site cannot be carried into TEME.
    auto far = radar();
    far.epoch = "1900-01-01T00:00:00Z";
    const auto conversion = from_tamro_radar_observation(far);
    // The position is arbitrary and differs from the radar's site. The error is still expected to
    // be equal, so it must depend on the epoch and not on where the site lies.
    const CartesianState fixed{*time::from_iso(far.epoch), {{6000.0, 0.0, 0.0}}, CartesianVector{}, std::nullopt,
                               ReferenceFrame::ITRF};
    const auto expected = to_reference_frame(fixed, ReferenceFrame::TEME, frames::PerformancePriority::Balanced);
    ASSERT_FALSE(expected.ok());
    ASSERT_FALSE(conversion.ok());
    EXPECT_EQ(conversion.error(), expected.error());
}

}  // namespace test_elements_tamro_observations
}  // namespace
}  // namespace velunor::elements
