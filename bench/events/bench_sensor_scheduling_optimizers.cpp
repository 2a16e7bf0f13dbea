// The soft-band optimizers on hand-built access windows.
//
// Ensemble: 8 effect-weighted chains over 100 soft tasks (Samples and Dwells of varied weight on
// 50 targets) and 5 sensors, every (sensor, target) pair holding three pseudo-random windows over
// six hours, sensors slewing at 0.05 rad/s with 5 s settle and 3 s setup; the greedy schedule is
// computed once and each iteration runs the whole ensemble (problem build, chains on the pool,
// reduction). Search: the branch and bound over 40 soft Dwells of 20-80 s packed into one or two
// 600 s windows, where the bound prunes little and the search spends its whole node budget; with
// 2 sensors (plain evaluation) and with 8 (the outcome table).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "events/sensor_schedule/constraint_programming.hpp"
#include "events/sensor_schedule/effect_weighted.hpp"

namespace ss = velunor::events::sensor_schedule;
namespace vt = velunor::time;

namespace {
namespace bench_sensor_scheduling_optimizers {

// Prepares two kinds of soft scheduling problem and times one optimizer on each. A builder adds
// sensors, requests and access windows, then calls finish, which expands the requests into work
// items and runs the greedy solver for a starting schedule. The benchmarks pass that schedule, the
// state and the items to the optimizer, and report the total effect weight before and after, so a
// speed gain that costs quality shows up. Problems are static constants, which keeps their
// construction out of the timings.
vt::ModifiedJulianDate at(double seconds) {
    return vt::add_span(vt::ModifiedJulianDate{61190, 0, vt::TimeSystem::UTC}, vt::TimeSpan::from_seconds(seconds));
}

// A xorshift generator whose seed must stay nonzero, or it would return zero forever. Each builder
// makes its own instance, so the two problems don't disturb each other's draws, but a new draw
// inside a builder shifts all later values in that problem. Results lie in 0 to 0.999999.
struct Random {
    std::uint64_t seed = 0x9e3779b97f4a7c15ULL;
    double next() {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return static_cast<double>(seed % 1'000'000) / 1'000'000.0;
    }
};

struct Problem {
    velunor::bodies::SensorNetwork network;
    std::vector<ss::SensorTaskRequest> requests;
    ss::SchedulingState state;
    std::vector<ss::WorkItem> items;
    ss::SensorSchedule received;

