// The unscented filter's numerics on numbers alone: sigma points and weights, the measurement
// update and the RTS pass against filterpy 2.0.0 at the inputs of
// tests/data/estimation/ukf_filterpy_reference.txt (scripts/gen_ukf_filterpy_reference.py), and
// the gate, Huber, angle and certification rules on small hand-made cases.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "estimation/kalman/rts_smoother.hpp"
#include "estimation/kalman/sigma_points.hpp"
#include "estimation/kalman/ukf_predict_math.hpp"
#include "estimation/kalman/ukf_update_math.hpp"
#include "filter_scenario.hpp"

namespace velunor::estimation::unscented_kalman_filter {
namespace {
namespace test_ukf_math {

using time::ModifiedJulianDate;
using time::TimeSystem;

const ModifiedJulianDate kEpoch{60000, 21'600'000'000'000, TimeSystem::UTC};  // MJD 60000.25
constexpr double kTwoPi = 2.0 * std::numbers::pi;

struct Block : filter_scenario::ReferenceBlock {
    int n() const { return static_cast<int>(values.at("n")[0]); }
    StateVector vector(const std::string& key, int offset = 0) const {
        StateVector v(n());
        for (int i = 0; i < n(); ++i) v[i] = values.at(key)[static_cast<std::size_t>(offset + i)];
        return v;
    }
    StateMatrix matrix(const std::string& key, int rows, int columns, int offset = 0) const {
        StateMatrix m(rows, columns);
        for (int i = 0; i < rows; ++i) {
            for (int j = 0; j < columns; ++j) {
                m(i, j) = values.at(key)[static_cast<std::size_t>(offset + i * columns + j)];
            }
        }
        return m;
    }
    SigmaPointParameters parameters() const {
        const auto& p = values.at("parameters");
        return {p[0], p[1], p[2]};
    }
};

std::vector<Block> reference(const std::string& kind) {
    std::vector<Block> blocks;
    for (auto& block :
         filter_scenario::read_reference_blocks("ukf_filterpy_reference.txt", kind, {"sigma", "update", "rts"})) {
        blocks.push_back(Block{std::move(block)});
    }
    return blocks;
}

// Scale of entry j of the state: errors are judged against the size of the covariance.
double sigma(const StateMatrix& p, int j) { return std::sqrt(p(j, j)); }

TEST(UkfSigmaPoints, MatchFilterpyMerweScaledSigmaPoints) {
    const auto blocks = reference("sigma");
    ASSERT_EQ(blocks.size(), 5u);
    for (const auto& b : blocks) {
        const int n = b.n();
        const StateMatrix p = b.matrix("covariance", n, n);
        const auto set = sigma_points(b.vector("mean"), p, b.parameters());
        ASSERT_TRUE(set.ok());
        ASSERT_EQ(set->count, static_cast<std::size_t>(2 * n + 1));
        for (std::size_t i = 0; i < set->count; ++i) {
            // Weights to 1e-12 relative; points to 1e-12 of the entry (filterpy factors c·P, this
            // library √c times the factor of P, which differ in the last bits).
            EXPECT_NEAR(set->mean_weights[i], b.values.at("wm")[i], 1e-12 * std::abs(b.values.at("wm")[i]));
            EXPECT_NEAR(set->covariance_weights[i], b.values.at("wc")[i], 1e-12 * std::abs(b.values.at("wc")[i]));
            const StateVector expected = b.vector("points", static_cast<int>(i) * n);
            for (int j = 0; j < n; ++j) {
                EXPECT_NEAR(set->points[i][j], expected[j], 1e-12 * (1.0 + std::abs(expected[j])));
            }
        }
    }
}

TEST(UkfSigmaPoints, DefaultWeightsAndSymmetry) {
    struct Case {
        int n;
        double other_weight;
    };
    for (const Case c : {Case{6, 83333.333334}, Case{7, 71428.571428}, Case{8, 62500.0}}) {
        StateVector mean(8);
        mean << 7000.0, 0.01, 0.02, 0.1, 0.2, 3.0, 0.02, 1.2;
        mean.conservativeResize(c.n);
        const StateMatrix p = StateMatrix::Identity(c.n, c.n) * 1e-6;
        const auto set = sigma_points(mean, p, {});
        ASSERT_TRUE(set.ok());
        EXPECT_EQ(set->count, static_cast<std::size_t>(2 * c.n + 1));
        EXPECT_NEAR(set->mean_weights[1], c.other_weight, 1e-5);
        double wm = 0.0;
        double wc = 0.0;
        for (std::size_t i = 0; i < set->count; ++i) {
            wm += set->mean_weights[i];
            wc += set->covariance_weights[i];
        }
        EXPECT_NEAR(wm, 1.0, 1e-9);
        EXPECT_NEAR(wc, 2.0 - 1e-6 + 2.0, 1e-9);
        for (int j = 0; j < c.n; ++j) {
            const StateVector average = 0.5 * (set->points[1 + j] + set->points[c.n + 1 + j]);
            EXPECT_LT((average - mean).cwiseAbs().maxCoeff(), 1e-12 * 7000.0);
        }
    }
    StateVector mean(6);
    mean << 7000.0, 0.01, 0.02, 0.1, 0.2, 3.0;
    const auto set = sigma_points(mean, StateMatrix::Identity(6, 6), {});
    EXPECT_NEAR(set->mean_weights[0], -999999.0000083, 1e-6);
    EXPECT_NEAR(set->covariance_weights[0], -999996.0000093, 1e-6);
    EXPECT_NEAR(set->points[1][0] - mean[0], 0.0024494897, 1e-10);
}

TEST(UkfSigmaPoints, DegenerateCovariances) {
    StateVector mean(6);
    mean << 7000.0, 0.01, 0.02, 0.1, 0.2, 3.0;
    // Zero: every eigenvalue lifted to the smallest normal double, all points on the mean.
    const auto zero = sigma_points(mean, StateMatrix::Zero(6, 6), {});
    ASSERT_TRUE(zero.ok());
    for (std::size_t i = 0; i < zero->count; ++i) EXPECT_LT((zero->points[i] - mean).cwiseAbs().maxCoeff(), 1e-150);
    // Indefinite but finite: the negative direction gets the floor.
    StateMatrix indefinite = StateMatrix::Identity(6, 6) * 1e-4;
    indefinite(2, 2) = -1e-4;
    EXPECT_TRUE(sigma_points(mean, indefinite, {}).ok());
    // NaN: refused.
    StateMatrix nan = StateMatrix::Identity(6, 6);
    nan(1, 3) = std::nan("");
    const auto failed = sigma_points(mean, nan, {});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Cholesky decomposition failed for sigma point generation");
}

TEST(UkfSigmaPoints, ElementDomainClamp) {
    StateVector x(7);
    x << 0.5, 0.72, 0.96, 0.3, 0.4, -0.1, -5.0;  // |(af, ag)| = 1.2
    const auto set = sigma_points(x, StateMatrix::Zero(7, 7), {});
    ASSERT_TRUE(set.ok());
    const StateVector& p0 = set->points[0];
    EXPECT_EQ(p0[0], 1.0);
    EXPECT_NEAR(std::hypot(p0[1], p0[2]), 0.999999, 1e-15);
    EXPECT_NEAR(p0[5], kTwoPi - 0.1, 1e-15);
    EXPECT_EQ(p0[6], -5.0);
    StateVector nan_a = x;
    nan_a[0] = std::nan("");
    clamp_element_domain(nan_a);
    EXPECT_EQ(nan_a[0], 1.0);

    struct Wrap {
        double in;
        double out;
    };
    constexpr double pi = std::numbers::pi;
    for (const Wrap w : {Wrap{0.0, 0.0}, Wrap{pi, -pi}, Wrap{-pi, -pi}, Wrap{6.2, 6.2 - kTwoPi},
                         Wrap{-6.2, kTwoPi - 6.2}, Wrap{3.0 * kTwoPi + 0.5, 0.5}}) {
        EXPECT_NEAR(wrap_angle(w.in), w.out, 1e-12) << w.in;
    }
}

// The unscented update of the filterpy cases: S and K to 1e-6 relative, the posterior to 1e-4 σ.
TEST(UkfUpdate, MatchesFilterpyUnscentedUpdate) {
    const auto blocks = reference("update");
    ASSERT_EQ(blocks.size(), 3u);
    for (const auto& b : blocks) {
        const int n = b.n();
        const StateVector mean = b.vector("mean");
        const StateMatrix p = b.matrix("covariance", n, n);
        const auto set = sigma_points(mean, p, b.parameters());
        ASSERT_TRUE(set.ok());
        std::array<MeasurementVector, kMaxSigmaPoints> predictions;
        for (std::size_t i = 0; i < set->count; ++i) {
            predictions[i] = MeasurementVector(3);
            for (int j = 0; j < 3; ++j) {
                predictions[i][j] = b.values.at("predictions")[i * 3 + static_cast<std::size_t>(j)];
            }
        }
        MeasurementVector z(3);
        MeasurementVector w(3);
        for (int j = 0; j < 3; ++j) {
            z[j] = b.values.at("z")[static_cast<std::size_t>(j)];
            w[j] = 1.0 / b.values.at("r")[static_cast<std::size_t>(j)];
        }
        const auto update = unscented_update(*set, predictions, mean, p, z, w, {}, kEpoch);
        ASSERT_TRUE(update.ok()) << update.error();
        EXPECT_TRUE(update->accepted);
        const StateMatrix s = b.matrix("s", 3, 3);
        const StateMatrix k = b.matrix("k", n, 3);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(update->innovation_covariance(i, j), s(i, j), 1e-6 * s.cwiseAbs().maxCoeff());
            }
        }
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(update->gain(i, j), k(i, j), 1e-6 * k.row(i).cwiseAbs().maxCoeff());
        }
        const StateVector posterior = b.vector("posterior_mean");
        const StateMatrix posterior_p = b.matrix("posterior_covariance", n, n);
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(update->state[i], posterior[i], 1e-4 * sigma(posterior_p, i)) << i;
            for (int j = 0; j < n; ++j) {
                EXPECT_NEAR(update->covariance(i, j), posterior_p(i, j), 1e-6 * sigma(p, i) * sigma(p, j)) << i << j;
            }
        }
    }
}

