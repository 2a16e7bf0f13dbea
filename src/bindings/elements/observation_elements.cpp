// TopocentricElements and HorizonElements: the observables of one look at a target. The getters
// come from the records' field lists; every field has a setter, and four copy-and-set builders
// each. Nothing is range-checked.
#include <cmath>
#include <optional>
#include <string>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/observation_elements_class.hpp"
#include "bindings/glue/bind.hpp"
#include "core/float_text.hpp"

namespace velunor::bindings {
namespace {
namespace elements_observation_elements_local {

using elements::CartesianVector;
using elements::HorizonElements;
using elements::TopocentricElements;

void append_optional(std::string& out, const std::optional<double>& value) {
    if (value) {
        core::append_float_display(out, *value);
    } else {
        out += "None";
    }
}

std::string topocentric_repr(const TopocentricElements& e) {
    std::string out = "TopocentricElements(right_ascension=";
    append_optional(out, e.right_ascension);
    out += ", declination=";
    append_optional(out, e.declination);
    out += ')';
    return out;
}

std::string horizon_repr(const HorizonElements& e) {
    std::string out = "HorizonElements(azimuth=";
    core::append_float_display(out, e.azimuth);
    out += ", elevation=";
    core::append_float_display(out, e.elevation);
    out += ')';
    return out;
}

std::optional<CartesianVector> observed_direction(const TopocentricElements& e) {
    if (!e.right_ascension || !e.declination) return std::nullopt;
    const double a = *e.right_ascension;
    const double d = *e.declination;
    return CartesianVector{{std::cos(d) * std::cos(a), std::cos(d) * std::sin(a), std::sin(d)}};
}

// A copy of the record with one optional field replaced.
template <class R, std::optional<double> R::*Field>
R with(const R& record, std::optional<double> value) {
    R copy = record;
    copy.*Field = value;
    return copy;
}

using T = Bind<TopocentricElements>;
const ClassItem kTopocentricItems[] = {
    T::constructor<[](std::optional<double> right_ascension, std::optional<double> declination) {
        return TopocentricElements{std::nullopt, std::nullopt, right_ascension, declination, std::nullopt,
                                   std::nullopt};
    }, "(right_ascension, declination)">(),
    T::setter<&TopocentricElements::range, "range">("range", "Sets the slant range [km]; None clears it."),
    T::setter<&TopocentricElements::range_rate, "range_rate">("range_rate",
                                                              "Sets the range rate [km/s]; None clears it."),
    T::setter<&TopocentricElements::right_ascension, "right_ascension">(
        "right_ascension", "Sets the right ascension [rad]; None clears it."),
    T::setter<&TopocentricElements::declination, "declination">("declination",
                                                                "Sets the declination [rad]; None clears it."),
    T::setter<&TopocentricElements::right_ascension_rate, "right_ascension_rate">(
        "right_ascension_rate", "Sets the right-ascension rate [rad/s]; None clears it."),
    T::setter<&TopocentricElements::declination_rate, "declination_rate">(
        "declination_rate", "Sets the declination rate [rad/s]; None clears it."),
    T::attribute<&observed_direction>("observed_direction", R"doc(Unit line-of-sight vector of the two angles.

(cos dec cos ra, cos dec sin ra, sin dec) in the frame of the angles; None unless both angles are present.)doc"),
    T::method<&with<TopocentricElements, &TopocentricElements::range>, "with_range($self, range)">(
        R"doc(Returns a copy with the slant range replaced [km]; None clears it.

Args:
    range (float | None): the new value [km], or None.)doc"),
    T::method<&with<TopocentricElements, &TopocentricElements::range_rate>, "with_range_rate($self, range_rate)">(
        R"doc(Returns a copy with the range rate replaced [km/s]; None clears it.

Args:
    range_rate (float | None): the new value [km/s], or None.)doc"),
    T::method<&with<TopocentricElements, &TopocentricElements::right_ascension_rate>,
              "with_right_ascension_rate($self, right_ascension_rate)">(
        R"doc(Returns a copy with the right-ascension rate replaced [rad/s]; None clears it.

Args:
    right_ascension_rate (float | None): the new value [rad/s], or None.)doc"),
    T::method<&with<TopocentricElements, &TopocentricElements::declination_rate>,
              "with_declination_rate($self, declination_rate)">(
        R"doc(Returns a copy with the declination rate replaced [rad/s]; None clears it.

Args:
    declination_rate (float | None): the new value [rad/s], or None.)doc"),
    T::repr<&topocentric_repr>(),
};

using H = Bind<HorizonElements>;
const ClassItem kHorizonItems[] = {
    H::constructor<[](double azimuth, double elevation) {
        return HorizonElements{azimuth, elevation, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    }, "(azimuth, elevation)">(),
    H::setter<&HorizonElements::range, "range">("range", "Sets the slant range [km]; None clears it."),
    H::setter<&HorizonElements::range_rate, "range_rate">("range_rate", "Sets the range rate [km/s]; None clears it."),
    H::setter<&HorizonElements::azimuth, "azimuth">("azimuth", "Sets the azimuth [rad]."),
    H::setter<&HorizonElements::elevation, "elevation">("elevation", "Sets the elevation [rad]."),
    H::setter<&HorizonElements::azimuth_rate, "azimuth_rate">("azimuth_rate",
                                                              "Sets the azimuth rate [rad/s]; None clears it."),
    H::setter<&HorizonElements::elevation_rate, "elevation_rate">(
        "elevation_rate", "Sets the elevation rate [rad/s]; None clears it."),
    H::method<&with<HorizonElements, &HorizonElements::range>, "with_range($self, range)">(
        R"doc(Returns a copy with the slant range replaced [km]; None clears it.

Args:
    range (float | None): the new value [km], or None.)doc"),
    H::method<&with<HorizonElements, &HorizonElements::range_rate>, "with_range_rate($self, range_rate)">(
        R"doc(Returns a copy with the range rate replaced [km/s]; None clears it.

Args:
    range_rate (float | None): the new value [km/s], or None.)doc"),
    H::method<&with<HorizonElements, &HorizonElements::azimuth_rate>, "with_azimuth_rate($self, azimuth_rate)">(
        R"doc(Returns a copy with the azimuth rate replaced [rad/s]; None clears it.

Args:
    azimuth_rate (float | None): the new value [rad/s], or None.)doc"),
    H::method<&with<HorizonElements, &HorizonElements::elevation_rate>, "with_elevation_rate($self, elevation_rate)">(
        R"doc(Returns a copy with the elevation rate replaced [rad/s]; None clears it.

Args:
    elevation_rate (float | None): the new value [rad/s], or None.)doc"),
    H::repr<&horizon_repr>(),
};

}  // namespace elements_observation_elements_local
}  // namespace

const ClassTypeSpec& ClassInfo<elements_observation_elements_local::TopocentricElements>::spec() {
    static const ClassTypeSpec spec = Bind<elements_observation_elements_local::TopocentricElements>::spec(
        R"doc(Right ascension and declination of a line of sight, slant range and their rates.

The angles refer to the axes of a reference frame named by the surrounding TopocentricState. Each value is optional (None when absent); no value is range-checked or normalised.

Args:
    right_ascension (float | None): right ascension [rad], from +x towards +y.
    declination (float | None): declination [rad], towards +z.)doc",
        elements_observation_elements_local::kTopocentricItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<elements_observation_elements_local::HorizonElements>::spec() {
    static const ClassTypeSpec spec = Bind<elements_observation_elements_local::HorizonElements>::spec(
        R"doc(Azimuth and elevation in an observer's local horizon frame, slant range and their rates.

Azimuth is measured clockwise from North (from North towards East), elevation above the local horizontal plane. Range and the rates are optional; no value is range-checked or normalised.

Args:
    azimuth (float): azimuth [rad].
    elevation (float): elevation [rad].)doc",
        elements_observation_elements_local::kHorizonItems);
    return spec;
}

}  // namespace velunor::bindings
