// The maneuver records: values kept exactly as given, and their text forms.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "propagation/b_star.hpp"
#include "propagation/maneuver.hpp"

namespace velunor::propagation {
namespace {
namespace test_propagation_maneuver {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Maneuver, TextFormWritesShortestPositionalNumbers) {
    struct Case {
        double magnitude;
        elements::CartesianVector direction;
        const char* text;
    };
    const Case cases[] = {
        {0.01, {{1.0, 0.0, 0.0}}, "Maneuver(magnitude=0.01, direction=[1, 0, 0])"},
        {-1.0, {{3.0, 4.0, 0.0}}, "Maneuver(magnitude=-1, direction=[3, 4, 0])"},
        {1e-7, {{0.1, -2.5e16, -0.0}}, "Maneuver(magnitude=0.0000001, direction=[0.1, -25000000000000000, -0])"},
        {kNaN, {{kInf, -kInf, 1.0 / 3.0}}, "Maneuver(magnitude=NaN, direction=[inf, -inf, 0.3333333333333333])"},
    };
    for (const Case& c : cases) {
        const Maneuver m{time::ModifiedJulianDate{60000, 5, time::TimeSystem::TT}, c.direction,
                         core::ReferenceFrame::RIC, c.magnitude};
        EXPECT_EQ(repr(m), c.text);
    }
}

TEST(ManeuverResult, TextFormShowsFuelAndDurationOnly) {
    ManeuverResult impulsive;
    impulsive.state.position = elements::CartesianVector{{7000.0, 0.0, 0.0}};
    EXPECT_EQ(repr(impulsive), "ManeuverResult(fuel_consumed=0, duration=0)");

    ManeuverResult burn;
    burn.burn_states.resize(3);
    burn.fuel_consumed = 12.5;
    burn.duration = 1e-5;
    EXPECT_EQ(repr(burn), "ManeuverResult(fuel_consumed=12.5, duration=0.00001)");
}

TEST(DragCoefficient, ConversionMultipliesAndTheInverseDivides) {
    EXPECT_EQ(b_star_to_drag_coefficient(1.0), 12.741621);
    EXPECT_EQ(drag_coefficient_to_b_star(12.741621), 1.0);
    // Division, not a product with the rounded reciprocal: for 3 the two differ in the last bit.
    ASSERT_NE(3.0 * (1.0 / 12.741621), 3.0 / 12.741621);
    EXPECT_EQ(drag_coefficient_to_b_star(3.0), 3.0 / 12.741621);
}

}  // namespace test_propagation_maneuver
}  // namespace
}  // namespace velunor::propagation
