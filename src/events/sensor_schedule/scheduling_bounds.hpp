// The work one scheduling run may take on, counted from the requests, the options and the horizon
// before any cadence occurrence is expanded: a cadence, a backfill spacing or a chain count that
// would keep a run busy for hours is refused up front with the bound it passes, not discovered
// after the memory is spent.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "objects/sensor_network/sensor_network.hpp"
#include "core/result.hpp"
#include "events/sensor_schedule/scheduling_records.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::events::sensor_schedule {

inline constexpr std::uint32_t kMaximumCadenceOccurrences = 100'000;

// Look-sensor pairs one run may weigh: every look the requests expand into (each cadence
// occurrence, each Characterization dwell) times the network's sensors, and that again per
// effect-weighted chain. The slot searches grow faster than linearly in the looks per sensor;
// a day of 10 s Samples packed on one sensor (8,640 pairs) schedules in 0.6 s and twice as many
// on two sensors in 4.7 s, so at this bound a run stays within about a minute.
inline constexpr double kMaximumLookSensorPairs = 100'000.0;

// Backfill looks the minimum revisit gap leaves room for: per sensor and target, one look per gap
// over the horizon. Every backfill slot search re-sorts the sensor's looks, so its cost rises
// with the square of the looks placed and more steeply as the sensor fills: 1,674 looks 0.5 s,
// 3,990 looks 10 s (one sensor, six targets, one day).
inline constexpr double kMaximumBackfillLooks = 5'000.0;

// The revisit interval in seconds when the task type repeats on a positive cadence (a Sample or
// Dwell with a positive revisit interval).
[[nodiscard]] std::optional<double> cadence_seconds(const SensorTaskType& task_type);

// Occurrences of a cadence of `revisit` seconds over a horizon of `horizon` seconds: one per
// anchor start, start + revisit, ... before the horizon end, at least one, at most
// kMaximumCadenceOccurrences (`truncated` when the uncut count is larger).
struct CadenceOccurrences {
    std::uint32_t count = 1;
    bool truncated = false;
};
[[nodiscard]] CadenceOccurrences cadence_occurrences(double horizon, double revisit);

// "minimum_revisit_gap must be a strictly positive duration, got 0 s" for a gap of zero or below.
[[nodiscard]] Status<std::string> check_minimum_revisit_gap(const time::TimeSpan& gap);

// The run's work against the bounds above, from the requests as the caller gave them (before
// cadence lowering); the first bound passed is the error. A horizon whose epochs cannot be related
// is left to the lowering, which reports it.
[[nodiscard]] Status<std::string> check_scheduling_work(const bodies::SensorNetwork& network,
                                                        std::span<const SensorTaskRequest> requests,
                                                        const SensorSchedulingOptions& options,
                                                        const time::ModifiedJulianDate& start,
                                                        const time::ModifiedJulianDate& end);

}  // namespace velunor::events::sensor_schedule
