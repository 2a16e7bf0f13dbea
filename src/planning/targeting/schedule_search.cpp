/*
 * Searches burn counts and arrival times for a plan that meets the propulsion limits. Every
 * candidate passes through evaluate_candidate, which spaces the burns evenly, solves for the
 * impulses and judges them, ending in a plan or in a rejection with its reason. The objective
 * selects the strategy in solve: the first feasible count, the smallest total delta-v, or a
 * bisection of the arrival time that calls first_feasible_count at each probe. Rejections are
 * gathered on the way so that a failure can explain itself.
 */
#include "planning/targeting/schedule_search.hpp"

#include <algorithm>
#include <utility>

#include "planning/targeting/burn_schedule.hpp"
#include "planning/targeting/epoch_seconds.hpp"
#include "planning/targeting/plan_assembler.hpp"

namespace velunor::propagation::targeting {

std::string_view BurnScheduleRejectionReason::kind_text() const noexcept {
    return kind() == Kind::Unreachable ? "Unreachable" : "Infeasible";
}

std::string BurnScheduleRejectionReason::display() const {
    if (const auto* error = std::get_if<TargetingError>(&value)) return error->display();
    // The qualified name is needed: inside the class an unqualified display finds this member and
    // hides the namespace function.
    return targeting::display(std::get<ManeuverPlanFeasibility>(value));
}

bool record_eq(const BurnScheduleRejectionReason& a, const BurnScheduleRejectionReason& b) noexcept {
    // The std::get calls on b rely on this test. A mismatched alternative would throw, and in a
    // noexcept function that ends the program.
    if (a.kind() != b.kind()) return false;
    if (const auto* error = std::get_if<TargetingError>(&a.value)) return *error == std::get<TargetingError>(b.value);
    return std::get<ManeuverPlanFeasibility>(a.value) == std::get<ManeuverPlanFeasibility>(b.value);
}

std::string BurnScheduleRejection::display() const {
    return std::to_string(burn_count) + (burn_count == 1 ? " burn: " : " burns: ") + reason.display();
}

bool record_eq(const BurnScheduleRejection& a, const BurnScheduleRejection& b) noexcept {
    return a.burn_count == b.burn_count && a.arrival_epoch == b.arrival_epoch && record_eq(a.reason, b.reason);
}

bool record_eq(const BurnScheduleSearchResult& a, const BurnScheduleSearchResult& b) noexcept {
    // Testing the sizes here keeps the index below valid for both lists. Rejections are compared
    // in order, so the same ones in another order are unequal.
    if (!(a.plan == b.plan) || !(a.arrival_epoch == b.arrival_epoch) || a.objective != b.objective ||
        a.latest_infeasible_arrival != b.latest_infeasible_arrival || a.rejections.size() != b.rejections.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.rejections.size(); ++i) {
        if (!record_eq(a.rejections[i], b.rejections[i])) return false;
    }
    return true;
}

// Two failed counts read as "no feasible schedule: 1 burn: ...; 2 burns: ...", each with its own
// reason.
std::string search_failure_text(const std::vector<BurnScheduleRejection>& rejections) {
    if (rejections.empty()) return "no feasible schedule: no candidate was even attempted";
    std::string out = "no feasible schedule: ";
    for (std::size_t i = 0; i < rejections.size(); ++i) {
        if (i > 0) out += "; ";
        out += rejections[i].display();
    }
    return out;
}

std::variant<ManeuverPlan, BurnScheduleRejection> BurnScheduleSearch::evaluate_candidate(
    std::uint64_t burn_count, const time::ModifiedJulianDate& arrival) const {
    const auto unreachable = [&](TargetingError error) {
        return BurnScheduleRejection{BurnScheduleRejectionReason{std::move(error)}, arrival, burn_count};
    };
    auto schedule = BurnSchedule::evenly_spaced(initial_state.epoch, arrival, burn_count);
    if (!schedule) return unreachable(std::move(schedule).error());
    // The fields are filled by position, so this list must follow the declaration order of
    // ManeuverPlanAssembler. Moving the burn epochs out leaves the schedule's arrival epoch intact
    // for the next argument.
    const ManeuverPlanAssembler assembler{initial_state, target, std::move(schedule->burn_epochs),
                                          schedule->arrival_epoch, mean_motion, kConditioningLimit};
    auto plan = assembler.solve();
    if (!plan) return unreachable(std::move(plan).error());
    // Without a thruster the null pointer makes every burn duration 0, and the mass then plays no
    // part in the durations.
    ManeuverPlanFeasibility verdict = ManeuverPlanFeasibility::evaluate(
        plan->burn_epochs, plan->delta_vs, limits, thruster ? &*thruster : nullptr, vehicle_mass);
    if (!verdict.is_feasible()) {
        return BurnScheduleRejection{BurnScheduleRejectionReason{std::move(verdict)}, arrival, burn_count};
    }
    return plan->with_feasibility(std::move(verdict));
}

// Counts below the structural minimum are skipped. If that minimum lies above the budget, the
// search falls back to minimum_burn_count so that it still has candidates to give reasons for:
// with a structural minimum of 2, a range of 1 to 5 starts at 2, but a range of 1 to 1 starts at
// 1.
std::uint64_t BurnScheduleSearch::first_count() const noexcept {
    const std::uint64_t start = std::max(minimum_burn_count, structural_minimum());
    return start > maximum_burn_count ? minimum_burn_count : start;
}

// Stops at the first plan and drops the rejections before it; the list comes back only when no
// count worked.
std::variant<ManeuverPlan, std::vector<BurnScheduleRejection>> BurnScheduleSearch::first_feasible_count(
    const time::ModifiedJulianDate& arrival) const {
    std::vector<BurnScheduleRejection> rejections;
    for (std::uint64_t count = first_count(); count <= maximum_burn_count; ++count) {
        auto candidate = evaluate_candidate(count, arrival);
        if (auto* plan = std::get_if<ManeuverPlan>(&candidate)) return std::move(*plan);
        rejections.push_back(std::get<BurnScheduleRejection>(std::move(candidate)));
        // With a maximum of UINT64_MAX, ++count would wrap to 0 and the loop condition would hold
        // for ever.
        if (count == UINT64_MAX) break;
    }
    return rejections;
}

Result<BurnScheduleSearchResult, std::vector<BurnScheduleRejection>> BurnScheduleSearch::solve() const {
    std::vector<BurnScheduleRejection> rejections;
    switch (objective) {
        case ManeuverObjective::MinimumBurnCount:
            // Counting starts at minimum_burn_count and not at first_count(), so counts too small
            // for the target are recorded as rejections too. As the counts rise, the first plan
            // found has the fewest burns.
            for (std::uint64_t count = minimum_burn_count; count <= maximum_burn_count; ++count) {
                auto candidate = evaluate_candidate(count, latest_arrival);
                if (auto* plan = std::get_if<ManeuverPlan>(&candidate)) {
                    return BurnScheduleSearchResult{std::move(*plan), std::move(rejections), latest_arrival,
                                                    std::nullopt, objective};
                }
                rejections.push_back(std::get<BurnScheduleRejection>(std::move(candidate)));
                if (count == UINT64_MAX) break;
            }
            return Err(std::move(rejections));
        case ManeuverObjective::MinimumDeltaV:
        case ManeuverObjective::MaximumSuccess: {
            // Both objectives rank plans by total delta-v at the latest arrival, and no plan ends
            // the loop early. Totals of 0.012, 0.010 and 0.010 km/s for 2, 3 and 4 burns leave the
            // 3-burn plan as best.
            std::optional<ManeuverPlan> best;
            for (std::uint64_t count = minimum_burn_count; count <= maximum_burn_count; ++count) {
                auto candidate = evaluate_candidate(count, latest_arrival);
                if (auto* plan = std::get_if<ManeuverPlan>(&candidate)) {
                    // Strictly smaller only: a tie keeps the smaller burn count.
                    if (!best || plan->total_delta_v() < best->total_delta_v()) best = std::move(*plan);
                } else {
                    rejections.push_back(std::get<BurnScheduleRejection>(std::move(candidate)));
                }
                if (count == UINT64_MAX) break;
            }
            if (!best) return Err(std::move(rejections));
            return BurnScheduleSearchResult{std::move(*best), std::move(rejections), latest_arrival, std::nullopt,
                                            objective};
        }
        case ManeuverObjective::MinimumTime:
            break;
    }

    // Minimum time: bisection of the arrival between a proven-infeasible `lo` and a feasible `hi`.
    time::ModifiedJulianDate lo = earliest_arrival;
    // seconds_between gives the first epoch minus the second, so a positive value means the
    // earliest arrival lies after the latest. lo then collapses onto the latest, and the bisection
    // cannot start with its ends reversed.
    if (seconds_between(earliest_arrival, latest_arrival) > 0.0) lo = latest_arrival;
    auto at_lo = first_feasible_count(lo);
    if (auto* plan = std::get_if<ManeuverPlan>(&at_lo)) {
        // A feasible lower end needs no bisection, and there is no infeasible arrival to report
        // with it.
        return BurnScheduleSearchResult{std::move(*plan), {}, lo, std::nullopt, objective};
    }
    std::vector<BurnScheduleRejection> infeasible = std::get<std::vector<BurnScheduleRejection>>(std::move(at_lo));
    auto at_latest = first_feasible_count(latest_arrival);
    if (auto* failed = std::get_if<std::vector<BurnScheduleRejection>>(&at_latest)) {
        // A failed search names every count of the declared budget: those below the start of the
        // first-feasible step are evaluated now, at the latest arrival.
        const std::uint64_t start = first_count();
        // These rejections go in ahead of the ones already collected, which keeps the list in
        // ascending order of burn count. The loop does nothing when first_count() equals the
        // minimum.
        for (std::uint64_t count = minimum_burn_count; count < start; ++count) {
            auto candidate = evaluate_candidate(count, latest_arrival);
            if (auto* rejection = std::get_if<BurnScheduleRejection>(&candidate)) {
                rejections.push_back(std::move(*rejection));
            }
        }
        for (auto& rejection : *failed) rejections.push_back(std::move(rejection));
        return Err(std::move(rejections));
    }
    // From here hi and best belong together as the feasible end, lo and infeasible as the
    // infeasible end, and each probe must replace both members of one pair. Arrivals that were not
    // probed may behave differently, so the result is a boundary between two tested arrivals.
    time::ModifiedJulianDate hi = latest_arrival;
    ManeuverPlan best = std::get<ManeuverPlan>(std::move(at_latest));
    for (int probe = 0; probe < kMaximumTimeProbes; ++probe) {
        const double gap = seconds_between(hi, lo);
        // From a gap of 1000 s with a tolerance of 10 s, seven halvings reach about 7.8 s and end
        // the loop, unless the cap on probes ends it sooner.
        if (arrival_tolerance >= gap) break;
        const time::ModifiedJulianDate mid = time::add_span(lo, time::TimeSpan::from_seconds(gap * 0.5));
        auto at_mid = first_feasible_count(mid);
        if (auto* plan = std::get_if<ManeuverPlan>(&at_mid)) {
            best = std::move(*plan);
            hi = mid;
        } else {
            lo = mid;
            infeasible = std::get<std::vector<BurnScheduleRejection>>(std::move(at_mid));
        }
    }
    // The rejections returned are those of lo, the latest arrival found infeasible, not of every
    // probe.
    return BurnScheduleSearchResult{std::move(best), std::move(infeasible), hi, lo, objective};
}

std::string burn_count_limit_text(std::uint64_t maximum) {
    return "the maximum burn count " + std::to_string(maximum) + " exceeds the " +
           std::to_string(kMaximumSearchBurnCount) + " burns a search can try; narrow the burn-count range";
}

std::string repr(const BurnScheduleSearch& search) {
    return "BurnScheduleSearch(objective='" + std::string(name(search.objective)) + "', burn_count_range=(" +
           std::to_string(search.minimum_burn_count) + ", " + std::to_string(search.maximum_burn_count) + "))";
}

}  // namespace velunor::propagation::targeting
