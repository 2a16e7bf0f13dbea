// A ground station's gated simulations read the target from its cached ephemeris: a cache kept in
// another frame is carried into TEME before the line of sight is formed.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "objects/ground_station.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "elements/geodetic.hpp"
#include "frames_fixtures.hpp"

namespace {
namespace test_bodies_ground_station {

using velunor::bodies::GroundStation;
using velunor::bodies::Satellite;
using velunor::core::ReferenceFrame;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::elements::Ephemeris;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSystem;

const ModifiedJulianDate kEpoch{57750, 0, TimeSystem::UTC};  // inside the fixture tables

// Builds a target whose cached ephemeris starts from the one given state, in whatever frame that
// state carries; the frame is what the test varies.
Satellite target_with_cache(const CartesianState& cached) {
    Satellite target;
    target.id = "target";
    target.ephemeris = std::make_shared<const Ephemeris>(Ephemeris::create("target", std::nullopt, cached));
    return target;
}

// The same physical target is simulated twice, once cached in J2000 and once in TEME. The two
// results are compared with each other, so no outside reference value is needed.
TEST(GroundStationSimulations, ACacheInAnotherFrameIsCarriedIntoTeme) {
    // The frame changes below need Earth-orientation data, so the test stops here if the tables do
    // not load.
    ASSERT_TRUE(velunor::testing::load_fixture_tables());
    GroundStation station;
    station.position.latitude = 0.2;
    station.position.longitude = 1.1;
    velunor::bodies::Sensor sensor;
    sensor.id = "cam";
    // With zero noise in angle and range, the two observations can be compared for exact equality.
    sensor.angular_noise = 0.0;
    sensor.range_noise = 0.0;
    station.sensors.push_back(sensor);

    // A target straight above the site (a ground sensor sees nothing below its horizon).
    auto site = velunor::elements::geodetic::state_at_epoch(station.position, kEpoch, ReferenceFrame::J2000);
    ASSERT_TRUE(site) << site.error();
    CartesianState j2000;
    j2000.epoch = kEpoch;
    // Scaling the Earth-centred site vector by 4 keeps its direction and puts the target about
    // three Earth radii above the station.
    j2000.position = CartesianVector{{4.0 * site->position.inner[0], 4.0 * site->position.inner[1],
                                      4.0 * site->position.inner[2]}};
    j2000.velocity = CartesianVector{{-2.0, 1.5, 0.1}};
    j2000.reference_frame = ReferenceFrame::J2000;
    auto teme = velunor::elements::to_reference_frame(j2000, ReferenceFrame::TEME,
                                                      velunor::frames::PerformancePriority::Balanced);
    ASSERT_TRUE(teme) << teme.error();
    const std::vector<ModifiedJulianDate> epochs{kEpoch};

    namespace gs = velunor::bodies::ground_station;
    // Station, sensor, epochs and the remaining arguments match in both calls; only the frame of
    // the cache differs.
    auto from_j2000 = gs::simulated_observations(station, target_with_cache(j2000), "cam", epochs, {}, 5);
    auto from_teme = gs::simulated_observations(station, target_with_cache(*teme), "cam", epochs, {}, 5);
    ASSERT_TRUE(from_j2000) << from_j2000.error();
    ASSERT_TRUE(from_teme) << from_teme.error();
    // The size is checked before element 0 is read below.
    ASSERT_EQ(from_j2000->size(), 1u);
    ASSERT_EQ(from_teme->size(), 1u);
    // Exact equality: the conversion inside the simulation has to reproduce the doubles of the
    // Balanced conversion made above.
    EXPECT_EQ((*from_j2000)[0].topocentric_state.elements, (*from_teme)[0].topocentric_state.elements);
    // Keeps the comparison meaningful: if both frames gave the same position, it would pass even
    // with no conversion done.
    EXPECT_NE(teme->position, j2000.position);
}

}  // namespace test_bodies_ground_station
}  // namespace
