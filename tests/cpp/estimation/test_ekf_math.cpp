// The extended filter's linear algebra: the measurement update (S, gain, χ², Joseph covariance)
// against numpy 2.4.6 evaluating the textbook formulas with an explicit inverse of S; the gate and
// its refusal of a non-finite χ²; the transition matrix; the element image of a Cartesian noise.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include <Eigen/LU>

#include "elements/keplerian.hpp"
#include "elements/equinoctial_jacobian.hpp"
#include "estimation/kalman/ekf_math.hpp"
#include "estimation/kalman/filter_core.hpp"

namespace velunor::estimation::extended_kalman_filter {
namespace {
namespace test_ekf_math {

using kalman_common::kMu;

// A 7-state (orbit + drag), 3-channel update made with numpy's default_rng(7): P = A·Aᵀ, S = H·P·Hᵀ
// + R, K = P·Hᵀ·inv(S), χ² = y·solve(S, y), P⁺ = (I − KH)·P·(I − KH)ᵀ + K·R·Kᵀ. Row-major.
constexpr double kP[] = {
    1.3718637542662048e-06, 1.078024449005153e-05, -1.0139452658056936e-05, -3.6412146601464586e-06,
    6.599308232849332e-06, -9.656665970761255e-06, -1.9040082635864925e-05, 1.078024449005153e-05, 0.01804836718025348,
    -0.00022080986858442604, -0.0031008641733672104, -0.000748812450296731, -0.010828634462433854, -0.0163586989177202,
    -1.0139452658056936e-05, -0.00022080986858442604, 0.00034947953789325433, 0.00017121723269206767,
    -0.00018011683378613434, 0.00022432192916276068, 0.00047631209905464844, -3.6412146601464586e-06,
    -0.0031008641733672104, 0.00017121723269206767, 0.0005880488773354719, 5.8902708366710476e-05,
    0.0018947306167204187, 0.0029142514569872936, 6.599308232849332e-06, -0.000748812450296731,
    -0.00018011683378613434, 5.8902708366710476e-05, 0.0001367636226597677, 0.00039832951609458954,
    0.0005259918904590962, -9.656665970761255e-06, -0.010828634462433854, 0.00022432192916276068,
    0.0018947306167204187, 0.00039832951609458954, 0.006521552895132467, 0.009888692424580348, -1.9040082635864925e-05,
    -0.0163586989177202, 0.00047631209905464844, 0.0029142514569872936, 0.0005259918904590962, 0.009888692424580348,
    0.01504883029437129
};
// Three rows of seven, one row per measured channel and one column per state, so the second
// channel starts at kH[7] = -0.6651732014941557.
constexpr double kH[] = {
    20.00416546342423, 7.622597120847118, -11.992889021052234, 0.7451622877146342, 5.766895836701853,
    -1.8878212535074932, 6.82910267195206, -0.6651732014941557, 6.672475608343279, 14.38522591656152,
    -6.756622510056528, 2.0313861038960903, -4.6330757653841514, 1.2726841122583084, -11.8719452785014,
    -5.793015965026732, -1.9619597280449668, 8.987638721004078, 11.45222007454132, -13.23527792484255,
    -7.946423659870495
};
// Variances, not standard deviations, and only the diagonal of R: joseph_update takes them as a
// vector, so the noise of one channel is uncorrelated with that of another.
constexpr double kR[] = {1e-06, 4e-06, 0.25};
constexpr double kY[] = {0.24117233028726323, -2.492895273233192, -0.5273871490489042};
// The mirrored entries (0,2) and (2,0) differ in the last digit, 0.3653444979317694 against
// 0.3653444979317693, so even this symmetric matrix can only be compared within a tolerance.
constexpr double kS[] = {
    0.13898760190494694, 0.3529048006096068, 0.3653444979317694, 0.3529048006096068, 1.5654758678425076,
    1.1677231448563117, 0.3653444979317693, 1.1677231448563112, 1.2965178354580045
};
// Seven rows of three: a state per row and a channel per column, the opposite way round from kH.
constexpr double kK[] = {
    0.0026447935907115464, -0.0006158394119526965, 1.2329607237010009e-05, 0.08601013144579447, 0.0866721821239117,
    -1.0455775490513152e-05, -0.07610686779383302, 0.018164769825907166, 2.3006855591983255e-05, -0.042807248058789514,
    -0.0077205487975046325, 3.8636818802927574e-05, 0.03801507445771852, -0.014256206715707403, 1.1962186805196115e-05,
    -0.07168926261484988, -0.046852997789802994, 3.23924740848596e-06, -0.13822671930071234, -0.06310951223828423,
    3.541480401711976e-06
};
// The update shrinks the second variance from 0.01805 to 1.397e-6, so about four leading digits
// cancel, and some mirrored entries agree to only about twelve digits.
constexpr double kPost[] = {
    9.492442772366827e-07, -1.1135750905285186e-06, 1.929721132178783e-06, 2.847670900457154e-06,
    4.800273512133229e-07, 6.726785885287905e-07, 1.3215093605870426e-06, -1.1135750905284997e-06,
    1.3974266289103698e-06, -2.2560344336644448e-06, -3.273251505829248e-06, -5.890341034997726e-07,
    -8.380748745475538e-07, -1.6242798628103431e-06, 1.9297211321787645e-06, -2.2560344336644105e-06,
    3.944120506061568e-06, 5.823127304100806e-06, 9.488059912765541e-07, 1.3766107669671708e-06,
    2.7247545061629663e-06, 2.8476709004571464e-06, -3.2732515058289876e-06, 5.8231273041006395e-06,
    8.682841305033886e-06, 1.3855004709386789e-06, 1.9985928398163384e-06, 3.9670707038204656e-06,
    4.800273512133305e-07, -5.890341035005492e-07, 9.488059912766071e-07, 1.3855004709386257e-06,
    3.197030125255029e-07, 3.230889748828788e-07, 5.913193703772092e-07, 6.726785885287936e-07, -8.380748745474237e-07,
    1.376610766966327e-06, 1.9985928398160123e-06, 3.230889748838025e-07, 5.196512000958785e-07,
    1.0247753866361118e-06, 1.3215093605870142e-06, -1.6242798628081629e-06, 2.724754506161964e-06,
    3.967070703820267e-06, 5.913193703766083e-07, 1.0247753866385267e-06, 2.05786843622555e-06
};
// The correction is K·y. Its first entry is 0.0026448·0.24117 + 0.00061584·2.49290 −
// 0.00001233·0.52739, that is about 0.00063785 + 0.00153522 − 0.00000650 = 0.00216657.
constexpr double kCorrection[] = {
    0.002166571716118688, -0.1953158950667827, -0.0636498730150555, 0.008902219274825514, 0.044701105725238485,
    0.09950844186815032, 0.12398707702190233
};
// This lies above 9, the gate used in the next test, so the update is accepted here because the
// call sets no gate.
constexpr double kChi2 = 14.832208012797413 ;

// Copies entry by entry, so the result does not depend on how SmallMatrix stores its elements. The
// array carries no length: rows times cols must match the table, as in row_major(kK, 7, 3), where
// entry (2, 1) is read from v[7].
SmallMatrix row_major(const double* v, int rows, int cols) {
    SmallMatrix m(rows, cols);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) m(i, j) = v[i * cols + j];
    }
    return m;
}
// The caller must pass n no larger than the table, since the pointer carries no length to check
// against.
SmallVector vec(const double* v, int n) {
    SmallVector x(n);
    for (int i = 0; i < n; ++i) x(i) = v[i];
    return x;
}

// The tolerance is relative to the largest entry of the expected matrix, not to each entry, so
// small entries are held to the same absolute error as big ones. For kPost the largest is 8.68e-6,
// and 1e-8 of it allows 8.68e-14 everywhere. A size mismatch returns from this helper before the
// loops can index out of range, but the calling test carries on.
void expect_close(const SmallMatrix& got, const SmallMatrix& want, double tolerance) {
    ASSERT_EQ(got.rows(), want.rows());
    ASSERT_EQ(got.cols(), want.cols());
    const double scale = want.cwiseAbs().maxCoeff();
    for (int i = 0; i < want.rows(); ++i) {
        for (int j = 0; j < want.cols(); ++j) {
            EXPECT_NEAR(got(i, j), want(i, j), tolerance * scale) << "entry (" << i << ", " << j << ")";
        }
    }
}

TEST(EkfJosephUpdate, MatchesNumpyJosephUpdate) {
    const auto out = joseph_update(row_major(kP, 7, 7), row_major(kH, 3, 7), vec(kR, 3), vec(kY, 3), std::nullopt);
    ASSERT_TRUE(out);
    // 1e-9 of the largest entry: the two routes (Cholesky solves here, an explicit inverse in
    // numpy) differ by a few condition numbers of S times the rounding unit.
    expect_close(out->innovation_covariance, row_major(kS, 3, 3), 1e-12);
    expect_close(out->gain, row_major(kK, 7, 3), 1e-9);
    expect_close(out->correction, vec(kCorrection, 7), 1e-9);
    // A looser bound than for the gain, because the posterior is what remains after most of the
    // prior has cancelled.
    expect_close(out->covariance, row_major(kPost, 7, 7), 1e-8);
    EXPECT_NEAR(out->chi_squared, kChi2, 1e-9 * kChi2);
    EXPECT_TRUE(out->accepted);
}

// One channel on a: S = P₀₀ + R = 1 exactly, so χ² = y².
TEST(EkfJosephUpdate, GateAcceptsFiniteChiSquaredUpToTheGateOnly) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> gate;
        double y;
        bool accepted;
    };
    // The gate is inclusive: y = 3 gives χ² = 9 and passes, while 9.0000001 does not. Without a
    // gate a large finite χ² of 1e6 still passes, but NaN and infinity are refused. A NaN gate
    // refuses even χ² = 0.25.
    const Case cases[] = {
        {9.0, 3.0, true},
        {9.0, std::sqrt(9.0000001), false},
        {std::nullopt, 1e3, true},
        {std::nullopt, nan, false},
        {std::nullopt, inf, false},
        {9.0, nan, false},
        {nan, 0.5, false},
    };
    // Halves are exact in binary, so the expected values carry no rounding: S = 0.5 + 0.5 = 1, the
    // gain is 0.5 / 1 = 0.5, and the Joseph form gives 0.5²·0.5 + 0.5²·0.5 = 0.25.
    SmallMatrix p = SmallMatrix::Identity(6, 6) * 0.5;
    SmallMatrix h = SmallMatrix::Zero(1, 6);
    h(0, 0) = 1.0;
    SmallVector r(1);
    r << 0.5;
    for (const Case& c : cases) {
        SmallVector y(1);
        y << c.y;
        const auto out = joseph_update(p, h, r, y, c.gate);
        // A refusal by the gate is not a failure: the result is still there, with accepted set to
        // false. An empty result is kept for an S that cannot be factored, which the next test
        // covers.
        ASSERT_TRUE(out);
        EXPECT_EQ(out->accepted, c.accepted) << "y " << c.y;
        // A rejected step still reports what it computed.
        EXPECT_DOUBLE_EQ(out->gain(0, 0), 0.5);
        if (c.accepted) {
            EXPECT_DOUBLE_EQ(out->covariance(0, 0), 0.25);
        }
    }
}

