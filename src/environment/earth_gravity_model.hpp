// The Earth gravity models and the constant record that goes with each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "environment/gravity_tables.hpp"
#include "core/variant_text.hpp"
#include "environment/keplerian_type.hpp"

namespace velunor::bodies {

enum class EarthGravityModel : std::uint8_t { EGM96, EGM2008, WGS84 };
VELUNOR_VARIANT_TEXTS(EarthGravityModel, "EGM96", "EGM2008", "WGS84")

// The constants of one Earth model and the coefficient table the field evaluation uses with it.
// WGS84 has no table of its own: it refers to the EGM96 table but carries its own radius and mu,
// so a field evaluated "for WGS84" is the EGM96 field with the EGM96 table's constants.
struct EarthModel {
    const GravityCoefficientTable& gravity_field;
    double equatorial_radius;  // km
    double mu;                 // km^3/s^2
    double j2;                 // unnormalised, positive convention
    double j3;
    double j4;
    double flattening;  // (a - b) / a
};

// The process-wide record of a model (built on first use, once, never freed): EGM96, EGM2008 or
// WGS84. Every call for one model returns the same record.
[[nodiscard]] const EarthModel& earth_model(EarthGravityModel model);

// The WGS 72 record of the mean-element theories (SGP4, PPT3), with the WGS 72 table.
[[nodiscard]] const EarthModel& wgs72_earth_model();

// The gravitational parameter of the theory an element set belongs to: WGS 72 for the Kozai and
// Brouwer GP sets and PPT3, EGM96 for SGP4-XP and osculating states.
[[nodiscard]] double theory_gravity_parameter(elements::KeplerianType type);

}  // namespace velunor::bodies
