// The run's work bounds are counted before expansion: the count must be the looks the lowering
// and expansion would make, so a run exactly at a bound is accepted and one look more is refused.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "events/sensor_schedule/scheduling_bounds.hpp"
#include "events/sensor_schedule/sensor_scheduling_run.hpp"

namespace velunor::events::sensor_schedule {
namespace {
namespace test_sensor_scheduling_bounds {

using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;

ModifiedJulianDate at(double seconds) {
    return time::add_span(ModifiedJulianDate{60000, 0, TimeSystem::UTC}, TimeSpan::from_seconds(seconds));
}

bodies::SensorNetwork network_of(std::size_t sensors) {
    bodies::SensorNetwork network;
    bodies::GroundStation station;
    for (std::size_t k = 0; k < sensors; ++k) {
        bodies::Sensor sensor;
        sensor.id = "s" + std::to_string(k);
        station.sensors.push_back(sensor);
    }
    network.ground_stations.push_back(station);
    return network;
}

// One request of a Sample every `revisit` seconds and a one-shot GridSearch, and one plain
// request of two looks: (horizon / revisit) + 1 + 2 looks when the horizon is a whole multiple.
std::vector<SensorTaskRequest> requests(double revisit) {
    auto satellite = std::make_shared<bodies::Satellite>();
    satellite->id = "t";
    SensorTaskRequest cadence;
    cadence.satellite = satellite;
    cadence.priority = 1;
    cadence.task_types = {SensorTaskType{SensorTaskType::Sample{TimeSpan::from_seconds(revisit)}},
                          SensorTaskType{SensorTaskType::GridSearch{}}};
    SensorTaskRequest plain = cadence;
    plain.task_types = {SensorTaskType{SensorTaskType::Sample{}}, SensorTaskType{SensorTaskType::Resolve{1.0}}};
    return {cadence, plain};
}

TEST(SchedulingBounds, LookSensorPairsAreCountedAsTheLoweringExpandsThem) {
    // 24,997 occurrences + 3 one-shot looks = 25,000 looks on 4 sensors: exactly the bound.
    const auto network = network_of(4);
    const auto within = requests(10.0);
    const SensorSchedulingOptions options;
    ASSERT_TRUE(check_scheduling_work(network, within, options, at(0), at(249'970)).ok());
    std::size_t expanded = 0;
    auto lowered = lower_cadences(within, at(0), at(249'970), options.hard_band_cutoff);
    ASSERT_TRUE(lowered.ok());
    for (const SensorTaskRequest& request : *lowered) expanded += request.expand().size();
    EXPECT_EQ(expanded * 4, 100'000U);

    auto over = check_scheduling_work(network, within, options, at(0), at(249'970.5));
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(),
              "schedule of 100004 look-sensor pairs (looks: 25001, sensors: 4) exceeds the limit of 100000 pairs per "
              "run; use a longer revisit interval, a shorter horizon or fewer requests");
}

TEST(SchedulingBounds, ChainsAndBackfillMultiplyTheirOwnCounts) {
    const auto network = network_of(2);
    const auto day = requests(3600.0);  // 24 + 3 looks, 54 pairs
    SensorSchedulingOptions options;
    options.optimizer = SensorOptimizer::EffectWeighted;
    options.effect_weighted_chains = 1851;
    EXPECT_TRUE(check_scheduling_work(network, day, options, at(0), at(86'400)).ok());
    options.effect_weighted_chains = 1852;
    auto chains = check_scheduling_work(network, day, options, at(0), at(86'400));
    ASSERT_FALSE(chains.ok());
    EXPECT_EQ(chains.error(),
              "effect-weighted search of 100008 look-sensor pairs (chains: 1852, pairs per chain: 54) exceeds the "
              "limit of 100000 pairs per run; use fewer effect_weighted_chains");

    // One target on two sensors: 2 x (86400 / gap + 1) looks; a gap of 34.55 s gives 5002.
    options = SensorSchedulingOptions{};
    options.downtime_strategy = SensorDowntimeStrategy::Hybrid;
    options.minimum_revisit_gap = TimeSpan::from_seconds(34.6);
    EXPECT_TRUE(check_scheduling_work(network, day, options, at(0), at(86'400)).ok());
    options.minimum_revisit_gap = TimeSpan::from_seconds(34.55);
    auto backfill = check_scheduling_work(network, day, options, at(0), at(86'400));
    ASSERT_FALSE(backfill.ok());
    EXPECT_EQ(backfill.error(),
              "backfill of up to 5002 looks (targets: 1, sensors: 2, one per 34.55 s minimum_revisit_gap over 86400 s) "
              "exceeds the limit of 5000 looks per run; use a longer minimum_revisit_gap or a shorter horizon");
    options.minimum_revisit_gap = TimeSpan{};
    EXPECT_EQ(check_scheduling_work(network, day, options, at(0), at(86'400)).error(),
              "minimum_revisit_gap must be a strictly positive duration, got 0 s");
}

}  // namespace test_sensor_scheduling_bounds
}  // namespace
}  // namespace velunor::events::sensor_schedule
