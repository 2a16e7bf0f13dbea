/*
 * Estimates how much work a scheduling run would take and refuses it with a message when a limit
 * is passed. Looks are counted from the task types and their cadences, then multiplied by the
 * sensors on ground stations and observer satellites. That product is checked alone, then per
 * chain for the effect-weighted optimizer, and a separate backfill estimate follows when a
 * downtime strategy is set. The totals are doubles, so large products cannot wrap around as
 * integers would.
 */
#include "events/sensor_schedule/scheduling_bounds.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include "core/float_text.hpp"
#include "events/sensor_schedule/feasibility.hpp"
#include "events/sensor_schedule/scheduling_results.hpp"

namespace velunor::events::sensor_schedule {

namespace {

double network_sensor_count(const bodies::SensorNetwork& network) {
    std::size_t count = 0;
    for (const bodies::GroundStation& station : network.ground_stations) count += station.sensors.size();
    for (const bodies::Satellite& satellite : network.observer_satellites) count += satellite.sensors.size();
    return static_cast<double>(count);
}

// The looks the requests expand into, counted as `lower_cadences` and `expand` would make them;
// nothing when a cadence needs the horizon and its epochs cannot be related.
std::optional<double> look_count(std::span<const SensorTaskRequest> requests, const time::ModifiedJulianDate& start,
                                 const time::ModifiedJulianDate& end) {
    std::optional<double> horizon;
    double looks = 0.0;
    for (const SensorTaskRequest& request : requests) {
        for (const SensorTaskType& task_type : request.task_types) {
            auto cadence = cadence_seconds(task_type);
            if (!cadence) {
                looks += 1.0;
                continue;
            }
            // The horizon is worked out at the first cadence and reused, so requests without a
            // cadence never depend on relating the epochs.
            if (!horizon) {
                auto length = span_seconds(start, end);
                if (!length) return std::nullopt;
                horizon = *length;
            }
            looks += cadence_occurrences(*horizon, *cadence).count;
        }
    }
    return looks;
}

// The horizon in seconds read from the epochs' own days and nanoseconds (the time systems differ
// by at most about a minute, which a bound does not need).
double nominal_horizon_seconds(const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end) {
    // Both sides become doubles before the subtraction, so extreme day values cannot overflow. The
    // nanosecond part may be negative: noon to the next midnight gives 86,400 - 43,200 = 43,200 s.
    const double days = static_cast<double>(end.days) - static_cast<double>(start.days);
    const double nanoseconds = static_cast<double>(end.nanoseconds) - static_cast<double>(start.nanoseconds);
    return std::max(0.0, days * 86'400.0 + nanoseconds / 1e9);
}

}  // namespace

std::optional<double> cadence_seconds(const SensorTaskType& task_type) {
    if (!std::holds_alternative<SensorTaskType::Sample>(task_type.task) &&
        !std::holds_alternative<SensorTaskType::Dwell>(task_type.task)) {
        return std::nullopt;
    }
    auto interval = task_type.revisit_interval();
    if (!interval) return std::nullopt;
    double seconds = seconds_of(*interval);
    // The negated test refuses NaN as well as zero and negatives; cadence_occurrences divides by
    // this value and relies on it being positive.
    if (!(seconds > 0.0)) return std::nullopt;
    return seconds;
}

CadenceOccurrences cadence_occurrences(double horizon, double revisit) {
    CadenceOccurrences out;
    // An empty, reversed or NaN horizon keeps the defaults: one occurrence, not truncated.
    if (!(horizon > 0.0)) return out;
    double q = std::floor(horizon / revisit);
    // An anchor exactly at the horizon end does not count. With a revisit of 1,000 s, a horizon of
    // 3,000 s gives 3 occurrences (0, 1,000 and 2,000), and 3,600 s gives 4.
    double uncut = horizon <= revisit * q ? q : q + 1.0;
    uncut = std::max(uncut, 1.0);
    out.truncated = uncut > static_cast<double>(kMaximumCadenceOccurrences);
    // The cast runs only for counts within the cap, since converting a double outside the uint32
    // range is undefined.
    out.count = out.truncated ? kMaximumCadenceOccurrences : static_cast<std::uint32_t>(uncut);
    return out;
}

Status<std::string> check_minimum_revisit_gap(const time::TimeSpan& gap) {
    const double seconds = seconds_of(gap);
    if (seconds > 0.0) return Unit{};
    std::string text = "minimum_revisit_gap must be a strictly positive duration, got ";
    core::append_float_display(text, seconds);
    text += " s";
    return Err{std::move(text)};
}

Status<std::string> check_scheduling_work(const bodies::SensorNetwork& network,
                                          std::span<const SensorTaskRequest> requests,
                                          const SensorSchedulingOptions& options, const time::ModifiedJulianDate& start,
                                          const time::ModifiedJulianDate& end) {
    const double sensors = network_sensor_count(network);
    const auto looks = look_count(requests, start, end);
    // Returning here also skips the chain and backfill checks, so success does not mean that every
    // bound was tested.
    if (!looks) return Unit{};
    const double pairs = *looks * sensors;
    // Reaching the limit exactly is allowed. A cadence of 8,640 looks passes on 11 sensors (95,040
    // pairs) and is refused on 12 (103,680).
    if (pairs > kMaximumLookSensorPairs) {
        return Err{fmt::format("schedule of {:.0f} look-sensor pairs (looks: {:.0f}, sensors: {:.0f}) exceeds the "
                               "limit of {:.0f} pairs per run; use a longer revisit interval, a shorter horizon or "
                               "fewer requests",
                               pairs, *looks, sensors, kMaximumLookSensorPairs)};
    }
    if (options.optimizer == SensorOptimizer::EffectWeighted) {
        // Zero chains count as one, so the estimate never falls below a single search.
        const double chains = std::max<double>(1.0, options.effect_weighted_chains);
        if (chains * pairs > kMaximumLookSensorPairs) {
            return Err{fmt::format("effect-weighted search of {:.0f} look-sensor pairs (chains: {:.0f}, pairs per "
                                   "chain: {:.0f}) exceeds the limit of {:.0f} pairs per run; use fewer "
                                   "effect_weighted_chains",
                                   chains * pairs, chains, pairs, kMaximumLookSensorPairs)};
        }
    }
    if (options.downtime_strategy) {
        // This check must precede the backfill estimate, which divides the horizon by the gap.
        if (auto valid = check_minimum_revisit_gap(options.minimum_revisit_gap); !valid) return valid;
        std::unordered_set<std::string> ids;
        // Several requests on one target share its backfill room, so targets are counted by
        // distinct id.
        for (const SensorTaskRequest& request : requests) ids.insert(request.satellite->id);
        const double targets = static_cast<double>(ids.size());
        const double horizon = nominal_horizon_seconds(start, end);
        const double gap = seconds_of(options.minimum_revisit_gap);
        // The extra one is the look at the horizon start. A day with a one-hour gap leaves 24 + 1
        // = 25 looks per target and sensor, so 20 targets on 10 sensors reach 5,000 and pass,
        // while 21 targets give 5,250 and are refused.
        const double backfill = targets * sensors * (std::floor(horizon / gap) + 1.0);
        if (backfill > kMaximumBackfillLooks) {
            return Err{fmt::format("backfill of up to {:.0f} looks (targets: {:.0f}, sensors: {:.0f}, one per {} s "
                                   "minimum_revisit_gap over {} s) exceeds the limit of {:.0f} looks per run; use a "
                                   "longer minimum_revisit_gap or a shorter horizon",
                                   backfill, targets, sensors, core::float_display(gap),
                                   core::float_display(horizon), kMaximumBackfillLooks)};
        }
    }
    return Unit{};
}

}  // namespace velunor::events::sensor_schedule
