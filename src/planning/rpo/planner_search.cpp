/*
 * Runs the whole planning search, from two satellites and a deadline to a ranked set of plans. It
 * fixes the start epoch and the target's mean motion, then fills a near-field context, directly or
 * through a far-field leg, which the later stages read. Each reachable family contributes at most
 * one plan, or else a rejection with its reason. Plans may then be moved earlier, ranked, and
 * flown against truth. The steps depend on each other in this order, since the context must be
 * complete before a grid or an evaluation uses it.
 */
#include "planning/rpo/planner_search.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>

#include "core/float_text.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"
#include "planning/rpo/crossing_judgement.hpp"
#include "planning/rpo/drift_orbit.hpp"
#include "planning/rpo/family_evaluation.hpp"
#include "planning/rpo/far_field.hpp"
#include "planning/rpo/near_field.hpp"
#include "planning/rpo/planner_support.hpp"
#include "planning/targeting/epoch_seconds.hpp"

namespace velunor::propagation::rpo::planner {

using elements::CartesianState;
using time::ModifiedJulianDate;
using time::TimeSpan;

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Insertion epochs to try, as fractions of the target's period after the near-field start.
constexpr std::array<double, 3> kInsertionFractions = {0.25, 0.5, 0.75};
constexpr auto kTimeBisectionSteps = static_cast<int>(planner::kDefaultTimeBisectionSteps);
constexpr std::string_view kExcluded =
    "excluded by the crossing permissions of both the rendezvous and the proximity-operations gate sets";
constexpr std::string_view kNothingFits = "no parameterization in the search grid fits inside the deadline";

// Two routes to a failure: fail carries a typed planner error, refuse only a message.
Err<PlannerFailure> fail(RPOPlanError error) { return Err{PlannerFailure{std::move(error)}}; }
Err<PlannerFailure> refuse(std::string message) { return Err{PlannerFailure{PlannerRefusal{std::move(message)}}}; }

// The grid entry whose insertion at the plan's epoch reproduces the plan's insertion state.
std::optional<FamilyParameters> matching_entry(const std::vector<FamilyParameters>& grid, const RPOPlan& plan,
                                               double n) {
    // The search keeps the winning plan but not the grid entry behind it, so the entry is
    // recovered by inserting each one again at the same epoch and comparing states.
    const CartesianState& wanted = plan.insertion_state;
    if (!wanted.velocity) return std::nullopt;
    for (const FamilyParameters& entry : grid) {
        auto inserted = insert(entry, n, wanted.epoch);
        if (!inserted) continue;
        const CartesianState& got = inserted->insertion_state();
        if (!got.velocity) continue;
        // The tolerance is 1e-6 in both position and velocity, that is 1 mm and 1 mm/s in km
        // units, enough to absorb rounding. The first match in grid order wins.
        if (elements::distance(got.position, wanted.position) < 1e-6 &&
            elements::distance(*got.velocity, *wanted.velocity) < 1e-6)
            return entry;
    }
    return std::nullopt;
}

Result<RPOPlanSet, PlannerFailure> search(const PlannerRequest& request) {
    const PlanningSettings& settings = request.settings;
    // The request must point to both satellites, as they are dereferenced before any check.
    const bodies::Satellite& chaser = *request.chaser;
    const bodies::Satellite& target = *request.target;

    // 1-4. Start and horizon.
    if (!chaser.cartesian_state) return fail(RPOPlanError(MissingCartesianState{"the chaser"}));
    if (!target.cartesian_state) return fail(RPOPlanError(MissingCartesianState{"the target"}));
    const ModifiedJulianDate& chaser_epoch = chaser.cartesian_state->epoch;
    const ModifiedJulianDate& target_epoch = target.cartesian_state->epoch;
    // Planning cannot begin before both states exist, so the later epoch counts. With the chaser
    // at 12:00, the target at 11:00 and a declared start of 11:30, the result is 12:00; a declared
    // 13:00 would win.
    const ModifiedJulianDate plan_epoch = target_epoch < chaser_epoch ? chaser_epoch : target_epoch;
    const ModifiedJulianDate earliest =
        request.declared_earliest_start && plan_epoch < *request.declared_earliest_start
            ? *request.declared_earliest_start
            : plan_epoch;
    const double horizon0 = targeting::seconds_between(request.deadline, earliest);
    // Written as a negation so that a NaN horizon is refused along with zero and negative ones.
    if (!(horizon0 > 0.0)) return fail(RPOPlanError(NoHorizon{horizon0}));
    const double scan_s = time::in_seconds(settings.scan_step);
    // Bounds the work before anything is propagated: a day scanned at 0.001 s would need 86.4
    // million samples, at 60 s only 1440. The first test keeps a zero step out of the division.
    if (scan_s > 0.0 && horizon0 / scan_s > kMaximumHorizonSamples) {
        return refuse("scan_step of " + core::float_display(scan_s) + " s samples the " +
                      core::float_display(horizon0) + " s horizon more than 10000000 times; use a coarser step");
    }

    // 5-8. The target's arc, its state at the start and its mean motion.
    auto arc = build_arc(target, settings.arc_step, earliest, request.deadline);
    if (!arc) return fail(std::move(arc).error());
    const std::shared_ptr<const elements::Ephemeris> target_arc = std::move(*arc);
    const auto target_state = target_arc->get_state_at_epoch(earliest);
    if (!target_state) return fail(RPOPlanError(PropagationFailed{"the target arc does not cover its own start"}));
    if (!target_state->velocity) return fail(RPOPlanError(Targeting{targeting::TargetingError(targeting::MissingVelocity{})}));
    const double r = elements::magnitude(target_state->position);
    const double v = elements::magnitude(*target_state->velocity);
    const double energy = v * v / 2.0 - kPlannerMu / r;
    // Zero and NaN energies are refused too, because the semi-major axis below must be positive
    // for the square root.
    if (!(energy < 0.0)) {
        return refuse("the target's orbit is not bound (specific energy " + core::float_display(energy) +
                      " km²/s²); planning needs a closed orbit");
    }
    // With mu near 398600 km³/s², r = 7000 km and v = 7.546 km/s, the energy is about -28.47, a is
    // 7000 km, n about 0.001078 rad/s and the period about 5828 s.
    const double a = -kPlannerMu / (2.0 * energy);
    const double n = std::sqrt(kPlannerMu / (a * a * a));
    // A barely bound orbit can overflow the cube of a, which makes n zero and would leave the
    // period infinite.
    if (!std::isfinite(n) || n == 0.0)
        return fail(RPOPlanError(Targeting{targeting::TargetingError(targeting::InvalidMeanMotion{n})}));
    const double period = kTwoPi / n;

    // 9-12. The near-field start: here when the chaser is within the near field's reach, else after a
    // far field.
    bodies::Satellite chaser_copy = chaser;
    // The state is requested in the target's frame so that the hand-off compares like with like,
    // and on a copy so that the request's chaser is untouched.
    auto chaser_state = chaser_copy.get_state_at_epoch(earliest, target_state->reference_frame);
    if (!chaser_state) return fail(RPOPlanError(PropagationFailed{chaser_state.error().display()}));
    auto handoff = Handoff::make(*target_state, *chaser_state);
    if (!handoff) return Err{PlannerFailure{std::move(handoff).error()}};

    NearFieldContext context;
    context.target_arc = target_arc;
    context.deadline = request.deadline;
    context.mean_motion = n;
    // A chaser already close enough starts the near field at once, and the far-field parts of the
    // context stay unset. Otherwise the start moves to the hand-off epoch.
    if (handoff->separation_ratio <= kNearFieldReachRatio) {
        context.near_field_start = earliest;
        context.chaser_relative_state = handoff->relative_state;
    } else {
        auto far = compose_far_field(settings, chaser, *target_arc, n, earliest, request.deadline);
        if (!far) {
            // The far field reports its own error variant, so whichever alternative it holds is
            // rewrapped as a planner failure.
            return Err{std::visit([](auto&& e) { return PlannerFailure{std::move(e)}; }, std::move(far).error())};
        }
        context.near_field_start = far->handoff.epoch;
        context.chaser_relative_state = far->handoff.relative_state;
        context.far_field_arrival_point = far->arrival_point;
        context.far_field_leg = far->leg;
        context.handoff = far->handoff;
    }

    // 13-15. The families either gate set leaves reachable.
    const auto by_rendezvous = reachable_families(settings.rendezvous_constraints.allow_v_bar_crossing,
                                                  settings.rendezvous_constraints.allow_r_bar_crossing);
    const auto by_proximity = reachable_families(settings.proximity_operations_constraints.allow_v_bar_crossing,
                                                 settings.proximity_operations_constraints.allow_r_bar_crossing);
    std::vector<RelativeOrbitFamily> searched;
    std::vector<RPOFamilyRejection> rejections;
    for (const RelativeOrbitFamily family : kRelativeOrbitFamilies) {
        const auto has = [&](const auto& list) { return std::find(list.begin(), list.end(), family) != list.end(); };
        // One gate set is enough: a family that only the proximity-operations permissions allow is
        // still searched.
        if (has(by_rendezvous) || has(by_proximity))
            searched.push_back(family);
        else
            rejections.push_back({family, std::string(kExcluded)});
    }
    if (searched.empty()) return fail(RPOPlanError(NoReachableFamily{}));

    // 16-19. Each family's best plan over its insertion epochs and grid, or its most telling reason.
    const double horizon = targeting::seconds_between(request.deadline, context.near_field_start);
    std::vector<ModifiedJulianDate> insertion_epochs;
    for (const double f : kInsertionFractions)
        if (f * period < horizon)
            insertion_epochs.push_back(time::add_span(context.near_field_start, TimeSpan::from_seconds(f * period)));

    std::vector<RPOPlan> plans;
    std::vector<RPOFamilyRejection> family_rejections;
    for (const RelativeOrbitFamily family : searched) {
        const auto grid = family_parameter_grid(settings, family, context);
        std::optional<RPOPlan> best;
        std::optional<StagedRejection> kept;
        for (const ModifiedJulianDate& epoch : insertion_epochs) {
            for (const FamilyParameters& entry : grid) {
                auto evaluated = families::evaluate_family(settings, entry, epoch, context);
                // An error here ends the whole search, while a candidate that merely does not work
                // comes back as a rejection value and the loop goes on.
                if (!evaluated) return Err{PlannerFailure{std::move(evaluated).error()}};
                if (auto* plan = std::get_if<RPOPlan>(&*evaluated)) {
                    // A strict comparison, so on a tie the earlier epoch and grid entry stay.
                    if (!best || compare_plans(request.objective, *plan, *best) < 0) best = std::move(*plan);
                } else {
                    auto& rejection = std::get<StagedRejection>(*evaluated);
                    // Keeps the rejection with the highest stage, and the first one among equals,
                    // as the reason reported if the family yields no plan.
                    if (!kept || rejection.stage > kept->stage) kept = std::move(rejection);
                }
            }
        }
        if (best)
            plans.push_back(std::move(*best));
        else
            family_rejections.push_back({family, kept ? kept->reason : std::string(kNothingFits)});
    }
    // Families excluded by permissions come first, then those searched in vain.
    rejections.insert(rejections.end(), family_rejections.begin(), family_rejections.end());
    if (plans.empty()) {
        NoFeasiblePlan none;
        for (const auto& r : rejections) none.rejections.emplace_back(r.family, r.reason);
        return fail(RPOPlanError(std::move(none)));
    }

    // 21-24. Under minimum time, move each family's insertion earlier by bisection.
    if (request.objective == targeting::ManeuverObjective::MinimumTime) {
        for (RPOPlan& plan : plans) {
            // The grid is rebuilt from unchanged inputs, so it holds the same entries as before. A
            // plan with no match keeps its insertion epoch.
            const auto entry = matching_entry(family_parameter_grid(settings, plan.family, context), plan, n);
            if (!entry) continue;
            // The lower end lies below the smallest searched fraction, a quarter period, so the
            // interval starts out positive. For a 5400 s period and an insertion at 1350 s it runs
            // from 540 s, and the first midpoint is 945 s.
            ModifiedJulianDate lo = time::add_span(context.near_field_start, TimeSpan::from_seconds(period / 10.0));
            ModifiedJulianDate hi = plan.insertion_state.epoch;
            RPOPlan best = plan;
            for (int step = 0; step < kTimeBisectionSteps; ++step) {
                const double d = targeting::seconds_between(hi, lo);
                // Stops once the interval is down to one second, or when the step count runs out.
                if (d <= 1.0) break;
                const ModifiedJulianDate mid = time::add_span(lo, TimeSpan::from_seconds(d / 2.0));
                auto evaluated = families::evaluate_family(settings, *entry, mid, context);
                if (!evaluated) return Err{PlannerFailure{std::move(evaluated).error()}};
                auto* found = std::get_if<RPOPlan>(&*evaluated);
                // A tie counts as success and moves the insertion earlier. If feasibility does not
                // change just once across the interval, the result may miss the earliest epoch,
                // but best is still a plan that was evaluated.
                if (found == nullptr || compare_plans(request.objective, *found, best) > 0) {
                    lo = mid;
                } else {
                    best = std::move(*found);
                    hi = mid;
                }
            }
            plan = std::move(best);
        }
    }

    // 25-28. Rank; the first is the best. Correction against truth changes the burns, so verified
    // plans are ranked again on what will be flown, not on their seeds.
    const auto rank = [&] {
        // Stability makes ties predictable: equal plans keep the family order at first, and the
        // order of the first ranking when sorted again.
        std::stable_sort(plans.begin(), plans.end(), [&](const RPOPlan& x, const RPOPlan& y) {
            return compare_plans(request.objective, x, y) < 0;
        });
    };
    rank();
    if (request.verify_with_truth) {
        for (RPOPlan& plan : plans) correct_and_verify(settings, chaser, target, plan, context);
        rank();
        // A plan its own flight contradicts, or whose flight could not be completed, is never
        // preferred to one the flight bore out.
        std::stable_partition(plans.begin(), plans.end(),
                              [](const RPOPlan& plan) { return !plan.report.truth_disagreement; });
    }
    RPOPlanSet result;
    // The early return on an empty list guarantees a front element here. It is moved out first,
    // and the alternatives then take the rest in ranked order.
    result.best = std::move(plans.front());
    result.alternatives.assign(std::make_move_iterator(plans.begin() + 1), std::make_move_iterator(plans.end()));
    result.rejections = std::move(rejections);
    return result;
}

}  // namespace

// Epoch differences are taken throughout the search and can throw, so the conversion to a refusal
// sits around all of it. Other exception types pass through to the caller.
Result<RPOPlanSet, PlannerFailure> solve(const PlannerRequest& request) {
    try {
        return search(request);
    } catch (const time::EpochSubtractionError& e) {
        // Epochs of two time systems without the tables that relate them: no plan, no score.
        return refuse(e.what());
    }
}

}  // namespace velunor::propagation::rpo::planner
