// The verdict of a solved burn plan against a satellite's per-burn budgets: every limit the plan
// misses and by how much, optionally flying the burns as finite burns of one thruster from a
// given mass. A verdict never refuses or clips a plan; callers rank schedules by it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "objects/propulsion/propulsion.hpp"
#include "elements/cartesian.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::targeting {

// One missed limit. The per-burn kinds name the burn by its schedule index; a spacing names the
// earlier and later burn of a chronologically consecutive pair.
struct ManeuverLimitViolation {
    enum class Kind : std::uint8_t { DeltaVPerBurn, BurnDuration, BurnSpacing };

    Kind kind = Kind::DeltaVPerBurn;
    std::uint64_t index = 0;          // DeltaVPerBurn, BurnDuration; the earlier burn of BurnSpacing
    std::uint64_t later_index = 0;    // BurnSpacing only
    double quantity = 0.0;            // delta-v [km/s], duration [s] or spacing [s]
    double limit = 0.0;               // in the quantity's unit

    // quantity − limit for the per-burn kinds, limit − spacing for a spacing; NaN with a NaN operand.
    [[nodiscard]] double overage() const noexcept;
    // "DeltaVPerBurn", "BurnDuration", "BurnSpacing".
    [[nodiscard]] std::string_view kind_text() const noexcept;
    // The display text (impulses in m/s, durations and spacings in s).
    [[nodiscard]] std::string to_string() const;

    // Kinds and indices equal, floats equal as numbers (NaN never equal).
    bool operator==(const ManeuverLimitViolation&) const = default;
};

[[nodiscard]] std::int64_t hash(const ManeuverLimitViolation& violation) noexcept;
// ManeuverLimitViolation('DeltaVPerBurn', overage=0.0005)
[[nodiscard]] std::string repr(const ManeuverLimitViolation& violation);

struct ManeuverPlanFeasibility {
    std::vector<double> burn_durations;               // s, index-aligned with the plan's burn epochs
    std::vector<ManeuverLimitViolation> violations;   // per-burn impulse, per-burn duration, spacing

    [[nodiscard]] bool is_feasible() const noexcept { return violations.empty(); }
    // Sum of (delta_v − limit) over the per-burn impulse violations, from −0.0 [km/s].
    [[nodiscard]] double delta_v_overage() const noexcept;

    // Judges the burns (epochs with their RIC impulses [km/s], index-aligned) against `limits`.
    // With a thruster the burns are flown as finite burns from `initial_mass` [kg] in chronological
    // order, the mass falling by the rocket equation; from the first burn at which the mass is not
    // strictly positive, or for every burn when the thruster's thrust or isp is not positive and
    // finite, the duration is +inf. Without a thruster every duration is 0. Consecutive burns in
    // two time systems whose conversion tables are missing throw time::EpochSubtractionError.
    [[nodiscard]] static ManeuverPlanFeasibility evaluate(
        std::span<const time::ModifiedJulianDate> burn_epochs, std::span<const elements::CartesianVector> impulses,
        const bodies::ManeuverLimits& limits, const bodies::Thruster* thruster, double initial_mass);

    // Equally many durations pairwise equal as numbers, equally many violations pairwise equal.
    bool operator==(const ManeuverPlanFeasibility&) const = default;
};

[[nodiscard]] std::int64_t hash(const ManeuverPlanFeasibility& verdict) noexcept;
// "feasible", or "infeasible: " and the violations' texts joined by "; ".
[[nodiscard]] std::string display(const ManeuverPlanFeasibility& verdict);
// ManeuverPlanFeasibility(is_feasible=False, violations=2)
[[nodiscard]] std::string repr(const ManeuverPlanFeasibility& verdict);

// The burn indices in chronological order of their epochs' stored fields (days, nanoseconds,
// time-system code, no conversion); equal epochs keep index order.
[[nodiscard]] std::vector<std::size_t> chronological_burn_order(std::span<const time::ModifiedJulianDate> epochs);

}  // namespace velunor::propagation::targeting
