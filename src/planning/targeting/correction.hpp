// The record a plan carries after correction against numerical truth: how far the last truth
// flight landed from the waypoint, in metres and in units of the target's tolerance, how many
// flights it took, the achievable error floor of the corrected burns, and for a finite-burn stage
// the longest burn and the propellant used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "elements/cartesian.hpp"
#include "planning/targeting/error_floor.hpp"
#include "planning/targeting/targeting_kinds.hpp"

namespace velunor::propagation::targeting {

struct ManeuverPlanCorrection {
    std::optional<elements::CartesianVector> velocity_residual;  // km/s, target − achieved; none without a velocity target
    std::uint64_t iterations = 0;          // truth flights of the reporting stage
    std::uint64_t truth_propagations = 0;  // truth flights of both stages
    elements::CartesianVector position_residual{};  // km, target − achieved, chief RIC
    double residual_ratio = 0.0;                    // the miss in tolerance units
    AchievableErrorFloor achievable_error{};        // floor of the corrected plan
    double burn_duration_fraction = 0.0;            // longest burn / relative period
    double fuel_consumed = 0.0;                     // kg
    CorrectionStage stage = CorrectionStage::Impulsive;
    std::optional<TargetDirection> unachievable_axis;  // the first axis under the seed's floor

    // Every field equal, floats as numbers (NaN never equal, −0.0 equals 0.0).
    bool operator==(const ManeuverPlanCorrection&) const = default;
};

// SipHash-1-3 over the stage code, iterations, truth propagations and the residual ratio.
[[nodiscard]] std::int64_t hash(const ManeuverPlanCorrection& correction) noexcept;
// ManeuverPlanCorrection(stage='impulsive', iterations=2, residual_ratio=0.25)
[[nodiscard]] std::string repr(const ManeuverPlanCorrection& correction);
// "impulsive correction converged in 2 iterations to 12.5 m (0.25× tolerance), against an
// achievable floor of 3.1 m and 4.20 mm/s", and the unachievable axis when there is one.
[[nodiscard]] std::string display(const ManeuverPlanCorrection& correction);

}  // namespace velunor::propagation::targeting
