// The expensive half of building a sensor schedule: every distinct target and every observer
// satellite propagated over the horizon, and the access windows of every (sensor, target) pair,
// captured once so that demand can be placed against them any number of times.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "elements/sensor_access.hpp"
#include "events/sensor_schedule/scheduling_records.hpp"
#include "objects/sensor_network/sensor_network.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bodies {

inline constexpr std::string_view kSensorNetworkLogTarget = "velunor::bodies::sensor_network";
inline constexpr double kMaximumHorizonDays = 366.0;

// The access of one (sensor, target) pair, with the geometry at the start of its first window.
struct AccessFillEntry {
    bool has_first_look = false;
    double first_look_range = 0.0;                     // km
    std::array<double, 3> first_look_direction{};      // unit, host to target
    std::string sensor_id;
    std::string target_id;
    events::SensorAccessReport report;
    // The margin of the sensor's gates on the target at any epoch of the horizon (at or above zero
    // where all hold), read as the sweep reads it; it keeps the samples it reads alive. None where
    // the target has no states.
    std::shared_ptr<const std::function<double(const time::ModifiedJulianDate&)>> gates;
};

struct SensorSchedulingContext {
    std::vector<AccessFillEntry> access_fill;  // pair order
    time::ModifiedJulianDate start;
    time::ModifiedJulianDate end;
    std::set<std::string> skipped_target_ids;
    std::unordered_map<std::string, std::shared_ptr<const elements::Ephemeris>> ephemerides_by_id;

    [[nodiscard]] std::size_t access_pair_count() const noexcept { return access_fill.size(); }
};

// Refuses an end before the start and a span over kMaximumHorizonDays (both read on the stored
// fields, no time-system conversion).
[[nodiscard]] Status<std::string> validate_scheduling_horizon(const time::ModifiedJulianDate& start,
                                                              const time::ModifiedJulianDate& end);

// Scheduling tells sensors apart by their id alone (timelines, access windows and results are
// keyed on it), so two sensors sharing an id, on one host or on two, would have their looks
// credited to one of them. Refused naming the first id met twice in roster order: "sensor id
// 'TEL' is carried by more than one sensor of the network; give every sensor a distinct id".
[[nodiscard]] Status<std::string> check_distinct_sensor_ids(const SensorNetwork& network);

// Horizon check, the distinct sensor ids, propagation of the distinct targets and of the observer satellites, the access
// fill of every pair and the ephemeris index. A target that cannot be propagated is left out and
// listed; an observer that cannot be, or a grid that cannot be sampled, fails with its text.
[[nodiscard]] Result<SensorSchedulingContext, std::string> prepare_scheduling_core(
    const SensorNetwork& network, std::span<const events::sensor_schedule::SensorTaskRequest> requests,
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end);

}  // namespace velunor::bodies
