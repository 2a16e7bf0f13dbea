// Pair scoring of candidate grouping. Numerics against numpy 2.4 / scipy 1.17 (log-sum-exp,
// Bhattacharyya distance, particle Mahalanobis minima, the weight-marginalised statistic and the
// farthest-point mixture: tests/data/uct/pair_scoring_reference.txt, written by the script beside
// it); measurement-space and contradiction verdicts on real geostationary tracklets (python-sgp4
// 2.27 light-time angles from CelesTrak sets of 2026-05-30: tests/data/uct/geo_pairs.txt); the
// strategies' abstentions and edge cases on small constructed clouds; the runners' pair order,
// thresholds, counts and independence from the chunking.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/thread_pool.hpp"
#include "estimation/tracklet_fitting.hpp"
#include "estimation/tracklet_motion.hpp"
#include "estimation/uct/grouping_config.hpp"
#include "estimation/uct/grouping_evidence.hpp"
#include "estimation/uct/joint_fit.hpp"
#include "estimation/uct/pair_scoring_dispatch.hpp"
#include "estimation/uct/pair_scoring_runners.hpp"
#include "estimation/uct/particle_toolkit.hpp"
#include "estimation/uct/statistical_scorers.hpp"
#include "fresh_process.hpp"
#include "uct_fixtures.hpp"

