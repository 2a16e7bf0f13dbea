// One greedy solve of 1,000 tasks over 20 sensors: 250 targets, each with four requests (one hard
// Sample, soft Samples and Dwells of varied weight), every (sensor, target) pair holding three
// pseudo-random access windows over a day, every sensor slewing at 0.05 rad/s with 5 s settle and
// 3 s setup. Reported per solve, with the number of looks placed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "events/sensor_schedule/greedy.hpp"

namespace ss = velunor::events::sensor_schedule;
namespace vt = velunor::time;

namespace {
namespace bench_sensor_scheduling {

// Builds one fixed scheduling problem and times the greedy solver on it. The Problem constructor
// fills the sensor network, then the requests, then the access windows and geometry for each pair,
// and finally ties them together in the scheduling state. Its random numbers come from one
// fixed-seed stream, so each run solves the same problem. The benchmark keeps that problem in a
// static constant, so building it stays outside the measured loop.
vt::ModifiedJulianDate at(double seconds) {
    return vt::add_span(vt::ModifiedJulianDate{61190, 0, vt::TimeSystem::UTC}, vt::TimeSpan::from_seconds(seconds));
}

struct Problem {
    velunor::bodies::SensorNetwork network;
    std::vector<ss::SensorTaskRequest> requests;
    ss::SchedulingState state;

    Problem() {
        velunor::bodies::SensorSteeringConstraints steering{0.05, 5.0, 3.0};
        for (int s = 0; s < 20; ++s) {
            velunor::bodies::GroundStation station;
            velunor::bodies::Sensor sensor;
            sensor.id = "sensor-" + std::to_string(s);
            sensor.steering_constraints = steering;
            station.sensors.push_back(sensor);
            network.ground_stations.push_back(station);
        }
        // The seed must not be zero, because shifts and exclusive-ors would then return zero
        // forever. Draws are shared by everything below, so adding, removing or reordering one
        // changes the rest of the problem and makes timings incomparable. The result is a multiple
        // of 0.000001 from 0 up to 0.999999, never 1.
        std::uint64_t seed = 0x9e3779b97f4a7c15ULL;
        auto next = [&seed] {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            return static_cast<double>(seed % 1'000'000) / 1'000'000.0;
        };
        for (int t = 0; t < 250; ++t) {
            auto target = std::make_shared<velunor::bodies::Satellite>();
            target->id = "target-" + std::to_string(t);
            for (int k = 0; k < 4; ++k) {
                ss::SensorTaskRequest request;
                request.satellite = target;
                // Priority 1 goes to the first request of every fifth target, 50 in total. The
                // first request of the other targets gets 2, and the later three get 3, 4 and 5.
                request.priority = k == 0 && t % 5 == 0 ? 1 : 2 + k;
                request.task_types = {k % 2 == 0 ? ss::SensorTaskType{ss::SensorTaskType::Sample{}}
                                                 : ss::SensorTaskType{ss::SensorTaskType::Dwell{
                                                       vt::TimeSpan::from_seconds(30.0 + 60.0 * next()), {}}}};
                request.effect_weight = 0.5 + 2.0 * next();
                request.request_index = static_cast<std::uint32_t>(requests.size());
                requests.push_back(std::move(request));
            }
            for (int s = 0; s < 20; ++s) {
                // The key is made from the same strings that were stored as the sensor and target
                // ids, so a change to either naming pattern has to be made in both places.
                auto key = ss::pack_pair(state.intern_id("sensor-" + std::to_string(s)), state.intern_id(target->id));
                std::vector<velunor::events::SensorAccess> windows;
                for (int w = 0; w < 3; ++w) {
                    // Each window starts in its own slot of 86400 / 3.5, about 24686 s, so starts
                    // ascend. The last begins before 74058 s and, at under 900 s long, ends within
                    // the day.
                    double begin = 86400.0 * (w + next()) / 3.5;
                    windows.push_back({"host", target->id, at(begin), at(begin + 300.0 + 600.0 * next())});
                }
                state.access[key] = std::move(windows);
                double az = 6.283 * next(), el = 1.4 * next();
                // Azimuth and elevation become a unit vector, since the squares of the three
                // components sum to 1.
                state.lines_of_sight[key] = {std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el)};
                state.slant_ranges[key] = 1000.0 + 2000.0 * next();
            }
        }
        // The state points at this object's own network member, so a Problem has to stay where it
        // was constructed.
        state.network = &network;
        state.requests = requests;
        state.horizon_start = at(0);
        state.horizon_end = at(86400);
    }
};

void BM_GreedySolve1000Tasks20Sensors(benchmark::State& bench) {
    static const Problem problem;
    std::size_t placed = 0;
    for (auto _ : bench) {
        ss::SensorSchedule schedule = std::move(ss::schedule_greedy(problem.state)->schedule);
        // Overwritten on every iteration, so the counter shows the looks of one solve and not a
        // sum.
        placed = schedule.scheduled_tasks.size();
        benchmark::DoNotOptimize(schedule);
    }
    bench.counters["placed"] = static_cast<double>(placed);
}
BENCHMARK(BM_GreedySolve1000Tasks20Sensors)->Unit(benchmark::kMillisecond);

}  // namespace bench_sensor_scheduling
}  // namespace
