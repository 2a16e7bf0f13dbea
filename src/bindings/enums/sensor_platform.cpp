// The Python class `SensorPlatform` of velunor.enums: the host of a sensor, carrying a copy of it.
// Every host it hands out is a fresh copy; the embedded one is never reachable from Python.
#include <optional>

#include "bindings/bodies/ground_station_class.hpp"
#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/sensor_platform.hpp"

namespace velunor::bindings {

using bodies::SensorPlatform;

// Wraps a sensor's host, either a ground station or a satellite, as a Python class with two
// factories, two kind tests and two getters. Data is copied on the way in and again on the way
// out, so a later change to the caller's object does not reach the platform. There is no attribute
// list, because a platform cannot exist without a host to put in it.
template <>
struct EnumInfo<SensorPlatform> {
    static constexpr const char* name = "SensorPlatform";
    static constexpr const char* doc = "";
    // Codes 0 and 1 are spelled out in get_value_doc below, so the order of the two kinds is
    // visible to Python callers.
    static constexpr EnumCode code = EnumCode::Index;
    static constexpr EnumComparison comparison = EnumComparison::Identity;
    static constexpr EnumHash hash = EnumHash::None;
    static constexpr const char* get_value_doc = "Returns 0 for GroundStation, 1 for ObserverSatellite.";
};

namespace {
namespace enums_sensor_platform_local {

SensorPlatform from_station(const bodies::GroundStation& station) { return SensorPlatform::ground_station(station); }
// The satellite is duplicated with an explicit clone() before it is handed over, so the platform
// gets its own object and the caller's reference is only read.
SensorPlatform from_satellite(const bodies::Satellite& satellite) {
    return SensorPlatform::observer_satellite(satellite.clone());
}

bool is_ground_station(const SensorPlatform& platform) { return platform.is_ground_station(); }
bool is_observer_satellite(const SensorPlatform& platform) { return platform.is_observer_satellite(); }

// station() gives a pointer that is null for the other kind of host. Dereferencing it into the
// optional copies the station, so the result does not depend on the platform staying alive.
std::optional<bodies::GroundStation> get_ground_station(const SensorPlatform& platform) {
    if (const auto* station = platform.station()) return *station;
    return std::nullopt;
}

// Mirrors get_ground_station(), but goes through clone() as from_satellite() does. For a ground
// station the pointer is null and the empty optional reaches Python as None.
std::optional<bodies::Satellite> get_observer_satellite(const SensorPlatform& platform) {
    if (const auto* satellite = platform.satellite()) return satellite->clone();
    return std::nullopt;
}

}  // namespace enums_sensor_platform_local
}  // namespace

const ClassTypeSpec& ClassInfo<SensorPlatform>::spec() {
    using B = Bind<SensorPlatform>;
    return enum_spec<SensorPlatform>({
        B::static_method<&enums_sensor_platform_local::from_station, "GroundStation(station)">(
            R"doc(Returns the ground-station platform holding a copy of `station`.

Args:
    station (GroundStation): the host station.)doc"),
        B::static_method<&enums_sensor_platform_local::from_satellite, "ObserverSatellite(satellite)">(
            R"doc(Returns the observer-satellite platform holding a copy of `satellite`.

Args:
    satellite (Satellite): the host satellite.

Raises:
    RuntimeError: "Already mutably borrowed" when another thread is changing a Satellite passed here at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc"),
        B::method<&enums_sensor_platform_local::is_ground_station, "is_ground_station($self)">(
            "Returns True for a ground-station platform."),
        B::method<&enums_sensor_platform_local::is_observer_satellite, "is_observer_satellite($self)">(
            "Returns True for an observer-satellite platform."),
        B::method<&enums_sensor_platform_local::get_ground_station, "get_ground_station($self)">(
            "Returns a new copy of the host station, or None for an observer satellite."),
        B::method<&enums_sensor_platform_local::get_observer_satellite, "get_observer_satellite($self)">(
            "Returns a new copy of the host satellite, or None for a ground station."),
    });
}

}  // namespace velunor::bindings
