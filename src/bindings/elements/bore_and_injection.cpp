// BoreToBodyAngles, InjectionTarget and AdvancedStateBundle: small result records of
// `velunor.elements`.
#include <string>
#include <utility>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/orbit_plot_classes.hpp"
#include "bindings/enums/reference_frame.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/float_text.hpp"

namespace velunor::bindings {
namespace {
namespace elements_bore_and_injection_local {

using elements::BoreToBodyAngles;
using elements::InjectionTarget;

// Each is the angle between two directions, within [0, pi].
Result<BoreToBodyAngles, std::string> make_angles(double earth_angle, double sun_angle, double moon_angle) {
    // The names are the same words as the Python parameters, so the error text points at the
    // argument the caller passed. The array order is the order of checking.
    const std::pair<const char*, double> angles[] = {
        {"earth_angle", earth_angle}, {"sun_angle", sun_angle}, {"moon_angle", moon_angle}};
    for (const auto& [name, value] : angles) {
        // The first bad angle ends the loop, so one call reports one angle: (0.5, 4.0, NaN) names
        // sun_angle, because 4.0 exceeds pi, and the NaN in moon_angle is never looked at. The
        // error text is moved out of ok, which goes out of scope with this statement.
        if (auto ok = check_value<ValueRule::Pi>(name, value); !ok) return Err{std::move(ok).error()};
    }
    // Reached with all three values in range, so an instance built through this function holds no
    // NaN.
    return BoreToBodyAngles{earth_angle, sun_angle, moon_angle};
}

// The target of suspected elements: mu must be finite and > 0; the elements describe a closed or a
// hyperbolic orbit (their constructor saw to it), and a hyperbolic one gives NaN fields.
Result<InjectionTarget, std::string> target_from_suspected(const elements::KeplerianElements& elements, double mu) {
    // Tested before the elements are used, so zero, a negative value, NaN or infinity gives an
    // error naming mu, whatever the elements are.
    if (auto ok = check_value<ValueRule::Positive>("mu", mu); !ok) return Err{std::move(ok).error()};
    return InjectionTarget::from_suspected(elements, mu);
}

// Writes the fields in the order of the constructor's parameters and under the same names; keep
// the two in step when a field is added or moved.
std::string repr_angles(const BoreToBodyAngles& a) {
    std::string out = "BoreToBodyAngles(earth_angle=";
    core::append_float_display(out, a.earth_angle);
    out += ", sun_angle=";
    core::append_float_display(out, a.sun_angle);
    out += ", moon_angle=";
    core::append_float_display(out, a.moon_angle);
    out += ')';
    return out;
}

// Shows the plane and the radius only. The speed and flight-path angle are left out, so two
// targets that differ only in those print the same text.
std::string repr_target(const InjectionTarget& t) {
    std::string out = "InjectionTarget(inclination=";
    core::append_float_display(out, t.inclination);
    out += ", raan=";
    core::append_float_display(out, t.raan);
    out += ", injection_radius=";
    core::append_float_display(out, t.injection_radius);
    out += ')';
    return out;
}

// The signature string is written by hand next to the function pointer: its names and order have
// to follow the parameters of make_angles, since Python callers see these names. The table sits at
// namespace scope and so outlives any call that hands it on.
const ClassItem kAnglesItems[] = {
    Bind<BoreToBodyAngles>::constructor<&make_angles, "(earth_angle, sun_angle, moon_angle)">(),
    Bind<BoreToBodyAngles>::repr<&repr_angles>(),
};

// There is no constructor entry here, which leaves from_suspected as the way for Python code to
// obtain a target from this class.
const ClassItem kTargetItems[] = {
    Bind<InjectionTarget>::static_method<&target_from_suspected, "from_suspected(elements, mu)">(
        R"doc(Returns the injection target of suspected Keplerian elements.

The injection point is the one the elements describe: Kepler's equation is solved for their mean anomaly (Halley steps from E = M, at most 20). The plane is the elements' own; the argument of periapsis is not used. Bound elliptic elements (a > 0, 0 ≤ e < 1) are meant; hyperbolic ones give NaN fields.

Args:
    elements (KeplerianElements): the suspected elements.
    mu (float): the gravitational parameter [km³/s²], finite and > 0.

Raises:
    ValueError: if mu is not finite and > 0.)doc"),
    Bind<InjectionTarget>::repr<&repr_target>(),
};

}  // namespace elements_bore_and_injection_local
}  // namespace

// The spec is a function-local static: it is built on the first call, C++ guards that first build
// against concurrent callers, and later calls return a reference to the same object.
const ClassTypeSpec& ClassInfo<elements::BoreToBodyAngles>::spec() {
    static const ClassTypeSpec spec = Bind<elements::BoreToBodyAngles>::spec(
        R"doc(Angles from a boresight to the directions of the Earth's, the Sun's and the Moon's centres.

The constructor refuses an angle that is not finite or lies outside [0, pi] rad (ValueError naming it).

Args:
    earth_angle (float): angle to the Earth's centre [rad].
    sun_angle (float): angle to the Sun's centre [rad].
    moon_angle (float): angle to the Moon's centre [rad].)doc",
        elements_bore_and_injection_local::kAnglesItems);
    return spec;
}

// The item list is an empty span, so no constructor, method or text function is bound here; the
// spec carries just the class and its docstring.
const ClassTypeSpec& ClassInfo<elements::AdvancedStateBundle>::spec() {
    static const ClassTypeSpec spec = Bind<elements::AdvancedStateBundle>::spec(
        R"doc(One satellite state at one epoch in four representations.

The osculating Cartesian state, its osculating Keplerian elements, and two element sets fitted to the satellite's trajectory: one MeanKozaiGP (SGP4) and one MeanBrouwerXP (SGP4-XP). Made by `Satellite.to_advanced_state_bundle`; Python code cannot construct it directly. Every attribute returns a copy.)doc",
        std::span<const ClassItem>{});
    return spec;
}

// The static keeps the returned reference valid after the call; returning a spec built on the
// stack would leave it dangling.
const ClassTypeSpec& ClassInfo<elements::InjectionTarget>::spec() {
    static const ClassTypeSpec spec = Bind<elements::InjectionTarget>::spec(
        R"doc(The boundary conditions of an ascent onto a suspected orbit.

The orbit plane (inclination, ascending node) and the geocentric radius, inertial speed and flight-path angle at the injection point. Made by `from_suspected`; Python code cannot construct it directly.)doc",
        elements_bore_and_injection_local::kTargetItems);
    return spec;
}

}  // namespace velunor::bindings
