// The exact optimizer of the soft band, and the stage that picks the soft-band optimizer.
//
// The soft band (priority above the hard-band cutoff) is re-placed by a depth-first branch and
// bound over the order in which its tasks are inserted, each task going to the earliest start any
// sensor offers it given the tasks inserted before it. The hard-band looks of the received
// schedule never move. The search is bounded by a node count and by a count of the work done in
// the nodes, draws no random numbers and runs on one thread, with an explicit stack so that its
// depth does not depend on the thread's stack; a search that spends a budget keeps its incumbent
// and says so (search_truncated). A rebuilt schedule replaces the received one only when its total
// effect weight is strictly greater.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "events/sensor_schedule/feasibility.hpp"
#include "events/sensor_schedule/greedy.hpp"

namespace velunor::events::sensor_schedule::constraint_programming {

inline constexpr std::uint64_t kNodeBudget = 250'000;
// The search's work budget: one unit per slot test (one task tested on one sensor) and per step
// its walk takes past the looks in its way; reading outcome-table cells counts a fraction of one.
// The node budget alone does not bound the time: every node tests each unplaced task on each
// sensor, so a node of a large soft band costs thousands of tests, each walking up to the whole
// timeline. Counted, not timed, so a search stops at the same point on every machine.
inline constexpr std::uint64_t kWorkBudget = 50'000'000;
// From this many roster sensors on, outcomes are kept in a table and refreshed per commit. Both
// evaluations visit the same nodes; they spend different work on them, so they give the same
// schedule whenever the search ends within its work budget.
inline constexpr std::size_t kCachedEvaluationSensors = 8;

struct SoftTask {
    SensorTask task;
    SatelliteHandle target;
    double effect_weight = 0.0;
};

struct SoftBandProblem {
    std::vector<RosterEntry> sensors;      // roster position = sensor index
    std::vector<SoftTask> soft_tasks;      // soft order; position = task index
    std::vector<CandidateRow> rows;        // task index x sensor count + sensor index
    const SchedulingState* state = nullptr;
    Timelines base_timelines;              // the hard-band looks of the received schedule

    [[nodiscard]] const CandidateRow& row(std::size_t task, std::size_t sensor) const {
        return rows[task * sensors.size() + sensor];
    }
};

enum class OutcomeKind : std::uint8_t { Placed, Infeasible, Blocked };

// One task tested on one sensor: a slot; no slot whatever else is placed; or no slot now because
// of the repointing gap after the sensor's last look, which other placements might change.
struct CandidateOutcome {
    OutcomeKind kind = OutcomeKind::Infeasible;
    time::ModifiedJulianDate start;
    time::ModifiedJulianDate end;
};

struct SlotChoice {
    time::ModifiedJulianDate start;
    std::size_t sensor = 0;
    time::ModifiedJulianDate end;
};

struct Placement {
    std::size_t task = 0;
    std::size_t sensor = 0;
    time::ModifiedJulianDate start;
    time::ModifiedJulianDate end;
};

// What undoes one commit: the entry's busy interval, and whether the commit created the timeline.
struct PlacementToken {
    time::ModifiedJulianDate busy_from;
    time::ModifiedJulianDate end;
    bool created_timeline = false;
};

// How the hard-band looks enter the problem's base timelines.
using CommitRule = void (*)(const SchedulingState& state, Timelines& timelines, const bodies::Sensor& sensor,
                            std::string_view target_id, const time::ModifiedJulianDate& start,
                            const time::ModifiedJulianDate& end);

// Soft tasks in soft order, one candidate row per (task, sensor), and the base timelines holding
// the received hard-band looks committed by `commit` in start order. `items` are the greedy
// scheduler's work items.
[[nodiscard]] SoftBandProblem build_problem(const SensorSchedule& received, const SchedulingState& state,
                                            std::span<const WorkItem> items, CommitRule commit);

// `steps`, when given, gains the steps the slot search walked (the test's work).
[[nodiscard]] CandidateOutcome candidate_placement(const SoftBandProblem& problem, const Timelines& timelines,
                                                   std::size_t task, std::size_t sensor,
                                                   std::uint64_t* steps = nullptr);

// The pointing of the sensor's latest-ending look (the last stored among equal ends), if any.
[[nodiscard]] std::optional<UnitVector> previous_pointing(const Timelines& timelines, std::string_view sensor_id);

// Records a look with the repointing gap from the sensor's previous pointing.
PlacementToken commit_placement(const SchedulingState& state, Timelines& timelines, const bodies::Sensor& sensor,
                                std::string_view target_id, const time::ModifiedJulianDate& start,
                                const time::ModifiedJulianDate& end);

// The exact inverse of the commit that produced the token, once every later commit on that sensor
// was undone.
void uncommit_placement(std::span<const RosterEntry> roster, std::size_t sensor, Timelines& timelines,
                        const PlacementToken& token);

// Inserts the tasks in the given order, each at its earliest start over all sensors (the lower
// sensor index on equal starts), skipping a task no sensor can take. Returns the total weight
// placed and the placements in placement order.
[[nodiscard]] std::pair<double, std::vector<Placement>> place_in_order(const SoftBandProblem& problem,
                                                                       std::span<const std::size_t> order);

// The schedule of the received hard band plus the given soft placements: observations grouped by
// roster position and ordered by start, then the received hard-band unscheduled entries and every
// soft task left out, each with the reason of an equal received unscheduled task when one is left.
[[nodiscard]] SensorSchedule rebuild_schedule(const SoftBandProblem& problem, const SensorSchedule& received,
                                              std::uint32_t hard_band_cutoff, std::span<const Placement> placements);

// The sum of the effect weights of the scheduled tasks, in list order, from negative zero.
[[nodiscard]] double total_effect_weight(const SensorSchedule& schedule) noexcept;

// The candidate when its total is strictly greater than the received one's, else the received.
[[nodiscard]] SensorSchedule accept_if_better(SensorSchedule received, SensorSchedule candidate);

// The branch and bound over insertion orders. Returns the received schedule unless improved.
[[nodiscard]] SensorSchedule solve_soft_band(SensorSchedule received, const SchedulingState& state,
                                             std::span<const WorkItem> items);

// The soft-band optimizer stage: Greedy returns the schedule as received, EffectWeighted runs
// the ensemble of chains, ConstraintProgramming the branch and bound.
[[nodiscard]] SensorSchedule solve_schedule(SensorSchedule received, const SchedulingState& state,
                                            std::span<const WorkItem> items);

}  // namespace velunor::events::sensor_schedule::constraint_programming
