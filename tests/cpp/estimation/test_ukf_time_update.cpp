// The unscented time update through a satellite whose numerical propagation is two-body (the
// central term of the gravity field alone): in equinoctial elements only the mean longitude moves,
// at the rate √(μ/a³), so the predicted moments are the linear map F = I − (3/2)(n/a)·dt·e_L e_aᵀ
// of the prior to within the unscented transform's second-order terms. Also the zero step, the
// fallback of a long step whose sigma point cannot be integrated, the dimension check, the
// process-noise mapping and the failure texts. Epochs lie in December 2016,
// inside the Earth-orientation excerpt of tests/data/eop.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "objects/satellite/satellite.hpp"
#include "estimation/kalman/equinoctial_state.hpp"
#include "estimation/kalman/filter_core.hpp"
#include "estimation/kalman/ukf_predict_math.hpp"
#include "estimation/kalman/ukf_time_update.hpp"
#include "frames_fixtures.hpp"

namespace velunor::estimation::unscented_kalman_filter {
namespace {
namespace test_ukf_time_update {

using bodies::Satellite;
using core::ReferenceFrame;
using elements::CartesianState;
using elements::CartesianVector;
using time::ModifiedJulianDate;
using time::TimeSystem;
using kalman_common::kMu;

const ModifiedJulianDate kEpoch{57735, 0, TimeSystem::UTC};

ModifiedJulianDate later(double seconds) { return kEpoch + time::TimeSpan::from_seconds(seconds); }

Satellite two_body_satellite(propagation::IntegratorType type) {
    const CartesianState leo{kEpoch, CartesianVector{{7000.0, 100.0, 50.0}}, CartesianVector{{0.1, 7.4, 1.0}},
                             std::nullopt, ReferenceFrame::TEME};
    Satellite satellite = Satellite{}.with_cartesian_state(leo);
    auto& settings = satellite.integrator.settings;
    settings = propagation::IntegratorSettings::new_dp54(frames::PerformancePriority::Precision);
    settings.integrator_type = type;
    settings.force_model.gravity_order = 0;
    settings.force_model.use_adaptive_gravity = false;
    settings.force_model.third_bodies.clear();
    settings.force_model.use_srp = false;
    settings.force_model.include_tides = false;
    settings.force_model.include_drag = false;
    return satellite;
}

class UkfTimeUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing::load_fixture_tables());
        StateVector cartesian(6);
        cartesian << 7000.0, 100.0, 50.0, 0.1, 7.4, 1.0;
        mean = kalman_common::cartesian_to_equinoctial_vector(cartesian, kEpoch, kMu).value();
        const double sigma[] = {0.05, 2e-6, 2e-6, 1e-6, 1e-6, 5e-6};
        covariance = StateMatrix::Zero(6, 6);
        for (int i = 0; i < 6; ++i) covariance(i, i) = sigma[i] * sigma[i];
        covariance(0, 5) = covariance(5, 0) = -0.4 * sigma[0] * sigma[5];
        covariance(1, 2) = covariance(2, 1) = 0.3 * sigma[1] * sigma[2];
    }
    TimeUpdateModel model(const Satellite& satellite, const ProcessNoise& noise) const {
        return TimeUpdateModel{satellite, noise, 1.0, false, false, SigmaPointParameters{}};
    }
    StateVector mean;
    StateMatrix covariance;
};

// F P Fᵀ, and P Fᵀ, of the two-body map over dt.
StateMatrix transition(const StateVector& x, double dt) {
    StateMatrix f = StateMatrix::Identity(6, 6);
    f(5, 0) = -1.5 * std::sqrt(kMu / (x[0] * x[0] * x[0])) / x[0] * dt;
    return f;
}

void expect_close(const StateMatrix& actual, const StateMatrix& expected, double relative, const char* label) {
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
            const double scale = std::sqrt(std::abs(expected(i, i) * expected(j, j)));
            EXPECT_NEAR(actual(i, j), expected(i, j), relative * scale) << label << " (" << i << ", " << j << ")";
        }
    }
}

