// Great-circle motion models: exact recovery of a known great-circle motion (pole, polynomial,
// rate), the order and degeneracy rules, unwrapping across ±π, and the residual and continuity
// values worked out by hand for a two-point linear track on the equator.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "elements/iod_common.hpp"
#include "estimation/tracklet_motion.hpp"
#include "frames_fixtures.hpp"

namespace velunor::estimation {
namespace {
namespace test_tracklet_motion {

using namespace tracklet_formation;
using time::ModifiedJulianDate;
using time::TimeSystem;

constexpr ModifiedJulianDate kOrigin{60000, 0, TimeSystem::UTC};

MotionVector unit(MotionVector v) {
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / n, v[1] / n, v[2] / n};
}

// A point at along-track angle θ on the great circle with axes (a, b), lifted by φ towards the pole.
MotionVector on_circle(const MotionVector& a, const MotionVector& b, const MotionVector& pole, double theta,
                       double phi = 0.0) {
    MotionVector u;
    for (int i = 0; i < 3; ++i) {
        u[i] = std::cos(phi) * (std::cos(theta) * a[i] + std::sin(theta) * b[i]) + std::sin(phi) * pole[i];
    }
    return u;
}

MotionSamples samples_of(const std::vector<double>& times, const std::vector<MotionVector>& directions,
                         double noise = kDefaultAngularNoise) {
    MotionSamples s;
    s.times = times;
    s.directions = directions;
    s.noise.assign(times.size(), noise);
    return s;
}

std::vector<std::size_t> all(std::size_t n) {
    std::vector<std::size_t> p(n);
    for (std::size_t k = 0; k < n; ++k) p[k] = k;
    return p;
}

Observation angles_observation(double t, double ra, double dec, std::optional<double> noise = std::nullopt) {
    Observation o;
    o.id = "o";
    o.sensor.angular_noise = noise;
    o.topocentric_state.epoch = time::add_span(kOrigin, time::TimeSpan::from_seconds(t));
    o.topocentric_state.elements.right_ascension = ra;
    o.topocentric_state.elements.declination = dec;
    return o;
}

// An inclined circle: a quadratic θ(t) is recovered exactly, the pole is the circle's (the motion
// runs towards +b, so the pole is a × b), the scatters floor at the noise and the rate follows.
TEST(GreatCircleMotion, RecoversQuadraticMotionOnInclinedCircle) {
    const MotionVector a = unit({0.3, -0.8, 0.5});
    const MotionVector pole = unit({0.2, 0.6, 0.7736});
    // b = pole × a after making the pole exactly perpendicular to a.
    MotionVector p = pole;
    const double d = p[0] * a[0] + p[1] * a[1] + p[2] * a[2];
    for (int i = 0; i < 3; ++i) p[i] -= d * a[i];
    p = unit(p);
    const MotionVector b = {p[1] * a[2] - p[2] * a[1], p[2] * a[0] - p[0] * a[2], p[0] * a[1] - p[1] * a[0]};
    const double theta0 = 0.4, omega = 2e-4, accel = 3e-8;  // rad, rad/s, rad/s²
    std::vector<double> times;
    std::vector<MotionVector> directions;
    for (int k = 0; k < 7; ++k) {
        const double t = 30.0 * k + 5.0;
        times.push_back(t);
        directions.push_back(on_circle(a, b, p, theta0 + omega * t + accel * t * t));
    }
    const auto fit = fit_great_circle_motion(all(7), samples_of(times, directions, 2e-6));
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->coefficient_count, 3u);
    EXPECT_EQ(fit->observation_count, 7u);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(fit->pole[i], p[i], 1e-12);
    // τ in minutes from the last epoch (185 s): c1 = 60 θ'(185), c2 = 3600 θ''/2.
    const double t_last = 185.0;
    EXPECT_NEAR(fit->coefficients[1], 60.0 * (omega + 2.0 * accel * t_last), 1e-12);
    EXPECT_NEAR(fit->coefficients[2], 3600.0 * accel, 1e-11);
    EXPECT_NEAR(fit->coefficients[0], fit->reference_angle, 1e-12);
    EXPECT_NEAR(fit->arc_extent, omega * 180.0 + accel * (t_last * t_last - 25.0), 1e-12);
    EXPECT_EQ(fit->along_scatter, 2e-6);
    EXPECT_EQ(fit->cross_scatter, 2e-6);
    EXPECT_EQ(fit->reference_time, t_last);
    EXPECT_NEAR(angular_rate(*fit, -1.0), omega + 2.0 * accel * (t_last - 60.0), 1e-14);
}

TEST(GreatCircleMotion, OrderAndDegeneracy) {
    const MotionVector x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    const auto track = [&](std::vector<double> times) {
        std::vector<MotionVector> d;
        for (std::size_t k = 0; k < times.size(); ++k) d.push_back(on_circle(x, y, z, 1e-3 * times[k]));
        return samples_of(times, d);
    };
    struct Case {
        const char* what;
        std::vector<double> times;
        std::optional<std::size_t> coefficients;
    };
    const Case cases[] = {
        {"two epochs: linear", {0, 60}, 2},
        {"three epochs: linear", {0, 60, 120}, 2},
        {"four observations, three epochs: linear", {0, 60, 60, 120}, 2},
        {"four epochs: quadratic", {0, 60, 120, 180}, 3},
        {"one observation", {0}, std::nullopt},
    };
    for (const Case& c : cases) {
        MotionSamples s = track(c.times);
        if (c.times.size() == 4 && c.times[1] == c.times[2]) {
            s.directions[2] = on_circle(x, y, z, 0.07);  // a second detection in the frame
        }
        const auto fit = fit_great_circle_motion(all(c.times.size()), s);
        ASSERT_EQ(fit.has_value(), c.coefficients.has_value()) << c.what;
        if (fit) {
            EXPECT_EQ(fit->coefficient_count, *c.coefficients) << c.what;
        }
    }
    // Two observations, distinct epochs: zero residuals, so both scatters are the last noise.
    MotionSamples two = track({0, 60});
    two.noise = {5e-6, 7e-6};
    const auto fit = fit_great_circle_motion(all(2), two);
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->along_scatter, 7e-6);
    EXPECT_EQ(fit->cross_scatter, 7e-6);
    // Identical directions define no circle; distinct directions at one epoch define no motion.
    EXPECT_FALSE(fit_great_circle_motion(all(3), samples_of({0, 60, 120}, {x, x, x})));
    EXPECT_FALSE(fit_great_circle_motion(all(2), samples_of({60, 60}, {x, y})));
    // Opposite directions lie on one line through the origin: no pole.
    EXPECT_FALSE(fit_great_circle_motion(all(2), samples_of({0, 60}, {x, {-1, 0, 0}})));
}

