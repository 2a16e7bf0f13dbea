// Checks shared by the element records of `velunor.elements` where their values enter from Python:
// the components of a vector and the shape of an orbit (the sign of the semi-major axis goes with
// the eccentricity: a closed orbit has a > 0 and e < 1, a hyperbolic one a < 0 and e > 1; a = 0,
// a parabola and the mixed signs describe nothing).
#pragma once

#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "bindings/glue/checked_values.hpp"
#include "core/float_text.hpp"
#include "core/result.hpp"

namespace velunor::bindings::element_checks {

// Each component finite, refused naming the argument.
[[nodiscard]] inline Status<std::string> finite_components(std::string_view name, const std::array<double, 3>& v) {
    return check_value<ValueRule::Finite>(name, v);
}

// The semi-major axis and the eccentricity `eccentricity_name` (already finite and >= 0) of one
// orbit: a > 0 with e < 1, or a < 0 with e > 1.
[[nodiscard]] inline Status<std::string> orbit_shape(double semi_major_axis, double eccentricity,
                                                     std::string_view eccentricity_name = "eccentricity") {
    if ((semi_major_axis > 0.0 && eccentricity < 1.0) || (semi_major_axis < 0.0 && eccentricity > 1.0)) {
        return Unit{};
    }
    std::string out = "semi_major_axis and ";
    out += eccentricity_name;
    out += " must describe an orbit (semi_major_axis > 0 with eccentricity < 1, or semi_major_axis < 0 with "
           "eccentricity > 1); got semi_major_axis=";
    core::append_float_display(out, semi_major_axis);
    out += ", eccentricity=";
    core::append_float_display(out, eccentricity);
    return Err{std::move(out)};
}

// The semi-major axis and eccentricity (already finite, e >= 0) of a closed orbit: a > 0 with
// e < 1. For the records that hold only bound orbits, whose text must not offer the hyperbolic
// pair that `orbit_shape` accepts.
[[nodiscard]] inline Status<std::string> closed_orbit_shape(double semi_major_axis, double eccentricity) {
    if (semi_major_axis > 0.0 && eccentricity < 1.0) return Unit{};
    std::string out = "semi_major_axis and eccentricity must describe a closed orbit (semi_major_axis > 0 with "
                      "eccentricity < 1); got semi_major_axis=";
    core::append_float_display(out, semi_major_axis);
    out += ", eccentricity=";
    core::append_float_display(out, eccentricity);
    return Err{std::move(out)};
}

// Each of the six classical elements on its own: a finite, e finite and >= 0, the inclination
// within [0, pi], the three angles that wrap any finite value.
[[nodiscard]] inline Status<std::string> keplerian_values(double semi_major_axis, double eccentricity,
                                                          double inclination, double ascending_node,
                                                          double argument_of_periapsis, double mean_anomaly) {
    if (auto ok = check_value<ValueRule::Finite>("semi_major_axis", semi_major_axis); !ok) return ok;
    if (auto ok = check_value<ValueRule::NonNegative>("eccentricity", eccentricity); !ok) return ok;
    if (auto ok = check_value<ValueRule::Pi>("inclination", inclination); !ok) return ok;
    if (auto ok = check_value<ValueRule::Finite>("ascending_node", ascending_node); !ok) return ok;
    if (auto ok = check_value<ValueRule::Finite>("argument_of_periapsis", argument_of_periapsis); !ok) return ok;
    return check_value<ValueRule::Finite>("mean_anomaly", mean_anomaly);
}

// The six classical elements of one orbit: each value as `keplerian_values`, then a with e
// describing an orbit.
[[nodiscard]] inline Status<std::string> keplerian(double semi_major_axis, double eccentricity, double inclination,
                                                   double ascending_node, double argument_of_periapsis,
                                                   double mean_anomaly) {
    if (auto ok = keplerian_values(semi_major_axis, eccentricity, inclination, ascending_node, argument_of_periapsis,
                                   mean_anomaly);
        !ok) {
        return ok;
    }
    return orbit_shape(semi_major_axis, eccentricity);
}

}  // namespace velunor::bindings::element_checks
