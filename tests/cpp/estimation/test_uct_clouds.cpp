// Admissible regions and hypothesis clouds: the Halton points against scipy, the true range and
// range rate of real satellites (python-sgp4) inside the regions of their tracklets, every particle
// inside the bounds by an independent recomputation of its orbit, the covariance propagation
// against a finite-difference Jacobian, and the dispatch between the measured-range and the
// admissible-region paths.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <string>
#include <vector>

#include "estimation/tracklet_fitting.hpp"
#include "estimation/uct/admissible_region_sampler.hpp"
#include "estimation/uct/hypothesis_clouds.hpp"
#include "uct_fixtures.hpp"

namespace velunor::estimation::uct {
namespace {
namespace test_uct_clouds {

namespace ar = admissible_region;
constexpr double kMu = 398600.4415;

TEST(UCTAdmissibleRegion, HaltonPointsMatchScipy) {
    // Peer: scipy 1.17.1 scipy.stats.qmc.Halton(d=2, scramble=False).random(50001), rows as
    // printed by tests/data/uct/make_peer_values.py (row 0 is the origin, which the sampler skips).
    const struct {
        std::uint64_t row;
        double h2, h3;
    } rows[] = {
        {1, 0.5, 0.3333333333333333},
        {2, 0.25, 0.6666666666666666},
        {3, 0.75, 0.1111111111111111},
        {4, 0.125, 0.4444444444444444},
        {5, 0.625, 0.7777777777777777},
        {6, 0.375, 0.2222222222222222},
        {7, 0.875, 0.5555555555555556},
        {8, 0.0625, 0.8888888888888888},
        {9, 0.5625, 0.037037037037037035},
        {10, 0.3125, 0.37037037037037035},
        {11, 0.8125, 0.7037037037037037},
        {12, 0.1875, 0.14814814814814814},
        {13, 0.6875, 0.48148148148148145},
        {26, 0.34375, 0.9629629629629629},
        {27, 0.84375, 0.012345679012345678},
        {100, 0.1484375, 0.4115226337448559},
        {255, 0.99609375, 0.149519890260631},
        {256, 0.001953125, 0.4828532235939643},
        {1000, 0.0927734375, 0.3475080018289895},
        {4096, 0.0001220703125, 0.43042219173906415},
        {49999, 0.9482879638671875, 0.5292722992768717},
        {50000, 0.0420379638671875, 0.862605632610205},
    };
    for (const auto& r : rows) {
        // The same digit recurrence as the peer: equal to the last bit (base 3 through 4 ulp).
        EXPECT_EQ(ar::radical_inverse(r.row, 2), r.h2) << r.row;
        EXPECT_DOUBLE_EQ(ar::radical_inverse(r.row, 3), r.h3) << r.row;
    }
}

// ---- real tracklets -------------------------------------------------------------------------------

using TruthTracklet = testing::uct::CloudTruthTracklet;

std::vector<TruthTracklet> load_truth() { return testing::uct::read_cloud_truth(); }

TrackletFit fit_of(const Tracklet& tracklet) {
    auto fitted = tracklet_fitting::fit(tracklet);
    EXPECT_TRUE(fitted.ok() && fitted->has_value()) << tracklet.id;
    return fitted.ok() && fitted->has_value() ? **fitted : TrackletFit{};
}

Eigen::Vector3d vec(const ar::Vec3& v) { return {v[0], v[1], v[2]}; }

// The orbit of (ρ, ρ̇) recomputed from the fit's own angles, independently of the sampler: the
// line of sight and its rate, then the eccentricity vector and vis-viva.
struct Orbit {
    double a, e, perigee, apogee;
};
Orbit orbit_of(const TrackletFit& fit, double rho, double rho_dot) {
    const double a = fit.right_ascension, d = fit.declination;
    const Eigen::Vector3d u(std::cos(d) * std::cos(a), std::cos(d) * std::sin(a), std::sin(d));
    const Eigen::Vector3d du_da(-std::cos(d) * std::sin(a), std::cos(d) * std::cos(a), 0.0);
    const Eigen::Vector3d du_dd(-std::sin(d) * std::cos(a), -std::sin(d) * std::sin(a), std::cos(d));
    const Eigen::Vector3d u_dot = fit.right_ascension_rate * du_da + fit.declination_rate * du_dd;
    const Eigen::Vector3d big_r(fit.observer_state.position.x(), fit.observer_state.position.y(),
                                fit.observer_state.position.z());
    const Eigen::Vector3d big_v = fit.observer_state.velocity
                                      ? Eigen::Vector3d(fit.observer_state.velocity->x(), fit.observer_state.velocity->y(),
                                                        fit.observer_state.velocity->z())
                                      : Eigen::Vector3d::Zero();
    const Eigen::Vector3d r = big_r + rho * u;
    const Eigen::Vector3d v = big_v + rho_dot * u + rho * u_dot;
    const Eigen::Vector3d e_vec = ((v.squaredNorm() - kMu / r.norm()) * r - r.dot(v) * v) / kMu;
    const double sma = 1.0 / (2.0 / r.norm() - v.squaredNorm() / kMu);
    const double e = e_vec.norm();
    return {sma, e, sma * (1 - e), sma * (1 + e)};
}

TEST(UCTAdmissibleRegion, TrueRangeAndRangeRateLieInsideRealTrackletsRegions) {
    const auto truths = load_truth();
    ASSERT_EQ(truths.size(), 3u);  // ASTRA 1KR (GEO), TDRS 3 (inclined GEO), ISS
    const ARBounds bounds{};
    for (const auto& truth : truths) {
        SCOPED_TRACE(truth.name);
        const TrackletFit fit = fit_of(truth.tracklet);
        const auto g = ar::make_geometry(fit, bounds);
        const auto [lo, hi] = ar::range_interval(g, bounds);
        EXPECT_LE(lo, truth.range);
        EXPECT_GE(hi, truth.range);
        const auto rates = ar::range_rate_interval(g, truth.range, kMu);
        ASSERT_TRUE(rates.has_value());
        EXPECT_LE(rates->first, truth.range_rate);
        EXPECT_GE(rates->second, truth.range_rate);
        // Admissible with and without the curvature gate that five detections arm.
        EXPECT_TRUE(g.gate_armed);
        EXPECT_TRUE(ar::is_admissible(g, truth.range, truth.range_rate, kMu, bounds));
        EXPECT_TRUE(ar::curvature_consistent(g, truth.range, truth.range_rate, kMu));
        auto ungated = g;
        ungated.gate_armed = false;
        EXPECT_TRUE(ar::is_admissible(ungated, truth.range, truth.range_rate, kMu, bounds));
        // The gate's range narrowing keeps the true range.
        const auto [narrow_lo, narrow_hi] = ar::narrow_by_gate(g, lo, hi, kMu);
        EXPECT_LE(narrow_lo, truth.range);
        EXPECT_GE(narrow_hi, truth.range);
    }
}

TEST(UCTAdmissibleRegion, EveryParticleLiesInsideTheBoundsByIndependentRecomputation) {
    const ARBounds bounds{};
    for (const auto& truth : load_truth()) {
        SCOPED_TRACE(truth.name);
        const TrackletFit fit = fit_of(truth.tracklet);
        for (const auto& sampling : {AdmissibleRegionSampling::default_sampling(),
                                     AdmissibleRegionSampling{AdmissibleRegionSampling::Grid{16, 8}},
                                     AdmissibleRegionSampling{AdmissibleRegionSampling::Adaptive{64, 64}}}) {
            const auto region = ar::sample_particles(fit, bounds, sampling, kMu);
            EXPECT_EQ(region.fit_epoch, fit.epoch);
            EXPECT_EQ(region.bounds, bounds);
            ASSERT_FALSE(region.particles.empty());
            EXPECT_LE(region.particles.size(), 256u);
            for (const auto& [rho, rho_dot, weight] : region.particles) {
                EXPECT_GT(rho, 0.0);
                EXPECT_LE(std::abs(rho_dot), 15.0);
                EXPECT_EQ(weight, 1.0);
                const Orbit orbit = orbit_of(fit, rho, rho_dot);
                EXPECT_LE(orbit.e, 0.99 + 1e-12);
                EXPECT_GE(orbit.perigee, (150.0 + 6378.137) * (1 - 1e-9));
                EXPECT_LE(orbit.apogee, (50000.0 + 6378.137) * (1 + 1e-9));
            }
        }
        // The default sample holds 256 particles here, and the cloud one hypothesis per particle.
        const auto region = ar::sample_particles(fit, bounds, AdmissibleRegionSampling::default_sampling(), kMu);
        EXPECT_EQ(region.particles.size(), 256u);
        const UCTIODDispatcher dispatcher{};
        const auto cloud = dispatcher.hypothesize(fit);
        EXPECT_EQ(cloud.epoch, fit.epoch);
        ASSERT_EQ(cloud.hypotheses.size(), region.particles.size());
        const auto g = ar::make_geometry(fit, bounds);
        for (std::size_t k = 0; k < cloud.hypotheses.size(); ++k) {
            const auto& h = cloud.hypotheses[k];
            EXPECT_EQ(h.weight, 1.0);
            EXPECT_EQ(h.epoch, fit.epoch);
            EXPECT_EQ(h.state.reference_frame, core::ReferenceFrame::TEME);
            const Eigen::Vector3d expected = vec(g.observer_position) + region.particles[k][0] * vec(g.u);
            EXPECT_NEAR((Eigen::Vector3d(h.state.position.x(), h.state.position.y(), h.state.position.z()) - expected)
                            .norm(),
                        0.0, 1e-9);
            EXPECT_EQ(h.covariance.matrix.rows, 6u);
        }
    }
}

// ---- constructed fits ---------------------------------------------------------------------------

// A ground observer at the equator (TEME x axis) looking at right ascension α, declination δ.
TrackletFit ground_fit(double ra, double dec, double ra_rate = 7.29e-5, double dec_rate = 0.0) {
    TrackletFit fit;
    fit.epoch = {61190, 0, time::TimeSystem::UTC};
    fit.right_ascension = ra;
    fit.declination = dec;
    fit.right_ascension_rate = ra_rate;
    fit.declination_rate = dec_rate;
    fit.observer_state.epoch = fit.epoch;
    fit.observer_state.position = {{6378.137, 0.0, 0.0}};
    fit.observer_state.velocity = elements::CartesianVector{{0.0, 0.465, 0.0}};
    fit.observer_state.reference_frame = core::ReferenceFrame::TEME;
    return fit;
}

TEST(UCTAdmissibleRegion, RangeIntervalEdges) {
    const ARBounds bounds{};
    // A ground observer: ρ_lo reaches the 6528.137 km sphere along the line of sight.
    const auto g = ar::make_geometry(ground_fit(0.3, 0.2), bounds);
    const auto [lo, hi] = ar::range_interval(g, bounds);
    const Eigen::Vector3d r = vec(g.observer_position) + lo * vec(g.u);
    EXPECT_NEAR(r.norm(), 6528.137, 1e-9);
    const Eigen::Vector3d far = vec(g.observer_position) + hi * vec(g.u);
    EXPECT_NEAR(far.norm(), 56378.137, 1e-8);

    // An observer beyond the apogee sphere whose line of sight misses it.
    TrackletFit outside = ground_fit(0.0, 0.0);
    outside.observer_state.position = {{100000.0, 0.0, 0.0}};
    const auto [lo2, hi2] = ar::range_interval(ar::make_geometry(outside, bounds), bounds);
    EXPECT_EQ(lo2, 0.0);
    EXPECT_EQ(hi2, 200000.0);

    // The interval is never narrower than 1 km.
    ARBounds tight{};
    tight.perigee_altitude_min = 60000.0;
    const auto [lo3, hi3] = ar::range_interval(ar::make_geometry(ground_fit(0.3, 0.2), tight), tight);
    EXPECT_EQ(hi3, lo3 + 1.0);
}

TEST(UCTAdmissibleRegion, GridAndAdaptiveStrategies) {
    const ARBounds bounds{.curvature_k_sigma = std::nullopt};
    const TrackletFit fit = ground_fit(0.3, 0.2);
    const auto g = ar::make_geometry(fit, bounds);
    const auto [lo, hi] = ar::range_interval(g, bounds);
    using S = AdmissibleRegionSampling;

    const auto one_range = ar::sample_particles(fit, bounds, S{S::Grid{1, 5}}, kMu);
    for (const auto& p : one_range.particles) EXPECT_EQ(p[0], lo);
    // One range rate per range: the lower bound only (the parabolic edge, so rarely admissible).
    const auto one_rate = ar::sample_particles(fit, bounds, S{S::Grid{40, 1}}, kMu);
    EXPECT_LE(one_rate.particles.size(), 40u);
    for (const auto& p : one_rate.particles) EXPECT_EQ(p[1], ar::range_rate_interval(g, p[0], kMu)->first);
    // Three range rates per range: the two edges and the middle, where the admissible ones lie.
    const auto three_rates = ar::sample_particles(fit, bounds, S{S::Grid{40, 3}}, kMu);
    ASSERT_FALSE(three_rates.particles.empty());
    for (const auto& p : three_rates.particles) {
        const auto rates = *ar::range_rate_interval(g, p[0], kMu);
        EXPECT_EQ(p[1], rates.first + (rates.second - rates.first) / 2.0);
    }
    EXPECT_TRUE(ar::sample_particles(fit, bounds, S{S::Grid{0, 5}}, kMu).particles.empty());
    EXPECT_TRUE(ar::sample_particles(fit, bounds, S{S::Grid{5, 0}}, kMu).particles.empty());
    // ρ-major order over the grid ranges.
    const auto grid = ar::sample_particles(fit, bounds, S{S::Grid{9, 7}}, kMu);
    for (std::size_t k = 1; k < grid.particles.size(); ++k) EXPECT_LE(grid.particles[k - 1][0], grid.particles[k][0]);
    for (const auto& p : grid.particles) {
        const double j = (p[0] - lo) / ((hi - lo) / 8.0);
        EXPECT_NEAR(j, std::round(j), 1e-9);
    }

    const auto coarse = ar::sample_particles(fit, bounds, S{S::Adaptive{100, 0}}, kMu);
    EXPECT_EQ(coarse.particles, ar::sample_particles(fit, bounds, S{S::QuasiMonteCarlo{100}}, kMu).particles);
    const auto refined = ar::sample_particles(fit, bounds, S{S::Adaptive{100, 50}}, kMu);
    ASSERT_EQ(refined.particles.size(), 150u);
    EXPECT_TRUE(std::equal(coarse.particles.begin(), coarse.particles.end(), refined.particles.begin()));
    EXPECT_EQ(ar::sample_particles(fit, bounds, S{S::QuasiMonteCarlo{0}}, kMu).particles.size(), 0u);
}

TEST(UCTAdmissibleRegion, GateArmsOnlyWithEveryInputAndFallsBackWhenItRejectsEverything) {
    TrackletFit fit = ground_fit(0.3, 0.2);
    const ARBounds gated{};
    const ARBounds ungated{.curvature_k_sigma = std::nullopt};
    using S = AdmissibleRegionSampling;
    const auto plain = ar::sample_particles(fit, ungated, S::default_sampling(), kMu);
    // No accelerations: the gate stays disarmed and the sample is the ungated one.
    EXPECT_FALSE(ar::make_geometry(fit, gated).gate_armed);
    EXPECT_EQ(ar::sample_particles(fit, gated, S::default_sampling(), kMu).particles, plain.particles);

    // A measured curvature no orbit reproduces, at a tiny variance: armed, rejects every range,
    // and the sample falls back to the ungated one over the full interval.
    AngleCovariance cov{};
    cov[0][0] = 1e-12;
    cov[1][1] = 1e-16;
    cov[2][2] = 1e-30;
    fit.right_ascension_acceleration = 1.0;
    fit.declination_acceleration = -1.0;
    fit.right_ascension_covariance = cov;
    fit.declination_covariance = cov;
    fit.observer_acceleration = elements::CartesianVector{{-0.0339, 0.0, 0.0}};
    const auto g = ar::make_geometry(fit, gated);
    ASSERT_TRUE(g.gate_armed);
    const auto [lo, hi] = ar::range_interval(g, gated);
    EXPECT_FALSE(ar::curvature_consistent(g, 0.5 * (lo + hi), 0.0, kMu));
    EXPECT_EQ(ar::sample_particles(fit, gated, S::default_sampling(), kMu).particles, plain.particles);

    // A covariance that breaks Cauchy-Schwarz leaves the gate disarmed.
    cov[1][2] = 1.0;
    fit.right_ascension_covariance = cov;
    EXPECT_FALSE(ar::make_geometry(fit, gated).gate_armed);
}

// (r, v) of a particle as a function of (ρ, ρ̇, α, α̇, δ, δ̇).
Eigen::Matrix<double, 6, 1> state_of(const TrackletFit& fit, const Eigen::Matrix<double, 6, 1>& p) {
    TrackletFit moved = fit;
    moved.right_ascension = p[2];
    moved.right_ascension_rate = p[3];
    moved.declination = p[4];
    moved.declination_rate = p[5];
    const auto g = ar::make_geometry(moved, ARBounds{.curvature_k_sigma = std::nullopt});
    Eigen::Matrix<double, 6, 1> s;
    s.head<3>() = vec(g.observer_position) + p[0] * vec(g.u);
    s.tail<3>() = vec(g.observer_velocity) + p[1] * vec(g.u) + p[0] * vec(g.u_dot);
    return s;
}

TEST(UCTHypothesisClouds, PropagatedCovarianceMatchesFiniteDifferenceJacobian) {
    TrackletFit fit = ground_fit(0.3, 0.2, 1.5e-5, -2e-6);
    AngleCovariance ra{}, dec{};
    ra[0][0] = 4e-11;
    ra[0][1] = ra[1][0] = 1e-13;
    ra[1][1] = 2e-14;
    dec[0][0] = 3e-11;
    dec[0][1] = dec[1][0] = -5e-14;
    dec[1][1] = 1e-14;
    fit.right_ascension_covariance = ra;
    fit.declination_covariance = dec;
    const std::vector<ARParticle> particles{{36000.0, 0.2, 0.75}, {37000.0, -0.1, 1.0}, {38000.0, 0.3, 1.0}};
    const auto cloud = ar::promote_particles(fit, particles, 10.0, 0.1);
    ASSERT_EQ(cloud.hypotheses.size(), 3u);
    EXPECT_EQ(cloud.hypotheses[0].weight, 0.75);
    // Spread sigmas: (max − min) / √n for both.
    const double s_rho = 2000.0 / std::sqrt(3.0), s_rate = 0.4 / std::sqrt(3.0);

    Eigen::Matrix<double, 6, 6> sigma = Eigen::Matrix<double, 6, 6>::Zero();
    sigma(0, 0) = s_rho * s_rho;
    sigma(1, 1) = s_rate * s_rate;
    sigma(2, 2) = ra[0][0];
    sigma(2, 3) = sigma(3, 2) = ra[0][1];
    sigma(3, 3) = ra[1][1];
    sigma(4, 4) = dec[0][0];
    sigma(4, 5) = sigma(5, 4) = dec[0][1];
    sigma(5, 5) = dec[1][1];
    for (std::size_t k = 0; k < particles.size(); ++k) {
        Eigen::Matrix<double, 6, 1> p;
        p << particles[k][0], particles[k][1], fit.right_ascension, fit.right_ascension_rate, fit.declination,
            fit.declination_rate;
        // Central differences with steps sized to each parameter (truncation error ~h²).
        const double steps[6] = {1e-3, 1e-6, 1e-7, 1e-10, 1e-7, 1e-10};
        Eigen::Matrix<double, 6, 6> jac;
        for (int c = 0; c < 6; ++c) {
            Eigen::Matrix<double, 6, 1> up = p, down = p;
            up[c] += steps[c];
            down[c] -= steps[c];
            jac.col(c) = (state_of(fit, up) - state_of(fit, down)) / (2 * steps[c]);
        }
        const Eigen::Matrix<double, 6, 6> expected = jac * sigma * jac.transpose();
        const auto& m = cloud.hypotheses[k].covariance.matrix;
        for (int i = 0; i < 6; ++i) {
            for (int j = 0; j < 6; ++j) {
                const double scale = std::sqrt(expected(i, i) * expected(j, j));
                EXPECT_NEAR(m(i, j), expected(i, j), 1e-6 * scale) << i << "," << j;
            }
        }
    }

    // One particle: both fallback sigmas.
    const auto single = ar::promote_particles(fit, std::vector<ARParticle>{particles[1]}, 10.0, 0.1);
    ASSERT_EQ(single.hypotheses.size(), 1u);
    const auto g = ar::make_geometry(fit, ARBounds{.curvature_k_sigma = std::nullopt});
    // Along u only the range sigma and the angles' (zero) projections contribute to the position.
    const Eigen::Vector3d u = vec(g.u);
    Eigen::Matrix3d pos;
    const auto& m = single.hypotheses[0].covariance.matrix;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) pos(i, j) = m(i, j);
    EXPECT_NEAR(u.dot(pos * u), 100.0, 1e-9);
}

TEST(UCTHypothesisClouds, FixedCovarianceWithoutAngleCovariances) {
    const TrackletFit fit = ground_fit(0.3, 0.2);
    const auto cloud = UCTIODDispatcher{}.hypothesize(fit);
    ASSERT_FALSE(cloud.hypotheses.empty());
    const auto& m = cloud.hypotheses.front().covariance.matrix;
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) EXPECT_EQ(m(i, j), i != j ? 0.0 : (i < 3 ? 100.0 : 0.010000000000000002));
    }
    EXPECT_EQ(cloud.hypotheses.front().covariance.covariance_type,
              *inertial_covariance_type(core::ReferenceFrame::TEME));
}

