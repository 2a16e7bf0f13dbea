// The value records that carry demand, placements and knobs through the sensor scheduler.
//
// A target satellite is held by shared handle: a request, every task expanded from it and every
// placement of such a task share one satellite, and copying a record copies the handle only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "events/sensor_schedule/scheduling_options.hpp"
#include "events/sensor_schedule/sensor_tasking.hpp"
#include "objects/satellite/satellite.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::events::sensor_schedule {

using SatelliteHandle = std::shared_ptr<bodies::Satellite>;

// One atomic unit of demand: one look of one kind on one target.
struct SensorTask {
    SatelliteHandle target;
    SensorTaskType task_type;
    std::uint32_t priority = 0;  // 1 is the most important
    double effect_weight = 1.0;  // value of this look in the soft-band objective
    std::optional<std::uint32_t> occurrence_index;
    std::optional<time::ModifiedJulianDate> earliest_start;
    std::optional<std::vector<std::string>> allowed_sensors;  // absent: every sensor; empty: none
    std::optional<std::uint32_t> request_index;               // the caller's request position
    // A cadence revisit's interval ends at the next occurrence's anchor: its look starts at or
    // after `earliest_start` and ends by this epoch, or it is not placed. Absent: no bound.
    std::optional<time::ModifiedJulianDate> interval_end;
};

// Whether a look [start, end] keeps within a cadence interval that ends at `interval_end` (starts
// before it and ends by it); every look does when there is no such end.
[[nodiscard]] inline bool ends_in_interval(const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end,
                                           const std::optional<time::ModifiedJulianDate>& interval_end) noexcept {
    return !interval_end || (start < *interval_end && !(*interval_end < end));
}

// An operator's demand on one target.
struct SensorTaskRequest {
    SatelliteHandle satellite;
    std::uint32_t priority = 0;
    std::vector<SensorTaskType> task_types;
    std::optional<std::vector<std::string>> allowed_sensors;
    double effect_weight = 1.0;           // the request's own per-look value
    double absorbed_effect_weight = 0.0;  // weight of the demand other requests merged into this one
    std::optional<SensorTaskType> absorbed_task_type;
    std::optional<SDAMissionEffect> mission_effect;
    std::optional<std::uint32_t> occurrence_index;
    std::optional<std::uint32_t> request_index;
    std::optional<std::uint32_t> absorbed_by;
    std::optional<time::ModifiedJulianDate> earliest_start;
    bool cadence_truncated = false;
    std::optional<time::ModifiedJulianDate> interval_end;  // the next occurrence's anchor (cadence revisits)

    // The weight stamped on every expanded task.
    [[nodiscard]] double task_effect_weight() const noexcept { return effect_weight + absorbed_effect_weight; }
    // The looks asked for: the task types, plus the absorbed one.
    [[nodiscard]] std::uint32_t requested_task_type_count() const noexcept {
        return static_cast<std::uint32_t>(task_types.size()) + (absorbed_task_type ? 1U : 0U);
    }
    // One task per task type, in order, sharing the request's satellite handle.
    [[nodiscard]] std::vector<SensorTask> expand() const;
};

// A weight outside its meaning, refused by the weight setters: infinite, NaN or negative (a
// weight is a mission value, and the schedules sum and rank by it).
struct InvalidEffectWeight {
    double value;
    [[nodiscard]] std::string display() const;
};

// The weight when it is finite and not negative (either signed zero passes), else the refusal.
[[nodiscard]] Result<double, InvalidEffectWeight> checked_effect_weight(double value);

// A task that was not placed, with the reason.
struct UnscheduledSensorTask {
    SensorTask task;
    std::string reason;
};

// The knobs of a scheduling run.
struct SensorSchedulingOptions {
    std::uint32_t hard_band_cutoff = 1;  // priority <= cutoff is the hard band
    std::uint32_t local_search_pass_cap = 2;
    SensorSlotSelectionHeuristic slot_selection_heuristic = SensorSlotSelectionHeuristic::EarliestFeasible;
    SensorOptimizer optimizer = SensorOptimizer::Greedy;
    std::optional<SensorDowntimeStrategy> downtime_strategy;  // absent disables backfill
    time::TimeSpan minimum_revisit_gap{0, 3'600'000'000'000};  // one hour
    std::uint32_t effect_weighted_chains = 1;
};

}  // namespace velunor::events::sensor_schedule