    // Gives each sensor its own ground station. The ids must keep the form sensor-0, sensor-1 and
    // so on, because the builders intern the same strings to form their access keys. An empty
    // steering value leaves the sensors without steering constraints.
    void add_sensors(int count, std::optional<velunor::bodies::SensorSteeringConstraints> steering) {
        for (int s = 0; s < count; ++s) {
            velunor::bodies::GroundStation station;
            velunor::bodies::Sensor sensor;
            sensor.id = "sensor-" + std::to_string(s);
            sensor.steering_constraints = steering;
            station.sensors.push_back(sensor);
            network.ground_stations.push_back(station);
        }
    }
    // Has to be called last, once the sensors, requests and access windows are in place, because
    // it copies nothing back and the greedy run here sees only what has been added by then.
    void finish(ss::SensorOptimizer optimizer, std::uint32_t chains) {
        state.network = &network;
        state.requests = requests;
        state.horizon_start = at(0);
        state.horizon_end = at(86400);
        for (std::size_t r = 0; r < requests.size(); ++r) {
            auto tasks = requests[r].expand();
            for (std::size_t k = 0; k < tasks.size(); ++k) {
                // Each item carries the index of its request and the index of the task within that
                // request's expansion, so a result can be traced back to both. The weight and
                // priority come from the expanded task, not from the request.
                items.push_back(ss::WorkItem{tasks[k], tasks[k].effect_weight, r, k, tasks[k].priority});
            }
        }
        // The pass cap is set to zero before the greedy call, so the starting schedule gets no
        // local search passes and leaves the optimizers room to improve it.
        state.options.local_search_pass_cap = 0;
        received = std::move(ss::schedule_greedy(state)->schedule);
        // The greedy run's effects, sensor ids and horizon are dropped here, so the optimizers
        // receive a schedule without those summaries.
        received.achieved_effects.clear();
        received.sensor_ids.clear();
        received.horizon.reset();
        // The optimizer and chain count are set only after the greedy call, so that call runs with
        // the optimizer setting the state already had and the choice affects just the timed solve.
        state.options.optimizer = optimizer;
        state.options.effect_weighted_chains = chains;
    }
};

// Makes two requests per target, a Sample at priority 2 and a Dwell of 30 to 120 s at priority 3,
// which gives the 100 soft tasks. Weights run from 0.5 up to 2.5.
Problem ensemble_problem() {
    Problem p;
    p.add_sensors(5, velunor::bodies::SensorSteeringConstraints{0.05, 5.0, 3.0});
    Random random;
    for (int t = 0; t < 50; ++t) {
        auto target = std::make_shared<velunor::bodies::Satellite>();
        target->id = "target-" + std::to_string(t);
        for (int k = 0; k < 2; ++k) {
            ss::SensorTaskRequest request;
            request.satellite = target;
            request.priority = 2 + k;
            request.task_types = {k == 0 ? ss::SensorTaskType{ss::SensorTaskType::Sample{}}
                                         : ss::SensorTaskType{ss::SensorTaskType::Dwell{
                                               vt::TimeSpan::from_seconds(30.0 + 90.0 * random.next()), {}}}};
            request.effect_weight = 0.5 + 2.0 * random.next();
            request.request_index = static_cast<std::uint32_t>(p.requests.size());
            p.requests.push_back(std::move(request));
        }
        for (int s = 0; s < 5; ++s) {
            auto key = ss::pack_pair(p.state.intern_id("sensor-" + std::to_string(s)), p.state.intern_id(target->id));
            std::vector<velunor::events::SensorAccess> windows;
            for (int w = 0; w < 3; ++w) {
                // The slots are 21600 / 3.5, about 6171 s, wide, so the three starts ascend. The
                // last begins before 18515 s and lasts under 360 s, so it closes within the six
                // hours, although finish sets a horizon of a full day.
                double begin = 21600.0 * (w + random.next()) / 3.5;
                windows.push_back({"host", target->id, at(begin), at(begin + 120.0 + 240.0 * random.next())});
            }
            p.state.access[key] = std::move(windows);
            double az = 6.283 * random.next(), el = 1.4 * random.next();
            p.state.lines_of_sight[key] = {std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el)};
            p.state.slant_ranges[key] = 1000.0 + 2000.0 * random.next();
        }
    }
    p.finish(ss::SensorOptimizer::EffectWeighted, 8);
    return p;
}

// The sensor count doesn't affect the random draws, so the runs with 2 and 8 sensors get identical
// tasks, and a difference in time comes from the extra sensors alone.
Problem search_problem(int sensors) {
    Problem p;
    p.add_sensors(sensors, std::nullopt);
    Random random;
    for (int t = 0; t < 40; ++t) {
        auto target = std::make_shared<velunor::bodies::Satellite>();
        target->id = "target-" + std::to_string(t);
        ss::SensorTaskRequest request;
        request.satellite = target;
        request.priority = 5;
        // Durations are whole seconds from 20 to 79. At an average near 50 s, 40 tasks ask for
        // about 2000 s, while two windows offer 1200 s, so some have to be left out.
        request.task_types = {ss::SensorTaskType{
            ss::SensorTaskType::Dwell{vt::TimeSpan::from_seconds(20.0 + std::floor(60.0 * random.next())), {}}}};
        // Weights go from 1.0 to 4.5 in steps of 0.5. Only eight values exist for 40 tasks, so
        // ties are certain.
        request.effect_weight = 1.0 + std::floor(8.0 * random.next()) / 2.0;
        request.request_index = static_cast<std::uint32_t>(p.requests.size());
        p.requests.push_back(std::move(request));
        // Only the first two sensors see the targets: both runs pack the same two windows.
        for (int s = 0; s < std::min(sensors, 2); ++s) {
            // With 8 sensors, sensors 2 to 7 get no access entry and can't take a task, yet they
            // still belong to the network.
            auto key = ss::pack_pair(p.state.intern_id("sensor-" + std::to_string(s)), p.state.intern_id(target->id));
            p.state.access[key] = {{"host", target->id, at(0), at(600)}};
        }
    }
    p.finish(ss::SensorOptimizer::ConstraintProgramming, 1);
    return p;
}

void BM_EffectWeightedEightChains100SoftTasks(benchmark::State& bench) {
    static const Problem problem = ensemble_problem();
    double total = 0.0;
    for (auto _ : bench) {
        // Each iteration starts again from the same constant greedy schedule, so no solve builds
        // on the one before.
        ss::SensorSchedule out = ss::effect_weighted::run_ensemble(problem.received, problem.state, problem.items);
        total = ss::constraint_programming::total_effect_weight(out);
        benchmark::DoNotOptimize(out);
    }
    bench.counters["greedy_total"] = ss::constraint_programming::total_effect_weight(problem.received);
    bench.counters["ensemble_total"] = total;
}
BENCHMARK(BM_EffectWeightedEightChains100SoftTasks)->Unit(benchmark::kMillisecond);

void BM_ConstraintProgrammingAtItsNodeBudget(benchmark::State& bench) {
    static const Problem two = search_problem(2);
    static const Problem eight = search_problem(8);
    // An argument other than 2 selects the eight-sensor problem, so a new sensor count needs its
    // own static problem as well as another Arg. Both problems are built on the first call,
    // whichever argument comes first.
    const Problem& problem = bench.range(0) == 2 ? two : eight;
    double total = 0.0;
    for (auto _ : bench) {
        ss::SensorSchedule out =
            ss::constraint_programming::solve_soft_band(problem.received, problem.state, problem.items);
        total = ss::constraint_programming::total_effect_weight(out);
        benchmark::DoNotOptimize(out);
    }
    bench.counters["greedy_total"] = ss::constraint_programming::total_effect_weight(problem.received);
    bench.counters["search_total"] = total;
}
BENCHMARK(BM_ConstraintProgrammingAtItsNodeBudget)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace bench_sensor_scheduling_optimizers
}  // namespace
