/*
 * Finds, for a finished schedule, which Goal looks also kept another sampled target inside the
 * field of view for their whole length. Detection first gathers the candidate targets with their
 * uncertainty growth, then drops pairs of look and candidate whose access windows do not meet. For
 * the rest it samples the tasked target's direction at both ends of the look, joins the samples
 * into a segment and tests each candidate against it. A doubtful geometry counts as no capture,
 * while an epoch conversion failure ends the whole detection with an error. The scheduling state
 * is only read.
 */
#include "events/sensor_schedule/collateral_capture.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numbers>

#include "elements/cartesian.hpp"
#include "elements/geodetic.hpp"
#include "events/sensor_schedule/look_substitution.hpp"

namespace velunor::events::sensor_schedule {

namespace {

using elements::CartesianVector;
using time::ModifiedJulianDate;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

using elements::dot;

double norm(const CartesianVector& a) noexcept { return std::sqrt(dot(a, a)); }
CartesianVector scaled(const CartesianVector& a, double k) noexcept {
    return {{a.inner[0] * k, a.inner[1] * k, a.inner[2] * k}};
}
bool all_finite(const CartesianVector& a) noexcept {
    return std::isfinite(a.inner[0]) && std::isfinite(a.inner[1]) && std::isfinite(a.inner[2]);
}

// acos of the normalised dot product clamped to [-1, 1]; +inf when not finite.
double vector_angle(const CartesianVector& a, const CartesianVector& b) noexcept {
    // A zero-length vector gives 0/0, and the NaN passes through clamp and acos. It leaves as
    // +inf, which fails the limit tests of the callers.
    double cosine = dot(a, b) / (norm(a) * norm(b));
    double angle = std::acos(std::clamp(cosine, -1.0, 1.0));
    return std::isfinite(angle) ? angle : kInfinity;
}

// NaN counts as absent.
double max_present(double a, double b) noexcept {
    // With both values NaN the result is NaN too, so callers still have to test it for finiteness.
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::max(a, b);
}

// Both ends count as inside. Only the first and last states are compared, so the states must be in
// epoch order.
bool covers(const elements::Ephemeris& ephemeris, const ModifiedJulianDate& start, const ModifiedJulianDate& end) {
    if (ephemeris.states.empty()) return false;
    const ModifiedJulianDate& first = ephemeris.states.front().epoch;
    const ModifiedJulianDate& last = ephemeris.states.back().epoch;
    return first <= start && start <= last && first <= end && end <= last;
}

// Null stands both for an id that is not listed and for a listed entry that holds no ephemeris.
const elements::Ephemeris* ephemeris_of(const SchedulingState& state, std::string_view id) {
    auto it = state.target_ephemerides.find(id);
    return it == state.target_ephemerides.end() || !it->second ? nullptr : it->second.get();
}

// A ground site is converted to TEME anew for each epoch, because it turns with the Earth. A
// satellite host is looked up among the target ephemerides, so a host without one there gives no
// position, and its looks capture nothing.
std::optional<CartesianVector> observer_position(const SchedulingState& state, const ScheduledSensorTask& observation,
                                                 const ModifiedJulianDate& epoch) {
    if (const bodies::GroundStation* station = observation.platform.station()) {
        elements::CartesianState site;
        site.epoch = epoch;
        site.position = elements::geodetic::geodetic_to_earth_fixed(station->position);
        site.velocity = CartesianVector{};
        site.reference_frame = core::ReferenceFrame::ITRF;
        auto inertial = elements::to_reference_frame(site, core::ReferenceFrame::TEME,
                                                     frames::PerformancePriority::Balanced);
        if (!inertial) return std::nullopt;
        return inertial->position;
    }
    const bodies::Satellite* host = observation.platform.satellite();
    if (host == nullptr) return std::nullopt;
    const elements::Ephemeris* ephemeris = ephemeris_of(state, host->id);
    if (ephemeris == nullptr || !covers(*ephemeris, epoch, epoch)) return std::nullopt;
    return ephemeris->position_at_epoch(epoch);
}

// Both pointers borrow from the scheduling state. A null ephemeris drops the candidate before any
// geometry, and an absent growth makes every test of it come out as not captured.
struct Candidate {
    const bodies::Satellite* target;
    const elements::Ephemeris* ephemeris;
    std::optional<CustodyGrowth> growth;
};

// A cheap filter only: touching at one instant is enough, and a window need not span the look.
bool windows_overlap(const SchedulingState& state, const ScheduledSensorTask& observation, std::string_view target) {
    const auto* windows = state.access_windows(observation.sensor.id, target);
    if (windows == nullptr) return false;
    return std::any_of(windows->begin(), windows->end(), [&](const SensorAccess& window) {
        return window.start_epoch <= observation.end && window.end_epoch >= observation.start;
    });
}

// Shrinks the half-angle by the angle the target's uncertainty can fill, then asks for a proof
// that the nominal position stays within what is left. False means not proven, not that the target
// was out of view.
Result<bool, EpochSpanFailure> captures(const SchedulingState& state, const Candidate& candidate,
                                        const ScheduledSensorTask& observation, const BoresightSegment& segment) {
    if (!candidate.growth) return false;
    auto offset = span_seconds(*state.horizon_start, observation.end);
    if (!offset.ok()) return Err(offset.error());
    const double sigma0 = candidate.growth->sigma0;
    // A look ending before the horizon start gets no growth. With sigma0 1, rate 0.001 and an
    // offset of 2000 s, sigma_end is 3 and the radius 9. Taking the larger sigma covers a negative
    // rate.
    const double sigma_end = sigma0 + candidate.growth->rate * std::max(0.0, *offset);
    const double radius = 3.0 * max_present(sigma0, sigma_end);
    if (!std::isfinite(radius) || radius < 0.0) return false;
    if (!covers(*candidate.ephemeris, observation.start, observation.end)) return false;

    auto state0 = candidate.ephemeris->get_state_at_epoch(observation.start);
    auto state1 = candidate.ephemeris->get_state_at_epoch(observation.end);
    if (!state0 || !state1) return false;
    const double delta = segment.duration;
    const CartesianVector& x0 = state0->position;
    const CartesianVector& x1 = state1->position;
    // The average velocity over the look stands in for states that carry none; a look of zero
    // length uses zero instead of dividing by it.
    const CartesianVector chord = delta > 0.0 ? scaled(x1 - x0, 1.0 / delta) : CartesianVector{};
    const CartesianVector v0 = state0->velocity.value_or(chord);
    const CartesianVector v1 = state1->velocity.value_or(chord);

    const double range0 = norm(x0 - segment.start.observer);
    const double range1 = norm(x1 - segment.end.observer);
    const double relative0 = norm(v0 - segment.observer_velocity);
    const double relative1 = norm(v1 - segment.observer_velocity);
    // A zero, subnormal or non-finite range gives an infinite rate, which the finiteness test on
    // the bound turns into no capture.
    const double rate0 = std::isnormal(range0) && range0 > 0.0 ? relative0 / range0 : kInfinity;
    const double rate1 = std::isnormal(range1) && range1 > 0.0 ? relative1 / range1 : kInfinity;
    // Relative speed over range limits how fast the line of sight turns. The larger end value is
    // doubled and the boresight's own turn added: 7 km/s at 1000 km gives 0.014 rad/s plus the
    // boresight rate.
    const double bound = 2.0 * max_present(rate0, rate1) + segment.boresight_rate;
    if (!std::isfinite(bound)) return false;

    // Ranges of 1000 and 1020 km, 10 s and 7 km/s give 1010 - 70 = 940 km. A radius of 9 km then
    // fills asin(9/940), about 0.0096 rad. The radius must be below this distance, or asin has no
    // usable value.
    const double closest = (range0 + range1) / 2.0 - delta * std::max(relative0, relative1);
    const double margin = std::isfinite(closest) && closest > 0.0 && closest > radius ? std::asin(radius / closest)
                                                                                       : kInfinity;
    const double alpha = segment.half_angle;
    if (!std::isfinite(margin) || !(margin < alpha)) return false;
    const double limit = alpha - margin;
    // The ends are tested before the search, which takes their angles as given. The negated
    // comparisons also reject NaN.
    const double angle0 = angle_off_boresight(segment.start, x0);
    const double angle1 = angle_off_boresight(segment.end, x1);
    if (!(angle0 <= limit) || !(angle1 <= limit)) return false;
    return prove_target_in_view(segment, limit, bound, angle0, angle1, *candidate.ephemeris);
}

}  // namespace

std::optional<BoresightSample> boresight_sample(const SchedulingState& state, const ScheduledSensorTask& observation,
                                                const elements::Ephemeris& target, double half_angle,
                                                const ModifiedJulianDate& epoch) {
    auto observer = observer_position(state, observation, epoch);
    if (!observer) return std::nullopt;
    auto aim = target.position_at_epoch(epoch);
    if (!aim) return std::nullopt;
    if (!(half_angle > 0.0 && std::isfinite(half_angle) && half_angle < std::numbers::pi)) return std::nullopt;
    if (!all_finite(*observer) || !all_finite(*aim)) return std::nullopt;
    const CartesianVector d = *aim - *observer;
    const double length = norm(d);
    // Host and target at the same point leave no direction to normalise.
    if (!(length > 0.0) || !std::isfinite(length)) return std::nullopt;
    return BoresightSample{*observer, scaled(d, 1.0 / length), half_angle, epoch};
}

// An error means the two epochs could not be related; an empty optional means they could, but the
// geometry is unusable, and the caller just skips that look.
Result<std::optional<BoresightSegment>, EpochSpanFailure> boresight_segment(const BoresightSample& start,
                                                                            const BoresightSample& end) {
    auto duration = span_seconds(start.epoch, end.epoch);
    if (!duration.ok()) return Err(duration.error());
    const double delta = *duration;
    if (!(delta >= 0.0) || !std::isfinite(delta)) return std::optional<BoresightSegment>{};
    const double turn = vector_angle(start.boresight, end.boresight);
    // Opposite boresights have no single plane to turn in, and their linear blend passes through
    // zero halfway.
    if (!std::isfinite(turn) || !(turn < std::numbers::pi)) return std::optional<BoresightSegment>{};
    double rate = 0.0;
    CartesianVector velocity{};
    if (delta > 0.0) {
        // Blending two unit vectors linearly and normalising turns fastest at the midpoint, and
        // this is that peak rate. A turn of 0.2 rad in 10 s gives about 0.02007 rad/s, against an
        // average of 0.02.
        rate = 2.0 * std::tan(turn / 2.0) / delta;
        velocity = scaled(end.observer - start.observer, 1.0 / delta);
    }
    if (!std::isfinite(rate)) return std::optional<BoresightSegment>{};
    const double alpha = std::isnan(start.half_angle) ? end.half_angle
                         : std::isnan(end.half_angle) ? start.half_angle
                                                      : std::min(start.half_angle, end.half_angle);
    return std::optional<BoresightSegment>{
        BoresightSegment{delta, alpha, alpha * kContainmentTolerance, velocity, rate, start, end}};
}

double angle_off_boresight(const BoresightSample& sample, const CartesianVector& point) noexcept {
    return vector_angle(sample.boresight, point - sample.observer);
}

// Works through pieces of the look, in fractions from 0 to 1, halving each one that the rate bound
// cannot settle. It succeeds only when no piece is left open.
bool prove_target_in_view(const BoresightSegment& segment, double limit, double rate_bound, double angle_start,
                          double angle_end, const elements::Ephemeris& candidate) {
    struct Piece {
        double s0, a0, s1, a1;
    };
    std::deque<Piece> queue{{0.0, angle_start, 1.0, angle_end}};
    int budget = kContainmentSplitBudget;
    const double delta = segment.duration;
    while (!queue.empty()) {
        const Piece piece = queue.front();
        queue.pop_front();
        const double change = rate_bound * delta * (piece.s1 - piece.s0);
        // Rising from one end and falling to the other at the full rate, the angle peaks at this
        // value. Ends of 0.05 and 0.07 with a change of 0.1 peak at 0.11, so a limit of 0.12
        // settles the piece.
        if (limit >= (piece.a0 + piece.a1 + change) / 2.0) continue;
        // Tested after the proof above, so pieces already queued can still pass once the budget is
        // gone. The budget is shared by the whole look, not given to each piece.
        if (budget == 0 || segment.tolerance >= change) return false;
        --budget;
        const double s = (piece.s0 + piece.s1) / 2.0;
        const ModifiedJulianDate epoch = time::add_span(segment.start.epoch, time::TimeSpan::from_seconds(s * delta));
        auto position = candidate.position_at_epoch(epoch);
        if (!position) return false;
        // The host moves along the straight chord between the samples, matching the constant
        // observer velocity that went into the rate bound.
        const CartesianVector observer =
            scaled(segment.start.observer, 1.0 - s) + scaled(segment.end.observer, s);
        CartesianVector boresight = scaled(segment.start.boresight, 1.0 - s) + scaled(segment.end.boresight, s);
        const double squared = dot(boresight, boresight);
        // A blend that cannot be normalised falls back to the start boresight, so no division by
        // zero or infinity follows.
        if (!(squared > 0.0) || std::isinf(std::sqrt(squared))) {
            boresight = segment.start.boresight;
        } else {
            boresight = scaled(boresight, 1.0 / std::sqrt(squared));
        }
        const double angle = vector_angle(boresight, *position - observer);
        // One measured point outside the limit settles the answer; an angle of +inf ends here as
        // well.
        if (angle > limit) return false;
        // The halves share the measured midpoint angle, and each has half the possible change, so
        // the peak estimate tightens with every split.
        queue.push_back({piece.s0, piece.a0, s, angle});
        queue.push_back({s, angle, piece.s1, piece.a1});
    }
    return true;
}

// Without ephemerides or either horizon end the map is empty rather than an error. Targets with no
// capture have no entry.
Result<CollateralMap, EpochSpanFailure> detect_collateral_captures(const SchedulingState& state,
                                                                   std::span<const ScheduledSensorTask> scheduled) {
    CollateralMap map;
    if (state.target_ephemerides.empty() || !state.horizon_start || !state.horizon_end) return map;

    // Targets that some effect request asks a Sample of, in first-seen order.
    TextMap<bool> sampled;
    for (const SensorTaskRequest& request : state.requests) {
        if (!request.mission_effect) continue;
        auto is_sample = [](const SensorTaskType& t) { return std::holds_alternative<SensorTaskType::Sample>(t.task); };
        bool wants = std::any_of(request.task_types.begin(), request.task_types.end(), is_sample) ||
                     (request.absorbed_task_type && is_sample(*request.absorbed_task_type));
        if (wants) sampled.try_emplace(request.satellite->id, true);
    }
    if (sampled.empty()) return map;
    auto horizon = span_seconds(*state.horizon_start, *state.horizon_end);
    if (!horizon.ok()) return Err(horizon.error());
    std::vector<Candidate> candidates;
    TextMap<bool> listed;
    // One candidate per target, built from its first effect request, even if a later request is
    // the one that asks for the Sample.
    for (const SensorTaskRequest& request : state.requests) {
        if (!request.mission_effect || !sampled.contains(request.satellite->id)) continue;
        if (!listed.try_emplace(request.satellite->id, true).second) continue;
        Candidate candidate{request.satellite.get(), ephemeris_of(state, request.satellite->id), std::nullopt};
        // Stored custody probes take precedence; the growth model is worked out only for targets
        // without them.
        if (auto probes = state.custody_probes.find(request.satellite->id); probes != state.custody_probes.end()) {
            candidate.growth = fit_custody_growth(probes->second, *horizon);
        } else {
            auto growth = custody_growth_model(*request.satellite, *state.horizon_start, *state.horizon_end);
            if (!growth.ok()) return Err(growth.error());
            candidate.growth = *growth;
        }
        candidates.push_back(candidate);
    }

    // Holds pointers into candidates, which must not grow from here on.
    std::vector<const Candidate*> kept;
    for (std::size_t p = 0; p < scheduled.size(); ++p) {
        const ScheduledSensorTask& observation = scheduled[p];
        // Skipped looks still count in p, so the positions refer to the full schedule passed in.
        if (observation.provenance != SensorTaskProvenance::Goal) continue;
        const double alpha = observation.sensor.constraints.maximum_target_angle;
        if (!(alpha > 0.0 && alpha < std::numbers::pi)) continue;
        const std::string& own = observation.task.target->id;
        kept.clear();
        for (const Candidate& candidate : candidates) {
            if (candidate.target->id == own || candidate.ephemeris == nullptr) continue;
            if (windows_overlap(state, observation, candidate.target->id)) kept.push_back(&candidate);
        }
        if (kept.empty()) continue;
        const elements::Ephemeris* own_ephemeris = ephemeris_of(state, own);
        if (own_ephemeris == nullptr || !covers(*own_ephemeris, observation.start, observation.end)) continue;
        auto sample0 = boresight_sample(state, observation, *own_ephemeris, alpha, observation.start);
        if (!sample0) continue;
        auto sample1 = boresight_sample(state, observation, *own_ephemeris, alpha, observation.end);
        if (!sample1) continue;
        auto segment = boresight_segment(*sample0, *sample1);
        if (!segment.ok()) return Err(segment.error());
        if (!*segment) continue;
        for (const Candidate* candidate : kept) {
            auto held = captures(state, *candidate, observation, **segment);
            if (!held.ok()) return Err(held.error());
            // Looks are visited in order and each target is listed once among the candidates, so
            // positions come out ascending without duplicates.
            if (*held) map[candidate->target->id].push_back(p);
        }
    }
    return map;
}

}  // namespace velunor::events::sensor_schedule