namespace velunor::estimation::uct {
namespace {
namespace test_uct_pair_scoring {

using core::ReferenceFrame;
using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;
using Kind = PairVerdict::Kind;

constexpr double kArcsecond = 4.848136811095359e-6;
constexpr double kMu = 398600.4415;
// Peers agree with the library to rounding; 1e-10 relative leaves room for the different
// factorisations (Eigen's LLT / partial-pivot LU against LAPACK's).
constexpr double kPeerTolerance = 1e-10;

void expect_relative(double actual, double expected, const std::string& what) {
    EXPECT_NEAR(actual, expected, kPeerTolerance * std::max(1.0, std::abs(expected))) << what;
}

// ---- Reference file ---------------------------------------------------------------------------

struct Reference {
    std::vector<std::pair<std::vector<double>, double>> logsumexp;
    std::vector<std::pair<std::pair<MixtureComponent, MixtureComponent>, double>> bhattacharyya;
    std::vector<PropagatedParticle> a, b;
    double min_mahalanobis = 0.0;
    double weighted_statistic = 0.0;
    std::map<std::size_t, std::vector<MixtureComponent>> mixtures;
};

template <std::size_t N>
void read_into(std::istringstream& in, std::array<double, N>& out) {
    for (double& v : out) in >> v;
}

const Reference& reference() {
    static const Reference ref = [] {
        Reference r;
        std::ifstream file(VELUNOR_TEST_DATA_DIR "uct/pair_scoring_reference.txt");
        EXPECT_TRUE(file) << "missing fixture";
        std::string line;
        std::vector<MixtureComponent> gaussians;
        std::vector<PropagatedParticle>* side = nullptr;
        std::vector<MixtureComponent>* mixture = nullptr;
        while (std::getline(file, line)) {
            std::istringstream in(line);
            std::string tag;
            in >> tag;
            if (tag == "logsumexp") {
                std::size_t n = 0;
                in >> n;
                std::vector<double> terms(n);
                for (double& t : terms) in >> t;
                double value = 0.0;
                in >> value;
                r.logsumexp.push_back({terms, value});
            } else if (tag == "gaussian") {
                MixtureComponent c;
                read_into(in, c.mean);
                read_into(in, c.covariance);
                gaussians.push_back(c);
            } else if (tag == "bhattacharyya") {
                double d = 0.0;
                in >> d;
                r.bhattacharyya.push_back({{gaussians[gaussians.size() - 2], gaussians.back()}, d});
            } else if (tag == "particles") {
                std::string which;
                in >> which;
                side = which == "a" ? &r.a : &r.b;
            } else if (tag == "particle") {
                PropagatedParticle p;
                in >> p.weight;
                read_into(in, p.state);
                read_into(in, p.covariance);
                side->push_back(p);
            } else if (tag == "min_mahalanobis") {
                in >> r.min_mahalanobis;
            } else if (tag == "weighted_statistic") {
                in >> r.weighted_statistic;
            } else if (tag == "mixture") {
                std::size_t k = 0;
                in >> k;
                mixture = &r.mixtures[k];
            } else if (tag == "component") {
                MixtureComponent c;
                read_into(in, c.mean);
                read_into(in, c.covariance);
                mixture->push_back(c);
            }
            EXPECT_FALSE(in.fail()) << line.substr(0, 60);
        }
        return r;
    }();
    return ref;
}

std::vector<ParticleSpread> spreads_of(const std::vector<PropagatedParticle>& particles) {
    std::vector<ParticleSpread> spreads;
    for (const auto& p : particles) spreads.push_back(particle_spread(p.covariance));
    return spreads;
}

// A particle at `state` with a diagonal covariance.
PropagatedParticle particle(std::array<double, 6> state, double position_variance, double velocity_variance,
                            double weight = 1.0, ReferenceFrame frame = ReferenceFrame::TEME) {
    PropagatedParticle p;
    p.state = state;
    p.weight = weight;
    p.reference_frame = frame;
    for (int k = 0; k < 6; ++k) p.covariance[7 * k] = k < 3 ? position_variance : velocity_variance;
    return p;
}

// ---- Numerics against numpy / scipy -----------------------------------------------------------

TEST(UCTPairScoringNumerics, LogSumMatchesScipyLogsumexp) {
    ASSERT_FALSE(reference().logsumexp.empty());
    for (const auto& [terms, expected] : reference().logsumexp) {
        LogSum in_order;
        for (double t : terms) in_order.add(t);
        expect_relative(in_order.log(), expected, "in order, " + std::to_string(terms.size()) + " terms");
        // Two halves summed apart and then combined give the same sum.
        LogSum first, second;
        for (std::size_t k = 0; k < terms.size(); ++k) (k % 2 == 0 ? first : second).add(terms[k]);
        first.add(second);
        expect_relative(first.log(), expected, "combined halves");
    }
    LogSum empty;
    EXPECT_EQ(empty.log(), -std::numeric_limits<double>::infinity());
    empty.add(std::numeric_limits<double>::quiet_NaN());
    empty.add(-std::numeric_limits<double>::infinity());
    EXPECT_EQ(empty.log(), -std::numeric_limits<double>::infinity());  // terms that are not finite are not added
}

TEST(UCTPairScoringNumerics, BhattacharyyaMatchesNumpy) {
    ASSERT_EQ(reference().bhattacharyya.size(), 4u);
    for (const auto& [pair, expected] : reference().bhattacharyya) {
        const auto d = bhattacharyya_distance(pair.first, pair.second);
        ASSERT_TRUE(d);
        expect_relative(*d, expected, "Bhattacharyya");
        expect_relative(*bhattacharyya_distance(pair.second, pair.first), expected, "symmetric");
    }
    // A singular component has no distance.
    MixtureComponent flat;
    EXPECT_FALSE(bhattacharyya_distance(flat, flat));
    EXPECT_FALSE(bhattacharyya_distance(reference().bhattacharyya[0].first.first, flat));
}

TEST(UCTPairScoringNumerics, ParticleStatisticsMatchNumpy) {
    const Reference& r = reference();
    ASSERT_EQ(r.a.size(), 7u);
    ASSERT_EQ(r.b.size(), 5u);
    const auto sa = spreads_of(r.a);
    const auto sb = spreads_of(r.b);
    // The smallest squared Mahalanobis distance, read back from the score under a gate of twice it.
    const double gate = 2.0 * r.min_mahalanobis;
    const PairVerdict particle = particle_mahalanobis_verdict(r.a, sa, r.b, sb, gate);
    ASSERT_EQ(particle.kind, Kind::Compatible);
    expect_relative((1.0 - particle.score) * gate, r.min_mahalanobis, "smallest d2");
    // A particle in another frame on one side is never compared: the pair-by-pair path then gives
    // the same minimum as the row-screened one.
    auto mixed = r.b;
    mixed.push_back(r.b[0]);
    mixed.back().reference_frame = ReferenceFrame::J2000;
    const PairVerdict general = particle_mahalanobis_verdict(r.a, sa, mixed, spreads_of(mixed), gate);
    ASSERT_EQ(general.kind, Kind::Compatible);
    expect_relative((1.0 - general.score) * gate, r.min_mahalanobis, "smallest d2, mixed frames");
    // A gate just below the minimum: Incompatible.
    EXPECT_EQ(particle_mahalanobis_verdict(r.a, sa, r.b, sb, r.min_mahalanobis * 0.999).kind, Kind::Incompatible);
    // The weight-marginalised statistic; the gate is wide enough that no pair is screened by the bound.
    const double wide = 100.0;
    const PairVerdict weighted = weighted_particle_mahalanobis_verdict(r.a, sa, r.b, sb, wide);
    ASSERT_EQ(weighted.kind, Kind::Compatible);
    expect_relative((1.0 - weighted.score) * wide, r.weighted_statistic, "-2 ln L");
    // Scaling every weight leaves the normalised statistic unchanged.
    auto heavier = r.a;
    for (auto& p : heavier) p.weight *= 1e6;
    expect_relative(weighted_particle_mahalanobis_verdict(heavier, sa, r.b, sb, wide).score, weighted.score, "scale");
}

TEST(UCTPairScoringNumerics, MixtureMatchesNumpy) {
    const Reference& r = reference();
    for (const auto& [k, expected] : r.mixtures) {
        const auto fitted = fit_particle_mixture(r.a, k);
        ASSERT_EQ(fitted.size(), expected.size()) << k;
        for (std::size_t c = 0; c < fitted.size(); ++c) {
            for (int e = 0; e < 6; ++e) expect_relative(fitted[c].mean[e], expected[c].mean[e], "mean");
            for (int e = 0; e < 36; ++e) {
                EXPECT_NEAR(fitted[c].covariance[e], expected[c].covariance[e],
                            kPeerTolerance * std::max(1.0, std::abs(expected[c].covariance[e])))
                    << "k " << k << " component " << c << " entry " << e;
            }
        }
    }
    // At least as many components as particles, at distinct positions: one per particle, with the
    // regularisation alone as covariance.
    // Components come in seed order: particle 0, then the farthest from the seeds so far.
    const auto single = fit_particle_mixture(r.b, 50);
    ASSERT_EQ(single.size(), r.b.size());
    std::vector<std::array<double, 6>> means, states;
    for (std::size_t c = 0; c < single.size(); ++c) {
        means.push_back(single[c].mean);
        states.push_back(r.b[c].state);
        for (int e = 0; e < 36; ++e) EXPECT_EQ(single[c].covariance[e], e % 7 == 0 ? 1e-6 : 0.0);
    }
    EXPECT_EQ(means.front(), states.front());
    std::sort(means.begin(), means.end());
    std::sort(states.begin(), states.end());
    EXPECT_EQ(means, states);
    EXPECT_TRUE(fit_particle_mixture({}, 3).empty());
}

// ---- Statistical strategies on constructed particles --------------------------------------------

TEST(UCTPairScoringStatistical, ParticleMahalanobisEdgeCases) {
    const std::array<double, 6> geo{42164.0, 0.0, 0.0, 0.0, 3.0747, 0.0};
    const auto spreads = [](const std::vector<PropagatedParticle>& ps) { return spreads_of(ps); };
    // Two identical one-particle clouds: distance 0, score 1.
    const std::vector<PropagatedParticle> one{particle(geo, 1.0, 1e-6)};
    const PairVerdict same = particle_mahalanobis_verdict(one, spreads(one), one, spreads(one), 16.0);
    EXPECT_EQ(same.kind, Kind::Compatible);
    EXPECT_EQ(same.score, 1.0);

    // Every pair beyond the gate by the bound: Incompatible without a factorisation. The covariances
    // hold NaN, so a factorisation would have given no distance and the verdict CannotJudge; the
    // spreads (as a CloudSpread would carry them) say positive definite with trace 3.
    auto far = geo;
    far[0] += 100.0;
    std::vector<PropagatedParticle> nan_a{particle(geo, std::nan(""), std::nan(""))};
    std::vector<PropagatedParticle> nan_b{particle(far, std::nan(""), std::nan(""))};
    const std::vector<ParticleSpread> claimed{{true, 3.0}};
    EXPECT_EQ(particle_mahalanobis_verdict(nan_a, claimed, nan_b, claimed, 16.0).kind, Kind::Incompatible);
    // The same pair inside the bound needs the distance, which does not exist: CannotJudge.
    auto near = geo;
    near[0] += 1.0;
    nan_b[0].state = near;
    EXPECT_EQ(particle_mahalanobis_verdict(nan_a, claimed, nan_b, claimed, 16.0).kind, Kind::CannotJudge);

    // Singular combined covariances and spreads that are not positive definite: CannotJudge.
    const std::vector<PropagatedParticle> zero{particle(geo, 0.0, 0.0)};
    EXPECT_EQ(particle_mahalanobis_verdict(zero, spreads(zero), zero, spreads(zero), 16.0).kind, Kind::CannotJudge);

    // Particles of different frames are never compared.
    const std::vector<PropagatedParticle> j2000{particle(geo, 1.0, 1e-6, 1.0, ReferenceFrame::J2000)};
    EXPECT_EQ(particle_mahalanobis_verdict(one, spreads(one), j2000, spreads(j2000), 16.0).kind, Kind::CannotJudge);
}

TEST(UCTPairScoringStatistical, WeightedParticleMahalanobisEdgeCases) {
    const std::array<double, 6> geo{42164.0, 0.0, 0.0, 0.0, 3.0747, 0.0};
    auto shifted = [&](double dx) {
        auto s = geo;
        s[0] += dx;
        return s;
    };
    const std::vector<PropagatedParticle> a{particle(geo, 1.0, 1e-6, 1.0)};
    const auto sa = spreads_of(a);
    // All weights zero or negative on one side: CannotJudge.
    const std::vector<PropagatedParticle> unweighted{particle(geo, 1.0, 1e-6, 0.0), particle(geo, 1.0, 1e-6, -1.0)};
    EXPECT_EQ(weighted_particle_mahalanobis_verdict(a, sa, unweighted, spreads_of(unweighted), 16.0).kind,
              Kind::CannotJudge);
    // One close pair: its likelihood decides. d² = 1² / 2 = 0.5 with both weights 1: x = 0.5.
    const std::vector<PropagatedParticle> close{particle(shifted(1.0), 1.0, 1e-6, 1.0)};
    const PairVerdict v = weighted_particle_mahalanobis_verdict(a, sa, close, spreads_of(close), 16.0);
    ASSERT_EQ(v.kind, Kind::Compatible);
    EXPECT_NEAR(v.score, 1.0 - 0.5 / 16.0, 1e-12);
    // A close pair of negligible weight beside a heavy far one: the marginal likelihood stays
    // below the gate. The far pair is screened by the bound and resolved exactly (d² = 10000/2).
    const std::vector<PropagatedParticle> mixed{particle(shifted(1.0), 1.0, 1e-6, 1e-12),
                                                particle(shifted(100.0), 1.0, 1e-6, 1.0)};
    EXPECT_EQ(weighted_particle_mahalanobis_verdict(a, sa, mixed, spreads_of(mixed), 16.0).kind, Kind::Incompatible);
    // Unresolved mass: the heavy pair has no distance (NaN covariance, spread not positive
    // definite), so its weight could still reach the gate: CannotJudge.
    const std::vector<PropagatedParticle> unresolved{particle(shifted(1.0), 1.0, 1e-6, 1e-12),
                                                     particle(shifted(100.0), std::nan(""), std::nan(""), 1.0)};
    EXPECT_EQ(weighted_particle_mahalanobis_verdict(a, sa, unresolved, spreads_of(unresolved), 16.0).kind,
              Kind::CannotJudge);
}

TEST(UCTPairScoringStatistical, GmmEdgeCases) {
    const Reference& r = reference();
    // One component per side: the Bhattacharyya distance of the two one-component mixtures.
    const auto ma = fit_particle_mixture(r.a, 1);
    const auto mb = fit_particle_mixture(r.b, 1);
    ASSERT_EQ(ma.size(), 1u);
    const double d = *bhattacharyya_distance(ma[0], mb[0]);
    const PairVerdict v = gmm_verdict(r.a, r.b, 1, 2.0 * d);
    ASSERT_EQ(v.kind, Kind::Compatible);
    EXPECT_NEAR(v.score, 0.5, 1e-12);
    EXPECT_EQ(gmm_verdict(r.a, r.b, 1, 0.5 * d).kind, Kind::Incompatible);
    // No component pair with a usable determinant (the a-side states are not finite): CannotJudge.
    auto broken = r.a;
    for (auto& p : broken) p.state[0] = std::nan("");
    EXPECT_EQ(gmm_verdict(broken, r.b, 2, 10.0).kind, Kind::CannotJudge);
}

HypothesisCloud one_hypothesis_cloud(const ModifiedJulianDate& epoch, std::array<double, 6> state,
                                     double position_variance = 1.0, double velocity_variance = 1e-6) {
    Hypothesis h;
    h.epoch = epoch;
    h.state.epoch = epoch;
    h.state.position = {{state[0], state[1], state[2]}};
    h.state.velocity = elements::CartesianVector{{state[3], state[4], state[5]}};
    h.covariance.covariance_type = CovarianceType{0};  // Inertial, TEME
    h.covariance.matrix = DenseMatrix::zero(6, 6);
    for (std::size_t k = 0; k < 6; ++k) {
        h.covariance.matrix.values[7 * k] = k < 3 ? position_variance : velocity_variance;
    }
    h.weight = 1.0;
    return {epoch, {h}};
}

TEST(UCTPairScoringStatistical, DispatchOfTheStrategies) {
    const ModifiedJulianDate epoch{61190, 0, TimeSystem::UTC};
    const auto cloud = one_hypothesis_cloud(epoch, {42164.0, 0.0, 0.0, 0.0, 3.0747, 0.0});
    const HypothesisCloud empty{epoch, {}};
    const std::vector<Observation> none;
    struct Case {
        const char* what;
        UCTPairScoring scoring;
        const HypothesisCloud* b;
        Kind expected;
    };
    const Case cases[] = {
        {"particle", {UCTPairScoring::ParticleMahalanobis{16.0}}, &cloud, Kind::Compatible},
        {"weighted", {UCTPairScoring::WeightedParticleMahalanobis{16.0}}, &cloud, Kind::Compatible},
        {"gmm", {UCTPairScoring::GMM{2, 3.0}}, &cloud, Kind::Compatible},
        {"gmm without components", {UCTPairScoring::GMM{0, 3.0}}, &cloud, Kind::CannotJudge},
        {"empty cloud", {UCTPairScoring::ParticleMahalanobis{16.0}}, &empty, Kind::CannotJudge},
        {"joint fit without observations", {UCTPairScoring::JointFitChiSquared{16.0, 3}}, &cloud, Kind::CannotJudge},
        {"measurement space", {UCTPairScoring::MeasurementSpace{0.003, 2.5e-5, {}, {}}}, &cloud, Kind::CannotJudge},
        {"element ranges", {UCTPairScoring::ElementRangeOverlap{1.0, 0.1, 0.1, 0.5}}, &cloud, Kind::CannotJudge},
        {"boundary value", {UCTPairScoring::BoundaryValueIOD{0.1, 4}}, &cloud, Kind::CannotJudge},
        {"cascade", {UCTPairScoring::MeasurementThenParticle{0.003, 2.5e-5, {}, {}, 16.0}}, &cloud, Kind::CannotJudge},
    };
    for (const Case& c : cases) {
        auto v = score_statistical_pair(cloud, *c.b, nullptr, nullptr, none, none, c.scoring, kMu);
        ASSERT_TRUE(v) << c.what;
        EXPECT_EQ(v->kind, c.expected) << c.what;
        if (c.expected == Kind::Compatible) {
            EXPECT_EQ(v->score, 1.0) << c.what;
        }
    }
    // Hypotheses without velocity give no particle: CannotJudge.
    auto bare = cloud;
    bare.hypotheses[0].state.velocity.reset();
    auto v = score_statistical_pair(cloud, bare, nullptr, nullptr, none, none,
                                    {UCTPairScoring::ParticleMahalanobis{16.0}}, kMu);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->kind, Kind::CannotJudge);
}

// ---- Joint fit seeds -------------------------------------------------------------------------

TEST(UCTPairScoringJointFit, KeepSmallestSeeds) {
    const std::vector<JointFitSeed> all{{3.0, 0, 0}, {1.0, 2, 1}, {1.0, 1, 5}, {1.0, 1, 4}, {0.5, 9, 9}, {2.0, 0, 1}};
    struct Case {
        std::size_t k;
        std::vector<JointFitSeed> expected;  // in seed order
    };
    const Case cases[] = {
        {0, {}},
        {1, {{0.5, 9, 9}}},
        {3, {{0.5, 9, 9}, {1.0, 1, 4}, {1.0, 1, 5}}},
        {4, {{0.5, 9, 9}, {1.0, 1, 4}, {1.0, 1, 5}, {1.0, 2, 1}}},
        {10, {{0.5, 9, 9}, {1.0, 1, 4}, {1.0, 1, 5}, {1.0, 2, 1}, {2.0, 0, 1}, {3.0, 0, 0}}},
    };
    for (const Case& c : cases) {
        auto seeds = all;
        keep_smallest_seeds(seeds, c.k);
        std::sort(seeds.begin(), seeds.end(), seed_precedes);
        EXPECT_EQ(seeds, c.expected) << c.k;
    }
}

TEST(UCTPairScoringJointFit, SeedSearch) {
    const ModifiedJulianDate epoch{61190, 0, TimeSystem::UTC};
    const Reference& r = reference();
    // Clouds whose particles sit where the reference particles are (same epoch: no propagation).
    const auto cloud_of = [&](const std::vector<PropagatedParticle>& ps, ReferenceFrame frame) {
        HypothesisCloud cloud{epoch, {}};
        for (const auto& p : ps) {
            Hypothesis h = one_hypothesis_cloud(epoch, p.state).hypotheses[0];
            h.state.reference_frame = frame;
            h.covariance.covariance_type = CovarianceType{static_cast<std::uint8_t>(frame)};
            for (std::size_t row = 0; row < 6; ++row) {
                for (std::size_t col = 0; col < 6; ++col)
                    h.covariance.matrix.values[row * 6 + col] = p.covariance[col * 6 + row];
            }
            cloud.hypotheses.push_back(h);
        }
        return cloud;
    };
    const auto a = cloud_of(r.a, ReferenceFrame::TEME);
    const auto b = cloud_of(r.b, ReferenceFrame::TEME);
    Observation o;
    o.topocentric_state.epoch = epoch;
    const ObservationList observations = BatchLeastSquares::share({o});

    // No seeds for max_pairs 0, an empty union or clouds of different frames.
    EXPECT_FALSE(*joint_fit_seeds(a, b, nullptr, nullptr, observations, 0, kMu));
    EXPECT_FALSE(*joint_fit_seeds(a, b, nullptr, nullptr, BatchLeastSquares::share({}), 3, kMu));
    EXPECT_FALSE(*joint_fit_seeds(a, cloud_of(r.b, ReferenceFrame::J2000), nullptr, nullptr, observations, 3, kMu));

    // All 35 pairs against numpy's distances: max_pairs 3 keeps the 12 closest, in seed order.
    auto setup = joint_fit_seeds(a, b, nullptr, nullptr, observations, 3, kMu);
    ASSERT_TRUE(setup && *setup);
    const auto& seeds = (*setup)->seeds;
    ASSERT_EQ(seeds.size(), 12u);
    expect_relative(seeds.front().distance, r.min_mahalanobis, "closest seed");
    std::vector<JointFitSeed> all;
    for (std::size_t i = 0; i < r.a.size(); ++i) {
        for (std::size_t j = 0; j < r.b.size(); ++j) all.push_back({*particle_pair_distance(r.a[i], r.b[j]), i, j});
    }
    std::sort(all.begin(), all.end(), seed_precedes);
    all.resize(12);
    EXPECT_EQ(seeds, all);
    // Fewer candidates than 4 × max_pairs: every one is a seed.
    auto wide = joint_fit_seeds(a, b, nullptr, nullptr, observations, 100, kMu);
    ASSERT_TRUE(wide && *wide);
    EXPECT_EQ((*wide)->seeds.size(), 35u);
    EXPECT_TRUE(std::is_sorted((*wide)->seeds.begin(), (*wide)->seeds.end(), seed_precedes));
}

// ---- Geometric strategies --------------------------------------------------------------------

TEST(UCTPairScoringGeometric, ElementRangeOverlap) {
    const ModifiedJulianDate epoch{61190, 0, TimeSystem::UTC};
    const auto geo = one_hypothesis_cloud(epoch, {42164.0, 0.0, 0.0, 0.0, 3.0747, 0.0});
    const UCTPairScoring::ElementRangeOverlap exact{0.0, 0.0, 0.0, 0.5};
    // Identical single hypotheses, zero tolerances: every span 0, fraction 1, score 1.
    const PairVerdict same = score_element_range_overlap(&geo, &geo, exact, kMu);
    EXPECT_EQ(same.kind, Kind::Compatible);
    EXPECT_EQ(same.score, 1.0);
    // Semi-major axes 42164 and ~42564 km: disjoint at zero tolerance; with a 300 km tolerance the
    // padded intervals [41864, 42464] and [~42264, ~42864] share a third of their hull.
    const auto higher = one_hypothesis_cloud(epoch, {42564.0, 0.0, 0.0, 0.0, std::sqrt(kMu / 42564.0), 0.0});
    EXPECT_EQ(score_element_range_overlap(&geo, &higher, exact, kMu).kind, Kind::Incompatible);
    const auto ranges_a = *cloud_element_ranges(geo, kMu);
    const auto ranges_b = *cloud_element_ranges(higher, kMu);
    const double lo = ranges_b.semi_major_axis_min - 300.0;
    const double expected = (ranges_a.semi_major_axis_max + 300.0 - lo) /
                            (ranges_b.semi_major_axis_max + 300.0 - (ranges_a.semi_major_axis_min - 300.0));
    const PairVerdict padded = score_element_range_overlap(&geo, &higher, {300.0, 0.1, 0.1, 0.2}, kMu);
    ASSERT_EQ(padded.kind, Kind::Compatible);
    EXPECT_NEAR(padded.score, expected, 1e-12);
    EXPECT_EQ(score_element_range_overlap(&geo, &higher, {300.0, 0.1, 0.1, expected + 1e-6}, kMu).kind,
              Kind::Incompatible);
    // No cloud, or no hypothesis that converts: CannotJudge.
    auto hyperbolic = one_hypothesis_cloud(epoch, {42164.0, 0.0, 0.0, 0.0, 10.0, 0.0});
    EXPECT_EQ(score_element_range_overlap(&geo, nullptr, exact, kMu).kind, Kind::CannotJudge);
    EXPECT_EQ(score_element_range_overlap(&geo, &hyperbolic, exact, kMu).kind, Kind::CannotJudge);
    EXPECT_FALSE(cloud_element_ranges(hyperbolic, kMu));
}

// ---- Real geostationary tracklets ---------------------------------------------------------------

struct Arc {
    Tracklet tracklet;
    TrackletFit fit;
    std::optional<TrackletMotionModel> model;
    ModifiedJulianDate truth_epoch;
    std::array<double, 6> truth{};
};

// The fitted arcs of uct_fixtures.hpp in file order, each with its motion model.
const std::map<std::string, Arc>& geo_arcs() {
    static const std::map<std::string, Arc> arcs = [] {
        std::map<std::string, Arc> out;
        const auto listed = testing::uct::read_geo_pairs();
        EXPECT_FALSE(listed.empty()) << "missing fixture";
        const auto& fitted = testing::uct::geo_arcs();
        for (const auto& listed_arc : listed) {
            const std::string& id = listed_arc.tracklet.id;
            const auto found = fitted.find(id);
            EXPECT_TRUE(found != fitted.end()) << id;
            if (found == fitted.end()) continue;
            const testing::uct::GeoArc& geo = found->second;
            Arc& arc = out[id];
            arc.tracklet = geo.tracklet;
            arc.fit = geo.fit;
            arc.truth_epoch = geo.truth_epoch;
            arc.truth = geo.truth;
            auto model = tracklet_formation::fit_motion_model(arc.tracklet.observations, arc.fit);
            EXPECT_TRUE(model && *model) << id;
            arc.model = *model;
        }
        return out;
    }();
    return arcs;
}

TrackletEvidenceView view_of(const Arc& arc) {
    TrackletEvidenceView view;
    view.cadence = 10.0;
    view.tracklet = &arc.tracklet;
    view.fit = &arc.fit;
    view.motion_model = arc.model ? &*arc.model : nullptr;
    const double c = std::cos(arc.fit.declination) * arc.fit.right_ascension_rate;
    view.max_apparent_rate = std::hypot(c, arc.fit.declination_rate);
    return view;
}

const MeasurementGates kMeasurementFirst{0.003, 2.5e-5, TimeSpan::from_seconds(1800.0), TimeSpan::from_seconds(1800.0)};

TEST(UCTPairScoringMeasurementSpace, RealGeoPairs) {
    const auto& arcs = geo_arcs();
    ASSERT_EQ(arcs.size(), 8u);
    struct Case {
        const char* first;
        const char* second;
        Kind expected;
        const char* why;
    };
    const Case cases[] = {
        {"A0", "A1", Kind::Compatible, "600 s apart"},
        {"A0", "A2", Kind::Compatible, "1500 s apart"},
        {"A0", "A4", Kind::Compatible, "a sidereal day and 600 s apart, judged at 600 s"},
        {"A1", "A2", Kind::Compatible, "900 s apart"},
        {"A0", "A3", Kind::CannotJudge, "5000 s apart: outside both time gates"},
        {"A0", "S1", Kind::CannotJudge, "another sensor"},
        {"A0", "C1", Kind::Incompatible, "another object 35 degrees away"},
    };
    for (const Case& c : cases) {
        const auto forward =
            score_measurement_space(view_of(arcs.at(c.first)), view_of(arcs.at(c.second)), kMeasurementFirst);
        ASSERT_TRUE(forward) << c.why;
        EXPECT_EQ(forward->kind, c.expected) << c.why;
        if (c.expected == Kind::Compatible) {
            EXPECT_GT(forward->score, 0.0) << c.why;
            EXPECT_LE(forward->score, 1.0) << c.why;
        }
    }
    // A tracklet against itself at t = 0: only the model's own residual at its fit epoch counts.
    const auto self = score_measurement_space(view_of(arcs.at("A1")), view_of(arcs.at("A1")), kMeasurementFirst);
    ASSERT_TRUE(self);
    EXPECT_EQ(self->kind, Kind::Compatible);
    EXPECT_GT(self->score, 0.99);
    // Without a motion model: CannotJudge.
    TrackletEvidenceView bare = view_of(arcs.at("A1"));
    bare.motion_model = nullptr;
    EXPECT_EQ(score_measurement_space(view_of(arcs.at("A0")), bare, kMeasurementFirst)->kind, Kind::CannotJudge);
}

// A straight track along the equator at `rate` [rad/s]: five observations 10 s apart from t0 + start,
// placed where a track through RA 1.0 at t0 would be `track_start` seconds later.
Arc equatorial_arc(const std::string& id, double start, double rate, double track_start) {
    Arc arc;
    arc.tracklet.id = id;
    arc.tracklet.sensor_id = "north";
    for (int k = 0; k < 5; ++k) {
        Observation o;
        o.id = id + std::to_string(k);
        o.sensor.id = "north";
        o.topocentric_state.epoch =
            time::add_span({61190, 0, TimeSystem::UTC}, TimeSpan::from_seconds(start + 10.0 * k));
        o.topocentric_state.origin_state.epoch = o.topocentric_state.epoch;
        o.topocentric_state.elements.right_ascension = 1.0 + rate * (track_start + 10.0 * k);
        o.topocentric_state.elements.declination = 0.0;
        arc.tracklet.observations.push_back(o);
    }
    arc.fit = **tracklet_fitting::fit(arc.tracklet);
    arc.model = *tracklet_formation::fit_motion_model(arc.tracklet.observations, arc.fit);
    EXPECT_TRUE(arc.model) << id;
    return arc;
}

TEST(UCTPairScoringMeasurementSpace, TimeGatesAndRateBands) {
    const double rate = 30.0 * kArcsecond;
    struct Case {
        double start_b;  // epoch of b's first observation [s after t0]
        double track_b;  // where along a's track b lies [s]
        double rate_b;
        Kind expected;
        const char* why;
    };
    const Case cases[] = {
        {1000.0, 1000.0, rate, Kind::Compatible, "1000 s: judged directly"},
        {5000.0, 5000.0, rate, Kind::CannotJudge, "5000 s: beyond max_gap, not near a whole sidereal day"},
        {86164.0905 + 600.0, 600.0, rate, Kind::Compatible, "a sidereal day + 600 s: judged at 600 s"},
        {50000.0, 50000.0, rate, Kind::CannotJudge, "50000 s: J = 1, folded gap 36164 s"},
        {600.0, 600.0, 500.0 * kArcsecond, Kind::Incompatible, "30 and 500 arcsec/s: bands 0 and 2"},
        {600.0, 2400.0, rate, Kind::Incompatible, "600 s apart but 1800 s further along the track"},
    };
    const Arc a = equatorial_arc("a", 0.0, rate, 0.0);
    // Identical noise-free models at t = 0: score 1.
    const auto self = score_measurement_space(view_of(a), view_of(a), kMeasurementFirst);
    ASSERT_TRUE(self);
    EXPECT_EQ(self->kind, Kind::Compatible);
    EXPECT_NEAR(self->score, 1.0, 1e-9);
    for (const Case& c : cases) {
        const Arc b = equatorial_arc("b", c.start_b, c.rate_b, c.track_b);
        const auto v = score_measurement_space(view_of(a), view_of(b), kMeasurementFirst);
        ASSERT_TRUE(v) << c.why;
        EXPECT_EQ(v->kind, c.expected) << c.why;
    }
}

TEST(UCTPairScoringDispatch, SameSensorContradiction) {
    const auto& arcs = geo_arcs();
    // Two GEOs 0.26 degrees apart observed by one telescope in interleaved frames.
    auto contradiction = same_sensor_contradiction(view_of(arcs.at("A0")), view_of(arcs.at("B0")));
    ASSERT_TRUE(contradiction);
    EXPECT_TRUE(*contradiction);
    EXPECT_TRUE(*same_sensor_contradiction(view_of(arcs.at("B0")), view_of(arcs.at("A0"))));
    // One object's consecutive arcs, another sensor, arcs far apart in time: no contradiction.
    EXPECT_FALSE(*same_sensor_contradiction(view_of(arcs.at("A0")), view_of(arcs.at("A1"))));
    EXPECT_FALSE(*same_sensor_contradiction(view_of(arcs.at("A1")), view_of(arcs.at("S1"))));
    // Without any cadence the check does not apply.
    TrackletEvidenceView a = view_of(arcs.at("A0"));
    TrackletEvidenceView b = view_of(arcs.at("B0"));
    a.cadence.reset();
    EXPECT_TRUE(*same_sensor_contradiction(a, b));  // b's cadence serves
    b.cadence.reset();
    EXPECT_FALSE(*same_sensor_contradiction(a, b));

    // Constructed: closest observations 1 degree apart while both move at 1 arcsec/s.
    const double slow = kArcsecond;
    Arc x = equatorial_arc("x", 0.0, slow, 0.0);
    Arc y = equatorial_arc("y", 5.0, slow, 5.0);
    for (auto& o : y.tracklet.observations) *o.topocentric_state.elements.declination += 0.017453292519943295;
    EXPECT_TRUE(*same_sensor_contradiction(view_of(x), view_of(y)));
}

// Evidence of the listed arcs in that order, as the evidence stage would hold it for a
// measurement or particle strategy (fits, keys, motion models, one-hypothesis truth clouds).
struct ArcEvidence {
    std::vector<Tracklet> tracklets;
    GroupingEvidence evidence;
};

ArcEvidence evidence_of(const std::vector<std::string>& ids) {
    ArcEvidence out;
    const auto& arcs = geo_arcs();
    out.evidence.motion_models.emplace();
    out.evidence.clouds.emplace();
    for (const auto& id : ids) {
        const Arc& arc = arcs.at(id);
        const TrackletEvidenceView view = view_of(arc);
        out.tracklets.push_back(arc.tracklet);
        out.evidence.fits.push_back(arc.fit);
        out.evidence.keys.push_back({true, 10.0, view.max_apparent_rate});
        out.evidence.motion_models->push_back(arc.model);
        out.evidence.clouds->push_back(one_hypothesis_cloud(arc.truth_epoch, arc.truth, 4.0, 1e-6));
    }
    out.evidence.excluded.flags.assign(ids.size(), 0);
    return out;
}

TEST(UCTPairScoringDispatch, InterleavedGeosAreIncompatibleUnderEveryStrategy) {
    const ArcEvidence e = evidence_of({"A0", "B0"});
    const time::TimeSpan gap = TimeSpan::from_seconds(1800.0);
    const UCTPairScoring strategies[] = {
        {UCTPairScoring::MeasurementSpace{0.003, 2.5e-5, gap, gap}},
        {UCTPairScoring::ElementRangeOverlap{1e6, 1.0, 3.0, 0.0}},
        {UCTPairScoring::BoundaryValueIOD{1e3, 4}},
        {UCTPairScoring::ParticleMahalanobis{1e12}},
        {UCTPairScoring::WeightedParticleMahalanobis{1e12}},
        {UCTPairScoring::GMM{2, 1e12}},
        {UCTPairScoring::JointFitChiSquared{1e12, 2}},
        {UCTPairScoring::MeasurementThenParticle{0.003, 2.5e-5, gap, gap, 1e12}},
    };
    for (const auto& scoring : strategies) {
        UCTCandidateGroupingConfig config = UCTCandidateGroupingConfig::default_config();
        config.pair_scoring = scoring;
        for (const auto& [first, second] : {std::pair<std::size_t, std::size_t>{0, 1}, {1, 0}}) {
            const auto v = score_pair(first, second, e.tracklets, e.evidence, config);
            ASSERT_TRUE(v) << variant_name(scoring);
            EXPECT_EQ(v->kind, Kind::Incompatible) << variant_name(scoring);
        }
    }
}

TEST(UCTPairScoringDispatch, PresetsOnRealGeoPairs) {
    const ArcEvidence e = evidence_of({"A0", "A1", "S1", "C1", "A3"});
    const auto measurement = UCTCandidateGroupingConfig::measurement_first();
    const auto verdict = [&](std::size_t i, std::size_t j, const UCTCandidateGroupingConfig& config) {
        auto v = score_pair(i, j, e.tracklets, e.evidence, config);
        EXPECT_TRUE(v);
        return v ? v->kind : Kind::CannotJudge;
    };
    EXPECT_EQ(verdict(0, 1, measurement), Kind::Compatible);
    EXPECT_EQ(verdict(0, 2, measurement), Kind::CannotJudge);  // another sensor
    EXPECT_EQ(verdict(0, 3, measurement), Kind::Incompatible);
    // The cascade falls through to the particle test for the other sensor; truth clouds of one
    // object 600 s apart agree, those of another object do not.
    UCTCandidateGroupingConfig cascade = measurement;
    cascade.pair_scoring = {UCTPairScoring::MeasurementThenParticle{0.003, 2.5e-5, TimeSpan::from_seconds(1800.0),
                                                                    TimeSpan::from_seconds(1800.0), 16.0}};
    EXPECT_EQ(verdict(0, 1, cascade), Kind::Compatible);
    EXPECT_EQ(verdict(0, 2, cascade), Kind::Compatible);
    EXPECT_EQ(verdict(0, 3, cascade), Kind::Incompatible);
    // Boundary value: a Lambert transfer between one object's truth states needs almost no Δv.
    UCTCandidateGroupingConfig lambert = measurement;
    lambert.pair_scoring = {UCTPairScoring::BoundaryValueIOD{0.05, 4}};
    EXPECT_EQ(verdict(0, 1, lambert), Kind::Compatible);
    EXPECT_EQ(verdict(0, 4, lambert), Kind::Compatible);  // 4980 s apart
    // The other object 4400 s before A3 lies 1.6 degrees behind it in inertial longitude: a transfer
    // exists but needs km/s. 600 s between A0 and that object, 35 degrees apart, takes a fast
    // hyperbolic transfer of tens of km/s: incompatible as well.
    EXPECT_EQ(verdict(3, 4, lambert), Kind::Incompatible);
    EXPECT_EQ(verdict(0, 3, lambert), Kind::Incompatible);
    // Clouds at one epoch: every pair skipped.
    const auto cloud = one_hypothesis_cloud(geo_arcs().at("A0").truth_epoch, geo_arcs().at("A0").truth);
    EXPECT_EQ(score_boundary_value_iod(&cloud, &cloud, {0.05, 4}, kMu)->kind, Kind::CannotJudge);
}

// The joint batch fit of two real arcs needs the Earth-orientation, leap-second and Sun and Moon
// tables of their dates: a child process reads them from tests/data/uct/fit_data (the process-wide
// tables of this process stay as the other suites left them). "" when every expectation holds,
// else the first one that does not.
std::string joint_fit_in_fresh_process() {
    ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_TEST_DATA_DIR "uct/fit_data", 1);
    ::setenv("VELUNOR_DATA_AUTO_UPDATE", "false", 1);
    const ArcEvidence e = evidence_of({"A0", "A1", "C1"});
    const auto& clouds = *e.evidence.clouds;
    const auto judge = [&](std::size_t j, double gate) {
        return score_statistical_pair(*clouds[0], *clouds[j], nullptr, nullptr, e.tracklets[0].observations,
                                      e.tracklets[j].observations, {UCTPairScoring::JointFitChiSquared{gate, 2}}, kMu);
    };
    // One object 600 s apart: one orbit fits both arcs at the one-arcsecond noise, so the weighted
    // RMS is near 1 and its square passes a gate of 9.
    std::vector<Observation> joint = e.tracklets[0].observations;
    joint.insert(joint.end(), e.tracklets[1].observations.begin(), e.tracklets[1].observations.end());
    auto setup = joint_fit_seeds(*clouds[0], *clouds[1], nullptr, nullptr, BatchLeastSquares::share(joint), 2, kMu);
    if (!setup || !*setup || (*setup)->seeds.size() != 1) return "no single seed";
    const auto rms = fit_seed(**setup, 0, 0);
    if (!rms || *rms < 0.5 || *rms > 2.0) return "weighted RMS " + std::to_string(rms ? *rms : -1.0);
    const auto same = judge(1, 9.0);
    if (!same || same->kind != Kind::Compatible || std::abs(same->score - (1.0 - *rms * *rms / 9.0)) > 1e-12) {
        return "same object not compatible at gate 9";
    }
    // Below the squared RMS: Incompatible.
    const auto tight = judge(1, 0.5 * *rms * *rms);
    if (!tight || tight->kind != Kind::Incompatible) return "tight gate not incompatible";
    // Another object 35 degrees away: no seed fit converges to an orbit, nothing to judge.
    const auto other = judge(2, 9.0);
    if (!other || other->kind != Kind::CannotJudge) return "other object judged";
    return "";
}

TEST(UCTPairScoringJointFit, RealGeoArcsFitJointly) { EXPECT_IN_FRESH_PROCESS(joint_fit_in_fresh_process); }

// Real admissible-region clouds (the default preset's 256 particles per arc, built by the evidence
// stage): the screened minimum equals the brute-force minimum over all 65,536 particle pairs.
TEST(UCTPairScoringStatistical, ScreenedMinimumEqualsBruteForceOnRealClouds) {
    std::vector<Tracklet> tracklets;
    for (const char* id : {"A0", "A1", "C1"}) tracklets.push_back(geo_arcs().at(id).tracklet);
    const auto config = UCTCandidateGroupingConfig::default_config();
    auto evidence = build_grouping_evidence(tracklets, config, count_tracklet_ids(tracklets), std::nullopt, true);
    ASSERT_TRUE(evidence && evidence->clouds && evidence->spreads);
    for (std::size_t j : {1u, 2u}) {
        ASSERT_TRUE((*evidence->clouds)[0] && (*evidence->clouds)[j]);
        auto pair = propagate_pair_to_common_epoch(*(*evidence->clouds)[0], &*(*evidence->spreads)[0],
                                                   *(*evidence->clouds)[j], &*(*evidence->spreads)[j], kMu);
        ASSERT_TRUE(pair);
        const auto pa = pair->a.particles();
        const auto pb = pair->b.particles();
        ASSERT_GT(pa.size(), 100u);
        std::vector<ParticleSpread> sa, sb;
        for (const auto& p : pa) sa.push_back(particle_spread(p.covariance));
        for (const auto& p : pb) sb.push_back(particle_spread(p.covariance));
        double smallest = std::numeric_limits<double>::infinity();
        std::vector<JointFitSeed> all;
        for (std::size_t i = 0; i < pa.size(); ++i) {
            for (std::size_t k = 0; k < pb.size(); ++k) {
                if (const auto d = particle_pair_distance(pa[i], pb[k])) {
                    smallest = std::min(smallest, *d);
                    all.push_back({*d, i, k});
                }
            }
        }
        // The joint-fit seeds (rows on the pool, bounds against each row's ceiling) are the 48
        // first pairs of all, in seed order.
        std::sort(all.begin(), all.end(), seed_precedes);
        all.resize(std::min<std::size_t>(all.size(), 48));
        auto setup =
            joint_fit_seeds(*(*evidence->clouds)[0], *(*evidence->clouds)[j], &*(*evidence->spreads)[0],
                            &*(*evidence->spreads)[j], BatchLeastSquares::share(tracklets[0].observations), 12, kMu);
        ASSERT_TRUE(setup && *setup);
        EXPECT_EQ((*setup)->seeds, all) << j;
        const double gate = 16.0;
        const PairVerdict v = particle_mahalanobis_verdict(pa, sa, pb, sb, gate);
        if (smallest <= gate) {
            ASSERT_EQ(v.kind, Kind::Compatible) << j;
            EXPECT_EQ(v.score, gated_score(smallest, gate)) << j;
        } else {
            EXPECT_EQ(v.kind, Kind::Incompatible) << j;
        }
        // One object's arcs 600 s apart agree; another object's do not.
        EXPECT_EQ(v.kind, j == 1 ? Kind::Compatible : Kind::Incompatible) << j;
        // Under a gate of the minimum itself and just below it.
        if (std::isfinite(smallest)) {
            EXPECT_EQ(particle_mahalanobis_verdict(pa, sa, pb, sb, smallest).kind, Kind::Compatible) << j;
            EXPECT_EQ(particle_mahalanobis_verdict(pa, sa, pb, sb, smallest * (1.0 - 1e-9)).kind, Kind::Incompatible)
                << j;
        }
    }
}

// ---- Runners ----------------------------------------------------------------------------------

// A scorer of pairs by index arithmetic: (i + j) % 3 gives Compatible (score of the pair),
// Incompatible or CannotJudge.
PairVerdict arithmetic_verdict(std::size_t i, std::size_t j) {
    switch ((i + j) % 3) {
        case 0:
            return PairVerdict::compatible(1.0 / static_cast<double>(1 + i + j));
        case 1:
            return PairVerdict::incompatible();
        default:
            return PairVerdict::cannot_judge();
    }
}

TEST(UCTPairScoringRunners, PairOrderAndCounts) {
    // Groups of sizes 3, 1 and 2: (a0, a1), (a0, a2), (a1, a2), (c0, c1); the CannotJudge pairs
    // are counted, not kept.
    const std::vector<std::vector<std::size_t>> groups{{10, 11, 13}, {20}, {30, 33}};
    std::vector<std::pair<std::size_t, std::size_t>> calls;
    const auto scorer = [&](std::size_t i, std::size_t j) -> Result<PairVerdict, GroupingFailure> {
        calls.push_back({i, j});
        return arithmetic_verdict(i, j);
    };
    auto result = grouping::score_groups_with(groups, scorer, 512, 4);
    ASSERT_TRUE(result);
    const std::vector<std::pair<std::size_t, std::size_t>> order{{10, 11}, {10, 13}, {11, 13}, {30, 33}};
    EXPECT_EQ(calls, order);
    // 21 % 3 = 0, 23 % 3 = 2, 24 % 3 = 0, 63 % 3 = 0.
    const std::vector<ScoredPair> kept{{Kind::Compatible, 1.0 / 22.0, 10, 11},
                                       {Kind::Compatible, 1.0 / 25.0, 11, 13},
                                       {Kind::Compatible, 1.0 / 64.0, 30, 33}};
    EXPECT_EQ(result->pairs, kept);
    EXPECT_EQ(result->compatible_pair_count, 3u);
    EXPECT_EQ(result->incompatible_pair_count, 0u);
    EXPECT_EQ(result->cannot_judge_pair_count, 1u);

    // No pairs: nothing scored, all counts 0.
    calls.clear();
    const std::vector<std::vector<std::size_t>> lonely{{1}, {}, {2}};
    for (const auto& g : {std::vector<std::vector<std::size_t>>{}, lonely}) {
        auto empty = grouping::score_groups_with(g, scorer, 0, 4);
        ASSERT_TRUE(empty);
        EXPECT_EQ(*empty, PairScoringResult{});
    }
    auto empty_list = grouping::score_batch_with({}, scorer, 0, 4);
    ASSERT_TRUE(empty_list);
    EXPECT_EQ(*empty_list, PairScoringResult{});
    EXPECT_TRUE(calls.empty());
}

TEST(UCTPairScoringRunners, SerialAndPooledAgreeForEveryChunking) {
    // 91 groups of sizes 0..90: 117480 pairs; the list form holds the same pairs.
    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::pair<std::size_t, std::size_t>> list;
    std::size_t next = 0;
    for (std::size_t n = 0; n <= 90; ++n) {
        groups.emplace_back();
        for (std::size_t k = 0; k < n; ++k) groups.back().push_back(next++);
    }
    for (const auto& g : groups) {
        for (std::size_t k = 0; k < g.size(); ++k) {
            for (std::size_t m = k + 1; m < g.size(); ++m) list.push_back({g[k], g[m]});
        }
    }
    ASSERT_EQ(grouped_pair_count(groups), list.size());
    std::atomic<bool> pooled_serial{false};
    const auto serial_scorer = [&](std::size_t i, std::size_t j) -> Result<PairVerdict, GroupingFailure> {
        if (core::inside_pool()) pooled_serial = true;
        return arithmetic_verdict(i, j);
    };
    const auto serial = grouping::score_groups_with(groups, serial_scorer, list.size() + 1, 1);
    ASSERT_TRUE(serial);
    EXPECT_FALSE(pooled_serial.load()) << "below the threshold no pool work is started";
    EXPECT_EQ(serial->pairs.size() + serial->cannot_judge_pair_count, list.size());
    const auto scorer = [](std::size_t i, std::size_t j) -> Result<PairVerdict, GroupingFailure> {
        return arithmetic_verdict(i, j);
    };
    for (std::uint64_t workers : {1u, 2u, 3u, 7u, 8u, 64u, 1000000u}) {
        const auto grouped = grouping::score_groups_with(groups, scorer, 0, workers);
        ASSERT_TRUE(grouped);
        EXPECT_EQ(*grouped, *serial) << workers << " workers";
        const auto listed = grouping::score_batch_with(list, scorer, 0, workers);
        ASSERT_TRUE(listed);
        EXPECT_EQ(*listed, *serial) << workers << " workers, list form";
    }
    // Every sub-range of the numbering continues where the previous one stopped.
    PairScoringResult pieces;
    for (std::uint64_t from = 0; from < list.size(); from += 9973) {
        auto piece =
            grouping::score_group_range_with(groups, scorer, from, std::min<std::uint64_t>(list.size(), from + 9973));
        ASSERT_TRUE(piece);
        grouping::merge_scored_pairs(pieces, std::move(*piece));
    }
    EXPECT_EQ(pieces, *serial);
}

TEST(UCTPairScoringRunners, ThresholdsAndFailures) {
    // The threshold follows the estimated work of a pair: a particle score grows with both clouds,
    // so the default 256-particle clouds go to the pool from 2 pairs, one-particle clouds from 510.
    using Sampling = AdmissibleRegionSampling;
    struct Case {
        UCTPairScoring scoring;
        Sampling sampling;
        std::uint64_t threshold;
    };
    const TimeSpan gap = TimeSpan::from_seconds(1800.0);
    const Sampling qmc256 = Sampling::default_sampling();
    const Case cases[] = {
        {{UCTPairScoring::MeasurementSpace{0.003, 2.5e-5, gap, gap}}, qmc256, 4096},
        {{UCTPairScoring::ElementRangeOverlap{1.0, 0.1, 0.1, 0.5}}, qmc256, 512},
        {{UCTPairScoring::BoundaryValueIOD{0.1, 4}}, qmc256, 512},
        {{UCTPairScoring::JointFitChiSquared{16.0, 3}}, qmc256, 8},
        {{UCTPairScoring::ParticleMahalanobis{16.0}}, qmc256, 2},
        {{UCTPairScoring::WeightedParticleMahalanobis{16.0}}, qmc256, 2},
        {{UCTPairScoring::GMM{2, 3.0}}, qmc256, 2},
        {{UCTPairScoring::MeasurementThenParticle{0.003, 2.5e-5, gap, gap, 16.0}}, qmc256, 2},
        {{UCTPairScoring::ParticleMahalanobis{16.0}}, {Sampling::QuasiMonteCarlo{1}}, 510},
        {{UCTPairScoring::ParticleMahalanobis{16.0}}, {Sampling::QuasiMonteCarlo{16}}, 253},    // 4000 + 4096 ns
        {{UCTPairScoring::ParticleMahalanobis{16.0}}, {Sampling::Grid{8, 8}}, 30},              // 4000 + 65536 ns
        {{UCTPairScoring::GMM{2, 3.0}}, {Sampling::Adaptive{32, 32}}, 30},
        {{UCTPairScoring::ParticleMahalanobis{16.0}}, {Sampling::QuasiMonteCarlo{1ULL << 40}}, 1},  // saturates
    };
    for (const Case& c : cases) {
        UCTCandidateGroupingConfig config = UCTCandidateGroupingConfig::default_config();
        config.pair_scoring = c.scoring;
        config.ar_sampling = c.sampling;
        EXPECT_EQ(serial_scoring_threshold(config), c.threshold) << variant_name(c.scoring);
    }
    // Several workers share the pairs in eight chunks each, so that uneven pairs balance; one
    // worker takes them in one chunk.
    EXPECT_EQ(grouping::chunk_count(0), 1u);
    EXPECT_EQ(grouping::chunk_count(1), 1u);
    EXPECT_EQ(grouping::chunk_count(4), 32u);
    EXPECT_EQ(grouping::chunk_count(std::numeric_limits<std::uint64_t>::max()),
              std::numeric_limits<std::uint64_t>::max());

    // Below the threshold on the calling thread, from it on the pool: 4095 and 4096 pairs.
    for (std::size_t count : {4095u, 4096u}) {
        std::vector<std::pair<std::size_t, std::size_t>> list;
        for (std::size_t k = 0; k < count; ++k) list.push_back({k, k + 1});
        std::atomic<std::size_t> pooled{0};
        const auto scorer = [&](std::size_t i, std::size_t j) -> Result<PairVerdict, GroupingFailure> {
            if (core::inside_pool()) ++pooled;
            return arithmetic_verdict(i, j);
        };
        const auto result = grouping::score_batch_with(list, scorer, 4096, core::thread_count());
        ASSERT_TRUE(result);
        EXPECT_EQ(pooled.load(), count == 4095 ? 0u : count) << count;
        EXPECT_EQ(result->pairs.size() + result->cannot_judge_pair_count, count);
    }

    // A failure ends the call with the first failure in pair order, serial or pooled.
    std::vector<std::pair<std::size_t, std::size_t>> list;
    for (std::size_t k = 0; k < 100; ++k) list.push_back({k, k});
    const auto failing = [](std::size_t i, std::size_t) -> Result<PairVerdict, GroupingFailure> {
        if (i == 40 || i == 70) {
            GroupingFailure failure;
            failure.message = "pair " + std::to_string(i);
            return Err{failure};
        }
        return PairVerdict::incompatible();
    };
    for (std::uint64_t threshold : {0u, 1000u}) {
        const auto result = grouping::score_batch_with(list, failing, threshold, 7);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "pair 40");
    }
}

}  // namespace test_uct_pair_scoring
}  // namespace
}  // namespace velunor::estimation::uct

