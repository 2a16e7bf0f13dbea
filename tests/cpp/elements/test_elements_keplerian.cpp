// Keplerian elements: the osculating elements of a Cartesian state against Vallado's worked example
// and an independent implementation, round trips over a table of orbit shapes including the
// circular and equatorial special cases, Kepler's equation and the period routines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "core/debug_text.hpp"
#include "elements/keplerian.hpp"
#include "frames_fixtures.hpp"

namespace velunor::elements {
namespace {
namespace test_elements_keplerian {

using core::ReferenceFrame;
using testing::vectors_near;
using time::ModifiedJulianDate;
using time::TimeSystem;

constexpr double kMu = 398600.4418;  // the Earth mu of Vallado's examples [km³/s²]
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDeg = std::numbers::pi / 180.0;
const ModifiedJulianDate kEpoch{60000, 43'200'000'000'000, TimeSystem::UTC};

CartesianState state_of(CartesianVector r, CartesianVector v, ReferenceFrame frame = ReferenceFrame::J2000) {
    return CartesianState{kEpoch, r, v, std::nullopt, frame};
}

// A state in the plane of inclination i whose node lies on +x, at argument of latitude u.
CartesianState in_plane(double radius, double speed, double i, double u, double flight_path = 0.0) {
    const CartesianVector r{
        {radius * std::cos(u), radius * std::sin(u) * std::cos(i), radius * std::sin(u) * std::sin(i)}};
    const double along = u + std::numbers::pi / 2 - flight_path;
    const CartesianVector v{{speed * std::cos(along), speed * std::sin(along) * std::cos(i),
                             speed * std::sin(along) * std::sin(i)}};
    return state_of(r, v);
}

double circular_speed(double radius) { return std::sqrt(kMu / radius); }

// The difference of two angles folded into [−π, π]: a wrapped angle may read 2π for a zero that
// rounded just below it.
double angle_difference(double a, double b) { return std::remainder(a - b, 2.0 * std::numbers::pi); }

// Vallado, Fundamentals of Astrodynamics and Applications (4th ed.), Example 2-5 (RV2COE).
TEST(ElementsKeplerian, ValladoExample2_5) {
    const auto elements = to_keplerian(
        state_of({{6524.834, 6862.875, 6448.296}}, CartesianVector{{4.901327, 5.533756, -1.976341}}), kMu);
    ASSERT_TRUE(elements.ok()) << elements.error();
    const KeplerianElements& k = *elements;

    // The printed results: p = 11067.790 km, a = 36127.343 km, e = 0.832853, i = 87.870°,
    // Ω = 227.89°, ω = 53.38°, ν = 92.335°. The book's a and p differ from the exact values of
    // its inputs in the sixth significant digit (a 36127.3376, p 11067.7983: intermediate
    // rounding of its working), so they are held to 1e-6 relative; the angles to half a unit of
    // their last printed digit, i to 0.002° (exact 87.8691°).
    EXPECT_NEAR(k.semi_major_axis, 36127.343, 36127.343 * 1e-6);
    EXPECT_NEAR(k.semi_major_axis * (1.0 - k.eccentricity * k.eccentricity), 11067.790, 11067.790 * 1e-6);
    EXPECT_NEAR(k.eccentricity, 0.832853, 5e-7);
    EXPECT_NEAR(k.inclination / kDeg, 87.870, 0.002);
    EXPECT_NEAR(k.ascending_node / kDeg, 227.89, 0.01);
    EXPECT_NEAR(k.argument_of_periapsis / kDeg, 53.38, 0.005);
    const double e = k.eccentricity;
    const double big_e = [&] {  // ν = 92.335° through E, and M = E − e sin E
        const double nu = 92.335 * kDeg;
        return 2.0 * std::atan2(std::sqrt(1.0 - e) * std::sin(nu / 2), std::sqrt(1.0 + e) * std::cos(nu / 2));
    }();
    EXPECT_NEAR(k.mean_anomaly, big_e - e * std::sin(big_e), 1e-5);

    // Independent peer: the arccos/quadrant form of RV2COE as printed in the book, run once in
    // NumPy 2.4.6 (float64) on the same inputs. Agreement to 1e-12 relative in a and e and 1e-12
    // rad in the angles: two float64 evaluations of different formulas.
    EXPECT_NEAR(k.semi_major_axis, 36127.337619678656, 36127.34 * 1e-12);
    EXPECT_NEAR(k.eccentricity, 0.8328533984875213, 1e-12);
    EXPECT_NEAR(k.inclination, 1.5336055626394494, 1e-12);
    EXPECT_NEAR(k.ascending_node, 3.9775750028016947, 1e-12);
    EXPECT_NEAR(k.argument_of_periapsis, 0.9317428102408559, 1e-12);
    EXPECT_NEAR(k.mean_anomaly, 0.13272778258772167, 1e-11);
}

TEST(ElementsKeplerian, RoundTripsOverOrbitShapes) {
    const double rp_molniya = 26600.0 * (1.0 - 0.74);
    const double vp_molniya = std::sqrt(kMu * (2.0 / rp_molniya - 1.0 / 26600.0));
    const struct {
        const char* name;
        CartesianState state;
    } cases[] = {
        {"LEO, near-circular, inclined", in_plane(6778.0, 7.66, 51.6 * kDeg, 0.4, 0.001)},
        {"high eccentricity (Vallado 2-5)",
         state_of({{6524.834, 6862.875, 6448.296}}, CartesianVector{{4.901327, 5.533756, -1.976341}})},
        {"Molniya at perigee", in_plane(rp_molniya, vp_molniya, 63.4 * kDeg, 270.0 * kDeg)},
        {"Molniya, outbound", in_plane(20000.0, 4.6, 63.4 * kDeg, 1.0, 0.6)},
        {"generic high orbit", state_of({{-1500.0, 20000.0, 30000.0}}, CartesianVector{{1.2, -1.5, 0.8}})},
        {"GEO, equatorial, slightly eccentric",
         state_of({{42164.0 * std::cos(1.0), 42164.0 * std::sin(1.0), 0.0}},
                  CartesianVector{{-3.0747 * std::sin(1.0), 3.0747 * std::cos(1.0), 0.0}})},
        {"circular, inclined", in_plane(7000.0, circular_speed(7000.0), 0.9, 1.1)},
        {"circular, equatorial", in_plane(7000.0, circular_speed(7000.0), 0.0, 2.5)},
        {"retrograde, inclined (Curtis 4.3)",
         state_of({{-6045.0, -3490.0, 2500.0}}, CartesianVector{{-3.457, 6.618, 2.533}})},
        {"retrograde, equatorial", state_of({{3000.0, 6000.0, 0.0}}, CartesianVector{{6.5, -3.5, 0.0}})},
        // Written out: in_plane with i = π leaves z components of sin(π)·r and is then not equatorial.
        {"circular, retrograde, equatorial",
         state_of({{7000.0 * std::cos(2.5), 7000.0 * std::sin(2.5), 0.0}},
                  CartesianVector{{circular_speed(7000.0) * std::sin(2.5), -circular_speed(7000.0) * std::cos(2.5),
                                   0.0}})},
        {"polar, eccentric", in_plane(8000.0, 7.5, std::numbers::pi / 2, 4.0, -0.2)},
    };
    for (const auto& c : cases) {
        const auto elements = to_keplerian(c.state, kMu);
        ASSERT_TRUE(elements.ok()) << c.name << ": " << elements.error();
        const auto back = to_cartesian(*elements, c.state.epoch, c.state.reference_frame, kMu);
        ASSERT_TRUE(back.ok()) << c.name << ": " << back.error();
        // Rounding of the element angles (a few ulp of 2π) and of Kepler's equation, scaled by
        // the radius: 1e-12 relative is a few hundred ulp, well short of any real mistake (a
        // mirrored or shifted orbit is off by kilometres).
        const double r = magnitude(c.state.position);
        const double v = magnitude(*c.state.velocity);
        EXPECT_TRUE(vectors_near(back->position.inner, c.state.position.inner, r * 1e-12)) << c.name;
        EXPECT_TRUE(vectors_near(back->velocity->inner, c.state.velocity->inner, v * 1e-12)) << c.name;
        EXPECT_EQ(back->epoch, c.state.epoch);
        EXPECT_EQ(back->reference_frame, c.state.reference_frame);
        EXPECT_FALSE(back->acceleration);
        for (const double angle : {elements->ascending_node, elements->argument_of_periapsis, elements->mean_anomaly}) {
            EXPECT_TRUE(angle >= 0.0 && angle <= 2.0 * std::numbers::pi) << c.name << ": " << angle;
        }
    }
}

TEST(ElementsKeplerian, CircularAndEquatorialConventions) {
    const double vc = circular_speed(7000.0);
    const double pi = std::numbers::pi;
    const struct {
        const char* name;
        CartesianState state;
        double inclination;
        double ascending_node;
        double argument_of_periapsis;
        double mean_anomaly;
    } cases[] = {
        {"circular equatorial on +x", state_of({{7000.0, 0.0, 0.0}}, CartesianVector{{0.0, vc, 0.0}}), 0.0, 0.0, 0.0,
         0.0},
        {"circular equatorial on +y", state_of({{0.0, 7000.0, 0.0}}, CartesianVector{{-vc, 0.0, 0.0}}), 0.0, 0.0, 0.0,
         pi / 2},
        // The argument of latitude stands in for M.
        {"circular inclined", in_plane(7000.0, vc, 0.9, 1.1), 0.9, 0.0, 0.0, 1.1},
        {"circular inclined, node at 3 rad",
         [&] {
             CartesianState s = in_plane(7000.0, vc, 0.9, 1.1);
             const double c = std::cos(3.0), n = std::sin(3.0);
             const auto turn = [&](CartesianVector x) {
                 return CartesianVector{{c * x.x() - n * x.y(), n * x.x() + c * x.y(), x.z()}};
             };
             s.position = turn(s.position);
             s.velocity = turn(*s.velocity);
             return s;
         }(),
         0.9, 3.0, 0.0, 1.1},
        // Equatorial and eccentric: ω is the longitude of periapsis; at periapsis M = 0.
        {"equatorial at periapsis on +y", state_of({{0.0, 7000.0, 0.0}}, CartesianVector{{-8.0, 0.0, 0.0}}), 0.0, 0.0,
         pi / 2, 0.0},
        // Retrograde equatorial: i = π, Ω = 0, angles in the direction of motion (clockwise from +z).
        {"retrograde equatorial at periapsis on +y", state_of({{0.0, 7000.0, 0.0}}, CartesianVector{{8.0, 0.0, 0.0}}),
         pi, 0.0, 3 * pi / 2, 0.0},
        {"circular retrograde equatorial on +y", state_of({{0.0, 7000.0, 0.0}}, CartesianVector{{vc, 0.0, 0.0}}), pi,
         0.0, 0.0, 3 * pi / 2},
    };
    for (const auto& c : cases) {
        const auto k = to_keplerian(c.state, kMu);
        ASSERT_TRUE(k.ok()) << c.name << ": " << k.error();
        EXPECT_NEAR(k->inclination, c.inclination, 1e-15) << c.name;
        EXPECT_NEAR(angle_difference(k->ascending_node, c.ascending_node), 0.0, 1e-14) << c.name;
        EXPECT_NEAR(angle_difference(k->argument_of_periapsis, c.argument_of_periapsis), 0.0, 1e-14) << c.name;
        EXPECT_NEAR(angle_difference(k->mean_anomaly, c.mean_anomaly), 0.0, 1e-14) << c.name;
    }
    const auto circular = to_keplerian(state_of({{7000.0, 0.0, 0.0}}, CartesianVector{{0.0, vc, 0.0}}), kMu);
    EXPECT_LT(circular->eccentricity, 1e-12);
    EXPECT_NEAR(circular->semi_major_axis, 7000.0, 1e-9);
}

TEST(ElementsKeplerian, Failures) {
    const double escape = std::sqrt(2.0 * kMu / 7000.0);
    CartesianState no_velocity = state_of({{7000.0, 0.0, 0.0}}, {});
    no_velocity.velocity.reset();
    const struct {
        const char* name;
        CartesianState state;
        double mu;
        const char* text;
    } cases[] = {
        {"no velocity", no_velocity, kMu, "state is missing velocity"},
        {"zero position", state_of({}, CartesianVector{{0.0, 7.0, 0.0}}), kMu, "position magnitude must be positive"},
        {"radial velocity", state_of({{7000.0, 0.0, 0.0}}, CartesianVector{{7.0, 0.0, 0.0}}), kMu,
         "angular momentum magnitude must be positive"},
        {"escape speed", state_of({{7000.0, 0.0, 0.0}}, CartesianVector{{0.0, escape, 0.0}}), kMu,
         "non-elliptic state is unsupported"},
        {"hyperbolic", state_of({{7000.0, 0.0, 0.0}}, CartesianVector{{1.0, 12.0, 0.5}}), kMu,
         "non-elliptic state is unsupported"},
        {"negative mu", state_of({{7000.0, 0.0, 0.0}}, CartesianVector{{0.0, 7.0, 0.0}}), -1.0,
         "non-elliptic state is unsupported"},
    };
    for (const auto& c : cases) {
        const auto result = to_keplerian(c.state, c.mu);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error(), c.text) << c.name;
    }