TEST(GreatCircleMotion, UnwrapsAcrossTheOppositeDirection) {
    // θ runs 3.0 → 3.3 rad about the first sample, passing the direction opposite to the last one.
    const MotionVector x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    std::vector<double> times;
    std::vector<MotionVector> d;
    for (int k = 0; k < 6; ++k) {
        times.push_back(60.0 * k);
        d.push_back(on_circle(x, y, z, -3.0 + 1.2 * k));  // steps of 1.2 rad wrap through ±π
    }
    const auto fit = fit_great_circle_motion(all(6), samples_of(times, d));
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->arc_extent, 6.0, 1e-12);
    EXPECT_NEAR(angular_rate(*fit, 0.0), 1.2 / 60.0, 1e-12);
    EXPECT_EQ(fit->along_scatter, kDefaultAngularNoise);
}

// A two-point track on the equator, RA 0 and 1e-4 rad one minute apart, σ = 1e-5 rad. With τ = −1
// and 0 the factor is L11 = √2, L21 = −1/√2, L22 = 1/√2, and at τ = 1 the leverage is 5 (the
// variance of 2 y1 − y0). A candidate one minute on, on the track and 1e-5 rad north of it:
// Δθ = 0, φ = 1e-5, E = 2, G = 7.5 ω²Δt² = 7.5e-8 (linear, undivided).
TEST(GreatCircleMotion, ResidualsByHand) {
    const double sigma = 1e-5;
    const MotionSamples s = samples_of({-60.0, 0.0, 60.0},
                                       {direction_of(0.0, 0.0), direction_of(1e-4, 0.0), direction_of(2e-4, 1e-5)},
                                       sigma);
    const std::vector<std::size_t> track{0, 1};
    const auto fit = fit_great_circle_motion(track, s);
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->cholesky[0], std::sqrt(2.0), 1e-15);
    EXPECT_NEAR(fit->cholesky[1], -1.0 / std::sqrt(2.0), 1e-15);
    EXPECT_NEAR(fit->cholesky[2], 1.0 / std::sqrt(2.0), 1e-15);
    EXPECT_NEAR(leverage(*fit, 1.0), 5.0, 1e-12);
    EXPECT_NEAR(rate_leverage(*fit, 1.0), 2.0 / 3600.0, 1e-15);
    EXPECT_NEAR(curvature_allowance(*fit, 60.0), 7.5e-8, 1e-18);

    const double g = 7.5e-8;
    const double cross_variance = (0.3 * g) * (0.3 * g) + 4.0 * sigma * sigma + sigma * sigma;
    const auto r = candidate_residual(track, 2, s);
    ASSERT_TRUE(r);
    EXPECT_NEAR(*r, 1e-5 / std::sqrt(cross_variance), 1e-9);

    const double gl = g / 30.0;
    EXPECT_NEAR(loose_residual(*fit, 2, s), 1e-10 / (5.0 * sigma * sigma + (0.3 * gl) * (0.3 * gl)), 1e-9);
    // No fit, no residual.
    EXPECT_FALSE(candidate_residual(std::vector<std::size_t>{0}, 2, s));
}