TEST_F(UkfTimeUpdate, StepsFollowTheTwoBodyMap) {
    const ProcessNoise none = ProcessNoise::cartesian({0.0, 0.0, 0.0}, {});
    // Dormand-Prince satellites included: every point is integrated on one fixed grid, so the
    // ±1e6 weights see no step-control noise.
    for (const auto type : {propagation::IntegratorType::GaussJackson8, propagation::IntegratorType::DormandPrince54}) {
        const Satellite satellite = two_body_satellite(type);
        for (const double dt : {60.0, 1800.0, -900.0}) {
            const auto p = predict(model(satellite, none), mean, covariance, kEpoch, later(dt));
            ASSERT_TRUE(p.ok()) << p.error();
            const StateMatrix f = transition(mean, dt);
            // The mean is the propagated prior mean up to the transform's second-order terms and
            // the integrator's rounding, which the weights of ±8e4 and −1e6 amplify: about 1e-10 km
            // between points gives 1e-4 km (3e-3 σ here) after half an hour.
            const auto y = propagate_state(model(satellite, none), mean, kEpoch, later(dt));
            ASSERT_TRUE(y.ok()) << y.error();
            for (int i = 0; i < 5; ++i) EXPECT_NEAR(p->state[i], (*y)[i], 1e-2 * std::sqrt(covariance(i, i))) << dt;
            EXPECT_NEAR(wrap_angle(p->state[5] - (*y)[5]), 0.0, 1e-2 * std::sqrt(covariance(5, 5))) << dt;
            // ... and that mean moved by two-body motion: L by n·dt, the rest held to the
            // integrator's accuracy.
            const double n = std::sqrt(kMu / std::pow(mean[0], 3));
            EXPECT_NEAR(wrap_angle((*y)[5] - mean[5] - n * dt), 0.0, 1e-7) << dt;
            EXPECT_NEAR((*y)[0], mean[0], 1e-3) << dt;
            expect_close(p->covariance, f * covariance * f.transpose(), 1e-3, "predicted covariance");
            expect_close(p->cross_covariance, covariance * f.transpose(), 1e-3, "cross covariance");
            EXPECT_EQ(p->epoch, later(dt));
        }
    }
}

TEST_F(UkfTimeUpdate, ZeroStepAddsNoiseOnly) {
    const Satellite satellite = two_body_satellite(propagation::IntegratorType::GaussJackson8);
    // Coupled default: Q(0) is zero and returned unmapped.
    const ProcessNoise coupled = ProcessNoise::default_cartesian();
    const auto p = predict(model(satellite, coupled), mean, covariance, kEpoch, kEpoch);
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(p->state, mean);
    EXPECT_EQ(p->covariance, covariance);
    EXPECT_EQ(p->cross_covariance, covariance);
    // Diagonal model: Q = densities × |dt| with |dt| < 1e-6 s.
    const ProcessNoise diagonal = ProcessNoise::diagonal({1.0, 1.0, 1.0, 1.0, 1.0, 1.0});
    const auto q = predict(model(satellite, diagonal), mean, covariance, kEpoch, ModifiedJulianDate{57735, 500});
    ASSERT_TRUE(q.ok());
    EXPECT_NEAR(q->covariance(3, 3), covariance(3, 3) + 5e-7, 1e-18);
}

TEST_F(UkfTimeUpdate, CoupledNoiseIsMappedIntoElements) {
    const Satellite satellite = two_body_satellite(propagation::IntegratorType::GaussJackson8);
    const ProcessNoise coupled = ProcessNoise::cartesian({1e-9, 1e-9, 1e-9}, {});
    const auto q = equinoctial_process_noise(model(satellite, coupled), mean, kEpoch, 60.0);
    ASSERT_TRUE(q.ok()) << q.error();
    // The Cartesian image J Q_e Jᵀ returns the Cartesian Q.
    const CovarianceMatrix element_noise{kalman_common::to_dense_matrix(*q), CovarianceType::equinoctial()};
    const auto cartesian = kalman_common::equinoctial_to_cartesian_vector(mean, kEpoch, kMu).value();
    const auto back = element_noise.to_type(CovarianceType{static_cast<std::uint8_t>(ReferenceFrame::TEME)},
                                            kalman_common::cartesian_state_from_vector(cartesian, kEpoch));
    ASSERT_TRUE(back.ok());
    const DenseMatrix expected = coupled.get_discrete_q(60.0);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(back->matrix(i, i), expected(i, i), 1e-6 * expected(i, i));
        EXPECT_NEAR(back->matrix(i, (i + 3) % 6), expected(i, (i + 3) % 6), 1e-6 * expected(i, i));
    }
}

