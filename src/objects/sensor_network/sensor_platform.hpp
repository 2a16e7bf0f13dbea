// The host that carries a sensor: a fixed ground station or an orbiting observer satellite. The
// platform owns its host; the satellite, much larger than a station, lives in its own heap
// allocation. Copies are deep: every copy of a platform holds its own host.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <variant>

#include "objects/ground_station.hpp"
#include "objects/satellite/satellite.hpp"

namespace velunor::bodies {

class SensorPlatform {
public:
    [[nodiscard]] static SensorPlatform ground_station(GroundStation station);
    [[nodiscard]] static SensorPlatform observer_satellite(Satellite satellite);

    SensorPlatform(const SensorPlatform& other);
    SensorPlatform& operator=(const SensorPlatform& other);
    SensorPlatform(SensorPlatform&&) noexcept = default;
    SensorPlatform& operator=(SensorPlatform&&) noexcept = default;
    ~SensorPlatform() = default;

    // 0 for a ground station, 1 for an observer satellite.
    [[nodiscard]] std::size_t index() const noexcept { return host_.index(); }
    [[nodiscard]] bool is_ground_station() const noexcept { return host_.index() == 0; }
    [[nodiscard]] bool is_observer_satellite() const noexcept { return host_.index() == 1; }
    // The embedded host, or nullptr for the other variant.
    [[nodiscard]] const GroundStation* station() const noexcept { return std::get_if<GroundStation>(&host_); }
    [[nodiscard]] const Satellite* satellite() const noexcept;

private:
    using Host = std::variant<GroundStation, std::unique_ptr<const Satellite>>;
    explicit SensorPlatform(Host host) : host_(std::move(host)) {}
    [[nodiscard]] static Host copy_of(const Host& host);

    Host host_;
};

// "GroundStation" or "ObserverSatellite".
[[nodiscard]] std::string_view variant_name(const SensorPlatform& platform) noexcept;

}  // namespace velunor::bodies
