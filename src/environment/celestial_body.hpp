// The bodies whose positions and attraction the force models use, with their constants.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/variant_text.hpp"

namespace velunor::bodies {

enum class CelestialBody : std::uint8_t { Earth, Sun, Moon };
VELUNOR_VARIANT_TEXTS(CelestialBody, "Earth", "Sun", "Moon")

// Equatorial radius [km]. The Earth's is the reference radius of the built-in EGM2008 field
// (6378.136, not the WGS84 6378.137); the Sun's and Moon's are constants of their own.
[[nodiscard]] constexpr double equatorial_radius(CelestialBody body) noexcept {
    switch (body) {
        case CelestialBody::Earth: return 6378.136;
        case CelestialBody::Sun: return 695700.0;
        case CelestialBody::Moon: return 1737.4;
    }
    return 6378.136;
}

// Gravitational parameter [km^3/s^2]: the Earth's of the EGM2008 field, the Sun's and Moon's of
// the third-body acceleration.
[[nodiscard]] constexpr double gravitational_parameter(CelestialBody body) noexcept {
    switch (body) {
        case CelestialBody::Earth: return 398600.4415;
        case CelestialBody::Sun: return 132712440041.27942;
        case CelestialBody::Moon: return 4902.80011845755;
    }
    return 398600.4415;
}

}  // namespace velunor::bodies
