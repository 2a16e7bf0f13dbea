// A maneuver plan: when to fire and by how much. Burn epochs with the RIC impulse of each (in the
// chief's axes at that burn's own epoch), the name of the relative-dynamics model that produced
// them and whether the system solved was square. A plan is a plain value; records attached to it
// come as new plans.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "elements/cartesian.hpp"
#include "planning/targeting/correction.hpp"
#include "planning/targeting/feasibility.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::targeting {

struct ManeuverPlan {
    std::vector<time::ModifiedJulianDate> burn_epochs;  // schedule order, not necessarily chronological
    std::vector<elements::CartesianVector> delta_vs;    // km/s, RIC, index-aligned with burn_epochs
    std::string dynamics_model;
    bool is_determined = false;  // square system: the one answer; otherwise the minimum-norm member
    std::optional<ManeuverPlanFeasibility> feasibility{};  // the verdict against the propulsion budgets
    std::optional<ManeuverPlanCorrection> correction{};    // how the correction against truth ended

    [[nodiscard]] std::size_t burn_count() const noexcept { return burn_epochs.size(); }
    // The sum of the impulse norms in index order, from -0.0 (so an empty plan totals -0.0).
    [[nodiscard]] double total_delta_v() const noexcept;

    // This plan with the verdict (or the correction record) attached, replacing any earlier one.
    [[nodiscard]] ManeuverPlan with_feasibility(ManeuverPlanFeasibility verdict) const {
        ManeuverPlan copy = *this;
        copy.feasibility = std::move(verdict);
        return copy;
    }
    [[nodiscard]] ManeuverPlan with_correction(ManeuverPlanCorrection record) const {
        ManeuverPlan copy = *this;
        copy.correction = std::move(record);
        return copy;
    }

    // Epochs compared as stored (no time-system conversion), components as floats.
    bool operator==(const ManeuverPlan&) const = default;
};

// SipHash-1-3 over the epoch count, each epoch's days and nanoseconds, each impulse's components,
// the model name and the determination byte.
[[nodiscard]] std::int64_t hash(const ManeuverPlan& plan) noexcept;
// ManeuverPlan(burn_count=2, total_delta_v=0.0031, dynamics_model='Clohessy-Wiltshire')
[[nodiscard]] std::string repr(const ManeuverPlan& plan);

}  // namespace velunor::propagation::targeting
