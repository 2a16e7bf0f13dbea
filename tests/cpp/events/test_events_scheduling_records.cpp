// Expansion of a tasking request into its tasks and the weight check of the setters.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "events/sensor_schedule/scheduling_records.hpp"

namespace velunor::events::sensor_schedule {
namespace {
namespace test_events_scheduling_records {

using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;

// The priority differs from the values the tests set elsewhere, so a mixed-up field shows. Each
// request gets its own satellite, which lets a test compare target pointers.
SensorTaskRequest request_with(std::vector<SensorTaskType> types) {
    SensorTaskRequest request;
    request.satellite = std::make_shared<bodies::Satellite>();
    request.priority = 3;
    request.task_types = std::move(types);
    return request;
}

// Expansion makes one task for each task type, in the order of the list, and copies the request's
// other fields onto each.
TEST(SchedulingRecords, ExpansionCarriesTheRequestAndSharesItsSatellite) {
    SensorTaskRequest request = request_with({SensorTaskType{SensorTaskType::Sample{}},
                                              SensorTaskType{SensorTaskType::Resolve{0.5}}});
    request.effect_weight = 2.0;
    // The absorbed weight is added to the request's own, so each task carries 2.0 + 1.5 = 3.5, and
    // not a share of it split between the two tasks.
    request.absorbed_effect_weight = 1.5;
    request.occurrence_index = 4;
    request.request_index = 9;
    request.absorbed_by = 1;
    // The odd 5 ns and the TAI system show that the epoch is carried over as it stands, neither
    // rounded nor converted.
    request.earliest_start = ModifiedJulianDate{60000, 5, TimeSystem::TAI};
    request.allowed_sensors = std::vector<std::string>{"a"};
    const std::vector<SensorTask> tasks = request.expand();
    ASSERT_EQ(tasks.size(), 2U);
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        const SensorTask& task = tasks[i];
        EXPECT_EQ(task.task_type, request.task_types[i]);
        EXPECT_EQ(task.target.get(), request.satellite.get());  // one satellite, not copies
        EXPECT_EQ(task.priority, 3U);
        EXPECT_EQ(task.effect_weight, 3.5);
        EXPECT_EQ(task.occurrence_index, std::optional<std::uint32_t>{4});
        EXPECT_EQ(task.request_index, std::optional<std::uint32_t>{9});
        EXPECT_EQ(task.earliest_start, request.earliest_start);
        EXPECT_EQ(task.allowed_sensors, request.allowed_sensors);
    }
    EXPECT_EQ(request.requested_task_type_count(), 2U);
}

// With no types of its own, the request expands to nothing, yet its count is 0 + 1 = 1. Code that
// compares tasks with demand must therefore not take the count for the number of tasks expand
// returns.
TEST(SchedulingRecords, AbsorbedDemandIsRequestedButNotExpanded) {
    SensorTaskRequest request = request_with({});
    request.absorbed_task_type = SensorTaskType{SensorTaskType::GridSearch{}};
    EXPECT_TRUE(request.expand().empty());
    EXPECT_EQ(request.requested_task_type_count(), 1U);
}

TEST(SchedulingRecords, OnlyFiniteNonNegativeWeightsPass) {
    struct Case {
        double value;
        const char* refusal;
    };
    // A null refusal marks a value that must pass. Negative zero passes because it compares equal
    // to zero. NaN needs the finite check, since a test for less than zero is false for it. The
    // text for -1e-7 must be written out without an exponent.
    const Case cases[] = {
        {2.5, nullptr},
        {0.0, nullptr},
        {-0.0, nullptr},
        {-2.0, "effect_weight must be a finite value of at least 0, got -2"},
        {-1e-7, "effect_weight must be a finite value of at least 0, got -0.0000001"},
        {std::numeric_limits<double>::quiet_NaN(), "effect_weight must be a finite value of at least 0, got NaN"},
        {std::numeric_limits<double>::infinity(), "effect_weight must be a finite value of at least 0, got inf"},
        {-std::numeric_limits<double>::infinity(), "effect_weight must be a finite value of at least 0, got -inf"},
    };
    for (const Case& c : cases) {
        auto weight = checked_effect_weight(c.value);
        if (c.refusal == nullptr) {
            ASSERT_TRUE(weight.ok());
            // Equality treats -0.0 and 0.0 as the same, so this does not pin down the sign of a
            // zero.
            EXPECT_EQ(*weight, c.value);
        } else {
            ASSERT_FALSE(weight.ok());
            EXPECT_EQ(weight.error().display(), c.refusal);
        }
    }
}

}  // namespace test_events_scheduling_records
}  // namespace
}  // namespace velunor::events::sensor_schedule
