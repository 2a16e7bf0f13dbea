// Launch vehicles: an ordered stack of stages (bottom first) and a payload. A stage joins a dry
// structure, its propellant tanks and one thruster. The records are validated when they are made
// (`LaunchStage::make`, `LaunchVehicle::make`), so every stage and vehicle in the library has
// positive finite dry masses, finite non-negative propellant masses, a positive finite thrust and
// specific impulse, and at least one stage. Derived masses and rocket-equation figures are
// computed on demand.
#pragma once

#include <cstddef>
#include <vector>

#include "objects/propulsion/propulsion.hpp"
#include "core/result.hpp"
#include "objects/launch/launch_vehicle_error.hpp"

namespace velunor::bodies {

struct LaunchStage {
    std::vector<Tank> tanks;  // attachment order
    Thruster thruster;        // its tank connections play no part in the stage's figures
    double dry_mass = 0.0;    // kg, burnout mass of the stage

    // Checks, in this order: dry mass finite and > 0; each tank mass finite and >= 0 (-0 passes),
    // the first failing tank reported; isp finite and > 0; thrust finite and > 0.
    [[nodiscard]] static Result<LaunchStage, events::launch::LaunchVehicleError> make(double dry_mass,
                                                                                      std::vector<Tank> tanks,
                                                                                      Thruster thruster);

    // Sum of the tank masses in tank order, from -0.0 (a stage without tanks reports -0.0) [kg].
    [[nodiscard]] double propellant_mass() const noexcept;
    // dry_mass + propellant_mass [kg].
    [[nodiscard]] double wet_mass() const noexcept { return dry_mass + propellant_mass(); }
    // The stage flown alone: isp × g0 × ln((dry + propellant) / dry) [km/s].
    [[nodiscard]] double delta_v() const noexcept;

    bool operator==(const LaunchStage&) const = default;
};

struct LaunchVehicle {
    std::vector<LaunchStage> stages;  // bottom first: index 0 burns first; never empty
    double payload_mass = 0.0;        // kg, carried as inert mass by every stage

    // Checks: at least one stage; payload mass finite and >= 0 (-0 passes). The stages were
    // checked when they were made.
    [[nodiscard]] static Result<LaunchVehicle, events::launch::LaunchVehicleError> make(std::vector<LaunchStage> stages,
                                                                                        double payload_mass);

    // Sum of the stage dry masses in stage order, from -0.0; the payload excluded [kg].
    [[nodiscard]] double dry_mass() const noexcept;
    // Sum over the stages of (propellant + dry), from -0.0; the payload excluded [kg].
    [[nodiscard]] double wet_mass() const noexcept;
    // Stage `index` burning with the stages above it riding along wet and the payload:
    // (g0 × isp) × ln(((P + U) + (D + M)) / ((P + U) + D)), U summed upward from index + 1 from
    // -0.0; 0.0 for an index past the top stage [km/s].
    [[nodiscard]] double stage_delta_v(std::size_t index) const noexcept;
    // Sum of every stage_delta_v in stage order, from -0.0 [km/s].
    [[nodiscard]] double total_delta_v() const noexcept;
    // The Δv left in the active stage when the vehicle weighs `mass` [kg]: stage index clamped to
    // the top stage, the stages above it and the payload inert; a NaN mass or one above the
    // vehicle's full mass at that stage counts as full. 0 when no propellant is left [km/s].
    [[nodiscard]] double remaining_stage_delta_v(double mass, std::size_t stage_index) const noexcept;

    bool operator==(const LaunchVehicle&) const = default;
};

}  // namespace velunor::bodies
