// Equinoctial elements and spherical vectors: the conversions to and from classical elements, the
// Cartesian state they lead to, and the spherical–Cartesian pair.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "elements/equinoctial.hpp"
#include "frames_fixtures.hpp"

namespace velunor::elements {
namespace {
namespace test_elements_equinoctial {

using core::ReferenceFrame;
using testing::vectors_near;
using time::ModifiedJulianDate;
using time::TimeSystem;

constexpr double kMu = 398600.4418;
constexpr double kPi = std::numbers::pi;
const ModifiedJulianDate kEpoch{60000, 0, TimeSystem::TT};

TEST(ElementsEquinoctial, CircularEquatorialElementsKeepTheMeanLongitude) {
    // With af, ag, chi and psi all zero, neither the node nor the periapsis has a direction, so
    // both angles must come back as 0 and the mean anomaly takes the whole longitude, wrapped into
    // [0, 2π). An input of 7.0 loses one turn and gives about 0.717, while -7.0 needs two turns
    // added and gives about 5.566.
    const struct {
        double mean_longitude;
        double mean_anomaly;
    } cases[] = {{1.25, 1.25}, {-0.5, 2.0 * kPi - 0.5}, {7.0, 7.0 - 2.0 * kPi}, {-7.0, 4.0 * kPi - 7.0}};
    for (const auto& c : cases) {
        const KeplerianElements k = to_keplerian(EquinoctialElements{7000.0, 0.0, 0.0, 0.0, 0.0, c.mean_longitude});
        EXPECT_EQ(k.semi_major_axis, 7000.0);
        EXPECT_EQ(k.eccentricity, 0.0);
        EXPECT_EQ(k.inclination, 0.0);
        EXPECT_EQ(k.ascending_node, 0.0);
        EXPECT_EQ(k.argument_of_periapsis, 0.0);
        EXPECT_NEAR(k.mean_anomaly, c.mean_anomaly, 1e-15) << c.mean_longitude;
    }
}

TEST(ElementsEquinoctial, KnownElementsAndTheWayBack) {
    // Ω = π/2, ω = 0, i = π/2, e = 0.1: periapsis longitude π/2, tan(i/2) = 1 along the node.
    const EquinoctialElements q = to_equinoctial({7000.0, 0.1, kPi / 2, kPi / 2, 0.0, 1.0});
    // The eccentricity vector is e·cos(ω+Ω) and e·sin(ω+Ω), here 0.1·cos(π/2) and 0.1·sin(π/2).
    // The cosine of the double nearest π/2 is about 6e-17 rather than 0, so af and psi are
    // compared with a tolerance.
    EXPECT_NEAR(q.af, 0.0, 1e-17);
    EXPECT_NEAR(q.ag, 0.1, 1e-17);
    EXPECT_NEAR(q.chi, 1.0, 1e-15);
    EXPECT_NEAR(q.psi, 0.0, 1e-16);
    EXPECT_NEAR(q.mean_longitude, kPi / 2 + 1.0, 1e-15);

    // Each angle has a different value, so swapped or wrongly summed angles show up. The
    // longitudes hold only sums, 3.0 for the periapsis and 6.0 for the mean longitude, so ω and
    // the mean anomaly come back as differences and get the looser 1e-14.
    const KeplerianElements classical{7000.0, 0.01, 0.5, 1.0, 2.0, 3.0};
    const KeplerianElements back = to_keplerian(to_equinoctial(classical));
    EXPECT_EQ(back.semi_major_axis, 7000.0);
    EXPECT_NEAR(back.eccentricity, 0.01, 1e-17);
    EXPECT_NEAR(back.inclination, 0.5, 1e-15);
    EXPECT_NEAR(back.ascending_node, 1.0, 1e-15);
    EXPECT_NEAR(back.argument_of_periapsis, 2.0, 1e-14);
    EXPECT_NEAR(back.mean_anomaly, 3.0, 1e-14);
}

TEST(ElementsEquinoctial, CartesianStateThroughTheClassicalElements) {
    // Ω+ω is 10.2, beyond one turn, so angles on the way back may differ by 2π. Comparing
    // Cartesian states makes whole turns irrelevant.
    const KeplerianElements classical{26600.0, 0.74, 1.1, 5.5, 4.7, 0.3};
    const auto direct = to_cartesian(classical, kEpoch, ReferenceFrame::GCRS, kMu);
    const auto through = to_cartesian(to_equinoctial(classical), kEpoch, ReferenceFrame::GCRS, kMu);
    ASSERT_TRUE(direct.ok() && through.ok());
    // The angles pass through atan2 and back: rounding of 1e-15 rad on a 46,000 km apoapsis scale.
    EXPECT_TRUE(vectors_near(through->position.inner, direct->position.inner, 1e-9));
    EXPECT_TRUE(vectors_near(through->velocity->inner, direct->velocity->inner, 1e-12));
    EXPECT_EQ(through->reference_frame, ReferenceFrame::GCRS);
    EXPECT_EQ(through->epoch, kEpoch);

    // An af of 1 with a zero ag makes the eccentricity exactly 1, the excluded end of the range.
    // The second entry breaks both rules and expects the semi-major axis text, which fixes the
    // order of the checks.
    const struct {
        EquinoctialElements elements;
        const char* text;
    } failures[] = {
        {{7000.0, 1.0, 0.0, 0.0, 0.0, 0.0}, "eccentricity must be in [0,1)"},
        {{0.0, 1.0, 0.0, 0.0, 0.0, 0.0}, "semi-major axis must be positive"},
    };
    for (const auto& c : failures) {
        const auto result = to_cartesian(c.elements, kEpoch, ReferenceFrame::TEME, kMu);
        ASSERT_FALSE(result.ok()) << c.text;
        EXPECT_EQ(result.error(), c.text);
    }
}

TEST(ElementsEquinoctial, MeanMotion) {
    // a = 42164.17 km: one turn per sidereal day (86164.0905 s), to the 1e-7 of a rounded to 10 m.
    const auto geo = mean_motion(EquinoctialState{{42164.17, 0.0, 0.0, 0.0, 0.0, 0.0}, kMu, kEpoch});
    ASSERT_TRUE(geo.ok());
    EXPECT_NEAR(*geo, 86400.0 / 86164.0905, 1e-7);
    // Zero is rejected as well as negative values, and this message starts with a capital, unlike
    // the one from to_cartesian.
    for (const double a : {0.0, -1.0}) {
        const auto bad = mean_motion(EquinoctialState{{a, 0.0, 0.0, 0.0, 0.0, 0.0}, kMu, kEpoch});
        ASSERT_FALSE(bad.ok());
        EXPECT_EQ(bad.error(), "Semi-major axis must be positive");
    }
}

TEST(ElementsSphericalVector, ConversionsBothWays) {
    // The zero vector must give three zeros rather than NaN, and a pole gets right ascension 0.
    // Right ascension is signed, so -y gives -π/2 rather than 3π/2, unlike the wrapped mean
    // anomaly.
    const struct {
        CartesianVector cartesian;
        SphericalVector spherical;
    } from_cases[] = {
        {{{0.0, 0.0, 0.0}}, {0.0, 0.0, 0.0}},
        {{{0.0, 0.0, -5.0}}, {5.0, 0.0, -kPi / 2}},
        {{{0.0, -2.0, 0.0}}, {2.0, -kPi / 2, 0.0}},
        {{{-1.0, 0.0, 0.0}}, {1.0, kPi, 0.0}},
        {{{1.0, 1.0, std::sqrt(2.0)}}, {2.0, kPi / 4, kPi / 4}},
    };
    for (const auto& c : from_cases) {
        const SphericalVector s = SphericalVector::from_cartesian(c.cartesian);
        EXPECT_NEAR(s.range, c.spherical.range, 1e-15);
        EXPECT_NEAR(s.right_ascension, c.spherical.right_ascension, 1e-15);
        EXPECT_NEAR(s.declination, c.spherical.declination, 1e-15);
    }

    // sin(π) in double is 1.2246467991473532e-16, not zero.
    const CartesianVector west = to_cartesian(SphericalVector{1.0, kPi, 0.0});
    EXPECT_EQ(west.x(), -1.0);
    EXPECT_EQ(west.y(), std::sin(kPi));
    EXPECT_NE(west.y(), 0.0);

    // With x negative and y positive the right ascension is about 2.84 rad; a plain arctangent of
    // y/x would give -0.30 and flip the signs of both components.
    const CartesianVector v{{-4200.0, 1300.0, -5100.0}};
    const CartesianVector back = to_cartesian(SphericalVector::from_cartesian(v));
    EXPECT_TRUE(vectors_near(back.inner, v.inner, 1e-11));
}

}  // namespace test_elements_equinoctial
}  // namespace
}  // namespace velunor::elements
