// The burn-schedule search: evenly spaced schedules at some burn count and some arrival, each
// solved with the closed-form assembler and judged against the propulsion budgets, and the plan
// that best serves an objective returned with the candidates turned down. Nothing is propagated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "objects/propulsion/propulsion.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/relative_waypoint_target.hpp"
#include "planning/targeting/feasibility.hpp"
#include "planning/targeting/maneuver_plan.hpp"
#include "planning/targeting/targeting_error.hpp"
#include "planning/targeting/targeting_kinds.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::targeting {

inline constexpr std::uint64_t kDefaultMaximumBurnCount = 4;
inline constexpr double kDefaultArrivalTolerance = 1.0;  // s
// Bisection probes of a minimum-time search.
inline constexpr int kMaximumTimeProbes = 60;
// The largest maximum burn count a search accepts. A candidate of N burns costs time in proportion
// to N, a budget is tried count by count, and a minimum-time search may try it on each of its 62
// arrivals: this bound keeps the worst search well under a second.
inline constexpr std::uint64_t kMaximumSearchBurnCount = 1000;

// "the maximum burn count {maximum} exceeds the {bound} burns a search can try; narrow the burn-count
// range": why a budget reaching above kMaximumSearchBurnCount is refused.
[[nodiscard]] std::string burn_count_limit_text(std::uint64_t maximum);

// Why a candidate was turned down: the schedule could not be built or solved (Unreachable, with
// the targeting error), or its plan misses a propulsion budget (Infeasible, with the verdict).
struct BurnScheduleRejectionReason {
    enum class Kind : std::uint8_t { Unreachable, Infeasible };
    std::variant<TargetingError, ManeuverPlanFeasibility> value;

    [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(value.index()); }
    // "Unreachable" or "Infeasible".
    [[nodiscard]] std::string_view kind_text() const noexcept;
    // The error's text, or the verdict's ("infeasible: ...").
    [[nodiscard]] std::string display() const;
};
[[nodiscard]] bool record_eq(const BurnScheduleRejectionReason& a, const BurnScheduleRejectionReason& b) noexcept;

struct BurnScheduleRejection {
    BurnScheduleRejectionReason reason;
    time::ModifiedJulianDate arrival_epoch{};
    std::uint64_t burn_count = 0;

    // "{count} burn(s): {reason}"
    [[nodiscard]] std::string display() const;
};
[[nodiscard]] bool record_eq(const BurnScheduleRejection& a, const BurnScheduleRejection& b) noexcept;

struct BurnScheduleSearchResult {
    ManeuverPlan plan;  // with a verdict without violations
    std::vector<BurnScheduleRejection> rejections;
    time::ModifiedJulianDate arrival_epoch{};
    std::optional<time::ModifiedJulianDate> latest_infeasible_arrival;
    ManeuverObjective objective = ManeuverObjective::MinimumBurnCount;
};
[[nodiscard]] bool record_eq(const BurnScheduleSearchResult& a, const BurnScheduleSearchResult& b) noexcept;

// "no feasible schedule: " and the rejections' texts joined by "; " (or "no candidate was even
// attempted" for none).
[[nodiscard]] std::string search_failure_text(const std::vector<BurnScheduleRejection>& rejections);

struct BurnScheduleSearch {
    elements::CartesianState initial_state{};  // chaser relative to the chief: RIC, static velocity
    elements::RelativeWaypointTarget target{};
    std::optional<bodies::Thruster> thruster;
    time::ModifiedJulianDate latest_arrival{};
    time::ModifiedJulianDate earliest_arrival{};  // the initial state's epoch unless set
    double mean_motion = 0.0;                      // rad/s
    bodies::ManeuverLimits limits{};
    double vehicle_mass = 0.0;  // kg, read only with a thruster
    std::uint64_t minimum_burn_count = 1;
    std::uint64_t maximum_burn_count = kDefaultMaximumBurnCount;  // at most kMaximumSearchBurnCount
    double arrival_tolerance = kDefaultArrivalTolerance;  // s
    ManeuverObjective objective = ManeuverObjective::MinimumBurnCount;

    // One evenly spaced candidate: its plan with the verdict attached, or why it was turned down.
    [[nodiscard]] std::variant<ManeuverPlan, BurnScheduleRejection> evaluate_candidate(
        std::uint64_t burn_count, const time::ModifiedJulianDate& arrival) const;
    // The plan of the smallest working count at `arrival` from the structural minimum up, or every
    // rejection collected on the way.
    [[nodiscard]] std::variant<ManeuverPlan, std::vector<BurnScheduleRejection>> first_feasible_count(
        const time::ModifiedJulianDate& arrival) const;
    // The best plan under the objective, or every candidate the failed search tried.
    [[nodiscard]] Result<BurnScheduleSearchResult, std::vector<BurnScheduleRejection>> solve() const;

    // The fewest burns whose three unknowns each cover the target's constraints: 1 or 2.
    [[nodiscard]] std::uint64_t structural_minimum() const noexcept { return target.constraint_count() / 3; }
    // The count the first-feasible step starts at.
    [[nodiscard]] std::uint64_t first_count() const noexcept;
};

// BurnScheduleSearch(objective='minimum time', burn_count_range=(1, 4))
[[nodiscard]] std::string repr(const BurnScheduleSearch& search);

}  // namespace velunor::propagation::targeting
