// The trial-flight records: the derived longest burn duration and the text forms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "events/targeting/trial_flight.hpp"

namespace velunor::propagation::targeting {
namespace {
namespace test_propagation_trial_flight {

// NaN compares false either way, so a plain running maximum could depend on where it sits. Here it
// lies between 12 and 30.5, and the later value must still win.
TEST(TrialFlight, LongestBurnDurationSkipsNaN) {
    TrialFlight flight;
    EXPECT_EQ(flight.longest_burn_duration(), 0.0);
    flight.burn_durations = {12.0, std::numeric_limits<double>::quiet_NaN(), 30.5};
    EXPECT_EQ(flight.longest_burn_duration(), 30.5);
    // With nothing but NaN the result falls back to 0, the same as for no burns.
    flight.burn_durations = {std::numeric_limits<double>::quiet_NaN()};
    EXPECT_EQ(flight.longest_burn_duration(), 0.0);
}

TEST(TrialFlight, Repr) {
    TrialFlight flight;
    EXPECT_EQ(repr(flight), "TrialFlight(burns=0, fuel_consumed=0)");
    // The printed burn count follows the results, not the durations, which are still empty here.
    flight.burn_results.resize(3);
    flight.fuel_consumed = 0.0373;
    EXPECT_EQ(repr(flight), "TrialFlight(burns=3, fuel_consumed=0.0373)");
}

TEST(TrialBurn, ReprAndManeuver) {
    const time::ModifiedJulianDate epoch{60000, 0, time::TimeSystem::UTC};
    // A 3-4-5 triangle: sqrt(0.003² + 0.004²) = 0.005, and dividing by it gives the direction
    // (0.6, 0, 0.8).
    const TrialBurn burn = TrialBurn::finite(epoch, {{3e-3, 0.0, 4e-3}}, "main");
    EXPECT_EQ(repr(burn),
              "TrialBurn(epoch='2023-02-25T00:00:00.000000000Z', magnitude=0.005, thruster=Some(\"main\"))");
    EXPECT_EQ(repr(TrialBurn::impulsive(epoch, {{0.0, 0.0, 0.0}})),
              "TrialBurn(epoch='2023-02-25T00:00:00.000000000Z', magnitude=0, thruster=None)");
    const Maneuver maneuver = burn.get_maneuver();
    // These comparisons are exact, so a change in how the norm or division rounds can fail them.
    EXPECT_EQ(maneuver.direction.inner, (std::array<double, 3>{0.6, 0.0, 0.8}));
    EXPECT_EQ(maneuver.magnitude, 0.005);
    EXPECT_EQ(maneuver.reference_frame, core::ReferenceFrame::TEME);
}

}  // namespace test_propagation_trial_flight
}  // namespace
}  // namespace velunor::propagation::targeting
