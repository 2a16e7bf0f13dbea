// Collateral capture: a look spent on one target that provably keeps another target of interest
// inside the sensor's field of view from start to end, its position uncertainty allowed for. The
// proof bounds how fast the angle between the (interpolated) boresight and the target can change
// and splits the look until every piece is shown inside, within a fixed budget.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/result.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "events/sensor_schedule/scheduling_state.hpp"

namespace velunor::events::sensor_schedule {

inline constexpr int kContainmentSplitBudget = 64;
inline constexpr double kContainmentTolerance = 0.125;  // of the half-angle

// Target id -> ascending positions in the schedule of the Goal looks that held it in view while
// tasked for another target.
using CollateralMap = TextMap<std::vector<std::size_t>>;

// Where one sensor looks at one epoch: host position (TEME, km), unit boresight towards the
// tasked target, field-of-view half-angle (rad).
struct BoresightSample {
    elements::CartesianVector observer;
    elements::CartesianVector boresight;
    double half_angle = 0.0;
    time::ModifiedJulianDate epoch;
};

// The look between two samples: its length (s), the smaller half-angle, the give-up tolerance,
// the host's chord velocity (km/s) and a bound on the boresight's turn rate (rad/s).
struct BoresightSegment {
    double duration = 0.0;
    double half_angle = 0.0;
    double tolerance = 0.0;
    elements::CartesianVector observer_velocity;
    double boresight_rate = 0.0;
    BoresightSample start;
    BoresightSample end;
};

[[nodiscard]] std::optional<BoresightSample> boresight_sample(const SchedulingState& state,
                                                              const ScheduledSensorTask& observation,
                                                              const elements::Ephemeris& target, double half_angle,
                                                              const time::ModifiedJulianDate& epoch);

[[nodiscard]] Result<std::optional<BoresightSegment>, EpochSpanFailure> boresight_segment(
    const BoresightSample& start, const BoresightSample& end);

// The angle between the sample's boresight and the direction to `point`; +inf when not finite.
[[nodiscard]] double angle_off_boresight(const BoresightSample& sample, const elements::CartesianVector& point) noexcept;

// Whether the angle to the candidate stays within `limit` over the segment, given the angle can
// change by at most `rate_bound` per second and its values at both ends.
[[nodiscard]] bool prove_target_in_view(const BoresightSegment& segment, double limit, double rate_bound,
                                        double angle_start, double angle_end, const elements::Ephemeris& candidate);

// The collateral map of a finished schedule. Fails only where epochs of different time systems
// cannot be related for want of conversion tables.
[[nodiscard]] Result<CollateralMap, EpochSpanFailure> detect_collateral_captures(
    const SchedulingState& state, std::span<const ScheduledSensorTask> scheduled);

}  // namespace velunor::events::sensor_schedule