TEST_F(UkfTimeUpdate, FailedPointFallsBackToTheTwoBodyCarry) {
    const Satellite satellite = two_body_satellite(propagation::IntegratorType::GaussJackson8);
    const ProcessNoise none = ProcessNoise::cartesian({0.0, 0.0, 0.0}, {});
    TimeUpdateModel m = model(satellite, none);
    m.sigma_parameters = SigmaPointParameters{1.0, 2.0, 0.0};
    StateMatrix wide = covariance;
    wide(0, 0) = 9e6;  // σa = 3000 km: one point's a falls below zero and is clamped to 1 km
    wide(0, 5) = wide(5, 0) = 0.0;
    const auto p = predict(m, mean, wide, kEpoch, later(600.0));
    ASSERT_TRUE(p.ok()) << p.error();
    const auto set = sigma_points(mean, wide, m.sigma_parameters).value();
    // The clamped point cannot be integrated (or not to a finite state)...
    const auto low = propagate_state(m, set.points[7], kEpoch, later(600.0));
    EXPECT_EQ(set.points[7][0], 1.0);
    EXPECT_TRUE(!low.ok() || !low->allFinite());
    // ... so the step is the two-body carry of the points along the propagated mean.
    const auto y = propagate_state(m, mean, kEpoch, later(600.0)).value();
    const double drift = -1.5 * std::sqrt(kMu / std::pow(mean[0], 3)) / mean[0] * 600.0;
    const auto moments = predicted_moments(mean, set, two_body_sigma_points(mean, y, drift, set));
    EXPECT_EQ(p->state, moments.mean);
    EXPECT_EQ(p->covariance, moments.covariance);
    EXPECT_EQ(p->cross_covariance, moments.cross_covariance);
}

TEST_F(UkfTimeUpdate, FailureTexts) {
    const Satellite satellite = two_body_satellite(propagation::IntegratorType::GaussJackson8);
    StateVector with_drag(7);
    with_drag << mean, 2.2;
    StateMatrix p7 = StateMatrix::Identity(7, 7) * 1e-8;
    const ProcessNoise coupled = ProcessNoise::default_cartesian();
    TimeUpdateModel m = model(satellite, coupled);
    m.estimate_drag = true;
    auto r = predict(m, with_drag, p7, kEpoch, later(600.0));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              "process-noise dimension 6 does not match the 7-element filter state (estimate_drag=true, "
              "estimate_srp=false); call set_process_noise with a matching ProcessNoise (e.g. "
              "ProcessNoise.default_cartesian_with_drag() for a 7-element state)");

    // A mean-longitude spread that wraps the orbit over a long gap.
    StateMatrix wide = covariance;
    wide(0, 0) = 4e4;  // σa = 200 km: σL ≈ 4 rad after a day
    wide(0, 5) = wide(5, 0) = 0.0;
    r = predict(model(satellite, ProcessNoise::cartesian({0.0, 0.0, 0.0}, {})), mean, wide, kEpoch, later(86400.0));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("predict: predicted mean-longitude 1-sigma is ", 0), 0u) << r.error();
    EXPECT_NE(r.error().find(" rad at MJD 57736.000000, past the 3.141593 rad ceiling"), std::string::npos);

    // A covariance with a NaN has no sigma points.
    StateMatrix broken = covariance;
    broken(2, 3) = std::nan("");
    r = predict(model(satellite, ProcessNoise::cartesian({0.0, 0.0, 0.0}, {})), mean, broken, kEpoch, later(600.0));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "predict at MJD 57735.006944: Cholesky decomposition failed for sigma point generation");

    // A mean with no Cartesian form fails its propagation.
    StateVector hyperbolic = mean;
    hyperbolic[0] = -7000.0;
    r = predict(model(satellite, ProcessNoise::cartesian({0.0, 0.0, 0.0}, {})), hyperbolic, covariance, kEpoch,
                later(60.0));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("predict: mean-state propagation failed at MJD 57735.000694: ", 0), 0u) << r.error();
}

}  // namespace test_ukf_time_update
}  // namespace
}  // namespace velunor::estimation::unscented_kalman_filter
