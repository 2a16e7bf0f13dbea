// TLE and TLEForceTerms: the Python faces of the two-line element set.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/enums/classification.hpp"
#include "bindings/enums/keplerian_type.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"
#include "propagation/tle_state.hpp"

namespace velunor::bindings {
namespace {
namespace elements_tle_local {

using elements::KeplerianElements;
using elements::TLE;
using elements::TLEForceTerms;

TLE with_id(const TLE& tle, std::string id) {
    TLE copy = tle;
    copy.id = std::move(id);
    return copy;
}

// The written lines, or the first writer failure in their place: the repr never fails.
std::string repr(const TLE& tle) {
    const std::string name = tle.name ? *tle.name : std::string("None");
    const auto line1 = tle.line1();
    if (!line1) return fmt::format("TLE(name={}, line_error='{}')", name, line1.error().display());
    const auto line2 = tle.line2();
    if (!line2) return fmt::format("TLE(name={}, line_error='{}')", name, line2.error().display());
    return fmt::format("TLE(name={}, line1='{}', line2='{}')", name, *line1, *line2);
}

const KeplerianElements& elements_of(const TLE& tle) { return tle.keplerian_state.keplerian_elements; }

using B = Bind<TLE>;
const ClassItem kItems[] = {
    B::constructor<[](std::string_view line1, std::string_view line2, std::optional<std::string> name) {
        return TLE::from_lines(line1, line2, std::move(name));
    }, "(line1, line2, name=None)">(),
    B::attribute<&TLE::id>("id", "Identifier of the element set, a random version-4 UUID text unless replaced."),
    B::setter<&TLE::id, "id">("id", "Identifier of the element set, a random version-4 UUID text unless replaced."),
    B::attribute<&TLE::name>("name", "Common name of the object, None when not given."),
    B::attribute<&TLE::line1>("line1", "Line 1 as written, 69 characters with its checksum."),
    B::attribute<&TLE::line2>("line2", "Line 2 as written, 69 characters with its checksum."),
    B::attribute<[](const TLE& t) { return t.keplerian_state.epoch; }>("epoch", "Epoch of the element set (UTC)."),
    B::attribute<&TLE::keplerian_state>("keplerian_state",
                                        "The mean elements with their epoch, gravitational parameter and type."),
    B::attribute<[](const TLE& t) { return elements::mean_motion(t.keplerian_state); }>(
        "mean_motion", "Mean motion √(mu/a³)·86400/2π [rev/day]; NaN when a ≤ 0."),
    B::attribute<&TLE::force_terms>("force_terms", "The force terms of line 1."),
    B::attribute<&propagation::tle_cartesian_state>(
        "cartesian_state",
        "TEME state at the element-set epoch [km, km/s], from the propagator the element set's kind calls for."),
    B::attribute<[](const TLE& t) { return t.force_terms.b_term; }>("b_star", "B* drag term [1/earth radii]."),
    B::attribute<[](const TLE& t) { return t.force_terms.b_term; }>(
        "b_term", "B* drag term [1/earth radii], or the b term of ephemeris types 4 and 6."),
    B::attribute<&TLE::satellite_number>("satellite_number", "Catalogue number (Alpha-5 numbers decoded)."),
    B::attribute<&TLE::satellite_number>("norad_id", "Catalogue number (Alpha-5 numbers decoded)."),
    B::attribute<&TLE::classification>("classification", "Security classification of the element set."),
    B::attribute<&TLE::international_designator>("international_designator",
                                                 "International designator, the 8 columns as read."),
    B::attribute<&TLE::ephemeris_type>("ephemeris_type", "Ephemeris-type code of line 1."),
    B::attribute<&TLE::element_set_number>("element_set_number", "Element set number."),
    B::attribute<&TLE::revolution_number>("revolution_number", "Revolution number at epoch."),
    B::attribute<[](const TLE& t) { return t.keplerian_state.keplerian_type; }>(
        "keplerian_type", "Theory of the mean elements, from the ephemeris type."),
    B::attribute<[](const TLE& t) { return elements_of(t).semi_major_axis; }>("semi_major_axis",
                                                                              "Semi-major axis a [km]."),
    B::attribute<[](const TLE& t) { return elements_of(t).inclination; }>("inclination", "Inclination i [rad]."),
    B::attribute<[](const TLE& t) { return elements_of(t).ascending_node; }>(
        "raan", "Right ascension of the ascending node Ω [rad]."),
    B::attribute<[](const TLE& t) { return elements_of(t).argument_of_periapsis; }>("argument_of_perigee",
                                                                                    "Argument of perigee ω [rad]."),
    B::attribute<[](const TLE& t) { return elements_of(t).mean_anomaly; }>("mean_anomaly", "Mean anomaly M [rad]."),
    B::attribute<[](const TLE& t) { return elements_of(t).eccentricity; }>("eccentricity", "Eccentricity e."),
    B::attribute<[](const TLE& t) { return t.force_terms.mean_motion_dot; }>(
        "mean_motion_dot", "First derivative of the mean motion [rev/day²]."),
    B::attribute<[](const TLE& t) { return t.force_terms.mean_motion_dot_dot; }>(
        "mean_motion_dot_dot", "Second derivative of the mean motion [rev/day³]; the outgassing term for type 6."),
    B::attribute<[](const TLE& t) { return t.force_terms.agom; }>(
        "agom", "Area-to-mass term [m²/kg] of ephemeris types 4 and 6; None otherwise."),
    B::attribute<[](const TLE& t) { return elements::periapsis(elements_of(t)); }>("periapsis",
                                                                                   "Periapsis radius a(1 − e) [km]."),
    B::attribute<[](const TLE& t) { return elements::apoapsis(elements_of(t)); }>("apoapsis",
                                                                                  "Apoapsis radius a(1 + e) [km]."),
    B::attribute<[](const TLE& t) { return elements::period(t.keplerian_state); }>(
        "period", "Period 2π√(a³/mu) [s]; NaN when a ≤ 0."),
    B::method<&with_id, "with_id($self, id)">(R"doc(Returns a copy of the element set with another identifier.

Args:
    id (str): the new identifier.)doc"),
    B::repr<&repr>(),
};

using BF = Bind<TLEForceTerms>;
const ClassItem kForceTermsItems[] = {
    BF::attribute<&TLEForceTerms::agom>("agom", "Area-to-mass term [m²/kg]; None for types other than 4 and 6."),
    BF::attribute<&TLEForceTerms::b_term>("b_term", "B* drag term [1/earth radii], or the b term of types 4 and 6."),
    BF::attribute<&TLEForceTerms::mean_motion_dot>("mean_motion_dot",
                                                   "First derivative of the mean motion [rev/day²]; 0 for type 6."),
    BF::attribute<&TLEForceTerms::mean_motion_dot_dot>(
        "mean_motion_dot_dot", "Second derivative of the mean motion [rev/day³]; the outgassing term for type 6."),
};

}  // namespace elements_tle_local
}  // namespace

const ClassTypeSpec& ClassInfo<elements::TLE>::spec() {
    static const ClassTypeSpec spec = Bind<elements::TLE>::spec(
        R"doc(A two-line element set.

The lines are read when the object is made (trailing white space ignored, the checksum column not checked); the line1 and line2 attributes write them back. Only the identifier can be changed.

Raises:
    ValueError: if a line is not a TLE line (its line number, a length other than 68 or 69 columns, a separator column that is not blank) or a field cannot be read, is not finite or lies outside its range (inclination [0, 180] degrees, the other angles [0, 360), mean motion above 0); the message names the field.)doc",
        elements_tle_local::kItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<elements::TLEForceTerms>::spec() {
    static const ClassTypeSpec spec = Bind<elements::TLEForceTerms>::spec(
        R"doc(The force terms of a two-line element set's line 1.

Instances come from TLE.force_terms, as copies; Python code cannot construct them.)doc",
        elements_tle_local::kForceTermsItems);
    return spec;
}

}  // namespace velunor::bindings
