// Gated simulated observations read the target from its cached ephemeris: a cache kept in another
// frame is carried into TEME before the line of sight is formed, so it sees exactly what a TEME
// cache of the same state sees.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "objects/satellite/observations.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "frames_fixtures.hpp"

namespace {
namespace test_bodies_satellite_observations {

using velunor::bodies::Satellite;
using velunor::bodies::Sensor;
using velunor::core::ReferenceFrame;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::elements::Ephemeris;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSystem;

const ModifiedJulianDate kEpoch{57750, 0, TimeSystem::UTC};  // inside the fixture tables

CartesianState state(CartesianVector position, CartesianVector velocity, ReferenceFrame frame) {
    CartesianState s;
    s.epoch = kEpoch;
    s.position = position;
    s.velocity = velocity;
    s.reference_frame = frame;
    return s;
}

Satellite target_with_cache(const CartesianState& cached) {
    Satellite target;
    target.id = "target";
    target.ephemeris = std::make_shared<const Ephemeris>(Ephemeris::create("target", std::nullopt, cached));
    return target;
}

TEST(SimulatedObservations, ACacheInAnotherFrameIsCarriedIntoTeme) {
    ASSERT_TRUE(velunor::testing::load_fixture_tables());
    Sensor sensor;
    sensor.id = "cam";
    sensor.angular_noise = 0.0;
    sensor.range_noise = 0.0;
    // Asked at its own epoch, the host answers with its Cartesian state without integrating.
    Satellite host =
        Satellite{}.with_cartesian_state(state({{7000.0, 0.0, 0.0}}, {{0.0, 7.5, 0.0}}, ReferenceFrame::TEME));
    host.id = "host";
    host.sensors.push_back(sensor);

    const CartesianState j2000 = state({{0.0, 42164.0, 500.0}}, {{-3.07, 0.0, 0.0}}, ReferenceFrame::J2000);
    auto teme = velunor::elements::to_reference_frame(j2000, ReferenceFrame::TEME,
                                                      velunor::frames::PerformancePriority::Balanced);
    ASSERT_TRUE(teme) << teme.error();
    const std::vector<ModifiedJulianDate> epochs{kEpoch};

    auto from_j2000 = velunor::bodies::satellite::simulated_observations(host, target_with_cache(j2000), "cam", epochs,
                                                                         {}, 5);
    auto from_teme =
        velunor::bodies::satellite::simulated_observations(host, target_with_cache(*teme), "cam", epochs, {}, 5);
    ASSERT_TRUE(from_j2000) << from_j2000.error();
    ASSERT_TRUE(from_teme) << from_teme.error();
    ASSERT_EQ(from_j2000->size(), 1u);
    ASSERT_EQ(from_teme->size(), 1u);
    EXPECT_EQ((*from_j2000)[0].topocentric_state.elements, (*from_teme)[0].topocentric_state.elements);
    EXPECT_EQ((*from_j2000)[0].topocentric_state.reference_frame, ReferenceFrame::TEME);
    // The axes differ by tens of arcseconds at this date: mixing them would move the angles.
    EXPECT_NE(teme->position, j2000.position);
}

}  // namespace test_bodies_satellite_observations
}  // namespace
