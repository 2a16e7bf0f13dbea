// Correction of a closed-form burn plan against numerical truth. The seed solved in
// Clohessy-Wiltshire dynamics is flown through the chaser's full force model; the arrival miss,
// in the chief's RIC axes, is fed back through the same assembler's system (its matrix is the
// correction's Jacobian) and the impulses are corrected until the miss lies inside the target's
// tolerance. Stage 1 flies impulsive burns; with a named thruster, stage 2 continues from stage
// 1's answer with finite burns. The chief is propagated once per corrector, through a ChiefArc.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "objects/propulsion/propulsion.hpp"
#include "objects/satellite/satellite.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "planning/targeting/chief_arc.hpp"
#include "planning/targeting/maneuver_plan.hpp"
#include "planning/targeting/plan_assembler.hpp"
#include "planning/targeting/targeting_error.hpp"

namespace velunor::propagation::targeting {

inline constexpr double kDefaultExecutionErrorFraction = 0.01;
inline constexpr std::uint64_t kDefaultMaximumCorrectorIterations = 12;
// A flight whose residual ratio is not below this fraction of the previous flight's stalls.
inline constexpr double kDefaultStallContraction = 0.9;

class ManeuverPlanCorrector {
public:
    // Builds the chief's arc over the burn epochs and the arrival, and re-bases a copy of the
    // chaser onto its TEME state at the earliest burn epoch; every truth flight starts there.
    // Failures: EmptyBurnSchedule, the arc's failures, TrialPropagationFailed.
    [[nodiscard]] static Result<ManeuverPlanCorrector, TargetingError> make(ManeuverPlanAssembler assembler,
                                                                           const bodies::Satellite& chaser,
                                                                           const bodies::Satellite& chief);

    // The corrected plan with its correction record and, when the chaser declared limits, its
    // feasibility verdict. The corrector is not changed.
    [[nodiscard]] Result<ManeuverPlan, TargetingError> correct() const;

    // A copy whose second stage flies finite burns on the chaser's first thruster of that id.
    [[nodiscard]] Result<ManeuverPlanCorrector, TargetingError> with_thruster(const std::string& id) const;
    [[nodiscard]] ManeuverPlanCorrector with_maximum_iterations(std::uint64_t maximum_iterations) const;
    [[nodiscard]] ManeuverPlanCorrector with_execution_error_fraction(double execution_fraction) const;

    [[nodiscard]] const ManeuverPlanAssembler& assembler() const noexcept { return assembler_; }
    [[nodiscard]] const ChiefArc& chief_arc() const noexcept { return chief_arc_; }
    [[nodiscard]] const std::optional<bodies::Thruster>& thruster() const noexcept { return thruster_; }
    [[nodiscard]] double chaser_mass() const noexcept { return chaser_mass_; }
    [[nodiscard]] double execution_fraction() const noexcept { return execution_fraction_; }
    [[nodiscard]] std::uint64_t maximum_iterations() const noexcept { return maximum_iterations_; }

private:
    struct StageResult {
        std::optional<elements::CartesianVector> velocity_residual;
        std::vector<elements::CartesianVector> delta_vs;  // RIC, km/s, one per burn
        std::uint64_t flights = 0;
        elements::CartesianVector position_residual{};
        double residual_ratio = 0.0;
        double longest_burn_duration = 0.0;  // s
        double fuel_consumed = 0.0;          // kg
    };

    // Flies `delta_vs` from the re-based chaser on `flight` (restored before each flight) and
    // re-solves for the miss until the ratio is at most 1, the miss stops shrinking, or the
    // budget is spent.
    [[nodiscard]] Result<StageResult, TargetingError> correct_stage(bodies::Satellite& flight,
                                                                    std::vector<elements::CartesianVector> delta_vs,
                                                                    const std::optional<std::string>& thruster) const;

    ManeuverPlanAssembler assembler_;
    bodies::Satellite chaser_;
    std::optional<bodies::ManeuverLimits> maneuver_limits_;
    ChiefArc chief_arc_;
    std::optional<bodies::Thruster> thruster_;
    double chaser_mass_ = 0.0;
    double execution_fraction_ = kDefaultExecutionErrorFraction;
    std::uint64_t maximum_iterations_ = kDefaultMaximumCorrectorIterations;
};

// ManeuverPlanCorrector(burn_count=2, chief_propagations=3)
[[nodiscard]] std::string repr(const ManeuverPlanCorrector& corrector);

}  // namespace velunor::propagation::targeting
