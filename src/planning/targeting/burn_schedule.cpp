/*
 * Places the burns of a transfer in time, either evenly over a span or around a relative event of
 * the chaser's motion. A template build validates the request, asks the Clohessy-Wiltshire model
 * for the next node or tangent, places the burns from that anchor, and then tests the finished
 * schedule for span, order and cross-track authority. Failures come back as TargetingError values,
 * so the order of the checks decides which one is reported when several apply.
 */
#include "planning/targeting/burn_schedule.hpp"

#include <cmath>

#include "core/float_text.hpp"
#include "core/sip_hash.hpp"
#include "planning/targeting/epoch_seconds.hpp"
#include "eop/calendar.hpp"

namespace velunor::propagation::targeting {
namespace {

// An offset in seconds for its text form and hash: the nanoseconds divided by 1e9, so whole
// seconds read back whole (30 s, not 30.000000000000004 s).
double offset_seconds(const time::TimeSpan& offset) noexcept {
    // Days and nanoseconds convert separately, so the fraction comes from one division and picks
    // up no error from a multiplication by 1e-9.
    return time::in_seconds(time::TimeSpan{offset.days, 0}) + static_cast<double>(offset.nanoseconds) / 1e9;
}

}  // namespace

using time::ModifiedJulianDate;
using time::TimeSpan;

Result<BurnSchedule, TargetingError> BurnSchedule::evenly_spaced(const ModifiedJulianDate& initial,
                                                                 const ModifiedJulianDate& arrival,
                                                                 std::uint64_t burn_count) {
    const double span = seconds_between(arrival, initial);
    // The negated comparison also rejects a NaN span, which span <= 0.0 would let through.
    if (!(span > 0.0)) return Err{TargetingError(ArrivalNotAfterInitial{span})};
    if (burn_count == 0) return Err{TargetingError(EmptyBurnSchedule{})};
    // Dividing by the count rather than count - 1 leaves the last burn one step before arrival: 3
    // burns over 3600 s fall at 0, 1200 and 2400 s.
    const double step = span / static_cast<double>(burn_count);
    BurnSchedule schedule;
    schedule.burn_epochs.reserve(burn_count);
    for (std::uint64_t i = 0; i < burn_count; ++i) {
        // Each offset is multiplied out from the initial epoch instead of added to the previous
        // burn, so rounding does not build up along the schedule.
        schedule.burn_epochs.push_back(
            time::add_span(initial, TimeSpan::from_seconds(step * static_cast<double>(i))));
    }
    schedule.arrival_epoch = arrival;
    return schedule;
}

std::int64_t hash(const BurnSchedule& schedule) noexcept {
    core::SipHasher13 hasher;
    // The count goes in first, so the length of the burn list is part of the hash and not just
    // implied by the values after it.
    hasher.write_u64(schedule.burn_epochs.size());
    for (const auto& epoch : schedule.burn_epochs) {
        hasher.write_i64(epoch.days);
        hasher.write_i64(epoch.nanoseconds);
    }
    hasher.write_i64(schedule.arrival_epoch.days);
    hasher.write_i64(schedule.arrival_epoch.nanoseconds);
    return hasher.finish_signed();
}

std::string repr(const BurnSchedule& schedule) {
    std::string out = "BurnSchedule(burn_count=";
    out += std::to_string(schedule.burn_count());
    out += ", arrival_epoch='";
    out += time::to_iso(schedule.arrival_epoch);
    out += "')";
    return out;
}

std::string_view BurnScheduleTemplate::kind_text() const noexcept {
    switch (kind) {
        case BurnScheduleTemplateKind::PhaseRecircularizeMatch: return "PhaseRecircularizeMatch";
        case BurnScheduleTemplateKind::PhaseRecircularizeIngressMatch: return "PhaseRecircularizeIngressMatch";
        case BurnScheduleTemplateKind::NodeToNode: return "NodeToNode";
    }
    return "?";
}

// These numbers must agree with the burns that build places for each kind; a change to a shape has
// to be made in both.
std::uint64_t BurnScheduleTemplate::burn_count() const noexcept {
    switch (kind) {
        case BurnScheduleTemplateKind::PhaseRecircularizeMatch: return 3;
        case BurnScheduleTemplateKind::PhaseRecircularizeIngressMatch: return 4;
        case BurnScheduleTemplateKind::NodeToNode: return 1;
    }
    return 0;
}

// The offset is ignored for the phasing shapes, and the hash leaves it out for them too, so
// templates that compare equal also hash equal.
bool BurnScheduleTemplate::operator==(const BurnScheduleTemplate& other) const noexcept {
    if (kind != other.kind) return false;
    return kind != BurnScheduleTemplateKind::NodeToNode || offset == other.offset;
}

Result<BurnSchedule, TargetingError> BurnScheduleTemplate::build(const ClohessyWiltshireModel& model,
                                                                 const elements::CartesianState& initial_state,
                                                                 const ModifiedJulianDate& arrival) const {
    const double span = seconds_between(arrival, initial_state.epoch);
    if (!(span > 0.0)) return Err{TargetingError(ArrivalNotAfterInitial{span})};
    // This has to pass before the velocity is dereferenced below.
    if (auto checked = check_relative_state(initial_state); !checked) return Err{std::move(checked).error()};

    const double n = model.mean_motion;
    // Nodes recur every half relative period, and so do tangents; with n = 0.001 rad/s that is
    // about 3141.6 s.
    const double half_period = (elements::kTwoPi / n) * 0.5;
    const RelativeEvent event =
        kind == BurnScheduleTemplateKind::NodeToNode ? RelativeEvent::Node : RelativeEvent::Tangent;
    const auto [numerator, denominator] =
        relative_event_terms(n, initial_state.position, *initial_state.velocity, event);
    auto anchor = ClohessyWiltshireModel::next_event_epoch(n, initial_state.epoch, numerator, denominator, event);
    if (!anchor) return Err{std::move(anchor).error()};

    BurnSchedule schedule;
    if (kind == BurnScheduleTemplateKind::NodeToNode) {
        const ModifiedJulianDate node = *anchor;
        // Rounds the requested arrival up to a later node. With a half period of 3141.6 s, a
        // request 7000 s after the anchor gives ceil(2.23) = 3 and an arrival 9424.8 s after it.
        // The floor of 1 keeps the arrival at least one half period past the anchor even when the
        // request falls at or before it.
        const double k = std::max(std::ceil(seconds_between(arrival, node) / half_period), 1.0);
        // The offset may be negative and put the burn ahead of the node; the span check below
        // rejects it if that reaches back past the initial epoch.
        schedule.burn_epochs = {time::add_span(node, offset)};
        schedule.arrival_epoch = time::add_span(node, TimeSpan::from_seconds(half_period * k));
    } else {
        const ModifiedJulianDate tangent = *anchor;
        const TimeSpan half = TimeSpan::from_seconds(half_period);
        schedule.burn_epochs = {tangent, time::add_span(tangent, half)};
        if (kind == BurnScheduleTemplateKind::PhaseRecircularizeIngressMatch) {
            // This burn counts back from the arrival while the first two count forward from the
            // tangent, so the two groups can cross. With the tangent at 1000 s and an arrival at
            // 6000 s, it lands at 2858.4 s, before the second burn at 4141.6 s, and the order
            // check fails at index 2.
            schedule.burn_epochs.push_back(time::sub_span(arrival, half));
        }
        schedule.burn_epochs.push_back(arrival);
        schedule.arrival_epoch = arrival;
    }

    const auto& burns = schedule.burn_epochs;
    // Every burn is tested against the span before the order is looked at. The end of the span is
    // the schedule's own arrival, which for node-to-node may differ from the requested one.
    for (std::size_t i = 0; i < burns.size(); ++i) {
        const double after_initial = seconds_between(burns[i], initial_state.epoch);
        if (after_initial < 0.0) return Err{TargetingError(BurnOutsideSpan{i, -after_initial})};
        const double before_arrival = seconds_between(schedule.arrival_epoch, burns[i]);
        if (before_arrival < 0.0) return Err{TargetingError(BurnOutsideSpan{i, -before_arrival})};
    }
    for (std::size_t i = 1; i < burns.size(); ++i) {
        // Equal epochs pass, so two burns may coincide.
        if (burns[i] < burns[i - 1]) {
            return Err{TargetingError(BurnsOutOfOrder{i, seconds_between(burns[i - 1], burns[i])})};
        }
    }
    // A burn a whole number of half relative periods before arrival has no cross-track authority
    // (sin(n dt) = 0): the textbook node-to-node schedule and a phasing shape whose arrival falls
    // on a half period after its phasing burn cannot steer the cross-track position.
    double authority = -0.0;
    for (const auto& burn : burns) {
        const double dt = seconds_between(schedule.arrival_epoch, burn);
        const double a = n * (std::sin(n * dt) / n);
        authority += a * a;
    }
    // The sum is dimensionless, a root sum square of sines, so one threshold serves every mean
    // motion. It sits above the residue that rounding leaves in sin(pi), while a single burn 30 s
    // off a node at n = 0.001 scores about 0.03 and passes.
    if (std::sqrt(authority) < 1e-8) {
        return Err{TargetingError(UnreachableDirections{{TargetDirection::CrossTrack}})};
    }
    return schedule;
}

std::int64_t hash(const BurnScheduleTemplate& shape) noexcept {
    core::SipHasher13 hasher;
    // The numeric value of the kind enters the hash, so reordering the enumerators changes the
    // hashes.
    hasher.write_u64(static_cast<std::uint64_t>(shape.kind));
    if (shape.kind == BurnScheduleTemplateKind::NodeToNode) hasher.write_f64(offset_seconds(shape.offset));
    return hasher.finish_signed();
}

std::string repr(const BurnScheduleTemplate& shape) {
    std::string out = "BurnScheduleTemplate('";
    out += shape.kind_text();
    out += '\'';
    if (shape.kind == BurnScheduleTemplateKind::NodeToNode) {
        out += ", offset=";
        core::append_float_display(out, offset_seconds(shape.offset));
        out += " s";
    }
    out += ')';
    return out;
}

}  // namespace velunor::propagation::targeting