// A one-dimensional-measurement fixture: the sigma points of a small prior, each predicting a
// linear function of the state, so χ² and the gain are known in closed form. The semi-major axis
// is 2 km so that the points keep their tiny deviations to the last digits.
struct Fixture {
    StateVector mean{StateVector(6)};
    StateMatrix covariance{StateMatrix::Identity(6, 6) * 1e-6};
    SigmaPointSet set;
    std::array<MeasurementVector, kMaxSigmaPoints> predictions;
    Fixture() {
        mean << 2.0, 0.01, 0.02, 0.1, 0.2, 1.0;
        set = sigma_points(mean, covariance, {}).value();
        for (std::size_t i = 0; i < set.count; ++i) {
            predictions[i] = MeasurementVector::Constant(1, set.points[i][0] - 2.0);  // measures a − 2 km
        }
    }
    Result<UnscentedUpdate, std::string> update(double measured, double weight, UnscentedUpdateSettings s = {}) const {
        MeasurementVector z(1);
        z[0] = measured;
        MeasurementVector w(1);
        w[0] = weight;
        return unscented_update(set, predictions, mean, covariance, z, w, s, kEpoch);
    }
};

TEST(UkfUpdate, GateAndNonFiniteChiSquared) {
    const Fixture f;
    // S = 1e-6 + 1e-6 (unit weight 1e6), so a measured 3e-3 gives χ² = 9e-6 / 2e-6 = 4.5.
    struct Case {
        double measured;
        std::optional<double> gate;
        bool accepted;
    };
    const double nan = std::nan("");
    for (const Case c : {Case{3e-3, std::nullopt, true}, Case{1.0, std::nullopt, true}, Case{3e-3, 4.5001, true},
                         Case{3e-3, 4.4999, false}, Case{3e-3, nan, false}, Case{nan, std::nullopt, false},
                         Case{nan, 1e9, false}, Case{INFINITY, std::nullopt, false}}) {
        UnscentedUpdateSettings s;
        s.gate = c.gate;
        const auto u = f.update(c.measured, 1e6, s);
        ASSERT_TRUE(u.ok()) << u.error();
        EXPECT_EQ(u->accepted, c.accepted) << c.measured;
        if (std::isfinite(c.measured)) {
            EXPECT_NEAR(u->chi_squared, c.measured * c.measured / 2e-6, 1e-6 * u->chi_squared);
        }
        if (!c.accepted) {
            // A rejected step keeps the prior and still records what the update computed.
            EXPECT_EQ(u->state, f.mean);
            EXPECT_EQ(u->covariance, f.covariance);
            EXPECT_EQ(u->gain.rows(), 6);
        } else {
            EXPECT_TRUE(u->state.allFinite());
        }
    }
}

