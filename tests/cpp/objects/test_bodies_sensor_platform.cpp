// A sensor platform owns its host: every copy of an observer-satellite platform holds its own
// satellite, and assigning another variant releases it.
#include <gtest/gtest.h>

#include "objects/sensor_network/sensor_platform.hpp"

namespace {
namespace test_bodies_sensor_platform {

using velunor::bodies::GroundStation;
using velunor::bodies::Satellite;
using velunor::bodies::SensorPlatform;

TEST(SensorPlatform, CopiesOwnTheirObserver) {
    Satellite observer;
    observer.id = "host";
    const SensorPlatform platform = SensorPlatform::observer_satellite(observer);
    SensorPlatform copy = platform;
    ASSERT_NE(copy.satellite(), nullptr);
    EXPECT_NE(copy.satellite(), platform.satellite());
    EXPECT_EQ(copy.satellite()->id, "host");
    copy = SensorPlatform::ground_station(GroundStation{});
    EXPECT_TRUE(copy.is_ground_station());
    EXPECT_EQ(copy.satellite(), nullptr);
    EXPECT_EQ(platform.satellite()->id, "host");
}

}  // namespace test_bodies_sensor_platform
}  // namespace
