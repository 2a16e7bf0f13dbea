// Satellite: the Python face of the satellite record: its identifier, catalog number, Cartesian
// state and the physical properties the numerical integrators read.
#include <optional>
#include <string>

#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/bodies/satellite/satellite_maneuvers.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/glue/bind.hpp"

namespace velunor::bindings {
namespace {

using bodies::Satellite;
using elements::CartesianState;

Satellite make() { return Satellite{}; }

std::optional<std::uint32_t> norad_id(const Satellite& satellite) { return satellite.norad_id; }
void set_norad_id(Satellite& satellite, std::optional<std::uint32_t> value) { satellite.norad_id = value; }

std::optional<CartesianState> cartesian_state(const Satellite& satellite) { return satellite.cartesian_state; }
void set_cartesian_state(Satellite& satellite, std::optional<CartesianState> state) {
    satellite.cartesian_state = std::move(state);
}

Satellite with_cartesian_state(const Satellite& satellite, const CartesianState& cartesian_state) {
    return satellite.with_cartesian_state(cartesian_state);
}

using B = Bind<Satellite>;
const ClassItem kItems[] = {
    B::constructor<&make, "()">(),
    B::method<&with_cartesian_state, "with_cartesian_state($self, cartesian_state)">(
        R"doc(Returns a copy of this satellite whose orbit is the given Cartesian state.

Args:
    cartesian_state (CartesianState): the state, documented as TEME [km, km/s]; no frame is enforced.

Returns:
    Satellite: the new satellite; this one is unchanged.)doc"),
    B::attribute<&Satellite::drag_area>("drag_area", "Effective aerodynamic area [m²]."),
    B::setter<&Satellite::drag_area, "area">("drag_area"),
    B::attribute<&Satellite::drag_coefficient>("drag_coefficient", "Drag coefficient Cd."),
    B::setter<&Satellite::drag_coefficient, "coefficient">("drag_coefficient"),
    B::attribute<&Satellite::srp_area>("srp_area", "Effective solar-radiation-pressure area [m²]."),
    B::setter<&Satellite::srp_area, "area">("srp_area"),
    B::attribute<&Satellite::srp_coefficient>("srp_coefficient", "Radiation-pressure coefficient Cr."),
    B::setter<&Satellite::srp_coefficient, "coefficient">("srp_coefficient"),
    B::attribute<&Satellite::mass>(
        "mass", "Ballistic mass [kg]: drag and radiation pressure scale with area / mass in numerical propagation."),
    B::setter<&Satellite::mass, "mass">("mass"),
    B::attribute<&Satellite::id>("id", "Identifier, used in messages, ephemerides and reports."),
    B::setter<&Satellite::id, "id">("id"),
    B::attribute<&cartesian_state>("cartesian_state",
                                   "The Cartesian state of numerical propagation (a copy), or None."),
    B::setter<&set_cartesian_state, "state">("cartesian_state"),
    B::attribute<&norad_id>("norad_id", "The catalog-number override, or None."),
    B::setter<&set_norad_id, "norad_id">("norad_id"),
    satellite_maneuvers::execute_maneuver_item(),
    satellite_maneuvers::trial_flight_item(),
    satellite_maneuvers::separate_item(),
    satellite_maneuvers::separate_with_dispersion_item(),
};

}  // namespace

const ClassTypeSpec& ClassInfo<bodies::Satellite>::spec() {
    static const ClassTypeSpec spec = Bind<bodies::Satellite>::spec(
        R"doc(A spacecraft that can be propagated, analyzed, and used for event detection.

A satellite's orbit is given as a Cartesian state (`with_cartesian_state` or the `cartesian_state` property); numerical propagation reads its physical properties: the drag and radiation-pressure areas and coefficients and its ballistic mass. A new satellite has the identifier "", mass 1000 kg, drag area 10 m², drag coefficient 2.2, radiation-pressure area 10 m² and coefficient 1.2, and no orbit.)doc",
        kItems);
    return spec;
}

}  // namespace velunor::bindings
