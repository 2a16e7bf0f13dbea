// The extended filter's time and measurement updates where no propagation is needed: zero-length
// steps, the process-noise layouts (a diagonal model taken in element units, the coupled one
// mapped into elements), the dimension text, the innovation wrap, analytic against differenced
// Jacobians, R from the weights and scales, the gate and a NaN measurement, and the estimate's
// covariance. The steps that propagate are checked from Python against numpy and python-sgp4.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <Eigen/LU>

#include "elements/equinoctial_jacobian.hpp"
#include "elements/keplerian.hpp"
#include "elements/observation.hpp"
#include "estimation/kalman/ekf.hpp"
#include "estimation/kalman/equinoctial_state.hpp"

namespace velunor::estimation {
namespace {
namespace test_ekf {

namespace ekf = extended_kalman_filter;
using kalman_common::kMu;

// States and observations share this epoch, so a measurement update has no time step to bridge.
const time::ModifiedJulianDate kEpoch{57750, 0, time::TimeSystem::UTC};

// The defaults keep e and i away from zero, where the element Jacobian becomes singular; tests
// pass 0.0 to go there on purpose. The result is dereferenced unchecked, so the arguments must
// describe an orbit that converts.
elements::CartesianState orbit_state(double e = 0.01, double i = 0.9) {
    const elements::KeplerianElements k{7000.0, e, i, 0.3, 0.4, 0.5};
    return *elements::to_cartesian(k, kEpoch, core::ReferenceFrame::TEME, kMu);
}

// Builds the filter state by converting a Cartesian vector, so the input must carry a velocity.
// Entries from the seventh on are force coefficients, set to 2.2, and n has to agree with the
// estimate flags a test switches on.
FilterState equinoctial_state(const elements::CartesianState& s, Eigen::Index n = 6) {
    FilterVector c(n);
    c.head(6) << s.position.x(), s.position.y(), s.position.z(), s.velocity->x(), s.velocity->y(), s.velocity->z();
    for (Eigen::Index j = 6; j < n; ++j) c(j) = 2.2;
    FilterState out;
    out.epoch = s.epoch;
    out.state_vector = *kalman_common::cartesian_to_equinoctial_vector(c, s.epoch, kMu);
    // σ of 1 m in a and 1e-6 in the other elements (7 m along the orbit); 0.1 on a coefficient.
    out.covariance = FilterMatrix::Identity(n, n) * 1e-12;
    // Lengths are in km: 1 m is 1e-3 km, squared 1e-6.
    out.covariance(0, 0) = 1e-6;
    for (Eigen::Index j = 6; j < n; ++j) out.covariance(j, j) = 1e-2;
    return out;
}

// The filter starts from default settings, and tests then change its core directly. The
// FilterState is handed to each update separately, so the core and the state agree in size only if
// the test makes them.
ExtendedKalmanFilter filter_for(const elements::CartesianState& s) {
    bodies::Satellite a_priori;
    a_priori.set_cartesian_state(s);
    return *ekf::create({}, a_priori);
}

// A geocentric observation of right ascension, declination and range, light time off.
Observation geocentric(double ra, double dec, double range, double angular = 1e-4, double range_noise = 0.02) {
    Observation o;
    o.id = "obs-1";
    o.sensor.id = "radar";
    o.sensor.angular_noise = angular;
    o.sensor.range_noise = range_noise;
    o.light_time_correction = false;
    o.topocentric_state.epoch = kEpoch;
    o.topocentric_state.elements.right_ascension = ra;
    o.topocentric_state.elements.declination = dec;
    o.topocentric_state.elements.range = range;
    // The observer sits at the centre of the frame with no velocity, so the predicted angles and
    // range are simply the direction and length of the satellite's position vector. truth_of
    // depends on this.
    o.topocentric_state.origin_state =
        elements::CartesianState{kEpoch, {}, elements::CartesianVector{}, std::nullopt, core::ReferenceFrame::TEME};
    return o;
}

// Computes the measurement the filter should predict from the same state, leaving an innovation of
// d_ra in right ascension and about zero elsewhere. atan2 gives right ascension in −π to π, not 0
// to 2π.
Observation truth_of(const elements::CartesianState& s, double d_ra = 0.0) {
    const auto& r = s.position;
    return geocentric(std::atan2(r.y(), r.x()) + d_ra, std::atan2(r.z(), std::hypot(r.x(), r.y())),
                      std::sqrt(r.x() * r.x() + r.y() * r.y() + r.z() * r.z()));
}

TEST(EkfTimeUpdate, ZeroStepKeepsTheVectorBitForBitAndAddsQ) {
    ExtendedKalmanFilter f = filter_for(orbit_state());
    f.core.process_noise = ProcessNoise::diagonal({1, 2, 3, 4, 5, 6});
    FilterState s = equinoctial_state(orbit_state());
    s.state_vector(5) = 7.0;  // beyond 2π: the clamp would change it
    const time::ModifiedJulianDate target{57750, 500, time::TimeSystem::UTC};  // 0.5 µs later
    const auto out = ekf::time_update(f.core, s, target);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->state_vector, s.state_vector);
    EXPECT_EQ(out->epoch, target);
    // The step counts as zero for the state but not for the noise: Q is the rate times 5e-7 s, so
    // the third element with rate 3 gains 1.5e-6.
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(out->covariance(i, i), s.covariance(i, i) + (i + 1) * 5e-7);
}

TEST(EkfTimeUpdate, DimensionTextNamesBothSizesAndFlags) {
    ExtendedKalmanFilter f = filter_for(orbit_state());
    // The flag and the state both go to seven while the process noise stays at six. The target is
    // the state's own epoch, so the sizes are checked even when there is nothing to propagate.
    f.core.estimate_drag = true;
    const auto out = ekf::time_update(f.core, equinoctial_state(orbit_state(), 7), kEpoch);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(),
              "process-noise dimension 6 does not match the 7-element filter state (estimate_drag=true, "
              "estimate_srp=false); call set_process_noise with a matching ProcessNoise (e.g. "
              "ProcessNoise.default_cartesian_with_drag() for a 7-element state)");
}

TEST(EkfProcessNoise, DiagonalIsInElementUnitsAndCoupledIsMapped) {
    ExtendedKalmanFilter f = filter_for(orbit_state());
    const FilterState s = equinoctial_state(orbit_state());
    f.core.process_noise_scale = 2.0;
    f.core.process_noise = ProcessNoise::default_equinoctial();
    const DenseMatrix diag = f.core.process_noise.get_discrete_q(60.0);
    const auto qd = ekf::equinoctial_process_noise(f.core, s, 60.0);
    ASSERT_TRUE(qd);
    // Exact equality holds because doubling a floating-point number does not round.
    for (int i = 0; i < 6; ++i) EXPECT_EQ((*qd)(i, i), 2.0 * diag(i, i));

    f.core.process_noise = ProcessNoise::default_cartesian();
    const auto qc = ekf::equinoctial_process_noise(f.core, s, 60.0);
    ASSERT_TRUE(qc);
    const auto jac = equinoctial_jacobian::cartesian_to_equinoctial(orbit_state(), kMu);
    Eigen::Matrix<double, 6, 6> j;
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 6; ++c) j(r, c) = jac->matrix[r][c];
    }
    // Undoes the mapping: the product carries the element-space noise back to Cartesian axes,
    // where it must equal the scaled model.
    const Eigen::Matrix<double, 6, 6> back = j * qc->topLeftCorner(6, 6) * j.transpose();
    const DenseMatrix cart = f.core.process_noise.get_discrete_q(60.0);
    for (int r = 0; r < 6; ++r) {
        // The tolerance is absolute, taken from the first position variance, since a relative one
        // would shrink to nothing for entries that are zero.
        for (int c = 0; c < 6; ++c) EXPECT_NEAR(back(r, c), 2.0 * cart(r, c), 1e-9 * 2.0 * cart(0, 0));
    }
    // A circular equatorial orbit has a singular Jacobian; the nudged one maps finitely.
    const auto circular = ekf::equinoctial_process_noise(f.core, equinoctial_state(orbit_state(0.0, 0.0)), 60.0);
    ASSERT_TRUE(circular) << circular.error();
    EXPECT_TRUE(circular->allFinite());
}

