// A fixed terrestrial sensor site: a WGS-84 geodetic position hosting sensors, and the seeded
// simulation of what a hosted sensor reports of a satellite. The site is at rest in the Earth-fixed
// frame; its state at any epoch comes from the geodetic position alone. Failures are the texts a
// Python caller sees.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "objects/satellite/satellite.hpp"
#include "elements/sensor.hpp"
#include "elements/sensor_constraints.hpp"
#include "core/reference_frame.hpp"
#include "core/result.hpp"
#include "elements/geodetic.hpp"
#include "elements/observation.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bodies {

struct GroundStation {
    elements::GeodeticPosition position;  // the site, identifier and name included
    std::vector<Sensor> sensors;          // hosted sensors, in insertion order; ids not checked
};

namespace ground_station {

// The first hosted sensor whose id equals `sensor_id` byte for byte, else
// "no sensor with id '<id>' is hosted on this ground station".
[[nodiscard]] Result<const Sensor*, std::string> hosted_sensor(const GroundStation& station,
                                                               std::string_view sensor_id);

// What the hosted sensor `sensor_id` reports of `target` at `epoch` in `frame`, with the noise
// stream of (seed, epoch, sensor id, target id); no visibility gate. The target answers through its
// mutable dispatcher (a cached ephemeris covering the epoch first). Texts: unknown sensor, the
// site's change of frame, the dispatcher's display text and those of the simulation.
[[nodiscard]] Result<estimation::Observation, std::string> simulated_observation_at_epoch(
    const GroundStation& station, bodies::Satellite& target, std::string_view sensor_id,
    const time::ModifiedJulianDate& epoch, core::ReferenceFrame frame, std::uint64_t seed);

// The simulation at every epoch, in the given order, in TEME, that passes `constraints`: the site
// carried into TEME, the target read from its cached ephemeris (never propagated; a stored state in
// another frame is carried into TEME first). The sensor is found before any epoch is looked at;
// the first failure discards everything.
[[nodiscard]] Result<std::vector<estimation::Observation>, std::string> simulated_observations(
    const GroundStation& station, const bodies::Satellite& target, std::string_view sensor_id,
    std::span<const time::ModifiedJulianDate> epochs, const SensorConstraints& constraints, std::uint64_t seed);

}  // namespace ground_station
}  // namespace velunor::bodies
