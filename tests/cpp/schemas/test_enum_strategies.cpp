// The parameterised strategies and tokens of the enumerations, through their native interface:
// the texts and checks that their Python methods hand on unchanged.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "elements/covariance_type.hpp"
#include "estimation/strategy_text.hpp"
#include "estimation/tracklet_formation.hpp"
#include "estimation/uct/pair_blocking.hpp"
#include "estimation/uct/pair_scoring.hpp"
#include "estimation/uct/span_assembly.hpp"
#include "events/sensor_schedule/sensor_tasking.hpp"
#include "planning/targeting/targeting_kinds.hpp"
#include "schemas/ccsds_tokens.hpp"

namespace velunor {
namespace {
namespace test_enum_strategies {

using estimation::TrackletFormation;
using estimation::uct::UCTPairBlocking;
using time::TimeSpan;

// NaN is unequal to itself and fails any ordered comparison, so it serves both the equality tests
// and the range checks below.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// TimeSpan holds days and nanoseconds; this puts the whole amount in the nanosecond part and
// leaves days at 0. seconds(86400) therefore differs from {1, 0} wherever spans are compared by
// stored parts. The product must fit in 64 bits, which holds up to about 9.2 billion seconds.
TimeSpan seconds(std::int64_t s) { return {0, s * 1'000'000'000}; }

// write_text appends and adds no separator, so four calls on one string give the run-together text
// checked at the end. The two hex escapes there are the UTF-8 bytes of the Greek capital delta;
// the "v" that follows is no hex digit, so it ends the second escape.
TEST(EnumTextTest, TokensAndComposites) {
    std::string out;
    core::write_text(out, schemas::CDMManeuverable::NotApplicable);
    core::write_text(out, propagation::targeting::ManeuverObjective::MinimumDeltaV);
    core::write_text(out, estimation::CovarianceType{3});
    core::write_text(out, estimation::CovarianceType::equinoctial());
    EXPECT_EQ(out, "N/Aminimum \xCE\x94vInertial(J2000)Equinoctial");
}

// A span becomes seconds as days × 86400 plus the nanosecond part, so one day and
// 86'400'000'000'000 ns both give 86400.0 although the stored parts differ. Negative spans keep
// their sign.
TEST(SpanSecondsTest, StoredPartsAndSaturation) {
    EXPECT_EQ(estimation::span_seconds({1, 0}), 86400.0);
    EXPECT_EQ(estimation::span_seconds({0, 86'400'000'000'000}), 86400.0);
    EXPECT_EQ(estimation::span_seconds({0, -5'000'000'000}), -5.0);
    // The largest day count times 86400 would be about 8e23 seconds. The result is held at the
    // limit of a signed 64-bit second count instead, and the next line shows the same at the
    // negative end.
    EXPECT_EQ(estimation::span_seconds({std::numeric_limits<std::int64_t>::max(), 0}), 9.223372036854775807e18);
    EXPECT_EQ(estimation::span_seconds({std::numeric_limits<std::int64_t>::min(), 0}), -9.223372036854775808e18);
}

// Pairs a strategy with the exact Python call it must print, including argument names, their order
// and the spacing.
struct FormationCase {
    TrackletFormation formation;
    const char* text;
};

TEST(TrackletFormationTest, CallTexts) {
    using F = TrackletFormation;
    // Two number styles meet in one text. Scalar arguments drop a trailing ".0" and avoid
    // exponents (3.0 gives 3, 1e-7 gives 0.0000001), while the rate_bands entries keep them (3.0,
    // 1e-5, 1.5e16). NaN and infinities are written as words, and an empty band list prints as [].
    // The rows build the records directly, so negative gates and spans reach the text unchanged.
    const FormationCase cases[] = {
        {F::default_strategy(),
         "TrackletFormation.adaptive_motion_continuity(k_sigma_gate=3, max_gap=TimeSpan.from_seconds(300))"},
        {{F::AdaptiveMotionContinuity{-1.0, seconds(-5)}},
         "TrackletFormation.adaptive_motion_continuity(k_sigma_gate=-1, max_gap=TimeSpan.from_seconds(-5))"},
        {{F::FixedThresholds{{0, 1'500'000'000}, 1e-7}},
         "TrackletFormation.fixed_thresholds(max_gap=TimeSpan.from_seconds(1.5), max_angular_jump=0.0000001)"},
        {{F::TwoPass{seconds(600), 3.0}},
         "TrackletFormation.two_pass(coarse_gap=TimeSpan.from_seconds(600), motion_k_sigma_gate=3)"},
        {{F::TwoPass{seconds(1), kNaN}},
         "TrackletFormation.two_pass(coarse_gap=TimeSpan.from_seconds(1), motion_k_sigma_gate=NaN)"},
        {{F::RegimeCascade{{F::kDefaultRateBands, F::kDefaultRateBands + 4}, 5.0, F::kDefaultMaxGap,
                           F::kDefaultFitWindow}},
         "TrackletFormation.regime_cascade(rate_bands=[0.00019392547244381436, 0.0019392547244381437, "
         "0.019392547244381435, 0.03878509448876287], k_sigma_gate=5, max_gap=TimeSpan.from_seconds(300), "
         "fit_window=TimeSpan.from_seconds(120))"},
        {{F::RegimeCascade{{3.0, 1e-5, 1.5e16, -kInf}, kInf, seconds(1), seconds(2)}},
         "TrackletFormation.regime_cascade(rate_bands=[3.0, 1e-5, 1.5e16, -inf], k_sigma_gate=inf, "
         "max_gap=TimeSpan.from_seconds(1), fit_window=TimeSpan.from_seconds(2))"},
        {{F::RegimeCascade{{}, 5.0, seconds(1), seconds(2)}},
         "TrackletFormation.regime_cascade(rate_bands=[], k_sigma_gate=5, max_gap=TimeSpan.from_seconds(1), "
         "fit_window=TimeSpan.from_seconds(2))"},
    };
    for (const auto& c : cases) EXPECT_EQ(estimation::call_text(c.formation), c.text);
}

TEST(TrackletFormationTest, EqualityByStoredFields) {
    using F = TrackletFormation;
    // One day and the same length in nanoseconds are different values here, because the stored
    // parts are compared and not the duration. The extra parentheses keep the commas inside the
    // braces from splitting the macro's arguments.
    EXPECT_NE((F{F::AdaptiveMotionContinuity{3.0, {1, 0}}}),
              (F{F::AdaptiveMotionContinuity{3.0, {0, 86'400'000'000'000}}}));
    // With a NaN gate the strategy is unequal even to itself, so equality must not take a shortcut
    // for the same object.
    const F nan{F::AdaptiveMotionContinuity{kNaN, seconds(1)}};
    EXPECT_NE(nan, nan);
    // 0.0 and -0.0 count as equal: the fields are compared as numbers, not as bit patterns, even
    // though the two may print differently.
    EXPECT_EQ((F{F::TwoPass{seconds(1), 0.0}}), (F{F::TwoPass{seconds(1), -0.0}}));
}

// The five arguments of checked_sky_rate_time in call order, with the message expected for them.
struct BlockingErrorCase {
    TimeSpan max_gap, cross_night_tolerance;
    double reach_factor, angular_slack, min_range;
    const char* text;  // null when the scope is valid
};

// The first two rows carry several bad arguments at once, so the message shows which check runs
// first: max_gap before everything else, then cross_night_tolerance before the last three. The
// later failing rows have a single bad argument. Zero is accepted for the tolerance and the slack
// but not for max_gap or min_range, and -0.0 is treated as zero: it passes as a slack and fails as
// a range, printed as "-0 km".
TEST(PairBlockingTest, SkyScopeChecksInOrder) {
    const TimeSpan ok = seconds(1800);
    const BlockingErrorCase cases[] = {
        {seconds(0), seconds(-90), 0.5, -1.0, 0.0, "max_gap must be finite and positive; got 0 s"},
        {ok, seconds(-90), 0.5, -1.0, 0.0, "cross_night_tolerance must be finite and non-negative; got -90 s"},
        {ok, seconds(0), 0.5, 0.0, 1.0, "reach_factor must be finite and at least 1; got 0.5"},
        {ok, ok, kNaN, 0.0, 1.0, "reach_factor must be finite and at least 1; got NaN"},
        {ok, ok, 2.0, kInf, 1.0, "angular_slack must be finite and non-negative; got inf rad"},
        {ok, ok, 2.0, -0.0, -0.0, "min_range must be finite and positive; got -0 km"},
        {ok, ok, 2.0, -0.0, 1.0, nullptr},
    };
    for (const auto& c : cases) {
        auto scope = estimation::uct::checked_sky_rate_time(c.max_gap, c.cross_night_tolerance, c.reach_factor,
                                                             c.angular_slack, c.min_range);
        if (c.text == nullptr) {
            EXPECT_TRUE(scope.ok());
        } else {
            // The assertion leaves the test when the scope was accepted, so error() below is read
            // only from a failed result.
            ASSERT_FALSE(scope.ok()) << c.text;
            EXPECT_EQ(scope.error().display(), c.text);
        }
    }
    // Ties the defaults of the argument-free factory to numbers: 1800 s for both spans, factor 2,
    // slack 0.003 rad and range 20000 km. Changing a default means changing this line too.
    auto calibrated = estimation::uct::checked_sky_rate_time(ok, ok, 2.0, 0.003, 20000.0);
    ASSERT_TRUE(calibrated.ok());
    EXPECT_EQ(*calibrated, UCTPairBlocking::sky_rate_time());
}

TEST(PairBlockingTest, TwoStageScope) {
    using estimation::uct::checked_sky_rate_time_or_orbit_pole;
    // The gap, slack and drift are invalid as well, yet the message names the stage: its kind is
    // checked before the numbers.
    auto same = checked_sky_rate_time_or_orbit_pole(UCTPairBlocking::same_sensor(), seconds(0), -1.0, -1.0);
    ASSERT_FALSE(same.ok());
    EXPECT_EQ(same.error().display(), "the short-gap stage must be a SkyRateTime scope; got SameSensor");
    // The numbers are valid here, so the refusal comes from the stage alone; a two-stage scope
    // cannot be the short-gap stage of another.
    auto nested = checked_sky_rate_time_or_orbit_pole(UCTPairBlocking::sky_rate_time_or_orbit_pole(), {3, 0}, 0, 0);
    ASSERT_FALSE(nested.ok());
    EXPECT_EQ(nested.error().display(), "the short-gap stage must be a SkyRateTime scope; got SkyRateTimeOrOrbitPole");
    auto gap = checked_sky_rate_time_or_orbit_pole(UCTPairBlocking::sky_rate_time(), seconds(-1), 0, 0);
    EXPECT_EQ(gap.error().display(), "long_gap must be finite and positive; got -1 s");
    auto slack = checked_sky_rate_time_or_orbit_pole(UCTPairBlocking::sky_rate_time(), {3, 0}, -0.5, 0);
    EXPECT_EQ(slack.error().display(), "pole_slack must be finite and non-negative; got -0.5 rad");
    auto drift = checked_sky_rate_time_or_orbit_pole(UCTPairBlocking::sky_rate_time(), {3, 0}, 0.02, kNaN);
    EXPECT_EQ(drift.error().display(), "pole_drift_rate must be finite and non-negative; got NaN rad/s");
    // Pins the two-stage defaults: a long gap of 3 days, a pole slack of 0.02 rad and a drift of
    // 2e-06 rad/s on top of the default sky-rate scope.
    auto calibrated = checked_sky_rate_time_or_orbit_pole(UCTPairBlocking::sky_rate_time(), {3, 0}, 0.02, 2e-06);
    ASSERT_TRUE(calibrated.ok());
    EXPECT_EQ(*calibrated, UCTPairBlocking::sky_rate_time_or_orbit_pole());
}

TEST(PairScoringTest, ReachGetters) {
    using estimation::uct::UCTPairScoring;
    // The two angles and the two spans have distinct values, so a getter that returned its
    // neighbour's field would fail; the model floor is the first number, 0.01, not 0.001.
    const UCTPairScoring cascade{UCTPairScoring::MeasurementThenParticle{0.01, 0.001, seconds(600), seconds(60), 16.0}};
    EXPECT_EQ(cascade.continuation_gap(), seconds(600));
    EXPECT_EQ(cascade.cross_night_tolerance(), seconds(60));
    EXPECT_EQ(cascade.angular_model_floor(), 0.01);
    // A kind without these settings answers with an empty optional rather than zero, so callers
    // can tell "not applicable" from a real zero.
    const UCTPairScoring iod{UCTPairScoring::BoundaryValueIOD{0.1, 4}};
    EXPECT_FALSE(iod.continuation_gap().has_value());
    EXPECT_FALSE(iod.angular_model_floor().has_value());
}

TEST(SpanAssemblyTest, SpansCompareByStoredParts) {
    using estimation::uct::UCTSpanAssembly;
    const UCTSpanAssembly day{UCTSpanAssembly::TimeOrderedVerify{{1, 0}, 2, 9.0, 8}};
    const UCTSpanAssembly nanos{UCTSpanAssembly::TimeOrderedVerify{{0, 86'400'000'000'000}, 2, 9.0, 8}};
    EXPECT_NE(day, nanos);
    // Shows that the inequality above comes from the span parts and not from a comparison that
    // fails for any input.
    EXPECT_EQ(day, day);
}

TEST(SensorTaskingTest, RevisitIntervals) {
    using events::sensor_schedule::SensorTaskType;
    using events::sensor_schedule::with_revisit_interval;
    const SensorTaskType dwell{SensorTaskType::Dwell{seconds(30), seconds(600)}};
    // An empty interval clears the stored 600 s and keeps the 30 s dwell. The result is a new
    // value; the const input stays as it was.
    auto plain = with_revisit_interval(dwell, std::nullopt);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(*plain, (SensorTaskType{SensorTaskType::Dwell{seconds(30), std::nullopt}}));
    // A negative interval is stored as given, since this function checks the task type and not the
    // sign.
    auto sample = with_revisit_interval(SensorTaskType{SensorTaskType::Sample{}}, seconds(-1));
    ASSERT_TRUE(sample.ok());
    EXPECT_EQ(sample->revisit_interval(), seconds(-1));
    // Even clearing the interval is an error for a type that has none, so callers must look at the
    // type before passing an empty value through.
    auto grid = with_revisit_interval(SensorTaskType{SensorTaskType::GridSearch{}}, std::nullopt);
    ASSERT_FALSE(grid.ok());
    EXPECT_EQ(grid.error(), "revisit_interval applies only to Sample and Dwell task types");

    using events::sensor_schedule::SDAMissionEffect;
    // The revisit interval comes first here and the dwell second, the reverse of
    // SensorTaskType::Dwell above. Both are TimeSpan, so the compiler would not notice a swap.
    const SDAMissionEffect threat{SDAMissionEffect::ThreatAssessment{seconds(600), seconds(60)}};
    EXPECT_EQ(threat.revisit_interval(), seconds(600));
    EXPECT_EQ(threat.dwell_duration(), seconds(60));
    EXPECT_EQ((SDAMissionEffect{SDAMissionEffect::ChangeDetection{seconds(5)}}.revisit_interval()), seconds(5));
    EXPECT_FALSE(SDAMissionEffect{SDAMissionEffect::Identification{}}.revisit_interval().has_value());
}

}  // namespace test_enum_strategies
}  // namespace
}  // namespace velunor
