/*
 * Turns a chaser's separation from its target into the cheapest transfer plus drift coast that
 * ends before the deadline. The starting states give a signed separation, which is scaled into an
 * offset and gap for each coast length, and each pair goes to the Lambert sweep. Without phasing
 * gates the swept leg is paired with an ideal hand-off state. With gates the leg is re-aimed,
 * flown on a copy of the chaser and checked, and the hand-off is read from the flown arc. Some
 * failures drop one candidate and let the loop go on, others end the composition at once, and that
 * split decides which error the caller sees.
 */
#include "planning/rpo/far_field.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "events/satellite/maneuvers.hpp"
#include "planning/rpo/condition_windows.hpp"
#include "planning/rpo/family_evaluation.hpp"
#include "planning/rpo/planner_support.hpp"
#include "planning/rpo/reaim.hpp"
#include "planning/rpo/relative_trajectory.hpp"
#include "planning/targeting/epoch_seconds.hpp"
#include "eop/epoch_numbers.hpp"

namespace velunor::propagation::rpo::planner {

using elements::CartesianState;
using elements::CartesianVector;
using elements::Ephemeris;
using time::ModifiedJulianDate;
using time::TimeSpan;

namespace {

constexpr double kFarFieldTwoPi = 2.0 * std::numbers::pi;
constexpr std::array<double, 6> kCoastMultipliers = {0.5, 1.0, 2.0, 4.0, 8.0, 16.0};
constexpr double kOffsetCapFraction = 0.9 * 0.001;  // of the target's radius
constexpr double kIdealHandoffGap = 0.001;          // km
constexpr std::uint64_t kReaimIterations = kDefaultReaimIterations;
constexpr double kReaimTolerance = kDefaultReaimTolerance;  // km
constexpr double kLongestCut = 0.001;      // s before the arrival impulse

FarFieldFailure propagation_failed(std::string text) { return RPOPlanError(PropagationFailed{std::move(text)}); }

// Rejects zero as well as NaN and infinity, because the values tested here become divisors or give
// a drift its direction.
bool usable(double x) noexcept { return std::isfinite(x) && x != 0.0; }

std::array<double, 3> cross(const std::array<double, 3>& a, const std::array<double, 3>& b) noexcept {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const std::array<double, 3>& a, const std::array<double, 3>& b) noexcept {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double norm(const std::array<double, 3>& a) noexcept { return std::sqrt(dot(a, a)); }

// Both burns count, so a leg with a cheap departure and a costly arrival gains nothing: 0.010 km/s
// out and 0.015 km/s in rank as 0.025.
double leg_cost(const LambertLeg& leg) noexcept {
    return elements::magnitude(leg.departure_delta_v) + elements::magnitude(leg.arrival_delta_v);
}

// An impulsive maneuver of `delta_v` [km/s, TEME] at `epoch`.
propagation::Maneuver impulse(const ModifiedJulianDate& epoch, const CartesianVector& delta_v) {
    const double size = elements::magnitude(delta_v);
    CartesianVector direction{};
    // A zero delta-v keeps the zero direction, since dividing by its size would give NaN
    // components. A delta-v of (0.003, 0, 0.004) km/s gives size 0.005 and direction (0.6, 0,
    // 0.8).
    if (size != 0.0) direction = CartesianVector{{delta_v.inner[0] / size, delta_v.inner[1] / size, delta_v.inner[2] / size}};
    return {epoch, direction, core::ReferenceFrame::TEME, size};
}

struct Candidate {
    Handoff handoff;
    CartesianVector arrival_point{};
    LambertLeg leg;
};

// One candidate flown through the chaser's force model: none when it is dropped (its reason
// remembered or the phasing mark set), a failure when the whole composition ends.
struct Flight {
    std::optional<Candidate> candidate;
    std::optional<FarFieldFailure> failure;
};

// Re-aims the swept leg, flies burn, transfer, burn and coast in that order, then joins the two
// arcs and tests the gates on the result. A re-aim that fails goes into remembered and a gate that
// fails sets phasing_rejected; both return an empty Flight, so the caller moves on to the next
// coast. The other errors fill failure.
Flight fly_candidate(const PlanningSettings& settings, const bodies::Satellite& chaser, const Ephemeris& target_arc,
                     const LambertLeg& swept, const ModifiedJulianDate& handoff_epoch,
                     std::optional<FarFieldFailure>& remembered, bool& phasing_rejected) {
    Flight out;
    auto reaimed = reaim_leg(chaser, swept, swept.aim_point, kPlannerMu, kReaimIterations, kReaimTolerance);
    if (!reaimed) {
        remembered = RPOPlanError(Targeting{std::move(reaimed).error()});
        return out;
    }
    const LambertLeg leg = reaimed->leg;

    // Departure, then the transfer up to just before the arrival impulse.
    bodies::Satellite flown = chaser;
    // The burn changes the satellite it is given, so it is applied to the copy and the caller's
    // chaser stays ready for the next candidate.
    if (auto done = bodies::execute_maneuver(flown, impulse(leg.departure_epoch, leg.departure_delta_v), std::nullopt,
                                             false);
        !done) {
        out.failure = propagation_failed(done.error().display());
        return out;
    }
    // The transfer arc has to be built before the arrival burn is executed below, so that it
    // carries the departure impulse alone.
    auto transfer =
        flown.build_ephemeris(leg.departure_epoch, leg.arrival_epoch, settings.arc_step, core::ReferenceFrame::TEME);
    if (!transfer) {
        out.failure = propagation_failed(transfer.error().display());
        return out;
    }
    const double flight_s = targeting::seconds_between(leg.arrival_epoch, leg.departure_epoch);
    // The coast supplies the state at the arrival epoch with its post-burn velocity, so the
    // transfer must stop short of it. Taking at most half the flight keeps the cut after
    // departure: a 3000 s flight is cut 0.001 s early, a 0.001 s flight 0.0005 s early.
    const ModifiedJulianDate cut =
        time::sub_span(leg.arrival_epoch, TimeSpan::from_seconds(std::min(0.5 * flight_s, kLongestCut)));
    std::vector<CartesianState> states;
    // The strict comparison leaves out a grid state lying exactly on the cut, which is appended
    // once from the interpolated state below.
    for (const CartesianState& s : (*transfer)->states)
        if (s.epoch < cut) states.push_back(s);
    const auto at_cut = (*transfer)->get_state_at_epoch(cut);
    if (!at_cut) {
        out.failure = propagation_failed("the pre-arrival chaser arc is incomplete");
        return out;
    }
    states.push_back(*at_cut);

    // Arrival, then the drift coast to the hand-off.
    if (auto done = bodies::execute_maneuver(flown, impulse(leg.arrival_epoch, leg.arrival_delta_v), std::nullopt,
                                             false);
        !done) {
        out.failure = propagation_failed(done.error().display());
        return out;
    }
    auto coast = flown.build_ephemeris(leg.arrival_epoch, handoff_epoch, settings.arc_step, core::ReferenceFrame::TEME);
    if (!coast) {
        out.failure = propagation_failed(coast.error().display());
        return out;
    }
    states.insert(states.end(), (*coast)->states.begin(), (*coast)->states.end());
    if (states.empty()) {
        out.failure = propagation_failed("the flown far-field arc is empty");
        return out;
    }
    const std::int32_t label = chaser.ephemeris_norad_id();
    Ephemeris arc = Ephemeris::create(std::to_string(label), label, states.front(), states.size());
    // The first state already seeded the arc in create, so the loop starts at the second.
    for (std::size_t k = 1; k < states.size(); ++k) arc.add_state(states[k]);
    arc.finalize_uniform_grid();

    // The phasing gates must hold from departure through the hand-off.
    const std::array<ModifiedJulianDate, 1> cuts = {leg.arrival_epoch};
    auto relative = segment_boundaries(target_arc, arc, leg.departure_epoch, handoff_epoch, cuts);
    if (!relative) {
        out.failure = RPOPlanError(Targeting{std::move(relative).error()});
        return out;
    }
    const auto windows =
        windows::find_condition_windows(*relative, target_arc, settings.phasing_constraints, settings.scan_step);
    // One window has to span the whole flight, its ends included. With departure at 0 s and
    // hand-off at 6000 s, windows of 0 to 3000 s and 3100 to 6000 s reject the candidate even
    // though both ends are covered.
    const bool held = std::any_of(windows.begin(), windows.end(), [&](const RPOWindow& w) {
        return !(leg.departure_epoch < w.start_epoch) && !(w.end_epoch < handoff_epoch);
    });
    if (!held) {
        phasing_rejected = true;
        return out;
    }

    const auto target_state = target_arc.get_state_at_epoch(handoff_epoch);
    if (!target_state) {
        out.failure = propagation_failed("the target arc does not reach the handoff");
        return out;
    }
    const auto chaser_state = arc.get_state_at_epoch(handoff_epoch);
    if (!chaser_state) {
        out.failure = propagation_failed("the flown chaser arc does not reach the handoff");
        return out;
    }
    // The hand-off takes the state the chaser really reaches under its force model, which can
    // differ from the ideal drift state used when no gates apply.
    auto handoff = Handoff::make(*target_state, *chaser_state);
    if (!handoff) {
        out.failure = std::move(handoff).error();
        return out;
    }
    // The arrival point stays the one the sweep aimed at, while the leg carries the re-aimed
    // burns.
    out.candidate = Candidate{std::move(*handoff), swept.aim_point, leg};
    return out;
}

}  // namespace

Result<FarFieldComposition, FarFieldFailure> compose_far_field(const PlanningSettings& settings,
                                                               const bodies::Satellite& chaser,
                                                               const Ephemeris& target_arc, double mean_motion,
                                                               const ModifiedJulianDate& earliest_start,
                                                               const ModifiedJulianDate& deadline) {
    const double n = mean_motion;
    // 1. The chaser's arc over the horizon.
    auto chaser_arc = build_arc(chaser, settings.arc_step, earliest_start, deadline);
    if (!chaser_arc) return Err{FarFieldFailure{std::move(chaser_arc).error()}};

    // 2. Period, near-field reserve and the sweep's own deadline.
    const double period = kFarFieldTwoPi / n;
    // The reserve is held back for the near field. With a 5400 s period and minimum durations of
    // 600 s and 7200 s it is 1350 + 7200 = 8550 s.
    const double reserve =
        period / 4.0 + std::fmax(std::fmax(period, time::in_seconds(settings.rendezvous_constraints.minimum_duration)),
                                 time::in_seconds(settings.proximity_operations_constraints.minimum_duration));
    const ModifiedJulianDate sweep_deadline = time::sub_span(deadline, TimeSpan::from_seconds(reserve));

    // 3. Both states at the earliest start.
    const auto target_start = target_arc.get_state_at_epoch(earliest_start);
    if (!target_start) return Err{propagation_failed("the target arc does not cover its start")};
    const auto chaser_start = (*chaser_arc)->get_state_at_epoch(earliest_start);
    if (!chaser_start) return Err{propagation_failed("the chaser arc does not cover its start")};
    // The orbit normal needs the target's velocity; for the chaser a position is enough here.
    if (!target_start->velocity) return Err{propagation_failed("the target arc carries no velocity")};

    // 4. The signed along-track separation about the target's orbit normal (positive ahead).
    const auto& rt = target_start->position.inner;
    const auto& vt = target_start->velocity->inner;
    const auto& rc = chaser_start->position.inner;
    const auto h = cross(rt, vt);
    const double h_norm = norm(h);
    const std::array<double, 3> normal = {h[0] / h_norm, h[1] / h_norm, h[2] / h_norm};
    // The sine term is measured about the normal and the cosine term along the target's radius, so
    // the chaser's cross-track part drops out and the common factor of the target's radius
    // cancels. The angle lies within half a turn either way; 0.01 rad ahead at a radius of 7000 km
    // is a separation of +70 km.
    const double theta = std::atan2(dot(cross(rt, rc), normal), dot(rt, rc));
    const double radius = norm(rt);
    const double separation = radius * theta;
    // Zero separation counts as ahead. A NaN separation is passed on, which makes each offset
    // below unusable and leaves no candidate.
    const double sign = std::isnan(separation) ? separation : (separation < 0.0 ? -1.0 : 1.0);

    // 5. The gap to close and the cap on the offset.
    const double gap_to_close = std::fmax(10.0 * settings.range_boundary, std::fabs(separation));
    const double cap = kOffsetCapFraction * radius;
    // An eighth of a period serves as both of the sweep's steps, 675 s for a 5400 s period.
    const TimeSpan sweep_step = TimeSpan::from_seconds(period / 8.0);
    const bool permissive = is_permissive(settings.phasing_constraints);

    // 6. One candidate per coast duration; the cheapest transfer wins, ties to the earlier.
    std::optional<Candidate> best;
    // A later skipped candidate overwrites an earlier one's reason, so the last one recorded is
    // reported.
    std::optional<FarFieldFailure> remembered;
    bool phasing_rejected = false;
    // Over k periods a drift covers 3 pi k times its offset. For a 100 km gap at a 7000 km radius
    // the cap is 6.3 km: k = 0.5 wants 21.2 km, is capped and closes just 29.7 km, whereas k = 2
    // needs 5.3 km and closes the full 100 km. When the cap applies, the transfer has to make up
    // the rest of the separation.
    for (const double k : kCoastMultipliers) {
        const double coast_s = k * period;
        const double quotient = gap_to_close / (1.5 * n * coast_s);
        const double offset = sign * (std::isnan(quotient) ? cap : std::min(cap, quotient));
        if (!usable(offset)) continue;
        const double product = 1.5 * n * std::fabs(offset) * coast_s;
        // Offset and gap share one sign, so a chaser ahead gets a positive offset and a negative
        // drift rate, which brings it back towards the target.
        const double gap = sign * (std::isnan(product) ? gap_to_close : std::min(gap_to_close, product));
        if (!usable(gap)) continue;

        const DriftOrbit drift{offset, gap};
        auto swept = sweep_lambert_legs(**chaser_arc, target_arc, drift, earliest_start, sweep_deadline, sweep_step,
                                        sweep_step, n, kPlannerMu);
        // A sweep that finds no leg rules out this coast alone, as another length may still fit.
        if (!swept) {
            remembered = std::move(swept).error();
            continue;
        }
        const double rate = -1.5 * n * offset;
        // Since the gap was sized from the offset and the coast, this comes back to k periods
        // apart from rounding. It is counted from the swept arrival, and a re-aimed candidate is
        // flown to this same hand-off epoch.
        const double closure = -gap / rate;
        if (!usable(rate) || !(closure > 0.0)) return Err{propagation_failed("the drift coast never closes its gap")};
        const ModifiedJulianDate handoff_epoch = time::add_span(swept->arrival_epoch, TimeSpan::from_seconds(closure));
        if (!(handoff_epoch < deadline)) continue;
        const auto target_there = target_arc.get_state_at_epoch(handoff_epoch);
        if (!target_there) return Err{propagation_failed("the target arc does not reach the handoff")};

        std::optional<Candidate> candidate;
        if (permissive) {
            // With no gates to test nothing is flown: the hand-off is placed 1 m from the target
            // on the chaser's own side, and the swept leg is kept as it is.
            auto ideal = DriftOrbit{offset, sign * kIdealHandoffGap}.arrival_state(*target_there, kPlannerMu);
            if (!ideal) return Err{FarFieldFailure{std::move(ideal).error()}};
            auto handoff = Handoff::make(*target_there, *ideal);
            if (!handoff) return Err{FarFieldFailure{std::move(handoff).error()}};
            candidate = Candidate{std::move(*handoff), swept->aim_point, *swept};
        } else {
            Flight flight =
                fly_candidate(settings, chaser, target_arc, *swept, handoff_epoch, remembered, phasing_rejected);
            if (flight.failure) return Err{std::move(*flight.failure)};
            // This may be empty, when the re-aim failed or the gates did not hold; the reason is
            // already recorded.
            candidate = std::move(flight.candidate);
        }
        if (candidate && (!best || leg_cost(candidate->leg) < leg_cost(best->leg))) best = std::move(candidate);
    }

    // 7. The cheapest candidate, else the most telling reason there is none.
    if (best) return FarFieldComposition{std::move(best->handoff), best->arrival_point, std::move(best->leg)};
    // Unsatisfied phasing outranks a remembered failure, since it means at least one candidate was
    // flown to the hand-off and lost on its gates alone.
    if (phasing_rejected && !permissive) return Err{FarFieldFailure{RPOPlanError(PhasingUnsatisfied{})}};
    if (remembered) return Err{std::move(*remembered)};
    // Reached when the candidates were skipped without a recorded reason, such as hand-offs at or
    // after the deadline; the error carries the time available to the sweep.
    return Err{FarFieldFailure{RPOPlanError(Targeting{targeting::TargetingError(targeting::ArrivalNotAfterInitial{
        targeting::seconds_between(sweep_deadline, earliest_start)})})}};
}

}  // namespace velunor::propagation::rpo::planner
