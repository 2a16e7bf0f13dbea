/*
 * Judges one candidate family geometry from insertion to a finished plan. evaluate_family solves
 * the insertion, uses its stays inside the range boundary to pick the gate set that governs, and
 * then checks crossings, waypoints, windows and keep-out range before it builds the transfer and
 * scores the whole. A hop tour replaces the geometry when the natural motion misses a waypoint,
 * and the later steps then work on the tour. Order matters because each stage uses results settled
 * earlier. The first failed check ends the evaluation with a staged reason, while a scoring
 * failure is passed on as an error.
 */
#include "planning/rpo/family_evaluation.hpp"

#include <algorithm>
#include <numbers>
#include <utility>

#include "core/float_text.hpp"
#include "eop/calendar.hpp"
#include "eop/epoch_numbers.hpp"
#include "planning/rpo/axis_crossings.hpp"
#include "planning/rpo/candidate_scoring.hpp"
#include "planning/rpo/crossing_judgement.hpp"
#include "planning/rpo/flight_check.hpp"
#include "planning/rpo/hop_tour.hpp"
#include "planning/rpo/scan_epochs.hpp"
#include "planning/rpo/waypoint_visits.hpp"
#include "planning/targeting/burn_schedule.hpp"
#include "planning/targeting/clohessy_wiltshire.hpp"
#include "planning/targeting/epoch_seconds.hpp"
#include "planning/targeting/plan_assembler.hpp"

namespace velunor::propagation::rpo {

using elements::CartesianState;
using elements::CartesianVector;
using time::ModifiedJulianDate;
using time::TimeSpan;

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr std::string_view kRendezvous = "rendezvous";
constexpr std::string_view kProximity = "proximity-operations";

std::string_view phase_name(bool proximity) noexcept { return proximity ? kProximity : kRendezvous; }

std::string fixed1(double value) { return core::float_debug_fixed(value, 1); }

// The stage number groups reasons and is not the step number in evaluate_family: 0 is insertion
// and span, 1 deadline, 2 range boundary, 3 phase gates and crossings, 4 waypoints and hop tour, 5
// windows and keep-out range, 6 transfer, 7 verdict. A hop tour that stays outside the boundary
// reports 2, although it is tested after stage 4 has begun.
StagedRejection reject(std::uint8_t stage, std::string reason) { return {stage, std::move(reason)}; }

// The boundary gate set: only the range ceiling is on.
RPOConstraints boundary_gates(double range_boundary) {
    RPOConstraints gates;
    gates.maximum_range = range_boundary;
    return gates;
}

// Returns a reference into the settings, so a pointer taken from it is valid only while those
// settings live.
const RPOConstraints& governing_set(const PlanningSettings& settings, bool proximity) {
    return proximity ? settings.proximity_operations_constraints : settings.rendezvous_constraints;
}

// The first qualifying visit of every waypoint on the geometry's own coast, ascending by start
// (equal starts keep the profile's order), with the index of the first profile waypoint equal to
// each; none when a waypoint is missed.
struct Coverage {
    // The two vectors run in parallel: order[i] belongs to visits[i].
    std::vector<WaypointVisit> visits;
    std::vector<std::uint64_t> order;
};

std::optional<Coverage> natural_coverage(std::span<const InspectionWaypoint> waypoints,
                                         const RelativeTrajectory& trajectory, const elements::Ephemeris& arc,
                                         const RPOConstraints& governing, const TimeSpan& step) {
    auto visits = covers_naturally(waypoints, trajectory, arc, governing, step);
    if (!visits) return std::nullopt;
    Coverage coverage{std::move(*visits), {}};
    coverage.order.reserve(coverage.visits.size());
    for (const WaypointVisit& visit : coverage.visits) {
        // The search stops at the first equal waypoint, so duplicates share an index: a profile A,
        // B, A visited in that order gives 0, 1, 0.
        const auto found = std::find(waypoints.begin(), waypoints.end(), visit.waypoint);
        coverage.order.push_back(static_cast<std::uint64_t>(found - waypoints.begin()));
    }
    return coverage;
}

}  // namespace

// Compares exactly with the permissive values, so even a limit too loose to matter, such as a
// maximum range of 1e9 km, counts as a stated gate. A gate added to RPOConstraints has to be added
// here and in same_gates, or both will ignore it.
bool is_permissive(const RPOConstraints& c) noexcept {
    return c.minimum_duration == TimeSpan{} && c.minimum_range == 0.0 &&
           c.maximum_range == std::numeric_limits<double>::infinity() &&
           c.maximum_range_rate == std::numeric_limits<double>::infinity() && c.minimum_sun_angle == 0.0 &&
           c.allow_target_eclipse && c.allow_sensor_eclipse && c.allow_v_bar_crossing && c.allow_r_bar_crossing;
}