TEST(EkfMeasurementUpdate, AnalyticAndDifferencedJacobiansAgree) {
    const elements::CartesianState truth = orbit_state();
    ExtendedKalmanFilter f = filter_for(truth);
    const FilterState s = equinoctial_state(truth);
    // The 2e-4 rad offset keeps chi-squared away from zero; with a perfect measurement the
    // relative tolerance on it would be meaningless.
    const Observation o = truth_of(truth, 2e-4);
    const auto analytic = ekf::measurement_update(f.core, true, s, o);
    const auto differenced = ekf::measurement_update(f.core, false, s, o);
    ASSERT_TRUE(analytic && differenced);
    // One-sided steps of 1 m and 1 mm/s against the exact partials: ~1e-6 relative.
    const double scale = analytic->kalman_gain.cwiseAbs().maxCoeff();
    EXPECT_LT((analytic->kalman_gain - differenced->kalman_gain).cwiseAbs().maxCoeff(), 1e-5 * scale);
    EXPECT_NEAR(analytic->innovation_chi_squared, differenced->innovation_chi_squared,
                1e-5 * analytic->innovation_chi_squared);
    EXPECT_NEAR(analytic->innovation(0), 2e-4, 1e-12);
}

TEST(EkfMeasurementUpdate, RightAscensionInnovationIsWrapped) {
    // Measured 6.27 rad against a predicted −0.01 rad (a state just below the +x axis).
    elements::CartesianState s = orbit_state();
    s.position = elements::CartesianVector{{7000.0 * std::cos(-0.01), 7000.0 * std::sin(-0.01), 0.0}};
    s.velocity = elements::CartesianVector{{0.0, 5.5, 5.0}};
    ExtendedKalmanFilter f = filter_for(s);
    Observation o = truth_of(s);
    o.topocentric_state.elements.right_ascension = 6.27;
    const auto out = ekf::measurement_update(f.core, true, equinoctial_state(s), o);
    ASSERT_TRUE(out);
    // The raw difference is 6.28 rad, almost a full turn; wrapped it is about −0.0032 rad.
    // Unwrapped, it would push the state nearly once around the orbit.
    EXPECT_NEAR(out->innovation(0), 6.27 + 0.01 - 2.0 * M_PI, 1e-9);
}