TEST(GreatCircleMotion, CurvatureAllowanceTakesTheSmallerBound) {
    // ω = 1e-4 rad/s, 45 minutes on: |ωΔt| = 0.27 rad beats 7.5 ω²Δt² ≈ 0.547 rad.
    GreatCircleMotionFit fit;
    fit.coefficient_count = 2;
    fit.coefficients = {0.0, 6e-3, 0.0};
    EXPECT_NEAR(curvature_allowance(fit, 2700.0), 0.27, 1e-15);
    EXPECT_NEAR(curvature_allowance(fit, 60.0), 7.5 * 1e-8 * 3600.0, 1e-18);
}

TEST(GreatCircleMotion, CandidateResidualFitsOnlyTheLastSix) {
    const MotionVector x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    std::vector<double> times;
    std::vector<MotionVector> d;
    for (int k = 0; k < 9; ++k) {
        times.push_back(60.0 * k);
        d.push_back(on_circle(x, y, z, 1e-3 * k + 1e-6 * k * k, 2e-6 * ((k * 7) % 3)));
    }
    MotionSamples s = samples_of(times, d);
    const std::vector<std::size_t> eight = all(8);
    const auto r8 = candidate_residual(eight, 8, s);
    ASSERT_TRUE(r8);
    const std::vector<std::size_t> six(eight.begin() + 2, eight.end());
    EXPECT_EQ(*r8, *candidate_residual(six, 8, s));
    // Moving the two oldest members far off the track changes nothing.
    s.directions[0] = direction_of(1.0, 0.5);
    s.directions[1] = direction_of(-1.0, -0.5);
    EXPECT_EQ(*r8, *candidate_residual(eight, 8, s));
}

TEST(MotionModel, FromTrackletObservationsAndFit) {
    // Linear motion on the equator at 2e-4 rad/s, noise 3e-6 rad; the fit epoch at 30 s.
    std::vector<Observation> obs;
    for (int k = 0; k < 3; ++k) obs.push_back(angles_observation(30.0 * k, 0.1 + 2e-4 * 30.0 * k, 0.0, 3e-6));
    TrackletFit tf;
    tf.epoch = time::add_span(kOrigin, time::TimeSpan::from_seconds(30.0));
    tf.right_ascension = 0.106;
    tf.declination = 0.0;
    auto model = fit_motion_model(obs, tf);
    ASSERT_TRUE(model);
    ASSERT_TRUE(model->has_value());
    const TrackletMotionModel& m = **model;
    EXPECT_NEAR(m.fit_time, 30.0, 1e-12);
    EXPECT_NEAR(m.fit_rate, 2e-4, 1e-15);
    // Linear on τ = −1, −0.5, 0: Σ1 = 3, Στ = −1.5, Στ² = 1.25, so L22² = 0.5 and the rate
    // leverage is (1/60)²/0.5.
    EXPECT_NEAR(m.fit_rate_variance, 9e-12 * (1.0 / 3600.0) / 0.5, 1e-24);
    EXPECT_NEAR(m.fit_direction[0], std::cos(0.106), 1e-15);
    EXPECT_NEAR(m.reference_time, 60.0, 1e-12);

    // No observations: no model; a missing angle: the text.
    EXPECT_FALSE(*fit_motion_model({}, tf));
    obs[1].topocentric_state.elements.declination.reset();
    EXPECT_EQ(fit_motion_model(obs, tf).error(), kMissingDeclination);
    obs[0].topocentric_state.elements.right_ascension.reset();
    EXPECT_EQ(fit_motion_model(obs, tf).error(), kMissingRightAscension);
}