TEST(EkfJosephUpdate, FailsOnlyWithoutAnyFactorOfS) {
    SmallMatrix p = SmallMatrix::Identity(6, 6);
    SmallMatrix h = SmallMatrix::Zero(2, 6);
    // The NaN spreads through H·P·Hᵀ into S, which then has no factor, so the call returns
    // nothing.
    h(0, 0) = std::numeric_limits<double>::quiet_NaN();
    SmallVector r = SmallVector::Ones(2);
    EXPECT_FALSE(joseph_update(p, h, r, SmallVector::Zero(2), std::nullopt));
    // A finite indefinite S is repaired, not refused; the recorded S stays as formed.
    h.setZero();
    // With H zero, S is just diag(-1, 1), which a plain Cholesky factorization cannot take.
    r << -1.0, 1.0;
    const auto out = joseph_update(p, h, r, SmallVector::Ones(2), std::nullopt);
    ASSERT_TRUE(out);
    // Exact equality holds because 0 + (-1) does not round. It also shows that the repair works on
    // something other than the S that is reported.
    EXPECT_EQ(out->innovation_covariance(0, 0), -1.0);
    // Only finiteness is checked, since the value of χ² depends on the size of the repair.
    EXPECT_TRUE(std::isfinite(out->chi_squared));
}

