/*
 * Turns an error kind and value into the matching record and renders each record as one sentence.
 * The constructor selects the record and hands it to the family base; the five records that hold a
 * value share one formatter, which keeps their wording uniform.
 */
#include "objects/launch/launch_vehicle_error.hpp"

#include "core/float_text.hpp"

namespace velunor::events::launch {
namespace {

LaunchVehicleError::ErrorFamily record_of(LaunchVehicleErrorKind kind, double value) {
    switch (kind) {
        case LaunchVehicleErrorKind::StageDryMass: return StageDryMass{value};
        case LaunchVehicleErrorKind::TankPropellantMass: return TankPropellantMass{value};
        case LaunchVehicleErrorKind::ThrusterSpecificImpulse: return ThrusterSpecificImpulse{value};
        case LaunchVehicleErrorKind::ThrusterThrust: return ThrusterThrust{value};
        // Leaves the switch for the shared return below, which also catches a kind outside the
        // enumerators; the value is dropped.
        case LaunchVehicleErrorKind::NoStages: break;
        case LaunchVehicleErrorKind::PayloadMass: return PayloadMass{value};
    }
    return NoStages{};
}

// "<what> <value> <unit> is not finite and <bound>"
void append_invalid_value(std::string& out, std::string_view what, double value, std::string_view unit_and_bound) {
    out += what;
    out += ' ';
    core::append_float_display(out, value);
    // No separator is added here, so the text passed in must begin with its own space: a dry mass
    // of -1 reads "stage dry mass -1 kg is not finite and strictly positive".
    out += unit_and_bound;
}

}  // namespace

LaunchVehicleError::LaunchVehicleError(LaunchVehicleErrorKind kind, double value)
    : ErrorFamily(record_of(kind, value)) {}

void StageDryMass::append_display(std::string& out) const {
    append_invalid_value(out, "stage dry mass", mass_kg, " kg is not finite and strictly positive");
}
void TankPropellantMass::append_display(std::string& out) const {
    append_invalid_value(out, "tank propellant mass", mass_kg, " kg is not finite and non-negative");
}
void ThrusterSpecificImpulse::append_display(std::string& out) const {
    append_invalid_value(out, "thruster specific impulse", specific_impulse_s,
                         " s is not finite and strictly positive");
}
void ThrusterThrust::append_display(std::string& out) const {
    append_invalid_value(out, "thruster thrust", thrust_n, " N is not finite and strictly positive");
}
void NoStages::append_display(std::string& out) const { out += "launch vehicle must have at least one stage"; }
void PayloadMass::append_display(std::string& out) const {
    append_invalid_value(out, "payload mass", mass_kg, " kg is not finite and non-negative");
}

}  // namespace velunor::events::launch
