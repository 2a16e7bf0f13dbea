/*
 * Simulates what a sensor hosted on a ground station would observe of a satellite, either at one
 * epoch or over a list of epochs. Both calls first look the sensor up by id, then derive the
 * station's Cartesian state from its geodetic position and pass sensor, site and target on to the
 * simulation. Errors come back as text.
 */
#include "objects/ground_station.hpp"

#include <utility>

#include "objects/satellite/observations.hpp"
#include "elements/topocentric_state/simulated_observation.hpp"

namespace velunor::bodies::ground_station {

using core::ReferenceFrame;
using elements::CartesianState;
using estimation::Observation;
using time::ModifiedJulianDate;

// The first sensor with the id wins. The pointer refers into station.sensors, so it is valid only
// while the station lives and that vector is unchanged.
Result<const Sensor*, std::string> hosted_sensor(const GroundStation& station, std::string_view sensor_id) {
    for (const Sensor& sensor : station.sensors) {
        if (sensor.id == sensor_id) return &sensor;
    }
    std::string text = "no sensor with id '";
    text.append(sensor_id).append("' is hosted on this ground station");
    return Err{std::move(text)};
}

Result<Observation, std::string> simulated_observation_at_epoch(const GroundStation& station, Satellite& target,
                                                                std::string_view sensor_id,
                                                                const ModifiedJulianDate& epoch, ReferenceFrame frame,
                                                                std::uint64_t seed) {
    auto sensor = hosted_sensor(station, sensor_id);
    if (!sensor) return Err{std::move(sensor).error()};
    // Site and target are both taken at the same epoch and in the same frame, as the simulation
    // works on the two states together.
    auto site = elements::geodetic::state_at_epoch(station.position, epoch, frame);
    if (!site) return Err{std::move(site).error()};
    auto target_state = target.get_state_at_epoch(epoch, frame);
    // The target reports a structured error, which is flattened to text to fit this result type.
    if (!target_state) return Err{target_state.error().display()};
    return elements::topocentric_state::simulated_observation(**sensor, *site, *target_state, epoch, frame, seed,
                                                              target.id);
}

Result<std::vector<Observation>, std::string> simulated_observations(const GroundStation& station,
                                                                     const Satellite& target,
                                                                     std::string_view sensor_id,
                                                                     std::span<const ModifiedJulianDate> epochs,
                                                                     const SensorConstraints& constraints,
                                                                     std::uint64_t seed) {
    // Looked up once, so an unknown id fails before any epoch is processed.
    auto sensor = hosted_sensor(station, sensor_id);
    if (!sensor) return Err{std::move(sensor).error()};
    const elements::GeodeticPosition& position = station.position;
    // Evaluated per epoch because a site fixed to the rotating Earth moves in TEME. It captures
    // the position by reference, which holds since the station outlives this call.
    auto site_in_teme = [&position](const ModifiedJulianDate& epoch) -> Result<CartesianState, std::string> {
        return elements::geodetic::state_at_epoch(position, epoch, ReferenceFrame::TEME);
    };
    // A sensor on the ground sees nothing below its horizon, whatever the constraints given.
    return satellite::gated_simulations(**sensor, site_in_teme, target, epochs, on_the_ground(constraints), seed);
}

}  // namespace velunor::bodies::ground_station
