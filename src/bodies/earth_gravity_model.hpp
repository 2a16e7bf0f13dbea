// The Earth gravity models and the constant set that goes with each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/variant_text.hpp"

namespace velunor::bodies {

enum class EarthGravityModel : std::uint8_t { EGM96, EGM2008, WGS84 };
VELUNOR_VARIANT_TEXTS(EarthGravityModel, "EGM96", "EGM2008", "WGS84")

// The constants of one model. `coefficient_field` names the degree-and-order-36 coefficient set
// the force models pair with it: WGS84 has no field of its own and uses EGM96's.
struct EarthModelConstants {
    double equatorial_radius;  // km
    double mu;                 // km^3/s^2
    double j2;
    double j3;
    double j4;
    double flattening;
    EarthGravityModel coefficient_field;
};

// The process-wide constant set of a model: one constant table, never copied or rebuilt, so every
// caller refers to the same set.
[[nodiscard]] const EarthModelConstants& earth_model_constants(EarthGravityModel model) noexcept;

}  // namespace velunor::bodies
