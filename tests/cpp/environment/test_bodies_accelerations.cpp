// Solid Earth tides, the zonal and third-body accelerations.
//
// Tides: the coefficient changes against IERS Conventions 2010 eq. 6.6 (step 1, nominal Love
// numbers of table 6.3), written here with trigonometric latitude and longitude and the
// associated Legendre functions times their normalisation; the acceleration against the gradient
// of the degree-2 potential written as a Cartesian solid harmonic, mu R^2 Q(x, y, z) / r^5. Both
// 1e-12 relative.
// Zonal and third-body: against numerical gradients (central differences with one Richardson
// step) of their potentials, and the third body also against the direct difference form.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "environment/acceleration_functions.hpp"
#include "environment/earth_gravity_model.hpp"
#include "environment/solid_tides.hpp"

namespace velunor::bodies {
namespace {
namespace test_bodies_accelerations {

using frames::Matrix3;
using frames::Vector3;

double norm(const Vector3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
Vector3 minus(const Vector3& a, const Vector3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

::testing::AssertionResult relatively_near(const Vector3& actual, const Vector3& expected, double tolerance) {
    // The tolerance scales with the expected vector, so an expected zero vector is matched by
    // exact zeros alone. A NaN in either vector makes the comparison false and is reported as a
    // failure.
    const double scale = norm(expected);
    const double diff = norm(minus(actual, expected));
    if (diff <= tolerance * scale) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ") vs ("
                                         << expected[0] << ", " << expected[1] << ", " << expected[2]
                                         << "): relative difference " << diff / scale;
}

// Gravitational parameters are in km³/s² and lengths in km, which makes the accelerations km/s².
constexpr double kMuEarth = 398600.4415;
constexpr double kRadius = 6378.1363;
constexpr double kMuSun = 132712440041.27942;
constexpr double kMuMoon = 4902.80011845755;

// Takes inertial vectors to the Earth-fixed frame; its transpose takes them back. The small tilt
// keeps the two z axes apart, so confusing the frames or the direction of the rotation changes the
// results.
const Matrix3 kRotation = frames::multiply(frames::rotation_z(-2.1), frames::rotation_x(0.002));
// Inertial positions, about 1.51e8 km away for the Sun and 3.91e5 km for the Moon.
const Vector3 kSun{-1.2e8, 8.5e7, 3.6e7};
const Vector3 kMoon{2.5e5, -2.8e5, -1.1e5};

// ---- solid tides -----------------------------------------------------------------------------

struct Body {
    // Inertial; iers_deltas rotates it before taking latitude and longitude.
    Vector3 position;
    double mu;
};

// IERS Conventions 2010 eq. 6.6 with n = 2: dC2m - i dS2m = k2m/5 sum_j (GMj/GM)(R/rj)^3
// Pbar2m(sin phi_j) exp(-i m lambda_j), Pbar2m = N(2, m) P2m, N(2, m) = sqrt((2 - d0m) 5 (2-m)!/(2+m)!).
SolidTideDeltas iers_deltas(std::initializer_list<Body> bodies) {
    // Indexed by the order m, as are the normalisation factors, the Legendre values and the terms
    // below.
    const double k[] = {0.30190, 0.29830, 0.30102};
    // N(2, m) worked out: sqrt(1 · 5) for m = 0, sqrt(2 · 5 · 1/6) = sqrt(5/3) for m = 1 and
    // sqrt(2 · 5 / 24) = sqrt(5/12) for m = 2.
    const double factor[] = {std::sqrt(5.0), std::sqrt(5.0 / 3.0), std::sqrt(5.0 / 12.0)};
    SolidTideDeltas d;
    for (const Body& body : bodies) {
        // The tide coefficients belong to the Earth-fixed frame, so the body's latitude and
        // longitude must be measured there.
        const Vector3 p = frames::multiply(kRotation, body.position);
        const double r = norm(p);
        const double phi = std::asin(p[2] / r);
        const double lambda = std::atan2(p[1], p[0]);
        const double u = std::sin(phi), c = std::cos(phi);
        // P20, P21 and P22 without the alternating sign (−1)^m that some definitions carry; adding
        // it would flip C21 and S21.
        const double legendre[] = {(3.0 * u * u - 1.0) / 2.0, 3.0 * u * c, 3.0 * c * c};
        // For kMoon this is 0.0123 · (6378.1/391152)³ ≈ 5.3e-8 and for kSun about 2.5e-8, so both
        // bodies contribute visibly to the sums.
        const double scale = (body.mu / kMuEarth) * std::pow(kRadius / r, 3);
        const double term[3] = {k[0] / 5.0 * scale * factor[0] * legendre[0],
                                k[1] / 5.0 * scale * factor[1] * legendre[1],
                                k[2] / 5.0 * scale * factor[2] * legendre[2]};
        d.c20 += term[0];
        // The left side is dC − i dS and the right side carries cos mλ − i sin mλ, so both signs
        // cancel: the cosine goes to C and the sine to S, each positive.
        d.c21 += term[1] * std::cos(lambda);
        d.s21 += term[1] * std::sin(lambda);
        d.c22 += term[2] * std::cos(2.0 * lambda);
        d.s22 += term[2] * std::sin(2.0 * lambda);
    }
    return d;
}

void expect_deltas_near(const SolidTideDeltas& a, const SolidTideDeltas& b, double tolerance) {
    // One scale for all five, the root of their summed squares. A nearly vanishing coefficient is
    // then judged against the size of the whole tide and not against its own roundoff.
    const double scale = std::hypot(std::hypot(b.c20, b.c21), std::hypot(std::hypot(b.s21, b.c22), b.s22));
    EXPECT_NEAR(a.c20, b.c20, tolerance * scale);
    EXPECT_NEAR(a.c21, b.c21, tolerance * scale);
    EXPECT_NEAR(a.s21, b.s21, tolerance * scale);
    EXPECT_NEAR(a.c22, b.c22, tolerance * scale);
    EXPECT_NEAR(a.s22, b.s22, tolerance * scale);
}

TEST(SolidTides, CoefficientChangesFollowIersEquation66) {
    // The last Moon is almost in the equatorial plane, sin φ ≈ 2.6e-6, which makes its order-1
    // terms tiny beside the others.
    const Vector3 moons[] = {kMoon, {-3.0e5, 1.0e5, 2.0e5}, {3.9e5, 0.0, 1.0}};
    for (const Vector3& moon : moons) {
        const SolidTideDeltas actual =
            solid_tide_coefficient_deltas(kSun, moon, kRotation, kRadius, kMuEarth, kMuSun, kMuMoon);
        expect_deltas_near(actual, iers_deltas({{kSun, kMuSun}, {moon, kMuMoon}}), 1e-12);
        // A zero parameter for the Sun must leave the Moon's share alone, which also shows that
        // the two contributions simply add.
        expect_deltas_near(solid_tide_coefficient_deltas(kSun, moon, kRotation, kRadius, kMuEarth, 0.0, kMuMoon),
                           iers_deltas({{moon, kMuMoon}}), 1e-12);
    }
}

// A body at the origin has no direction and would divide by a zero distance; it has to contribute
// exactly nothing.
TEST(SolidTides, DegenerateBodies) {
    const Vector3 origin{0.0, 0.0, 0.0};
    const SolidTideDeltas none =
        solid_tide_coefficient_deltas(origin, origin, kRotation, kRadius, kMuEarth, kMuSun, kMuMoon);
    EXPECT_EQ(none.c20, 0.0);
    EXPECT_EQ(none.c21, 0.0);
    EXPECT_EQ(none.s21, 0.0);
    EXPECT_EQ(none.c22, 0.0);
    EXPECT_EQ(none.s22, 0.0);
    // A body on the polar axis changes only C20.
    const SolidTideDeltas polar = solid_tide_coefficient_deltas({0.0, 0.0, -3.8e5}, origin, frames::kIdentity3,
                                                                kRadius, kMuEarth, kMuMoon, kMuMoon);
    // At either pole sin²φ = 1, so P20 = (3 − 1)/2 = 1 and C20 grows even for negative z, while
    // P21 and P22 carry a factor cos φ = 0. The identity rotation keeps x and y exactly zero.
    EXPECT_GT(polar.c20, 0.0);
    EXPECT_EQ(polar.c21, 0.0);
    EXPECT_EQ(polar.s21, 0.0);
    EXPECT_EQ(polar.c22, 0.0);
    EXPECT_EQ(polar.s22, 0.0);
}

// Gradient of dV = mu R^2 Q / r^5 with the quadratic form
// Q = dC20 sqrt5/2 (3z^2 - r^2) + sqrt15 z (dC21 x + dS21 y) + sqrt15/2 (dC22 (x^2 - y^2) + 2 dS22 x y),
// which is (R/r)^2 (mu/r) sum_m Pbar2m (dC2m cos m lambda + dS2m sin m lambda) in Cartesian form.
Vector3 degree2_gradient(const Vector3& p, const SolidTideDeltas& d) {
    const double x = p[0], y = p[1], z = p[2];
    const double s5 = std::sqrt(5.0), s15 = std::sqrt(15.0);
    const double r2 = x * x + y * y + z * z;
    // The numerator is kept as a polynomial in x, y and z, so no longitude is needed and points
    // near the polar axis lose no accuracy.
    const double q = d.c20 * s5 / 2.0 * (3.0 * z * z - r2) + s15 * z * (d.c21 * x + d.s21 * y) +
                     s15 / 2.0 * (d.c22 * (x * x - y * y) + 2.0 * d.s22 * x * y);
    // Since 3z² − r² equals 2z² − x² − y², the C20 term differentiates to −√5 x, −√5 y and 2√5 z.
    const Vector3 grad_q{-s5 * d.c20 * x + s15 * z * d.c21 + s15 * (d.c22 * x + d.s22 * y),
                         -s5 * d.c20 * y + s15 * z * d.s21 + s15 * (d.s22 * x - d.c22 * y),
                         2.0 * s5 * d.c20 * z + s15 * (d.c21 * x + d.s21 * y)};
    const double r5 = r2 * r2 * std::sqrt(r2);
    const double k = kMuEarth * kRadius * kRadius;
    // Product rule: the gradient of Q/r⁵ is ∇Q/r⁵ − 5Q·p/r⁷, with r5 · r2 standing for r⁷. The
    // point must not be the origin.
    return {k * (grad_q[0] / r5 - 5.0 * q * x / (r5 * r2)), k * (grad_q[1] / r5 - 5.0 * q * y / (r5 * r2)),
            k * (grad_q[2] / r5 - 5.0 * q * z / (r5 * r2))};
}

TEST(SolidTides, AccelerationIsTheGradientOfTheDegree2Potential) {
    // All five coefficients are nonzero and of mixed sign, so each term of the gradient is
    // exercised; the raised set adds the values that the Sun and Moon really produce.
    const SolidTideDeltas mixed{3.1e-8, -1.2e-9, 2.4e-9, 1.7e-8, -0.9e-8};
    const SolidTideDeltas raised =
        solid_tide_coefficient_deltas(kSun, kMoon, kRotation, kRadius, kMuEarth, kMuSun, kMuMoon);
    // Low, near-polar, medium and geostationary distances, from about 6700 to 42164 km, to test
    // the fall-off with radius as well as direction.
    const Vector3 satellites[] = {{6778.0, 0.0, 0.0},      {-4000.0, 3000.0, 4500.0}, {100.0, -50.0, 7000.0},
                                  {26000.0, 9000.0, -12000.0}, {0.0, 42164.0, 0.0}};
    for (const SolidTideDeltas& d : {mixed, raised}) {
        for (const Vector3& inertial : satellites) {
            const Vector3 body = frames::multiply(kRotation, inertial);
            // The gradient is taken in Earth-fixed axes, but the function takes an Earth-fixed
            // position and returns an inertial acceleration, so the reference is rotated back by
            // the transpose before comparing.
            const Vector3 expected = frames::multiply_transposed(kRotation, degree2_gradient(body, d));
            const Vector3 actual = solid_tide_acceleration(body, kRotation, kRadius, kMuEarth, d);
            EXPECT_TRUE(relatively_near(actual, expected, 1e-12));
        }
    }
}

TEST(SolidTides, PolarAxisAndOrigin) {
    const SolidTideDeltas d{3.1e-8, -1.2e-9, 2.4e-9, 1.7e-8, -0.9e-8};
    const Vector3 polar =
        solid_tide_acceleration({0.0, 0.0, 7000.0}, frames::kIdentity3, kRadius, kMuEarth, d);
    EXPECT_EQ(polar[0], 0.0);
    EXPECT_EQ(polar[1], 0.0);
    EXPECT_TRUE(relatively_near(polar, degree2_gradient({0.0, 0.0, 7000.0}, {d.c20, 0.0, 0.0, 0.0, 0.0}), 1e-12));
    // The origin returns zero instead of dividing by a zero radius.
    EXPECT_EQ(solid_tide_acceleration({0.0, 0.0, 0.0}, kRotation, kRadius, kMuEarth, d), (Vector3{0.0, 0.0, 0.0}));
}

TEST(SolidTides, ModelFunctionUsesTheRecordsRadiusAndMu) {
    const Vector3 r{-5000.0, 4000.0, 2500.0};
    for (const EarthGravityModel model : {EarthGravityModel::EGM96, EarthGravityModel::WGS84}) {
        // Radius and mu both come from this record and not from the constants above, so a wrapper
        // that used one fixed pair for every model would be caught.
        const EarthModel& record = earth_model(model);
        const SolidTideDeltas d = solid_tide_coefficient_deltas(kSun, kMoon, kRotation, record.equatorial_radius,
                                                                record.mu, kMuSun, kMuMoon);
        // Exact equality holds because the wrapper must run the same steps on the same numbers:
        // rotate the position, raise the coefficients, then evaluate the acceleration.
        EXPECT_EQ(solid_earth_tide_acceleration(r, kSun, kMoon, kRotation, model, kMuSun, kMuMoon),
                  solid_tide_acceleration(frames::multiply(kRotation, r), kRotation, record.equatorial_radius,
                                          record.mu, d));
    }
    EXPECT_EQ(solid_earth_tide_acceleration({0.0, 0.0, 0.0}, kSun, kMoon, kRotation, EarthGravityModel::EGM2008,
                                            kMuSun, kMuMoon),
              (Vector3{0.0, 0.0, 0.0}));
}

// ---- zonal and third body ---------------------------------------------------------------------

// Numerical gradient: central differences at steps h and h/2 combined by one Richardson step.
Vector3 numerical_gradient(const std::function<double(const Vector3&)>& potential, const Vector3& p, double h) {
    Vector3 out{};
    for (int i = 0; i < 3; ++i) {
        auto central = [&](double step) {
            Vector3 plus = p, minus_ = p;
            plus[i] += step;
            minus_[i] -= step;
            return (potential(plus) - potential(minus_)) / (2.0 * step);
        };
        const double coarse = central(h), fine = central(h / 2.0);
        // A central difference is off by about c·h², so coarse = g + c·h² and fine = g + c·h²/4.
        // Adding a third of their difference removes c·h²/4 and leaves an error of order h⁴.
        out[i] = fine + (fine - coarse) / 3.0;
    }
    return out;
}

// The zonal part of the geopotential, -mu/r sum_n Jn (R/r)^n Pn(z/r), in long double.
double zonal_potential(const Vector3& p, double mu, double j2, double j3, double j4, double re) {
    // Where long double is wider than double, the extra digits keep roundoff in the polynomials
    // from being magnified when nearby values are subtracted. The point-mass term is left out for
    // the same reason.
    const long double x = p[0], y = p[1], z = p[2];
    const long double r = std::sqrt(x * x + y * y + z * z);
    const long double u = z / r, q = re / r;
    const long double p2 = (3 * u * u - 1) / 2, p3 = (5 * u * u * u - 3 * u) / 2,
                      p4 = (35 * u * u * u * u - 30 * u * u + 3) / 8;
    // The acceleration is the plus gradient of this function. On the equator P2 = −1/2, so a
    // positive J2 gives a positive term falling as 1/r³, an added inward pull.
    return static_cast<double>(-mu / r * (j2 * q * q * p2 + j3 * q * q * q * p3 + j4 * q * q * q * q * p4));
}

TEST(ZonalAcceleration, MatchesTheGradientOfTheZonalPotential) {
    // Unnormalised coefficients, as the plain Legendre polynomials of the potential require.
    const double j2 = 0.00108262668355315, j3 = -2.53265648533224e-06, j4 = -1.619621591367e-06;
    const Vector3 positions[] = {{6778.0, 0.0, 0.0},   {3000.0, -4000.0, 5000.0}, {-2000.0, 1000.0, -6600.0},
                                 {20000.0, 15000.0, 8000.0}, {100.0, 0.0, 7100.0}};
    // J2 is about 430 times J3 and sets the scale of the combined case. Running J3 and J4 alone
    // holds each of them to 1e-8 of its own effect.
    for (const auto& [a2, a3, a4] : {std::tuple{j2, j3, j4}, std::tuple{0.0, j3, 0.0}, std::tuple{0.0, 0.0, j4}}) {
        for (const Vector3& p : positions) {
            // The zonal function includes the central attraction, so that is subtracted first.
            // What remains carries the roundoff of the much larger point-mass pull, which the
            // tolerance of 1e-8 has to absorb.
            const Vector3 perturbation =
                minus(acceleration_zonal(p, kMuEarth, a2, a3, a4, kRadius), acceleration_point_mass(p, kMuEarth));
            const Vector3 expected = numerical_gradient(
                [&](const Vector3& q) { return zonal_potential(q, kMuEarth, a2, a3, a4, kRadius); }, p, 1.0);
            EXPECT_TRUE(relatively_near(perturbation, expected, 1e-8)) << a2 << " " << a3 << " " << a4;
        }
    }
}

TEST(ZonalAcceleration, SpecialCases) {
    const Vector3 p{5000.0, -2000.0, 4000.0};
    // With zero coefficients the result must equal the point-mass acceleration to the last bit.
    EXPECT_EQ(acceleration_zonal(p, kMuEarth, 0.0, 0.0, 0.0, kRadius), acceleration_point_mass(p, kMuEarth));
    EXPECT_EQ(acceleration_zonal({0.0, 0.0, 0.0}, kMuEarth, 1e-3, 1e-6, 1e-6, kRadius), (Vector3{0.0, 0.0, 0.0}));
    EXPECT_EQ(acceleration_point_mass({0.0, 0.0, 0.0}, kMuEarth), (Vector3{0.0, 0.0, 0.0}));
    // On the equator only J3 pulls out of the plane.
    const Vector3 equator{7000.0, 1000.0, 0.0};
    // The even terms are symmetric about the equator, so their z component is exactly zero there.
    // J3 contributes 3/2 · mu · J3 · R³/r⁵, which points south for a negative J3.
    EXPECT_EQ(acceleration_zonal(equator, kMuEarth, 1.08e-3, 0.0, -1.6e-6, kRadius)[2], 0.0);
    EXPECT_NE(acceleration_zonal(equator, kMuEarth, 1.08e-3, -2.5e-6, -1.6e-6, kRadius)[2], 0.0);
}

TEST(ThirdBodyAcceleration, MatchesTheDirectFormAndTheGradientOfThePerturbingPotential) {
    const Vector3 satellites[] = {{6778.0, 0.0, 0.0}, {-4000.0, 3000.0, 4500.0}, {0.0, 42164.0, 100.0}};
    for (const auto& [body, mu] : {std::pair{kMoon, kMuMoon}, std::pair{kSun, kMuSun}}) {
        const double s = norm(body);
        for (const Vector3& r : satellites) {
            const Vector3 d = minus(r, body);
            const double dn = norm(d);
            // The pull on the satellite minus the pull on the Earth's centre. The two nearly
            // cancel: for the Sun and a 6778 km orbit s/|r| is about 22000, so the tolerance below
            // becomes 2.2e-9, against 5.8e-12 for the Moon.
            const Vector3 direct{-mu * (d[0] / (dn * dn * dn) + body[0] / (s * s * s)),
                                 -mu * (d[1] / (dn * dn * dn) + body[1] / (s * s * s)),
                                 -mu * (d[2] / (dn * dn * dn) + body[2] / (s * s * s))};
            const Vector3 actual = acceleration_third_body(r, body, mu);
            // The direct form loses about |s|/|r| of its digits to cancellation.
            EXPECT_TRUE(relatively_near(actual, direct, 1e-15 * s / norm(r) * 100.0));
            // R = mu (1/|s - r| - 1/|s| - r.s/|s|^3): constant and linear terms keep the
            // difference quotients well conditioned.
            const Vector3 expected = numerical_gradient(
                [&](const Vector3& q) {
                    // After the constant and linear terms cancel, a share of about (|r|/s)² of
                    // mu/s is left, only 2e-9 for the Sun in low orbit. The subtraction is
                    // therefore done in long double and narrowed to double at the end.
                    const long double dx = body[0] - q[0], dy = body[1] - q[1], dz = body[2] - q[2];
                    const long double dist = std::sqrt(dx * dx + dy * dy + dz * dz);
                    const long double dot = static_cast<long double>(q[0]) * body[0] +
                                            static_cast<long double>(q[1]) * body[1] +
                                            static_cast<long double>(q[2]) * body[2];
                    const long double s3 = static_cast<long double>(s) * s * s;
                    return static_cast<double>(mu * (1.0L / dist - 1.0L / s - dot / s3));
                },
                r, 10.0);
            EXPECT_TRUE(relatively_near(actual, expected, 1e-6));
        }
    }
}

TEST(ThirdBodyAcceleration, CoincidentAndCentralBodies) {
    // A satellite at the body's own position, and in the next check a body at the origin, would
    // each divide by zero; both return zero by convention.
    EXPECT_EQ(acceleration_third_body(kMoon, kMoon, kMuMoon), (Vector3{0.0, 0.0, 0.0}));
    EXPECT_EQ(acceleration_third_body({7000.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, kMuMoon), (Vector3{0.0, 0.0, 0.0}));
    // Zero here is the true value: at the Earth's centre the direct and indirect pulls are equal
    // and opposite.
    EXPECT_EQ(acceleration_third_body({0.0, 0.0, 0.0}, kMoon, kMuMoon), (Vector3{0.0, 0.0, 0.0}));
}

}  // namespace test_bodies_accelerations
}  // namespace
}  // namespace velunor::bodies
