// The ensemble Kalman filter core on a two-body satellite observed by a radar from an observer
// below the orbit: its random streams against the published SplitMix64 outputs, the forecast's
// stream use, noise and inflation, the update's gate and its failures (which leave the record as
// it was), the out-of-memory refusal, and a short run that closes on the truth. Epochs lie in
// December 2016, inside the Earth-orientation excerpt of tests/data/eop.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "objects/satellite/satellite.hpp"
#include "estimation/kalman/ensemble_kalman_filter.hpp"
#include "filter_scenario.hpp"
#include "frames_fixtures.hpp"

namespace velunor::estimation {
namespace {
namespace test_ensemble_kalman_filter {

using namespace filter_scenario;
namespace enkf = ensemble_kalman_filter;
// The radar of these tests is ten times noisier in angle and five times in range than the default.
constexpr RadarNoise kNoisy{1e-4, 0.05};

// A new filter has neither members nor an epoch until its first forecast. The size can therefore
// still be set after create, because the ensemble is drawn later.
EnsembleKalmanFilterCore make_filter(std::uint64_t size = 40) {
    auto f = enkf::create({}, two_body({{7000.4, 99.7, 50.2}}, {{0.1002, 7.3998, 1.0}})).value();
    f.ensemble_size = size;
    return f;
}

class EnsembleKalmanFilterTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on without the
    // tables. The stream and statistics tests use plain TEST and do without them.
    void SetUp() override { ASSERT_TRUE(testing::load_fixture_tables()); }
};

TEST(EnsembleKalmanFilterStreams, StreamsAreTheSplitMix64OutputsOfTheSeed) {
    // Published SplitMix64 outputs of state 0: 0xe220a8397b1dcdaf, 0x6e789e6aa1b965f4, 0x06c45d188009454f.
    auto f = make_filter();
    // The seed is the generator's starting state and the counter picks the output, so stream n
    // depends on nothing but those two numbers.
    f.seed = 0;
    EXPECT_EQ(enkf::open_stream(f), 0xe220a8397b1dcdafull);
    EXPECT_EQ(enkf::open_stream(f), 0x6e789e6aa1b965f4ull);
    EXPECT_EQ(enkf::open_stream(f), 0x06c45d188009454full);
    EXPECT_EQ(f.stream_counter, 3u);
    // Unsigned addition wraps modulo 2^64, so the largest seed plus the increment gives
    // 0x9E3779B97F4A7C14. The expected value below is worked out by hand from there.
    f.seed = std::numeric_limits<std::uint64_t>::max();  // the sum wraps
    // Without this reset the next stream would be the fourth of the new seed instead of its first.
    f.stream_counter = 0;
    std::uint64_t x = f.seed + 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    EXPECT_EQ(enkf::open_stream(f), x ^ (x >> 31));
}

TEST(EnsembleKalmanFilterStatistics, MeanAndSampleCovariance) {
    // Both means are 3. The deviations are (-2, 0, 2) and (-1, 3, -2), and dividing by n − 1 = 2
    // gives variances 8/2 = 4 and 14/2 = 7 and a covariance of (2 + 0 − 4)/2 = -1.
    const std::vector<EnsembleMember> v{{1.0, 2.0}, {3.0, 6.0}, {5.0, 1.0}};
    const auto m = enkf::ensemble_mean(v);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_DOUBLE_EQ(m[0], 3.0);
    EXPECT_DOUBLE_EQ(m[1], 3.0);
    const DenseMatrix p = enkf::sample_covariance(v, m);
    EXPECT_DOUBLE_EQ(p(0, 0), 4.0);
    EXPECT_DOUBLE_EQ(p(1, 1), 7.0);
    EXPECT_DOUBLE_EQ(p(0, 1), -1.0);
    EXPECT_DOUBLE_EQ(p(1, 0), -1.0);
    // One member would make the divisor n − 1 zero; the result is a zero matrix of the state's
    // size instead.
    EXPECT_EQ(enkf::sample_covariance({{1.0, 2.0}}, {1.0, 2.0}), DenseMatrix::zero(2, 2));
    EXPECT_TRUE(enkf::ensemble_mean({}).empty());
}

TEST_F(EnsembleKalmanFilterTest, ForecastStreamsNoiseAndInflation) {
    auto f = make_filter();
    ASSERT_TRUE(enkf::forecast(f, kEpoch));  // zero-length: prior draw only
    EXPECT_EQ(f.stream_counter, 1u);
    ASSERT_TRUE(f.members && f.members->size() == 40u);
    // Kept as a copy, because later forecasts change the members in place of the filter's record.
    const auto drawn = *f.members;
    ASSERT_TRUE(enkf::forecast(f, kEpoch));  // again zero-length: nothing moves, no stream
    EXPECT_EQ(f.stream_counter, 1u);
    EXPECT_EQ(*f.members, drawn);

    // Inflation moves each member to mean + 2·(member − mean), even over a zero-length step. A
    // member 0.3 above the mean ends 0.6 above it, the mean stays put, and the covariance grows
    // fourfold.
    f.inflation = 2.0;
    ASSERT_TRUE(enkf::forecast(f, kEpoch));
    const auto m0 = enkf::ensemble_mean(drawn);
    const auto m1 = enkf::ensemble_mean(*f.members);
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        for (std::size_t j = 0; j < 6; ++j) {
            EXPECT_NEAR((*f.members)[i][j] - m1[j], 2.0 * (drawn[i][j] - m0[j]), 1e-9);
        }
    }
    for (std::size_t j = 0; j < 6; ++j) EXPECT_NEAR(m1[j], m0[j], 1e-9);