TEST(EkfTransitionMatrix, OnlyMeanLongitudeFollowsSemiMajorAxis) {
    const double a = 7000.0;
    // The derivative of the mean motion n = sqrt(μ/a³) with respect to a, which is -1.5·n/a. A
    // larger orbit turns more slowly, hence the minus sign.
    const double rate = -1.5 * std::sqrt(kMu / (a * a * a)) / a;
    // Stepping backwards must flip the sign of the one off-diagonal entry and leave the unit
    // diagonal alone.
    for (const double dt : {60.0, -60.0}) {
        const SmallMatrix phi = equinoctial_transition_matrix(a, dt, 8);
        SmallMatrix want = SmallMatrix::Identity(8, 8);
        // Semi-major axis is state 0 and mean longitude state 5. States 6 and 7 lie beyond the
        // orbit and keep their identity rows.
        want(5, 0) = rate * dt;
        // This comparison is exact, so regrouping the products inside the transition matrix could
        // fail it by one rounding unit although the formula stays right.
        EXPECT_EQ(phi, want);
    }
}

TEST(EkfProcessNoise, CartesianNoiseMapsBackThroughTheJacobian) {
    elements::KeplerianElements k{7000.0, 0.01, 0.9, 0.3, 0.4, 0.5};
    const auto s = elements::to_cartesian(k, {60000, 0, time::TimeSystem::UTC}, core::ReferenceFrame::TEME, kMu);
    ASSERT_TRUE(s);
    const auto jac = equinoctial_jacobian::cartesian_to_equinoctial(*s, kMu);
    ASSERT_TRUE(jac);
    kalman_common::Matrix6d j;
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 6; ++c) j(r, c) = jac->matrix[r][c];
    }
    // The coupled 60 s noise of 1e-12 km²/s³ per axis, and one drag axis with a cross term.
    SmallMatrix q = SmallMatrix::Zero(7, 7);
    // White acceleration noise integrated over the step gives psd·dt³/3 for position, psd·dt²/2
    // between position and velocity, and psd·dt for velocity: 7.2e-8, 1.8e-9 and 6e-11 here.
    const double dt = 60.0, psd = 1e-12;
    for (int i = 0; i < 3; ++i) {
        q(i, i) = psd * dt * dt * dt / 3.0;
        q(i, i + 3) = q(i + 3, i) = psd * dt * dt / 2.0;
        q(i + 3, i + 3) = psd * dt;
    }
    q(6, 6) = 1e-8 * dt;
    q(0, 6) = q(6, 0) = 1e-9;
    // The orbit block becomes A·q·Aᵀ with A the inverse of j, so multiplying by j on both sides
    // must return the input. That holds for any invertible j: the check covers the mapping, not
    // the values in the Jacobian.
    const SmallMatrix qe = map_cartesian_noise(q, j.inverse());
    const SmallMatrix back = j * qe.topLeftCorner(6, 6) * j.transpose();
    expect_close(back, q.topLeftCorner(6, 6), 1e-9);
    // The drag variance is not part of the orbit block and passes through unrounded, so it is
    // compared exactly.
    EXPECT_EQ(qe(6, 6), q(6, 6));
    // The cross block has an orbit index on one side only, so the mapping applied A once and a
    // single multiplication by j undoes it.
    const SmallVector cross = j * qe.block(0, 6, 6, 1);
    EXPECT_NEAR(cross(0), 1e-9, 1e-18);
}

}  // namespace test_ekf_math
}  // namespace
}  // namespace velunor::estimation::extended_kalman_filter
