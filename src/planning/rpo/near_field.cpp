#include "planning/rpo/near_field.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "events/satellite/maneuvers.hpp"
#include "core/log.hpp"
#include "frames/transform.hpp"
#include "planning/rpo/condition_windows.hpp"
#include "planning/rpo/family_evaluation.hpp"
#include "planning/rpo/far_field.hpp"
#include "planning/rpo/reaim.hpp"
#include "planning/targeting/corrector.hpp"
#include "planning/targeting/epoch_seconds.hpp"
#include "eop/epoch_numbers.hpp"

namespace velunor::propagation::rpo::planner {

using elements::CartesianState;
using elements::CartesianVector;
using elements::Ephemeris;
using targeting::TrialBurn;
using time::ModifiedJulianDate;
using time::TimeSpan;

namespace {

constexpr const char* kLogTarget = "velunor::propagation::rpo";
constexpr std::string_view kFarFieldStage = "far-field refresh";
constexpr std::string_view kCorrectionStage = "transfer correction";
constexpr std::string_view kVerificationStage = "truth verification";
constexpr std::uint64_t kNearReaimIterations = kDefaultReaimIterations;
constexpr double kNearReaimTolerance = kDefaultReaimTolerance;  // km
constexpr double kNearLongestCut = 0.001;  // s before an impulse

// One warning per stage that stopped, so a plan without correction or agreement is never silent.
void stopped(const RPOPlan& plan, std::string_view stage, std::string_view cause) {
    VELUNOR_LOG(log::Level::Warn, kLogTarget, "{} plan: {} stopped: {}", name(plan.family), stage, cause);
}

double elapsed(const ModifiedJulianDate& later, const ModifiedJulianDate& earlier) {
    return targeting::seconds_between(later, earlier);
}

// The states of `arc` before `cut`, then the state interpolated there; false when that fails.
bool append_until(std::vector<CartesianState>& states, const Ephemeris& arc, const ModifiedJulianDate& cut) {
    for (const CartesianState& s : arc.states)
        if (s.epoch < cut) states.push_back(s);
    const auto at_cut = arc.get_state_at_epoch(cut);
    if (!at_cut) return false;
    states.push_back(*at_cut);
    return true;
}

// Stage 3: the plan flown through truth and its windows compared with the seed's. Returns the
// cause when it stops.
std::optional<std::string> verify(const PlanningSettings& settings, const bodies::Satellite& chaser, RPOPlan& plan,
                                  const NearFieldContext& context) {
    const Ephemeris& target_arc = *context.target_arc;
    const targeting::ManeuverPlan& transfer = *plan.transfer;
    std::vector<RelativeBurn> transfer_pairs;
    const std::size_t pairs = std::min(transfer.burn_epochs.size(), transfer.delta_vs.size());
    for (std::size_t k = 0; k < pairs; ++k) transfer_pairs.push_back({transfer.burn_epochs[k], transfer.delta_vs[k]});
    const auto transfer_burns = inertial_burns(transfer_pairs, target_arc);
    if (!transfer_burns) return "the transfer burns cannot be turned inertial on the target arc";

    // Fly to the insertion through the far field and the transfer.
    const ModifiedJulianDate insertion = plan.insertion_state.epoch;
    std::vector<TrialBurn> to_insertion = plan.far_field_burns;
    to_insertion.insert(to_insertion.end(), transfer_burns->begin(), transfer_burns->end());
    bodies::Satellite flier = chaser;
    auto flight = bodies::trial_flight(flier, to_insertion, insertion, core::ReferenceFrame::TEME, true);
    if (!flight) return flight.error().display();
    const CartesianState at_insertion = flight->arrival_state;

    const ModifiedJulianDate span_end =
        plan.report.windows.empty() ? context.deadline : plan.report.windows.back().end_epoch;

    std::vector<RelativeBurn> geometry = plan.family_burns;
    geometry.insert(geometry.end(), plan.hop_burns.begin(), plan.hop_burns.end());
    std::stable_sort(geometry.begin(), geometry.end(),
                     [](const RelativeBurn& a, const RelativeBurn& b) { return a.epoch < b.epoch; });
    const auto impulses = inertial_burns(geometry, target_arc);
    if (!impulses) return "the geometry's impulses cannot be turned inertial on the target arc";

    // The geometry impulse by impulse, each segment cut just before its impulse.
    bodies::Satellite current = chaser.with_cartesian_state(at_insertion);
    ModifiedJulianDate segment_start = insertion;
    std::vector<CartesianState> states;
    std::vector<ModifiedJulianDate> cuts;
    for (const TrialBurn& impulse : *impulses) {
        if (!(insertion < impulse.epoch) || !(impulse.epoch < span_end)) continue;
        auto arc = current.build_ephemeris(segment_start, arc_end(settings.arc_step, segment_start, impulse.epoch),
                                           settings.arc_step, core::ReferenceFrame::TEME);
        if (!arc) return arc.error().display();
        const double length = elapsed(impulse.epoch, segment_start);
        const ModifiedJulianDate cut =
            time::sub_span(impulse.epoch, TimeSpan::from_seconds(std::min(0.5 * length, kNearLongestCut)));
        if (!append_until(states, **arc, cut)) return "the flown arc does not reach an impulse";
        auto before = (*arc)->get_state_at_epoch(impulse.epoch);
        if (!before || !before->velocity) return "the flown arc does not reach an impulse";
        for (int i = 0; i < 3; ++i) before->velocity->inner[i] += impulse.delta_v.inner[i];
        current = chaser.with_cartesian_state(*before);
        segment_start = impulse.epoch;
        cuts.push_back(impulse.epoch);
    }
    auto last = current.build_ephemeris(
        segment_start, arc_end(settings.arc_step, segment_start, time::add_span(span_end, settings.arc_step)),
        settings.arc_step, core::ReferenceFrame::TEME);
    if (!last) return last.error().display();
    states.insert(states.end(), (*last)->states.begin(), (*last)->states.end());
    if (states.empty()) return "the flown near-field arc is empty";
    const std::int32_t label = chaser.ephemeris_norad_id();
    Ephemeris flown = Ephemeris::create(std::to_string(label), label, states.front(), states.size());
    for (std::size_t k = 1; k < states.size(); ++k) flown.add_state(states[k]);
    flown.finalize_uniform_grid();

    auto relative = segment_boundaries(target_arc, flown, insertion, span_end, cuts);
    if (!relative) return relative.error().display();
    const RPOConstraints& governing = plan.report.is_proximity_operations ? settings.proximity_operations_constraints
                                                                          : settings.rendezvous_constraints;
    const auto windows = windows::find_condition_windows(*relative, target_arc, governing, settings.scan_step);
    if (windows.size() != plan.report.windows.size()) {
        return "the flown geometry has " + std::to_string(windows.size()) + " windows where the plan has " +
               std::to_string(plan.report.windows.size());
    }
    double agreement = 0.0;
    for (std::size_t k = 0; k < windows.size(); ++k) {
        const RPOWindow& seed = plan.report.windows[k];
        for (const double moved : {std::fabs(elapsed(windows[k].start_epoch, seed.start_epoch)),
                                   std::fabs(elapsed(windows[k].end_epoch, seed.end_epoch))})
            if (moved > agreement) agreement = moved;
    }
    RPOReport report = plan.report;
    report.truth_agreement = TimeSpan::from_seconds(agreement);
    plan.report = std::move(report);
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<TrialBurn>> inertial_burns(std::span<const RelativeBurn> burns, const Ephemeris& target_arc) {
    std::vector<TrialBurn> out;
    out.reserve(burns.size());
    for (const RelativeBurn& burn : burns) {
        const auto target = target_arc.get_state_at_epoch(burn.epoch);
        if (!target) return std::nullopt;
        std::optional<frames::Vector3> velocity;
        if (target->velocity) velocity = target->velocity->inner;
        const auto q = frames::rotations::ric_rotation_from_state(target->position.inner, velocity);
        if (!q) return std::nullopt;
        // The rows of the rotation are the R, I and C axes in inertial components.
        CartesianVector dv{};
        for (int axis = 0; axis < 3; ++axis)
            for (int i = 0; i < 3; ++i) dv.inner[i] += burn.delta_v.inner[axis] * (*q)[axis][i];
        out.push_back(TrialBurn::impulsive(burn.epoch, dv));
    }
    return out;
}

ModifiedJulianDate arc_end(const TimeSpan& arc_step, const ModifiedJulianDate& start, const ModifiedJulianDate& wanted) {
    const ModifiedJulianDate shortest =
        time::add_span(start, TimeSpan::from_seconds(8.0 * time::in_seconds(arc_step)));
    return wanted < shortest ? shortest : wanted;
}

void correct_and_verify(const PlanningSettings& settings, const bodies::Satellite& chaser,
                        const bodies::Satellite& target, RPOPlan& plan, const NearFieldContext& context) {
    if (!plan.transfer) return;
    NearFieldContext refreshed = context;
    bodies::Satellite corrector_chaser = chaser;

    // Stage 1: the far-field leg re-aimed and flown; the hand-off re-derived from the flight.
    if (context.far_field_leg && context.far_field_arrival_point) {
        auto reaimed = reaim_leg(chaser, *context.far_field_leg, *context.far_field_arrival_point, kPlannerMu,
                                 kNearReaimIterations, kNearReaimTolerance);
        if (!reaimed) return stopped(plan, kFarFieldStage, reaimed.error().display());
        const LambertLeg& leg = reaimed->leg;
        const std::vector<TrialBurn> burns = {TrialBurn::impulsive(leg.departure_epoch, leg.departure_delta_v),
                                              TrialBurn::impulsive(leg.arrival_epoch, leg.arrival_delta_v)};
        bodies::Satellite flier = chaser;
        auto flight = bodies::trial_flight(flier, burns, context.near_field_start, core::ReferenceFrame::TEME, true);
        if (!flight) return stopped(plan, kFarFieldStage, flight.error().display());
        const auto target_state = context.target_arc->get_state_at_epoch(context.near_field_start);
        if (!target_state) return stopped(plan, kFarFieldStage, "the target arc does not reach the handoff");
        auto handoff = Handoff::make(*target_state, flight->arrival_state);
        if (!handoff) return stopped(plan, kFarFieldStage, handoff.error().display());
        plan.far_field_burns = burns;
        plan.handoff = *handoff;
        refreshed.far_field_leg = leg;
        refreshed.handoff = *handoff;
        refreshed.chaser_relative_state = handoff->relative_state;
        corrector_chaser = chaser.with_cartesian_state(flight->arrival_state);
    }

    // Stage 2: the transfer corrected against truth from the (refreshed) start.
    const auto assembler = families::transfer_assembler(plan.insertion_state, refreshed);
    if (!assembler) return stopped(plan, kCorrectionStage, "the transfer has no targeting problem");
    if (auto corrector = targeting::ManeuverPlanCorrector::make(*assembler, corrector_chaser, target); !corrector) {
        stopped(plan, kCorrectionStage, corrector.error().display());
    } else if (auto corrected = corrector->correct(); !corrected) {
        stopped(plan, kCorrectionStage, corrected.error().display());
    } else {
        if (corrected->correction) {
            RPOReport report = plan.report;
            report.correction = *corrected->correction;
            plan.report = std::move(report);
        }
        plan.transfer = std::move(*corrected);
    }

    // Stage 3: the whole plan flown and its windows compared.
    if (const auto cause = verify(settings, chaser, plan, refreshed)) stopped(plan, kVerificationStage, *cause);
}

}  // namespace velunor::propagation::rpo::planner
