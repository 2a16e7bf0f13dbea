/*
 * Checks stages and vehicles as they are built, then derives masses and rocket-equation delta-v
 * from the stored values on each call. A refusal carries the kind of the first failed check and,
 * where there is one, the offending value. The divisions and logarithms lean on the positive dry
 * masses that the stage factory enforces.
 */
#include "objects/launch/launch_vehicle.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velunor::bodies {
namespace {

using events::launch::LaunchVehicleError;
using events::launch::LaunchVehicleErrorKind;

bool finite_positive(double value) noexcept { return std::isfinite(value) && value > 0.0; }

}  // namespace

Result<LaunchStage, LaunchVehicleError> LaunchStage::make(double dry_mass, std::vector<Tank> tanks,
                                                          Thruster thruster) {
    if (!finite_positive(dry_mass)) return Err{LaunchVehicleError(LaunchVehicleErrorKind::StageDryMass, dry_mass)};
    for (const Tank& tank : tanks) {
        if (!std::isfinite(tank.mass) || tank.mass < 0.0) {
            return Err{LaunchVehicleError(LaunchVehicleErrorKind::TankPropellantMass, tank.mass)};
        }
    }
    if (!finite_positive(thruster.isp)) {
        return Err{LaunchVehicleError(LaunchVehicleErrorKind::ThrusterSpecificImpulse, thruster.isp)};
    }
    if (!finite_positive(thruster.thrust)) {
        return Err{LaunchVehicleError(LaunchVehicleErrorKind::ThrusterThrust, thruster.thrust)};
    }
    // The braces follow the member order (tanks, thruster, dry mass), not the parameter order.
    return LaunchStage{std::move(tanks), std::move(thruster), dry_mass};
}

double LaunchStage::propellant_mass() const noexcept {
    // -0.0 is the exact additive identity: a start of 0.0 would turn a sum of -0.0 into 0.0.
    double sum = -0.0;
    for (const Tank& tank : tanks) sum += tank.mass;
    return sum;
}

double LaunchStage::delta_v() const noexcept {
    return (thruster.isp * kG0KilometresPerSecond2) * std::log((dry_mass + propellant_mass()) / dry_mass);
}

Result<LaunchVehicle, LaunchVehicleError> LaunchVehicle::make(std::vector<LaunchStage> stages, double payload_mass) {
    if (stages.empty()) return Err{LaunchVehicleError(LaunchVehicleErrorKind::NoStages)};
    if (!std::isfinite(payload_mass) || payload_mass < 0.0) {
        return Err{LaunchVehicleError(LaunchVehicleErrorKind::PayloadMass, payload_mass)};
    }
    return LaunchVehicle{std::move(stages), payload_mass};
}

double LaunchVehicle::dry_mass() const noexcept {
    double sum = -0.0;
    for (const LaunchStage& stage : stages) sum += stage.dry_mass;
    return sum;
}

double LaunchVehicle::wet_mass() const noexcept {
    double sum = -0.0;
    for (const LaunchStage& stage : stages) sum += stage.propellant_mass() + stage.dry_mass;
    return sum;
}

double LaunchVehicle::stage_delta_v(std::size_t index) const noexcept {
    if (index >= stages.size()) return 0.0;
    double upper = -0.0;
    // The stages above still hold all their propellant while this one burns, so they count wet.
    for (std::size_t j = index + 1; j < stages.size(); ++j) upper += stages[j].propellant_mass() + stages[j].dry_mass;
    const LaunchStage& stage = stages[index];
    // With payload 1, upper 4, dry mass 5 and propellant 10 kg the ratio is 20 / 10, so the
    // logarithm is ln 2.
    const double inert = payload_mass + upper;
    return (kG0KilometresPerSecond2 * stage.thruster.isp) *
           std::log((inert + (stage.dry_mass + stage.propellant_mass())) / (inert + stage.dry_mass));
}

double LaunchVehicle::remaining_stage_delta_v(double mass, std::size_t stage_index) const noexcept {
    // Relies on a non-empty stack, since size() - 1 would wrap at zero. With two stages, indices
    // 1, 2 and 7 all select stage 1.
    const std::size_t index = std::min(stage_index, stages.size() - 1);
    double upper = -0.0;
    for (std::size_t j = index + 1; j < stages.size(); ++j) upper += stages[j].propellant_mass() + stages[j].dry_mass;
    const LaunchStage& stage = stages[index];
    const double inert = payload_mass + upper;
    const double full = inert + (stage.dry_mass + stage.propellant_mass());
    // NaN needs its own test: NaN > full is false, and it would otherwise reach the logarithm.
    const double current = (std::isnan(mass) || mass > full) ? full : mass;
    const double burnout = stage.dry_mass + inert;
    // For a burnout mass of 10 kg, a current mass of 15 leaves ln 1.5, while 10 or 8 leaves
    // nothing instead of a zero or negative logarithm.
    if (burnout >= current) return 0.0;
    return (stage.thruster.isp * kG0KilometresPerSecond2) * std::log(current / burnout);
}

double LaunchVehicle::total_delta_v() const noexcept {
    double sum = -0.0;
    for (std::size_t i = 0; i < stages.size(); ++i) sum += stage_delta_v(i);
    return sum;
}

}  // namespace velunor::bodies
