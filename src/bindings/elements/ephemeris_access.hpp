// The sensor-access methods of the Python class Ephemeris: the host's windows to a target with the
// boresight tracking another ephemeris, fixed in the host's local horizon frame, or fixed in
// inertial space. Each runs one grid and one sweep with the interpreter lock released.
#pragma once

#include <string>

#include "bindings/bodies/sensor_constraints_class.hpp"
#include "bindings/elements/ephemeris_object.hpp"
#include "bindings/elements/observation_elements_class.hpp"
#include "bindings/events/events_classes.hpp"
#include "elements/sensor_constraints.hpp"
#include "core/result.hpp"
#include "elements/topocentric_state/topocentric_elements.hpp"
#include "elements/sensor_access.hpp"

namespace velunor::bindings::ephemeris_access {

[[nodiscard]] Result<events::SensorAccessReport, std::string> get_target_sensor_access(
    const EphemerisObject& self, const EphemerisObject& primary_target, const EphemerisObject& secondary_target,
    bodies::SensorConstraints constraints);
[[nodiscard]] Result<events::SensorAccessReport, std::string> get_horizon_sensor_access(
    const EphemerisObject& self, elements::HorizonElements bore, const EphemerisObject& target,
    bodies::SensorConstraints constraints);
[[nodiscard]] Result<events::SensorAccessReport, std::string> get_inertial_sensor_access(
    const EphemerisObject& self, elements::TopocentricElements bore, const EphemerisObject& target,
    bodies::SensorConstraints constraints);

extern const char* const kTargetDoc;
extern const char* const kHorizonDoc;
extern const char* const kInertialDoc;

}  // namespace velunor::bindings::ephemeris_access
