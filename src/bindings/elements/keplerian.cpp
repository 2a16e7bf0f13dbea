// KeplerianElements and KeplerianState: the Python faces of the Keplerian records.
#include <string>
#include <utility>

#include "bindings/elements/element_value_checks.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/enums/keplerian_type.hpp"
#include "bindings/enums/reference_frame.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace elements_keplerian_local {

using elements::KeplerianElements;
using elements::KeplerianState;

// Each element is checked naming it, then the semi-major axis with the eccentricity: a closed
// orbit or a hyperbolic one, as the sign convention of the record has it.
Result<KeplerianElements, std::string> make(double semi_major_axis, double eccentricity, double inclination,
                                            double ascending_node, double argument_of_periapsis,
                                            double mean_anomaly) {
    // The helper covers the single values and the pairing of a with e. So a = 7000, e = 0.01 and a
    // = -7000, e = 1.5 pass, while a = 7000, e = 1.5 is refused even though both numbers are fine
    // alone.
    if (auto ok = element_checks::keplerian(semi_major_axis, eccentricity, inclination, ascending_node,
                                            argument_of_periapsis, mean_anomaly);
        !ok) {
        return Err{std::move(ok).error()};
    }
    // Aggregate initialisation goes by position, and the six members are doubles, so swapping two
    // arguments would compile and silently give another orbit. The order must match the record,
    // the check above and the Python signature.
    return KeplerianElements{semi_major_axis, eccentricity, inclination, ascending_node, argument_of_periapsis,
                             mean_anomaly};
}

Result<elements::CartesianState, std::string> cartesian_of(const KeplerianElements& e,
                                                          const time::ModifiedJulianDate& epoch,
                                                          core::ReferenceFrame frame, double mu) {
    // mu is tested first, so a bad mu is what gets reported even when the elements are hyperbolic
    // as well. Zero, negative, NaN and infinite values stop here.
    if (auto ok = check_value<ValueRule::Positive>("mu", mu); !ok) return Err{std::move(ok).error()};
    // Hyperbolic elements pass the constructor, so the refusal of a non-positive semi-major axis
    // comes from this conversion, through the Result it returns.
    return elements::to_cartesian(e, epoch, frame, mu);
}

using BE = Bind<KeplerianElements>;
// Both apsides follow from a and e alone: a = 7000 and e = 0.1 give 6300 and 7700 km. For a
// hyperbola the second formula turns negative, a = -7000 and e = 1.5 giving 3500 and -17500, so it
// is no distance there. The lambda lets the argument type choose among overloads.
const ClassItem kElementsItems[] = {
    BE::constructor<&make,
                    "(semi_major_axis, eccentricity, inclination, ascending_node, argument_of_periapsis, "
                    "mean_anomaly)">(),
    BE::attribute<&elements::periapsis>("periapsis", "Periapsis radius a(1 − e) [km]."),
    BE::attribute<&elements::apoapsis>("apoapsis", "Apoapsis radius a(1 + e) [km]."),
    BE::method<[](const KeplerianElements& e) { return elements::to_equinoctial(e); }, "to_equinoctial($self)">(
        R"doc(Returns the equinoctial elements of these elements.

No check is made; chi and psi grow without bound as the inclination nears π.)doc"),
    BE::method<&cartesian_of, "to_cartesian($self, epoch, frame, mu)">(
        R"doc(Returns the Cartesian state of the elements, with velocity.

Args:
    epoch (ModifiedJulianDate): the epoch of the state.
    frame (ReferenceFrame): the frame the elements refer to.
    mu (float): the gravitational parameter [km³/s²], finite and > 0.

Raises:
    ValueError: if mu is not finite and > 0, or the elements are hyperbolic (the semi-major axis is not positive).)doc"),
};

using BK = Bind<KeplerianState>;
// Unlike the bare elements, a state carries its own epoch and mu, so its conversion takes no
// arguments. Mean motion and period describe the same orbit in different units, and their product
// is 86400: with a = 7000 km and mu = 398600.4418 the period is about 5828.5 s and the mean motion
// about 14.82 revolutions a day.
const ClassItem kStateItems[] = {
    BK::attribute<[](const KeplerianState& s) { return elements::mean_motion(s); }>(
        "mean_motion", "Mean motion √(mu/a³)·86400/2π [rev/day]; NaN when a ≤ 0."),
    BK::attribute<&elements::period>("period", "Period 2π√(a³/mu) [s]; NaN when a ≤ 0."),
    BK::method<[](const KeplerianState& s) { return elements::to_cartesian(s); }, "to_cartesian($self)">(
        R"doc(Returns the Cartesian state of the elements at their epoch with their mu, in TEME.

Raises:
    ValueError: if the semi-major axis is not positive or the eccentricity is not in [0, 1).)doc"),
};

}  // namespace elements_keplerian_local
}  // namespace

const ClassTypeSpec& ClassInfo<elements::KeplerianElements>::spec() {
    // Built once on the first call and shared afterwards. The limits named in the doc are enforced
    // by the check in `make`, so the two have to change together.
    static const ClassTypeSpec spec = Bind<elements::KeplerianElements>::spec(
        R"doc(Classical Keplerian elements.

The constructor refuses (ValueError naming the argument) a value that is not finite, a negative eccentricity and an inclination outside [0, pi]; the node, the argument of periapsis and the mean anomaly take any finite value. The semi-major axis goes with the eccentricity: a > 0 with e < 1 for a closed orbit, a < 0 with e > 1 for a hyperbolic one; a = 0, e = 1 and mixed signs are refused. Only closed orbits convert to a Cartesian state.

Args:
    semi_major_axis (float): a [km].
    eccentricity (float): e.
    inclination (float): i [rad], within [0, pi].
    ascending_node (float): right ascension of the ascending node [rad].
    argument_of_periapsis (float): argument of periapsis [rad].
    mean_anomaly (float): mean anomaly [rad].)doc",
        elements_keplerian_local::kElementsItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<elements::KeplerianState>::spec() {
    // The table passed here has no constructor entry, which is what keeps Python code from making
    // a state with an epoch or mu that no element set supplied.
    static const ClassTypeSpec spec = Bind<elements::KeplerianState>::spec(
        R"doc(Keplerian elements with their epoch, gravitational parameter and element type.

Instances come from element sets; Python code cannot construct them.)doc",
        elements_keplerian_local::kStateItems);
    return spec;
}

}  // namespace velunor::bindings
