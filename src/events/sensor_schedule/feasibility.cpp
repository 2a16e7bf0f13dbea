/*
 * Works out how long a look lasts, how long the sensor needs to repoint for it, and where a gate
 * margin along the line of sight forbids it. The slot searches themselves are forwarded to
 * slot_rule, with or without a step counter. The commit functions keep each sensor's timeline
 * sorted, because neighbours are found by binary search. A look's busy time begins before its
 * start by the repointing gap, so it must be committed against the timeline as it then stands.
 */
#include "events/sensor_schedule/feasibility.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/interrupt.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "events/sensor_schedule/slot_rule.hpp"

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

// An epoch this near a window's edge counts as on it: the edges are crossings of the gate margin
// refined to the microsecond, where the margin itself may sit a hair below zero.
constexpr double kGateEdgeSeconds = 1e-3;
// The step of the search for where a closed gate opens again, and the width it is then halved to.
// A stretch closed between two samples that a window still holds is shorter than the windows'
// re-check step (a few seconds).
constexpr double kGateSearchStep = 1.0;   // s
constexpr double kGateResolution = 1e-3;  // s

// Tests the edges before the margin, so near an edge the gates are not called at all. The distance
// is absolute: an epoch up to a millisecond outside the window holds too.
bool gates_hold(const GateMargin& gates, const SensorAccess& window, const ModifiedJulianDate& t) {
    using elements::ephemeris::seconds_between;
    if (std::abs(seconds_between(window.start_epoch, t)) <= kGateEdgeSeconds ||
        std::abs(seconds_between(t, window.end_epoch)) <= kGateEdgeSeconds) {
        return true;
    }
    const double margin = gates(t);
    return margin >= 0.0;  // a margin that cannot be formed (NaN) holds no gate
}

// The first epoch after `closed` (where a gate is shut) at which every gate holds again, to
// kGateResolution; the window's end, which holds, bounds the search.
ModifiedJulianDate gates_open_after(const GateMargin& gates, const SensorAccess& window, ModifiedJulianDate closed) {
    using elements::ephemeris::seconds_between;
    for (;;) {
        core::poll_interrupt();
        ModifiedJulianDate next = time::add_span(closed, TimeSpan::from_seconds(kGateSearchStep));
        if (!(next < window.end_epoch)) next = window.end_epoch;
        if (gates_hold(gates, window, next)) {
            // From here `closed` is shut and `passed` holds, and each halving keeps it so. A 1 s
            // step takes ten halvings to fall below 1 ms (1/1024 s). The holding end is returned,
            // so the result is an epoch at which the gates were found to hold.
            ModifiedJulianDate passed = next;
            while (seconds_between(closed, passed) > kGateResolution) {
                const ModifiedJulianDate middle =
                    time::add_span(closed, TimeSpan::from_seconds(0.5 * seconds_between(closed, passed)));
                // Stops when the midpoint rounds onto either end, where halving would no longer
                // shrink the interval.
                if (!(middle > closed) || !(middle < passed)) break;
                (gates_hold(gates, window, middle) ? passed : closed) = middle;
            }
            return passed;
        }
        // A step that makes no headway would repeat forever, so the walk ends with an epoch 1 ns
        // past the window, where no look fits.
        if (!(next > closed)) return time::add_span(window.end_epoch, TimeSpan{0, 1});
        closed = next;
    }
}

}  // namespace

// Empty means no conflict; otherwise the result is a later start to try. The whole look has not
// been tested from there, so a caller has to ask again with it. A result 1 ns past the window's
// end says that no start is left in this window.
std::optional<ModifiedJulianDate> gate_conflict(const SensorAccess& window, const Sightline& sight,
                                                const ModifiedJulianDate& start, const TimeSpan& duration) {
    const GateMargin* gates = sight.gates();
    if (gates == nullptr || !*gates) return std::nullopt;
    if (!gates_hold(*gates, window, start)) {
        const ModifiedJulianDate open = gates_open_after(*gates, window, start);
        // The window's end holds; a look starting there still has to end inside the window.
        return open > start ? open : time::add_span(window.end_epoch, TimeSpan{0, 1});
    }
    const ModifiedJulianDate end = time::add_span(start, duration);
    // An end past the window is not reported as a gate conflict; keeping the look inside the
    // window is left to the caller.
    if (end > window.end_epoch || gates_hold(*gates, window, end)) return std::nullopt;
    // The look has to end past the closed stretch.
    const ModifiedJulianDate open = gates_open_after(*gates, window, end);
    // Moves the whole look so that it ends where the gate reopens: a 10 s look from 100 s ends at
    // 110 s; if the gate is shut until 115 s, the start becomes 105 s.
    const ModifiedJulianDate later = time::sub_span(open, duration);
    // A result no later than `start` would keep a retrying caller in place, so it is replaced by
    // the epoch past the window.
    return later > start ? later : time::add_span(window.end_epoch, TimeSpan{0, 1});
}

