// The probability-of-collision cores: the error function, Foster's encounter-plane Pc against the
// Omitron case 1 of Alfano's published test set (the NASA CARA PcCircle unit-test values), its
// degenerate geometries and refusals, the Monte Carlo streams and Wilson interval, and the
// covariance-scale sweep grid.
#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "elements/cartesian.hpp"
#include "elements/covariance_matrix.hpp"
#include "events/collision_probability/foster.hpp"
#include "events/collision_probability/monte_carlo.hpp"
#include "events/collision_probability/sensitivity.hpp"

namespace velunor::events::probability_of_collision {
namespace {
namespace test_events_collision_probability {

using elements::CartesianState;
using elements::CartesianVector;
using estimation::CovarianceMatrix;
using estimation::CovarianceType;
using time::ModifiedJulianDate;
using time::TimeSystem;

// NaN compares unequal to everything, itself included, so the tests check for it with isnan or
// through the refusal text, not by comparing values.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Omitron case 1: ECI positions [km], velocities [km/s] and position covariances [km²].
const Vec3 kR1{378.39559, 4305.721887, 5752.767554};
const Vec3 kV1{2.360800244, 5.580331936, -4.322349039};
const Vec3 kR2{374.5180598, 4307.560983, 5751.130418};
const Vec3 kV2{-5.388125081, -3.946827739, 3.322820358};
// Both matrices are symmetric, so the nine entries read the same row by row or column by column.
// An edit to an off-diagonal entry has to be made to its mirror too: index 1 with 3, 2 with 6, 5
// with 7.
const Mat3 kC1{44.5757544811362,  81.6751751052616,  -67.8687662707124, 81.6751751052616, 158.453402956163,
               -128.616921644857, -67.8687662707124, -128.616921644857, 105.490542562701};
const Mat3 kC2{2.31067077720423,  1.69905293875632,  -1.4170164577661, 1.69905293875632, 1.24957388457206,
               -1.04174164279599, -1.4170164577661, -1.04174164279599, 0.869260558223714};

// The order of the arguments sets the sign: minus(kR2, kR1) is object 2 as seen from object 1, and
// the velocities must be subtracted the same way round.
Vec3 minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
// Adding the two covariances entry by entry gives the covariance of the relative position when the
// two objects' errors are independent.
Mat3 sum(const Mat3& a, const Mat3& b) {
    Mat3 out{};
    for (int i = 0; i < 9; ++i) out[i] = a[i] + b[i];
    return out;
}

// The allowance has an absolute and a relative part. Near z = 1e-8, where erf is about 1.13e-8,
// the fixed 2e-16 dominates; at |z| of 5.5 and above, where erf is close to ±1, the relative part
// allows about 4e-15.
TEST(CollisionProbability, ErrorFunctionMatchesTheLibm) {
    for (double z : {-7.0, -5.5, -2.0, -0.3, 1e-8, 0.01, 0.5, 1.0, 2.5, 4.0, 5.9, 6.0}) {
        EXPECT_NEAR(erf(z), std::erf(z), 2e-16 + 4e-15 * std::fabs(std::erf(z))) << z;
    }
    // Neither of these can be an equality check: NaN is unequal to itself, and -0.0 == 0.0 holds,
    // so a lost sign on zero would pass unnoticed.
    EXPECT_TRUE(std::isnan(erf(kNaN)));
    EXPECT_TRUE(std::signbit(erf(-0.0)));
}

// The three expected values check each other. The full square has side 2R and area 4R² against the
// disc's πR², and with a density that is nearly flat over so small a target the ratio should be
// near 4/π = 1.273: 3.4453e-5 / 2.7060e-5 = 1.273. The square of equal area lands almost on the
// disc's value.
TEST(CollisionProbability, OmitronCaseOneForEveryShape) {
    const Vec3 r = minus(kR2, kR1);
    const Vec3 v = minus(kV2, kV1);
    const Mat3 c = sum(kC1, kC2);
    // The tolerance is a fraction of the expected value, because an absolute one that suits
    // ordinary numbers would accept anything at 1e-5. The circle is held to 1e-6 and the squares
    // to 1e-3.
    struct Case {
        HBRShape shape;
        double expected;
        double relative;
    };
    for (const Case& k : {Case{HBRShape::Circle, 2.706023476569787e-5, 1e-6},
                          Case{HBRShape::Square, 3.44534649703584e-5, 1e-3},
                          Case{HBRShape::SquareEquivalentArea, 2.70601573490111e-5, 1e-3}}) {
        // The radius is in kilometres like the positions, so 0.020 is 20 m.
        auto pc = foster_pc(r, v, c, 0.020, k.shape);
        // ASSERT rather than EXPECT, since the lines below read the value and must not run when
        // there is only an error.
        ASSERT_TRUE(pc.ok()) << pc.error();
        EXPECT_NEAR(pc->probability, k.expected, k.expected * k.relative) << static_cast<int>(k.shape);
        EXPECT_FALSE(pc->remediated);
    }
}

// Each block picks a geometry where a step of the projection or integration loses its usual
// footing, and where the answer is known in closed form, by a bound, or by the remediated flag.
TEST(CollisionProbability, DegenerateGeometries) {
    const Mat3 unit{1e-2, 0, 0, 0, 1e-2, 0, 0, 0, 1e-2};
    // On the velocity line: the plane axes come from a reference vector and the mean is the origin,
    // so the disc probability is 1 − exp(−R² / (2σ²)) for an isotropic covariance.
    auto centred = foster_pc({0, 0, 0}, {0, 0, 7}, unit, 0.05, HBRShape::Circle);
    ASSERT_TRUE(centred.ok());
    // With R = 0.05 and σ² = 0.01 the exponent is 0.0025 / 0.02 = 0.125, so the expected value is
    // 1 − exp(−0.125), about 0.1175.
    EXPECT_NEAR(centred->probability, 1.0 - std::exp(-0.05 * 0.05 / (2 * 1e-2)), 1e-12);

    // A zero covariance projects to two zero eigenvalues: floored and flagged, not refused.
    auto zero = foster_pc({0.001, 0, 0}, {0, 7, 0}, Mat3{}, 0.02, HBRShape::Square);
    ASSERT_TRUE(zero.ok());
    EXPECT_TRUE(zero->remediated);
    // With no spread the outcome is decided by the miss alone: 0.001 km lies inside the 0.02 km
    // half-side, so all the mass falls within the square.
    EXPECT_EQ(zero->probability, 1.0);
    EXPECT_TRUE(foster_pc({0.001, 0, 0}, {0, 7, 0}, Mat3{}, 0.02, HBRShape::Circle)->remediated);

    // One negative eigenvalue in the encounter plane (x, z here) is flagged too.
    auto negative = foster_pc({0.1, 0, 0}, {0, 7, 0}, Mat3{1e-2, 0, 0, 0, 1e-2, 0, 0, 0, -1e-4}, 0.02,
                              HBRShape::Circle);
    ASSERT_TRUE(negative.ok());
    EXPECT_TRUE(negative->remediated);

    // A radius far beyond miss and spread is clamped to exactly 1.
    auto huge = foster_pc({0.01, 0, 0}, {0, 7, 0}, unit, 50.0, HBRShape::Square);
    ASSERT_TRUE(huge.ok());
    // The spread is 0.1 km per axis, so the 50 km half-side reaches about 500 sigma. Rounding in
    // the integration must not leave the result a hair above or below 1, hence the exact
    // comparison.
    EXPECT_EQ(huge->probability, 1.0);

    // The square holds the disc.
    const Vec3 r = minus(kR2, kR1);
    const Vec3 v = minus(kV2, kV1);
    // The radii run from 5 m to 300 m, so the ordering is checked for small and large targets
    // against the same miss and covariance.
    for (double radius : {0.005, 0.02, 0.3}) {
        EXPECT_GE(foster_pc(r, v, sum(kC1, kC2), radius, HBRShape::Square)->probability,
                  foster_pc(r, v, sum(kC1, kC2), radius, HBRShape::Circle)->probability);
    }
}

TEST(CollisionProbability, FosterRefusals) {
    const Mat3 unit{1, 0, 0, 0, 1, 0, 0, 0, 1};
    struct Case {
        Vec3 r;
        Vec3 v;
        Mat3 c;
        double radius;
        const char* message;
    };
    // Each row starts from one acceptable input (miss 1 km along x, 7 km/s along y, unit
    // covariance, radius 0.02) and spoils a single value, so the message can be traced to that
    // value. NaN needs its own row for the radius, because a plain "radius <= 0" is false for it.
    const Case cases[] = {
        {{1, 0, 0}, {0, 7, 0}, unit, 0.0, "hard-body radius must be a positive finite number"},
        {{1, 0, 0}, {0, 7, 0}, unit, kInf, "hard-body radius must be a positive finite number"},
        {{1, 0, 0}, {0, 7, 0}, unit, kNaN, "hard-body radius must be a positive finite number"},
        {{kNaN, 0, 0}, {0, 7, 0}, unit, 0.02, "relative state contains non-finite components"},
        {{1, 0, 0}, {0, kInf, 0}, unit, 0.02, "relative state contains non-finite components"},
        {{1, 0, 0}, {0, 7, 0}, Mat3{1, 0, 0, 0, kNaN, 0, 0, 0, 1}, 0.02,
         "combined covariance contains non-finite components"},
        {{1, 0, 0}, {0, 5e-10, 0}, unit, 0.02, "relative velocity magnitude is zero \u2014 encounter plane undefined"},
    };
    for (const Case& k : cases) {
        auto pc = foster_pc(k.r, k.v, k.c, k.radius, HBRShape::Circle);
        ASSERT_FALSE(pc.ok()) << k.message;
        EXPECT_EQ(pc.error(), k.message);
    }
    // Together with the 5e-10 row above, this brackets the speed below which the encounter plane
    // counts as undefined: 5e-10 km/s is refused and 2e-9 km/s is accepted. The limit is therefore
    // a small positive number, not exact zero.
    EXPECT_TRUE(foster_pc({1, 0, 0}, {0, 2e-9, 0}, unit, 0.02, HBRShape::Circle).ok());
}

// A state on the x axis at 7000 km, moving along y at 7.5 km/s. Tests shift the epoch, frame,
// position or velocity of a second copy, so whatever they leave alone is identical in both states
// and cancels in the difference.
CartesianState state(ModifiedJulianDate epoch, core::ReferenceFrame frame = core::ReferenceFrame::J2000) {
    return CartesianState{epoch, CartesianVector{{7000, 0, 0}}, CartesianVector{{0, 7.5, 0}}, std::nullopt, frame};
}

// The first state, the second covariance's size and the second radius stay valid throughout; each
// row changes one of the remaining inputs. The radii here are in metres, unlike the kilometres
// foster_pc takes.
TEST(CollisionProbability, SharedInputChecksInOrder) {
    const ModifiedJulianDate t{60000, 0, TimeSystem::UTC};
    const auto inertial = CovarianceType{static_cast<std::uint8_t>(core::ReferenceFrame::J2000)};
    const auto relative = CovarianceType::relative();
    struct Case {
        CartesianState b;
        std::size_t n_a;
        CovarianceType type_b;
        double hbr_a;
        std::string message;
    };
    const std::string mixed_systems =
        "ModifiedJulianDate subtraction across time systems requires the EOP / leap-second tables to be loaded "
        "and to cover the epoch; use `difference` to recover from the missing-EOP case, or load the tables "
        "before subtracting mixed-system epochs";
    // The two 2 ms rows lie on either side of t. The second is stored as the previous day with
    // 86,400 s less 2 ms, so the difference has to carry across the day boundary, and both report
    // the same positive 2e-3.
    const Case cases[] = {
        {state(t, core::ReferenceFrame::TEME), 6, inertial, 10,
         "states must share a reference frame; got J2000 and TEME"},
        {state({60000, 2'000'000, TimeSystem::UTC}), 6, inertial, 10,
         "states must be at the same epoch; differ by 2e-3 seconds"},
        {state({59999, 86'400'000'000'000 - 2'000'000, TimeSystem::UTC}), 6, inertial, 10,
         "states must be at the same epoch; differ by 2e-3 seconds"},
        {state({60001, 0, TimeSystem::UTC}), 6, inertial, 10,
         "states must be at the same epoch; differ by 8.64e4 seconds"},
        // A UT1 epoch no Earth-orientation table covers: the difference has no result.
        {state({300000, 0, TimeSystem::UT1}), 6, inertial, 10, mixed_systems},
        {state(t), 3, inertial, 10, "covariance matrices must be at least 6x6; got 3x3 and 6x6"},
        {state(t), 6, relative, 10, "covariance matrices must be CovarianceType::Inertial"},
        {state(t), 6, inertial, 0, "hard-body radii must be positive finite numbers (meters)"},
        {state(t), 6, inertial, kNaN, "hard-body radii must be positive finite numbers (meters)"},
    };
    for (const Case& k : cases) {
        // n_a and 6 are the matrix sizes, so the undersized row reads "3x3 and 6x6" in the order
        // of the arguments.
        auto checked = validate_encounter_inputs(state(t), k.b, k.n_a, inertial, 6, k.type_b, k.hbr_a, 10);
        ASSERT_FALSE(checked.ok()) << k.message;
        EXPECT_EQ(checked.error(), k.message);
    }
    // The accepting side of two limits. An epoch gap of 1 ms passes where 2 ms was refused, and
    // 5e-324, the smallest positive double, passes where 0 was refused, so the radius check is
    // strictly "greater than zero" with no minimum size.
    EXPECT_TRUE(validate_encounter_inputs(state(t), state({60000, 1'000'000, TimeSystem::UTC}), 6, inertial, 6,
                                          inertial, 5e-324, 10)
                    .ok());
}

// The form is the shortest digits with one digit before the point, then a bare exponent with no
// plus sign or padding: 86400 gives "8.64e4", where printf's %e would give "8.640000e+04". The
// epoch messages checked above contain numbers in this form, so a change here changes those texts
// too.
TEST(CollisionProbability, ExponentForm) {
    const std::pair<double, const char*> cases[] = {{0.002, "2e-3"},   {1.5, "1.5e0"},  {86400.0, "8.64e4"},
                                                    {0.000125, "1.25e-4"}, {0.0, "0e0"}, {1e-300, "1e-300"},
                                                    {kNaN, "NaN"},      {-kInf, "-inf"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(float_exponent(value), text);
}

// chunk_seed(seed, k) must equal the output the generator gives on its call number k, counting
// from 0. That lets a chunk be seeded from its index alone. The generator keeps its state between
// iterations, so k has to rise in steps of one from 0.
TEST(CollisionProbability, ChunkSeedsAreTheGeneratorsOutputs) {
    SplitMix64 generator{0x5EEDCA5E0DDBA115ULL};
    for (std::uint64_t k = 0; k < 5; ++k) EXPECT_EQ(chunk_seed(0x5EEDCA5E0DDBA115ULL, k), generator.next());
    // The published first output of SplitMix64 seeded with 0.
    EXPECT_EQ(SplitMix64{0}.next(), 0xE220A8397B1DCDAFULL);
}

// Index 7 * i is the diagonal of a 6x6 matrix stored flat (6 * i + i). Entries 0 to 2 are position
// variances in km², 3 to 5 velocity variances; everything else stays zero.
Mat6 diagonal6(double position, double velocity) {
    Mat6 m{};
    for (int i = 0; i < 6; ++i) m[7 * i] = i < 3 ? position : velocity;
    return m;
}

// The two states are 50 m apart with a relative velocity of (0, −7.5, 7.5) km/s, which is a valid
// encounter, so each refusal comes from the settings, covariances or radius in its row.
TEST(CollisionProbability, MonteCarloRefusals) {
    const ModifiedJulianDate t{60000, 0, TimeSystem::UTC};
    const CartesianState a = state(t);
    CartesianState b = state(t);
    b.position.inner[0] += 0.05;
    b.velocity->inner = {0, 0, 7.5};
    const Mat6 cov = diagonal6(1e-2, 1e-8);
    struct Case {
        MonteCarloPcSettings settings;
        Mat6 cov_a;
        Mat6 cov_b;
        double radius;
        std::string message;
    };
    // The counts sit one step outside each limit: 999 against a minimum of 1000, and the maximum
    // plus one for each motion model. The maxima are expressed through the constants, but the
    // expected texts spell the numbers out, so changing a constant means changing its text.
    MonteCarloPcSettings few;
    few.samples = 999;
    MonteCarloPcSettings too_many;
    too_many.samples = kMaxLinearRelativeSamples + 1;
    MonteCarloPcSettings too_many_two_body;
    too_many_two_body.motion = PcSampleMotion::TwoBody;
    too_many_two_body.samples = kMaxTwoBodySamples + 1;
    MonteCarloPcSettings certain;
    // The interval is open: a level of exactly 1 would call for an infinite normal quantile.
    certain.confidence_level = 1.0;
    MonteCarloPcSettings no_window;
    no_window.motion = PcSampleMotion::TwoBody;
    no_window.half_window = {};
    MonteCarloPcSettings two_body;
    two_body.motion = PcSampleMotion::TwoBody;
    // Correlations of 0.9, 0.9 and -0.9 between x, y and z: each within ±1, the whole indefinite.
    Mat6 indefinite = diagonal6(1e-2, 1e-8);
    // Indices 6 and 1 are the x-y pair, 13 and 8 the y-z pair, 12 and 2 the x-z pair. The product
    // of the three correlations is negative, which puts the smallest eigenvalue of the correlation
    // matrix at 1 − 2 · 0.9 = −0.8. Times the variance of 1e-2 that is −8e-3 km², the figure in
    // the expected messages.
    indefinite[6] = indefinite[1] = 0.9e-2;
    indefinite[13] = indefinite[8] = 0.9e-2;
    indefinite[12] = indefinite[2] = -0.9e-2;
    Mat6 negative_z = diagonal6(1e-2, 1e-8);
    negative_z[14] = -1e-6;
    Mat6 correlation_two = diagonal6(1e-2, 1e-8);
    // The correlation is the covariance over the product of the sigmas: 2e-2 / (0.1 · 0.1) = 2.
    correlation_two[6] = correlation_two[1] = 2e-2;
    // An empty settings entry means the defaults, which select LinearRelative, as the too_many
    // row's message shows. The rows that concern velocity variances use two_body.
    const Case cases[] = {
        {few, cov, cov, 0.02, "Monte Carlo Pc requires at least 1000 samples; got 999"},
        {too_many, cov, cov, 0.02,
         "Monte Carlo Pc accepts at most 2147483648 samples (settings.samples) with the LinearRelative motion "
         "model; got 2147483649"},
        {too_many_two_body, cov, cov, 0.02,
         "Monte Carlo Pc accepts at most 16777216 samples (settings.samples) with the TwoBody motion model; got "
         "16777217"},
        {certain, cov, cov, 0.02, "confidence_level must be in (0, 1); got 1"},
        {no_window, cov, cov, 0.02, "half_window must be positive for the TwoBody motion model"},
        {{}, cov, cov, kInf, "combined hard-body radius must be a positive finite number"},
        {{}, diagonal6(0.0, 1e-8), diagonal6(0.0, 1e-8), 0.02,
         "combined position covariance must be positive-definite"},
        // Clearly indefinite: far outside the rounding slack, and refused by name before the sum
        // or the per-object factorisation.
        {{}, indefinite, diagonal6(0.0, 1e-8), 0.02,
         "cov_a is not a covariance: its position block has a negative eigenvalue (-8e-3 km^2)"},
        {two_body, indefinite, cov, 0.02,
         "cov_a is not a covariance: its position block has a negative eigenvalue (-8e-3 km^2)"},
        {two_body, cov, indefinite, 0.02,
         "cov_b is not a covariance: its position block has a negative eigenvalue (-8e-3 km^2)"},
        // What no covariance holds is refused by name before anything is summed or factored.
        {{}, negative_z, cov, 0.02, "cov_a is not a covariance: the variance of z is negative (-1e-6)"},
        {{}, cov, correlation_two, 0.02, "cov_b is not a covariance: the correlation of x and y is 2.0, beyond ±1"},
        {two_body, cov, diagonal6(1e-2, -1e-8), 0.02,
         "cov_b is not a covariance: the variance of vx is negative (-1e-8)"},
        {two_body, diagonal6(1e-2, -1e-8), cov, 0.02,
         "cov_a is not a covariance: the variance of vx is negative (-1e-8)"},
    };
    for (const Case& k : cases) {
        auto result = monte_carlo_probability_of_collision(a, b, k.cov_a, k.cov_b, k.radius, k.settings);
        ASSERT_FALSE(result.ok()) << k.message;
        EXPECT_EQ(result.error(), k.message);
    }
    // Non-finite values, refused with the analytic method's texts by both models (a NaN sample
    // never hits, so these came back as a confident 0).
    CartesianState nan_position = b;
    nan_position.position.inner[1] = kNaN;
    CartesianState infinite_velocity = a;
    infinite_velocity.velocity->inner[2] = kInf;
    Mat6 nan_covariance = cov;
    // Entry 7 is the variance of y and entry 2 below is an x-z covariance, so the check is
    // exercised both on and off the diagonal of the position block.
    nan_covariance[7] = kNaN;
    Mat6 infinite_covariance = cov;
    infinite_covariance[2] = kInf;
    struct NonFinite {
        CartesianState a;
        CartesianState b;
        Mat6 cov_a;
        Mat6 cov_b;
        const char* message;
    };
    // In the last row each variance of 1e308 is finite, but their sum of 2e308 exceeds the largest
    // double, about 1.8e308. Checking the two inputs separately would miss it; the sum has to be
    // checked as well.
    const NonFinite non_finite[] = {
        {a, nan_position, cov, cov, "relative state contains non-finite components"},
        {infinite_velocity, b, cov, cov, "relative state contains non-finite components"},
        {a, b, cov, nan_covariance, "combined covariance contains non-finite components"},
        {a, b, infinite_covariance, cov, "combined covariance contains non-finite components"},
        {a, b, diagonal6(1e308, 1e-8), diagonal6(1e308, 1e-8), "combined covariance contains non-finite components"},
    };
    for (const PcSampleMotion motion : {PcSampleMotion::LinearRelative, PcSampleMotion::TwoBody}) {
        // The first field is the sample count, and 1000 is the smallest count accepted, which
        // keeps these runs short.
        MonteCarloPcSettings settings{1000};
        settings.motion = motion;
        for (const NonFinite& k : non_finite) {
            auto result = monte_carlo_probability_of_collision(k.a, k.b, k.cov_a, k.cov_b, 0.02, settings);
            ASSERT_FALSE(result.ok()) << k.message;
            EXPECT_EQ(result.error(), k.message);
        }
    }
    // The velocity blocks are sampled by TwoBody alone, so only TwoBody refuses a NaN there.
    Mat6 nan_velocity = cov;
    // Entry 35 is 7 * 5, the variance of vz, so the position block stays intact.
    nan_velocity[35] = kNaN;
    MonteCarloPcSettings linear{1000};
    EXPECT_TRUE(monte_carlo_probability_of_collision(a, b, nan_velocity, cov, 0.02, linear).ok());
    EXPECT_EQ(monte_carlo_probability_of_collision(a, b, nan_velocity, cov, 0.02, two_body).error(),
              "combined covariance contains non-finite components");

    // A zero velocity block is singular, not indefinite: both models sample it with the zero
    // eigenvalues clipped.
    for (const PcSampleMotion motion : {PcSampleMotion::LinearRelative, PcSampleMotion::TwoBody}) {
        MonteCarloPcSettings settings{1000};
        settings.motion = motion;
        const Mat6 no_velocity = diagonal6(1e-2, 0.0);
        EXPECT_TRUE(monte_carlo_probability_of_collision(a, b, no_velocity, no_velocity, 0.02, settings).ok());
    }
}

// A covariance whose smallest eigenvalue is a rounding hair below zero (-1e-13 km² beside 4e-3 km²,
// as a rank-deficient covariance comes out of a frame rotation) is clipped, not refused, and the
// estimate still agrees with the analytic Pc.
TEST(CollisionProbability, MonteCarloClipsARoundingNegativeEigenvalue) {
    // The matrix is a turn of 0.4 rad about z followed by one about x with cosine 0.6 and sine
    // 0.8. Its columns are orthonormal up to rounding, so the block below keeps the chosen
    // eigenvalues while none of its axes lines up with x, y or z.
    const double c = std::cos(0.4), s = std::sin(0.4);
    Eigen::Matrix3d q;
    q << c, -s, 0.0, s * 0.6, c * 0.6, -0.8, s * 0.8, c * 0.8, 0.6;
    // Naming the type Matrix3d evaluates the product here. With auto, Eigen would keep an
    // unevaluated expression that refers to temporaries already gone.
    const Eigen::Matrix3d block = q * Eigen::Vector3d{4e-3, 1e-3, -1e-13}.asDiagonal() * q.transpose();
    Mat6 cov_a{};
    Mat3 combined{};
    for (int j = 0; j < 3; ++j) {
        // The same block goes into the 6x6 input and the 3x3 one for the analytic method. They
        // describe the same problem because the second object's covariance is passed as all zeros
        // below.
        for (int i = 0; i < 3; ++i) cov_a[6 * j + i] = combined[3 * j + i] = block(i, j);
    }
    for (int i = 3; i < 6; ++i) cov_a[7 * i] = 1e-8;
    const ModifiedJulianDate t{60000, 0, TimeSystem::UTC};
    const CartesianState a = state(t);
    CartesianState b = state(t);
    // Minus the first state this gives (0.03, 0.02, 0) km and (0, −7.5, 7.5) km/s, the values
    // passed to foster_pc below; the two places must be changed together.
    b.position.inner = {7000.03, 0.02, 0.0};
    b.velocity->inner = {0, 0, 7.5};
    MonteCarloPcSettings settings;
    settings.samples = 200'000;
    auto estimate = monte_carlo_probability_of_collision(a, b, cov_a, Mat6{}, 0.02, settings);
    ASSERT_TRUE(estimate.ok()) << estimate.error();
    const double foster = foster_pc(Vec3{0.03, 0.02, 0.0}, Vec3{0, -7.5, 7.5}, combined, 0.02, HBRShape::Circle)
                              ->probability;
    // The hit count is binomial, so the estimate's standard deviation is sqrt(p(1 − p) / n). Five
    // of these leave room for sampling noise while still exposing a bias. The run is seeded, so
    // the result does not vary from one run to the next.
    EXPECT_NEAR(estimate->probability, foster, 5.0 * std::sqrt(foster * (1.0 - foster) / 200'000.0));
}

TEST(CollisionProbability, MonteCarloAgreesWithFosterAndIsRepeatable) {
    const ModifiedJulianDate t{60000, 0, TimeSystem::UTC};
    const CartesianState a = state(t);
    CartesianState b = state(t);
    b.position.inner[0] += 0.05;
    b.velocity->inner = {0, 0, 7.5};
    const Mat6 cov = diagonal6(1e-3, 1e-8);
    MonteCarloPcSettings settings;
    settings.samples = 200'001;  // four chunks, the last holding one sample
    auto first = monte_carlo_probability_of_collision(a, b, cov, cov, 0.02, settings);
    ASSERT_TRUE(first.ok()) << first.error();
    auto again = monte_carlo_probability_of_collision(a, b, cov, cov, 0.02, settings);
    // Compares the whole result, not just the probability, so the same seed must reproduce every
    // compared field exactly.
    EXPECT_EQ(*first, *again);
    const Vec3 r{0.05, 0, 0};
    const Vec3 v{0, -7.5, 7.5};
    // The sum of the two position blocks, 1e-3 + 1e-3 km² on each axis. It has to follow any
    // change to cov above.
    const Mat3 combined{2e-3, 0, 0, 0, 2e-3, 0, 0, 0, 2e-3};
    const double foster = foster_pc(r, v, combined, 0.02, HBRShape::Circle)->probability;
    const double sigma = std::sqrt(foster * (1 - foster) / 200'001.0);
    EXPECT_NEAR(first->probability, foster, 5 * sigma);
    EXPECT_LE(first->confidence_interval.first, first->probability);
    EXPECT_GE(first->confidence_interval.second, first->probability);
    settings.seed += 1;
    auto other = monte_carlo_probability_of_collision(a, b, cov, cov, 0.02, settings);
    // Two different streams could by chance give equal hit counts. With fixed seeds the outcome is
    // fixed, but a change to the generator, the sample count or the default seed may bring such a
    // tie without anything being broken.
    EXPECT_NE(other->hits, first->hits);
    EXPECT_EQ(other->samples, first->samples);
}

// At the ends the Wilson interval has a simple form. With no hits the upper limit is z² / (n +
// z²), and for 95 % z² is 3.8415, giving 3.8415e-6 at a million samples. With every sample a hit
// the upper limit must be exactly 1, and the lower is n / (n + z²), about 0.996 for 1000.
TEST(CollisionProbability, WilsonIntervalEnds) {
    const auto [low0, high0] = confidence_interval(0, 1'000'000, 0.95);
    EXPECT_NEAR(low0, 0.0, 1e-15);
    EXPECT_NEAR(high0, 3.8415e-6, 1e-9);
    const auto [low1, high1] = confidence_interval(1000, 1000, 0.95);
    EXPECT_EQ(high1, 1.0);
    EXPECT_LT(low1, 1.0);
    // 0.975 is the quantile behind a two-sided 95 % interval, as half of the remaining 5 % lies in
    // each tail. The ends 0 and 1 must give infinities, not NaN.
    EXPECT_NEAR(inverse_normal(0.975), 1.959963984540054, 2e-9);
    EXPECT_EQ(inverse_normal(0.0), -kInf);
    EXPECT_EQ(inverse_normal(1.0), kInf);
}

// The counterpart of diagonal6 for the sweep, which takes a CovarianceMatrix carrying its type.
// The inertial J2000 type matches the frame that state() uses by default.
CovarianceMatrix covariance6(double position) {
    estimation::DenseMatrix m = estimation::DenseMatrix::zero(6, 6);
    for (std::size_t i = 0; i < 6; ++i) m(i, i) = i < 3 ? position : 1e-8;
    return CovarianceMatrix{m, CovarianceType{static_cast<std::uint8_t>(core::ReferenceFrame::J2000)}};
}

TEST(CollisionProbability, SweepGrid) {
    const ModifiedJulianDate t{60000, 0, TimeSystem::UTC};
    CartesianState b = state(t);
    b.position.inner[0] += 0.05;
    b.velocity->inner = {0, 0, 7.5};
    auto sweep = sensitivity_sweep(state(t), b, covariance6(1e-3), covariance6(1e-3), 10, 10, {});
    ASSERT_TRUE(sweep.ok()) << sweep.error();
    // The range 0.1 to 10 is two decades; at 40 steps each that makes 80 steps and 81 points, with
    // scale 1 in the middle at index 40. It must be exactly 1 there, as that point stands for the
    // unscaled covariance.
    ASSERT_EQ(sweep->scales.size(), 81u);
    EXPECT_EQ(sweep->scales[40], 1.0);
    EXPECT_NEAR(sweep->scales.front(), 0.1, 1e-15);
    EXPECT_NEAR(sweep->scales.back(), 10.0, 1e-13);
    // Holds because the nominal scale is itself a grid point, so the maximum over the grid cannot
    // fall below it.
    EXPECT_GE(sweep->max_probability, sweep->nominal_probability);

    // log10(1.5) · 4 is about 0.70 of a step. The grid still needs one whole step, so it holds
    // just the two ends, and the nominal scale may be the lower end itself.
    auto short_range = sensitivity_sweep(state(t), b, covariance6(1e-3), covariance6(1e-3), 10, 10, {1.0, 1.5, 4});
    ASSERT_TRUE(short_range.ok());
    ASSERT_EQ(short_range->scales.size(), 2u);
    EXPECT_EQ(short_range->scales[0], 1.0);
    EXPECT_NEAR(short_range->scales[1], 1.5, 1e-15);

    struct Case {
        PcSensitivitySettings settings;
        std::string message;
    };
    // The last row is the tightest: two decades of 500,000 steps are 1,000,000 steps and so
    // 1,000,001 points, one over the limit. In the row before it the count is about 2 · 2^64,
    // beyond any 64-bit integer, and the text prints it as a double's shortest digits padded with
    // zeros.
    const Case cases[] = {
        {{0.0, 10.0, 40}, "scale_min must be positive; got 0"},
        {{1.0, 1.0, 40}, "scale_max (1) must exceed scale_min (1)"},
        {{0.1, 10.0, 3}, "samples_per_decade must be at least 4; got 3"},
        {{2.0, 10.0, 40}, "scale range [2, 10] must include 1.0 (the dilution flag is defined relative to nominal)"},
        // A grid count that saturates would wrap N + 1 to 0 and sweep two points.
        {{0.1, 10.0, UINT64_MAX},
         "scale grid of 36893488147419103000 points exceeds the limit of 1000000 (lower samples_per_decade or "
         "narrow the scale range)"},
        {{0.1, 10.0, 500'000}, "scale grid of 1000001 points exceeds the limit of 1000000 (lower samples_per_decade "
                               "or narrow the scale range)"},
    };
    for (const Case& k : cases) {
        auto result = sensitivity_sweep(state(t), b, covariance6(1e-3), covariance6(1e-3), 10, 10, k.settings);
        ASSERT_FALSE(result.ok()) << k.message;
        EXPECT_EQ(result.error(), k.message);
    }
}

// A 16 km along-track sigma (rotated off the axes) at 7,000 km: a 3-sigma draw on the tangent lies
// (48 km)^2 / 14,000 km = 0.1646 km off the circle, the measure TwoBody's warning names.
TEST(MonteCarloPc, TwoBodyCurvatureOffsetOfAnAlongTrackSigma) {
    // The long axis of the covariance is (s, c, 0) with variance 256 km², the short one (c, −s, 0)
    // with 0.01 km². The expected sigma of 16 is the root of the largest eigenvalue; reading the
    // larger diagonal entry alone would give about 15.3.
    const double c = std::cos(0.3);
    const double s = std::sin(0.3);
    const double along = 16.0 * 16.0;
    const double across = 0.01;
    Mat6 cov{};
    cov[0] = c * c * across + s * s * along;
    cov[7] = s * s * across + c * c * along;
    cov[1] = cov[6] = c * s * (along - across);
    cov[14] = 0.02;
    // The position has length 7000 because c² + s² = 1, which tests that the radius is the
    // vector's norm and not one of its components.
    const auto offset = two_body_curvature_offset(cov, {7000.0 * c, 0.0, 7000.0 * s});
    ASSERT_TRUE(offset);
    EXPECT_NEAR(offset->sigma, 16.0, 1e-12);
    EXPECT_NEAR(offset->radius, 7000.0, 1e-9);
    // The offset is (3σ)² / (2r): 9 · 256 / 14000, about 0.1646 km.
    EXPECT_NEAR(offset->offset, 9.0 * 256.0 / 14000.0, 1e-12);
    Mat6 not_finite = cov;
    not_finite[0] = std::numeric_limits<double>::quiet_NaN();
    // No value comes back when the inputs define no offset: a NaN variance has no usable
    // eigenvalue, and a position at the origin would put a zero radius in the denominator.
    EXPECT_FALSE(two_body_curvature_offset(not_finite, {7000.0, 0.0, 0.0}));
    EXPECT_FALSE(two_body_curvature_offset(cov, {0.0, 0.0, 0.0}));
}

}  // namespace test_events_collision_probability
}  // namespace
}  // namespace velunor::events::probability_of_collision