TEST(EkfMeasurementUpdate, NoiseFromWeightsAndScales) {
    const elements::CartesianState truth = orbit_state();
    const FilterState s = equinoctial_state(truth);
    struct Case {
        double range_noise;
        double scale;
        bool adaptive;
        double range_variance;
    };
    // The scale multiplies sigma, so it enters R squared: 0.02² = 4e-4, and a scale of 3 gives 9
    // times that. With adaptive process noise on, the scale is ignored.
    const Case cases[] = {
        {0.02, 1.0, false, 4e-4},
        {0.02, 3.0, false, 9.0 * 4e-4},
        {0.02, 3.0, true, 4e-4},
        {0.0, 1.0, false, 1.0},  // no usable weight: unit variance
    };
    for (const Case& c : cases) {
        ExtendedKalmanFilter f = filter_for(truth);
        f.core.measurement_noise_scale = c.scale;
        f.core.adaptive_process_noise = c.adaptive;
        Observation o = truth_of(truth);
        o.sensor.range_noise = c.range_noise;
        const auto out = ekf::measurement_update(f.core, true, s, o);
        ASSERT_TRUE(out);
        // S = H P Hᵀ + R: take H P Hᵀ from a run with R scaled away.
        f.core.measurement_noise_scale = 0.0;
        // Needed for the row that runs adaptively: there the zero scale would be ignored and R
        // would stay in the result. S still has a factor without R because P has full rank.
        f.core.adaptive_process_noise = false;
        const auto bare = ekf::measurement_update(f.core, true, s, o);
        ASSERT_TRUE(bare);
        EXPECT_NEAR(out->innovation_covariance(2, 2) - bare->innovation_covariance(2, 2), c.range_variance,
                    1e-9 * c.range_variance)
            << out->innovation_covariance(2, 2) << " " << bare->innovation_covariance(2, 2);
    }
}

