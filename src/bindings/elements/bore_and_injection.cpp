// BoreToBodyAngles, InjectionTarget and AdvancedStateBundle: small result records of
// `velunor.elements`.
#include <string>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/orbit_plot_classes.hpp"
#include "bindings/enums/reference_frame.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/float_text.hpp"

namespace velunor::bindings {
namespace {
namespace elements_bore_and_injection_local {

using elements::BoreToBodyAngles;
using elements::InjectionTarget;

BoreToBodyAngles make_angles(double earth_angle, double sun_angle, double moon_angle) {
    return BoreToBodyAngles{earth_angle, sun_angle, moon_angle};
}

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

const ClassItem kAnglesItems[] = {
    Bind<BoreToBodyAngles>::constructor<&make_angles, "(earth_angle, sun_angle, moon_angle)">(),
    Bind<BoreToBodyAngles>::repr<&repr_angles>(),
};

const ClassItem kTargetItems[] = {
    Bind<InjectionTarget>::static_method<&InjectionTarget::from_suspected, "from_suspected(elements, mu)">(
        R"doc(Returns the injection target of suspected Keplerian elements.

The injection point is the one the elements describe: Kepler's equation is solved for their mean anomaly (Halley steps from E = M, at most 20). The plane is the elements' own; the argument of periapsis is not used. Bound elliptic elements (a > 0, 0 ≤ e < 1) are assumed and not checked: other values give NaN or infinite fields.

Args:
    elements (KeplerianElements): the suspected elements.
    mu (float): the gravitational parameter [km³/s²].)doc"),
    Bind<InjectionTarget>::repr<&repr_target>(),
};

}  // namespace elements_bore_and_injection_local
}  // namespace

const ClassTypeSpec& ClassInfo<elements::BoreToBodyAngles>::spec() {
    static const ClassTypeSpec spec = Bind<elements::BoreToBodyAngles>::spec(
        R"doc(Angles from a boresight to the directions of the Earth's, the Sun's and the Moon's centres.

The record carries the three angles as given; no range or finiteness check is made.)doc",
        elements_bore_and_injection_local::kAnglesItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<elements::AdvancedStateBundle>::spec() {
    static const ClassTypeSpec spec = Bind<elements::AdvancedStateBundle>::spec(
        R"doc(One satellite state at one epoch in four representations.

The osculating Cartesian state, its osculating Keplerian elements, and two element sets fitted to the satellite's trajectory: one MeanKozaiGP (SGP4) and one MeanBrouwerXP (SGP4-XP). Made by `Satellite.to_advanced_state_bundle`; Python code cannot construct it directly. Every attribute returns a copy.)doc",
        std::span<const ClassItem>{});
    return spec;
}

const ClassTypeSpec& ClassInfo<elements::InjectionTarget>::spec() {
    static const ClassTypeSpec spec = Bind<elements::InjectionTarget>::spec(
        R"doc(The boundary conditions of an ascent onto a suspected orbit.

The orbit plane (inclination, ascending node) and the geocentric radius, inertial speed and flight-path angle at the injection point. Made by `from_suspected`; Python code cannot construct it directly.)doc",
        elements_bore_and_injection_local::kTargetItems);
    return spec;
}

}  // namespace velunor::bindings
