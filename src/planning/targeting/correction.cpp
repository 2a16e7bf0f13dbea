/*
 * Turns a finished correction record into a hash, a compact constructor-like text and a full
 * sentence for the user. All three only read the record and share no state, so they can be called
 * in any order.
 */
#include "planning/targeting/correction.hpp"

#include <cmath>

#include "core/float_text.hpp"
#include "core/sip_hash.hpp"

namespace velunor::propagation::targeting {
// Records that differ only in the residual vectors, the floor, the fuel or the burn fraction share
// a hash, so a match still has to be confirmed with operator==.
std::int64_t hash(const ManeuverPlanCorrection& correction) noexcept {
    core::SipHasher13 hasher;
    hasher.write_u64(static_cast<std::uint64_t>(correction.stage));
    hasher.write_u64(correction.iterations);
    hasher.write_u64(correction.truth_propagations);
    hasher.write_f64(correction.residual_ratio);
    return hasher.finish_signed();
}

std::string repr(const ManeuverPlanCorrection& correction) {
    std::string out = "ManeuverPlanCorrection(stage='";
    out += name(correction.stage);
    out += "', iterations=" + std::to_string(correction.iterations) + ", residual_ratio=";
    core::append_float_display(out, correction.residual_ratio);
    out += ')';
    return out;
}

std::string display(const ManeuverPlanCorrection& correction) {
    const auto& r = correction.position_residual.inner;
    std::string out(name(correction.stage));
    out += " correction converged in " + std::to_string(correction.iterations) + " iteration";
    if (correction.iterations != 1) out += 's';
    out += " to ";
    // Lengths are held in km and printed in m: a residual of (0.003, 0.004, 0) km has norm 0.005
    // km and prints as 5.0 m.
    core::append_float_debug_fixed(out, std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]) * 1000.0, 1);
    out += " m (";
    core::append_float_debug_fixed(out, correction.residual_ratio, 2);
    out += "\u00d7 tolerance), against an achievable floor of ";
    core::append_float_debug_fixed(out, correction.achievable_error.position * 1000.0, 1);
    out += " m and ";
    // Velocities go from km/s to mm/s, so a floor of 0.0000042 km/s prints as 4.20.
    core::append_float_debug_fixed(out, correction.achievable_error.velocity * 1'000'000.0, 2);
    out += " mm/s";
    if (correction.unachievable_axis) {
        out += "; the ";
        out += name(*correction.unachievable_axis);
        out += " tolerance is under that floor and cannot be delivered";
    }
    return out;
}

}  // namespace velunor::propagation::targeting
