/*
 * Builds trial burns, turns them into maneuvers, and gives burns and flights their hash and text
 * forms. The magnitude is computed from the delta-v on each call rather than stored, so the
 * maneuver and the text cannot disagree with the components.
 */
#include "events/targeting/trial_flight.hpp"

#include <cmath>
#include <utility>

#include "core/float_text.hpp"
#include "core/quoted_text.hpp"
#include "core/sip_hash.hpp"
#include "eop/calendar.hpp"

namespace velunor::propagation::targeting {

TrialBurn TrialBurn::impulsive(const time::ModifiedJulianDate& epoch, const elements::CartesianVector& delta_v) {
    // Filled by position, so the values must follow the member order of TrialBurn: thruster,
    // epoch, delta_v.
    return TrialBurn{std::nullopt, epoch, delta_v};
}

TrialBurn TrialBurn::finite(const time::ModifiedJulianDate& epoch, const elements::CartesianVector& delta_v,
                            std::string thruster) {
    return TrialBurn{std::move(thruster), epoch, delta_v};
}

double TrialBurn::magnitude() const noexcept {
    const auto& v = delta_v.inner;
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

Maneuver TrialBurn::get_maneuver() const noexcept {
    const double m = magnitude();
    elements::CartesianVector direction{};
    // Guards the division: a zero or NaN length leaves the zero direction. A delta-v of (0.003,
    // 0.004, 0) has length 0.005 and gives the direction (0.6, 0.8, 0).
    if (m * m > 0.0) {
        direction = {{delta_v.inner[0] / m, delta_v.inner[1] / m, delta_v.inner[2] / m}};
    }
    return Maneuver{epoch, direction, core::ReferenceFrame::TEME, m};
}

std::int64_t hash(const TrialBurn& burn) noexcept {
    core::SipHasher13 hasher;
    hasher.write_i64(burn.epoch.days);
    hasher.write_i64(burn.epoch.nanoseconds);
    for (const double component : burn.delta_v.inner) hasher.write_f64(component);
    // Marks presence before the text, so an absent thruster and an empty name feed the hasher
    // differently. The epoch's time system is not hashed, so burns that differ only there share a
    // hash.
    hasher.write_presence(burn.thruster.has_value());
    if (burn.thruster) hasher.write_text(*burn.thruster);
    return hasher.finish_signed();
}

std::string repr(const TrialBurn& burn) {
    std::string out = "TrialBurn(epoch='";
    out += time::to_iso(burn.epoch);
    out += "', magnitude=";
    core::append_float_display(out, burn.magnitude());
    out += ", thruster=";
    if (burn.thruster) {
        out += "Some(";
        core::append_quoted(out, *burn.thruster);
        out += ')';
    } else {
        out += "None";
    }
    out += ')';
    return out;
}

double TrialFlight::longest_burn_duration() const noexcept {
    double longest = 0.0;
    for (const double duration : burn_durations) {
        if (duration > longest) longest = duration;  // a NaN never compares greater
    }
    return longest;
}

std::string repr(const TrialFlight& flight) {
    // Counts the entries of burn_results, including those that hold no result.
    std::string out = "TrialFlight(burns=" + std::to_string(flight.burn_results.size()) + ", fuel_consumed=";
    core::append_float_display(out, flight.fuel_consumed);
    out += ')';
    return out;
}

}  // namespace velunor::propagation::targeting
