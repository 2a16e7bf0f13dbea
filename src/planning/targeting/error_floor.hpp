// The achievable error floor of a burn plan: if every burn misses its commanded delta-v by a
// fixed fraction of its size, in a direction nobody controls, the arrival misses the waypoint by
// an amount no solver removes. The floor bounds that miss in position and in relative velocity
// from the Clohessy-Wiltshire sensitivity of the arrival state to each burn.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "elements/cartesian.hpp"
#include "planning/targeting/targeting_kinds.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::targeting {

struct AchievableErrorFloor {
    double position = 0.0;            // km
    double velocity = 0.0;            // km/s, static RIC convention
    double execution_fraction = 0.0;  // the fraction's magnitude

    // Sums, over the burns paired with their impulses (up to the shorter list), |f|·|Δv| times the
    // Frobenius norm of the velocity-to-position (position floor) and velocity-to-velocity
    // (velocity floor) blocks of the transition from the burn to `arrival`; the velocity floor then
    // gains n × the position floor (the ω × r of the static convention). A burn epoch in another
    // time system whose conversion tables are missing throws time::EpochSubtractionError.
    [[nodiscard]] static AchievableErrorFloor estimate(
        std::span<const time::ModifiedJulianDate> burn_epochs, std::span<const elements::CartesianVector> impulses,
        double mean_motion, const time::ModifiedJulianDate& arrival, double execution_fraction);

    // The first axis, radial, in-track, cross-track position then (only with `velocity_tolerance`)
    // the three velocity axes, whose tolerance magnitude is not at least the floor; a NaN floor or
    // tolerance names the first axis it meets.
    [[nodiscard]] std::optional<TargetDirection> find_unachievable_axis(
        const std::array<double, 3>& position_tolerance,
        const std::optional<std::array<double, 3>>& velocity_tolerance) const noexcept;
};

// Fields equal as floats (NaN never equal, −0.0 equals 0.0).
[[nodiscard]] bool operator==(const AchievableErrorFloor& a, const AchievableErrorFloor& b) noexcept;
[[nodiscard]] std::int64_t hash(const AchievableErrorFloor& floor) noexcept;
// AchievableErrorFloor(position=0.01, velocity=0.00001, execution_fraction=0.01)
[[nodiscard]] std::string repr(const AchievableErrorFloor& floor);

}  // namespace velunor::propagation::targeting
