// Burn-plan verdicts against per-burn budgets: rocket-equation durations with mass depletion in
// chronological order, the three limit checks and their texts, and engines or vehicles that
// cannot fly a burn at all.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "planning/targeting/feasibility.hpp"
#include "eop/time_conversions.hpp"

namespace {
namespace test_targeting_feasibility {

using velunor::bodies::ManeuverLimits;
using velunor::bodies::Thruster;
using velunor::elements::CartesianVector;
using velunor::propagation::targeting::display;
using velunor::propagation::targeting::ManeuverLimitViolation;
using velunor::propagation::targeting::ManeuverPlanFeasibility;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSystem;
using Kind = ManeuverLimitViolation::Kind;

// Serves both as a limit that no finite value exceeds and as the duration of a burn that cannot be
// flown.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Seconds into day 61000, cast to whole nanoseconds; the cast drops any fraction left.
ModifiedJulianDate at(double seconds) {
    return ModifiedJulianDate{61000, static_cast<std::int64_t>(seconds * 1e9), TimeSystem::UTC};
}

// Without a thruster, burns take no time in the spacing check: epochs 0 s and 20 s count as 20 s
// apart end-to-start.
ManeuverPlanFeasibility judge(const std::vector<ModifiedJulianDate>& epochs, const std::vector<CartesianVector>& dvs,
                              const ManeuverLimits& limits, const Thruster* thruster = nullptr, double mass = 0.0) {
    return ManeuverPlanFeasibility::evaluate(epochs, dvs, limits, thruster, mass);
}

TEST(TargetingFeasibility, DurationsFollowTheRocketEquationInChronologicalOrder) {
    const Thruster engine{"main", {}, 20.0, 220.0};
    // Schedule order is the reverse of flight order: the 2 m/s burn flies first, at t = 0.
    const std::vector<ModifiedJulianDate> epochs{at(600.0), at(0.0)};
    const std::vector<CartesianVector> dvs{{{0.0, 0.001, 0.0}}, {{0.002, 0.0, 0.0}}};
    const auto verdict = judge(epochs, dvs, ManeuverLimits{}, &engine, 500.0);
    // Exhaust velocity in km/s, to match the delta-v unit, hence the scaled gravity constant. The
    // mass flow on the next line uses m/s² because thrust is in newtons, giving about 0.00927
    // kg/s.
    const double ve = 220.0 * 0.00980665;
    const double flow = 20.0 / (220.0 * 9.80665);
    // The 2 m/s burn starts from the full 500 kg and lasts about 49.98 s, slightly under the
    // constant-mass 500 * 2 / 20 = 50 s. The later burn must start from `m1`; starting it from 500
    // kg would make its duration too long for the tolerance.
    const double m1 = 500.0 * std::exp(-0.002 / ve);
    const double m2 = m1 * std::exp(-0.001 / ve);
    // Durations are stored by schedule index although mass is depleted in flight order, so the
    // first burn flown is entry 1.
    EXPECT_NEAR(verdict.burn_durations[1], (500.0 - m1) / flow, 1e-9);
    EXPECT_NEAR(verdict.burn_durations[0], (m1 - m2) / flow, 1e-9);
    EXPECT_TRUE(verdict.is_feasible());
}

TEST(TargetingFeasibility, AnEngineOrVehicleThatCannotBurnGivesInfiniteDurations) {
    // The limits are, in order, delta-v in km/s, duration in s and spacing in s. An infinite
    // delta-v limit leaves only the other two checks able to fail.
    const ManeuverLimits limits{kInf, 100.0, 10.0};
    const std::vector<ModifiedJulianDate> epochs{at(0.0), at(600.0)};
    const std::vector<CartesianVector> dvs{{{0.001, 0.0, 0.0}}, {{0.0, 0.0, 0.0}}};
    struct Case {
        double thrust, isp, mass;
    };
    // Each case spoils one input: mass zero, negative or NaN, then specific impulse zero, thrust
    // negative, zero or infinite, and specific impulse NaN.
    for (const Case& c : {Case{20.0, 220.0, 0.0}, Case{20.0, 220.0, -5.0}, Case{20.0, 220.0, kNaN},
                          Case{20.0, 0.0, 500.0}, Case{-20.0, 220.0, 500.0}, Case{0.0, 220.0, 500.0},
                          Case{kInf, 220.0, 500.0}, Case{20.0, kNaN, 500.0}}) {
        const Thruster engine{"main", {}, c.thrust, c.isp};
        const auto verdict = judge(epochs, dvs, limits, &engine, c.mass);
        // The second burn commands zero delta-v and still gets an infinite duration, so an
        // unusable engine or mass is not excused by an empty burn.
        EXPECT_EQ(verdict.burn_durations, (std::vector<double>{kInf, kInf})) << c.thrust << " " << c.isp;
        ASSERT_EQ(verdict.violations.size(), 3u);
        EXPECT_EQ(verdict.violations[0].kind, Kind::BurnDuration);
        EXPECT_EQ(verdict.violations[1].kind, Kind::BurnDuration);
        EXPECT_EQ(verdict.violations[2].kind, Kind::BurnSpacing);
        // The gap runs from the end of one burn to the start of the next: 600 s minus an infinite
        // end is minus infinity, which falls short of the 10 s minimum.
        EXPECT_EQ(verdict.violations[2].quantity, -kInf);
    }
}

TEST(TargetingFeasibility, ViolationsAreListedByCheckWithTheirTexts) {
    const ManeuverLimits limits{0.0005, kInf, 30.0};
    // Burns 0 and 2 share an epoch and burn 1 flies first, so the list exercises both sorting and
    // a tie.
    const std::vector<ModifiedJulianDate> epochs{at(20.0), at(0.0), at(20.0)};
    const std::vector<CartesianVector> dvs{{{0.001, 0.0, 0.0}}, {{0.0, 0.0003, 0.0}}, {{0.0, 0.0, 0.0006}}};
    const auto verdict = judge(epochs, dvs, limits);
    // Two delta-v violations come first, burns 0 and 2 at 0.001 and 0.0006 km/s against 0.0005,
    // then two spacing ones with gaps of 20 s and 0 s against 30 s. Burn 1 stays under its limit.
    ASSERT_EQ(verdict.violations.size(), 4u);
    EXPECT_EQ(verdict.violations[0].to_string(),
              "burn 0 commands 1.000 m/s, 0.500 m/s over the 0.500 m/s per-burn limit; add a burn so the solve can "
              "spread the \u0394v");
    EXPECT_EQ(verdict.violations[1].index, 2u);
    // Chronological pairs (1, 0) then (0, 2), named by schedule index.
    EXPECT_EQ(verdict.violations[2].to_string(),
              "burns 1 and 0 are 20.0 s apart end-to-start, 10.0 s short of the 30.0 s minimum; move one of them");
    // Burns at the same epoch keep their schedule order, so the pair is named 0 then 2.
    EXPECT_EQ(verdict.violations[3].index, 0u);
    EXPECT_EQ(verdict.violations[3].later_index, 2u);
    EXPECT_EQ(verdict.violations[3].quantity, 0.0);
    // Only the delta-v excesses are summed; the spacing shortfalls are in seconds and must stay
    // out of this total.
    EXPECT_NEAR(verdict.delta_v_overage(), 0.0005 + 0.0001, 1e-15);
    EXPECT_EQ(display(verdict).rfind("infeasible: burn 0 commands 1.000 m/s", 0), 0u);
    EXPECT_NE(display(verdict).find("; burn 2 commands 0.600 m/s"), std::string::npos);
}

TEST(TargetingFeasibility, ANaNLimitFlagsEveryBurnAndTheDurationTextIsFixedPoint) {
    const Thruster engine{"main", {}, 1.0, 300.0};
    // The NaN limit must flag the burn instead of passing it through a false comparison. A single
    // burn has no neighbour, so no spacing violation can join the two expected here.
    const auto verdict = judge({at(0.0)}, {{{0.001, 0.0, 0.0}}}, ManeuverLimits{kNaN, 10.0, 0.0}, &engine, 1000.0);
    ASSERT_EQ(verdict.violations.size(), 2u);
    EXPECT_TRUE(std::isnan(verdict.violations[0].overage()));
    // One NaN overage makes the whole total NaN, so the sum cannot hide an undefined limit.
    EXPECT_TRUE(std::isnan(verdict.delta_v_overage()));
    // 1000 kg at 1 N and 300 s for 1 m/s: 999.8 s.
    const std::string text = verdict.violations[1].to_string();
    // Constant mass would give 1000 s; the propellant spent on the way shortens it to 999.8 s,
    // which is 989.8 s over the 10 s limit.
    EXPECT_EQ(text.rfind("burn 0 runs 999.8 s, 989.8 s over", 0), 0u) << text;
    EXPECT_NE(text.find(" s over the 10.0 s duration limit; add a burn, or fly this \u0394v on a higher-thrust engine"),
              std::string::npos);
}

TEST(TargetingFeasibility, AnEmptyPlanIsFeasible) {
    const auto verdict = judge({}, {}, ManeuverLimits{0.0, 0.0, 1.0});
    EXPECT_TRUE(verdict.is_feasible());
    // The overage of no burns is negative zero, the floating-point identity of addition. A sum
    // started from +0.0 would fail this check, though the two zeros compare equal.
    EXPECT_TRUE(std::signbit(verdict.delta_v_overage()));
    EXPECT_EQ(display(verdict), "feasible");
}

TEST(TargetingFeasibility, MixedTimeSystemsWithoutTablesFailWithTheSubtractionText) {
    // The two epochs are on different time scales, so the gap between them cannot be found by
    // subtracting their fields.
    const std::vector<ModifiedJulianDate> epochs{at(0.0), ModifiedJulianDate{61000, 600'000'000'000, TimeSystem::UT1}};
    const std::vector<CartesianVector> dvs{{{0.0, 0.0, 0.0}}, {{0.0, 0.0, 0.0}}};
    try {
        (void)ManeuverPlanFeasibility::evaluate(epochs, dvs, ManeuverLimits{}, nullptr, 0.0);
        // Reached only if no exception was thrown. The failure must leave `evaluate` as an
        // exception and not be turned into a violation or a feasible verdict.
        ADD_FAILURE() << "mixed time systems were differenced without tables";
    } catch (const velunor::time::EpochSubtractionError& error) {
        // `rfind` from position 0 is a prefix test, so the wording after this prefix may change
        // freely.
        EXPECT_EQ(std::string(error.what()).rfind("ModifiedJulianDate subtraction across time systems", 0), 0u);
    }
}

}  // namespace test_targeting_feasibility
}  // namespace