    auto g = make_filter();
    ASSERT_TRUE(enkf::forecast(g, at(60.0)));  // prior draw, then the noise stream
    EXPECT_EQ(g.stream_counter, 2u);
    EXPECT_EQ(*g.epoch, at(60.0));
}

TEST_F(EnsembleKalmanFilterTest, FailedStepsLeaveTheRecordAsItWas) {
    const Satellite truth = two_body(kR, kV);
    auto f = make_filter();
    // This first accepted step fills the members, the epoch, χ² and the identifier list, so the
    // comparisons below have real contents to hold on to.
    ASSERT_TRUE(enkf::process_observation(f, radar(truth, 0.0, "a", kNoisy)).value());
    const auto members = *f.members;
    const auto epoch = *f.epoch;
    const auto chi2 = f.last_innovation_chi_squared;

    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*spoil)(EnsembleKalmanFilterCore&);
        double t;
        std::string text;
    };
    // The first two cases fail in the update: NaN spreads into S, and 1e200 is finite but its
    // square exceeds the range of a double. The third fails in the forecast, and it needs the 30 s
    // because a zero-length step adds no process noise.
    const Case cases[] = {
        {"non-finite noise scale", [](EnsembleKalmanFilterCore& g) { g.measurement_noise_scale = NAN; }, 0.0,
         "Cholesky decomposition failed for innovation covariance"},
        {"overflowing noise scale", [](EnsembleKalmanFilterCore& g) { g.measurement_noise_scale = 1e200; }, 0.0,
         "Cholesky decomposition failed for innovation covariance"},
        {"process noise of the wrong size",
         [](EnsembleKalmanFilterCore& g) { g.process_noise = ProcessNoise::default_cartesian_with_drag(); }, 30.0,
         "process-noise dimension 7 does not match the 6-element filter state"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case spoils its own copy, so one bad setting cannot leak into the next case.
        auto g = f;
        c.spoil(g);
        auto result = enkf::process_observation(g, radar(truth, c.t, "b", kNoisy));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text, c.text);
        EXPECT_FALSE(result.error().out_of_memory);
        EXPECT_EQ(*g.members, members);
        EXPECT_EQ(*g.epoch, epoch);
        EXPECT_EQ(g.last_innovation_chi_squared, chi2);
        // The failed observation "b" must appear in neither list: a failure is not the same as a
        // rejection by the gate.
        EXPECT_EQ(g.accepted_observation_ids, std::vector<std::string>{"a"});
        EXPECT_TRUE(g.rejected_observation_ids.empty());
    }

    // A zero noise scale is repaired to a tiny factor, not refused.
    auto z = f;
    z.measurement_noise_scale = 0.0;
    EXPECT_TRUE(enkf::process_observation(z, radar(truth, 0.0, "c", kNoisy)));
}

