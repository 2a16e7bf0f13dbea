// The grouping configuration (presets, parameter checks, the blocking-coverage check), the
// deterministic orders of grouping, and the folded angular samples with their quadratic sky fit
// (checked against numpy.polyfit).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "estimation/uct/folded_samples.hpp"
#include "estimation/uct/grouping_config.hpp"
#include "fresh_process.hpp"
#include "scratch_dir.hpp"

namespace velunor::estimation::uct {
namespace {
namespace test_uct_grouping_config {

using Scoring = UCTPairScoring;
using Assembly = UCTSpanAssembly;
using Blocking = UCTPairBlocking;
// NaN makes every ordered comparison false, so a check written as "reject if x <= 0" would let it
// through; the cases below pin where it is refused and where it is not.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

time::TimeSpan seconds(double s) { return time::TimeSpan::from_seconds(s); }

// Folds both outcomes into one string, so a table row needs a single expected value. The marker
// "<accepted>" cannot be confused with a message of the checks listed here.
std::string failure_of(const UCTCandidateGroupingConfig& config) {
    auto checked = check_grouping_parameters(config);
    return checked.ok() ? std::string("<accepted>") : checked.error();
}

// Sets the three fields that the parameter checks are tested on; the others keep the defaults of
// the struct. Callers name just the part they want to break.
UCTCandidateGroupingConfig with(Scoring scoring, Assembly assembly = Assembly::contradiction_split(),
                                double margin = 0.05) {
    UCTCandidateGroupingConfig config;
    config.pair_scoring = scoring;
    config.assembly = assembly;
    config.ambiguity_score_margin = margin;
    return config;
}

TEST(UCTGroupingConfig, PresetsHoldTheirDocumentedValues) {
    const auto d = UCTCandidateGroupingConfig::default_config();
    EXPECT_EQ(d.pair_scoring, (Scoring{Scoring::ParticleMahalanobis{16.0}}));
    EXPECT_EQ(d.assembly, Assembly::contradiction_split());
    EXPECT_FALSE(d.leftover_recovery.has_value());

    const auto m = UCTCandidateGroupingConfig::measurement_first();
    // std::get throws if the variant holds another strategy, so this line also checks the kind of
    // scorer the preset uses.
    const auto& ms = std::get<Scoring::MeasurementSpace>(m.pair_scoring.strategy);
    EXPECT_EQ(ms.max_angular_residual, 0.003);
    EXPECT_EQ(ms.max_rate_residual, 2.5e-5);
    // The second field is in nanoseconds, so this is 1800 s, or 30 minutes. The outer parentheses
    // keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(ms.max_gap, (time::TimeSpan{0, 1'800'000'000'000}));
    EXPECT_EQ(ms.cross_night_tolerance, (time::TimeSpan{0, 1'800'000'000'000}));
    EXPECT_EQ(m.assembly, (Assembly{Assembly::FitCheckSplit{5.0}}));
    EXPECT_FALSE(m.leftover_recovery.has_value());

    const auto a = UCTCandidateGroupingConfig::accuracy_first();
    EXPECT_EQ(a.pair_scoring, (Scoring{Scoring::WeightedParticleMahalanobis{16.0}}));
    EXPECT_EQ(a.assembly, (Assembly{Assembly::JointFitVerify{100.0, 12}}));
    // A fatal check, because the next line dereferences the optional.
    ASSERT_TRUE(a.leftover_recovery.has_value());
    // 28'800'000'000'000 ns is 28800 s, or 8 hours, which is also how repr() prints it below.
    EXPECT_EQ(*a.leftover_recovery, (UCTLeftoverRecovery{{0, 28'800'000'000'000}, 100.0, 8}));

    // What the presets share is checked in one loop, so a preset that drifts from the common
    // bounds, sampling, margin or blocking fails here. Each must also pass the same checks as a
    // configuration built by hand.
    for (const auto& preset : {d, m, a}) {
        EXPECT_EQ(preset.ambiguity_score_margin, 0.05);
        EXPECT_EQ(preset.ar_bounds, (ARBounds{150.0, 50000.0, 0.99, 5.0}));
        EXPECT_EQ(preset.ar_sampling, (AdmissibleRegionSampling{AdmissibleRegionSampling::QuasiMonteCarlo{256}}));
        EXPECT_EQ(preset.blocking, Blocking::none());
        EXPECT_TRUE(check_grouping_parameters(preset).ok());
    }
    // The text names the strategies without their parameters: the gate of 16 does not show, and
    // neither does the absent leftover recovery.
    EXPECT_EQ(repr(d),
              "UCTCandidateGroupingConfig(pair_scoring='ParticleMahalanobis', assembly='ContradictionSplit', "
              "ambiguity_score_margin=0.05)");
    EXPECT_EQ(repr(*a.leftover_recovery), "UCTLeftoverRecovery(max_extrapolation=28800s, gate_chi2=100, max_pairs=8)");
}

TEST(UCTGroupingConfig, ParameterChecksReportTheFirstFailureInScorerAssemblyMarginOrder) {
    // The rows also fix the edges of each range. The smallest positive double, 4.9e-324, passes a
    // "positive" check, and -0.0 passes a "non-negative" one because it equals zero. Where several
    // parameters are bad, the row shows which is reported: GMM{0, -1.0} names the component count,
    // and a TimeOrderedVerify with four bad values names gate_chi2, although that is its third
    // field.
    const struct {
        UCTCandidateGroupingConfig config;
        // The full message, number format included: -1e-7 is printed as -0.0000001, without an
        // exponent, and the limits as NaN, inf and -inf.
        std::string expected;
    } cases[] = {
        {with({Scoring::ParticleMahalanobis{0.0}}), "gate_chi2 must be finite and positive; got 0"},
        {with({Scoring::WeightedParticleMahalanobis{kNaN}}), "gate_chi2 must be finite and positive; got NaN"},
        {with({Scoring::ParticleMahalanobis{4.9e-324}}), "<accepted>"},
        {with({Scoring::GMM{0, -1.0}}), "n_components must be at least 1"},
        {with({Scoring::GMM{2, kInf}}), "gate_distance must be finite and positive; got inf"},
        {with({Scoring::JointFitChiSquared{9.0, 0}}), "max_pairs must be at least 1"},
        {with({Scoring::BoundaryValueIOD{-0.5, 1}}), "max_velocity_residual must be finite and positive; got -0.5"},
        {with({Scoring::ElementRangeOverlap{0.0, 0.0, 0.0, 1.0}}), "<accepted>"},
        {with({Scoring::ElementRangeOverlap{0.0, 0.0, 0.0, 1.5}}), "min_overlap_fraction must be finite and in 0..=1; got 1.5"},
        {with({Scoring::ElementRangeOverlap{-0.0, -1e-7, 0.0, 0.5}}),
         "eccentricity_tolerance must be finite and non-negative; got -0.0000001"},
        {with({Scoring::MeasurementSpace{0.003, 2.5e-5, seconds(0), seconds(0)}}),
         "max_gap must be finite and positive; got 0"},
        {with({Scoring::MeasurementSpace{0.003, 2.5e-5, seconds(60), seconds(-60)}}),
         "cross_night_tolerance must be finite and non-negative; got -60"},
        {with({Scoring::MeasurementThenParticle{0.003, 2.5e-5, seconds(60), seconds(0), -kInf}}),
         "gate_chi2 must be finite and positive; got -inf"},
        // Scorer before assembly, assembly before margin.
        {with({Scoring::ParticleMahalanobis{-1.0}}, {Assembly::FitCheckSplit{0.0}}, -1.0),
         "gate_chi2 must be finite and positive; got -1"},
        {with({Scoring::ParticleMahalanobis{16.0}}, {Assembly::FitCheckSplit{0.0}}, -1.0),
         "k_sigma must be finite and positive; got 0"},
        {with({Scoring::ParticleMahalanobis{16.0}}, {Assembly::JointFitVerify{100.0, 0}}), "max_pairs must be at least 1"},
        {with({Scoring::ParticleMahalanobis{16.0}}, {Assembly::TimeOrderedVerify{seconds(0), 1, 25.0, 4}}),
         "score_decay must be finite and positive; got 0 s"},
        {with({Scoring::ParticleMahalanobis{16.0}}, {Assembly::TimeOrderedVerify{seconds(600), 0, 25.0, 4}}),
         "max_same_sensor_degree must be at least 1"},
        {with({Scoring::ParticleMahalanobis{16.0}}, {Assembly::TimeOrderedVerify{seconds(0), 0, 0.0, 0}}),
         "gate_chi2 must be finite and positive; got 0"},
        {with({Scoring::ParticleMahalanobis{16.0}}, Assembly::chaining(), 0.0), "<accepted>"},
        {with({Scoring::ParticleMahalanobis{16.0}}, Assembly::chaining(), -0.0), "<accepted>"},
        {with({Scoring::ParticleMahalanobis{16.0}}, Assembly::chaining(), -0.01),
         "ambiguity_score_margin must be finite and non-negative; got -0.01"},
        {with({Scoring::ParticleMahalanobis{16.0}}, Assembly::chaining(), kNaN),
         "ambiguity_score_margin must be finite and non-negative; got NaN"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure_of(c.config), c.expected);
}

TEST(UCTGroupingConfig, BlockingMustCoverTheMeasurementScorersGates) {
    // Varies the three gates that the coverage check compares with the scorer: the continuation
    // gap, the cross-night tolerance and the angular slack. The remaining two arguments are held
    // constant.
    const auto sky = [](double gap, double night, double slack) {
        return Blocking{Blocking::SkyRateTime{seconds(gap), seconds(night), 2.0, slack, 20000.0}};
    };
    // Just the gap varies; the angular floor stays at 0.003 rad and the cross-night tolerance at
    // 1800 s. A row can thus fail on one gate while the other two are exactly covered.
    const auto measurement = [](double gap) {
        return with({Scoring::MeasurementSpace{0.003, 2.5e-5, seconds(gap), seconds(1800)}});
    };
    // The gap and the tolerance equal those of the sky scope, and the floor of 0.004 rad exceeds
    // its slack of 0.003 rad, so the slack is the one gate left to fail.
    const auto then_particle =
        with({Scoring::MeasurementThenParticle{0.004, 2.5e-5, seconds(1800), seconds(1800), 16.0}});
    // Blocking decides which pairs reach the scorer, so a scope narrower than the scorer's own
    // gates would hide pairs that the scorer could judge. Each refusal row makes one gate too
    // narrow, for example a blocking gap of 1800 s against a scorer gap of 3600 s.
    const struct {
        UCTCandidateGroupingConfig config;
        Blocking scope;
        // An empty string stands for acceptance here, unlike the "<accepted>" marker of
        // failure_of().
        std::string expected;
    } cases[] = {
        {measurement(3600), Blocking::sky_rate_time(),
         "blocking max_gap 1800 s is narrower than the MeasurementSpace scorer's continuation gap 3600 s; the pairs "
         "between them would be withheld as cannot-judge"},
        {measurement(1800), sky(1800, 1200, 0.003),
         "blocking cross_night_tolerance 1200 s is narrower than the MeasurementSpace scorer's 1800 s; the folded "
         "pairs between them would be withheld as cannot-judge"},
        {measurement(1800), sky(1800, 1800, 0.002),
         "blocking angular_slack 0.002 rad is narrower than the MeasurementSpace scorer's model-error floor 0.003 "
         "rad; pairs inside the scorer's own floor would be withheld as cannot-judge"},
        // The pole scope is judged by its sky stage.
        {then_particle, Blocking::sky_rate_time_or_orbit_pole(),
         "blocking angular_slack 0.003 rad is narrower than the MeasurementThenParticle scorer's model-error floor "
         "0.004 rad; pairs inside the scorer's own floor would be withheld as cannot-judge"},
        // Equal gates pass, gate-less scopes and scorers pass.
        {measurement(1800), Blocking::sky_rate_time(), ""},
        {measurement(1e9), Blocking::same_sensor(), ""},
        {measurement(1e9), Blocking::none(), ""},
        {with({Scoring::ParticleMahalanobis{16.0}}), sky(1, 0, 0), ""},
    };
    for (const auto& c : cases) {
        // A copy to compare with afterwards: the check must leave its argument alone and hand the
        // scope back in a new configuration, whether it accepts or refuses.
        const UCTCandidateGroupingConfig before = c.config;
        auto checked = check_blocking_covers_scorer(c.config, c.scope);
        EXPECT_EQ(c.config, before);
        if (c.expected.empty()) {
            ASSERT_TRUE(checked.ok()) << checked.error();
            // On success the result carries the requested scope, so the call both checks the
            // blocking and installs it; the scorer passes through unchanged.
            EXPECT_EQ(checked->blocking, c.scope);
            EXPECT_EQ(checked->pair_scoring, before.pair_scoring);
        } else {
            ASSERT_FALSE(checked.ok());
            EXPECT_EQ(checked.error(), c.expected);
        }
    }

    // NaN never refuses (a NaN span is the zero span, so only the slack and the residual can be NaN).
    EXPECT_TRUE(check_blocking_covers_scorer(measurement(1800), sky(1800, 1800, kNaN)).ok());
    // A slack of 0.001 rad would be refused against a floor of 0.003, as 0.002 is above. Against
    // NaN, "narrower than" is false and the configuration is accepted.
    EXPECT_TRUE(check_blocking_covers_scorer(with({Scoring::MeasurementSpace{kNaN, 2.5e-5, seconds(1800), seconds(1800)}}),
                                             sky(1800, 1800, 0.001))
                    .ok());

    // The constructor runs the parameter checks first and the coverage check only for a given scope.
    auto refused = make_grouping_config(measurement(3600).pair_scoring, Assembly::chaining(), 0.05, std::nullopt,
                                        std::nullopt, std::nullopt, Blocking::sky_rate_time());
    ASSERT_FALSE(refused.ok());
    // rfind(text, 0) can match at position 0 alone, so a result of 0 means that the message starts
    // with the text; otherwise the result is npos.
    EXPECT_EQ(refused.error().rfind("blocking max_gap 1800 s", 0), 0u);
    // The same scorer and gap as in the refused call, but without a scope. Nothing is compared,
    // and the configuration comes back with no blocking and with default bounds.
    auto unscoped = make_grouping_config(measurement(3600).pair_scoring, Assembly::chaining(), 0.05, std::nullopt,
                                         std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(unscoped.ok());
    EXPECT_EQ(unscoped->blocking, Blocking::none());
    EXPECT_EQ(unscoped->ar_bounds, ARBounds{});
    // Two faults at once: the margin is negative and the scope is too narrow. The margin's message
    // proves that the parameter checks run before the coverage check.
    auto bad_margin = make_grouping_config(measurement(3600).pair_scoring, Assembly::chaining(), -1.0, std::nullopt,
                                           std::nullopt, std::nullopt, Blocking::sky_rate_time());
    ASSERT_FALSE(bad_margin.ok());
    EXPECT_EQ(bad_margin.error(), "ambiguity_score_margin must be finite and non-negative; got -1");
}

TEST(UCTGroupingConfig, LeftoverRecoveryChecksSpanThenGateThenPairs) {
    // A span of zero is allowed, because the check asks for non-negative and not for positive.
    EXPECT_TRUE(make_leftover_recovery(seconds(0), 25.0, 8).ok());
    // Starts with all three arguments bad. Each following line repairs the one just reported,
    // which brings out the next message and so fixes the order of the checks.
    EXPECT_EQ(make_leftover_recovery(seconds(-60), 0.0, 0).error(),
              "max_extrapolation must be finite and non-negative; got -60 s");
    EXPECT_EQ(make_leftover_recovery(seconds(60), 0.0, 0).error(), "gate_chi2 must be finite and positive; got 0");
    EXPECT_EQ(make_leftover_recovery(seconds(60), 25.0, 0).error(), "max_pairs must be at least 1");
}

// ---- orders -----------------------------------------------------------------------------------

Tracklet tracklet(std::string id, std::string sensor = "s") {
    // Has no observations. The ordering functions tested below read ids and sensors from the
    // tracklets and epochs from separately supplied fits, so nothing more is needed.
    Tracklet t;
    t.id = std::move(id);
    t.sensor_id = std::move(sensor);
    return t;
}

// Sets the epoch alone, the one part of a fit that the expected orders depend on.
TrackletFit fit_at(std::int64_t days, std::int64_t nanoseconds, time::TimeSystem system = time::TimeSystem::UTC) {
    TrackletFit fit;
    fit.epoch = {days, nanoseconds, system};
    return fit;
}

TEST(UCTGroupingOrders, ValidOrderSortsByStoredEpochThenIdBytes) {
    // Index 1 is excluded, index 3 has no fit; 0 and 4 share an epoch and are ordered by id (ab
    // before abc); the TAI epoch of index 2 sorts by its stored fields, after the UTC one of the
    // same day and nanoseconds.
    const std::vector<Tracklet> tracklets{tracklet("abc"), tracklet("zz"), tracklet("b"), tracklet("c"),
                                          tracklet("ab"), tracklet("a")};
    const std::vector<std::optional<TrackletFit>> fits{fit_at(61000, 5), fit_at(60000, 0), fit_at(61000, 5, time::TimeSystem::TAI),
                                                       std::nullopt, fit_at(61000, 5), fit_at(61000, 6)};
    const std::set<std::size_t> excluded{1};
    const auto is_excluded = [&](std::size_t i) { return excluded.count(i) > 0; };

    // The search starts at the given index itself and returns the first one that is neither
    // excluded nor without a fit. From 1 it passes the excluded index and gives 2, from 3 it
    // passes the missing fit and gives 4. Starting at 6, the size, gives 6, which serves as the
    // end marker.
    EXPECT_EQ(next_valid_index(fits, is_excluded, 0), 0u);
    EXPECT_EQ(next_valid_index(fits, is_excluded, 1), 2u);
    EXPECT_EQ(next_valid_index(fits, is_excluded, 3), 4u);
    EXPECT_EQ(next_valid_index(fits, is_excluded, 6), 6u);

    const auto order = valid_order(tracklets, fits, is_excluded);
    // By epoch first: 0, 2 and 4 share day 61000 and 5 ns, and 5 follows with 6 ns.
    EXPECT_EQ(order.indices, (std::vector<std::size_t>{4, 0, 2, 5}));
    constexpr auto none = ValidOrder::kNoPosition;
    // The inverse of the index list: positions[indices[k]] == k. Index 4 comes first, so its
    // position is 0, and index 0 has position 1. Tracklets left out of the order hold kNoPosition.
    EXPECT_EQ(order.positions, (std::vector<std::size_t>{1, none, 2, none, 0, 3}));

    EXPECT_EQ(*compare_valid_indices(tracklets, fits, 4, 0), std::strong_ordering::less);
    EXPECT_EQ(*compare_valid_indices(tracklets, fits, 0, 0), std::strong_ordering::equal);
    // Index 3 has no fit, so there is no epoch to compare. The caller gets an invariant failure as
    // a value, not an arbitrary order.
    auto broken = compare_valid_indices(tracklets, fits, 0, 3);
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error(), GroupingFailure::invariant("valid index has a fit"));

    // No valid tracklet: no indices, every position "none".
    const auto everything = [](std::size_t) { return true; };
    const auto empty = valid_order(tracklets, fits, everything);
    EXPECT_TRUE(empty.indices.empty());
    // One position per tracklet remains even when none is valid, so the vector can still be
    // indexed by tracklet.
    EXPECT_EQ(empty.positions, std::vector<std::size_t>(6, none));
}

TEST(UCTGroupingOrders, PairKeysOrderBySensorOnlyWhenKeyed) {
    const std::vector<Tracklet> tracklets{tracklet("t0", "b1"), tracklet("t1", "B1"), tracklet("t2", "a0"),
                                          tracklet("t3", "b1")};
    // The epochs rise with the index and nothing is excluded, so each tracklet's position equals
    // its index and the pairs below can be read as positions.
    const std::vector<std::optional<TrackletFit>> fits{fit_at(1, 0), fit_at(2, 0), fit_at(3, 0), fit_at(4, 0)};
    const auto order = valid_order(tracklets, fits, [](std::size_t) { return false; });
    // Keyed: B1 < a0 < b1 as bytes, whatever the positions.
    EXPECT_EQ(compare_pair_keys(tracklets, order, true, {1, 3}, {2, 3}), std::strong_ordering::less);
    // The sensor is that of the first member: "a0" for {2, 3} and "b1" for {0, 1}. It outweighs
    // the positions, which alone would give the opposite result, as the unkeyed comparison of the
    // same pairs shows.
    EXPECT_EQ(compare_pair_keys(tracklets, order, true, {2, 3}, {0, 1}), std::strong_ordering::less);
    // Unkeyed: positions of the first members, then of the second.
    EXPECT_EQ(compare_pair_keys(tracklets, order, false, {2, 3}, {0, 1}), std::strong_ordering::greater);
    EXPECT_EQ(compare_pair_keys(tracklets, order, false, {0, 3}, {0, 2}), std::strong_ordering::greater);
    // Both first members are on sensor "b1", so the tie falls through to the positions, where 0
    // comes before 3.
    EXPECT_EQ(compare_pair_keys(tracklets, order, true, {0, 1}, {3, 1}), std::strong_ordering::less);

    // Keying depends on scorer and blocking together. The measurement scorer is keyed without
    // blocking and under the pole scope, but not under the plain sky scope. The particle scorer is
    // unkeyed by default and becomes keyed with same-sensor blocking.
    auto config = UCTCandidateGroupingConfig::measurement_first();
    EXPECT_TRUE(same_sensor_keying(config));
    config.blocking = Blocking::sky_rate_time();
    EXPECT_FALSE(same_sensor_keying(config));
    config.blocking = Blocking::sky_rate_time_or_orbit_pole();
    EXPECT_TRUE(same_sensor_keying(config));
    auto particle = UCTCandidateGroupingConfig::default_config();
    EXPECT_FALSE(same_sensor_keying(particle));
    particle.blocking = Blocking::same_sensor();
    EXPECT_TRUE(same_sensor_keying(particle));
}

TEST(UCTGroupingOrders, IdsCompareAsUnsignedBytesShorterFirst) {
    EXPECT_EQ(compare_id_bytes("ab", "abc"), std::strong_ordering::less);
    // The byte of 'B' is 0x42 and that of 'a' is 0x61. A comparison that ignored case or followed
    // a locale would put "a0" first, and the order of groups would then depend on the environment.
    EXPECT_EQ(compare_id_bytes("B1", "a0"), std::strong_ordering::less);
    // As a signed char, 0xC3 would be -61 and sort before 'z' (122). Comparing as unsigned keeps
    // 195 above 122 on each platform.
    EXPECT_EQ(compare_id_bytes("\xC3\xA9", "z"), std::strong_ordering::greater);  // 0xC3 above 'z'
    EXPECT_EQ(compare_id_bytes("", ""), std::strong_ordering::equal);
}

TEST(UCTGroupingOrders, GatedScoreAndVerdicts) {
    // The score is 1 - value / gate, here 1 - 4/16 = 0.75, limited to 0..1. A value of -1 would
    // give 1.0625 and becomes 1; 32 would give -1 and becomes 0. NaN comes out as 1, not as NaN.
    EXPECT_EQ(gated_score(4.0, 16.0), 0.75);
    EXPECT_EQ(gated_score(-1.0, 16.0), 1.0);
    EXPECT_EQ(gated_score(32.0, 16.0), 0.0);
    EXPECT_EQ(gated_score(kNaN, 16.0), 1.0);
    EXPECT_TRUE(PairVerdict::compatible(0.5).is_decided());
    // Incompatible is a decision too; cannot-judge alone counts as undecided.
    EXPECT_TRUE(PairVerdict::incompatible().is_decided());
    EXPECT_FALSE(PairVerdict::cannot_judge().is_decided());
}

// ---- folded samples ----------------------------------------------------------------------------

Observation observation(std::int64_t nanoseconds, std::optional<double> ra, std::optional<double> dec,
                        std::optional<double> noise = std::nullopt, std::int64_t days = 61190) {
    // The id is built from the nanoseconds, so observations at different times within one day get
    // different ids. Noise and either angle may be left out, to exercise the fallbacks.
    Observation o;
    o.id = "o" + std::to_string(nanoseconds);
    o.sensor.angular_noise = noise;
    o.topocentric_state.epoch = {days, nanoseconds, time::TimeSystem::UTC};
    o.topocentric_state.elements.right_ascension = ra;
    o.topocentric_state.elements.declination = dec;
    return o;
}

constexpr std::int64_t kSecond = 1'000'000'000;

TEST(UCTFoldedSamples, FoldBySiderealDaysSortAndUnwrap) {
    // t0 = the first observation of "b"; the "a" observation 86164.0905 s + 10 s later folds to 10 s,
    // the 30000-s one keeps its time. Right ascensions 6.28 then 0.01 unwrap to 6.28 and ~6.2932.
    Tracklet a = tracklet("a");
    // Given out of time order on purpose: 86174.0905 s comes before 30000 s. After folding, the
    // first becomes 10 s, so the samples must be sorted by folded and not by recorded time.
    a.observations = {observation(86174'090'500'000, 0.01, 0.1, 0.0),
                      observation(30000 * kSecond, 6.2, 0.2, 2e-6)};
    Tracklet b = tracklet("b");
    b.observations = {observation(0, 6.28, 0.3, kNaN), observation(10 * kSecond, 6.281, 0.4, -1.0)};
    const std::vector<Tracklet> tracklets{a, b};
    const std::vector<std::size_t> members{0, 1};
    auto samples = folded_angular_samples(tracklets, members);
    // The result has two layers: the outer one reports a failure, the inner optional says whether
    // there are usable samples at all. Both are checked before the double dereference.
    ASSERT_TRUE(samples.ok());
    ASSERT_TRUE(samples->has_value());
    const auto& s = **samples;
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].member, 1u);
    EXPECT_EQ(s[0].time, 0.0);
    EXPECT_EQ(s[0].right_ascension, 6.28);
    // Equal folded times (10 s): the member id "a" before "b".
    EXPECT_EQ(s[1].member, 0u);
    EXPECT_NEAR(s[1].time, 10.0, 1e-9);
    // The step between neighbours is brought into -π..π before it is added: 0.01 - 6.28 = -6.27
    // becomes about 0.0131853, giving 6.2931853. Adding 2π before fmod keeps its argument positive
    // here, since fmod takes the sign of its first argument.
    EXPECT_NEAR(s[1].right_ascension, 6.28 + std::fmod(0.01 - 6.28 + M_PI + 2 * M_PI, 2 * M_PI) - M_PI, 1e-15);
    EXPECT_NEAR(s[1].right_ascension, 6.2931853, 1e-7);
    EXPECT_EQ(s[2].member, 1u);
    EXPECT_NEAR(s[2].time, 10.0, 1e-9);
    // 3e13 ns × 1e-9 is 30000.000000000004 s: the difference is formed as a TimeSpan is read.
    EXPECT_NEAR(s[3].time, 30000.0, 1e-11);
    // Sigma: noise 0, NaN and negative give one arcsecond; 2e-6 stays.
    EXPECT_EQ(s[0].sigma, kDefaultAngularSigma);
    EXPECT_EQ(s[1].sigma, kDefaultAngularSigma);
    EXPECT_EQ(s[2].sigma, kDefaultAngularSigma);
    EXPECT_EQ(s[3].sigma, 2e-6);
    // One arcsecond in radians, π / 648000.
    EXPECT_EQ(kDefaultAngularSigma, 4.848136811095359e-6);
}

TEST(UCTFoldedSamples, AbsentWithoutAnglesOrObservations) {
    Tracklet a = tracklet("a");
    // The second observation has no declination. One missing angle makes the whole set absent; the
    // complete first observation is not returned on its own.
    a.observations = {observation(0, 1.0, 0.1), observation(kSecond, 1.0, std::nullopt)};
    Tracklet empty = tracklet("e");
    const std::vector<Tracklet> tracklets{a, empty};
    auto missing = folded_angular_samples(tracklets, std::vector<std::size_t>{0});
    // Absent angles are an ordinary outcome and not an error, so the call succeeds with an empty
    // optional.
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing->has_value());
    auto none = folded_angular_samples(tracklets, std::vector<std::size_t>{1});
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
}

// Without the leap-second table a UTC first observation cannot be differenced from a TAI one: the
// samples fail with the time code's text instead of guessing 37 s.
std::string folded_samples_across_time_systems_without_tables() {
    // An empty directory, so no table can be read from it. It is declared first and lives until
    // the function returns, which covers the call under test.
    testing::ScratchDir empty;
    ::setenv("VELUNOR_ASSET_DIRECTORY", empty.path().c_str(), 1);
    ::setenv("VELUNOR_DATA_AUTO_UPDATE", "false", 1);
    ::setenv("VELUNOR_DATA_URL_TAI_UTC", "http://127.0.0.1:9/tai-utc.dat", 1);
    Tracklet a = tracklet("a");
    a.observations = {observation(0, 1.0, 0.1)};
    Tracklet b = tracklet("b");
    b.observations = {observation(kSecond, 1.0, 0.1)};
    // Day and nanoseconds stay in the same range as the UTC epoch, so the time system is the one
    // thing that prevents the subtraction.
    b.observations[0].topocentric_state.epoch.time_system = time::TimeSystem::TAI;
    const std::vector<Tracklet> tracklets{a, b};
    const auto result = folded_angular_samples(tracklets, std::vector<std::size_t>{0, 1});
    // Each exit returns a text, and an empty one means success. The caller thus learns which step
    // went wrong.
    if (result) return "folded samples succeeded across time systems without tables";
    if (result.error().kind != GroupingFailure::Kind::EpochDifference) return "wrong kind";
    const std::string text =
        "ModifiedJulianDate subtraction across time systems requires the EOP / leap-second tables to be loaded and "
        "to cover the epoch; use `difference` to recover from the missing-EOP case, or load the tables before "
        "subtracting mixed-system epochs";
    // Compares the beginning alone, so further text may follow. On a mismatch the actual message
    // is returned, to be shown in the test output.
    if (result.error().message.rfind(text, 0) != 0) return result.error().message;
    return "";
}

TEST(UCTFoldedSamples, MixedTimeSystemsWithoutTablesFailTheCall) {
    // setenv changes the whole process, and a table loaded by an earlier test would make the
    // subtraction succeed, so the function runs in a process of its own.
    EXPECT_IN_FRESH_PROCESS(folded_samples_across_time_systems_without_tables);
}

// ra and dec must be at least as long as t, since t.size() drives the loop. The samples share one
// sigma, so no sample outweighs another, and the result can be compared with an unweighted
// polyfit.
std::vector<FoldedAngularSample> samples_of(const std::vector<double>& t, const std::vector<double>& ra,
                                            const std::vector<double>& dec) {
    std::vector<FoldedAngularSample> out;
    for (std::size_t i = 0; i < t.size(); ++i) out.push_back({0, t[i], ra[i], dec[i], kDefaultAngularSigma});
    return out;
}

TEST(UCTFoldedQuadratic, MatchesNumpyPolyfit) {
    // Peer: numpy 2.4.6 numpy.polyfit(x, y, 2) on x = (t - centre) / half span, printed by
    // tests/data/uct/make_peer_values.py.
    const auto samples = samples_of({-40.0, -20.0, 0.0, 10.0, 20.0, 40.0, 55.0},
                                    {1.2001, 1.20035, 1.20061, 1.20072, 1.20090, 1.20118, 1.20139},
                                    {-0.3012, -0.30105, -0.30087, -0.30081, -0.30070, -0.30049, -0.30036});
    const auto fit = grouping::fit_folded_quadratic(samples);
    ASSERT_TRUE(fit.has_value());
    // The middle of the range and not the mean: (-40 + 55) / 2 = 7.5, while the mean of the seven
    // times is about 9.29. The half span is (55 + 40) / 2 = 47.5, so the normalised times run from
    // -1 to 1.
    EXPECT_EQ(fit->centre, 7.5);
    EXPECT_EQ(fit->half_span, 47.5);
    // Tolerance: the normal equations lose about cond(N) ~ 1e2 digits against polyfit's SVD; the
    // coefficients of ~1e-5 rad are compared at 1e-12 rad absolute.
    EXPECT_NEAR(fit->a2, 3.8327636122118536e-05, 1e-12);
    EXPECT_NEAR(fit->a1, 0.0006485561047519353, 1e-12);
    EXPECT_NEAR(fit->a0, 1.2007097380827174, 1e-12);
    EXPECT_NEAR(fit->d2, 3.815226470951877e-05, 1e-12);
    EXPECT_NEAR(fit->d1, 0.000424844991624262, 1e-12);
    EXPECT_NEAR(fit->d0, -0.30081463620710536, 1e-12);
    // L Lᵀ reproduces the normal matrix.
    double s[5] = {};
    // s[k] is the sum of x^k over the samples, and the normal matrix for (1, x, x²) has s[i + j]
    // in row i, column j. It is recomputed here from the samples, independently of the fit's own
    // sums.
    for (const auto& sample : samples) {
        const double x = fit->normalised_time(sample.time);
        for (int k = 0; k < 5; ++k) s[k] += std::pow(x, k);
    }
    // s[0] is the number of samples, so l00 is the square root of 7. That holds because the matrix
    // carries no factor of 1/sigma².
    EXPECT_NEAR(fit->l00 * fit->l00, s[0], 1e-12);
    EXPECT_NEAR(fit->l10 * fit->l00, s[1], 1e-12);
    EXPECT_NEAR(fit->l10 * fit->l10 + fit->l11 * fit->l11, s[2], 1e-12);
    EXPECT_NEAR(fit->l20 * fit->l10 + fit->l21 * fit->l11, s[3], 1e-12);
    EXPECT_NEAR(fit->l20 * fit->l20 + fit->l21 * fit->l21 + fit->l22 * fit->l22, s[4], 1e-12);
    // Time 0 is normalised to -7.5 / 47.5, about -0.158. The expected value is about 1.200608,
    // close to the sample 1.20061 at that time. The square term drops the sign.
    EXPECT_NEAR(fit->right_ascension_at(fit->normalised_time(0.0)), 1.2007097380827174 +
                                                                        0.0006485561047519353 * (-7.5 / 47.5) +
                                                                        3.8327636122118536e-05 * (7.5 / 47.5) * (7.5 / 47.5),
                1e-12);
}

TEST(UCTFoldedQuadratic, DegenerateSampleSetsGiveNoFit) {
    // Two samples cannot determine three coefficients.
    EXPECT_FALSE(grouping::fit_folded_quadratic(samples_of({0, 1}, {1, 1}, {0, 0})).has_value());
    // Three samples at one time have a half span of zero, by which the times would have to be
    // divided.
    EXPECT_FALSE(grouping::fit_folded_quadratic(samples_of({5, 5, 5}, {1, 2, 3}, {0, 0, 0})).has_value());
    // Two distinct times: the normal matrix of (1, x, x²) is singular.
    EXPECT_FALSE(grouping::fit_folded_quadratic(samples_of({0, 1, 1, 0}, {1, 2, 3, 4}, {0, 0, 0, 0})).has_value());
    // A NaN time is neither minimum nor maximum, but its x poisons the sums: no fit.
    const auto with_nan = grouping::fit_folded_quadratic(samples_of({0, kNaN, 10, 20}, {1, 1, 1, 1}, {0, 0, 0, 0}));
    // The three other samples, at 0, 10 and 20, would be enough for a fit. The NaN sample is
    // therefore not skipped: it invalidates the whole set.
    EXPECT_FALSE(with_nan.has_value());
    // The smallest set that is accepted, and the curve passes through its points exactly. The
    // times become -1, 0 and 1, and right ascensions 1, 2, 5 give x² + 2x + 2, which the three
    // checks evaluate at those points.
    const auto three = grouping::fit_folded_quadratic(samples_of({0, 10, 20}, {1, 2, 5}, {0, 1, 2}));
    ASSERT_TRUE(three.has_value());
    EXPECT_EQ(three->centre, 10.0);
    EXPECT_EQ(three->half_span, 10.0);
    EXPECT_NEAR(three->right_ascension_at(-1.0), 1.0, 1e-12);
    EXPECT_NEAR(three->right_ascension_at(0.0), 2.0, 1e-12);
    EXPECT_NEAR(three->right_ascension_at(1.0), 5.0, 1e-12);
}

}  // namespace test_uct_grouping_config
}  // namespace
}  // namespace velunor::estimation::uct