TEST(EkfMeasurementUpdate, GateRejectionAndNaNMeasurementKeepThePrediction) {
    const elements::CartesianState truth = orbit_state();
    const FilterState s = equinoctial_state(truth);
    ExtendedKalmanFilter f = filter_for(truth);
    // The range outlier is 5 km against a sigma of 0.02 km, and 25 / 4e-4 = 62500 with R alone.
    // The state adds only metres of uncertainty, so the value stays far above 9.
    f.core.innovation_gate_chi_squared = 9.0;
    Observation far = truth_of(truth);
    *far.topocentric_state.elements.range += 5.0;
    Observation nan = truth_of(truth);
    nan.topocentric_state.elements.range = std::numeric_limits<double>::quiet_NaN();
    for (const bool gated : {true, false}) {
        if (!gated) f.core.innovation_gate_chi_squared.reset();
        for (const Observation* o : {&far, &nan}) {
            // The outlier is refused only on account of the gate, so it is left out once the gate
            // is off. The NaN must be refused both ways, and a plain "greater than 9" test would
            // not catch it, as comparisons with NaN are false.
            if (!gated && o == &far) continue;
            const auto out = ekf::measurement_update(f.core, true, s, *o);
            ASSERT_TRUE(out);
            EXPECT_FALSE(out->accepted);
            EXPECT_EQ(out->post_fit_state.state_vector, s.state_vector);
            EXPECT_EQ(out->post_fit_state.covariance, s.covariance);
            // A refused measurement still reports innovation and gain in full size, three channels
            // by six elements, so callers can read them without checking acceptance first.
            EXPECT_EQ(out->innovation.size(), 3);
            EXPECT_EQ(out->kalman_gain.rows(), 6);
            EXPECT_EQ(out->kalman_gain.cols(), 3);
        }
    }
}

TEST(EkfMeasurementUpdate, AnInnovationCovarianceWithoutFactorFails) {
    const elements::CartesianState truth = orbit_state();
    FilterState s = equinoctial_state(truth);
    // The NaN spreads through H P Hᵀ into S. Unlike a NaN measurement, which yields a result
    // marked as not accepted, a broken covariance is an error.
    s.covariance(1, 1) = std::numeric_limits<double>::quiet_NaN();
    const auto out = ekf::measurement_update(filter_for(truth).core, true, s, truth_of(truth));
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "Cholesky decomposition failed for innovation covariance");
}

TEST(EkfCurrentEstimate, CovarianceIsInertialTemeWithParameterRows) {
    const elements::CartesianState truth = orbit_state(0.0, 0.9);  // circular: mapped about e = 1e-4
    ExtendedKalmanFilter f = filter_for(truth);
    f.core.estimate_drag = true;
    FilterState s = equinoctial_state(truth, 7);
    // Differs from the helper's 1e-2, so the value checked below must come from this state. The
    // coefficient is not an orbital element, and its variance passes through the mapping
    // unchanged.
    s.covariance(6, 6) = 0.04;
    const auto sat = ekf::current_estimate(f, s);
    ASSERT_TRUE(sat) << sat.error();
    ASSERT_TRUE(sat->covariance);
    EXPECT_EQ(sat->covariance->matrix.rows, 7u);
    EXPECT_EQ(sat->covariance->covariance_type, *inertial_covariance_type(core::ReferenceFrame::TEME));
    EXPECT_NEAR((*sat->covariance).matrix(6, 6), 0.04, 1e-12);
    // Only the covariance is mapped about the nudged orbit. An eccentricity of 1e-4 in the state
    // itself could move the position by some 0.7 km (7000 × 1e-4), far beyond this 1 mm.
    EXPECT_NEAR(sat->cartesian_state->position.x(), truth.position.x(), 1e-6);
    EXPECT_DOUBLE_EQ(sat->drag_coefficient, 2.2);
}

}  // namespace test_ekf
}  // namespace
}  // namespace velunor::estimation
