// The effect-weighted optimizer of the soft band: seeded simulated-annealing chains over the order
// in which soft tasks are inserted, each order evaluated by greedy insertion at the earliest start.
// Chains differ only in their random stream (the ensemble seed XOR the chain index), run on the
// shared worker pool and are reduced in chain order, so the result does not depend on the number
// of pool threads.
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

// Resets `working` to the problem's base timelines (keeping its storage), then inserts the tasks
// in order, each at its earliest start over the sensors (the lower roster position on ties).
// Returns the total weight placed; `placements` receives the placements in placement order.
double evaluate_order(const constraint_programming::SoftBandProblem& problem, std::span<const std::size_t> order,
                      Timelines& working, std::vector<constraint_programming::Placement>& placements);

// The annealing iterations of a chain over `n` soft tasks: 24 n within [256, 2048].
[[nodiscard]] std::uint64_t chain_iterations(std::size_t n) noexcept;

// A SplitMix64 fold over the roster ids, the soft band and the options that shape a chain.
[[nodiscard]] std::uint64_t ensemble_seed(const constraint_programming::SoftBandProblem& problem,
                                          const SensorSchedulingOptions& options);

// One chain: the received hard band plus the soft band of the best insertion order found.
[[nodiscard]] SensorSchedule run_effect_weighted_chain(const constraint_programming::SoftBandProblem& problem,
                                                       std::uint64_t seed, const SensorSchedule& received,
                                                       std::uint32_t hard_band_cutoff, std::uint64_t chain);

// `effect_weighted_chains` chains (at least one); the best chain schedule, the lower chain index
// on ties, when it beats the received schedule.
[[nodiscard]] SensorSchedule run_ensemble(SensorSchedule received, const SchedulingState& state,
                                          std::span<const WorkItem> items);

}  // namespace velunor::events::sensor_schedule::effect_weighted
