#include "planning/rpo/near_field.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>

#include "core/float_text.hpp"
#include "core/log.hpp"
#include "eop/calendar.hpp"
#include "eop/epoch_numbers.hpp"
#include "events/satellite/maneuvers.hpp"
#include "frames/transform.hpp"
#include "planning/rpo/condition_windows.hpp"
#include "planning/rpo/family_evaluation.hpp"
#include "planning/rpo/far_field.hpp"
#include "planning/rpo/flight_check.hpp"
#include "planning/rpo/scan_epochs.hpp"
#include "planning/rpo/reaim.hpp"
#include "planning/targeting/corrector.hpp"
#include "planning/targeting/epoch_seconds.hpp"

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
// The flight is searched for its extremes at no coarser a step than this [s]; each sampled minimum
// is then refined in time, so the step only has to resolve separate dips, not locate them.
constexpr double kFlightCheckStep = 10.0;
// The verification flight's output grid, as a fraction of the target's period: 22 s in low orbit,
// where cubic Hermite interpolation between samples then errs by millimetres (about 4 km at 600 s).
constexpr double kFlightStepsPerPeriod = 256.0;
// A visit whose flown distance from the viewpoint exceeds its tolerance by more than this [km]
// contradicts the plan. The closed form puts a visit's ends on the sphere itself, and the flight
// moves those ends by seconds, i.e. by metres at proximity-operations speeds.
constexpr double kVisitSlack = 0.005;
// A window's folded gate margin (km for the range gates, rad for the lighting ones) below minus
// this inside a claimed window contradicts the plan; the same reasoning as the visit slack, with
// 0.005 rad (0.29 deg) for the Sun angle.
constexpr double kGateSlack = 0.005;

// One warning per stage that stopped, so a plan without correction or agreement is never silent.
void warn_stopped(const RPOPlan& plan, std::string_view stage, std::string_view cause) {
    VELUNOR_LOG(log::Level::Warn, kLogTarget, "{} plan: {} stopped: {}", name(plan.family), stage, cause);
}