TEST(UkfUpdate, NoiseScaleWeightsAndHuber) {
    const Fixture f;
    struct Case {
        double weight;
        double scale;
        double noise;  // the R of the channel
    };
    for (const Case c : {Case{1e6, 1.0, 1e-6}, Case{1e6, 3.0, 9e-6}, Case{0.0, 1.0, 1.0}, Case{-2.0, 2.0, 4.0},
                         Case{std::nan(""), 1.0, 1.0}}) {
        UnscentedUpdateSettings s;
        s.noise_scale = c.scale;
        const auto u = f.update(1e-4, c.weight, s);
        ASSERT_TRUE(u.ok());
        EXPECT_NEAR(u->innovation_covariance(0, 0), 1e-6 + c.noise, 1e-9 * c.noise);
    }
    // χ² = 16 past a Huber threshold of 2: the noise used doubles, so the gain on a is
    // 1e-6 / (1e-6 + 2e-6); the recorded χ² and gain stay un-weighted.
    const double measured = 4.0 * std::sqrt(2e-6);
    UnscentedUpdateSettings s;
    s.huber_threshold = 2.0;
    const auto u = f.update(measured, 1e6, s);
    ASSERT_TRUE(u.ok());
    EXPECT_NEAR(u->chi_squared, 16.0, 1e-6);
    EXPECT_NEAR(u->gain(0, 0), 0.5, 1e-6);
    EXPECT_NEAR(u->state[0] - 2.0, measured / 3.0, 1e-6 * measured);
    EXPECT_NEAR(u->covariance(0, 0), 1e-6 * 2e-6 / 3e-6, 1e-12);
    for (const double c : {0.0, -1.0, std::nan(""), 4.0}) {
        s.huber_threshold = c;
        const auto plain = f.update(measured, 1e6, s);
        EXPECT_NEAR(plain->state[0] - 2.0, measured / 2.0, 1e-6 * measured) << c;
    }
}

