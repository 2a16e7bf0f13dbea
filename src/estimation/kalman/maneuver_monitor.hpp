// The per-sensor maneuver monitor of the sequential filters: a two-sided CUSUM of the standardized
// innovations of every step, accepted or rejected, per sensor and per measured channel. A
// maneuver shows as innovations that keep their sign on a channel; a lone outlier does not. The
// evidence decays with a one-hour time constant between the sensor's observations and is wiped
// by an hour of silence.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>

#include "estimation/kalman/filter_records.hpp"
#include "estimation/measurement_partials.hpp"
#include "elements/observation.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation {

struct SensorManeuverMonitor {
    std::array<double, kMaxMeasurementChannels> positive_sums{};  // upper CUSUM per channel
    std::array<double, kMaxMeasurementChannels> negative_sums{};  // lower CUSUM per channel
    std::array<std::optional<time::ModifiedJulianDate>, kMaxMeasurementChannels> channel_epochs{};
    double score = 0.0;  // the largest of the 16 sums, not below 0
    time::ModifiedJulianDate last_epoch{};
};

// Keyed by the sensor identifier, compared exactly.
using ManeuverMonitor = std::map<std::string, SensorManeuverMonitor, std::less<>>;

namespace kalman_common {

inline constexpr double kManeuverSlack = 1.0;              // standard deviations
inline constexpr double kManeuverFullWeightSpacing = 6.0;  // s between one channel's samples
inline constexpr double kManeuverDecayTime = 3600.0;       // s, time constant and cut-off
inline constexpr double kManeuverDetectionThreshold = 12.0;

// Feeds the step's standardized innovations (its innovation and innovation covariance, matched to
// the channels the observation carries in channel order) into the record of the observation's
// sensor. A skipped step, or one without a usable channel on a sensor without a record, changes
// nothing. An epoch difference the time tables cannot form counts as no elapsed time.
void update_maneuver_monitor(ManeuverMonitor& monitor, const Observation& observation, const FilterStepResult& step);

// Whether the sensor's score is at least 12 (a NaN score is not); its score, or none.
[[nodiscard]] bool maneuver_detected(const ManeuverMonitor& monitor, std::string_view sensor_id);
[[nodiscard]] std::optional<double> maneuver_detection_score(const ManeuverMonitor& monitor,
                                                             std::string_view sensor_id);

}  // namespace kalman_common
}  // namespace velunor::estimation