namespace velunor::estimation::uct {
namespace {
namespace test_uct_pair_scoring {

// The runners on real evidence: every pair of the eight geostationary arcs under the default and
// the measurement-first presets, serially and in chunks of 1, 3 and 8 workers, in groups and as a
// list: one result.
TEST(UCTPairScoringRunners, RealEvidenceSameResultForEveryChunking) {
    std::vector<Tracklet> tracklets;
    for (const auto& [id, arc] : geo_arcs()) tracklets.push_back(arc.tracklet);
    for (const auto& config :
         {UCTCandidateGroupingConfig::default_config(), UCTCandidateGroupingConfig::measurement_first()}) {
        auto evidence = build_grouping_evidence(tracklets, config, count_tracklet_ids(tracklets), std::nullopt, false);
        ASSERT_TRUE(evidence);
        std::vector<std::vector<std::size_t>> groups(1);
        std::vector<std::pair<std::size_t, std::size_t>> list;
        for (std::size_t i = 0; i < tracklets.size(); ++i) groups[0].push_back(i);
        for (std::size_t i = 0; i < tracklets.size(); ++i) {
            for (std::size_t j = i + 1; j < tracklets.size(); ++j) list.push_back({i, j});
        }
        const auto scorer = [&](std::size_t i, std::size_t j) {
            return score_pair(i, j, tracklets, *evidence, config);
        };
        const auto reference = score_pair_groups(groups, tracklets, *evidence, config);
        ASSERT_TRUE(reference);
        EXPECT_EQ(
            reference->compatible_pair_count + reference->incompatible_pair_count + reference->cannot_judge_pair_count,
            28u);
        EXPECT_GT(reference->compatible_pair_count, 0u) << variant_name(config.pair_scoring);
        EXPECT_GT(reference->incompatible_pair_count, 0u) << variant_name(config.pair_scoring);
        auto listed = grouping::score_pair_batch(list, tracklets, *evidence, config);
        ASSERT_TRUE(listed);
        EXPECT_EQ(*listed, *reference);
        for (std::uint64_t workers : {1u, 3u, 8u}) {
            auto chunked = grouping::score_groups_with(groups, scorer, 0, workers);
            ASSERT_TRUE(chunked);
            EXPECT_EQ(*chunked, *reference) << workers;
            auto chunked_list = grouping::score_batch_with(list, scorer, 0, workers);
            ASSERT_TRUE(chunked_list);
            EXPECT_EQ(*chunked_list, *reference) << workers;
        }
    }
}

}  // namespace test_uct_pair_scoring
}  // namespace
}  // namespace velunor::estimation::uct