TEST(UkfUpdate, RightAscensionOnTheCircle) {
    // Two points of weight ½ predicting 3.12 and −3.13 rad average to 3.13659 rad.
    SigmaPointSet set;
    set.count = 2;
    set.mean_weights = {0.5, 0.5};
    set.covariance_weights = {0.5, 0.5};
    StateVector mean(6);
    mean << 7000.0, 0.01, 0.02, 0.1, 0.2, 1.0;
    set.points[0] = mean;
    set.points[1] = mean;
    set.points[0][0] += 1e-3;
    set.points[1][0] -= 1e-3;
    std::array<MeasurementVector, kMaxSigmaPoints> predictions;
    predictions[0] = MeasurementVector::Constant(1, 3.12);
    predictions[1] = MeasurementVector::Constant(1, -3.13);
    UnscentedUpdateSettings s;
    s.right_ascension_first = true;
    const auto u = unscented_update(set, predictions, mean, StateMatrix::Identity(6, 6) * 1e-6,
                                    MeasurementVector::Constant(1, 3.14), MeasurementVector::Constant(1, 1e4), s,
                                    kEpoch);
    ASSERT_TRUE(u.ok()) << u.error();
    EXPECT_NEAR(u->predicted_mean[0], 3.13659, 1e-5);
    EXPECT_NEAR(u->innovation[0], 0.00341, 1e-5);
    // A measured 6.27 rad against points all predicting −0.01 rad: an innovation of −0.00319, not 6.28.
    predictions[0][0] = predictions[1][0] = -0.01;
    const auto w = unscented_update(set, predictions, mean, StateMatrix::Identity(6, 6) * 1e-6,
                                    MeasurementVector::Constant(1, 6.27), MeasurementVector::Constant(1, 1e4), s,
                                    kEpoch);
    ASSERT_TRUE(w.ok());
    EXPECT_NEAR(w->innovation[0], 6.28 - kTwoPi, 1e-12);
    predictions[0][0] = 3.12;
    predictions[1][0] = -3.13;
    // The deviations of the two predictions are ±(2π − 6.25)/2 rad, not ±3.1.
    const double d = (kTwoPi - 6.25) / 2.0;
    EXPECT_NEAR(u->innovation_covariance(0, 0), d * d + 1e-4, 1e-12);
}

