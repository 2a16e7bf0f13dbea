// The observables of one look at a target from an observer. TopocentricElements: right ascension
// and declination of the line of sight (referred to the axes of a frame the surrounding state
// names), slant range and their rates, each optional. HorizonElements: azimuth (from North towards
// East) and elevation in the observer's local horizon frame, with optional range and rates. No
// value is checked, wrapped or normalised.
#pragma once

#include <optional>

#include "core/record_fields.hpp"

namespace velunor::elements {

struct TopocentricElements {
    std::optional<double> range;                 // km
    std::optional<double> range_rate;            // km/s, positive when receding
    std::optional<double> right_ascension;       // rad, from +x towards +y
    std::optional<double> declination;           // rad, towards +z
    std::optional<double> right_ascension_rate;  // rad/s
    std::optional<double> declination_rate;      // rad/s

    bool operator==(const TopocentricElements&) const = default;
};

struct HorizonElements {
    double azimuth = 0.0;    // rad, clockwise from North
    double elevation = 0.0;  // rad, above the local horizontal
    std::optional<double> range;           // km
    std::optional<double> range_rate;      // km/s
    std::optional<double> azimuth_rate;    // rad/s
    std::optional<double> elevation_rate;  // rad/s

    bool operator==(const HorizonElements&) const = default;
};

}  // namespace velunor::elements

template <>
struct velunor::core::RecordFields<velunor::elements::TopocentricElements> {
    using R = velunor::elements::TopocentricElements;
    static constexpr std::string_view name = "TopocentricElements";
    static constexpr std::tuple fields{
        field("range", &R::range, "Slant range from observer to target [km]."),
        field("range_rate", &R::range_rate, "Time derivative of the slant range [km/s]."),
        field("right_ascension", &R::right_ascension, "Right ascension of the line of sight [rad]."),
        field("declination", &R::declination, "Declination of the line of sight [rad]."),
        field("right_ascension_rate", &R::right_ascension_rate, "Time derivative of right ascension [rad/s]."),
        field("declination_rate", &R::declination_rate, "Time derivative of declination [rad/s]."),
    };
};

template <>
struct velunor::core::RecordFields<velunor::elements::HorizonElements> {
    using R = velunor::elements::HorizonElements;
    static constexpr std::string_view name = "HorizonElements";
    static constexpr std::tuple fields{
        field("range", &R::range, "Slant range from observer to target [km]."),
        field("range_rate", &R::range_rate, "Time derivative of the slant range [km/s]."),
        field("azimuth", &R::azimuth, "Azimuth, clockwise from North [rad]."),
        field("elevation", &R::elevation, "Elevation above the local horizontal [rad]."),
        field("azimuth_rate", &R::azimuth_rate, "Time derivative of azimuth [rad/s]."),
        field("elevation_rate", &R::elevation_rate, "Time derivative of elevation [rad/s]."),
    };
};
