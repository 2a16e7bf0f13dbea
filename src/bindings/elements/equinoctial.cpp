// EquinoctialElements, EquinoctialState and SphericalVector: the Python faces of the equinoctial
// records and of the spherical vector.
#include <cmath>
#include <string>
#include <utility>

#include "bindings/elements/element_value_checks.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/enums/reference_frame.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/float_text.hpp"

namespace velunor::bindings {
namespace {
namespace elements_equinoctial_local {

using elements::EquinoctialElements;
using elements::EquinoctialState;
using elements::SphericalVector;

// Each value finite, naming it; then the semi-major axis with the eccentricity hypot(af, ag), as
// for the classical elements. chi and psi take any finite value (they grow without bound as the
// inclination nears pi).
Result<EquinoctialElements, std::string> make_elements(double semi_major_axis, double af, double ag, double chi,
                                                       double psi, double mean_longitude) {
    // The order of the table decides which argument an error names when several are bad: with af
    // NaN and psi infinite, af is reported. The names are those of the constructor signature
    // below, so the message matches what the Python caller typed.
    const std::pair<const char*, double> values[] = {{"semi_major_axis", semi_major_axis}, {"af", af}, {"ag", ag},
                                                     {"chi", chi}, {"psi", psi}, {"mean_longitude", mean_longitude}};
    for (const auto& [name, value] : values) {
        if (auto ok = check_value<ValueRule::Finite>(name, value); !ok) return Err{std::move(ok).error()};
    }
    // This test comes after the loop because it needs finite numbers to compare. With af = 0.3 and
    // ag = 0.4 the eccentricity is 0.5, so the semi-major axis must be positive; with af = 0.9 and
    // ag = 1.2 it is 1.5, so the axis must be negative. The last argument names the expression,
    // since the caller passed no eccentricity.
    if (auto ok = element_checks::orbit_shape(semi_major_axis, std::hypot(af, ag), "hypot(af, ag)"); !ok) {
        return Err{std::move(ok).error()};
    }
    return EquinoctialElements{semi_major_axis, af, ag, chi, psi, mean_longitude};
}

// Hyperbolic elements can be constructed but not converted here: a = -10000 with af = 1.5 and ag =
// 0 passes `make_elements`, and the refusal then comes from `elements::to_cartesian`, whose result
// is returned as it is.
Result<elements::CartesianState, std::string> cartesian_of(const EquinoctialElements& q,
                                                          const time::ModifiedJulianDate& epoch,
                                                          core::ReferenceFrame frame, double mu) {
    if (auto ok = check_value<ValueRule::Positive>("mu", mu); !ok) return Err{std::move(ok).error()};
    return elements::to_cartesian(q, epoch, frame, mu);
}

using BE = Bind<EquinoctialElements>;
// A worked case for the wrapping in `to_keplerian`: af = 0.3 and ag = 0.4 give a node plus
// argument of periapsis of atan2(0.4, 0.3) = 0.9273 rad. A mean longitude of 0.5 then leaves a
// mean anomaly of -0.4273, reported as 5.8559.
const ClassItem kElementsItems[] = {
    BE::constructor<&make_elements, "(semi_major_axis, af, ag, chi, psi, mean_longitude)">(),
    BE::method<[](const EquinoctialElements& q) { return elements::to_keplerian(q); }, "to_keplerian($self)">(
        R"doc(Returns the classical Keplerian elements.

The node, argument of periapsis and mean anomaly are wrapped into [0, 2π). Nothing is checked: an eccentricity of 1 or more or a semi-major axis that is not positive passes through.)doc"),
    BE::method<&cartesian_of, "to_cartesian($self, epoch, frame, mu)">(
        R"doc(Returns the Cartesian state of the elements, with velocity, through the classical elements.

Args:
    epoch (ModifiedJulianDate): the epoch of the state.
    frame (ReferenceFrame): the frame the elements refer to.
    mu (float): the gravitational parameter [km³/s²], finite and > 0.

Raises:
    ValueError: if mu is not finite and > 0, or the elements are hyperbolic (the semi-major axis is not positive).)doc"),
};

// Only mu is tested, as the elements are taken as they stand. The record lists elements, mu,
// epoch, while the Python constructor takes the epoch first.
Result<EquinoctialState, std::string> make_state(const time::ModifiedJulianDate& epoch,
                                                 const EquinoctialElements& elements, double mu) {
    if (auto ok = check_value<ValueRule::Positive>("mu", mu); !ok) return Err{std::move(ok).error()};
    return EquinoctialState{elements, mu, epoch};
}

using BS = Bind<EquinoctialState>;
// The mean motion is computed from the elements and mu on request. By the formula in the text, a =
// 7000 km with mu = 398600.4418 km³/s² gives about 14.82 rev/day. Since hyperbolic elements are
// accepted in a state, reading this attribute can raise although construction succeeded.
const ClassItem kStateItems[] = {
    BS::constructor<&make_state, "(epoch, elements, mu)">(),
    BS::attribute<[](const EquinoctialState& s) { return elements::mean_motion(s); }>(
        "mean_motion",
        "Mean motion √(mu/a³)·86400/2π [rev/day]; ValueError when the semi-major axis is not positive."),
};

// A range is a length (>= 0), a declination an angle from the equator (within [-pi/2, pi/2]); the
// right ascension wraps any finite value.
Result<SphericalVector, std::string> make_spherical(double range, double right_ascension, double declination) {
    // Zero is an accepted range, but the direction is then lost in Cartesian form: converting to
    // Cartesian and back gives zero for both angles.
    if (auto ok = check_value<ValueRule::NonNegative>("range", range); !ok) return Err{std::move(ok).error()};
    if (auto ok = check_value<ValueRule::Finite>("right_ascension", right_ascension); !ok) {
        return Err{std::move(ok).error()};
    }
    if (auto ok = check_value<ValueRule::HalfPi>("declination", declination); !ok) return Err{std::move(ok).error()};
    // The right ascension is handed over unwrapped. A value of 7.0 with a positive range and
    // declination 0 returns from a trip through Cartesian components as 7.0 - 2π = 0.7168.
    return SphericalVector{range, right_ascension, declination};
}

// The fields appear under the constructor's argument names and in its order, so the text has the
// form of a constructor call. A change to that signature needs the same change here.
std::string spherical_repr(const SphericalVector& v) {
    std::string out = "SphericalVector(range=";
    core::append_float_display(out, v.range);
    out += ", right_ascension=";
    core::append_float_display(out, v.right_ascension);
    out += ", declination=";
    core::append_float_display(out, v.declination);
    out += ')';
    return out;
}

using BV = Bind<SphericalVector>;
const ClassItem kSphericalItems[] = {
    BV::constructor<&make_spherical, "(range, right_ascension, declination)">(),
    BV::method<[](const SphericalVector& v) { return elements::to_cartesian(v); }, "to_cartesian($self)">(
        "Returns the vector in Cartesian components, in the unit of the range."),
    BV::static_method<&SphericalVector::from_cartesian, "from_cartesian(vector)">(
        R"doc(Returns the spherical form of a Cartesian vector.

Args:
    vector (CartesianVector): the vector.

Returns:
    SphericalVector: its range, right ascension in [−π, π] and declination in [−π/2, π/2] [rad]; all zero for the zero vector.)doc"),
    BV::repr<&spherical_repr>(),
};

}  // namespace elements_equinoctial_local
}  // namespace

// The specification is a function-local static: it is built once, on the first call, and the
// reference returned stays valid for later callers.
const ClassTypeSpec& ClassInfo<elements::EquinoctialElements>::spec() {
    // Near i = π the growth is steep: at 179° the factor tan(i/2) is already about 114.6, against
    // 1 at 90°.
    static const ClassTypeSpec spec = Bind<elements::EquinoctialElements>::spec(
        R"doc(Equinoctial elements: free of the singularities of circular and equatorial orbits.

From classical elements a, e, i, Ω, ω, M: af = e·cos(Ω + ω), ag = e·sin(Ω + ω), chi = tan(i/2)·sin(Ω), psi = tan(i/2)·cos(Ω), mean longitude Ω + ω + M. There is no retrograde factor, so chi and psi grow without bound as i nears π.

The constructor refuses (ValueError naming the argument) a value that is not finite, and a semi-major axis that does not go with the eccentricity hypot(af, ag): a > 0 with e < 1 for a closed orbit, a < 0 with e > 1 for a hyperbolic one.)doc",
        elements_equinoctial_local::kElementsItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<elements::EquinoctialState>::spec() {
    static const ClassTypeSpec spec = Bind<elements::EquinoctialState>::spec(
        R"doc(Equinoctial elements with their epoch and gravitational parameter.

The constructor refuses a gravitational parameter mu [km³/s²] that is not finite and > 0 (ValueError naming mu).)doc",
        elements_equinoctial_local::kStateItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<elements::SphericalVector>::spec() {
    static const ClassTypeSpec spec = Bind<elements::SphericalVector>::spec(
        R"doc(A vector as range [km], right ascension and declination [rad].

The constructor refuses (ValueError naming the argument) a range that is not finite and >= 0, a right ascension that is not finite and a declination outside [-pi/2, pi/2].)doc",
        elements_equinoctial_local::kSphericalItems);
    return spec;
}

}  // namespace velunor::bindings