TEST(UkfUpdate, FailureTexts) {
    const Fixture f;
    // An innovation covariance with a NaN entry has no factor.
    Fixture broken;
    broken.predictions[3][0] = std::nan("");
    const auto u = broken.update(1e-4, 1e6);
    ASSERT_FALSE(u.ok());
    EXPECT_EQ(u.error(), "update at MJD 60000.250000: Cholesky decomposition failed for innovation covariance");

    // Moments inconsistent with the prior: a posterior above the prior.
    Fixture inflated;
    inflated.covariance(1, 1) = 1e-12;
    inflated.set = sigma_points(f.mean, StateMatrix::Identity(6, 6) * 1e-6, {}).value();
    const auto v = inflated.update(1e-4, 1e6);
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.error(),
              "update at MJD 60000.250000: posterior variance for the eccentricity vector `af` (state index 1) "
              "inflated from 1.000000e-12 to 1.000000e-6; conditioning on a measurement cannot make a channel less "
              "certain");
}

TEST(UkfUpdate, NegativePosteriorText) {
    // Three hand-made points with a negative weight on an outlying first point: the moments are
    // no covariance, and the posterior variance of a comes out near −1e-6.
    StateVector mean(6);
    mean << 2.0, 0.01, 0.02, 0.1, 0.2, 1.0;
    SigmaPointSet set;
    set.count = 3;
    set.mean_weights = {0.0, 0.5, 0.5};
    set.covariance_weights = {-1.0, 0.5, 0.5};
    set.points[0] = set.points[1] = set.points[2] = mean;
    set.points[0][0] += 1e-3;
    set.points[1][0] += 1e-3;
    set.points[2][0] -= 1e-3;
    std::array<MeasurementVector, kMaxSigmaPoints> predictions;
    predictions[0] = MeasurementVector::Constant(1, 10.0);
    predictions[1] = MeasurementVector::Constant(1, 1e-3);
    predictions[2] = MeasurementVector::Constant(1, -1e-3);
    const auto u = unscented_update(set, predictions, mean, StateMatrix::Identity(6, 6) * 1e-6,
                                    MeasurementVector::Constant(1, 0.0), MeasurementVector::Constant(1, 1.0 / 200.0),
                                    {}, kEpoch);
    ASSERT_FALSE(u.ok());
    // S = −100 + 2e-6 + 200, K = (−1e-2 + 1e-6)/S: Σ Wc e² + K²R = −9.998e-7.
    EXPECT_EQ(u.error(),
              "update at MJD 60000.250000: posterior variance for the semi-major axis `a` (state index 0) is negative, "
              "-9.998000e-7 against a prior of 1.000000e-6; the unscented moments are inconsistent and the posterior "
              "is not a covariance");
}

