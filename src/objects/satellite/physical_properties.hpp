// The checked setters of a satellite's physical properties, for every caller that takes them from
// a user: a negative area or a NaN mass would silently change the forces on the orbit. The mass
// must be finite and > 0 kg, the dry mass finite and >= 0 kg, the areas finite and >= 0 m², the
// coefficients finite (a negative coefficient is left to the caller: some estimators produce one).
// A refused value leaves the satellite unchanged; the text names the field:
//
//     if (auto ok = bodies::set_drag_area(satellite, -1.0); !ok) ...
//     // "drag_area must be finite and >= 0 m²; got -1"
#pragma once

#include <string>

#include "core/result.hpp"
#include "objects/satellite/satellite.hpp"

namespace velunor::bodies {

[[nodiscard]] Status<std::string> set_mass(Satellite& satellite, double kg);
[[nodiscard]] Status<std::string> set_dry_mass(Satellite& satellite, double kg);
[[nodiscard]] Status<std::string> set_drag_area(Satellite& satellite, double square_metres);
[[nodiscard]] Status<std::string> set_srp_area(Satellite& satellite, double square_metres);
[[nodiscard]] Status<std::string> set_drag_coefficient(Satellite& satellite, double value);
[[nodiscard]] Status<std::string> set_srp_coefficient(Satellite& satellite, double value);

// A tank's propellant mass, finite and >= 0 kg: "mass must be finite and >= 0 kg; got -2.5".
[[nodiscard]] Result<Tank, std::string> make_tank(std::string id, double kg);

}  // namespace velunor::bodies