double seconds_of(const TimeSpan& span) noexcept {
    std::int64_t day_seconds = 0;
    // Days beyond the 64-bit range of seconds saturate, since signed overflow would be undefined.
    // In the ordinary case 1 day and 500,000,000 ns give 86,400.5 s.
    if (__builtin_mul_overflow(span.days, std::int64_t{86'400}, &day_seconds)) {
        day_seconds = span.days < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<double>(day_seconds) + static_cast<double>(span.nanoseconds) / 1e9;
}

// Ground sensors come first, then those of the observer satellites, each in network order. The
// entries hold pointers into `network`, which must outlive the roster and keep its vectors
// unchanged; exactly one of station and satellite is set.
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

// Gives either the length of the look or the text saying why it cannot be made. A range that is
// zero, negative or NaN has no message of its own: Resolve then sees a zero angle and GridSearch
// an infinite extent.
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
        // The look covers the window twice: a window of 300 s gives a look of 600 s.
        return TimeSpan::from_seconds(2.0 * window);
    }
    if (const auto* resolve = std::get_if<T::Resolve>(&task_type.task)) {
        const auto& resolution = sensor.angular_resolution;
        if (!resolution || !std::isfinite(*resolution) || !(*resolution > 0.0)) return kResolveNoResolution;
        // Small-angle estimate in radians, both lengths in the same unit: 0.05 km at 1,000 km
        // subtends 5e-5 rad, which passes a resolution of 4e-5 rad and fails one of 6e-5 rad.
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
    // The 6-sigma width as an angle. With a sigma of 1 km, a range of 1,000 km and an angle limit
    // of 0.001 rad, the extent is 0.006 rad and the field 0.002 rad: three fields at 5 s each, 15
    // s.
    double extent = (range > 0.0 && std::isfinite(range)) ? 6.0 * *sigma / range
                                                          : std::numeric_limits<double>::infinity();
    double seconds = extent / field * 5.0;
    if (std::isnan(seconds)) return TimeSpan{};
    return TimeSpan::from_seconds(seconds);
}

// The latest end need not belong to the last entry, hence the full scan; on equal ends the later
// entry in the list wins. Empty when there is no look or when the latest look has no pointing.
std::optional<UnitVector> latest_pointing(std::span<const TimelineEntry> timeline) {
    const TimelineEntry* latest = nullptr;
    for (const TimelineEntry& entry : timeline) {
        if (latest == nullptr || !(entry.end < latest->end)) latest = &entry;
    }
    if (latest == nullptr) return std::nullopt;
    return latest->pointing;
}

// Expects unit vectors. An unknown direction on either side counts as no turn at all.
double angle_between(const std::optional<UnitVector>& previous, const std::optional<UnitVector>& next) {
    if (!previous || !next) return 0.0;
    double dot = (*previous)[0] * (*next)[0] + (*previous)[1] * (*next)[1] + (*previous)[2] * (*next)[2];
    // Rounding can push the product of two equal unit vectors just past 1, where acos gives NaN;
    // the clamp makes the angle 0.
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

// Seconds to turn, settle and set up, added together: 0.5 rad at 0.1 rad/s with 2 s and 1 s gives
// 8 s. Without steering constraints repointing costs nothing.
TimeSpan slew_gap(double angle, const std::optional<bodies::SensorSteeringConstraints>& steering) {
    if (!steering) return TimeSpan{};
    constexpr double inf = std::numeric_limits<double>::infinity();
    // A rate that is not positive, or an angle that is not finite, makes the turn infinitely long,
    // even for an angle of 0. A negative or NaN settle or setup time counts as infinite too.
    double slew = (std::isfinite(angle) && steering->slew_rate > 0.0) ? angle / steering->slew_rate : inf;
    double settle = steering->settle_time >= 0.0 ? steering->settle_time : inf;
    double setup = steering->setup_time >= 0.0 ? steering->setup_time : inf;
    double gap = slew + settle + setup;
    if (std::isnan(gap)) return TimeSpan{};
    return TimeSpan::from_seconds(gap);
}

// A sensor without a timeline reads as one without looks. The span points into the stored vector,
// so it must be fetched again after an insertion or removal there.
std::span<const TimelineEntry> timeline_of(const Timelines& timelines, std::string_view sensor_id) {
    auto found = timelines.find(sensor_id);
    if (found == timelines.end()) return {};
    return found->second;
}

std::optional<ModifiedJulianDate> latest_conflict_end(std::span<const TimelineEntry> timeline,
                                                      const ModifiedJulianDate& busy_from,
                                                      const ModifiedJulianDate& end, LookupMode mode) {
    return slot_rule::latest_conflict_end(timeline, busy_from, end, mode);
}

std::optional<ModifiedJulianDate> repointing_conflict(std::span<const TimelineEntry> timeline, const Sightline& sight,
                                                     const std::optional<bodies::SensorSteeringConstraints>& steering,
                                                     const ModifiedJulianDate& start, const ModifiedJulianDate& end) {
    return slot_rule::check_repointing(timeline, sight, steering, start, end).later;
}

// Needs the timeline in start order. The look before is the last one starting strictly earlier,
// and the turn runs from its final pointing to the line of sight at `start`; with no look before,
// the angle is 0.
double slew_in_angle(std::span<const TimelineEntry> timeline, const Sightline& sight, const ModifiedJulianDate& start) {
    auto split = std::partition_point(timeline.begin(), timeline.end(),
                                      [&](const TimelineEntry& entry) { return entry.start < start; });
    if (split == timeline.begin()) return 0.0;
    return angle_between((split - 1)->pointing, sight.at(start));
}

// Builds the entry without inserting it. The direction at the start sets the turn into this look,
// the one at the end is kept for the turn out of it.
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
    // With a start at 100 s and a gap of 8 s the sensor is busy from 92 s. Later looks already on
    // the timeline keep the busy-from they were given.
    entry.busy_from = time::sub_span(start, slew_gap(angle, steering));
    return entry;
}

void insert_by_start(Timeline& timeline, TimelineEntry entry) {
    auto at = std::partition_point(timeline.begin(), timeline.end(),
                                   [&](const TimelineEntry& e) { return e.start < entry.start; });
    timeline.insert(at, std::move(entry));
}

std::optional<Slot> earliest_slot_from(std::span<const SensorAccess> windows, std::span<const TimelineEntry> timeline,
                                       const TimeSpan& duration, const TimeSpan& gap,
                                       const ModifiedJulianDate& anchor, LookupMode mode,
                                       const Repointing& repointing) {
    return slot_rule::earliest_slot_from(windows, timeline, duration, gap, anchor, mode, repointing);
}

SlotOutcome earliest_slot_in_windows(std::span<const SensorAccess> windows, std::span<const TimelineEntry> timeline,
                                     const TimeSpan& duration, const TimeSpan& gap, LookupMode mode,
                                     const Repointing& repointing) {
    return slot_rule::earliest_slot_in_windows(windows, timeline, duration, gap, mode, repointing);
}

SlotOutcome find_feasible_slot(const CandidateRow& row, std::span<const TimelineEntry> timeline, double angle,
                               const std::optional<bodies::SensorSteeringConstraints>& steering, LookupMode mode) {
    return slot_rule::find_feasible_slot(row, timeline, angle, steering, mode);
}

// Same rule as find_feasible_slot, with the steps of the walk added to the caller's counter;
// evaluate_order counts the test itself.
SlotOutcome find_feasible_slot_counted(const CandidateRow& row, std::span<const TimelineEntry> timeline, double angle,
                                       const std::optional<bodies::SensorSteeringConstraints>& steering,
                                       LookupMode mode, std::uint64_t& steps) {
    return slot_rule::find_feasible_slot(row, timeline, angle, steering, mode, slot_rule::CountSteps{&steps});
}

// Sorts by busy-from, unlike commit_sighted_entry, which sorts by start; the binary search of each
// relies on its own order. One pointing serves for both ends of the look.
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

// Returns the busy-from, which together with the end identifies the look to remove_timeline_entry.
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

// Removes at most one look, the first found that matches both epochs; without a match the timeline
// stays as it was.
void remove_timeline_entry(Timeline& timeline, const ModifiedJulianDate& busy_from, const ModifiedJulianDate& end) {
    auto it = std::partition_point(timeline.begin(), timeline.end(),
                                   [&](const TimelineEntry& entry) { return entry.busy_from < busy_from; });
    // Several looks may share a busy-from, so the end decides between them.
    for (; it != timeline.end() && it->busy_from == busy_from; ++it) {
        if (it->end == end) {
            timeline.erase(it);
            return;
        }
    }
    // Looks placed on a moving line of sight are kept in start order, in which busy-from may step
    // back where a later commit went in before a look.
    for (auto at = timeline.begin(); at != timeline.end(); ++at) {
        // A full scan needs no order, so it finds a look that the binary search above passed over.
        if (at->busy_from == busy_from && at->end == end) {
            timeline.erase(at);
            return;
        }
    }
}

}  // namespace velunor::events::sensor_schedule