TEST(UkfPredict, CircularMeanAndTwoBodyCarry) {
    // Points straddling L = 0 and 2π average near 0, not near π.
    StateVector mean(6);
    mean << 7000.0, 0.01, 0.02, 0.1, 0.2, 0.0005;
    StateMatrix p = StateMatrix::Identity(6, 6) * 1e-8;
    p(5, 5) = 1e-6;
    const auto set = sigma_points(mean, p, {}).value();
    SigmaPointStates same;
    for (std::size_t i = 0; i < set.count; ++i) same[i] = set.points[i];
    const auto moments = predicted_moments(mean, set, same);
    EXPECT_NEAR(moments.mean[5], 0.0005, 1e-9);
    // Points of 7000 km spread by 2.4e-7 km keep about six digits of their deviations.
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
            EXPECT_NEAR(moments.covariance(i, j), p(i, j), 1e-4 * std::sqrt(p(i, i) * p(j, j))) << i << j;
            EXPECT_NEAR(moments.cross_covariance(i, j), p(i, j), 1e-4 * std::sqrt(p(i, i) * p(j, j))) << i << j;
        }
    }

    // The drift moves each point's L by k·δa on top of the propagated mean.
    StateVector moved = mean;
    moved[5] = 2.0;
    const double k = -1.5e-3;
    const auto carried = two_body_sigma_points(mean, moved, k, set);
    for (std::size_t i = 0; i < set.count; ++i) {
        const double da = set.points[i][0] - mean[0];
        EXPECT_NEAR(carried[i][0], 7000.0 + da, 1e-9);
        EXPECT_NEAR(carried[i][5], 2.0 + wrap_angle(set.points[i][5] - mean[5]) + k * da, 1e-12);
    }
}

TEST(UkfPredict, CertificationTexts) {
    StateMatrix p = StateMatrix::Identity(6, 6);
    StateVector scales = StateVector::Ones(6);
    EXPECT_TRUE(certify_predicted_covariance(p, scales, kEpoch).ok());
    p(2, 2) = -1e-10;  // within 1e-9 of its scale
    EXPECT_TRUE(certify_predicted_covariance(p, scales, kEpoch).ok());
    p(2, 2) = -2.5e-3;
    auto r = certify_predicted_covariance(p, scales, kEpoch);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              "predict: predicted variance for the eccentricity vector `ag` (state index 2) is negative, -2.500000e-3 "
              "against an accumulation scale of 1.000000e0, at MJD 60000.250000; the predicted covariance is not a "
              "covariance");
    p(2, 2) = 1.0;
    p(5, 5) = 16.0;
    r = certify_predicted_covariance(p, scales, kEpoch);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              "predict: predicted mean-longitude 1-sigma is 4.000000 rad at MJD 60000.250000, past the 3.141593 rad "
              "ceiling; the along-track distribution has wrapped the orbit, so this covariance describes no phase at "
              "all and every moment built on it is meaningless");
    StateMatrix prior = StateMatrix::Identity(7, 7) * 1e-3;
    StateMatrix noise = StateMatrix::Zero(7, 7);
    StateMatrix predicted = prior;
    predicted(6, 6) = -1e-13;
    EXPECT_TRUE(certify_zero_step_covariance(predicted, prior, noise, kEpoch).ok());
    predicted(6, 6) = -1e-6;
    r = certify_zero_step_covariance(predicted, prior, noise, kEpoch);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("the drag / SRP parameter (state index 6) is negative, -1.000000e-6"), std::string::npos);
}

