// Mean-motion conversions of element sets: Kozai ↔ Brouwer and mean motion ↔ semi-major axis.
// The Kozai/Brouwer values are the library's documented check values; the Python suite compares the
// same map with python-sgp4's recovery of the mean motion.
#include <gtest/gtest.h>

#include <cmath>

#include "elements/tle/mean_motion.hpp"

namespace velunor::elements {
namespace {
namespace test_elements_mean_motion {

TEST(ElementsMeanMotion, KozaiBrouwerCheckValuesAndTheWayBack) {
    const struct {
        double eccentricity, inclination, kozai, brouwer;
    } cases[] = {{0.001, 0.9, 15.5, 15.49823472729777}, {0.7, 1.1, 2.0, 2.0000980448459313}};
    for (const auto& c : cases) {
        EXPECT_EQ(kozai_to_brouwer(c.eccentricity, c.inclination, c.kozai), c.brouwer);
        // the inverse comes back to within two units of the last place
        EXPECT_NEAR(brouwer_to_kozai(c.eccentricity, c.inclination, c.brouwer), c.kozai, 2 * (std::nextafter(c.kozai, INFINITY) - c.kozai));
    }
}

TEST(ElementsMeanMotion, CriticalInclinationAndUnboundOrbits) {
    const double critical = std::acos(1.0 / std::sqrt(3.0));
    EXPECT_NEAR(kozai_to_brouwer(0.2, critical, 14.0), 14.0, 1e-14);
    EXPECT_NEAR(brouwer_to_kozai(0.2, critical, 14.0), 14.0, 1e-14);
    EXPECT_FALSE(std::isfinite(kozai_to_brouwer(1.0, 0.5, 14.0)));
    EXPECT_FALSE(std::isfinite(brouwer_to_kozai(1.0, 0.5, 14.0)));
}

TEST(ElementsMeanMotion, SemiMajorAxisAndMeanMotion) {
    constexpr double kMu = 398600.4418;
    const auto n = mean_motion_from_semi_major_axis(6778.0, kMu);
    ASSERT_TRUE(n.ok());
    EXPECT_NEAR(*n, std::sqrt(kMu / (6778.0 * 6778.0 * 6778.0)) * 86400.0 / 6.283185307179586, 1e-14);
    const auto a = semi_major_axis_from_mean_motion(*n, kMu);
    ASSERT_TRUE(a.ok());
    EXPECT_NEAR(*a, 6778.0, 1e-11);

    EXPECT_EQ(mean_motion_from_semi_major_axis(0.0, kMu).error(), "Semi-major axis must be positive");
    EXPECT_EQ(semi_major_axis_from_mean_motion(0.0, kMu).error(), "Mean motion must be positive");
    EXPECT_TRUE(std::isnan(*mean_motion_from_semi_major_axis(6778.0, -kMu)));
    EXPECT_LT(*semi_major_axis_from_mean_motion(15.5, -kMu), 0.0);
    EXPECT_TRUE(std::isnan(*mean_motion_from_semi_major_axis(NAN, kMu)));
}

}  // namespace test_elements_mean_motion
}  // namespace
}  // namespace velunor::elements