TEST(UCTHypothesisClouds, OnlyRadarRangesTakeTheMeasuredRangePath) {
    TrackletFit fit = ground_fit(0.3, 0.2);
    const UCTIODDispatcher dispatcher{};
    const auto angles_only = dispatcher.hypothesize(fit);
    EXPECT_EQ(angles_only.hypotheses.size(), 256u);

    // A radar range: one hypothesis at R + ρu, whatever the sampling would give.
    fit.modality = TrackletModality::Radar;
    fit.range = std::pair{1000.0, -0.5};
    const auto radar = dispatcher.hypothesize(fit);
    ASSERT_EQ(radar.hypotheses.size(), 1u);
    const auto& h = radar.hypotheses.front();
    EXPECT_EQ(h.weight, 1.0);
    const auto g = ar::make_geometry(fit, ARBounds{});
    const Eigen::Vector3d expected = vec(g.observer_position) + 1000.0 * vec(g.u);
    EXPECT_NEAR((Eigen::Vector3d(h.state.position.x(), h.state.position.y(), h.state.position.z()) - expected).norm(),
                0.0, 1e-9);
    const Eigen::Vector3d expected_v = vec(g.observer_velocity) - 0.5 * vec(g.u) + 1000.0 * vec(g.u_dot);
    EXPECT_NEAR((Eigen::Vector3d(h.state.velocity->x(), h.state.velocity->y(), h.state.velocity->z()) - expected_v).norm(),
                0.0, 1e-12);
    EXPECT_EQ(h.covariance.matrix(0, 0), 100.0);
    EXPECT_EQ(h.covariance.matrix(5, 5), 0.010000000000000002);

    // A bistatic "range" is the path length receiver → object → transmitter: the fit samples the
    // region of its angles exactly as an angles-only fit does.
    fit.modality = TrackletModality::Bistatic;
    const auto bistatic = dispatcher.hypothesize(fit);
    EXPECT_EQ(bistatic, angles_only);

    // A radar range without observer velocity: empty; a radar fit without range: the region path.
    fit.modality = TrackletModality::Radar;
    fit.observer_state.velocity.reset();
    EXPECT_TRUE(dispatcher.hypothesize(fit).hypotheses.empty());
    EXPECT_EQ(dispatcher.hypothesize(fit).epoch, fit.epoch);
    fit.range.reset();
    EXPECT_FALSE(dispatcher.hypothesize(fit).hypotheses.empty());
}

