/*
 * Turns a launch vehicle error into one sentence for display, with the kind selecting the wording
 * and the offending value worked in with its unit.
 */
#include "events/launch/launch_vehicle_error.hpp"

#include "core/float_text.hpp"

namespace velunor::events::launch {

std::string LaunchVehicleError::display() const {
    const std::string v = core::float_display(value);
    switch (kind) {
        case LaunchVehicleErrorKind::StageDryMass:
            return "stage dry mass " + v + " kg is not finite and strictly positive";
        case LaunchVehicleErrorKind::TankPropellantMass:
            return "tank propellant mass " + v + " kg is not finite and non-negative";
        case LaunchVehicleErrorKind::ThrusterSpecificImpulse:
            return "thruster specific impulse " + v + " s is not finite and strictly positive";
        case LaunchVehicleErrorKind::ThrusterThrust:
            return "thruster thrust " + v + " N is not finite and strictly positive";
        case LaunchVehicleErrorKind::NoStages:
            return "launch vehicle must have at least one stage";
        case LaunchVehicleErrorKind::PayloadMass:
            return "payload mass " + v + " kg is not finite and non-negative";
    }
    // Reached just when kind holds a value outside the enumerators, since the cases above all
    // return; without a default label, compilers can warn about an enumerator missing from the
    // switch.
    return {};
}

}  // namespace velunor::events::launch