// Compares by value, so two phases configured alike count as the same set. A NaN gate is unequal
// even to itself.
bool same_gates(const RPOConstraints& a, const RPOConstraints& b) noexcept {
    return a.minimum_duration == b.minimum_duration && a.minimum_range == b.minimum_range &&
           a.maximum_range == b.maximum_range && a.maximum_range_rate == b.maximum_range_rate &&
           a.minimum_sun_angle == b.minimum_sun_angle && a.allow_target_eclipse == b.allow_target_eclipse &&
           a.allow_sensor_eclipse == b.allow_sensor_eclipse && a.allow_v_bar_crossing == b.allow_v_bar_crossing &&
           a.allow_r_bar_crossing == b.allow_r_bar_crossing;
}

RelativeOrbitFamily family_of(const FamilyParameters& parameters) noexcept {
    // Relies on the order of the alternatives in FamilyParameters: reordering them would mislabel
    // families without a compile error, and a further alternative would come out as Drift.
    switch (parameters.index()) {
        case 0: return RelativeOrbitFamily::NMC;
        case 1: return RelativeOrbitFamily::FMC;
        case 2: return RelativeOrbitFamily::Perch;
        default: return RelativeOrbitFamily::Drift;
    }
}

Result<FamilyInsertion, targeting::TargetingError> insert(const FamilyParameters& parameters, double n,
                                                         const ModifiedJulianDate& epoch) {
    // Dispatches to the insert method of whichever alternative is held; each alternative must
    // therefore offer one with these arguments and the same result type.
    return std::visit([&](const auto& p) { return p.insert(n, epoch); }, parameters);
}

