// The unscented filter as a whole on a two-body satellite (the central term of the gravity field
// alone) observed by a radar from an observer below the orbit: runs, the smoother against the
// filter, the fixed-lag estimate and its cache, the estimate of a state, and the refusal of a NaN
// measurement. Epochs lie in December 2016, inside the Earth-orientation excerpt of tests/data/eop.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "objects/satellite/satellite.hpp"
#include "estimation/kalman/equinoctial_state.hpp"
#include "estimation/kalman/ukf.hpp"
#include "filter_scenario.hpp"
#include "frames_fixtures.hpp"

#include <Eigen/Cholesky>

namespace velunor::estimation {
namespace {
namespace test_ukf_filter {

using namespace filter_scenario;
namespace ukf = unscented_kalman_filter;

// `count` observations of the truth, `spacing` seconds apart from kEpoch + spacing.
std::vector<Observation> observations(int count, double spacing) {
    return observe(truth(), every(spacing, spacing, count));
}

class UkfFilter : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(testing::load_fixture_tables()); }
    // The filter started 0.5 km and 0.5 m/s off the truth, default seed covariance widened.
    static UnscentedKalmanFilter filter(int count, double spacing) {
        return ukf::create(observations(count, spacing), offset_a_priori()).value();
    }
};

TEST_F(UkfFilter, SmootherAgainstTheFilter) {
    UnscentedKalmanFilter f = filter(8, 300.0);
    const auto result = ukf::solve(f);
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_EQ(result->steps.size(), 8u);
    const auto smoothed = ukf::rts_smooth(f);
    ASSERT_TRUE(smoothed.ok()) << smoothed.error();
    ASSERT_EQ(smoothed->size(), 8u);
    // The last smoothed state is the filtered one; no smoothed variance exceeds the filtered one.
    EXPECT_EQ(smoothed->back().state_vector, f.core.current_state->state_vector);
    EXPECT_EQ(smoothed->back().covariance, f.core.current_state->covariance);
    for (std::size_t k = 0; k < 8; ++k) {
        const auto& filtered = f.core.steps[k].post_fit_state.covariance;
        for (int i = 0; i < 6; ++i) EXPECT_LE((*smoothed)[k].covariance(i, i), filtered(i, i) * (1.0 + 1e-9)) << k;
        EXPECT_EQ((*smoothed)[k].epoch, f.core.steps[k].post_fit_state.epoch);
    }
    // The first smoothed variance of a is well below its filtered value: later data informs it.
    EXPECT_LT((*smoothed)[0].covariance(0, 0), 0.9 * f.core.steps[0].post_fit_state.covariance(0, 0));
}

TEST_F(UkfFilter, FixedLagEstimateAndItsCache) {
    UnscentedKalmanFilter f = filter(6, 300.0);
    EXPECT_EQ(ukf::current_estimate(f).error(), "filter has not been run");
    EXPECT_EQ(ukf::rts_smooth(f).error(), "cannot smooth: the filter has processed no observations");
    ASSERT_TRUE(ukf::solve(f).ok());

    // Default lag (5 days) over a half-hour arc: the smoothed state at the last step is the
    // filtered one there (nothing after it to condition on), so the estimate is that state exactly,
    // not the first step's smoothed state carried forward without the updates after it.
    const auto lagged = ukf::current_estimate_state(f);
    ASSERT_TRUE(lagged.ok()) << lagged.error();
    ASSERT_TRUE(f.result_cache.has_value());
    EXPECT_EQ(f.result_cache->step_count, 6u);
    EXPECT_EQ(f.result_cache->lag, 5.0 * 86400.0);
    const FilterState& filtered = *f.core.current_state;
    EXPECT_EQ(lagged->epoch, filtered.epoch);
    EXPECT_EQ(lagged->state_vector, filtered.state_vector);
    EXPECT_EQ(lagged->covariance, filtered.covariance);
    EXPECT_EQ(lagged->state_vector, ukf::rts_smooth(f)->back().state_vector);
    // The estimate is read from the cache: the same satellite as the state it was built from.
    const auto estimate = ukf::current_estimate(f);
    ASSERT_TRUE(estimate.ok());
    EXPECT_EQ(estimate->cartesian_state, f.result_cache->estimate.cartesian_state);
    const auto again = ukf::current_estimate_state(f);
    EXPECT_EQ(again->state_vector, lagged->state_vector);

    // A further observation empties the cache; a zero lag gives the filtered state, uncached.
    const auto more = observations(7, 300.0);
    ASSERT_TRUE(ukf::process_observation(f, more.back()).ok());
    EXPECT_FALSE(f.result_cache.has_value());
    f.core.smoothing_lag = {};
    const auto plain = ukf::current_estimate_state(f);
    EXPECT_EQ(plain->state_vector, f.core.current_state->state_vector);
    EXPECT_FALSE(f.result_cache.has_value());

    // A lag shorter than the arc anchors at the latest step at least one lag back.
    f.core.smoothing_lag = time::TimeSpan::from_seconds(900.0);
    ASSERT_TRUE(ukf::current_estimate_state(f).ok());
    EXPECT_EQ(f.result_cache->lag, 900.0);
}

// Consistency against the truth: over seeded draws of the a priori (from its covariance) and of the
// measurement noise, the end-state NEES and every step's NIS stay inside their chi-square 99.9 %
// bounds (6 and 3 degrees of freedom: 22.46 and 16.27).
TEST_F(UkfFilter, NeesAndNisInsideChiSquareBounds) {
    const Satellite truth = two_body(kR, kV);
    const auto clean = observations(10, 300.0);
    Satellite end_truth = truth;
    const auto end_state = end_truth.get_state_at_epoch(at(3000.0), ReferenceFrame::TEME).value();
    FilterVector end_cartesian(6);
    end_cartesian << end_state.position.inner[0], end_state.position.inner[1], end_state.position.inner[2],
        end_state.velocity->inner[0], end_state.velocity->inner[1], end_state.velocity->inner[2];
    const FilterVector expected =
        kalman_common::cartesian_to_equinoctial_vector(end_cartesian, at(3000.0), kalman_common::kMu).value();
    std::mt19937_64 rng(20261214);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (int draw = 0; draw < 8; ++draw) {
        Satellite a_priori = truth;
        CartesianVector r = truth.cartesian_state->position;
        CartesianVector v = *truth.cartesian_state->velocity;
        for (int i = 0; i < 3; ++i) {
            r.inner[static_cast<std::size_t>(i)] += normal(rng);
            v.inner[static_cast<std::size_t>(i)] += 1e-3 * normal(rng);
        }
        a_priori.set_cartesian_state(teme(0.0, r, v));
        a_priori.covariance = teme_diagonal(1.0, 1e-6);
        std::vector<Observation> noisy = clean;
        for (auto& o : noisy) {
            auto& e = o.topocentric_state.elements;
            *e.range += 0.01 * normal(rng);
            *e.right_ascension += 1e-5 / std::cos(*e.declination) * normal(rng);
            *e.declination += 1e-5 * normal(rng);
        }
        UnscentedKalmanFilter f = ukf::create(noisy, a_priori).value();
        ASSERT_TRUE(ukf::solve(f).ok());
        for (const auto& step : f.core.steps) EXPECT_LT(step.innovation_chi_squared, 16.27) << draw;
        const FilterState& s = *f.core.current_state;
        FilterVector error = s.state_vector - expected;
        error[5] = ukf::wrap_angle(error[5]);
        const double nees = error.dot(s.covariance.ldlt().solve(error));
        EXPECT_LT(nees, 22.46) << draw;
    }
}

TEST_F(UkfFilter, NanMeasurementIsRejectedWithoutAGate) {
    UnscentedKalmanFilter f = filter(3, 60.0);
    ASSERT_TRUE(ukf::solve(f).ok());
    const FilterState before = *f.core.current_state;
    Observation bad = observations(4, 60.0).back();
    bad.topocentric_state.elements.range = std::nan("");
    ASSERT_FALSE(f.core.innovation_gate_chi_squared.has_value());
    const auto accepted = ukf::process_observation(f, bad);
    ASSERT_TRUE(accepted.ok()) << accepted.error();
    EXPECT_FALSE(*accepted);
    EXPECT_TRUE(std::isnan(f.core.steps.back().innovation_chi_squared));
    EXPECT_TRUE(f.core.current_state->state_vector.allFinite());
    EXPECT_TRUE(f.core.current_state->covariance.allFinite());
    EXPECT_NE(f.core.current_state->epoch, before.epoch);
}

TEST_F(UkfFilter, EstimateFromState) {
    UnscentedKalmanFilter f = filter(2, 60.0);
    f.core.estimate_drag = true;
    f.core.process_noise = ProcessNoise::default_cartesian_with_drag();
    ASSERT_TRUE(ukf::solve(f).ok());
    const FilterState& s = *f.core.current_state;
    ASSERT_EQ(s.state_vector.size(), 7);
    const auto satellite = ukf::estimate_from_state(f, s);
    ASSERT_TRUE(satellite.ok()) << satellite.error();
    EXPECT_EQ(satellite->drag_coefficient, s.state_vector[6]);
    EXPECT_EQ(satellite->srp_coefficient, f.core.a_priori.srp_coefficient);
    ASSERT_TRUE(satellite->covariance.has_value());
    EXPECT_EQ(satellite->covariance->matrix.rows, 7u);
    EXPECT_EQ(satellite->covariance->covariance_type, CovarianceType{static_cast<std::uint8_t>(ReferenceFrame::TEME)});

    FilterState oblong = s;
    oblong.covariance = FilterMatrix::Identity(7, 6);
    EXPECT_EQ(ukf::estimate_from_state(f, oblong).error(), "covariance matrix must be square, got 7x6");

    UnscentedKalmanFilter empty = ukf::create({}, f.core.a_priori).value();
    EXPECT_EQ(ukf::solve(empty).error(), "no observations to process");
}

}  // namespace test_ukf_filter
}  // namespace
}  // namespace velunor::estimation
