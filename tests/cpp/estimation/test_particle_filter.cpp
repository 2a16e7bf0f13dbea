// The particle filter on a two-body satellite (central gravity term alone) seen by a radar below
// it: the shared member innovations, the cloud statistics and resampling rules, the forecast and
// the update with their failure paths. Epochs lie in December 2016, inside the Earth-orientation
// excerpt of tests/data/eop.
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "objects/satellite/satellite.hpp"
#include "estimation/kalman/member_innovations.hpp"
#include "estimation/kalman/member_streams.hpp"
#include "estimation/kalman/particle_filter.hpp"
#include "estimation/kalman/particle_filter_internal.hpp"
#include "filter_scenario.hpp"
#include "frames_fixtures.hpp"
#include "math/random.hpp"

namespace velunor::estimation {
namespace {
namespace test_particle_filter {

using namespace filter_scenario;
namespace pf = particle_filter;
constexpr double kPi = 3.141592653589793;
// The radar of these tests is ten times noisier in angle and five times in range than the default.
constexpr RadarNoise kNoisy{1e-4, 0.05};

class ParticleFilterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(testing::load_fixture_tables()); }
    static ParticleFilterCore filter(std::uint64_t particles) {
        ParticleFilterCore f;
        f.a_priori = two_body({{7000.4, 100.3, 50.0}}, {{0.1, 7.4005, 1.0}});
        f.num_particles = particles;
        return f;
    }
};

TEST_F(ParticleFilterTest, MemberInnovationsInMemberOrderWhateverThePool) {
    const Observation o = radar(two_body(kR, kV), 0.0, "o", kNoisy);
    std::vector<std::vector<double>> members{{7000.0, 100.0, 50.0, 0.1, 7.4, 1.0},
                                             {std::nan(""), 0, 0, 0, 0, 0},
                                             {7001.0, 100.0, 50.0, 0.1, 7.4, 1.0}};
    for (int k = 0; k < 7; ++k) members.push_back({7000.0 + k, 100.0, 50.0 - k, 0.1, 7.4, 1.0});
    const auto entries = kalman_common::state_vector_residuals(members, at(0.0), o, 3, "particle");
    ASSERT_EQ(entries.size(), members.size());
    ASSERT_TRUE(entries[0].ok());
    for (double r : *entries[0]) EXPECT_NEAR(r, 0.0, 1e-9);
    ASSERT_FALSE(entries[1].ok());
    EXPECT_EQ(entries[1].error().rfind("particle 1: ", 0), 0u) << entries[1].error();
    ASSERT_TRUE(entries[2].ok());
    EXPECT_LT((*entries[2])[2], 0.0);  // farther from the observer than measured
    // Any pool size gives the same entries.
    for (std::size_t threads : {1u, 3u, 16u}) {
        std::vector<double> buffer(members.size() * 3, -1.0);
        std::vector<std::string> failures;
        kalman_common::detail::state_vector_residuals_into(members, at(0.0), o, 3, "member", buffer, failures,
                                                           threads);
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i == 1) {
                EXPECT_EQ(failures[1].rfind("member 1: ", 0), 0u);
                continue;
            }
            ASSERT_TRUE(failures[i].empty());
            for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(buffer[i * 3 + j], (*entries[i])[j]) << threads;
        }
    }
    // A wrong channel count is the member's own failure; no member gives no entry.
    const auto mismatch = kalman_common::state_vector_residuals(members, at(0.0), o, 2, "particle");
    EXPECT_EQ(mismatch[0].error(), "particle 0: observation residual vector length mismatch");
    EXPECT_TRUE(kalman_common::state_vector_residuals({}, at(0.0), o, 3, "particle").empty());
}

TEST_F(ParticleFilterTest, RightAscensionInnovationWrapsOnlyWhenMeasured) {
    Observation o = radar(two_body(kR, kV), 0.0, "o", kNoisy);
    const std::vector<std::vector<double>> members{{7000.0, 100.0, 50.0, 0.1, 7.4, 1.0}};
    auto& angles = o.topocentric_state.elements;
    // The member's predictions are the measured values (the observation is made from it).
    angles.right_ascension = *angles.right_ascension + 2.0 * kPi - 0.02;
    angles.declination = *angles.declination + 2.0 * kPi - 0.02;
    const auto both = kalman_common::state_vector_residuals(members, at(0.0), o, 3, "p");
    EXPECT_NEAR((*both[0])[0], -0.02, 1e-9);
    EXPECT_NEAR((*both[0])[1], 2.0 * kPi - 0.02, 1e-9);  // only the right ascension wraps
    angles.right_ascension.reset();
    const auto declination_first = kalman_common::state_vector_residuals(members, at(0.0), o, 2, "p");
    EXPECT_NEAR((*declination_first[0])[0], 2.0 * kPi - 0.02, 1e-9);
}

