/*
 * Searches for the insertion order of soft tasks that places the most effect weight, by simulated
 * annealing. run_ensemble builds one problem and one seed, runs the chains in parallel and reduces
 * them; each chain swaps two tasks at a time and has evaluate_order replay the whole greedy
 * insertion to score the result. A chain reuses its working timelines and placements between
 * evaluations, so both describe the last order evaluated, not the best one.
 */
#include "events/sensor_schedule/effect_weighted.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "core/interrupt.hpp"
#include "core/thread_pool.hpp"

namespace velunor::events::sensor_schedule::effect_weighted {

using constraint_programming::Placement;
using constraint_programming::SoftBandProblem;
using time::ModifiedJulianDate;

namespace {

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;

// Each step, a xorshift or a multiplication by an odd constant, can be undone, so different inputs
// give different outputs. Zero maps to zero, which is why callers add kGolden first.
constexpr std::uint64_t mix(std::uint64_t z) noexcept {
    z ^= z >> 30;
    z *= 0xBF58476D1CE4E5B9ULL;
    z ^= z >> 27;
    z *= 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return z;
}

std::uint64_t bits(double value) noexcept { return std::bit_cast<std::uint64_t>(value); }

struct Fold {
    std::uint64_t state = 0x243F6A8885A308D3ULL;
    void absorb(std::uint64_t v) noexcept { state = mix(state + kGolden + v); }
    // The length goes in first to mark where a text ends: the ids "ab", "c" and "a", "bc" would
    // otherwise fold alike.
    void absorb_text(std::string_view text) noexcept {
        absorb(text.size());
        for (char c : text) absorb(static_cast<unsigned char>(c));
    }
};

std::uint64_t task_type_key(const SensorTaskType& task_type) noexcept {
    using T = SensorTaskType;
    // A missing interval and one of zero seconds both count as 0, since the bit pattern of 0.0 is
    // zero.
    auto revisit = [](const std::optional<time::TimeSpan>& span) { return span ? bits(seconds_of(*span)) : 0; };
    if (const auto* sample = std::get_if<T::Sample>(&task_type.task)) return mix(kGolden + 1 + revisit(sample->revisit_interval));
    if (const auto* dwell = std::get_if<T::Dwell>(&task_type.task)) {
        return mix(mix(kGolden + 2 + bits(seconds_of(dwell->duration))) + kGolden + revisit(dwell->revisit_interval));
    }
    if (const auto* search = std::get_if<T::TimeSearch>(&task_type.task)) {
        return mix(kGolden + 3 + bits(seconds_of(search->window)));
    }
    if (std::holds_alternative<T::GridSearch>(task_type.task)) return 4;
    return mix(kGolden + 5 + bits(std::get<T::Resolve>(task_type.task).minimum_separation));
}

struct SplitMix64 {
    std::uint64_t state;
    std::uint64_t next() noexcept {
        state += kGolden;
        return mix(state);
    }
};

// Every timeline of `working` becomes its base copy, or empty, without giving back storage; an
// empty timeline reads exactly as a missing one.
void reset_to_base(Timelines& working, const Timelines& base) {
    for (auto& [id, timeline] : working) {
        auto found = base.find(id);
        if (found == base.end()) {
            timeline.clear();
        } else {
            timeline.assign(found->second.begin(), found->second.end());
        }
    }
    for (const auto& [id, timeline] : base) {
        if (!working.contains(id)) working.emplace(id, timeline);
    }
}

}  // namespace

void commit_observation(const SchedulingState& state, Timelines& timelines, const bodies::Sensor& sensor,
                        std::string_view target_id, const ModifiedJulianDate& start, const ModifiedJulianDate& end) {
    (void)commit_sighted_entry(timelines, Sightline{&state, sensor.id, target_id}, sensor.steering_constraints, start,
                               end);
}

double evaluate_order(const SoftBandProblem& problem, std::span<const std::size_t> order, Timelines& working,
                      std::vector<Placement>& placements, std::uint64_t* work) {
    reset_to_base(working, problem.base_timelines);
    placements.clear();
    double total = 0.0;
    const std::size_t sensors = problem.sensors.size();
    // Each roster sensor's latest pointing, worked out once per change of its timeline rather than
    // once per task tested there (a scan of the whole timeline); empty: not worked out yet.
    std::vector<std::optional<std::optional<UnitVector>>> latest(sensors);
    for (std::size_t d : order) {
        core::poll_interrupt();
        const SensorTask& task = problem.soft_tasks.at(d).task;
        std::optional<Placement> best;
        for (std::size_t i = 0; i < sensors; ++i) {
            const bodies::Sensor& sensor = *problem.sensors[i].sensor;
            // No list admits every sensor, while a list that is present but empty admits none.
            if (task.allowed_sensors && std::find(task.allowed_sensors->begin(), task.allowed_sensors->end(),
                                                  sensor.id) == task.allowed_sensors->end()) {
                continue;
            }
            const CandidateRow& row = problem.row(d, i);
            if (is_failure(row.duration)) continue;
            auto timeline = timeline_of(working, sensor.id);
            double angle = 0.0;
            if (row.pointing && sensor.steering_constraints) {
                // The outer optional says whether the pointing has been worked out, the inner one
                // whether there is any: for an empty timeline the outer is set and the inner
                // empty, so it is not scanned again.
                if (!latest[i]) latest[i] = latest_pointing(timeline);
                angle = angle_between(*latest[i], row.pointing);
            }
            SlotOutcome outcome = [&] {
                if (work == nullptr) {
                    return find_feasible_slot(row, timeline, angle, sensor.steering_constraints, LookupMode::Ordered);
                }
                *work += 1;
                return find_feasible_slot_counted(row, timeline, angle, sensor.steering_constraints,
                                                  LookupMode::Ordered, *work);
            }();
            const auto* slot = std::get_if<Slot>(&outcome);
            if (slot != nullptr && (!best || slot->start < best->start)) best = Placement{d, i, slot->start, slot->end};
        }
        // A task that fits on no sensor is left out and adds no weight; the tasks after it are
        // still tried.
        if (!best) continue;
        const bodies::Sensor& chosen = *problem.sensors[best->sensor].sensor;
        commit_observation(*problem.state, working, chosen, problem.soft_tasks[d].target->id, best->start, best->end);
        // Timelines are keyed by sensor id, so if several roster positions share the id, the
        // cached pointing of each is stale after the commit, not just the chosen one's.
        for (std::size_t i = 0; i < sensors; ++i) {
            if (problem.sensors[i].sensor->id == chosen.id) latest[i].reset();
        }
        placements.push_back(*best);
        total += problem.soft_tasks[d].effect_weight;
    }
    return total;
}

// The cap on n comes before the product so that it cannot overflow. For example, 5 tasks give 120,
// raised to 256; 50 give 1,200; 100 would give 2,400 and get 2,048.
std::uint64_t chain_iterations(std::size_t n) noexcept {
    const std::uint64_t scaled = n > 2048 ? 24 * 2048 : 24 * static_cast<std::uint64_t>(n);
    return std::clamp<std::uint64_t>(scaled, 256, 2048);
}

// The number of chains and the work budget are not folded in, so raising either keeps the random
// stream of each existing chain.
std::uint64_t ensemble_seed(const SoftBandProblem& problem, const SensorSchedulingOptions& options) {
    Fold fold;
    for (const RosterEntry& entry : problem.sensors) fold.absorb_text(entry.sensor->id);
    for (const auto& soft : problem.soft_tasks) {
        fold.absorb_text(soft.target->id);
        fold.absorb(soft.task.priority);
        fold.absorb(bits(soft.effect_weight));
        fold.absorb(task_type_key(soft.task.task_type));
        // A task without an occurrence index folds as all ones, which keeps it apart from
        // occurrence 0.
        fold.absorb(soft.task.occurrence_index ? *soft.task.occurrence_index : ~std::uint64_t{0});
    }
    fold.absorb(options.hard_band_cutoff);
    fold.absorb(options.local_search_pass_cap);
    fold.absorb(static_cast<std::uint64_t>(options.slot_selection_heuristic));
    fold.absorb(static_cast<std::uint64_t>(SensorOptimizer::EffectWeighted));
    return fold.state;
}

SensorSchedule run_effect_weighted_chain(const SoftBandProblem& problem, std::uint64_t seed,
                                         const SensorSchedule& received, std::uint32_t hard_band_cutoff,
                                         std::uint64_t chain, std::uint64_t work_budget) {
    const std::size_t n = problem.soft_tasks.size();
    std::vector<std::size_t> current(n);
    // The search starts from the problem's own task order, which stays the best until another
    // order scores strictly higher.
    for (std::size_t i = 0; i < n; ++i) current[i] = i;
    Timelines working;
    std::vector<Placement> placements;
    std::uint64_t work = 0;
    double current_value = evaluate_order(problem, current, working, placements, &work);
    double best_value = current_value;
    std::vector<std::size_t> best = current;
    bool truncated = false;

    if (n >= 2) {
        // The starting temperature is the largest soft weight, at least 1, which puts it on the
        // scale of losing one task. NaN weights are passed over.
        double t0 = 1.0;
        for (const auto& soft : problem.soft_tasks) {
            if (!std::isnan(soft.effect_weight) && soft.effect_weight > t0) t0 = soft.effect_weight;
        }
        const std::uint64_t iterations = chain_iterations(n);
        SplitMix64 random{seed ^ chain};
        for (std::uint64_t q = 0; q < iterations; ++q) {
            // The evaluation before the loop is charged but not guarded, so even a budget of 0
            // yields a complete schedule.
            if (work >= work_budget) {
                truncated = true;
                break;
            }
            core::poll_interrupt();
            const std::size_t a = static_cast<std::size_t>(random.next() % n);
            std::size_t b = static_cast<std::size_t>(random.next() % n);
            // Equal picks move b to the next position, wrapping at the end, so two different tasks
            // are swapped: with n = 4, a = b = 3 gives b = 0.
            if (b == a) b = b + 1 == n ? 0 : b + 1;
            // The candidate is the current order with a and b swapped, swapped back on rejection.
            std::swap(current[a], current[b]);
            const double value = evaluate_order(problem, current, working, placements, &work);
            const double delta = value - current_value;
            // Equal values are accepted, which lets the search wander across orders of the same
            // weight. A NaN difference fails this test and the one below, so that order is swapped
            // back.
            bool accept = delta >= 0.0;
            if (!accept) {
                // Cools linearly from t0 towards zero. With t0 = 10, the temperature halfway
                // through is 5, and an order that loses 5 is accepted with probability exp(-1),
                // about 0.37.
                const double temperature =
                    t0 * (1.0 - static_cast<double>(q) / static_cast<double>(iterations));
                if (temperature > 0.0) {
                    // The top 53 bits scaled by 2^-53 give a uniform number in [0, 1). It is drawn
                    // only for an order not accepted outright, so later picks depend on the
                    // decisions before them.
                    const double u = static_cast<double>(random.next() >> 11) * 0x1.0p-53;
                    accept = std::exp(delta / temperature) > u;
                }
            }
            if (!accept) {
                std::swap(current[a], current[b]);
                continue;
            }
            current_value = value;
            if (value > best_value) {
                best = current;
                best_value = value;
            }
        }
    }
    (void)evaluate_order(problem, best, working, placements);
    // `placements` must come from the replay of `best` just above: after the loop it holds those
    // of the last candidate, which may have been rejected.
    SensorSchedule out = constraint_programming::rebuild_schedule(problem, received, hard_band_cutoff, placements);
    out.search_truncated = truncated;
    return out;
}

SensorSchedule run_ensemble(SensorSchedule received, const SchedulingState& state, std::span<const WorkItem> items,
                            std::uint64_t work_budget) {
    const SoftBandProblem problem = constraint_programming::build_problem(received, state, items, &commit_observation);
    if (problem.soft_tasks.empty()) return received;
    const std::uint64_t seed = ensemble_seed(problem, state.options);
    const std::size_t count = std::max<std::uint32_t>(state.options.effect_weighted_chains, 1);
    const std::uint32_t cutoff = state.options.hard_band_cutoff;
    std::vector<std::optional<SensorSchedule>> chains(count);
    // Each chain writes only its own element, and the vector has its full size beforehand, so the
    // tasks need no lock. `received` is read by reference here and can be moved from only once
    // they are done.
    core::parallel_for_each_task(count, [&](std::size_t c) {
        chains[c] = run_effect_weighted_chain(problem, seed, received, cutoff, c, work_budget);
    });
    if (chains.empty() || !chains.front()) {
        throw std::logic_error(
            "internal error: entered unreachable code: effect_weighted_chains clamps to >= 1, so at least one chain "
            "runs");
    }
    std::size_t winner = 0;
    double winner_total = constraint_programming::total_effect_weight(*chains[0]);
    for (std::size_t c = 1; c < count; ++c) {
        const double total = constraint_programming::total_effect_weight(*chains[c]);
        if (total > winner_total) {
            winner = c;
            winner_total = total;
        }
    }
    bool truncated = false;
    for (const auto& chain : chains) truncated = truncated || chain->search_truncated;
    SensorSchedule out = constraint_programming::accept_if_better(std::move(received), std::move(*chains[winner]));
    // A truncated chain marks the result even when another chain won or the received schedule was
    // kept, because a longer search might have found a better order.
    out.search_truncated = out.search_truncated || truncated;
    return out;
}

}  // namespace velunor::events::sensor_schedule::effect_weighted
