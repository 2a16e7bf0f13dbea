// The soft-band optimizers (constraint programming, effect-weighted chains, the stage that picks
// between them) and the backfill of idle sensor time, over hand-built access windows.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cmath>
#include <memory>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "events/sensor_schedule/backfill.hpp"
#include "events/sensor_schedule/constraint_programming.hpp"
#include "events/sensor_schedule/effect_weighted.hpp"
#include "events/sensor_schedule/greedy.hpp"

namespace velunor::events::sensor_schedule {
namespace {
namespace test_sensor_scheduling_optimizers {

namespace cp = constraint_programming;
namespace ew = effect_weighted;
using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;

ModifiedJulianDate at(double seconds) {
    return time::add_span(ModifiedJulianDate{60000, 0, TimeSystem::UTC}, TimeSpan::from_seconds(seconds));
}
double seconds(const ModifiedJulianDate& epoch) {
    return static_cast<double>(epoch.days - 60000) * 86400.0 + static_cast<double>(epoch.nanoseconds) / 1e9;
}

SensorAccess window(double from, double to) { return SensorAccess{"host", "", at(from), at(to)}; }
SensorTaskType sample() { return SensorTaskType{SensorTaskType::Sample{}}; }
SensorTaskType dwell(double s) { return SensorTaskType{SensorTaskType::Dwell{TimeSpan::from_seconds(s), {}}}; }

struct Fixture {
    bodies::SensorNetwork network;
    std::vector<SensorTaskRequest> requests;
    SchedulingState state;

