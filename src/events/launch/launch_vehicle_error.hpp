// The error of building a launch vehicle or one of its stages.
#pragma once

#include <cstdint>
#include <string>

namespace velunor::events::launch {

enum class LaunchVehicleErrorKind : std::uint8_t {
    StageDryMass = 0,
    TankPropellantMass = 1,
    ThrusterSpecificImpulse = 2,
    ThrusterThrust = 3,
    NoStages = 4,
    PayloadMass = 5,
};

struct LaunchVehicleError {
    LaunchVehicleErrorKind kind;
    double value = 0.0;  // the offending value; not shown for NoStages

    [[nodiscard]] std::string display() const;
};

}  // namespace velunor::events::launch