// A stage that leaves the plan unflown: warned, and written into the report as the reason the plan
// is not verified, so the seed's verdict alone never makes a plan whose flight was asked for
// satisfied.
void stopped(RPOPlan& plan, std::string_view stage, std::string_view cause) {
    warn_stopped(plan, stage, cause);
    RPOReport report = plan.report;
    report.truth_disagreement = std::string(stage) + " stopped: " + std::string(cause);
    plan.report = std::move(report);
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

// The chaser flown from the state `start` impulse by impulse: each coast segment cut just before
// its impulse, the impulse added to the state there, and the last coast carried one step past
// `span_end`. Impulses at the start are added to it; those before it or from `span_end` on are
// skipped. Returns the cause when a flight fails.
std::optional<std::string> fly_coasts(const TimeSpan& step, const bodies::Satellite& chaser, CartesianState start,
                                      std::span<const TrialBurn> impulses, const ModifiedJulianDate& span_end,
                                      std::vector<CartesianState>& states, std::vector<ModifiedJulianDate>& cuts) {
    const ModifiedJulianDate first = start.epoch;
    ModifiedJulianDate segment_start = first;
    // An impulse at the start itself (a hop tour's first hop leaves from the insertion) kicks the
    // starting state.
    for (const TrialBurn& impulse : impulses) {
        if (!(impulse.epoch == first)) continue;
        if (!start.velocity) return "the flight's starting state has no velocity";
        for (int i = 0; i < 3; ++i) start.velocity->inner[i] += impulse.delta_v.inner[i];
    }
    bodies::Satellite current = chaser.with_cartesian_state(start);
    for (const TrialBurn& impulse : impulses) {
        if (!(first < impulse.epoch) || !(impulse.epoch < span_end)) continue;
        auto arc = current.build_ephemeris(segment_start, arc_end(step, segment_start, impulse.epoch), step,
                                           core::ReferenceFrame::TEME);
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
    auto last = current.build_ephemeris(segment_start, arc_end(step, segment_start, time::add_span(span_end, step)),
                                        step, core::ReferenceFrame::TEME);
    if (!last) return last.error().display();
    states.insert(states.end(), (*last)->states.begin(), (*last)->states.end());
    if (states.empty()) return "the flown near-field arc is empty";
    return std::nullopt;
}

Ephemeris as_ephemeris(const bodies::Satellite& chaser, const std::vector<CartesianState>& states) {
    const std::int32_t label = chaser.ephemeris_norad_id();
    Ephemeris flown = Ephemeris::create(std::to_string(label), label, states.front(), states.size());
    for (std::size_t k = 1; k < states.size(); ++k) flown.add_state(states[k]);
    flown.finalize_uniform_grid();
    return flown;
}

std::string km(double value) { return core::float_debug_fixed(value, 3) + " km"; }
std::string degrees(double radians) { return core::float_debug_fixed(radians * 180.0 / std::numbers::pi, 1) + " deg"; }
std::string epoch_text(const ModifiedJulianDate& epoch) { return time::to_iso(epoch); }

// The range of a relative state [km].
double range_of(const CartesianState& state) {
    const auto& r = state.position.inner;
    return std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
}

// What the flown relative trajectory contradicts in the report: the keep-out sphere entered
// anywhere on the flight, a visit that leaves its tolerance sphere, a window whose gates fail in
// flight. Empty when the flight bears the report out.
std::vector<std::string> contradictions(const PlanningSettings& settings, const RPOReport& report,
                                        const RPOConstraints& governing, const Ephemeris& target_arc,
                                        const std::optional<flight::Extreme>& closest,
                                        const RelativeTrajectory& relative) {
    std::vector<std::string> found;
    const double step = std::min(windows::step_seconds(settings.scan_step), kFlightCheckStep);
    if (closest && closest->value < governing.minimum_range) {
        found.push_back("the flown chaser comes to " + km(closest->value) + " of the target at " +
                        epoch_text(closest->epoch) + ", inside the " + km(governing.minimum_range) + " keep-out");
    }
    for (std::size_t k = 0; k < report.visits.size(); ++k) {
        const WaypointVisit& visit = report.visits[k];
        const auto& viewpoint = visit.waypoint.viewpoint.inner;
        const auto farthest = flight::least_along(
            relative, visit.start_epoch, visit.end_epoch, step,
            [&](const ModifiedJulianDate&, const CartesianState& state) {
                const auto& r = state.position.inner;
                const double d[3] = {r[0] - viewpoint[0], r[1] - viewpoint[1], r[2] - viewpoint[2]};
                return -std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            });
        if (!farthest) continue;
        const double distance = -farthest->value;
        if (distance > visit.waypoint.tolerance + kVisitSlack) {
            found.push_back("the visit " + std::to_string(k + 1) + " is flown " + km(distance) +
                            " from its viewpoint at " + epoch_text(farthest->epoch) + " (tolerance " +
                            km(visit.waypoint.tolerance) + ")");
        }
    }
    const bool lighting = windows::lighting_needed(governing);
    for (std::size_t k = 0; k < report.windows.size(); ++k) {
        const RPOWindow& window = report.windows[k];
        const auto worst = flight::least_along(
            relative, window.start_epoch, window.end_epoch, step,
            [&](const ModifiedJulianDate& epoch, const CartesianState& state) {
                std::optional<RPOIllumination> light;
                if (lighting) {
                    const auto chief = target_arc.get_state_at_epoch(epoch);
                    if (!chief) return std::nan("");
                    light = RPOIllumination::at_epoch(epoch, *chief, state.position);
                    if (!light) return std::nan("");
                }
                return windows::gate_margin(state, light, governing);
            });
        if (!worst || worst->value >= -kGateSlack) continue;
        std::string text = "inside the window " + std::to_string(k + 1) + " the flown chaser fails its gates at " +
                           epoch_text(worst->epoch);
        const auto state = relative.relative_state_at(0, worst->epoch);
        const auto chief = target_arc.get_state_at_epoch(worst->epoch);
        if (state) text += " (range " + km(range_of(*state));
        if (state && chief && lighting) {
            if (const auto light = RPOIllumination::at_epoch(worst->epoch, *chief, state->position))
                text += ", sun angle " + degrees(light->sun_angle) + " against " + degrees(governing.minimum_sun_angle);
        }
        if (state) text += ")";
        found.push_back(std::move(text));
    }
    return found;
}

// The transfer flown from the near-field start to the insertion, as a relative trajectory's
// closest approach; none when there is no transfer to fly. Returns the cause when a flight fails.
std::optional<std::string> transfer_closest(const PlanningSettings& settings, const TimeSpan& step,
                                            const bodies::Satellite& chaser, const Ephemeris& chief_arc,
                                            const RPOPlan& plan, std::span<const TrialBurn> transfer_burns,
                                            const NearFieldContext& context,
                                            std::optional<flight::Extreme>& closest) {
    const ModifiedJulianDate start = context.near_field_start;
    const ModifiedJulianDate insertion = plan.insertion_state.epoch;
    if (!(start < insertion)) return std::nullopt;
    bodies::Satellite flier = chaser;
    auto flight = bodies::trial_flight(flier, plan.far_field_burns, start, core::ReferenceFrame::TEME, true);
    if (!flight) return flight.error().display();
    std::vector<CartesianState> states;
    std::vector<ModifiedJulianDate> cuts;
    if (auto cause = fly_coasts(step, chaser, flight->arrival_state, transfer_burns, insertion, states, cuts))
        return cause;
    const Ephemeris flown = as_ephemeris(chaser, states);
    auto relative = segment_boundaries(chief_arc, flown, start, insertion, cuts);
    if (!relative) return relative.error().display();
    closest = flight::closest_approach(*relative, start, insertion,
                                       std::min(windows::step_seconds(settings.scan_step), kFlightCheckStep));
    return std::nullopt;
}

// Stage 3: the plan flown through truth and its report checked against the flight: the windows
// found again, every visit and window re-judged, and the closest approach searched from the
// near-field start to the plan's end. Returns the cause when it stops; a contradiction is
// recorded on the report instead.
std::optional<std::string> verify(const PlanningSettings& settings, const bodies::Satellite& chaser,
                                  const bodies::Satellite& target, RPOPlan& plan, const NearFieldContext& context) {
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

    // The plan ends with its last window or its last visit, whichever is later.
    ModifiedJulianDate span_end =
        plan.report.windows.empty() ? context.deadline : plan.report.windows.back().end_epoch;
    for (const WaypointVisit& visit : plan.report.visits)
        if (span_end < visit.end_epoch) span_end = visit.end_epoch;

    std::vector<RelativeBurn> geometry = plan.family_burns;
    geometry.insert(geometry.end(), plan.hop_burns.begin(), plan.hop_burns.end());
    std::stable_sort(geometry.begin(), geometry.end(),
                     [](const RelativeBurn& a, const RelativeBurn& b) { return a.epoch < b.epoch; });
    const auto impulses = inertial_burns(geometry, target_arc);
    if (!impulses) return "the geometry's impulses cannot be turned inertial on the target arc";

    // Both craft flown on a grid fine enough for two-point Hermite interpolation to hold the
    // relative state to millimetres: the chief and chaser grids do not line up after an impulse, so
    // their interpolation errors do not cancel, and at the planner's arc step they reach kilometres
    // in low orbit.
    const double period = 2.0 * std::numbers::pi / context.mean_motion;
    const double fine = period / kFlightStepsPerPeriod;
    const TimeSpan step = std::isfinite(fine) && fine > 0.0 && fine < time::in_seconds(settings.arc_step)
                              ? TimeSpan::from_seconds(fine)
                              : settings.arc_step;
    bodies::Satellite chief_flier = target;
    auto chief_flight = chief_flier.build_ephemeris(
        context.near_field_start, arc_end(step, context.near_field_start, time::add_span(span_end, step)), step,
        core::ReferenceFrame::TEME);
    if (!chief_flight) return chief_flight.error().display();
    const Ephemeris& chief_arc = **chief_flight;

    // The geometry impulse by impulse, each segment cut just before its impulse.
    std::vector<CartesianState> states;
    std::vector<ModifiedJulianDate> cuts;
    if (auto cause = fly_coasts(step, chaser, at_insertion, *impulses, span_end, states, cuts)) return cause;
    const Ephemeris flown = as_ephemeris(chaser, states);

    auto relative = segment_boundaries(chief_arc, flown, insertion, span_end, cuts);
    if (!relative) return relative.error().display();
    const RPOConstraints& governing = plan.report.is_proximity_operations ? settings.proximity_operations_constraints
                                                                          : settings.rendezvous_constraints;

    // The keep-out sphere is judged along the whole flight, the transfer included.
    std::optional<flight::Extreme> closest;
    if (auto cause = transfer_closest(settings, step, chaser, chief_arc, plan, *transfer_burns, context, closest))
        return cause;
    const auto geometry_closest = flight::closest_approach(
        *relative, insertion, span_end, std::min(windows::step_seconds(settings.scan_step), kFlightCheckStep));
    if (geometry_closest && (!closest || geometry_closest->value < closest->value)) closest = geometry_closest;

    std::vector<std::string> contradicted;
    const auto windows = windows::find_condition_windows(*relative, chief_arc, governing, settings.scan_step);
    if (windows.size() != plan.report.windows.size()) {
        contradicted.push_back("the flown geometry has " + std::to_string(windows.size()) +
                               " windows where the plan has " + std::to_string(plan.report.windows.size()));
    }
    for (std::string& text : contradictions(settings, plan.report, governing, chief_arc, closest, *relative))
        contradicted.push_back(std::move(text));
    if (!contradicted.empty()) {
        std::string text = contradicted.front();
        for (std::size_t k = 1; k < contradicted.size(); ++k) text += "; " + contradicted[k];
        VELUNOR_LOG(log::Level::Warn, kLogTarget, "{} plan: the flight contradicts the plan: {}", name(plan.family),
                    text);
        RPOReport report = plan.report;
        report.truth_disagreement = std::move(text);
        plan.report = std::move(report);
        return std::nullopt;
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
    // A correction that fails leaves the seed transfer, which the flight below then judges as it is.
    if (auto corrector = targeting::ManeuverPlanCorrector::make(*assembler, corrector_chaser, target); !corrector) {
        warn_stopped(plan, kCorrectionStage, corrector.error().display());
    } else if (auto corrected = corrector->correct(); !corrected) {
        warn_stopped(plan, kCorrectionStage, corrected.error().display());
    } else {
        if (corrected->correction) {
            RPOReport report = plan.report;
            report.correction = *corrected->correction;
            plan.report = std::move(report);
        }
        plan.transfer = std::move(*corrected);
    }

    // Stage 3: the whole plan flown and its windows compared.
    if (const auto cause = verify(settings, chaser, target, plan, refreshed)) stopped(plan, kVerificationStage, *cause);
}

}  // namespace velunor::propagation::rpo::planner