    const struct {
        KeplerianElements elements;
        const char* text;
    } invalid[] = {
        {{0.0, 0.1, 0.0, 0.0, 0.0, 0.0}, "semi-major axis must be positive"},
        {{-7000.0, 0.1, 0.0, 0.0, 0.0, 0.0}, "semi-major axis must be positive"},
        {{-7000.0, 2.0, 0.0, 0.0, 0.0, 0.0}, "semi-major axis must be positive"},
        {{7000.0, 1.0, 0.0, 0.0, 0.0, 0.0}, "eccentricity must be in [0,1)"},
        {{7000.0, -0.1, 0.0, 0.0, 0.0, 0.0}, "eccentricity must be in [0,1)"},
        {{7000.0, kNaN, 0.0, 0.0, 0.0, 0.0}, "eccentricity must be in [0,1)"},
    };
    for (const auto& c : invalid) {
        const auto result = to_cartesian(c.elements, kEpoch, ReferenceFrame::TEME, kMu);
        ASSERT_FALSE(result.ok()) << c.text;
        EXPECT_EQ(result.error(), c.text);
    }
    // A NaN semi-major axis is not refused: it flows into the state.
    const auto nan_axis =
        to_cartesian(KeplerianElements{kNaN, 0.1, 0.0, 0.0, 0.0, 0.0}, kEpoch, ReferenceFrame::TEME, kMu);
    ASSERT_TRUE(nan_axis.ok());
    EXPECT_TRUE(std::isnan(nan_axis->position.x()));
}

TEST(ElementsKeplerian, KeplerEquation) {
    // An unreduced mean anomaly converges to the same point as its reduced value.
    const KeplerianElements unreduced{26600.0, 0.74, 1.1, 0.3, 4.7, 100.0};
    KeplerianElements reduced = unreduced;
    reduced.mean_anomaly = wrap_two_pi(100.0);
    const auto a = to_cartesian(unreduced, kEpoch, ReferenceFrame::TEME, kMu);
    const auto b = to_cartesian(reduced, kEpoch, ReferenceFrame::TEME, kMu);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_TRUE(vectors_near(a->position.inner, b->position.inner, 1e-8));
    EXPECT_TRUE(vectors_near(a->velocity->inner, b->velocity->inner, 1e-11));

    // The solution satisfies E − e sin E = M: at E = π/2 with e = 0.5, M = π/2 − 0.5 and the
    // perifocal position is (−a e, a √(1 − e²)).
    const double e = 0.5;
    const auto quarter = to_cartesian(KeplerianElements{10000.0, e, 0.0, 0.0, 0.0, std::numbers::pi / 2 - e}, kEpoch,
                                      ReferenceFrame::TEME, kMu);
    ASSERT_TRUE(quarter.ok());
    EXPECT_TRUE(vectors_near(quarter->position.inner, {-5000.0, 10000.0 * std::sqrt(0.75), 0.0}, 1e-8));
    // Speed from the vis-viva equation at r = a.
    EXPECT_NEAR(magnitude(*quarter->velocity), std::sqrt(kMu / 10000.0), 1e-12);
}

TEST(ElementsKeplerian, PeriodAndMeanMotion) {
    for (const double a : {0.0, -1.0, kInf, -kInf, kNaN}) EXPECT_EQ(period_from_semi_major_axis(a), 5400.0) << a;
    EXPECT_NEAR(period_from_semi_major_axis(6778.137), 5553.624, 0.0005);

    // A geosynchronous orbit: a = 42164.17 km turns once per sidereal day, 86164.0905 s.
    const KeplerianState geo{kEpoch, {42164.17, 0.0, 0.0, 0.0, 0.0, 0.0}, kMu, KeplerianType::Osculating};
    EXPECT_NEAR(period(geo), 86164.0905, 0.01);
    // 42164.17 is rounded to 10 m: 1e-7 relative, the 0.01 s of the period.
    EXPECT_NEAR(mean_motion(geo), 86400.0 / 86164.0905, 1e-7);
    const auto a = mean_motion_to_semi_major_axis(2.0 * std::numbers::pi / 86164.0905, kMu);
    ASSERT_TRUE(a.ok());
    EXPECT_NEAR(*a, 42164.17, 0.01);

    EXPECT_EQ(mean_motion_to_semi_major_axis(0.0, kMu).error(), "Mean motion must be positive");
    EXPECT_EQ(mean_motion_to_semi_major_axis(-1e-3, kMu).error(), "Mean motion must be positive");
    EXPECT_TRUE(std::isnan(mean_motion_to_semi_major_axis(kNaN, kMu).value()));

    for (const double bad : {0.0, -7000.0}) {
        const KeplerianState state{kEpoch, {bad, 0.0, 0.0, 0.0, 0.0, 0.0}, kMu, KeplerianType::MeanKozaiGP};
        EXPECT_TRUE(std::isnan(period(state)));
        EXPECT_TRUE(std::isnan(mean_motion(state)));
    }

    const KeplerianElements k{7000.0, 0.1, 0.0, 0.0, 0.0, 0.0};
    EXPECT_DOUBLE_EQ(periapsis(k), 6300.0);
    EXPECT_DOUBLE_EQ(apoapsis(k), 7700.0);
}

TEST(ElementsKeplerian, StateConvertsInTemeWithItsOwnEpochAndMu) {
    const KeplerianState state{kEpoch, {7000.0, 0.01, 0.9, 1.0, 2.0, 3.0}, 2.0 * kMu, KeplerianType::MeanBrouwerGP};
    const auto cartesian = to_cartesian(state);
    ASSERT_TRUE(cartesian.ok());
    EXPECT_EQ(cartesian->reference_frame, ReferenceFrame::TEME);
    EXPECT_EQ(cartesian->epoch, kEpoch);
    const auto elements = to_keplerian(*cartesian, 2.0 * kMu);
    ASSERT_TRUE(elements.ok());
    EXPECT_NEAR(elements->semi_major_axis, 7000.0, 1e-8);
    EXPECT_NEAR(elements->mean_anomaly, 3.0, 1e-11);
}

TEST(ElementsKeplerian, DebugTextFollowsTheFieldList) {
    const KeplerianState state{
        {1, 2, TimeSystem::TT}, {7000.0, 0.5, 1.0, 2.0, 3.0, 4.0}, 1.0, KeplerianType::MeanKozaiPPT3};
    EXPECT_EQ(core::to_debug_text(state),
              "KeplerianState { epoch: ModifiedJulianDate { days: 1, nanoseconds: 2, time_system: TT }, "
              "keplerian_elements: KeplerianElements { semi_major_axis: 7000.0, eccentricity: 0.5, inclination: 1.0, "
              "ascending_node: 2.0, argument_of_periapsis: 3.0, mean_anomaly: 4.0 }, mu: 1.0, "
              "keplerian_type: MeanKozaiPPT3 }");
}

}  // namespace test_elements_keplerian
}  // namespace
}  // namespace velunor::elements