TEST(ParticleFilterStreams, StreamStartsAreSplitMix64Outputs) {
    // The stream opened while the counter holds k starts from output k + 1 of SplitMix64 at the seed.
    std::uint64_t generator = 0x50617274466C7472ull;
    std::uint64_t counter = 0;
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(kalman_common::open_member_stream(0x50617274466C7472ull, counter), math::splitmix64_next(generator));
        EXPECT_EQ(counter, static_cast<std::uint64_t>(k + 1));
    }
}

TEST(ParticleFilterStatistics, WeightRulesAndFallbacks) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::vector<double> weights;
        std::size_t n;
        std::vector<double> expected;
    };
    for (const Case& c : std::vector<Case>{{{1.0, 3.0}, 2, {0.25, 0.75}},
                                           {{0.0, 0.0}, 2, {0.5, 0.5}},
                                           {{-1.0, 0.5}, 2, {0.5, 0.5}},
                                           {{inf, 1.0}, 2, {0.5, 0.5}},
                                           {{nan, 1.0}, 2, {0.5, 0.5}},
                                           {{1.0}, 4, {0.25, 0.25, 0.25, 0.25}}}) {
        EXPECT_EQ(pf::normalize_weights(c.weights, c.n), c.expected);
    }
    EXPECT_EQ(pf::weighted_median(std::vector<double>{1, 2, 3, 4}, std::vector<double>{1, 1, 1, 1}), 2.0);
    EXPECT_EQ(pf::weighted_median(std::vector<double>{4, 3, 2, 1}, std::vector<double>{}), 2.0);
    EXPECT_EQ(pf::weighted_median(std::vector<double>{5, 1, 9}, std::vector<double>{0.1, 0.1, 0.8}), 9.0);
    EXPECT_EQ(pf::weighted_median(std::vector<double>{}, std::vector<double>{}), 0.0);
    // One particle holding all the weight: the covariance is not divided by 1 − Σw² = 0.
    const pf::Cloud two{{1.0, 0.0}, {3.0, 0.0}};
    const auto p = pf::weighted_covariance(two, std::vector<double>{1.0, 0.0}, std::vector<double>{2.0, 0.0});
    EXPECT_EQ(p(0, 0), 1.0);
    const auto unbiased = pf::weighted_covariance(two, std::vector<double>{0.5, 0.5}, std::vector<double>{2.0, 0.0});
    EXPECT_EQ(unbiased(0, 0), 2.0);  // the sample variance, divisor n − 1
    EXPECT_EQ(pf::weighted_covariance({{1.0}}, std::vector<double>{1.0}, std::vector<double>{1.0})(0, 0), 0.0);
    // Tempering: a zero weight stays at zero even with β = 0; a −∞ likelihood everywhere gives uniform.
    EXPECT_EQ(pf::tempered_weights(std::vector<double>{0.0, 1.0}, std::vector<double>{0.0, -1.0}, 0.0),
              (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(pf::tempered_weights(std::vector<double>{0.5, 0.5}, std::vector<double>{-inf, -inf}, 1.0),
              (std::vector<double>{0.5, 0.5}));
    EXPECT_EQ(pf::mask_failed_weights(std::vector<double>{0.5, 0.5}, {true, false}), (std::vector<double>{1.0, 0.0}));
    EXPECT_EQ(pf::mask_failed_weights(std::vector<double>{0.0, 0.5}, {true, false}), (std::vector<double>{1.0, 0.0}));
    EXPECT_EQ(pf::mask_failed_weights(std::vector<double>{0.5, 0.5}, {false, false}), (std::vector<double>{0.5, 0.5}));
    EXPECT_NEAR(pf::bandwidth(6, 1000), 0.46762, 5e-6);
}

// The exponent of the update is defined by forty halvings of [0, 1]; with equal weights the filter
// evaluates only the halvings a Newton bracket leaves open. Over clouds whose exponent spans six
// decades, with failed particles (ℓ = −∞), equal and unequal weights, both give the same exponent.
TEST(ParticleFilterTempering, ExponentEqualsTheFortyHalvings) {
    const double inf = std::numeric_limits<double>::infinity();
    std::mt19937_64 generator(20261214);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform;
    std::vector<double> scratch;
    int bisected = 0;
    for (int trial = 0; trial < 240; ++trial) {
        const std::size_t n = 20 + 7 * static_cast<std::size_t>(trial);
        const bool equal = trial % 3 != 0;
        const double spread = std::pow(10.0, 4.0 * uniform(generator) - 1.0);  // residuals in noise sigmas
        std::vector<double> log_weights(n);
        std::vector<double> log_likelihoods(n);
        for (std::size_t i = 0; i < n; ++i) {
            log_weights[i] = equal ? std::log(1.0 / static_cast<double>(n)) : std::log(uniform(generator) + 1e-3);
            const double x = spread * normal(generator);
            const double y = spread * normal(generator);
            log_likelihoods[i] = uniform(generator) < 0.03 ? -inf : -0.5 * (x * x + y * y);
        }
        const double threshold = 0.5 * static_cast<double>(n);
        const auto ess = [&](double beta) {
            return pf::detail::tempered_ess(log_weights, log_likelihoods, beta, scratch);
        };
        double expected = 1.0;
        if (ess(1.0) < threshold && !(ess(0.0) < threshold)) {
            ++bisected;
            double lo = 0.0;
            double hi = 1.0;
            for (int k = 0; k < 40; ++k) {
                const double mid = (lo + hi) * 0.5;
                (ess(mid) >= threshold ? lo : hi) = mid;
            }
            expected = lo > 0.0 ? lo : hi;
        }
        const double beta = pf::detail::tempering_exponent(log_weights, log_likelihoods, threshold, scratch);
        ASSERT_EQ(beta, expected) << "trial " << trial << (equal ? " (equal weights)" : "");
        if (beta < 1.0) {
            EXPECT_GE(ess(beta), threshold) << "trial " << trial;
        }
    }
    EXPECT_GT(bisected, 150);  // most clouds need the bisection, not the β = 1 shortcut
}

TEST(ParticleFilterStatistics, ResamplingIndexRules) {
    ParticleFilterCore f;
    const std::vector<double> half{0.5, 0.5};
    const auto systematic = pf::resample_indices(f, half, 2);
    EXPECT_EQ(systematic, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(f.stream_counter, 1u);
    f.resampling_strategy = ResamplingStrategy::Multinomial;
    EXPECT_EQ(pf::resample_indices(f, std::vector<double>{1.0}, 3), (std::vector<std::size_t>{0, 0, 0}));
    EXPECT_EQ(pf::resample_indices(f, std::vector<double>{0.0, 1.0}, 4), (std::vector<std::size_t>{1, 1, 1, 1}));
    EXPECT_TRUE(pf::resample_indices(f, half, 0).empty());
    EXPECT_TRUE(pf::resample_indices(f, std::vector<double>{}, 3).empty());
    EXPECT_EQ(f.stream_counter, 5u);
    // Systematic indices are non-decreasing and follow the weights.
    f.resampling_strategy = ResamplingStrategy::Systematic;
    const auto many = pf::resample_indices(f, std::vector<double>{0.1, 0.0, 0.6, 0.3}, 10);
    EXPECT_EQ(std::count(many.begin(), many.end(), 1u), 0);
    EXPECT_EQ(std::count(many.begin(), many.end(), 2u), 6);
    EXPECT_TRUE(std::is_sorted(many.begin(), many.end()));
    // Weights of another count than the cloud's never address past it.
    const pf::Cloud cloud{{1.0, 2.0}, {3.0, 4.0}};
    const auto drawn = pf::resample_and_regularize(f, cloud, std::vector<double>{0.0, 0.0, 1.0},
                                                   pf::weighted_covariance(cloud, std::vector<double>{0.5, 0.5},
                                                                           std::vector<double>{2.0, 3.0}),
                                                   4);
    EXPECT_EQ(drawn.size(), 4u);
}

TEST(ParticleFilterKernel, MeanLongitudeStraddlingZeroStaysNearZero) {
    // Near-circular orbits whose mean longitudes lie on both sides of 0 (= 2π): the kernel's mean
    // longitude is near 0, so the moved particles stay beside the cloud, not across the Earth.
    ParticleFilterCore f;
    f.epoch = at(0.0);
    pf::Cloud cloud;
    for (int k = -10; k <= 10; ++k) {
        const double theta = 0.002 * k;
        const double r = 7000.0 + 0.3 * (k % 3);
        const double v = 7.56;
        cloud.push_back(
            {r * std::cos(theta), r * std::sin(theta), 0.0, -v * std::sin(theta), v * std::cos(theta), 0.05});
    }
    const std::vector<double> w(cloud.size(), 1.0 / static_cast<double>(cloud.size()));
    const auto mean = pf::weighted_mean(cloud, w);
    const auto moved = pf::resample_and_regularize(f, cloud, w, pf::weighted_covariance(cloud, w, mean), 50);
    EXPECT_EQ(f.stream_counter, 2u);  // indices, then the equinoctial kernel's offsets
    ASSERT_EQ(moved.size(), 50u);
    for (const auto& p : moved) {
        EXPECT_LT(std::fabs(std::atan2(p[1], p[0])), 0.05);
        EXPECT_NEAR(std::hypot(p[0], p[1], p[2]), 7000.0, 5.0);
    }
}

TEST_F(ParticleFilterTest, ForecastDrawsThePriorThenPropagatesWithNoise) {
    ParticleFilterCore f = filter(40);
    EXPECT_EQ(pf::current_estimate(f).error(), "filter has not processed any observation");
    EXPECT_EQ(pf::update(f, radar(two_body(kR, kV), 0.0, "o", kNoisy)).error(),
              "cloud has no epoch; forecast before updating");
    // At the a-priori epoch: the draws themselves, one stream, no noise stream.
    ASSERT_TRUE(pf::forecast(f, at(0.0)).ok());
    EXPECT_EQ(f.stream_counter, 1u);
    ASSERT_EQ(f.cloud->size(), 40u);
    EXPECT_EQ(f.weights, std::vector<double>(40, 1.0 / 40));
    EXPECT_EQ(*f.epoch, at(0.0));
    const pf::Cloud prior = *f.cloud;
    // A fresh filter forecasting 60 s ahead opens the prior and the noise streams.
    ParticleFilterCore g = filter(40);
    ASSERT_TRUE(pf::forecast(g, at(60.0)).ok());
    EXPECT_EQ(g.stream_counter, 2u);
    // A forecast to the current epoch changes nothing and opens nothing.
    ASSERT_TRUE(pf::forecast(f, at(0.0)).ok());
    EXPECT_EQ(*f.cloud, prior);
    EXPECT_EQ(f.stream_counter, 1u);
    // A process-noise dimension other than 6 fails and keeps the record.
    f.process_noise = ProcessNoise::default_cartesian_with_drag();
    EXPECT_EQ(pf::forecast(f, at(60.0)).error().text,
              "process-noise dimension 7 does not match the 6-element filter state");
    EXPECT_EQ(*f.cloud, prior);
    EXPECT_EQ(*f.epoch, at(0.0));
}

TEST_F(ParticleFilterTest, UnallocatableCloudIsAnOutOfMemoryFailure) {
    ParticleFilterCore f = filter(std::numeric_limits<std::uint64_t>::max());
    const auto failed = pf::forecast(f, at(0.0));
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().out_of_memory);
    EXPECT_EQ(failed.error().text, "cannot allocate a cloud of 18446744073709551615 particles");
    EXPECT_FALSE(f.cloud.has_value());
    f.num_particles = 8;
    EXPECT_TRUE(pf::forecast(f, at(0.0)).ok());
}

TEST_F(ParticleFilterTest, LostParticlesAreRefilledFromTheSurvivors) {
    ParticleFilterCore f = filter(2);
    f.cloud = pf::Cloud{{7000.0, 100.0, 50.0, 0.1, 7.4, 1.0},
                        {3.0e6, 0.0, 0.0, 0.0, 0.0, 0.0},
                        {7000.5, 100.0, 50.0, 0.1, 7.4, 1.0}};
    f.weights = {0.2, 0.6, 0.2};
    f.epoch = at(0.0);
    ASSERT_TRUE(pf::forecast(f, at(30.0)).ok());
    ASSERT_EQ(f.cloud->size(), 3u);
    EXPECT_EQ(f.weights, std::vector<double>(3, 1.0 / 3));
    for (const auto& p : *f.cloud) EXPECT_LT(std::hypot(p[0], p[1], p[2]), 8000.0);
    // Every particle out: the first failure's text, the record untouched.
    f.cloud = pf::Cloud{{3.0e6, 0.0, 0.0, 0.0, 0.0, 0.0}, {4.0e6, 0.0, 0.0, 0.0, 0.0, 0.0}};
    f.weights = {0.5, 0.5};
    const auto kept = *f.cloud;
    const auto failed = pf::forecast(f, at(60.0));
    ASSERT_FALSE(failed.ok());
    const std::string& text = failed.error().text;
    const std::string tail =
        " km is beyond the Earth's Hill radius (1496558.5 km), outside the regime the measurement model describes";
    EXPECT_EQ(text.rfind("particle 0: geocentric radius 2.99999", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_NE(text.find("e6 km"), std::string::npos) << text;
    EXPECT_EQ(*f.cloud, kept);
    EXPECT_EQ(*f.epoch, at(30.0));
}

TEST_F(ParticleFilterTest, UpdateGateTemperingAndFailuresKeepTheRecord) {
    const Satellite truth = two_body(kR, kV);
    ParticleFilterCore f = filter(200);
    ASSERT_TRUE(pf::forecast(f, at(0.0)).ok());
    const Observation o = radar(truth, 0.0, "o1", kNoisy);
    // A NaN gate rejects: cloud kept, weights renormalised, id recorded.
    f.innovation_gate_chi_squared = std::nan("");
    const pf::Cloud prior = *f.cloud;
    EXPECT_EQ(pf::update(f, o).value(), false);
    EXPECT_EQ(*f.cloud, prior);
    EXPECT_EQ(f.rejected_observation_ids, std::vector<std::string>{"o1"});
    EXPECT_TRUE(f.accepted_observation_ids.empty());
    // A noise scale that makes S non-finite fails the factorisation and keeps cloud, weights, epoch.
    f.innovation_gate_chi_squared.reset();
    f.measurement_noise_scale = std::numeric_limits<double>::infinity();
    const auto weights = f.weights;
    EXPECT_EQ(pf::update(f, o).error(), "Cholesky decomposition failed for innovation covariance");
    EXPECT_EQ(*f.cloud, prior);
    EXPECT_EQ(f.weights, weights);
    EXPECT_TRUE(pf::current_estimate(f).ok());
    // The next update goes on from them: accepted, ESS at least N/2, estimate near the truth.
    f.measurement_noise_scale = 1.0;
    const auto before = pf::current_estimate(f).value();
    ASSERT_EQ(pf::update(f, o).value(), true);
    EXPECT_EQ(f.accepted_observation_ids, std::vector<std::string>{"o1"});
    EXPECT_GE(pf::effective_sample_size(f.weights), 100.0 - 1e-9);
    const auto after = pf::current_estimate(f).value();
    const auto error = [&](const Satellite& s) {
        const auto& r = s.cartesian_state->position.inner;
        return std::hypot(r[0] - kR.inner[0], r[1] - kR.inner[1], r[2] - kR.inner[2]);
    };
    EXPECT_LT(error(after), error(before));
    // A particle whose residual fails keeps its place with weight 0; the rest share the weight.
    ParticleFilterCore partial = filter(2);
    partial.cloud = prior;
    (*partial.cloud)[3] = {std::nan(""), 0.0, 0.0, 0.0, 0.0, 0.0};
    partial.weights.assign(prior.size(), 1.0 / static_cast<double>(prior.size()));
    partial.epoch = at(0.0);
    partial.innovation_gate_chi_squared = -1.0;
    EXPECT_EQ(pf::update(partial, o).value(), false);
    EXPECT_EQ(partial.weights[3], 0.0);
    EXPECT_NEAR(partial.weights[0], 1.0 / static_cast<double>(prior.size() - 1), 1e-15);
    EXPECT_TRUE(std::isnan((*partial.cloud)[3][0]));
    // One particle cannot be updated and keeps its particle.
    ParticleFilterCore one = filter(2);
    one.cloud = pf::Cloud{prior[0]};
    one.weights = {1.0};
    one.epoch = at(0.0);
    EXPECT_EQ(pf::update(one, o).error(), "particle filter must have at least two particles");
    EXPECT_EQ(one.cloud->size(), 1u);
}

// Distance [km] of an estimate's position from the truth's at the epoch kEpoch.
double position_error(const Satellite& s) {
    const auto& r = s.cartesian_state->position.inner;
    return std::hypot(r[0] - kR.inner[0], r[1] - kR.inner[1], r[2] - kR.inner[2]);
}

TEST_F(ParticleFilterTest, CloudTooNarrowForItsInnovationIsSpreadTowardsTheObservation) {
    // The a priori 0.5 km off the truth but sure of itself to 10 m and 1 cm/s: the radar's range and
    // angles lie tens of predicted sigmas outside the cloud, whose particles are then all but equally
    // likely; unspread, the cloud kept its place (the estimate moved by metres).
    ParticleFilterCore f = filter(200);
    f.a_priori.covariance = teme_diagonal(1e-4, 1e-10);
    ASSERT_TRUE(pf::forecast(f, at(0.0)).ok());
    const double before = position_error(pf::current_estimate(f).value());
    ASSERT_EQ(pf::update(f, radar(two_body(kR, kV), 0.0, "o1", kNoisy)).value(), true);
    const Satellite after = pf::current_estimate(f).value();
    EXPECT_LT(position_error(after), 0.3 * before);
    // The spread cloud's covariance covers the error that is left (position NEES below the 99.9 %
    // point of chi-square with 3 degrees of freedom).
    Eigen::Matrix3d p;
    Eigen::Vector3d e;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto row = static_cast<Eigen::Index>(i);
        e(row) = after.cartesian_state->position.inner[i] - kR.inner[i];
        for (std::size_t j = 0; j < 3; ++j) p(row, static_cast<Eigen::Index>(j)) = after.covariance->matrix(i, j);
    }
    EXPECT_LT(e.dot(p.ldlt().solve(e)), 16.266);
}

TEST_F(ParticleFilterTest, CloudThatCannotBeSpreadRejectsTheObservation) {
    // Every particle on one state 0.5 km off: no spread about the mean can reach the observation, so
    // it is rejected and the cloud kept, as a gate would (it used to be accepted with no effect).
    ParticleFilterCore f = filter(2);
    const Satellite prior = f.a_priori;
    const auto x = prior.cartesian_state.value();
    const pf::Particle particle{x.position.inner[0], x.position.inner[1], x.position.inner[2],
                                x.velocity->inner[0], x.velocity->inner[1], x.velocity->inner[2]};
    f.cloud = pf::Cloud(50, particle);
    f.weights.assign(50, 1.0 / 50.0);
    f.epoch = at(0.0);
    const pf::Cloud cloud = *f.cloud;
    EXPECT_EQ(pf::update(f, radar(two_body(kR, kV), 0.0, "o1", kNoisy)).value(), false);
    EXPECT_EQ(f.rejected_observation_ids, std::vector<std::string>{"o1"});
    EXPECT_TRUE(f.accepted_observation_ids.empty());
    EXPECT_EQ(*f.cloud, cloud);
    ASSERT_EQ(f.weights.size(), 50u);
    for (const double w : f.weights) EXPECT_NEAR(w, 1.0 / 50.0, 1e-15);
}

TEST_F(ParticleFilterTest, SolveIsReproducibleAndResetsTheRecord) {
    const Satellite truth = two_body(kR, kV);
    ParticleFilterCore f = filter(100);
    EXPECT_EQ(pf::solve(f).error().text, "no observations to process");
    f.observations = {radar(truth, 120.0, "b", kNoisy), radar(truth, 0.0, "a", kNoisy),
                      radar(truth, 60.0, "c", kNoisy)};
    const auto first = pf::solve(f);
    ASSERT_TRUE(first.ok()) << first.error().text;
    EXPECT_EQ(f.accepted_observation_ids, (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(*f.epoch, at(120.0));
    const pf::Cloud cloud = *f.cloud;
    const auto second = pf::solve(f);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*f.cloud, cloud);
    EXPECT_EQ(second->cartesian_state->position, first->cartesian_state->position);
    EXPECT_EQ(second->covariance, first->covariance);
    f.seed = 7;
    ASSERT_TRUE(pf::solve(f).ok());
    EXPECT_NE(*f.cloud, cloud);
}

}  // namespace test_particle_filter
}  // namespace
}  // namespace velunor::estimation
