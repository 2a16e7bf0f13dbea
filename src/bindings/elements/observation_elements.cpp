// TopocentricElements and HorizonElements: the observables of one look at a target. The getters
// come from the records' field lists; every field has a setter, and four copy-and-set builders
// each. A value enters checked: a range is >= 0, a declination or elevation within [-pi/2, pi/2],
// a right ascension, an azimuth, a range rate and the angle rates any finite value.
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/observation_elements_class.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"
#include "core/float_text.hpp"

namespace velunor::bindings {
namespace {
namespace elements_observation_elements_local {

using elements::CartesianVector;
using elements::HorizonElements;
using elements::TopocentricElements;

// Binds the two angle records to Python and guards what may be stored in them. A value enters
// through the constructor function, a setter made by checked, or a builder made by with, and each
// path applies the field's ValueRule before storing, so a refused value leaves the record as it
// was. Setters change the object in place, while builders return a changed copy. The two item
// tables gather these paths with the repr functions, and the spec functions at the end join each
// table to its class doc. Angles are stored as given, without wrapping.
void append_optional(std::string& out, const std::optional<double>& value) {
    // Tests presence, not the number: a stored 0.0 is printed as a number and only an absent value
    // becomes None.
    if (value) {
        core::append_float_display(out, *value);
    } else {
        out += "None";
    }
}

// Prints the two constructor arguments only. Range and rates are left out, so records that differ
// in those alone print alike, and the text does not serve as a full comparison or a way to save a
// record.
std::string topocentric_repr(const TopocentricElements& e) {
    std::string out = "TopocentricElements(right_ascension=";
    append_optional(out, e.right_ascension);
    out += ", declination=";
    append_optional(out, e.declination);
    out += ')';
    return out;
}

// Both angles are plain doubles in this record, so they go straight to the float formatter and
// None cannot appear.
std::string horizon_repr(const HorizonElements& e) {
    std::string out = "HorizonElements(azimuth=";
    core::append_float_display(out, e.azimuth);
    out += ", elevation=";
    core::append_float_display(out, e.elevation);
    out += ')';
    return out;
}

// Computed from the stored angles at each call, so it follows a change made through a setter and
// nothing cached has to be refreshed.
std::optional<CartesianVector> observed_direction(const TopocentricElements& e) {
    // One angle alone fixes no direction, so either one missing gives None instead of a vector
    // with an assumed zero.
    if (!e.right_ascension || !e.declination) return std::nullopt;
    const double a = *e.right_ascension;
    const double d = *e.declination;
    // The squares sum to one by construction, so no normalising step follows. Angles (0, 0) give
    // (1, 0, 0), and right ascension pi/2 with declination 0 gives (0, 1, 0) up to rounding. At
    // declination pi/2 the right ascension has practically no effect and the result is the +z
    // axis.
    return CartesianVector{{std::cos(d) * std::cos(a), std::cos(d) * std::sin(a), std::sin(d)}};
}

// A copy of the record with one optional field replaced, the value checked naming the argument.
template <class R, std::optional<double> R::*Field, FixedString Name, ValueRule Rule>
Result<R, std::string> with(const R& record, std::optional<double> value) {
    // Runs before the copy is made, so a refusal costs no copy and returns only the message. An
    // absent value has to pass, because None is how a builder clears a field.
    if (auto ok = check_value<Rule>(Name.view(), value); !ok) return Err{std::move(ok).error()};
    // The caller's record is const here and stays unchanged; the other fields carry over,
    // including those set earlier by another builder, so calls can be chained.
    R copy = record;
    copy.*Field = value;
    return copy;
}

// The setter of one field, storing the value only when it passes its rule.
template <class R, auto Field, FixedString Name, ValueRule Rule>
ClassItem checked(const char* doc) {
    // Name serves as both the attribute name and the name in the error text, so the two cannot
    // drift apart. Field is `auto` because the horizon angles are plain doubles while the other
    // fields are optional; the with template accepts only optional members, so it cannot be used
    // for those two angles. The word `template` is required since Bind<R> depends on R.
    return Bind<R>::template setter<&checked_set<Field, Name, Rule>, Name>(Name.c_str(), doc);
}

// Either angle may be None, which gives a record without a direction. Right ascension is checked
// first, so it is the one named when both values are bad.
Result<TopocentricElements, std::string> make_topocentric(std::optional<double> right_ascension,
                                                          std::optional<double> declination) {
    if (auto ok = check_value<ValueRule::Finite>("right_ascension", right_ascension); !ok) {
        return Err{std::move(ok).error()};
    }
    if (auto ok = check_value<ValueRule::HalfPi>("declination", declination); !ok) return Err{std::move(ok).error()};
    // The values are positional and all have the same optional type, so a change in the record's
    // field order would still compile and put the angles in the wrong fields. Here they sit third
    // and fourth, unlike in the horizon record.
    return TopocentricElements{std::nullopt, std::nullopt, right_ascension, declination, std::nullopt, std::nullopt};
}

// Takes plain doubles, so both angles are required. An azimuth of 7.0 is accepted and kept as 7.0,
// while an elevation of 1.6 is refused because it exceeds pi/2, about 1.5708.
Result<HorizonElements, std::string> make_horizon(double azimuth, double elevation) {
    if (auto ok = check_value<ValueRule::Finite>("azimuth", azimuth); !ok) return Err{std::move(ok).error()};
    if (auto ok = check_value<ValueRule::HalfPi>("elevation", elevation); !ok) return Err{std::move(ok).error()};
    // The angles come first in this record; the four values after them start absent and are filled
    // later by setters or builders.
    return HorizonElements{azimuth, elevation, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

using T = Bind<TopocentricElements>;
using Topo = TopocentricElements;
// Each field's rule is written out again wherever the field is accepted: in its setter row, in its
// builder row if it has one, and in make_topocentric for the angles. A changed limit has to be
// changed in all of them and in the doc strings, or the paths would accept different values. The
// angles have setters but no builder.
const ClassItem kTopocentricItems[] = {
    T::constructor<&make_topocentric, "(right_ascension, declination)">(),
    checked<Topo, &Topo::range, "range", ValueRule::NonNegative>(
        "Sets the slant range [km], finite and >= 0; None clears it."),
    checked<Topo, &Topo::range_rate, "range_rate", ValueRule::Finite>(
        "Sets the range rate [km/s], finite; None clears it."),
    checked<Topo, &Topo::right_ascension, "right_ascension", ValueRule::Finite>(
        "Sets the right ascension [rad], finite; None clears it."),
    checked<Topo, &Topo::declination, "declination", ValueRule::HalfPi>(
        "Sets the declination [rad], within [-pi/2, pi/2]; None clears it."),
    checked<Topo, &Topo::right_ascension_rate, "right_ascension_rate", ValueRule::Finite>(
        "Sets the right-ascension rate [rad/s], finite; None clears it."),
    checked<Topo, &Topo::declination_rate, "declination_rate", ValueRule::Finite>(
        "Sets the declination rate [rad/s], finite; None clears it."),
    T::attribute<&observed_direction>("observed_direction", R"doc(Unit line-of-sight vector of the two angles.

(cos dec cos ra, cos dec sin ra, sin dec) in the frame of the angles; None unless both angles are present.)doc"),
    T::method<&with<Topo, &Topo::range, "range", ValueRule::NonNegative>, "with_range($self, range)">(
        R"doc(Returns a copy with the slant range replaced [km]; None clears it.

Args:
    range (float | None): the new value [km], or None.)doc"),
    T::method<&with<Topo, &Topo::range_rate, "range_rate", ValueRule::Finite>, "with_range_rate($self, range_rate)">(
        R"doc(Returns a copy with the range rate replaced [km/s]; None clears it.

Args:
    range_rate (float | None): the new value [km/s], or None.)doc"),
    T::method<&with<Topo, &Topo::right_ascension_rate, "right_ascension_rate", ValueRule::Finite>,
              "with_right_ascension_rate($self, right_ascension_rate)">(
        R"doc(Returns a copy with the right-ascension rate replaced [rad/s]; None clears it.

Args:
    right_ascension_rate (float | None): the new value [rad/s], or None.)doc"),
    T::method<&with<Topo, &Topo::declination_rate, "declination_rate", ValueRule::Finite>,
              "with_declination_rate($self, declination_rate)">(
        R"doc(Returns a copy with the declination rate replaced [rad/s]; None clears it.

Args:
    declination_rate (float | None): the new value [rad/s], or None.)doc"),
    T::repr<&topocentric_repr>(),
};

using H = Bind<HorizonElements>;
using Hor = HorizonElements;
// The azimuth and elevation rows do not offer None, because those members are not optional and
// cannot be cleared. The other four fields can be, through the setter or the builder.
const ClassItem kHorizonItems[] = {
    H::constructor<&make_horizon, "(azimuth, elevation)">(),
    checked<Hor, &Hor::range, "range", ValueRule::NonNegative>(
        "Sets the slant range [km], finite and >= 0; None clears it."),
    checked<Hor, &Hor::range_rate, "range_rate", ValueRule::Finite>(
        "Sets the range rate [km/s], finite; None clears it."),
    checked<Hor, &Hor::azimuth, "azimuth", ValueRule::Finite>("Sets the azimuth [rad], finite."),
    checked<Hor, &Hor::elevation, "elevation", ValueRule::HalfPi>("Sets the elevation [rad], within [-pi/2, pi/2]."),
    checked<Hor, &Hor::azimuth_rate, "azimuth_rate", ValueRule::Finite>(
        "Sets the azimuth rate [rad/s], finite; None clears it."),
    checked<Hor, &Hor::elevation_rate, "elevation_rate", ValueRule::Finite>(
        "Sets the elevation rate [rad/s], finite; None clears it."),
    H::method<&with<Hor, &Hor::range, "range", ValueRule::NonNegative>, "with_range($self, range)">(
        R"doc(Returns a copy with the slant range replaced [km]; None clears it.

Args:
    range (float | None): the new value [km], or None.)doc"),
    H::method<&with<Hor, &Hor::range_rate, "range_rate", ValueRule::Finite>, "with_range_rate($self, range_rate)">(
        R"doc(Returns a copy with the range rate replaced [km/s]; None clears it.

Args:
    range_rate (float | None): the new value [km/s], or None.)doc"),
    H::method<&with<Hor, &Hor::azimuth_rate, "azimuth_rate", ValueRule::Finite>, "with_azimuth_rate($self, azimuth_rate)">(
        R"doc(Returns a copy with the azimuth rate replaced [rad/s]; None clears it.

Args:
    azimuth_rate (float | None): the new value [rad/s], or None.)doc"),
    H::method<&with<Hor, &Hor::elevation_rate, "elevation_rate", ValueRule::Finite>, "with_elevation_rate($self, elevation_rate)">(
        R"doc(Returns a copy with the elevation rate replaced [rad/s]; None clears it.

Args:
    elevation_rate (float | None): the new value [rad/s], or None.)doc"),
    H::repr<&horizon_repr>(),
};

}  // namespace elements_observation_elements_local
}  // namespace

// Defined in this source so that the item table can stay local to it; other sources need only the
// class header.
const ClassTypeSpec& ClassInfo<elements_observation_elements_local::TopocentricElements>::spec() {
    // A function-local static is built on the first call, once even if several threads arrive
    // together, and later calls return the same object.
    static const ClassTypeSpec spec = Bind<elements_observation_elements_local::TopocentricElements>::spec(
        R"doc(Right ascension and declination of a line of sight, slant range and their rates.

The angles refer to the axes of a reference frame named by the surrounding TopocentricState. Each value is optional (None when absent) and is not normalised. The constructor, the setters and the with_ builders refuse (ValueError naming the value) a range that is not finite and >= 0, a declination outside [-pi/2, pi/2], and a right ascension, range rate or angle rate that is not finite.

Args:
    right_ascension (float | None): right ascension [rad], from +x towards +y.
    declination (float | None): declination [rad], towards +z.)doc",
        elements_observation_elements_local::kTopocentricItems);
    return spec;
}

// Has to be paired with the horizon table: both tables have the same element type, so the compiler
// would not notice if they were swapped.
const ClassTypeSpec& ClassInfo<elements_observation_elements_local::HorizonElements>::spec() {
    static const ClassTypeSpec spec = Bind<elements_observation_elements_local::HorizonElements>::spec(
        R"doc(Azimuth and elevation in an observer's local horizon frame, slant range and their rates.

Azimuth is measured clockwise from North (from North towards East), elevation above the local horizontal plane. Range and the rates are optional; no value is normalised. The constructor, the setters and the with_ builders refuse (ValueError naming the value) a range that is not finite and >= 0, an elevation outside [-pi/2, pi/2], and an azimuth, range rate or angle rate that is not finite.

Args:
    azimuth (float): azimuth [rad].
    elevation (float): elevation [rad].)doc",
        elements_observation_elements_local::kHorizonItems);
    return spec;
}

}  // namespace velunor::bindings