TEST(UCTHypothesisClouds, BistaticPassOfOneObjectGetsTheSameRegionAsItsAngles) {
    // The ISS tracklet made bistatic, every detection carrying a path length of about twice the
    // range: its hypotheses still bracket the true topocentric range, exactly as the angles-only
    // cloud of the same detections does (a hypothesis at the path length would miss it by ~1300 km).
    auto truths = load_truth();
    auto& iss = truths.back();
    ASSERT_EQ(iss.name, "ISS_(ZARYA)");
    Tracklet bistatic = iss.tracklet;
    bistatic.modality = TrackletModality::Bistatic;
    for (auto& o : bistatic.observations) {
        o.topocentric_state.elements.range = 2.0 * iss.range + 300.0;
    }
    const TrackletFit fit = fit_of(bistatic);
    ASSERT_TRUE(fit.range.has_value());
    const auto cloud = UCTIODDispatcher{}.hypothesize(fit);
    ASSERT_GT(cloud.hypotheses.size(), 1u);
    const auto g = ar::make_geometry(fit, ARBounds{});
    double low = 1e300, high = 0.0;
    for (const auto& h : cloud.hypotheses) {
        const Eigen::Vector3d r(h.state.position.x(), h.state.position.y(), h.state.position.z());
        const double rho = (r - vec(g.observer_position)).norm();
        low = std::min(low, rho);
        high = std::max(high, rho);
    }
    EXPECT_LT(low, iss.range);
    EXPECT_GT(high, iss.range);
    TrackletFit angles = fit;
    angles.modality = TrackletModality::OpticalAngles;
    angles.range.reset();
    EXPECT_EQ(cloud, UCTIODDispatcher{}.hypothesize(angles));
}

TEST(UCTHypothesisClouds, NonInertialObserverFrameGivesEmptyClouds) {
    TrackletFit fit = ground_fit(0.3, 0.2);
    fit.observer_state.reference_frame = core::ReferenceFrame::ITRF;
    EXPECT_TRUE(UCTIODDispatcher{}.hypothesize(fit).hypotheses.empty());
    fit.modality = TrackletModality::Radar;
    fit.range = std::pair{1000.0, 0.0};
    EXPECT_TRUE(UCTIODDispatcher{}.hypothesize(fit).hypotheses.empty());
}

}  // namespace test_uct_clouds
}  // namespace
}  // namespace velunor::estimation::uct
