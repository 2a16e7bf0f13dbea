// The equinoctial Jacobian ∂(r, v)/∂(a, af, ag, chi, psi, L) against central finite differences of
// the library's equinoctial-to-Cartesian map (elements/equinoctial), its inverse against finite
// differences of the Cartesian-to-equinoctial map, the semi-major axis against −μ/(2ε), and the
// failure texts and singular conventions.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include <Eigen/Dense>

#include "elements/equinoctial.hpp"
#include "elements/keplerian.hpp"
#include "elements/equinoctial_jacobian.hpp"

namespace velunor::estimation {
namespace {
namespace test_estimation_equinoctial_jacobian {

using core::ReferenceFrame;
using elements::CartesianState;
using elements::CartesianVector;
using elements::EquinoctialElements;
using time::ModifiedJulianDate;
using time::TimeSystem;

// In km³/s²: positions are in km and velocities in km/s throughout, so semi-major axes come out in
// km.
constexpr double kMu = 398600.4418;
constexpr double kPi = std::numbers::pi;
const ModifiedJulianDate kEpoch{60000, 0, TimeSystem::TT};

// The velocity is held as an optional, which lets the failure test clear it with reset() after
// building a state here.
CartesianState state(std::array<double, 3> r, std::array<double, 3> v) {
    return CartesianState{kEpoch, CartesianVector{r}, CartesianVector{v}, std::nullopt, ReferenceFrame::TEME};
}

// This order is the column order of the Jacobian, and from_array reverses it by position, so the
// two must change together. Index 0 is the one length and index 5 the one element unwrapped as an
// angle; the finite differences rely on both.
std::array<double, 6> element_array(const EquinoctialElements& q) {
    return {q.semi_major_axis, q.af, q.ag, q.chi, q.psi, q.mean_longitude};
}
EquinoctialElements from_array(const std::array<double, 6>& x) { return {x[0], x[1], x[2], x[3], x[4], x[5]}; }

// The result order x, y, z, vx, vy, vz is the row order of the Jacobian.
std::array<double, 6> cartesian_of(const std::array<double, 6>& elements) {
    const auto s = elements::to_cartesian(from_array(elements), kEpoch, ReferenceFrame::TEME, kMu);
    EXPECT_TRUE(s.ok());
    return {s->position.x(), s->position.y(), s->position.z(), s->velocity->x(), s->velocity->y(), s->velocity->z()};
}

// Goes by way of the Keplerian elements, so two neighbouring states can return mean longitudes a
// whole turn apart; the caller has to unwrap index 5.
std::array<double, 6> elements_of(const std::array<double, 6>& x) {
    const auto k = elements::to_keplerian(state({x[0], x[1], x[2]}, {x[3], x[4], x[5]}), kMu);
    EXPECT_TRUE(k.ok());
    return element_array(elements::to_equinoctial(*k));
}

// Eigen supplies the inverse and the rank that the tests need.
Eigen::Matrix<double, 6, 6> to_eigen(const Matrix6& m) {
    Eigen::Matrix<double, 6, 6> out;
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) out(i, j) = m[i][j];
    }
    return out;
}

// Central differences of the equinoctial → Cartesian map; steps of 1e-3 km for a and 1e-7 for the
// dimensionless elements and L keep truncation and roundoff near 1e-9 of each column's size.
Eigen::Matrix<double, 6, 6> finite_difference_jacobian(const CartesianState& s) {
    // The base point comes from the library's own conversion of s, so the columns are differenced
    // at the same state that the analytic Jacobian was given.
    const auto k = elements::to_keplerian(s, kMu);
    const auto x0 = element_array(elements::to_equinoctial(*k));
    Eigen::Matrix<double, 6, 6> j;
    for (int c = 0; c < 6; ++c) {
        // For a near 7000 km the step of 1e-3 km is about 1.4e-7 of a, the same order as the 1e-7
        // used for the other columns.
        const double h = c == 0 ? 1e-3 : 1e-7;
        auto plus = x0, minus = x0;
        plus[c] += h;
        minus[c] -= h;
        const auto yp = cartesian_of(plus), ym = cartesian_of(minus);
        for (int r = 0; r < 6; ++r) j(r, c) = (yp[r] - ym[r]) / (2 * h);
    }
    return j;
}

// Central differences of the Cartesian → equinoctial map (the L difference taken within ±π).
Eigen::Matrix<double, 6, 6> finite_difference_inverse(const CartesianState& s) {
    const std::array<double, 6> x0{s.position.x(),    s.position.y(),    s.position.z(),
                                   s.velocity->x(), s.velocity->y(), s.velocity->z()};
    Eigen::Matrix<double, 6, 6> g;
    for (int c = 0; c < 6; ++c) {
        // 1e-4 km on 7000 km and 1e-7 km/s on 7.4 km/s are both relative steps of about 1.4e-8.
        const double h = c < 3 ? 1e-4 : 1e-7;
        auto plus = x0, minus = x0;
        plus[c] += h;
        minus[c] -= h;
        const auto ep = elements_of(plus), em = elements_of(minus);
        for (int r = 0; r < 6; ++r) {
            double d = ep[r] - em[r];
            // If L crosses the wrap between the two states, say 1e-8 against 2π − 1e-8, the raw
            // difference is about −6.28 and a velocity step would turn it into a slope of −3e7.
            // The remainder gives the true 2e-8.
            if (r == 5) d = std::remainder(d, 2 * kPi);
            g(r, c) = d / (2 * h);
        }
    }
    return g;
}

// Each column compared relative to its own largest entry.
void expect_columns_near(const Eigen::Matrix<double, 6, 6>& actual, const Eigen::Matrix<double, 6, 6>& expected,
                         double relative, const std::string& label) {
    for (int c = 0; c < 6; ++c) {
        // A column mixes km and km/s rows and may hold exact zeros, so entry-by-entry relative
        // errors would not work. Each entry is allowed the same absolute error, set by the largest
        // one in its column; an all-zero expected column would demand equality.
        const double scale = expected.col(c).cwiseAbs().maxCoeff();
        for (int r = 0; r < 6; ++r) {
            EXPECT_NEAR(actual(r, c), expected(r, c), relative * scale) << label << " row " << r << " column " << c;
        }
    }
}

TEST(EquinoctialJacobian, MatchesFiniteDifferencesAndItsInverseTheOtherWay) {
    const struct {
        const char* label;
        CartesianState s;
    } cases[] = {
        {"generic", state({7000.0, 100.0, 50.0}, {0.1, 7.4, 1.0})},
        {"eccentric", state({-6500.0, 2500.0, 1200.0}, {-3.1, -6.9, 3.4})},
        // i = 170°: retrograde, yet the prograde partials are exact.
        {"retrograde 170 deg", state({7100.0, 0.0, 0.0}, {0.0, 7.3 * std::cos(170.0 * kPi / 180.0),
                                                           7.3 * std::sin(170.0 * kPi / 180.0)})},
    };
    // The inverse is checked against differences of the opposite map, so it does not lean on the
    // forward differences. At 170° tan(i/2) is about 11.4, far under the 1e6 limit at which the
    // function refuses a state.
    for (const auto& c : cases) {
        const auto result = equinoctial_jacobian::cartesian_to_equinoctial(c.s, kMu);
        ASSERT_TRUE(result.ok()) << c.label << ": " << result.error();
        const auto j = to_eigen(result->matrix);
        expect_columns_near(j, finite_difference_jacobian(c.s), 1e-6, c.label);
        expect_columns_near(j.inverse(), finite_difference_inverse(c.s), 1e-6, std::string(c.label) + " inverse");

        // Holds the squared distance; the root is taken in the energy below.
        const double r = c.s.position.inner[0] * c.s.position.inner[0] + c.s.position.inner[1] * c.s.position.inner[1] +
                         c.s.position.inner[2] * c.s.position.inner[2];
        const auto& v = c.s.velocity->inner;
        const double energy = (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) / 2.0 - kMu / std::sqrt(r);
        // For the generic case v²/2 = 27.885 and μ/|r| = 56.936, so ε = −29.051 km²/s² and a ≈
        // 6860.4 km.
        EXPECT_DOUBLE_EQ(result->semi_major_axis, -kMu / (2.0 * energy)) << c.label;
    }
}

// The first three cases each break a later rule as well: the missing velocity comes with a zero
// position, the zero position has no angular momentum, and the radial orbit has e = 1. The text
// returned therefore fixes the order of the checks.
TEST(EquinoctialJacobian, FailureTextsInCheckOrder) {
    CartesianState no_velocity = state({0.0, 0.0, 0.0}, {0.0, 0.0, 0.0});
    no_velocity.velocity.reset();
    // Escape speed at 7000 km, about 10.67 km/s. A tangential speed of 1.2 times this gives e = 2
    // · 1.44 − 1 = 1.88.
    const double escape = std::sqrt(2.0 * kMu / 7000.0);
    const struct {
        const char* label;
        CartesianState s;
        std::string text;
    } cases[] = {
        {"no velocity before zero position", no_velocity, "state is missing velocity"},
        {"zero position", state({0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}), "position magnitude must be positive"},
        {"radial velocity", state({7000.0, 0.0, 0.0}, {3.0, 0.0, 0.0}), "angular momentum magnitude must be positive"},
        {"hyperbolic", state({7000.0, 0.0, 0.0}, {0.0, 1.2 * escape, 0.0}), "eccentricity must be less than 1"},
        {"i = pi", state({7000.0, 0.0, 0.0}, {0.0, -7.6, 0.0}),
         "retrograde singularity: tan(i/2) = 1.633e16 >= 1e6 at inclination 3.141593 rad (i -> pi); the prograde "
         "equinoctial Jacobian is catastrophically ill-conditioned and its inverse is unreliable here"},
    };
    for (const auto& c : cases) {
        const auto result = equinoctial_jacobian::cartesian_to_equinoctial(c.s, kMu);
        ASSERT_FALSE(result.ok()) << c.label;
        // The whole text is compared, including the formatted numbers, so any change of wording or
        // precision in the function has to be repeated here.
        EXPECT_EQ(result.error(), c.text) << c.label;
    }
}

TEST(EquinoctialJacobian, ExactlyCircularOrEquatorialStatesGiveZeroColumns) {
    // r = (1, 0, 0), v = (0, 3, 4), μ = 25: v × h = (25, 0, 0) exactly, so e_vec is exactly zero.
    const auto circular = equinoctial_jacobian::cartesian_to_equinoctial(state({1.0, 0.0, 0.0}, {0.0, 3.0, 4.0}), 25.0);
    ASSERT_TRUE(circular.ok());
    // i exactly 0: the node vector vanishes.
    const auto equatorial =
        equinoctial_jacobian::cartesian_to_equinoctial(state({7000.0, 0.0, 0.0}, {0.0, 8.0, 0.0}), kMu);
    ASSERT_TRUE(equatorial.ok());
    // Columns 1 and 2 are af and ag, columns 3 and 4 chi and psi. Exact zeros are required, since
    // the singular columns are set by convention and not merely small.
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(circular->matrix[r][1], 0.0);
        EXPECT_EQ(circular->matrix[r][2], 0.0);
        EXPECT_EQ(equatorial->matrix[r][3], 0.0);
        EXPECT_EQ(equatorial->matrix[r][4], 0.0);
    }
    // Two zero columns out of six leave rank 4, so the matrix has no inverse at these states.
    EXPECT_EQ(to_eigen(circular->matrix).fullPivLu().rank(), 4);
    EXPECT_EQ(to_eigen(equatorial->matrix).fullPivLu().rank(), 4);
    // The circular state keeps a full mean-longitude column: ∂r/∂L = v/n.
    EXPECT_NE(circular->matrix[0][5] * circular->matrix[0][5] + circular->matrix[1][5] * circular->matrix[1][5], 0.0);
}

