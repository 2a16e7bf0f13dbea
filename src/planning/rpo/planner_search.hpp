// The planner's search: from a chaser, a target and the operator's profile, the best plan of every
// reachable relative-orbit family (or the reason it has none), ranked under the objective. The
// search fixes the start and horizon, propagates the target's arc once, composes a far field when
// the chaser starts outside the near field, then evaluates every grid entry of every reachable
// family at up to three insertion epochs in the closed-form relative model. It runs sequentially
// on the caller's thread. With truth verification the returned plans are corrected and flown
// against the chaser's force model; without it they are exact in the relative model and unflown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "objects/satellite/satellite.hpp"
#include "core/result.hpp"
#include "planning/rpo/far_field_error.hpp"
#include "planning/rpo/planner_error.hpp"
#include "planning/rpo/planning_records.hpp"
#include "planning/rpo/relative_orbit_family.hpp"
#include "planning/rpo/rpo_plan.hpp"
#include "planning/rpo/success_error.hpp"
#include "planning/targeting/targeting_kinds.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::rpo {

// The most samples a scan step may take over the planning horizon.
inline constexpr double kMaximumHorizonSamples = 10'000'000.0;

// A family that produced no plan, and why in the operator's terms.
struct RPOFamilyRejection {
    RelativeOrbitFamily family = RelativeOrbitFamily::NMC;
    std::string reason;
    bool operator==(const RPOFamilyRejection&) const = default;
};

// The best plan, the best plan of every other family that produced one (in rank order), and one
// rejection for every family that produced none.
struct RPOPlanSet {
    RPOPlan best;
    std::vector<RPOPlan> alternatives;
    std::vector<RPOFamilyRejection> rejections;
};

// A request the search refuses outright (a ValueError in Python): a scan step that would sample
// the horizon too often, an unbound target orbit, or epochs of two time systems without the tables
// that relate them.
struct PlannerRefusal {
    std::string message;
    [[nodiscard]] const std::string& display() const noexcept { return message; }
    bool operator==(const PlannerRefusal&) const = default;
};

using PlannerFailure = std::variant<RPOPlanError, FarFieldError, SuccessError, PlannerRefusal>;

namespace planner {

// Bisection steps on the time axis when the minimum-time objective moves an insertion earlier.
inline constexpr std::uint64_t kDefaultTimeBisectionSteps = 20;

struct PlannerRequest {
    const bodies::Satellite* chaser = nullptr;
    const bodies::Satellite* target = nullptr;
    PlanningSettings settings;
    time::ModifiedJulianDate deadline{};
    std::optional<time::ModifiedJulianDate> declared_earliest_start;
    targeting::ManeuverObjective objective = targeting::ManeuverObjective::MinimumDeltaV;
    bool verify_with_truth = true;  // correct and fly every returned plan against truth
};

// The search. Neither satellite is modified (every propagation runs on a copy).
[[nodiscard]] Result<RPOPlanSet, PlannerFailure> solve(const PlannerRequest& request);

}  // namespace planner
}  // namespace velunor::propagation::rpo
