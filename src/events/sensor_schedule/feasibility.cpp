#include "events/sensor_schedule/feasibility.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/interrupt.hpp"
#include "elements/ephemeris/ephemeris.hpp"

namespace velunor::events::sensor_schedule {

using time::ModifiedJulianDate;
using time::TimeSpan;

namespace {

constexpr TimeSpan kMaximumSpan{time::kMaxDays, time::kNanosPerDay - 1};

constexpr std::string_view kNegativeDwell = "Dwell duration must be non-negative";
constexpr std::string_view kNegativeWindow = "TimeSearch window must be non-negative";
constexpr std::string_view kGridNoCovariance = "GridSearch requires a covariance on the target to size the angular raster";
constexpr std::string_view kGridBadCovariance =
    "GridSearch requires a finite, non-negative position covariance to size the angular raster";
constexpr std::string_view kResolveNoResolution =
    "Resolve requires an angular_resolution on the sensor to test the resolution gate";
constexpr std::string_view kResolveTooClose =
    "Resolve pair separation subtends less than the sensor's angular resolution at this range";

}  // namespace

double seconds_of(const TimeSpan& span) noexcept {
    std::int64_t day_seconds = 0;
    if (__builtin_mul_overflow(span.days, std::int64_t{86'400}, &day_seconds)) {
        day_seconds = span.days < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<double>(day_seconds) + static_cast<double>(span.nanoseconds) / 1e9;
}

std::vector<RosterEntry> network_sensor_roster(const bodies::SensorNetwork& network) {
    std::vector<RosterEntry> roster;
    for (const bodies::GroundStation& station : network.ground_stations) {
        for (const bodies::Sensor& sensor : station.sensors) roster.push_back({&station, nullptr, &sensor});
    }
    for (const bodies::Satellite& satellite : network.observer_satellites) {
        for (const bodies::Sensor& sensor : satellite.sensors) roster.push_back({nullptr, &satellite, &sensor});
    }
    return roster;
}

bodies::SensorPlatform roster_platform(const RosterEntry& entry) {
    if (entry.station != nullptr) return bodies::SensorPlatform::ground_station(*entry.station);
    return bodies::SensorPlatform::observer_satellite(entry.satellite->clone_without_caches());
}

LookDuration check_look_strategy(const SensorTaskType& task_type, const bodies::Satellite& target,
                                 const bodies::Sensor& sensor, double range) {
    using T = SensorTaskType;
    if (std::holds_alternative<T::Sample>(task_type.task)) {
        return TimeSpan{0, static_cast<std::int64_t>(kSampleLookSeconds) * 1'000'000'000};
    }
    if (const auto* dwell = std::get_if<T::Dwell>(&task_type.task)) {
        if (seconds_of(dwell->duration) < 0.0) return kNegativeDwell;
        return dwell->duration;
    }
    if (const auto* search = std::get_if<T::TimeSearch>(&task_type.task)) {
        double window = seconds_of(search->window);
        if (window < 0.0) return kNegativeWindow;
        return TimeSpan::from_seconds(2.0 * window);
    }
    if (const auto* resolve = std::get_if<T::Resolve>(&task_type.task)) {
        const auto& resolution = sensor.angular_resolution;
        if (!resolution || !std::isfinite(*resolution) || !(*resolution > 0.0)) return kResolveNoResolution;
        double subtended = range > 0.0 ? resolve->minimum_separation / range : 0.0;
        if (subtended >= *resolution) return TimeSpan{0, 5'000'000'000};
        return kResolveTooClose;
    }
    // GridSearch: a raster over the +-3 sigma box, one field of view per 5 s step.
    if (!target.covariance) return kGridNoCovariance;
    auto sigma = target.covariance->position_sigma();
    if (!sigma) return sigma.error().display();
    if (!std::isfinite(*sigma) || *sigma < 0.0) return kGridBadCovariance;
    double field = 2.0 * sensor.constraints.maximum_target_angle;
    if (!(field > 0.0) || !std::isfinite(field)) return kMaximumSpan;
    double extent = (range > 0.0 && std::isfinite(range)) ? 6.0 * *sigma / range
                                                          : std::numeric_limits<double>::infinity();
    double seconds = extent / field * 5.0;
    if (std::isnan(seconds)) return TimeSpan{};
    return TimeSpan::from_seconds(seconds);
}

std::optional<UnitVector> latest_pointing(std::span<const TimelineEntry> timeline) {
    const TimelineEntry* latest = nullptr;
    for (const TimelineEntry& entry : timeline) {
        if (latest == nullptr || !(entry.end < latest->end)) latest = &entry;
    }
    if (latest == nullptr) return std::nullopt;
    return latest->pointing;
}

double angle_between(const std::optional<UnitVector>& previous, const std::optional<UnitVector>& next) {
    if (!previous || !next) return 0.0;
    double dot = (*previous)[0] * (*next)[0] + (*previous)[1] * (*next)[1] + (*previous)[2] * (*next)[2];
    return std::acos(std::clamp(dot, -1.0, 1.0));
}

double slew_angle(const SchedulingState& state, const Timelines& timelines, std::string_view sensor_id,
                  std::string_view target_id) {
    auto timeline = timeline_of(timelines, sensor_id);
    if (timeline.empty()) return 0.0;
    const auto& previous = timeline.back().pointing;
    if (!previous) return 0.0;
    auto next = state.line_of_sight(sensor_id, target_id);
    if (!next) return 0.0;
    double dot = (*previous)[0] * (*next)[0] + (*previous)[1] * (*next)[1] + (*previous)[2] * (*next)[2];
    return std::acos(std::clamp(dot, -1.0, 1.0));
}

TimeSpan slew_gap(double angle, const std::optional<bodies::SensorSteeringConstraints>& steering) {
    if (!steering) return TimeSpan{};
    constexpr double inf = std::numeric_limits<double>::infinity();
    double slew = (std::isfinite(angle) && steering->slew_rate > 0.0) ? angle / steering->slew_rate : inf;
    double settle = steering->settle_time >= 0.0 ? steering->settle_time : inf;
    double setup = steering->setup_time >= 0.0 ? steering->setup_time : inf;
    double gap = slew + settle + setup;
    if (std::isnan(gap)) return TimeSpan{};
    return TimeSpan::from_seconds(gap);
}

std::span<const TimelineEntry> timeline_of(const Timelines& timelines, std::string_view sensor_id) {
    auto found = timelines.find(sensor_id);
    if (found == timelines.end()) return {};
    return found->second;
}

std::optional<ModifiedJulianDate> latest_conflict_end(std::span<const TimelineEntry> timeline,
                                                      const ModifiedJulianDate& busy_from,
                                                      const ModifiedJulianDate& end, LookupMode mode) {
    std::optional<ModifiedJulianDate> latest;
    if (mode == LookupMode::FullScan) {
        for (const TimelineEntry& entry : timeline) {
            if (!(entry.busy_from < end)) break;
            if (entry.end > busy_from && (!latest || entry.end > *latest)) latest = entry.end;
        }
        return latest;
    }
    auto split = std::partition_point(timeline.begin(), timeline.end(),
                                      [&](const TimelineEntry& entry) { return entry.busy_from < end; });
    if (split == timeline.begin()) return std::nullopt;
    auto last = split - 1;
    ModifiedJulianDate latest_end = last->end;
    for (auto it = last; it != timeline.begin();) {
        --it;
        if (it->busy_from != last->busy_from) break;
        latest_end = std::max(latest_end, it->end);
    }
    if (latest_end > busy_from) return latest_end;
    return std::nullopt;
}

namespace {

// A later start to try, and whether it comes from the slew onto a line of sight that is still
// turning (the start then creeps towards the repointing it needs).
struct Repoint {
    std::optional<ModifiedJulianDate> later;
    bool slewing_in = false;
};

// Whether the time from `from` to `to` holds a half turn of the sensor with its settle and setup,
// and so any repointing: no angle (nor line of sight) needs working out. Most gaps of a sparse
// timeline pass here.
bool holds_any_turn(const ModifiedJulianDate& from, const ModifiedJulianDate& to,
                    const std::optional<bodies::SensorSteeringConstraints>& steering) {
    // Without steering constraints repointing takes no time: two looks that do not overlap are
    // always far enough apart.
    if (!steering) return true;
    if (from.time_system != to.time_system || !(steering->slew_rate > 0.0) ||
        !(steering->settle_time >= 0.0) || !(steering->setup_time >= 0.0)) {
        return false;
    }
    const double room = static_cast<double>(to.days - from.days) * 86'400.0 +
                        static_cast<double>(to.nanoseconds - from.nanoseconds) * 1e-9;
    const double half_turn = std::acos(-1.0) / steering->slew_rate + steering->settle_time + steering->setup_time;
    return room > half_turn + 1e-6;
}

Repoint check_repointing(std::span<const TimelineEntry> timeline, const Sightline& sight,
                         const std::optional<bodies::SensorSteeringConstraints>& steering,
                         const ModifiedJulianDate& start, const ModifiedJulianDate& end) {
    auto split = std::partition_point(timeline.begin(), timeline.end(),
                                      [&](const TimelineEntry& entry) { return entry.start < end; });
    // A committed look still running at the start: try again once the latest such look is over.
    std::optional<ModifiedJulianDate> running;
    for (auto it = split; it != timeline.begin();) {
        --it;
        if (!(it->end > start)) break;
        if (!running || it->end > *running) running = it->end;
    }
    if (running) return {running, false};
    if (split != timeline.begin()) {
        const TimelineEntry& before = *(split - 1);
        if (!holds_any_turn(before.end, start, steering)) {
            ModifiedJulianDate ready =
                time::add_span(before.end, slew_gap(angle_between(before.pointing, sight.at(start)), steering));
            if (ready > start) return {ready, true};
        }
    }
    if (split != timeline.end()) {
        const TimelineEntry& after = *split;
        // The look after cannot be reached in time from here: this look goes after it instead.
        if (!holds_any_turn(end, after.start, steering)) {
            ModifiedJulianDate ready =
                time::add_span(end, slew_gap(angle_between(sight.at(end), after.start_pointing), steering));
            if (ready > after.start) return {after.end, false};
        }
    }
    return {};
}

}  // namespace

std::optional<ModifiedJulianDate> repointing_conflict(std::span<const TimelineEntry> timeline, const Sightline& sight,
                                                     const std::optional<bodies::SensorSteeringConstraints>& steering,
                                                     const ModifiedJulianDate& start, const ModifiedJulianDate& end) {
    return check_repointing(timeline, sight, steering, start, end).later;
}

double slew_in_angle(std::span<const TimelineEntry> timeline, const Sightline& sight, const ModifiedJulianDate& start) {
    auto split = std::partition_point(timeline.begin(), timeline.end(),
                                      [&](const TimelineEntry& entry) { return entry.start < start; });
    if (split == timeline.begin()) return 0.0;
    return angle_between((split - 1)->pointing, sight.at(start));
}

TimelineEntry sighted_entry(std::span<const TimelineEntry> timeline, const Sightline& sight,
                            const std::optional<bodies::SensorSteeringConstraints>& steering,
                            const ModifiedJulianDate& start, const ModifiedJulianDate& end) {
    TimelineEntry entry;
    entry.start = start;
    entry.end = end;
    entry.start_pointing = sight.at(start);
    entry.pointing = sight.at(end);
    auto split = std::partition_point(timeline.begin(), timeline.end(),
                                      [&](const TimelineEntry& e) { return e.start < start; });
    const double angle = split == timeline.begin() ? 0.0 : angle_between((split - 1)->pointing, entry.start_pointing);
    entry.busy_from = time::sub_span(start, slew_gap(angle, steering));
    return entry;
}

void insert_by_start(Timeline& timeline, TimelineEntry entry) {
    auto at = std::partition_point(timeline.begin(), timeline.end(),
                                   [&](const TimelineEntry& e) { return e.start < entry.start; });
    timeline.insert(at, std::move(entry));
}

namespace {

// Tries before the start moves on by a growing step: a line of sight that turns nearly as fast as
// the sensor slews would otherwise creep towards the repointing it needs in ever smaller steps.
constexpr int kCreepingTries = 16;

std::optional<Slot> fit_in_window(const SensorAccess& window, ModifiedJulianDate start,
                                  std::span<const TimelineEntry> timeline, const TimeSpan& duration,
                                  const TimeSpan& gap, LookupMode mode, const Repointing& repointing) {
    // A sensor without steering constraints repoints in no time: only overlaps conflict, and the
    // plain conflict test (busy from the start) says so without looking at any line of sight.
    if (repointing.sight.follows() && repointing.steering != nullptr && repointing.steering->has_value()) {
        for (int creeping = 0;;) {
            ModifiedJulianDate end = time::add_span(start, duration);
            if (end > window.end_epoch) return std::nullopt;
            Repoint check = check_repointing(timeline, repointing.sight, *repointing.steering, start, end);
            if (!check.later) return Slot{start, end};
            ModifiedJulianDate next = *check.later;
            creeping = check.slewing_in ? creeping + 1 : 0;
            if (creeping > kCreepingTries) {
                // The line of sight turns nearly as fast as the sensor slews: bracket the first
                // start that passes by steps doubling from 1 ms, then halve the bracket to 1 ms.
                ModifiedJulianDate failed = start;
                ModifiedJulianDate passed = std::max(next, time::add_span(start, TimeSpan{0, 1'000'000}));
                bool other = false;
                for (double step = 1e-3;; step *= 2.0) {
                    if (time::add_span(passed, duration) > window.end_epoch) return std::nullopt;
                    Repoint again = check_repointing(timeline, repointing.sight, *repointing.steering, passed,
                                                     time::add_span(passed, duration));
                    if (!again.later) break;
                    if (!again.slewing_in) {
                        // Another look is in the way: carry on from where that conflict sends us.
                        next = *again.later;
                        other = true;
                        break;
                    }
                    failed = passed;
                    passed = std::max(*again.later, time::add_span(passed, TimeSpan::from_seconds(step)));
                }
                if (!other) {
                    while (elements::ephemeris::seconds_between(failed, passed) > 1e-3) {
                        ModifiedJulianDate middle = time::add_span(
                            failed, TimeSpan::from_seconds(0.5 * elements::ephemeris::seconds_between(failed, passed)));
                        Repoint probe = check_repointing(timeline, repointing.sight, *repointing.steering, middle,
                                                         time::add_span(middle, duration));
                        (probe.later ? failed : passed) = middle;
                    }
                    return Slot{passed, time::add_span(passed, duration)};
                }
                creeping = 0;
            }
            // A saturated shift cannot move forward any more; nothing later fits.
            if (!(next > start)) return std::nullopt;
            start = next;
        }
    }
    for (;;) {
        ModifiedJulianDate end = time::add_span(start, duration);
        if (end > window.end_epoch) return std::nullopt;
        auto conflict = latest_conflict_end(timeline, time::sub_span(start, gap), end, mode);
        if (!conflict) return Slot{start, end};
        ModifiedJulianDate next = time::add_span(*conflict, gap);
        // A saturated shift cannot move forward any more; nothing later fits.
        if (!(next > start)) return std::nullopt;
        start = next;
    }
}

}  // namespace

std::optional<Slot> earliest_slot_from(std::span<const SensorAccess> windows, std::span<const TimelineEntry> timeline,
                                       const TimeSpan& duration, const TimeSpan& gap,
                                       const ModifiedJulianDate& anchor, LookupMode mode,
                                       const Repointing& repointing) {
    for (const SensorAccess& window : windows) {
        core::poll_interrupt();
        if (!(anchor < window.end_epoch)) continue;
        ModifiedJulianDate start = std::max(window.start_epoch, anchor);
        if (auto slot = fit_in_window(window, start, timeline, duration, gap, mode, repointing)) return slot;
    }
    return std::nullopt;
}

SlotOutcome earliest_slot_in_windows(std::span<const SensorAccess> windows, std::span<const TimelineEntry> timeline,
                                     const TimeSpan& duration, const TimeSpan& gap, LookupMode mode,
                                     const Repointing& repointing) {
    if (windows.empty()) return kNoAccessWindow;
    for (const SensorAccess& window : windows) {
        if (auto slot = fit_in_window(window, window.start_epoch, timeline, duration, gap, mode, repointing)) {
            return *slot;
        }
    }
    return kNoSlot;
}

SlotOutcome find_feasible_slot(const CandidateRow& row, std::span<const TimelineEntry> timeline, double angle,
                               const std::optional<bodies::SensorSteeringConstraints>& steering, LookupMode mode) {
    if (is_failure(row.duration)) return failure_text(row.duration);
    const TimeSpan& duration = std::get<TimeSpan>(row.duration);
    TimeSpan gap = slew_gap(angle, steering);
    const Repointing repointing{row.sight, &steering};
    if (!row.earliest_start) return earliest_slot_in_windows(row.windows, timeline, duration, gap, mode, repointing);
    if (auto slot = earliest_slot_from(row.windows, timeline, duration, gap, *row.earliest_start, mode, repointing)) {
        return *slot;
    }
    bool reaches_past = std::any_of(row.windows.begin(), row.windows.end(),
                                    [&](const SensorAccess& w) { return w.end_epoch > *row.earliest_start; });
    return reaches_past ? kNoSlot : kNoAccessWindow;
}

void commit_timeline_entry(Timelines& timelines, std::string_view sensor_id, const ModifiedJulianDate& start,
                           const ModifiedJulianDate& end, const TimeSpan& gap,
                           const std::optional<UnitVector>& pointing) {
    ModifiedJulianDate busy_from = time::sub_span(start, gap);
    auto found = timelines.find(sensor_id);
    if (found == timelines.end()) found = timelines.emplace(std::string(sensor_id), Timeline{}).first;
    Timeline& timeline = found->second;
    auto at = std::partition_point(timeline.begin(), timeline.end(),
                                   [&](const TimelineEntry& entry) { return entry.busy_from < busy_from; });
    timeline.insert(at, TimelineEntry{pointing, busy_from, end, start, pointing});
}

ModifiedJulianDate commit_sighted_entry(Timelines& timelines, const Sightline& sight,
                                        const std::optional<bodies::SensorSteeringConstraints>& steering,
                                        const ModifiedJulianDate& start, const ModifiedJulianDate& end) {
    auto found = timelines.find(sight.sensor_id);
    if (found == timelines.end()) found = timelines.emplace(std::string(sight.sensor_id), Timeline{}).first;
    TimelineEntry entry = sighted_entry(found->second, sight, steering, start, end);
    ModifiedJulianDate busy_from = entry.busy_from;
    insert_by_start(found->second, std::move(entry));
    return busy_from;
}

void remove_timeline_entry(Timeline& timeline, const ModifiedJulianDate& busy_from, const ModifiedJulianDate& end) {
    auto it = std::partition_point(timeline.begin(), timeline.end(),
                                   [&](const TimelineEntry& entry) { return entry.busy_from < busy_from; });
    for (; it != timeline.end() && it->busy_from == busy_from; ++it) {
        if (it->end == end) {
            timeline.erase(it);
            return;
        }
    }
    // Looks placed on a moving line of sight are kept in start order, in which busy-from may step
    // back where a later commit went in before a look.
    for (auto at = timeline.begin(); at != timeline.end(); ++at) {
        if (at->busy_from == busy_from && at->end == end) {
            timeline.erase(at);
            return;
        }
    }
}

}  // namespace velunor::events::sensor_schedule