namespace families {

std::vector<RPOStay> classify_stays(double range_boundary, double target_period, double dwell_ratio,
                                    const RelativeTrajectory& trajectory, const elements::Ephemeris& target_arc,
                                    const TimeSpan& step) {
    return RPOPhaseClassifier{range_boundary, target_period, dwell_ratio}.classify(trajectory, target_arc, step);
}

std::optional<RPOStay> longest_window(std::span<const RPOStay> stays) {
    // Having no stays is an ordinary outcome, which evaluate_family reports as never coming inside
    // the range boundary.
    if (stays.empty()) return std::nullopt;
    std::vector<RPOWindow> spans;
    spans.reserve(stays.size());
    for (const RPOStay& s : stays) spans.push_back({s.start_epoch, s.end_epoch});
    // Stays are reduced to bare windows so that the report's own selection rule is applied instead
    // of a second copy of it. The winner carries no phase flag, hence the search back to its stay.
    const auto best = RPOReport::longest_window(spans);
    // The window rule keeps the last of equally long spans; map it back by position.
    for (std::size_t i = stays.size(); i-- > 0;)
        if (spans[i] == *best) return stays[i];
    return std::nullopt;
}

// Recovers the impulses from the trajectory itself: at each inner boundary the burn is the
// velocity the next segment starts with minus the velocity the previous segment arrives with.
std::vector<RelativeBurn> family_burns(const ClosedFormTrajectory& trajectory) {
    std::vector<RelativeBurn> burns;
    const auto bounds = trajectory.segment_boundaries();
    // Two boundaries enclose a single coast, so there is no inner boundary and no burn.
    if (bounds.size() < 3) return burns;
    const auto& states = trajectory.segment_states();
    const auto& vectors = trajectory.segment_vectors();
    // The first and last boundaries are left out. With four boundaries, b takes the values 1 and
    // 2, the ends of segments 0 and 1.
    for (std::size_t b = 1; b + 1 < bounds.size(); ++b) {
        const std::size_t s = b - 1;
        const double elapsed = targeting::seconds_between(bounds[b], bounds[s]);
        // Coasts the previous segment over its full length. The stored state at b is already the
        // one after the impulse, so the velocity before it has to be computed.
        const CartesianState end =
            targeting::ClohessyWiltshireModel::propagate_state(trajectory.mean_motion(), vectors[s], elapsed, bounds[b]);
        if (!end.velocity || !states[b].velocity) continue;
        const auto& after = states[b].velocity->inner;
        const auto& before = end.velocity->inner;
        // A component that arrives at 0.0010 and leaves at 0.0015 gives a burn of +0.0005.
        burns.push_back({bounds[b], CartesianVector{{after[0] - before[0], after[1] - before[1], after[2] - before[2]}}});
    }
    return burns;
}

// Sets up a two-burn transfer from the chaser's state at the near-field start to the given state
// at that state's epoch. Nothing is solved here; build_transfer does that. None is returned when
// the state lacks a velocity or when the model or the schedule cannot be made.
std::optional<targeting::ManeuverPlanAssembler> transfer_assembler(const CartesianState& state,
                                                                  const NearFieldContext& context) {
    if (!state.velocity) return std::nullopt;
    auto model = targeting::ClohessyWiltshireModel::create(context.mean_motion);
    if (!model) return std::nullopt;
    auto schedule = targeting::BurnSchedule::evenly_spaced(context.near_field_start, state.epoch, 2);
    if (!schedule) return std::nullopt;
    // Velocity is part of the target, not just position, because the chaser must leave the
    // transfer already moving with the geometry.
    const auto target = elements::RelativeWaypointTarget::make(state.position).with_velocity(*state.velocity);
    auto assembler = targeting::ManeuverPlanAssembler::from_schedule(*model, context.chaser_relative_state,
                                                                     *schedule, target);
    assembler.conditioning_limit = 100000000.0;
    return assembler;
}

std::optional<targeting::ManeuverPlan> build_transfer(const ClosedFormTrajectory& insertion,
                                                      const NearFieldContext& context) {
    // The aim is the first segment's state. Calling front() on an empty list is undefined, so the
    // trajectory must have at least one segment.
    const auto assembler = transfer_assembler(insertion.segment_states().front(), context);
    if (!assembler) return std::nullopt;
    auto plan = assembler->solve();
    // The solver's own error is dropped here; the caller learns only that there is no transfer.
    if (!plan) return std::nullopt;
    return std::move(*plan);
}

Result<FamilyEvaluation, SuccessError> evaluate_family(const PlanningSettings& settings,
                                                       const FamilyParameters& parameters,
                                                       const ModifiedJulianDate& insertion_epoch,
                                                       const NearFieldContext& context) {
    const double n = context.mean_motion;
    const elements::Ephemeris empty_arc;
    // A named empty arc is needed because arc is a reference and must outlive this line. With the
    // empty arc, margin_at fails at any epoch once a lighting gate is on, so such a gate set
    // yields no windows.
    const elements::Ephemeris& arc = context.target_arc ? *context.target_arc : empty_arc;
    const TimeSpan& step = settings.scan_step;
    const RelativeOrbitFamily family = family_of(parameters);

    // 1. Insert.
    auto inserted = insert(parameters, n, insertion_epoch);
    if (!inserted) return reject(0, "the geometry does not solve: " + inserted.error().display());
    // This and geometry refer into inserted, which must stay in place until the plan is filled in.
    const FamilyInsertion& insertion = *inserted;
    const ClosedFormTrajectory& geometry = insertion.trajectory;

    // 2. Span.
    const auto end = geometry.end_epoch();
    if (!end) return reject(0, "the geometry spans no time");

    // 3. Deadline.
    if (context.deadline < *end) {
        // Reached only when the end lies past the deadline; ending exactly on it passes. An end 10
        // h after insertion with a deadline 8.5 h after it reads "needs 10.0 h" and "leaves 8.5
        // h". The second figure is negative when the deadline precedes the insertion.
        const double needs = targeting::seconds_between(*end, insertion_epoch) / 3600.0;
        const double leaves = targeting::seconds_between(context.deadline, insertion_epoch) / 3600.0;
        return reject(1, "the geometry needs " + fixed1(needs) + " h and the deadline leaves " + fixed1(leaves) + " h");
    }

    // 4. Stays and phase.
    const double period = kTwoPi / n;
    const auto stays = classify_stays(settings.range_boundary, period, settings.dwell_ratio, geometry, arc, step);
    const auto longest = longest_window(stays);
    if (!longest)
        return reject(2, "the geometry never comes inside the " + fixed1(settings.range_boundary) +
                             " km range boundary");
    // The longest stay alone decides the phase. The flag is not const because a hop tour may
    // change it in step 8.
    bool proximity = longest->proximity_operations;

    // 5. Governing gate set.
    const RPOConstraints* governing = &governing_set(settings, proximity);
    // The governing set above is held by pointer so that step 8 can point it at the other set;
    // this one is needed just for the next test.
    const RPOConstraints& other = governing_set(settings, !proximity);
    // When both sets are permissive the evaluation goes on, since the profile then states no gate
    // at all.
    if (is_permissive(*governing) && !is_permissive(other)) {
        return reject(3, "the geometry's dwell classifies it as " + std::string(phase_name(proximity)) +
                             ", but the profile gates only the " + std::string(phase_name(!proximity)) +
                             " phase, so no stated gate would judge it");
    }

    // 6. Crossing permissions.
    if (const auto crossing =
            judge_insertion(insertion, governing->allow_v_bar_crossing, governing->allow_r_bar_crossing, step)) {
        return reject(3, crossing->display() + ", which the " + std::string(phase_name(proximity)) +
                             " gate set forbids");
    }

    // 7. Waypoint coverage: the geometry's own motion, else a hop tour over every waypoint.
    std::vector<WaypointVisit> visits;
    std::vector<std::uint64_t> visit_order;
    std::optional<HopTour> tour;
    // Without waypoints the visits, their order and the tour all stay empty, and step 8 is
    // skipped. Otherwise the natural motion is tried first, and a tour is built only when that
    // misses a waypoint.
    if (!settings.waypoints.empty()) {
        if (auto coverage = natural_coverage(settings.waypoints, geometry, arc, *governing, step)) {
            visits = std::move(coverage->visits);
            visit_order = std::move(coverage->order);
        } else {
            // The tour starts from the same insertion state as the geometry, so the transfer in
            // step 10 serves both. Its visits are judged by the set that governs now, which step 8
            // has to confirm.
            tour = build_hop_tour(settings.waypoints, insertion.insertion_state(), n, context.deadline, arc,
                                  *governing, step);
            if (!tour) return reject(4, "the geometry cannot occupy every inspection waypoint");
            // Copied rather than moved, because the tour is still needed for its trajectory and
            // burns.
            visits = tour->visits;
            visit_order.assign(tour->order.begin(), tour->order.end());
        }
    }

    // 8. The hop tour's own phase, gates and crossings.
    if (tour) {
        // The hops change the motion, so the stays of the original geometry say nothing about the
        // tour's phase.
        const auto hop_stays =
            classify_stays(settings.range_boundary, period, settings.dwell_ratio, tour->trajectory, arc, step);
        const auto hop_longest = longest_window(hop_stays);
        if (!hop_longest)
            return reject(2, "the hop tour never comes inside the " + fixed1(settings.range_boundary) +
                                 " km range boundary");
        const bool hop_proximity = hop_longest->proximity_operations;
        const RPOConstraints& hop_governing = governing_set(settings, hop_proximity);
        // A change of phase is acceptable when both sets hold equal gates, since the visits would
        // then have been judged the same way. Any difference makes those judgements void.
        if (!same_gates(hop_governing, *governing)) {
            return reject(4, "the hop tour re-classifies the phase as " + std::string(phase_name(hop_proximity)) +
                                 ", whose gates differ from the " + std::string(phase_name(proximity)) +
                                 " set its visits were judged by");
        }
        // Updated together so that the messages below name the phase whose set is applied.
        proximity = hop_proximity;
        governing = &hop_governing;
        if (!governing->allow_v_bar_crossing && !windows::find_axis_crossings(tour->trajectory, 0, step).empty())
            return reject(4, "the hop tour crosses the v-bar, which the " + std::string(phase_name(proximity)) +
                                 " gate set forbids");
        if (!governing->allow_r_bar_crossing && !windows::find_axis_crossings(tour->trajectory, 1, step).empty())
            return reject(4, "the hop tour crosses the r-bar, which the " + std::string(phase_name(proximity)) +
                                 " gate set forbids");
    }
    // Binds without copying, either to the tour's trajectory or to the geometry, so neither may be
    // moved from while later steps read it.
    const ClosedFormTrajectory& final_geometry = tour ? tour->trajectory : geometry;

    // 9. Condition windows under the current governing set, minimum duration included.
    auto windows_found = windows::find_condition_windows(final_geometry, arc, *governing, step);
    if (windows_found.empty())
        return reject(5, "no epoch on the geometry satisfies the " + std::string(phase_name(proximity)) +
                             " gate set");

    // 9b. The keep-out range along the whole geometry to its last window or visit, not only inside
    // the windows: a closest approach between two windows is still a collision risk.
    if (governing->minimum_range > 0.0) {
        // The last window closes latest because the scan adds windows in time order. A visit may
        // still outlast it: with the last window ending at 5 h and a visit at 6 h, the check runs
        // to 6 h.
        ModifiedJulianDate plan_end = windows_found.back().end_epoch;
        for (const WaypointVisit& v : visits)
            if (plan_end < v.end_epoch) plan_end = v.end_epoch;
        const auto start = final_geometry.start_epoch();
        const auto closest = start ? flight::closest_approach(final_geometry, *start, plan_end,
                                                              windows::step_seconds(step))
                                   : std::nullopt;
        // The comparison is strict, so an approach exactly at the limit passes. When no closest
        // approach is returned, this check rejects nothing.
        if (closest && closest->value < governing->minimum_range) {
            return reject(5, "the geometry comes to " + core::float_debug_fixed(closest->value, 3) +
                                 " km of the target at " + time::to_iso(closest->epoch) + ", inside the " +
                                 core::float_debug_fixed(governing->minimum_range, 3) + " km keep-out range");
        }
    }

    // 10. Transfer into the insertion state (a hop tour starts there too).
    auto transfer = build_transfer(geometry, context);
    if (!transfer) return reject(6, "the transfer into the geometry cannot be steered from the plan's own start");

    // 11. The geometry's own impulses, replaced by the tour when there is one.
    std::vector<RelativeBurn> own_burns = tour ? std::vector<RelativeBurn>{} : family_burns(geometry);
    // At most one of the two lists is filled; both are empty for a geometry with no inner
    // impulses.
    std::vector<RelativeBurn> hop_burns = tour ? tour->burns : std::vector<RelativeBurn>{};

    // 12. Scoring under dispersion.
    success::CandidateSettings scoring;
    scoring.navigation_sigmas = settings.navigation_sigmas;
    scoring.waypoint_count = settings.waypoints.size();
    scoring.execution_error_fraction = settings.execution_error_fraction;
    scoring.minimum_success_probability = settings.minimum_success_probability;
    scoring.scan_step = step;
    success::CandidateContext scoring_context;
    scoring_context.target_arc = context.target_arc;
    scoring_context.deadline = context.deadline;
    scoring_context.near_field_start = context.near_field_start;
    scoring_context.mean_motion = n;
    // Without a far-field leg the field is left as constructed, and the scorer receives no
    // far-field impulses from here.
    if (context.far_field_leg) {
        const LambertLeg& leg = *context.far_field_leg;
        scoring_context.far_field = success::FarFieldImpulses{leg.departure_epoch, leg.departure_delta_v,
                                                              leg.arrival_epoch, leg.arrival_delta_v};
    }
    std::vector<success::CandidateVisit> scored_visits;
    scored_visits.reserve(visits.size());
    for (const WaypointVisit& v : visits) scored_visits.push_back({v.waypoint, v.start_epoch, v.end_epoch});
    // Holds a pointer to the plan inside transfer, so transfer must not be moved or reset until
    // scoring has returned; the moves into the plan come afterwards.
    const success::CandidateBurns burns{&*transfer, own_burns, hop_burns};
    auto score = success::score_candidate(scoring, final_geometry, burns, windows_found, scored_visits, *governing,
                                          scoring_context);
    // A scorer that fails ends the evaluation as an error, whereas an insertion that does not
    // solve becomes an ordinary rejection in step 1.
    if (!score) return Err{std::move(score).error()};

    // 13. Verdict.
    if (!score->verdict.is_satisfied()) return reject(7, score->verdict.summary());

    // Filled only after all checks have passed, because the moves below empty the windows, visits
    // and burn lists that the earlier steps still read.
    RPOPlan plan;
    plan.insertion_state = insertion.insertion_state();
    plan.report.family = family;
    // After a hop tour this is the tour's phase, while the family and insertion state remain those
    // of the original geometry.
    plan.report.is_proximity_operations = proximity;
    plan.report.windows = std::move(windows_found);
    plan.report.visits = std::move(visits);
    plan.report.visit_order = std::move(visit_order);
    plan.report.gate_margins = std::move(score->gate_margins);
    plan.report.success_probability = score->success_probability;
    plan.report.effect_completion = score->effect_completion;
    plan.report.verdict = score->verdict;
    plan.handoff = context.handoff;
    plan.transfer = std::move(transfer);
    plan.family_burns = std::move(own_burns);
    plan.hop_burns = std::move(hop_burns);
    plan.far_field_burns = std::move(score->far_field_burns);
    plan.family = family;
    return FamilyEvaluation{std::move(plan)};
}

}  // namespace families
}  // namespace velunor::propagation::rpo
