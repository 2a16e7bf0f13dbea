// The unscented filter as a whole on a two-body satellite (the central term of the gravity field
// alone) observed by a radar from an observer below the orbit: runs, the smoother against the
// filter, the fixed-lag estimate and its cache, the estimate of a state, and the refusal of a NaN
// measurement. Epochs lie in December 2016, inside the Earth-orientation excerpt of tests/data/eop.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bodies/satellite/satellite.hpp"
#include "estimation/kalman/equinoctial_state.hpp"
#include "estimation/kalman/ukf.hpp"
#include "frames_fixtures.hpp"

namespace velunor::estimation {
namespace {

using bodies::Satellite;
using core::ReferenceFrame;
using elements::CartesianState;
using elements::CartesianVector;
using time::ModifiedJulianDate;
using time::TimeSystem;
namespace ukf = unscented_kalman_filter;

const ModifiedJulianDate kEpoch{57745, 0, TimeSystem::UTC};

ModifiedJulianDate at(double seconds) { return kEpoch + time::TimeSpan::from_seconds(seconds); }

CartesianState teme(double seconds, CartesianVector r, CartesianVector v) {
    return CartesianState{at(seconds), r, v, std::nullopt, ReferenceFrame::TEME};
}

Satellite two_body(CartesianVector r, CartesianVector v) {
    Satellite s = Satellite{}.with_cartesian_state(teme(0.0, r, v));
    auto& f = s.integrator.settings.force_model;
    f.gravity_order = 0;
    f.use_adaptive_gravity = false;
    f.third_bodies.clear();
    f.use_srp = false;
    f.include_tides = false;
    f.include_drag = false;
    return s;
}

// Range and angles of the truth every `spacing` seconds from an observer 14 % below it.
std::vector<Observation> observations(Satellite truth, int count, double spacing) {
    std::vector<Observation> out;
    for (int k = 1; k <= count; ++k) {
        const double t = k * spacing;
        const auto s = truth.get_state_at_epoch(at(t), ReferenceFrame::TEME).value();
        CartesianVector site = s.position;
        for (auto& c : site.inner) c *= 0.86;
        const double dx = s.position.inner[0] - site.inner[0], dy = s.position.inner[1] - site.inner[1],
                     dz = s.position.inner[2] - site.inner[2];
        const double range = std::sqrt(dx * dx + dy * dy + dz * dz);
        Observation o;
        o.id = "obs-" + std::to_string(k);
        o.sensor.id = "radar";
        o.sensor.angular_noise = 1e-5;
        o.sensor.range_noise = 0.01;
        o.light_time_correction = false;
        elements::TopocentricElements e;
        e.range = range;
        e.right_ascension = std::atan2(dy, dx);
        e.declination = std::asin(dz / range);
        o.topocentric_state = elements::TopocentricState{at(t), e, ReferenceFrame::TEME, teme(t, site, {{0, 0, 0}})};
        out.push_back(std::move(o));
    }
    return out;
}

class UkfFilter : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(testing::load_fixture_tables()); }
    // The filter started 0.5 km and 0.5 m/s off the truth, default seed covariance widened.
    static UnscentedKalmanFilter filter(int count, double spacing) {
        const Satellite truth = two_body({{7000.0, 100.0, 50.0}}, {{0.1, 7.4, 1.0}});
        Satellite a_priori = two_body({{7000.4, 100.3, 50.0}}, {{0.1, 7.4005, 1.0}});
        DenseMatrix p = DenseMatrix::zero(6, 6);
        for (std::size_t i = 0; i < 3; ++i) {
            p(i, i) = 1.0;
            p(i + 3, i + 3) = 1e-6;
        }
        a_priori.covariance = CovarianceMatrix{p, CovarianceType{static_cast<std::uint8_t>(ReferenceFrame::TEME)}};
        return ukf::create(observations(truth, count, spacing), a_priori).value();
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

    // Default lag (5 days) over a half-hour arc: the anchor is the first step; the estimate lies at
    // the last epoch within half a sigma of the filtered one.
    const auto lagged = ukf::current_estimate_state(f);
    ASSERT_TRUE(lagged.ok()) << lagged.error();
    ASSERT_TRUE(f.result_cache.has_value());
    EXPECT_EQ(f.result_cache->step_count, 6u);
    EXPECT_EQ(f.result_cache->lag, 5.0 * 86400.0);
    const FilterState& filtered = *f.core.current_state;
    EXPECT_EQ(lagged->epoch, filtered.epoch);
    for (int i = 0; i < 6; ++i) {
        const double d = i == 5 ? ukf::wrap_angle(lagged->state_vector[i] - filtered.state_vector[i])
                                : lagged->state_vector[i] - filtered.state_vector[i];
        EXPECT_LT(std::abs(d), 0.5 * std::sqrt(filtered.covariance(i, i))) << i;
    }
    // The estimate is read from the cache: the same satellite as the state it was built from.
    const auto estimate = ukf::current_estimate(f);
    ASSERT_TRUE(estimate.ok());
    EXPECT_EQ(estimate->cartesian_state, f.result_cache->estimate.cartesian_state);
    const auto again = ukf::current_estimate_state(f);
    EXPECT_EQ(again->state_vector, lagged->state_vector);

    // A further observation empties the cache; a zero lag gives the filtered state, uncached.
    const Satellite truth = two_body({{7000.0, 100.0, 50.0}}, {{0.1, 7.4, 1.0}});
    const auto more = observations(truth, 7, 300.0);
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

TEST_F(UkfFilter, NanMeasurementIsRejectedWithoutAGate) {
    UnscentedKalmanFilter f = filter(3, 60.0);
    ASSERT_TRUE(ukf::solve(f).ok());
    const FilterState before = *f.core.current_state;
    const Satellite truth = two_body({{7000.0, 100.0, 50.0}}, {{0.1, 7.4, 1.0}});
    Observation bad = observations(truth, 4, 60.0).back();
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

}  // namespace
}  // namespace velunor::estimation
