/*
 * Estimates how far execution errors alone can push the arrival off target, and finds the first
 * tolerance tighter than that. estimate() adds up one contribution per burn in closed form without
 * propagating anything, and find_unachievable_axis() compares the two sums with the tolerances.
 * The remaining functions compare, hash and print the result.
 */
#include "planning/targeting/error_floor.hpp"

#include <algorithm>
#include <cmath>

#include "core/float_text.hpp"
#include "core/sip_hash.hpp"
#include "planning/targeting/epoch_seconds.hpp"

namespace velunor::propagation::targeting {

AchievableErrorFloor AchievableErrorFloor::estimate(
    std::span<const time::ModifiedJulianDate> burn_epochs, std::span<const elements::CartesianVector> impulses,
    double mean_motion, const time::ModifiedJulianDate& arrival, double execution_fraction) {
    const double n = mean_motion;
    const double f = std::fabs(execution_fraction);
    const std::size_t count = std::min(burn_epochs.size(), impulses.size());
    double position_sum = 0.0;
    double velocity_sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        // The angle the relative orbit turns between burn and arrival, in radians. It decides how
        // strongly an error at the burn grows.
        const double theta = n * seconds_between(arrival, burn_epochs[i]);
        const double s = std::sin(theta);
        const double c = std::cos(theta);
        const auto& dv = impulses[i].inner;
        const double delta = f * std::sqrt(dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2]);
        const double in_track = 4.0 * s - 3.0 * theta;
        // Half a revolution before arrival, s = 0 and c = -1, so the root is sqrt(32 + 9π²), about
        // 11. At n = 0.001 rad/s, a 1 m/s burn with f = 0.01 has an error of 0.00001 km/s and adds
        // about 0.11 km.
        const double position_gain = std::sqrt(2.0 * s * s + 8.0 * (1.0 - c) * (1.0 - c) + in_track * in_track) / n;
        const double along = 4.0 * c - 3.0;
        const double velocity_gain = std::sqrt(2.0 * c * c + 8.0 * s * s + along * along);
        position_sum += delta * position_gain;
        velocity_sum += delta * velocity_gain;
    }
    // Contributions are added as magnitudes, so errors of different burns never cancel. An empty
    // plan gives a floor of zero.
    return AchievableErrorFloor{position_sum, velocity_sum + n * position_sum, f};
}

std::optional<TargetDirection> AchievableErrorFloor::find_unachievable_axis(
    const std::array<double, 3>& position_tolerance,
    const std::optional<std::array<double, 3>>& velocity_tolerance) const noexcept {
    for (std::size_t axis = 0; axis < 3; ++axis) {
        // A tolerance equal to the floor passes. With a floor of 0.11 km, tolerances of 0.2, 0.1
        // and 0.2 km name the second axis, and later axes are not examined.
        if (!(std::fabs(position_tolerance[axis]) >= position)) return static_cast<TargetDirection>(axis);
    }
    if (velocity_tolerance) {
        for (std::size_t axis = 0; axis < 3; ++axis) {
            // The velocity axes follow the three position axes in the enumeration, hence the
            // offset of 3.
            if (!(std::fabs((*velocity_tolerance)[axis]) >= velocity)) return static_cast<TargetDirection>(axis + 3);
        }
    }
    return std::nullopt;
}

bool operator==(const AchievableErrorFloor& a, const AchievableErrorFloor& b) noexcept {
    return a.position == b.position && a.velocity == b.velocity && a.execution_fraction == b.execution_fraction;
}

std::int64_t hash(const AchievableErrorFloor& floor) noexcept {
    core::SipHasher13 hasher;
    hasher.write_f64(floor.position);
    hasher.write_f64(floor.velocity);
    hasher.write_f64(floor.execution_fraction);
    return hasher.finish_signed();
}

std::string repr(const AchievableErrorFloor& floor) {
    std::string out = "AchievableErrorFloor(position=";
    core::append_float_display(out, floor.position);
    out += ", velocity=";
    core::append_float_display(out, floor.velocity);
    out += ", execution_fraction=";
    core::append_float_display(out, floor.execution_fraction);
    out += ')';
    return out;
}

}  // namespace velunor::propagation::targeting