TEST(EquinoctialJacobian, NearlyCircularStatesKeepTheirEccentricityPartials) {
    // e ≈ 1e-13: ω is taken as 0 (below 1e-12) but the af and ag columns stay (above 1e-14).
    const double scale = 1.0 + 5e-14;
    // For a tangential velocity e = v²r/μ − 1, here (1 + 5e-14)² − 1 ≈ 1e-13, which falls between
    // the two thresholds.
    const auto result =
        equinoctial_jacobian::cartesian_to_equinoctial(state({1.0, 0.0, 0.0}, {0.0, 3.0 * scale, 4.0 * scale}), 25.0);
    ASSERT_TRUE(result.ok());
    // Sums of squares over the six rows. With a ≈ 1 the partials are of order one, so 0.1 clearly
    // separates a kept column from a zeroed one.
    double af_norm = 0.0, ag_norm = 0.0;
    for (int r = 0; r < 6; ++r) {
        af_norm += result->matrix[r][1] * result->matrix[r][1];
        ag_norm += result->matrix[r][2] * result->matrix[r][2];
    }
    EXPECT_GT(af_norm, 0.1);
    EXPECT_GT(ag_norm, 0.1);
}

}  // namespace test_estimation_equinoctial_jacobian
}  // namespace
}  // namespace velunor::estimation