TEST(MotionSamples, NoiseFallbackAndCrossSystemEpochs) {
    struct Case {
        std::optional<double> noise;
        double expected;
    };
    const Case cases[] = {{std::nullopt, kDefaultAngularNoise},
                          {0.0, kDefaultAngularNoise},
                          {-1e-6, kDefaultAngularNoise},
                          {std::numeric_limits<double>::infinity(), kDefaultAngularNoise},
                          {std::nan(""), kDefaultAngularNoise},
                          {2e-6, 2e-6}};
    for (const Case& c : cases) EXPECT_EQ(angular_noise(angles_observation(0, 0, 0, c.noise)), c.expected);

    std::vector<Observation> obs{angles_observation(0, 0, 0), angles_observation(60, 1e-3, 0)};
    auto s = build_motion_samples(obs, kOrigin);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->times[0], 0.0);
    EXPECT_NEAR(s->times[1], 60.0, 1e-12);
    // A UT1 epoch against a UTC origin needs the finals table, which the fixture covers only for
    // MJD 57730..57780: outside it, the subtraction's text.
    ASSERT_TRUE(testing::load_fixture_tables());
    obs[1].topocentric_state.epoch.time_system = TimeSystem::UT1;
    const auto failed = build_motion_samples(obs, kOrigin);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), iod::kEpochDifferenceFailure);
}

// Model a against b's direction: the continuation of the equator track, with leverage, extension
// and b's scatter over its count; swapping the arcs changes the variances.
TEST(MotionModel, ContinuityIsDirectional) {
    TrackletMotionModel a;
    a.pole = {0, 0, 1};
    a.reference_axis = {1, 0, 0};
    a.quadrature_axis = {0, 1, 0};
    a.coefficient_count = 2;
    a.cholesky = {std::sqrt(2.0), -1.0 / std::sqrt(2.0), 1.0 / std::sqrt(2.0), 0, 0, 0};
    a.coefficients = {0.0, 1e-4, 0.0};
    a.reference_time = 0.0;
    a.fit_time = -30.0;
    a.arc_extent = 1e-4;
    a.along_scatter = 1e-5;
    a.cross_scatter = 2e-5;
    a.observation_count = 2;
    a.fit_rate = 1e-4 / 60.0;
    a.fit_rate_variance = 1e-20;
    a.fit_direction = direction_of(-5e-5, 0.0);
    TrackletMotionModel b = a;
    b.observation_count = 4;
    b.along_scatter = 3e-5;
    b.fit_direction = direction_of(2e-4, 1e-5);
    b.fit_rate_variance = 2e-20;

    // dt = 90 s from a's fit time: τ = 1, prediction 1e-4, b at 2e-4: Δθ = 1e-4, E = 3.
    const MotionContinuityEvidence ab = motion_continuity(a, b, 90.0);
    EXPECT_NEAR(ab.along_residual, 1e-4, 1e-15);
    EXPECT_NEAR(ab.cross_residual, 1e-5, 1e-15);
    EXPECT_NEAR(ab.along_variance, 6.0 * 1e-10 + 9e-10 / 4.0, 1e-22);
    EXPECT_NEAR(ab.cross_variance, 9.0 * 4e-10 + 4e-10 / 4.0, 1e-19);
    EXPECT_NEAR(ab.rate_variance, 3e-20, 1e-35);
    EXPECT_EQ(ab.rate_a, a.fit_rate);
    const MotionContinuityEvidence ba = motion_continuity(b, a, -90.0);
    EXPECT_NE(ba.along_variance, ab.along_variance);
}

}  // namespace test_tracklet_motion
}  // namespace
}  // namespace velunor::estimation
