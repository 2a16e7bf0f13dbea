// The angular separations between a boresight and the directions to the Earth's, the Sun's and the
// Moon's centres, as seen from the observing object. A result record; it computes nothing.
#pragma once

#include "core/record_fields.hpp"

namespace velunor::elements {

// Angles [rad], 0..π as the library produces them; any values as given.
struct BoreToBodyAngles {
    double earth_angle = 0.0;
    double sun_angle = 0.0;
    double moon_angle = 0.0;
};

}  // namespace velunor::elements

template <>
struct velunor::core::RecordFields<velunor::elements::BoreToBodyAngles> {
    using R = velunor::elements::BoreToBodyAngles;
    static constexpr std::string_view name = "BoreToBodyAngles";
    static constexpr std::tuple fields{
        field("earth_angle", &R::earth_angle, "Angle from the boresight to the Earth's centre [rad; 0..π]."),
        field("sun_angle", &R::sun_angle, "Angle from the boresight to the Sun's centre [rad; 0..π]."),
        field("moon_angle", &R::moon_angle, "Angle from the boresight to the Moon's centre [rad; 0..π]."),
    };
};