TEST_F(EnsembleKalmanFilterTest, GateDecidesOnTheMeanInnovation) {
    const Satellite truth = two_body(kR, kV);
    auto f = make_filter();
    // update does not forecast by itself, so the members and the epoch must exist before it is
    // called. Every copy of f below then starts from the same ensemble, seed and counter.
    ASSERT_TRUE(enkf::forecast(f, kEpoch));
    auto probe = f;
    ASSERT_TRUE(enkf::update(probe, radar(truth, 0.0, "p", kNoisy)).value());
    // The statistic is measured on a throwaway copy and then reused as the gate, which puts the
    // threshold exactly on the boundary.
    const double nis = *probe.last_innovation_chi_squared;
    EXPECT_EQ(*probe.last_measurement_dimension, 3u);

    auto at_gate = f;
    at_gate.innovation_gate_chi_squared = nis;
    EXPECT_TRUE(enkf::update(at_gate, radar(truth, 0.0, "p", kNoisy)).value());
    // The two copies open the same streams, so accepting under a gate equal to the statistic gives
    // members identical to those of the ungated update.
    EXPECT_EQ(*at_gate.members, *probe.members);

    auto below = f;
    // The next double below the statistic, the largest gate that must still reject it.
    below.innovation_gate_chi_squared = std::nextafter(nis, 0.0);
    EXPECT_FALSE(enkf::update(below, radar(truth, 0.0, "p", kNoisy)).value());
    EXPECT_EQ(*below.members, *f.members);
    // The counter has not moved, so a rejected observation uses up no stream, and later draws are
    // the same as if it had never come.
    EXPECT_EQ(below.stream_counter, f.stream_counter);
    EXPECT_EQ(below.last_update_accepted, false);
    EXPECT_EQ(below.rejected_observation_ids, std::vector<std::string>{"p"});

    // The forecast of a single member succeeds; only the update needs a sample covariance, and
    // that takes two.
    auto single = make_filter(1);
    ASSERT_TRUE(enkf::forecast(single, kEpoch));
    EXPECT_EQ(enkf::update(single, radar(truth, 0.0, "p", kNoisy)).error().text,
              "ensemble must have at least two members for a sample covariance");
    EXPECT_EQ(single.members->size(), 1u);

    auto no_epoch = make_filter();
    EXPECT_EQ(enkf::update(no_epoch, radar(truth, 0.0, "p", kNoisy)).error().text,
              "ensemble has no epoch; forecast before updating");
}

TEST_F(EnsembleKalmanFilterTest, AnEnsembleTooLargeForMemoryIsRefused) {
    auto f = make_filter(std::numeric_limits<std::uint64_t>::max());
    auto result = enkf::forecast(f, kEpoch);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().out_of_memory);
    EXPECT_EQ(result.error().text, "cannot allocate an ensemble of 18446744073709551615 members");
    // Neither field is set after the refusal, so the next forecast starts from the prior draw
    // again.
    EXPECT_FALSE(f.members);
    EXPECT_FALSE(f.epoch);
    f.ensemble_size = 8;  // still usable
    EXPECT_TRUE(enkf::forecast(f, kEpoch));
}

TEST_F(EnsembleKalmanFilterTest, ARadarRunClosesOnTheTruthAndRepeatsBitForBit) {
    const Satellite truth = two_body(kR, kV);
    auto f = make_filter(60);
    // The epochs run from 0 to 150 s in 30 s steps, and the truth is evaluated at the last of them
    // below.
    for (int k = 0; k < 6; ++k) f.observations.push_back(radar(truth, 30.0 * k, "o" + std::to_string(k), kNoisy));
    auto first = enkf::solve(f);
    ASSERT_TRUE(first) << first.error().text;
    Satellite reference = truth;
    const auto t = reference.get_state_at_epoch(at(150.0), ReferenceFrame::TEME).value();
    const auto& r = first->cartesian_state->position.inner;
    const double miss = std::hypot(r[0] - t.position.inner[0], r[1] - t.position.inner[1], r[2] - t.position.inner[2]);
    // Started ~0.5 km off with 0.05 km range noise and 1e-4 rad angles at ~1000 km range.
    EXPECT_LT(miss, 0.15);
    EXPECT_EQ(f.accepted_observation_ids.size(), 6u);
    // solve leaves its ensemble in f, which makes the later runs comparable with this one.
    const auto members = *f.members;
    auto second = enkf::solve(f);
    ASSERT_TRUE(second);
    // The second run must begin again from the prior and the first stream. If the counter or the
    // members carried over, this exact comparison would fail.
    EXPECT_EQ(*f.members, members);
    // A new seed must change the members, which shows that the equality above is not simply an
    // ensemble that ignores its random draws.
    f.seed += 1;
    ASSERT_TRUE(enkf::solve(f));
    EXPECT_NE(*f.members, members);
}

}  // namespace test_ensemble_kalman_filter
}  // namespace
}  // namespace velunor::estimation
