// Where one look at one target can go on one sensor's timeline: the network's sensors in their
// fixed roster order, the collect duration of each kind of look, the repointing gap between looks,
// the ordered timeline of committed looks and the first-fit slot rule inside the access windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "elements/sensor.hpp"
#include "events/sensor_schedule/scheduling_state.hpp"
#include "objects/sensor_network/sensor_network.hpp"
#include "objects/sensor_network/sensor_platform.hpp"

namespace velunor::events::sensor_schedule {

inline constexpr std::string_view kNoAccessWindow = "no feasible access window";
inline constexpr std::string_view kNoSlot =
    "no feasible slot within access windows (sensor occupied or insufficient room for duration plus slew gap)";

// One sensor of the network with its host; borrowed from the network.
struct RosterEntry {
    const bodies::GroundStation* station = nullptr;  // set for a ground-station host
    const bodies::Satellite* satellite = nullptr;    // set for an observer-satellite host
    const bodies::Sensor* sensor = nullptr;
};

// Stations' sensors in station order, then observer satellites' sensors in satellite order.
[[nodiscard]] std::vector<RosterEntry> network_sensor_roster(const bodies::SensorNetwork& network);
[[nodiscard]] bodies::SensorPlatform roster_platform(const RosterEntry& entry);

// One committed look. `pointing` is the line of sight at the look's end (where the slew to the next
// look starts), `start_pointing` the one at its start (where the slew from the look before ends);
// the two differ once the look follows a moving line of sight.
struct TimelineEntry {
    std::optional<UnitVector> pointing;
    time::ModifiedJulianDate busy_from;
    time::ModifiedJulianDate end;
    time::ModifiedJulianDate start{};
    std::optional<UnitVector> start_pointing;
};
// Ascending start (which is ascending busy-from), looks disjoint and every gap wide enough for the
// repointing between its two looks.
using Timeline = std::vector<TimelineEntry>;
using Timelines = TextMap<Timeline>;          // by sensor id; a missing sensor is idle

enum class LookupMode : std::uint8_t { Ordered, FullScan };

struct Slot {
    time::ModifiedJulianDate start;
    time::ModifiedJulianDate end;
};

// A look duration or the text saying why the look cannot be flown. The text is a literal or owned
// by the value (a covariance failure).
using LookDuration = std::variant<time::TimeSpan, std::string_view, std::string>;
[[nodiscard]] inline bool is_failure(const LookDuration& d) noexcept { return d.index() != 0; }
[[nodiscard]] inline std::string_view failure_text(const LookDuration& d) noexcept {
    if (const auto* view = std::get_if<std::string_view>(&d)) return *view;
    if (const auto* text = std::get_if<std::string>(&d)) return *text;
    return {};
}

[[nodiscard]] LookDuration check_look_strategy(const SensorTaskType& task_type, const bodies::Satellite& target,
                                               const bodies::Sensor& sensor, double range);

// The pointing of the latest-ending entry (the last stored among equal ends); none when the
// timeline is empty or that entry has no pointing.
[[nodiscard]] std::optional<UnitVector> latest_pointing(std::span<const TimelineEntry> timeline);

// The angle between two pointings [rad]; 0 when either is absent.
[[nodiscard]] double angle_between(const std::optional<UnitVector>& previous, const std::optional<UnitVector>& next);

// The line of sight of one (sensor, target) pair over time, read from the scheduling state. A
// sight without a state (hand-built rows) follows no line and leaves the slot rule to the fixed
// gap it is given.
struct Sightline {
    const SchedulingState* state = nullptr;
    std::string_view sensor_id;
    std::string_view target_id;

    Sightline() = default;
    // The pair's host and ephemeris are looked up here, once, not once per epoch; a sight is then
    // only read, so rows shared by concurrent chains stay race-free.
    Sightline(const SchedulingState* state_, std::string_view sensor, std::string_view target)
        : state(state_), sensor_id(sensor), target_id(target) {
        if (state != nullptr) resolved_ = state->resolve_sight(sensor, target);
    }

