// Busy-time utilisation of a schedule and the totals over its lists.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string_view>

#include "events/sensor_schedule/scheduling_results.hpp"

namespace velunor::events::sensor_schedule {
namespace {
namespace test_events_scheduling_results {

using time::ModifiedJulianDate;
using time::TimeSystem;

constexpr std::int64_t kHourNs = 3'600'000'000'000;
// All epochs from at_hour fall on this one day, so only their hours matter to the spans.
constexpr std::int64_t kDay = 61'000;

ModifiedJulianDate at_hour(double hours, TimeSystem system = TimeSystem::UTC) {
    // The product is cut to whole nanoseconds. The hours used here, such as 0.5 (1,800,000,000,000
    // ns), come out exact, which the exact comparisons below rely on.
    return ModifiedJulianDate::from_parts(kDay, static_cast<std::int64_t>(hours * kHourNs), system);
}

// Only the sensor id, the span, the provenance and the weight vary. The end is not checked against
// the start, so a test can build a look that runs backwards.
ScheduledSensorTask look(std::string_view sensor_id, double start_h, double end_h,
                         SensorTaskProvenance provenance = SensorTaskProvenance::Goal, double weight = 1.0) {
    bodies::Sensor sensor;
    sensor.id = std::string(sensor_id);
    SensorTask task;
    task.target = std::make_shared<bodies::Satellite>();
    task.task_type = SensorTaskType{SensorTaskType::Sample{}};
    task.effect_weight = weight;
    return ScheduledSensorTask{task, sensor, bodies::SensorPlatform::observer_satellite(bodies::Satellite{}),
                               at_hour(start_h), at_hour(end_h), provenance};
}

// The utilisation and weight functions take a callable that gets the scheduled task from a list
// element. The lists here hold the tasks themselves, so it hands back its argument by reference.
const ScheduledSensorTask& same(const ScheduledSensorTask& task) { return task; }

// On failure this returns NaN, which equals nothing, so the caller's comparison fails as well and
// the failed result is never dereferenced.
double value(const Result<double, EpochSpanFailure>& result) {
    EXPECT_TRUE(result.ok());
    return result.ok() ? *result : std::numeric_limits<double>::quiet_NaN();
}

TEST(SchedulingResults, UtilisationSplitsByProvenanceAndSumsExactly) {
    const Horizon horizon = std::pair{at_hour(0), at_hour(8)};
    const std::vector<ScheduledSensorTask> tasks = {look("A", 1, 3),
                                                    look("A", 4, 5, SensorTaskProvenance::Backfill)};
    const Utilization u{horizon};
    using P = SensorTaskProvenance;
    struct Case {
        const char* what;
        Result<double, EpochSpanFailure> got;
        double expected;
    };
    // Sensor A is busy for 2 h of goal looks and 1 h of backfill in 8 h, giving 0.25 + 0.125 =
    // 0.375. Over two sensors the same 3 h are divided by 16 h, giving 0.1875. These fractions are
    // exact in binary, so the test compares without a tolerance. A fleet of no sensors gives zero
    // and not a division by zero.
    const Case cases[] = {
        {"A total", u.of_sensor(tasks, same, "A"), 0.375},
        {"A goal", u.of_sensor(tasks, same, "A", P::Goal), 0.25},
        {"A backfill", u.of_sensor(tasks, same, "A", P::Backfill), 0.125},
        {"B total", u.of_sensor(tasks, same, "B"), 0.0},
        {"a total (case-sensitive)", u.of_sensor(tasks, same, "a"), 0.0},
        {"fleet total", u.of_fleet(tasks, same, 2), 0.1875},
        {"fleet goal", u.of_fleet(tasks, same, 2, P::Goal), 0.125},
        {"fleet backfill", u.of_fleet(tasks, same, 2, P::Backfill), 0.0625},
        {"no capacity", u.of_fleet(tasks, same, 0), 0.0},
    };
    for (const Case& c : cases) EXPECT_EQ(value(c.got), c.expected) << c.what;
}

TEST(SchedulingResults, SpansAreNeitherClippedNorClamped) {
    const Horizon horizon = std::pair{at_hour(0), at_hour(4)};
    const Utilization u{horizon};
    // 6 h past the horizon end on one sensor, overlapping looks, and a look that ends before it starts.
    const std::vector<ScheduledSensorTask> long_look = {look("A", 2, 8), look("A", 2, 4)};
    // The looks last 6 h and 2 h and are added whole, overlap included: 8 h over a 4 h horizon is
    // 2.0, so a utilisation can exceed 1.
    EXPECT_EQ(value(u.of_sensor(long_look, same, "A")), 2.0);
    const std::vector<ScheduledSensorTask> reversed = {look("A", 0, 2), look("A", 3, 2)};
    // The reversed look counts as −1 h, so 2 h − 1 h over 4 h gives 0.25.
    EXPECT_EQ(value(u.of_sensor(reversed, same, "A")), 0.25);
    // A sensor outside the id list counts in the fleet busy time, not in the capacity.
    const std::vector<ScheduledSensorTask> unlisted = {look("Z", 0, 2)};
    EXPECT_EQ(value(u.of_fleet(unlisted, same, 1)), 0.5);
}

TEST(SchedulingResults, NoHorizonOrNoLengthGivesPositiveZero) {
    const std::vector<ScheduledSensorTask> tasks = {look("A", 0, 1)};
    // No horizon, one of zero length and one that runs backwards. Dividing by the last, −2 h,
    // would give −0.5 for the 1 h look, so a length that is not positive must give zero before any
    // division.
    const Horizon horizons[] = {std::nullopt, std::pair{at_hour(2), at_hour(2)}, std::pair{at_hour(3), at_hour(1)}};
    for (const Horizon& horizon : horizons) {
        const Utilization u{horizon};
        for (double got : {value(u.of_sensor(tasks, same, "A")), value(u.of_fleet(tasks, same, 1))}) {
            EXPECT_EQ(got, 0.0);
            // The equality above also accepts -0.0, so the sign needs its own check.
            EXPECT_FALSE(std::signbit(got));
        }
    }
}

// Stands in for the leap-second lookup and always fails, so a result that succeeds with it cannot
// have needed the table.
Result<const eop::LeapSecondTable*, eop::EopError> no_leap_seconds() {
    return Err(eop::EopError(eop::LeapSecondsNotLoaded{}));
}

TEST(SchedulingResults, MixedTimeSystemsWithoutTablesFailWithTheSubtractionText) {
    const time::ConversionTables none{&no_leap_seconds};
    // The start is in TAI and the end in UTC, so the horizon's length depends on leap seconds and
    // the failure must reach the caller.
    const Horizon mixed = std::pair{at_hour(0, TimeSystem::TAI), at_hour(8)};
    const std::vector<ScheduledSensorTask> tasks = {look("A", 0, 1)};
    auto failed = Utilization{mixed, none}.of_sensor(tasks, same, "A");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().display(),
              "ModifiedJulianDate subtraction across time systems requires the EOP / leap-second tables to be loaded "
              "and to cover the epoch; use `difference` to recover from the missing-EOP case, or load the tables "
              "before subtracting mixed-system epochs");
    // One time system needs no table.
    const Horizon plain = std::pair{at_hour(0, TimeSystem::TAI), at_hour(8, TimeSystem::TAI)};
    // Each span is differenced within itself, so looks in UTC may sit beside a horizon in TAI. The
    // extra parentheses keep the macro from splitting its argument at the comma inside the braces.
    EXPECT_TRUE((Utilization{plain, none}.of_fleet(tasks, same, 1).ok()));
}

TEST(SchedulingResults, SpanSecondsSaturateTheDayProduct) {
    const ModifiedJulianDate first{-time::kMaxDays, 0, TimeSystem::TT};
    const ModifiedJulianDate last{time::kMaxDays, 0, TimeSystem::TT};
    // The days between these limits, turned into seconds, exceed a 64-bit integer. The product
    // must stop at the largest value, or at the smallest with the epochs swapped, and not wrap
    // round to a wrong sign.
    EXPECT_EQ(value(span_seconds(first, last)), static_cast<double>(std::numeric_limits<std::int64_t>::max()));
    EXPECT_EQ(value(span_seconds(last, first)), static_cast<double>(std::numeric_limits<std::int64_t>::min()));
    EXPECT_EQ(value(span_seconds(at_hour(1), at_hour(0.5))), -1800.0);
}

TEST(SchedulingResults, TotalsStartFromNegativeZero) {
    const std::vector<ScheduledSensorTask> none;
    // Negative zero is the neutral start of a floating-point sum: adding any x to it gives x, even
    // when x is -0.0. A sum started from 0.0 would lose that sign, and an empty list shows the
    // start value itself.
    EXPECT_TRUE(std::signbit(total_effect_weight(none, same)));
    EXPECT_TRUE(std::signbit(achieved_effect_objective({})));
    const std::vector<ScheduledSensorTask> tasks = {look("A", 0, 1, SensorTaskProvenance::Goal, 2.5),
                                                    look("B", 0, 1, SensorTaskProvenance::Backfill, 0.5)};
    EXPECT_EQ(total_effect_weight(tasks, same), 3.0);

    AchievedEffect effect;
    effect.request.task_types = {SensorTaskType{SensorTaskType::Sample{}}, SensorTaskType{SensorTaskType::GridSearch{}}};
    effect.request.effect_weight = 2.0;
    effect.achieved_quality = 0.5;
    // The weight counts once for each requested type: two types at 2.0 make 4.0, and the absorbed
    // type below raises that to 6.0.
    EXPECT_EQ(effect.requested_effect_weight(), 4.0);
    effect.request.absorbed_task_type = SensorTaskType{SensorTaskType::GridSearch{}};
    EXPECT_EQ(effect.requested_effect_weight(), 6.0);
    // Each effect adds its requested weight times its quality, 6.0 × 0.5 = 3.0, and the list holds
    // it twice.
    EXPECT_EQ(achieved_effect_objective({effect, effect}), 6.0);
}

}  // namespace test_events_scheduling_results
}  // namespace
}  // namespace velunor::events::sensor_schedule
