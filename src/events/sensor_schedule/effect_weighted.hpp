// The effect-weighted optimizer of the soft band: seeded simulated-annealing chains over the order
// in which soft tasks are inserted, each order evaluated by greedy insertion at the earliest start.
// Chains differ only in their random stream (the ensemble seed XOR the chain index), run on the
// shared worker pool and are reduced in chain order, so the result does not depend on the number
// of pool threads. Each chain is bounded by a count of the work its evaluations do; a chain that
// spends it keeps the best order found by then and says so (search_truncated).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "events/sensor_schedule/constraint_programming.hpp"

namespace velunor::events::sensor_schedule::effect_weighted {

// Records a look on the sensor's timeline with the repointing gap from its latest-ending look.
void commit_observation(const SchedulingState& state, Timelines& timelines, const bodies::Sensor& sensor,
                        std::string_view target_id, const time::ModifiedJulianDate& start,
                        const time::ModifiedJulianDate& end);

// The work one chain may spend, in the units of the exact optimizer's work budget: one per slot
// test (one task tested on one sensor) and one per step its walk takes past the looks in its way.
// A chain evaluates its insertion order 24 times per soft task (256 to 2,048 times), each
// evaluation about one test per task and sensor plus the walks, which lengthen as the timelines
// fill. Five sensors over a day with 800 soft Samples (100 targets seen every 3 h) spent 13.3
// million units in about 9 s, 3,200 Samples 61.6 million in about 80 s (a unit of these slot
// tests, which check the sensor's gates along the line of sight, took 0.6-1.3 us on a busy
// 8-core machine); the first run stays within this budget, the second stops at about a third of
// its iterations. The budget is checked between evaluations: a chain ends with the evaluation that
// spends it. Counted, not timed, so a chain stops at the same point on every machine and thread
// count.
inline constexpr std::uint64_t kChainWorkBudget = 20'000'000;

// Resets `working` to the problem's base timelines (keeping its storage), then inserts the tasks
// in order, each at its earliest start over the sensors (the lower roster position on ties).
// Returns the total weight placed; `placements` receives the placements in placement order.
// `work`, when given, gains the work done (see kChainWorkBudget).
double evaluate_order(const constraint_programming::SoftBandProblem& problem, std::span<const std::size_t> order,
                      Timelines& working, std::vector<constraint_programming::Placement>& placements,
                      std::uint64_t* work = nullptr);

// The annealing iterations of a chain over `n` soft tasks: 24 n within [256, 2048].
[[nodiscard]] std::uint64_t chain_iterations(std::size_t n) noexcept;

// A SplitMix64 fold over the roster ids, the soft band and the options that shape a chain.
[[nodiscard]] std::uint64_t ensemble_seed(const constraint_programming::SoftBandProblem& problem,
                                          const SensorSchedulingOptions& options);

// One chain: the received hard band plus the soft band of the best insertion order found. A chain
// whose iterations spend `work_budget` stops there with the best order so far, and its schedule's
// search_truncated is set.
[[nodiscard]] SensorSchedule run_effect_weighted_chain(const constraint_programming::SoftBandProblem& problem,
                                                       std::uint64_t seed, const SensorSchedule& received,
                                                       std::uint32_t hard_band_cutoff, std::uint64_t chain,
                                                       std::uint64_t work_budget = kChainWorkBudget);

// `effect_weighted_chains` chains (at least one); the best chain schedule, the lower chain index
// on ties, when it beats the received schedule. search_truncated is set as well when any chain
// stopped at its budget (`work_budget` each).
[[nodiscard]] SensorSchedule run_ensemble(SensorSchedule received, const SchedulingState& state,
                                          std::span<const WorkItem> items,
                                          std::uint64_t work_budget = kChainWorkBudget);

}  // namespace velunor::events::sensor_schedule::effect_weighted
