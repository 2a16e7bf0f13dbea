// One solve of the sensor scheduler: requests expanded into atomic tasks, the hard priority band
// placed first by an exhaustive search over its candidate slots (greedy fallback when the search
// fails), the soft band placed greedily by descending effect weight, then the refinement passes
// and the achieved-effect accounting. Also the look-placement routines every placing stage uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "events/sensor_schedule/collateral_capture.hpp"
#include "events/sensor_schedule/feasibility.hpp"
#include "events/sensor_schedule/scheduling_state.hpp"

namespace velunor::events::sensor_schedule {

inline constexpr std::string_view kNotInAllowlist = "no sensor in the request allowlist is available in the network";
inline constexpr std::string_view kRevisitOverCapacity = "cadence revisit exceeds available sensor capacity";
// A one-shot task on a network without sensors: nothing could ever observe it.
inline constexpr std::string_view kNetworkWithoutSensors = "the sensor network has no sensor";

struct WorkItem {
    SensorTask task;
    double effect_weight = 0.0;
    std::size_t request_position = 0;
    std::size_t position_in_request = 0;
    std::uint32_t priority = 0;
};

struct Placement {
    time::ModifiedJulianDate start;
    time::ModifiedJulianDate end;
    std::size_t roster_position = 0;
    double angle = 0.0;
    std::optional<UnitVector> pointing;
};
using PlacementOutcome = std::variant<Placement, std::string>;

struct CandidatePlacement {
    time::ModifiedJulianDate start;
    std::size_t roster_position = 0;
    time::ModifiedJulianDate end;
};

struct CommittedLook {
    std::optional<UnitVector> pointing;
    time::ModifiedJulianDate start;
    time::ModifiedJulianDate end;
    std::size_t roster_position = 0;
    std::size_t work_item = 0;
    time::TimeSpan gap;
    Sightline sight;  // the pair's line of sight, which the committed entry follows
};

// Rank of a placement failure text; the most telling text is reported.
[[nodiscard]] int failure_precedence(std::string_view text) noexcept;

[[nodiscard]] bool sensor_admitted(const SensorTask& task, const bodies::Sensor& sensor) noexcept;

[[nodiscard]] PlacementOutcome place_look_on_best_sensor(const SchedulingState& state,
                                                         std::span<const RosterEntry> roster, const SensorTask& task,
                                                         const Timelines& timelines,
                                                         SensorSlotSelectionHeuristic heuristic);

[[nodiscard]] std::vector<CandidatePlacement> candidate_placements(const SchedulingState& state,
                                                                   std::span<const RosterEntry> roster,
                                                                   const SensorTask& task,
                                                                   const Timelines& timelines);

[[nodiscard]] bool feasible_on_sensor(const SchedulingState& state, std::span<const RosterEntry> roster,
                                      const SensorTask& task, std::size_t roster_position,
                                      const Timelines& timelines);

[[nodiscard]] CommittedLook build_committed_look(const SchedulingState& state, std::span<const RosterEntry> roster,
                                                 std::span<const WorkItem> items, const Timelines& timelines,
                                                 const CandidatePlacement& candidate, std::size_t work_item);

// Commits a look to the timelines with its gap and pointing.
// Returns the busy-from of the committed entry, the key that takes it back out.
time::ModifiedJulianDate commit_look(Timelines& timelines, std::span<const RosterEntry> roster,
                                     const CommittedLook& look);

inline constexpr std::uint64_t kHardBandNodeBudget = 100'000;

// What the hard-band search reads and counts across its recursion.
struct HardBandSearch {
    const SchedulingState* state = nullptr;
    std::span<const RosterEntry> roster;
    std::span<const WorkItem> items;
    std::span<const std::size_t> hard_list;  // work-item indices
    // Latest feasible start per hard-list position.
    std::span<const std::optional<time::ModifiedJulianDate>> latest_start;
    std::uint64_t nodes = 0;
    // One byte per (hard-list position, roster position) when present.
    std::vector<std::uint8_t>* matrix = nullptr;
};

// Places every remaining hard-list position, most urgent first, backtracking over candidates.
// On failure the timelines and the committed list are as they were.
[[nodiscard]] bool search_hard_band(HardBandSearch& search, std::vector<std::size_t>& remaining,
                                    Timelines& timelines, std::vector<CommittedLook>& committed);

// One solve: the schedule, and the collateral map the accounting credited it with. Fails only
// where an epoch difference across time systems lacks its conversion tables.
struct GreedySolve {
    SensorSchedule schedule;
    CollateralMap collateral;
};
[[nodiscard]] Result<GreedySolve, EpochSpanFailure> schedule_greedy(const SchedulingState& state);

}  // namespace velunor::events::sensor_schedule
