// One candidate of a relative-orbit family, evaluated entirely in the closed-form
// Clohessy-Wiltshire model: the geometry is inserted, checked against the deadline and the range
// boundary, its phase classified by dwell and its governing gate set chosen, the crossing
// permissions judged, every inspection waypoint occupied (by the geometry's own motion or by a hop
// tour), the condition windows found, the transfer into it solved and the whole scored under
// dispersion. The answer is a scored plan or a rejection with a stage (how far the candidate got)
// and the operator's reason.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "planning/rpo/condition_windows.hpp"
#include "planning/rpo/family_insertion.hpp"
#include "planning/rpo/parameter_grid.hpp"
#include "planning/rpo/phase_classifier.hpp"
#include "planning/rpo/planning_records.hpp"
#include "planning/rpo/rpo_plan.hpp"
#include "planning/rpo/success_error.hpp"
#include "planning/targeting/maneuver_plan.hpp"
#include "planning/targeting/plan_assembler.hpp"
#include "planning/targeting/targeting_error.hpp"

namespace velunor::propagation::rpo {

// Every gate disabled: zero minimum duration, range floor and sun angle, infinite range and
// range-rate caps, all four permissions granted. Exact comparisons: a NaN field is a gate.
[[nodiscard]] bool is_permissive(const RPOConstraints& constraints) noexcept;

// Field-by-field equality of two gate sets (NaN fields unequal).
[[nodiscard]] bool same_gates(const RPOConstraints& a, const RPOConstraints& b) noexcept;

// The family a parameterization belongs to.
[[nodiscard]] RelativeOrbitFamily family_of(const FamilyParameters& parameters) noexcept;

// The parameterization's insertion at `epoch` for the target's mean motion n.
[[nodiscard]] Result<FamilyInsertion, targeting::TargetingError> insert(const FamilyParameters& parameters, double n,
                                                                       const time::ModifiedJulianDate& epoch);

// A candidate that produced nothing: how far it got (0 to 7) and why, in the operator's words.
struct StagedRejection {
    std::uint8_t stage = 0;
    std::string reason;
    bool operator==(const StagedRejection&) const = default;
};

using FamilyEvaluation = std::variant<RPOPlan, StagedRejection>;

namespace families {

// The stays inside the range boundary, ascending, each classified against dwell_ratio periods.
[[nodiscard]] std::vector<RPOStay> classify_stays(double range_boundary, double target_period, double dwell_ratio,
                                                  const RelativeTrajectory& trajectory,
                                                  const elements::Ephemeris& target_arc, const time::TimeSpan& step);

// The longest stay; of equally long ones the last. None for no stays.
[[nodiscard]] std::optional<RPOStay> longest_window(std::span<const RPOStay> stays);

// The geometry's own impulses: at each interior boundary, the next segment's start velocity minus
// the velocity the previous segment arrives with; chronological.
[[nodiscard]] std::vector<RelativeBurn> family_burns(const ClosedFormTrajectory& trajectory);

// The transfer's targeting problem: two burns evenly spaced from the near-field start to the
// insertion epoch, from the context's start relative state, onto the insertion state (0.05 km and
// 5e-5 km/s per axis), conditioning ceiling 1e8. None when the insertion state has no velocity,
// the mean motion is not usable or the insertion is not strictly after the start.
[[nodiscard]] std::optional<targeting::ManeuverPlanAssembler> transfer_assembler(
    const elements::CartesianState& insertion_state, const NearFieldContext& context);

// The two-burn closed-form transfer from the near-field start into the insertion state (burns at
// the start and the midpoint, 0.05 km and 5e-5 km/s per axis). None when the insertion state has
// no velocity, the insertion is not strictly after the start, or the solve fails.
[[nodiscard]] std::optional<targeting::ManeuverPlan> build_transfer(const ClosedFormTrajectory& insertion,
                                                                    const NearFieldContext& context);

// One candidate evaluated into a plan or a staged rejection. Errors only as the success model
// reports them (a requirement needing too many samples, epochs of two time systems without tables);
// other epoch differences across time systems without tables throw time::EpochSubtractionError.
[[nodiscard]] Result<FamilyEvaluation, SuccessError> evaluate_family(const PlanningSettings& settings,
                                                                     const FamilyParameters& parameters,
                                                                     const time::ModifiedJulianDate& insertion_epoch,
                                                                     const NearFieldContext& context);

}  // namespace families
}  // namespace velunor::propagation::rpo
