// The values a two-line element set can hold: each field's range, shared by the line reader and
// by every other way an element set is built from numbers, so that nothing enters a record that
// the lines could not carry back.
#pragma once

#include <cmath>
#include <optional>
#include <string_view>

namespace velunor::elements {

// The numeric fields of an element set, in the units of the lines (degrees, rev/day, ...).
// The exponent fields (mean motion dot dot, b term, agom) share one range.
enum class TLEField {
    EpochDayOfYear,
    Inclination,
    AscendingNode,
    Eccentricity,
    ArgumentOfPeriapsis,
    MeanAnomaly,
    MeanMotion,
    MeanMotionDot,
    ExponentTerm,
    Outgassing,
};

// What a value of the field must be, when the value is not that: "a finite number" for NaN and
// infinities, else the field's range. Nothing when the value fits.
//
// The physical ranges: inclination [0, 180] degrees, the other angles [0, 360), eccentricity
// [0, 1), mean motion above 0. The remaining bounds are the reach of the field's columns, so a
// value read or built here is written back unchanged: the mean motion has two integer digits and
// eight decimals (NN.NNNNNNNN; a smaller positive value would be written as 0, or give an axis
// too large for a double), the first derivative is the published ±.NNNNNNNN, the implied-decimal form tops
// out at 0.99999e+9, the day of year lies below 367 (366.x, which rounding of a year's last
// instant can give, still reads; 367 and above would run into a later year) and the type-6 outgassing term is written with five
// decimals in eight columns.
[[nodiscard]] inline std::optional<std::string_view> tle_range_violation(TLEField field, double value) noexcept {
    if (!std::isfinite(value)) return "a finite number";
    switch (field) {
        case TLEField::EpochDayOfYear:
            if (value >= 1.0 && value < 367.0) return std::nullopt;
            return "within [1, 367)";
        case TLEField::Inclination:
            if (value >= 0.0 && value <= 180.0) return std::nullopt;
            return "within [0, 180] degrees";
        case TLEField::AscendingNode:
        case TLEField::ArgumentOfPeriapsis:
        case TLEField::MeanAnomaly:
            if (value >= 0.0 && value < 360.0) return std::nullopt;
            return "within [0, 360) degrees";
        case TLEField::Eccentricity:
            if (value >= 0.0 && value < 1.0) return std::nullopt;
            return "within [0, 1)";
        case TLEField::MeanMotion:
            if (value >= 1e-8 && value < 100.0) return std::nullopt;
            return "within [0.00000001, 100) rev/day";
        case TLEField::MeanMotionDot:
            if (value > -1.0 && value < 1.0) return std::nullopt;
            return "within (-1, 1) rev/day^2";
        case TLEField::ExponentTerm:
            if (value > -1e9 && value < 1e9) return std::nullopt;
            return "within (-1e9, 1e9)";
        case TLEField::Outgassing:
            if (value > -10.0 && value < 100.0) return std::nullopt;
            return "within (-10, 100)";
    }
    return std::nullopt;
}

}  // namespace velunor::elements
