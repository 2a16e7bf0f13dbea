/*
 * Measures how far a relative state lies from a commanded waypoint in units of its tolerances, and
 * gives targets and velocity constraints their text and hash. Acceptance rests on a single number:
 * each deviation is scaled per axis and reduced to a norm, the larger norm wins, and accepts
 * compares it with 1.
 */
#include "elements/relative_waypoint_target.hpp"

#include <cmath>
#include <limits>

#include "core/float_text.hpp"
#include "core/sip_hash.hpp"

namespace velunor::elements {
namespace {

// The accepted region is an ellipsoid, not a box. With 0.05 on each axis, an offset of (0.03,
// 0.03, 0) gives about 0.85, but (0.04, 0.04, 0) gives about 1.13 although each axis is within its
// half-width.
double scaled_norm(const CartesianVector& value, const CartesianVector& center, const CartesianVector& tolerance) {
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        // Tolerances must be nonzero: a zero one turns an exact hit into 0/0, which is NaN.
        const double d = (value.inner[i] - center.inner[i]) / tolerance.inner[i];
        sum += d * d;
    }
    return std::sqrt(sum);
}

void append_triple(std::string& out, const CartesianVector& v) {
    out += '(';
    core::append_float_display(out, v.inner[0]);
    out += ", ";
    core::append_float_display(out, v.inner[1]);
    out += ", ";
    core::append_float_display(out, v.inner[2]);
    out += ')';
}

void write_vector(core::SipHasher13& hasher, const CartesianVector& v) {
    for (const double component : v.inner) hasher.write_f64(component);
}

}  // namespace

double RelativeWaypointTarget::tolerance_ratio(const CartesianState& state) const noexcept {
    const double p = scaled_norm(state.position, center, position_tolerance);
    if (!velocity) return p;
    // A required velocity that the state does not carry can't be met, and infinity fails the limit
    // in accepts.
    if (!state.velocity) return std::numeric_limits<double>::infinity();
    const double v = scaled_norm(*state.velocity, velocity->center, velocity->tolerance);
    // A NaN norm is an unmeasurable deviation, never a small one: it must not give way to the
    // other norm, or a NaN position would pass on its velocity alone.
    if (std::isnan(p) || std::isnan(v)) return std::numeric_limits<double>::quiet_NaN();
    // The worse norm decides, so a good position can't make up for a bad velocity: 0.4 and 1.2
    // give 1.2.
    return p > v ? p : v;
}

bool RelativeWaypointTarget::accepts(const CartesianState& state) const noexcept {
    return tolerance_ratio(state) <= 1.0;
}

std::string repr(const RelativeWaypointTarget& target) {
    std::string out = "RelativeWaypointTarget(center=";
    append_triple(out, target.center);
    out += ", constraint_count=";
    // The tolerances are not printed, so unequal targets can share one text.
    out += std::to_string(target.constraint_count());
    out += ')';
    return out;
}

std::string repr(const RelativeVelocityConstraint& constraint) {
    std::string out = "RelativeVelocityConstraint(center=";
    append_triple(out, constraint.center);
    out += ", tolerance=";
    append_triple(out, constraint.tolerance);
    out += ')';
    return out;
}

std::int64_t hash(const RelativeWaypointTarget& target) noexcept {
    core::SipHasher13 hasher;
    write_vector(hasher, target.center);
    write_vector(hasher, target.position_tolerance);
    // The presence byte keeps a target with a free velocity distinct from one with a constraint,
    // even an all-default one.
    const unsigned char present = target.velocity ? 1 : 0;
    hasher.write_bytes(&present, 1);
    if (target.velocity) {
        write_vector(hasher, target.velocity->center);
        write_vector(hasher, target.velocity->tolerance);
    }
    return hasher.finish_signed();
}

std::int64_t hash(const RelativeVelocityConstraint& constraint) noexcept {
    core::SipHasher13 hasher;
    write_vector(hasher, constraint.center);
    write_vector(hasher, constraint.tolerance);
    return hasher.finish_signed();
}

}  // namespace velunor::elements
