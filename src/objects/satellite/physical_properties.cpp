/*
 * Each setter passes a field reference, the new number and the result of a value check to
 * store_checked, which writes the field only on success and hands the result back to the caller.
 * make_tank runs the same kind of check before it builds a Tank, so a refused mass gives an error
 * text and no tank.
 */
#include "objects/satellite/physical_properties.hpp"

#include <utility>

#include "core/value_checks.hpp"

namespace velunor::bodies {
namespace {

// Stores `value` in `field` when the check passes; a refusal leaves the field as it was.
Status<std::string> store_checked(double& field, double value, Status<std::string> checked) {
    // The check has already run as an argument, so only its outcome is tested here: a drag area of
    // -1 arrives with a failed status and a field holding 10 keeps 10.
    if (checked) field = value;
    return checked;
}

}  // namespace

Status<std::string> set_mass(Satellite& satellite, double kg) {
    return store_checked(satellite.mass, kg, core::check_positive("mass", kg, " kg"));
}
Status<std::string> set_dry_mass(Satellite& satellite, double kg) {
    return store_checked(satellite.dry_mass, kg, core::check_non_negative("dry_mass", kg, " kg"));
}
Status<std::string> set_drag_area(Satellite& satellite, double square_metres) {
    return store_checked(satellite.drag_area, square_metres,
                         core::check_non_negative("drag_area", square_metres, " m²"));
}
Status<std::string> set_srp_area(Satellite& satellite, double square_metres) {
    return store_checked(satellite.srp_area, square_metres, core::check_non_negative("srp_area", square_metres, " m²"));
}
Status<std::string> set_drag_coefficient(Satellite& satellite, double value) {
    return store_checked(satellite.drag_coefficient, value, core::check_finite("drag_coefficient", value));
}
Status<std::string> set_srp_coefficient(Satellite& satellite, double value) {
    return store_checked(satellite.srp_coefficient, value, core::check_finite("srp_coefficient", value));
}

Result<Tank, std::string> make_tank(std::string id, double kg) {
    if (auto checked = core::check_non_negative("mass", kg, " kg"); !checked) return Err{std::move(checked).error()};
    return Tank{std::move(id), kg};
}

}  // namespace velunor::bodies
