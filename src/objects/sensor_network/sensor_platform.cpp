/*
 * Builds, deep-copies and reads the two-way host variant of a sensor platform. A station sits
 * inline and a satellite behind a unique pointer, so both copy operations go through one helper
 * that clones the satellite.
 */
#include "objects/sensor_network/sensor_platform.hpp"

#include <utility>

namespace velunor::bodies {

SensorPlatform SensorPlatform::ground_station(GroundStation station) {
    return SensorPlatform{Host{std::move(station)}};
}

SensorPlatform SensorPlatform::observer_satellite(Satellite satellite) {
    return SensorPlatform{Host{std::make_unique<const Satellite>(std::move(satellite))}};
}

SensorPlatform::Host SensorPlatform::copy_of(const Host& host) {
    if (const auto* station = std::get_if<GroundStation>(&host)) return Host{*station};
    return Host{std::make_unique<const Satellite>(std::get<1>(host)->clone())};
}

SensorPlatform::SensorPlatform(const SensorPlatform& other) : host_(copy_of(other.host_)) {}

SensorPlatform& SensorPlatform::operator=(const SensorPlatform& other) {
    // The copy is complete before host_ changes, so a throw while cloning leaves this platform as
    // it was.
    if (this != &other) host_ = copy_of(other.host_);
    return *this;
}

// A moved-from satellite platform keeps index 1 but holds a null pointer, so nullptr does not
// prove a ground station.
const Satellite* SensorPlatform::satellite() const noexcept {
    const auto* held = std::get_if<std::unique_ptr<const Satellite>>(&host_);
    return held ? held->get() : nullptr;
}

std::string_view variant_name(const SensorPlatform& platform) noexcept {
    return platform.is_ground_station() ? "GroundStation" : "ObserverSatellite";
}

}  // namespace velunor::bodies