TEST(UkfRts, MatchesFilterpyRtsSmoother) {
    const auto blocks = reference("rts");
    ASSERT_EQ(blocks.size(), 2u);
    for (const auto& b : blocks) {
        const int n = b.n();
        const int count = static_cast<int>(b.values.at("steps")[0]);
        std::vector<RtsStep> steps;
        for (int k = 0; k < count; ++k) {
            steps.push_back({b.vector("predicted_states", k * n), b.matrix("predicted_covariances", n, n, k * n * n),
                             b.vector("filtered_states", k * n), b.matrix("filtered_covariances", n, n, k * n * n),
                             b.matrix("cross_covariances", n, n, k * n * n)});
        }
        const auto smoothed = rts_pass(steps);
        ASSERT_TRUE(smoothed.ok()) << smoothed.error();
        ASSERT_EQ(smoothed->size(), steps.size());
        for (int k = 0; k < count; ++k) {
            const StateVector x = b.vector("smoothed_states", k * n);
            const StateMatrix p = b.matrix("smoothed_covariances", n, n, k * n * n);
            const StateMatrix& filtered = steps[static_cast<std::size_t>(k)].filtered_covariance;
            for (int i = 0; i < n; ++i) {
                EXPECT_NEAR((*smoothed)[k].state[i], x[i], 1e-8 * sigma(p, i)) << k << " " << i;
                for (int j = 0; j < n; ++j) {
                    EXPECT_NEAR((*smoothed)[k].covariance(i, j), p(i, j), 1e-8 * sigma(p, i) * sigma(p, j));
                }
                // Smoothing never loses certainty.
                EXPECT_LE((*smoothed)[k].covariance(i, i), filtered(i, i) * (1.0 + 1e-12));
            }
        }
        // The fixed-lag pass back to an anchor gives the whole-arc smoothed moments of that step.
        for (std::size_t anchor = 0; anchor < steps.size(); ++anchor) {
            const auto lagged = smooth_back_to(steps, anchor);
            ASSERT_TRUE(lagged.has_value());
            EXPECT_EQ(lagged->state, (*smoothed)[anchor].state);
            EXPECT_EQ(lagged->covariance, (*smoothed)[anchor].covariance);
        }
        EXPECT_EQ(smoothed->back().state, steps.back().filtered_state);
        EXPECT_EQ(smoothed->back().covariance, steps.back().filtered_covariance);
    }
}

TEST(UkfRts, LongitudeAcrossTwoPiAndFailures) {
    // Two steps with an identity transition: L of the second lies just past 2π, so the smoothed
    // difference is taken the short way and L stays in [0, 2π).
    StateVector x0(6);
    x0 << 7000.0, 0.01, 0.02, 0.1, 0.2, kTwoPi - 1e-4;
    StateVector x1 = x0;
    x1[5] = 2e-4;
    const StateMatrix p = StateMatrix::Identity(6, 6) * 1e-6;
    std::vector<RtsStep> steps{{x0, p, x0, p, p}, {x0, 2.0 * p, x1, p, p}};
    const auto smoothed = rts_pass(steps);
    ASSERT_TRUE(smoothed.ok());
    // G = ½ I, d[5] = 2e-4 − (2π − 1e-4) wrapped = 3e-4.
    EXPECT_NEAR((*smoothed)[0].state[5], 0.5e-4, 1e-12);

    EXPECT_EQ(rts_pass({}).error(), "cannot smooth: the filter has processed no observations");
    steps[1].predicted_covariance(2, 4) = std::nan("");
    EXPECT_EQ(rts_pass(steps).error(), "singular predicted covariance in RTS smoother");
}

}  // namespace test_ukf_math
}  // namespace
}  // namespace velunor::estimation::unscented_kalman_filter