    explicit Fixture(std::vector<std::string> sensor_ids) {
        for (auto& id : sensor_ids) {
            bodies::GroundStation station;
            bodies::Sensor sensor;
            sensor.id = id;
            station.sensors.push_back(sensor);
            network.ground_stations.push_back(station);
        }
        state.network = &network;
        state.horizon_start = at(0);
        state.horizon_end = at(86400);
    }
    SatelliteHandle target(const std::string& id) {
        auto satellite = std::make_shared<bodies::Satellite>();
        satellite->id = id;
        return satellite;
    }
    void windows(const std::string& sensor, const std::string& target, std::vector<SensorAccess> list) {
        state.access[pack_pair(state.intern_id(sensor), state.intern_id(target))] = std::move(list);
    }
    SensorTaskRequest& request(const SatelliteHandle& target, std::uint32_t priority, std::vector<SensorTaskType> types,
                               double weight = 1.0) {
        SensorTaskRequest r;
        r.satellite = target;
        r.priority = priority;
        r.task_types = std::move(types);
        r.effect_weight = weight;
        r.request_index = static_cast<std::uint32_t>(requests.size());
        requests.push_back(std::move(r));
        return requests.back();
    }
    SensorSchedule solve(SensorOptimizer optimizer, std::uint32_t chains = 1) {
        state.requests = requests;
        state.options.optimizer = optimizer;
        state.options.effect_weighted_chains = chains;
        return std::move(schedule_greedy(state)->schedule);
    }
    // Work items as the greedy scheduler expands them (the optimizers sort the soft band themselves).
    std::vector<WorkItem> items() const {
        std::vector<WorkItem> out;
        for (std::size_t r = 0; r < requests.size(); ++r) {
            auto tasks = requests[r].expand();
            for (std::size_t k = 0; k < tasks.size(); ++k) {
                out.push_back(WorkItem{tasks[k], tasks[k].effect_weight, r, k, tasks[k].priority});
            }
        }
        return out;
    }
};

struct Look {
    std::string sensor, target;
    double start, end;
    friend bool operator==(const Look&, const Look&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Look& l) {
        return out << l.sensor << "/" << l.target << "[" << l.start << ", " << l.end << ")";
    }
};
std::vector<Look> looks(const SensorSchedule& schedule, std::uint32_t max_priority = 0xFFFFFFFF) {
    std::vector<Look> out;
    for (const auto& s : schedule.scheduled_tasks) {
        if (s.task.priority <= max_priority) out.push_back({s.sensor.id, s.task.target->id, seconds(s.start), seconds(s.end)});
    }
    return out;
}

// Soft Dwells on sensors whose single window is the whole horizon, plus one hard 10 s Sample that
// opens the first sensor's timeline: the soft band is a packing problem.
struct Packing {
    std::vector<double> durations;
    std::vector<double> weights;
    double horizon;
};

Fixture packing_fixture(const Packing& p, std::vector<std::string> sensors) {
    Fixture f(sensors);
    auto hard = f.target("hard");
    for (const auto& s : sensors) f.windows(s, "hard", {window(0, p.horizon)});
    f.request(hard, 1, {sample()});
    for (std::size_t k = 0; k < p.durations.size(); ++k) {
        std::string id = "t" + std::to_string(k);
        auto target = f.target(id);
        for (const auto& s : sensors) f.windows(s, id, {window(0, p.horizon)});
        f.request(target, 5, {dwell(p.durations[k])}, p.weights[k]);
    }
    return f;
}

// The best total of any subset whose durations fit in the capacity (exact enumeration).
double knapsack_optimum(const Packing& p, double capacity) {
    const std::size_t n = p.durations.size();
    double best = 0.0;
    for (std::uint32_t mask = 0; mask < (1U << n); ++mask) {
        double length = 0.0, value = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            if ((mask >> k) & 1U) {
                length += p.durations[k];
                value += p.weights[k];
            }
        }
        if (length <= capacity) best = std::max(best, value);
    }
    return best;
}

// The best total over every insertion order when each task goes to the earliest start of two
// sensors packed from the horizon start (the lower sensor on equal starts), skipping what fits
// nowhere. `loads` start with the hard look on the first sensor.
double best_insertion_order(const Packing& p, std::array<double, 2> loads) {
    std::vector<std::size_t> order(p.durations.size());
    std::iota(order.begin(), order.end(), 0);
    double best = 0.0;
    do {
        auto load = loads;
        double value = 0.0;
        for (std::size_t k : order) {
            std::size_t s = load[1] < load[0] ? 1 : 0;
            if (load[s] + p.durations[k] <= p.horizon) {
                load[s] += p.durations[k];
                value += p.weights[k];
            }
        }
        best = std::max(best, value);
    } while (std::next_permutation(order.begin(), order.end()));
    return best;
}

TEST(ConstraintProgramming, ReachesThePackingOptimumWhereGreedyFallsShort) {
    const Packing cases[] = {
        {{60, 50, 50}, {10, 7, 7}, 110},
        {{40, 30, 30, 20, 45}, {9, 6, 6, 5, 8.5}, 100},
        {{25, 35, 45, 15, 55, 20}, {5.5, 7.5, 9.0, 3.5, 10.0, 4.0}, 130},
    };
    for (const Packing& p : cases) {
        Fixture f = packing_fixture(p, {"s"});
        const double greedy = cp::total_effect_weight(f.solve(SensorOptimizer::Greedy));
        SensorSchedule exact = f.solve(SensorOptimizer::ConstraintProgramming);
        SensorSchedule chains = f.solve(SensorOptimizer::EffectWeighted, 4);
        const double optimum = 1.0 + knapsack_optimum(p, p.horizon - 10.0);
        EXPECT_LT(greedy, optimum) << p.horizon;
        EXPECT_EQ(cp::total_effect_weight(exact), optimum) << p.horizon;
        EXPECT_FALSE(exact.search_truncated) << p.horizon;
        EXPECT_GE(cp::total_effect_weight(chains), greedy) << p.horizon;
        EXPECT_LE(cp::total_effect_weight(chains), optimum) << p.horizon;
        // The hard look stays where the greedy scheduler put it.
        const std::vector<Look> hard{{"s", "hard", 0.0, 10.0}};
        EXPECT_EQ(looks(exact, 1), hard);
        EXPECT_EQ(looks(chains, 1), hard);
        // Soft looks are packed without overlap inside the horizon.
        auto all = looks(exact);
        for (std::size_t k = 1; k < all.size(); ++k) EXPECT_GE(all[k].start, all[k - 1].end);
        EXPECT_LE(all.back().end, p.horizon);
    }
}

TEST(ConstraintProgramming, MatchesTheBestInsertionOrderOnTwoSensors) {
    const Packing cases[] = {
        {{50, 40, 35, 30, 25, 45, 20}, {8.0, 7.0, 6.5, 5.0, 4.5, 7.5, 3.0}, 100},
        {{70, 60, 30, 30, 40, 10, 55}, {9.0, 8.0, 4.0, 4.0, 5.5, 1.5, 7.0}, 120},
    };
    for (const Packing& p : cases) {
        Fixture f = packing_fixture(p, {"a", "b"});
        const double greedy = cp::total_effect_weight(f.solve(SensorOptimizer::Greedy));
        const double exact = cp::total_effect_weight(f.solve(SensorOptimizer::ConstraintProgramming));
        const double chains = cp::total_effect_weight(f.solve(SensorOptimizer::EffectWeighted, 8));
        const double brute = 1.0 + best_insertion_order(p, {10.0, 0.0});
        EXPECT_LT(greedy, brute) << p.horizon;
        EXPECT_EQ(exact, brute) << p.horizon;
        EXPECT_GE(chains, greedy) << p.horizon;
        EXPECT_LE(chains, brute) << p.horizon;
    }
}

// One heavy look that takes the first sample's only window when inserted first, and `n` samples
// each with a 10 s window of its own; the heavy look fits after the last sample. Inserting the
// heavy look first loses a sample, so the search goes down a branch of depth n before it finds
// the order that places everything. Sensors past the first see nothing.
Fixture deep_band(std::size_t n, std::size_t sensors) {
    std::vector<std::string> ids;
    for (std::size_t k = 0; k < sensors; ++k) ids.push_back("s" + std::to_string(k));
    Fixture f(ids);
    auto heavy = f.target("heavy");
    f.windows("s0", "heavy", {window(0, 10.0 * static_cast<double>(n) + 10.0)});
    f.request(heavy, 5, {sample()}, 2.0);
    for (std::size_t i = 0; i < n; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "t%07zu", i);
        f.windows("s0", id, {window(10.0 * static_cast<double>(i), 10.0 * static_cast<double>(i) + 10.0)});
        f.request(f.target(id), 5, {sample()});
    }
    f.state.requests = f.requests;
    f.state.options.optimizer = SensorOptimizer::ConstraintProgramming;
    return f;
}

struct DeepRun {
    Fixture* fixture;
    std::vector<WorkItem> items;
    SensorSchedule result;
};

TEST(ConstraintProgramming, ADeepBranchNeedsNoDeepThreadStack) {
    constexpr std::size_t n = 2000;
    // One sensor: outcomes recomputed per node; eight: the outcome table, whose saved columns
    // outgrow their cap on this branch and are recomputed on undo instead.
    for (std::size_t sensors : {1, 8}) {
        Fixture f = deep_band(n, sensors);
        DeepRun run{&f, f.items(), {}};
        // A search that recursed once per placed task would need n frames; this thread has room
        // for a few hundred at most.
        pthread_attr_t attr;
        ASSERT_EQ(pthread_attr_init(&attr), 0);
        ASSERT_EQ(pthread_attr_setstacksize(&attr, 128 * 1024), 0);
        pthread_t thread;
        ASSERT_EQ(pthread_create(
                      &thread, &attr,
                      [](void* arg) -> void* {
                          auto* r = static_cast<DeepRun*>(arg);
                          r->result = cp::solve_soft_band(SensorSchedule{}, r->fixture->state, r->items);
                          return nullptr;
                      },
                      &run),
                  0);
        ASSERT_EQ(pthread_join(thread, nullptr), 0);
        pthread_attr_destroy(&attr);
        ASSERT_EQ(run.result.scheduled_tasks.size(), n + 1) << sensors;
        EXPECT_TRUE(run.result.unscheduled_tasks.empty());
        EXPECT_EQ(cp::total_effect_weight(run.result), 2.0 + static_cast<double>(n));
        auto all = looks(run.result);
        EXPECT_EQ(all.back(), (Look{"s0", "heavy", 10.0 * n, 10.0 * n + 10.0}));
        // Greedy insertion by weight loses the first sample.
        f.state.options.local_search_pass_cap = 0;
        EXPECT_EQ(cp::total_effect_weight(f.solve(SensorOptimizer::Greedy)), 1.0 + static_cast<double>(n));
    }
}

TEST(ConstraintProgramming, SaysWhenItsNodeBudgetEndedTheSearch) {
    // 40 soft dwells of 20-79 s in one 600 s window on each of two sensors, weights 1-4.5: the
    // bound prunes little and the search runs out of nodes long before it has tried every order.
    Fixture f({"s0", "s1"});
    for (int t = 0; t < 40; ++t) {
        const std::string id = "t" + std::to_string(t);
        f.windows("s0", id, {window(0, 600)});
        f.windows("s1", id, {window(0, 600)});
        f.request(f.target(id), 5, {dwell(20.0 + (t * 37) % 60)}, 1.0 + 0.5 * ((t * 13) % 8));
    }
    f.state.options.local_search_pass_cap = 0;
    const SensorSchedule greedy = f.solve(SensorOptimizer::Greedy);
    const SensorSchedule searched = f.solve(SensorOptimizer::ConstraintProgramming);
    EXPECT_TRUE(searched.search_truncated);
    EXPECT_FALSE(greedy.search_truncated);
    EXPECT_GE(cp::total_effect_weight(searched), cp::total_effect_weight(greedy));
}

TEST(ConstraintProgramming, PlainAndCachedEvaluationAgree) {
    // The same packing with 7 and with 8 sensors, the extra sensors seeing nothing.
    const Packing p{{50, 40, 35, 30, 25, 45, 20}, {8.0, 7.0, 6.5, 5.0, 4.5, 7.5, 3.0}, 100};
    std::vector<std::string> seven{"a", "b", "c", "d", "e", "f", "g"};
    std::vector<std::string> eight{"a", "b", "c", "d", "e", "f", "g", "h"};
    auto on = [&](std::vector<std::string> sensors) {
        Fixture f(sensors);
        auto hard = f.target("hard");
        f.windows("a", "hard", {window(0, p.horizon)});
        f.request(hard, 1, {sample()});
        for (std::size_t k = 0; k < p.durations.size(); ++k) {
            std::string id = "t" + std::to_string(k);
            f.windows("a", id, {window(0, p.horizon)});
            f.windows("b", id, {window(0, p.horizon)});
            f.request(f.target(id), 5, {dwell(p.durations[k])}, p.weights[k]);
        }
        return looks(f.solve(SensorOptimizer::ConstraintProgramming));
    };
    auto plain = on(seven);
    EXPECT_GT(plain.size(), 2U);
    EXPECT_EQ(plain, on(eight));
}

TEST(ConstraintProgramming, LeftOutTasksTakeTheReceivedReasonsOrTheDefaults) {
    Fixture f({"s"});
    auto a = f.target("a");
    f.windows("s", "a", {window(0, 15)});
    f.request(a, 5, {sample()});
    f.request(a, 5, {sample()});
    f.request(a, 5, {sample()});
    f.request(a, 5, {sample()}).occurrence_index = 3;
    auto items = f.items();
    f.state.requests = f.requests;
    SensorSchedule received;
    received.unscheduled_tasks.push_back({items[1].task, "first reason"});
    SensorSchedule out = cp::solve_soft_band(received, f.state, items);
    // One sample fits; of the three left out, the first equal task takes the one received reason,
    // the next the no-slot text, the occurrence past the first the capacity text.
    ASSERT_EQ(out.scheduled_tasks.size(), 1U);
    ASSERT_EQ(out.unscheduled_tasks.size(), 3U);
    EXPECT_EQ(out.unscheduled_tasks[0].reason, "first reason");
    EXPECT_EQ(out.unscheduled_tasks[1].reason, kNoSlot);
    EXPECT_EQ(out.unscheduled_tasks[2].reason, kRevisitOverCapacity);
}

TEST(EffectWeighted, EnsembleIsTheChainOrderReduction) {
    const Packing p{{50, 40, 35, 30, 25, 45, 20}, {8.0, 7.0, 6.5, 5.0, 4.5, 7.5, 3.0}, 100};
    Fixture f = packing_fixture(p, {"a", "b"});
    f.state.requests = f.requests;
    f.state.options.optimizer = SensorOptimizer::EffectWeighted;
    f.state.options.local_search_pass_cap = 0;
    f.state.options.effect_weighted_chains = 4;
    SensorSchedule greedy_state = [&] {
        auto options = f.state.options;
        f.state.options.optimizer = SensorOptimizer::Greedy;
        SensorSchedule s = std::move(schedule_greedy(f.state)->schedule);
        f.state.options = options;
        s.achieved_effects.clear();
        s.sensor_ids.clear();
        s.horizon.reset();
        return s;
    }();
    auto items = f.items();
    auto problem = cp::build_problem(greedy_state, f.state, items, &ew::commit_observation);
    const std::uint64_t seed = ew::ensemble_seed(problem, f.state.options);
    // Chains one by one on this thread, reduced in chain order (ties keep the lower index).
    std::vector<std::vector<Look>> chains;
    std::size_t winner = 0;
    double best = -1.0;
    for (std::uint64_t c = 0; c < 4; ++c) {
        SensorSchedule s = ew::run_effect_weighted_chain(problem, seed, greedy_state, 1, c);
        chains.push_back(looks(s));
        if (cp::total_effect_weight(s) > best) {
            best = cp::total_effect_weight(s);
            winner = c;
        }
    }
    // The same chain twice is the same computation.
    EXPECT_EQ(looks(ew::run_effect_weighted_chain(problem, seed, greedy_state, 1, 2)), chains[2]);
    SensorSchedule ensemble = ew::run_ensemble(greedy_state, f.state, items);
    if (best > cp::total_effect_weight(greedy_state)) {
        EXPECT_EQ(looks(ensemble), chains[winner]);
    } else {
        EXPECT_EQ(looks(ensemble), looks(greedy_state));
    }
    // Zero chains run one, as one does; more chains never score lower than chain 0 alone.
    f.state.options.effect_weighted_chains = 0;
    auto zero = looks(ew::run_ensemble(greedy_state, f.state, items));
    f.state.options.effect_weighted_chains = 1;
    auto one = ew::run_ensemble(greedy_state, f.state, items);
    EXPECT_EQ(zero, looks(one));
    EXPECT_GE(cp::total_effect_weight(ensemble), cp::total_effect_weight(one));
}

TEST(EffectWeighted, AChainStopsAtItsWorkBudgetWithTheBestOrderFoundSoFar) {
    // Eleven Dwells for one 300 s sensor: which fit depends on the insertion order.
    const Packing p{{50, 40, 35, 30, 25, 45, 20, 60, 55, 15, 70}, {8.0, 7.0, 6.5, 5.0, 4.5, 7.5, 3.0, 9.0, 8.5, 2.0, 9.5},
                    300};
    Fixture f = packing_fixture(p, {"a"});
    f.state.requests = f.requests;
    f.state.options.local_search_pass_cap = 0;
    SensorSchedule greedy_state = std::move(schedule_greedy(f.state)->schedule);
    greedy_state.achieved_effects.clear();
    auto items = f.items();
    auto problem = cp::build_problem(greedy_state, f.state, items, &ew::commit_observation);
    const std::uint64_t seed = ew::ensemble_seed(problem, f.state.options);
    std::vector<std::size_t> identity(problem.soft_tasks.size());
    std::iota(identity.begin(), identity.end(), std::size_t{0});
    // The work of one evaluation of an order, and the schedule of the insertion order the chain
    // starts from, placed by the exact optimizer's own insertion.
    Timelines working;
    std::vector<cp::Placement> placements;
    std::uint64_t one = 0;
    (void)ew::evaluate_order(problem, identity, working, placements, &one);
    ASSERT_GT(one, 0U);
    const auto start = looks(cp::rebuild_schedule(problem, greedy_state, 1, cp::place_in_order(problem, identity).second));

    const SensorSchedule full = ew::run_effect_weighted_chain(problem, seed, greedy_state, 1, 0);
    EXPECT_FALSE(full.search_truncated);
    const double full_total = cp::total_effect_weight(full);
    // The iterations before the stop are those of the unbounded chain, so the best total found
    // grows with the budget, and a budget spent before any iteration keeps the starting order.
    double previous = -1.0;
    for (std::uint64_t budget : {std::uint64_t{0}, one, 4 * one, 32 * one, 256 * one}) {
        const SensorSchedule bounded = ew::run_effect_weighted_chain(problem, seed, greedy_state, 1, 0, budget);
        // Every evaluation tests each task at least once: these budgets hold too few of them.
        if (budget <= 4 * one) EXPECT_TRUE(bounded.search_truncated) << budget;
        const double total = cp::total_effect_weight(bounded);
        EXPECT_GE(total, previous) << budget;
        EXPECT_LE(total, full_total) << budget;
        if (budget == 0) EXPECT_EQ(looks(bounded), start);
        previous = total;
    }
    // Enough budget for every iteration is the unbounded chain.
    const SensorSchedule ample = ew::run_effect_weighted_chain(problem, seed, greedy_state, 1, 0, 4096 * one);
    EXPECT_FALSE(ample.search_truncated);
    EXPECT_EQ(looks(ample), looks(full));
    // The ensemble says so too, with a schedule never below the one it received.
    f.state.options.optimizer = SensorOptimizer::EffectWeighted;
    const SensorSchedule ensemble = ew::run_ensemble(greedy_state, f.state, items, one);
    EXPECT_TRUE(ensemble.search_truncated);
    EXPECT_GE(cp::total_effect_weight(ensemble), cp::total_effect_weight(greedy_state));
    EXPECT_FALSE(ew::run_ensemble(greedy_state, f.state, items).search_truncated);
}

TEST(EffectWeighted, SeedFollowsTheInputsThatShapeAChain) {
    const Packing p{{50, 40}, {8.0, 7.0}, 100};
    Fixture f = packing_fixture(p, {"a"});
    f.state.requests = f.requests;
    auto items = f.items();
    auto problem = cp::build_problem({}, f.state, items, &ew::commit_observation);
    const SensorSchedulingOptions base;
    const std::uint64_t seed = ew::ensemble_seed(problem, base);
    struct Case {
        const char* what;
        void (*change)(SensorSchedulingOptions&);
        bool same;
    };
    const Case cases[] = {
        {"minimum_revisit_gap", [](SensorSchedulingOptions& o) { o.minimum_revisit_gap = TimeSpan{0, 1}; }, true},
        {"downtime_strategy", [](SensorSchedulingOptions& o) { o.downtime_strategy = SensorDowntimeStrategy::Hybrid; }, true},
        {"effect_weighted_chains", [](SensorSchedulingOptions& o) { o.effect_weighted_chains = 9; }, true},
        {"optimizer", [](SensorSchedulingOptions& o) { o.optimizer = SensorOptimizer::ConstraintProgramming; }, true},
        {"local_search_pass_cap", [](SensorSchedulingOptions& o) { o.local_search_pass_cap = 3; }, false},
        {"hard_band_cutoff", [](SensorSchedulingOptions& o) { o.hard_band_cutoff = 2; }, false},
        {"slot_selection_heuristic",
         [](SensorSchedulingOptions& o) { o.slot_selection_heuristic = SensorSlotSelectionHeuristic::MinimumSlew; },
         false},
    };
    for (const Case& c : cases) {
        SensorSchedulingOptions changed = base;
        c.change(changed);
        EXPECT_EQ(ew::ensemble_seed(problem, changed) == seed, c.same) << c.what;
    }
    // An independent evaluation of the fold for this problem.
    auto mix = [](std::uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    };
    const std::uint64_t g = 0x9E3779B97F4A7C15ULL;
    std::uint64_t s = 0x243F6A8885A308D3ULL;
    auto absorb = [&](std::uint64_t v) { s = mix(s + g + v); };
    absorb(1);
    absorb('a');
    for (int k : {0, 1}) {
        absorb(2);
        absorb('t');
        absorb('0' + k);
        absorb(5);
        absorb(std::bit_cast<std::uint64_t>(p.weights[k]));
        absorb(mix(mix(g + 2 + std::bit_cast<std::uint64_t>(p.durations[k])) + g + 0));
        absorb(0xFFFFFFFFFFFFFFFFULL);
    }
    for (std::uint64_t v : {1, 2, 0, 1}) absorb(v);
    EXPECT_EQ(seed, s);
    EXPECT_EQ(ew::chain_iterations(5), 256U);
    EXPECT_EQ(ew::chain_iterations(11), 264U);
    EXPECT_EQ(ew::chain_iterations(100), 2048U);
}

TEST(SoftBandStage, GreedyAndAnEmptySoftBandReturnTheScheduleAsReceived) {
    const Packing p{{60, 50, 50}, {10, 7, 7}, 110};
    Fixture f = packing_fixture(p, {"s"});
    auto greedy = looks(f.solve(SensorOptimizer::Greedy));
    EXPECT_EQ(looks(f.solve(SensorOptimizer::Greedy, 8)), greedy);
    // Only the hard band: nothing to optimize.
    Fixture hard_only({"s"});
    auto h = hard_only.target("h");
    hard_only.windows("s", "h", {window(0, 100)});
    hard_only.request(h, 1, {sample()});
    hard_only.request(h, 1, {dwell(500)});
    for (auto optimizer : {SensorOptimizer::EffectWeighted, SensorOptimizer::ConstraintProgramming}) {
        SensorSchedule s = hard_only.solve(optimizer);
        EXPECT_EQ(looks(s), (std::vector<Look>{{"s", "h", 0.0, 10.0}}));
        ASSERT_EQ(s.unscheduled_tasks.size(), 1U);
    }
}

// ---- backfill -------------------------------------------------------------------------------

TEST(Backfill, RepeatsStartExactlyWhereFirstFitPutsThemAndKeepTheRevisitGap) {
    struct Case {
        double gap;
        double window_end;
        std::vector<double> starts;  // first fit: each repeat 10 s + gap after the previous look
    };
    const Case cases[] = {
        {3600.0, 21600.0, {0.0, 3610.0, 7220.0, 10830.0, 14440.0, 18050.0}},
        {0.0, 60.0, {0.0, 10.0, 20.0, 30.0, 40.0, 50.0}},  // touching, never overlapping
        {25.0, 100.0, {0.0, 35.0, 70.0}},
    };
    for (const Case& c : cases) {
        Fixture f({"s"});
        auto a = f.target("a");
        f.windows("s", "a", {window(0, c.window_end)});
        f.request(a, 1, {sample()});
        f.state.options.downtime_strategy = SensorDowntimeStrategy::RedundantCollection;
        f.state.options.minimum_revisit_gap = TimeSpan::from_seconds(c.gap);
        SensorSchedule s = f.solve(SensorOptimizer::Greedy);
        std::vector<double> starts;
        for (const auto& look : s.scheduled_tasks) starts.push_back(seconds(look.start));
        EXPECT_EQ(starts, c.starts) << c.gap;
        ASSERT_FALSE(s.scheduled_tasks.empty());
        EXPECT_EQ(s.scheduled_tasks[0].provenance, SensorTaskProvenance::Goal);
        for (std::size_t k = 1; k < s.scheduled_tasks.size(); ++k) {
            EXPECT_EQ(s.scheduled_tasks[k].provenance, SensorTaskProvenance::Backfill);
            EXPECT_GE(seconds(s.scheduled_tasks[k].start) - seconds(s.scheduled_tasks[k - 1].end), c.gap);
        }
        // The demand look and its report are as without backfill.
        ASSERT_EQ(s.achieved_effects.size(), 1U);
        EXPECT_TRUE(s.achieved_effects[0].satisfied);
    }
}

TEST(Backfill, UntaskedTargetsAreCoveredInRequestOrderAndHybridRunsOneRound) {
    Fixture f({"x", "y"});
    auto d = f.target("d");
    auto b = f.target("b");
    auto c = f.target("c");
    for (const char* s : {"x", "y"}) {
        f.windows(s, "d", {window(0, 100)});
        f.windows(s, "b", {window(500, 600)});
        f.windows(s, "c", {window(200, 300)});
    }
    f.request(d, 1, {sample()});
    // b and c get no demand look (a negative dwell fails the look check); the backfill offers a
    // Sample from the first request of each.
    f.request(b, 2, {dwell(-1)});
    f.request(c, 3, {dwell(-1)});
    f.request(b, 4, {sample()}).allowed_sensors = std::vector<std::string>{};
    f.state.options.minimum_revisit_gap = TimeSpan::from_seconds(30);
    struct Case {
        SensorDowntimeStrategy strategy;
        std::vector<Look> expected;
    };
    const Case cases[] = {
        {SensorDowntimeStrategy::UntaskedObjectCoverage,
         {{"x", "d", 0, 10}, {"x", "c", 200, 210}, {"x", "b", 500, 510}}},
        {SensorDowntimeStrategy::Hybrid,
         {{"x", "d", 0, 10}, {"x", "c", 200, 210}, {"x", "b", 500, 510}, {"y", "d", 0, 10}}},
        {SensorDowntimeStrategy::RedundantCollection,
         {{"x", "d", 0, 10}, {"x", "d", 40, 50}, {"x", "d", 80, 90}, {"y", "d", 0, 10}, {"y", "d", 40, 50},
          {"y", "d", 80, 90}}},
    };
    for (const Case& k : cases) {
        f.state.options.downtime_strategy = k.strategy;
        EXPECT_EQ(looks(f.solve(SensorOptimizer::Greedy)), k.expected) << name(k.strategy);
    }
    auto untasked = backfill::untasked_candidates(f.state, {});
    ASSERT_EQ(untasked.size(), 3U);
    EXPECT_EQ(untasked[0].target->id, "d");
    EXPECT_EQ(untasked[1].target->id, "b");
    EXPECT_EQ(untasked[1].priority, 2U);
    EXPECT_TRUE(untasked[1].task_type == sample());
    EXPECT_EQ(untasked[2].target->id, "c");
}

}  // namespace test_sensor_scheduling_optimizers
}  // namespace
}  // namespace velunor::events::sensor_schedule