    [[nodiscard]] bool follows() const noexcept { return state != nullptr; }
    [[nodiscard]] std::optional<UnitVector> at(const time::ModifiedJulianDate& epoch) const {
        return SchedulingState::line_of_sight_at(resolved_, epoch);
    }
    // The pair's gate margin between the access samples; none for a sight without a state or a
    // pair whose windows came without it.
    [[nodiscard]] const GateMargin* gates() const noexcept { return resolved_.gates; }

private:
    SchedulingState::ResolvedSight resolved_;
};

// The repointing a look on `sight` over [start, end) needs from its neighbours on the timeline:
// nothing when it overlaps no committed look and the slew from the look before it and to the look
// after it (line of sight at those looks' times, at the sensor's rate, plus settle and setup) fit
// in the gaps; otherwise a later start to try.
[[nodiscard]] std::optional<time::ModifiedJulianDate> repointing_conflict(
    std::span<const TimelineEntry> timeline, const Sightline& sight,
    const std::optional<bodies::SensorSteeringConstraints>& steering, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end);

// Where a look of `duration` from `start` inside `window` breaks a gate of its sensor at its start
// or at its end (the sight's gate margin below zero there, between the samples the window's edges
// were found on): the later start to try, past the closed stretch (past the window's end when the
// gates do not open again inside it); none when both epochs hold every gate or the sight reads no
// gates. The window's own edges are refined crossings of the same margin and count as held.
[[nodiscard]] std::optional<time::ModifiedJulianDate> gate_conflict(const SensorAccess& window, const Sightline& sight,
                                                                    const time::ModifiedJulianDate& start,
                                                                    const time::TimeSpan& duration);

// The slew angle [rad] from the look before `start` on the timeline to the line of sight at
// `start`; 0 for a first look.
[[nodiscard]] double slew_in_angle(std::span<const TimelineEntry> timeline, const Sightline& sight,
                                   const time::ModifiedJulianDate& start);

// The entry of a look on `sight`: pointings at its start and end, busy from its start less the
// repointing from the look before it.
[[nodiscard]] TimelineEntry sighted_entry(std::span<const TimelineEntry> timeline, const Sightline& sight,
                                          const std::optional<bodies::SensorSteeringConstraints>& steering,
                                          const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end);
// Inserts before the first entry that does not start earlier.
void insert_by_start(Timeline& timeline, TimelineEntry entry);

[[nodiscard]] double slew_angle(const SchedulingState& state, const Timelines& timelines, std::string_view sensor_id,
                                std::string_view target_id);
[[nodiscard]] time::TimeSpan slew_gap(double angle, const std::optional<bodies::SensorSteeringConstraints>& steering);

// The latest end among the entries whose busy interval meets [busy_from, end).
[[nodiscard]] std::optional<time::ModifiedJulianDate> latest_conflict_end(std::span<const TimelineEntry> timeline,
                                                                          const time::ModifiedJulianDate& busy_from,
                                                                          const time::ModifiedJulianDate& end,
                                                                          LookupMode mode);

// With a following sight (and its sensor's steering) the slot is checked against the repointing
// to and from its neighbours; the fixed gap then only serves a sight that follows nothing.
namespace slot_rule {
class CreepMemo;
}

struct Repointing {
    Sightline sight;
    const std::optional<bodies::SensorSteeringConstraints>* steering = nullptr;
    // Where the slot rule keeps the creeping starts it worked out (none: nowhere).
    slot_rule::CreepMemo* creeps = nullptr;
    // Set by a walk that ends on a start it bracketed to the latest end that bracket checked (none:
    // nowhere). Only such a walk checks starts past the slot it finds: its tries can end beyond it.
    std::optional<time::ModifiedJulianDate>* bracket_end = nullptr;
};

[[nodiscard]] std::optional<Slot> earliest_slot_from(std::span<const SensorAccess> windows,
                                                     std::span<const TimelineEntry> timeline,
                                                     const time::TimeSpan& duration, const time::TimeSpan& gap,
                                                     const time::ModifiedJulianDate& anchor, LookupMode mode,
                                                     const Repointing& repointing = {});

// A slot, or one of the two literal failure texts.
using SlotOutcome = std::variant<Slot, std::string_view>;

[[nodiscard]] SlotOutcome earliest_slot_in_windows(std::span<const SensorAccess> windows,
                                                   std::span<const TimelineEntry> timeline,
                                                   const time::TimeSpan& duration, const time::TimeSpan& gap,
                                                   LookupMode mode, const Repointing& repointing = {});

// The input of one slot search for one (task, sensor) pair. The failure text of a look duration
// stays owned by the row, so a failed search hands it out borrowed.
struct CandidateRow {
    std::optional<UnitVector> pointing;
    LookDuration duration;
    std::optional<time::ModifiedJulianDate> earliest_start;
    std::span<const SensorAccess> windows;
    Sightline sight;
    // The task's cadence interval end (`SensorTask::interval_end`): a slot must end by it.
    std::optional<time::ModifiedJulianDate> interval_end;
};

[[nodiscard]] SlotOutcome find_feasible_slot(const CandidateRow& row, std::span<const TimelineEntry> timeline,
                                             double angle,
                                             const std::optional<bodies::SensorSteeringConstraints>& steering,
                                             LookupMode mode);

// find_feasible_slot adding the steps its walks took to `steps`: the work it did, which grows with
// the looks it walks past.
[[nodiscard]] SlotOutcome find_feasible_slot_counted(const CandidateRow& row, std::span<const TimelineEntry> timeline,
                                                     double angle,
                                                     const std::optional<bodies::SensorSteeringConstraints>& steering,
                                                     LookupMode mode, std::uint64_t& steps);

void commit_timeline_entry(Timelines& timelines, std::string_view sensor_id, const time::ModifiedJulianDate& start,
                           const time::ModifiedJulianDate& end, const time::TimeSpan& gap,
                           const std::optional<UnitVector>& pointing);
// Commits a look on a following sight (its entry from `sighted_entry`); returns its busy-from, the
// key that takes it back out.
time::ModifiedJulianDate commit_sighted_entry(Timelines& timelines, const Sightline& sight,
                                              const std::optional<bodies::SensorSteeringConstraints>& steering,
                                              const time::ModifiedJulianDate& start,
                                              const time::ModifiedJulianDate& end);
void remove_timeline_entry(Timeline& timeline, const time::ModifiedJulianDate& busy_from,
                           const time::ModifiedJulianDate& end);

// The sensor's timeline, empty when it has none.
[[nodiscard]] std::span<const TimelineEntry> timeline_of(const Timelines& timelines, std::string_view sensor_id);

// Seconds of a span: whole days x 86400 saturating in 64-bit integers, plus the nanoseconds.
[[nodiscard]] double seconds_of(const time::TimeSpan& span) noexcept;

}  // namespace velunor::events::sensor_schedule
