// Tracklet formation configuration: the validation rules with their exact texts and order, and the
// reach a configuration gives.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "estimation/tracklet_formation_config.hpp"

namespace velunor::estimation {
namespace {
namespace test_tracklet_formation_config {

using F = TrackletFormation;
using time::TimeSpan;

// Builds a span with zero days and the whole length in nanoseconds, so seconds(300) is {0,
// 300'000'000'000}. The cast truncates towards zero, so a fraction below a nanosecond is dropped.
constexpr TimeSpan seconds(double s) { return TimeSpan{0, static_cast<std::int64_t>(s * 1e9)}; }
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The defaults for k, gap and window form an accepted set, so a row that overrides one argument is
// rejected for that argument alone. The bands have no default, as their count, sign and order are
// themselves under test.
F cascade(std::vector<double> bands, double k = 5.0, TimeSpan gap = seconds(300), TimeSpan window = seconds(120)) {
    return {F::RegimeCascade{std::move(bands), k, gap, window}};
}

TEST(TrackletFormationConfig, ValidationTexts) {
    struct Case {
        F strategy;
        std::uint64_t minimum;
        TimeSpan duration;
        const char* text;  // nullptr: accepted
    };
    // Rows with two faults pin which check comes first. TwoPass with a zero gap and a NaN gate
    // reports coarse_gap, and the bands {1e-3, -1.0}, which are also out of order, report the bad
    // entry rather than the ordering. Zero is the boundary that differs between strategies: a
    // k_sigma_gate of 0 passes for adaptive motion continuity but fails for the cascade.
    const Case cases[] = {
        {F::default_strategy(), 2, seconds(300), nullptr},
        // The minimum is looked at first, even when the duration is also wrong.
        {F::default_strategy(), 1, TimeSpan{}, "min_obs_in_track must be at least 2; got 1"},
        {F::default_strategy(), 0, seconds(300), "min_obs_in_track must be at least 2; got 0"},
        {F::default_strategy(), 2, TimeSpan{}, "max_track_duration must be strictly positive; got 0 s"},
        {F::default_strategy(), 2, TimeSpan::from_seconds(-5.0),
         "max_track_duration must be strictly positive; got -5 s"},
        {{F::AdaptiveMotionContinuity{0.0, seconds(300)}}, 2, seconds(300), nullptr},
        {{F::AdaptiveMotionContinuity{-1.0, seconds(300)}}, 2, seconds(300),
         "k_sigma_gate must be finite and non-negative; got -1"},
        {{F::AdaptiveMotionContinuity{3.0, TimeSpan{}}}, 2, seconds(300),
         "max_gap must be finite and strictly positive; got 0"},
        {{F::FixedThresholds{TimeSpan::from_seconds(-1.5), 0.1}}, 2, seconds(300),
         "max_gap must be finite and strictly positive; got -1.5"},
        {{F::FixedThresholds{seconds(60), std::numeric_limits<double>::infinity()}}, 2, seconds(300),
         "max_angular_jump must be finite and strictly positive; got inf"},
        {{F::TwoPass{TimeSpan{}, kNaN}}, 2, seconds(300), "coarse_gap must be finite and strictly positive; got 0"},
        {{F::TwoPass{seconds(600), kNaN}}, 2, seconds(300),
         "motion_k_sigma_gate must be finite and non-negative; got NaN"},
        {cascade({}), 2, seconds(300), "rate_bands must contain at least one bound"},
        {cascade({1e-3, 1e-3}), 2, seconds(300), "rate_bands must be strictly increasing"},
        {cascade({1e-3, -1.0}), 2, seconds(300), "rate_bands entry must be finite and strictly positive; got -1"},
        {cascade({kNaN}), 2, seconds(300), "rate_bands entry must be finite and strictly positive; got NaN"},
        {cascade({1e-3}, 0.0), 2, seconds(300), "k_sigma_gate must be finite and strictly positive; got 0"},
        {cascade({1e-3}, 5.0, TimeSpan{}), 2, seconds(300), "max_gap must be finite and strictly positive; got 0"},
        {cascade({1e-3}, 5.0, seconds(300), TimeSpan{}), 2, seconds(300),
         "fit_window must be finite and strictly positive; got 0"},
    };
    for (const Case& c : cases) {
        const auto result = tracklet_formation_config::validate(c.strategy, c.minimum, c.duration);
        // The ASSERT in each branch guards the access after it: the value is read only on success
        // and the error only on failure. A failed ASSERT leaves the whole test, so later rows then
        // go unchecked.
        if (c.text == nullptr) {
            ASSERT_TRUE(result.ok()) << result.error();
            EXPECT_EQ(result->strategy, c.strategy);
        } else {
            ASSERT_FALSE(result.ok()) << c.text;
            EXPECT_EQ(result.error(), c.text);
        }
    }
}

// The reach is the smaller of the strategy's gap and the track duration. A cascade with a 300 s
// gap gives 300 s under a 600 s duration but 60 s under a 60 s one; its 120 s fit window does not
// shorten the first result.
TEST(TrackletFormationConfig, MaxReach) {
    struct Case {
        F strategy;
        TimeSpan duration;
        TimeSpan reach;
    };
    // The first row's duration, one day less 86,100 s, is also 300 s but is stored with different
    // parts, which makes it a tie with the default strategy's gap.
    const TimeSpan odd{0, 300'000'000'000};
    const Case cases[] = {
        // Equal seconds: the strategy's gap, as stored.
        {F::default_strategy(), TimeSpan{1, -86'100'000'000'000}, odd},
        {cascade({1e-3}, 5.0, seconds(300), seconds(120)), seconds(600), seconds(300)},
        {cascade({1e-3}, 5.0, seconds(300), seconds(120)), seconds(60), seconds(60)},
        {{F::TwoPass{seconds(900), 3.0}}, seconds(600), seconds(600)},
        {{F::FixedThresholds{seconds(30), 0.1}}, seconds(600), seconds(30)},
    };
    for (const Case& c : cases) {
        // The configuration is built directly, without going through validate, so the reach is
        // tested independently of the validation rules.
        const TrackletFormationConfig config{c.strategy, 2, c.duration};
        EXPECT_EQ(tracklet_formation_config::get_max_reach(config), c.reach);
    }
}

TEST(TrackletFormationConfig, Repr) {
    // This pins the default values as well as the format: changing a default gate, gap, minimum or
    // duration breaks the match. Whole numbers print without a decimal point, as in
    // k_sigma_gate=3.
    EXPECT_EQ(tracklet_formation_config::repr(TrackletFormationConfig{}),
              "TrackletFormationConfig(strategy=TrackletFormation.adaptive_motion_continuity(k_sigma_gate=3, "
              "max_gap=TimeSpan.from_seconds(300)), min_obs_in_track=2, "
              "max_track_duration=TimeSpan.from_seconds(300))");
}

}  // namespace test_tracklet_formation_config
}  // namespace
}  // namespace velunor::estimation
