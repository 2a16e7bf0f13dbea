// The light-curve stability methods: the light curve and period grid they share, and each method
// on synthetic light curves with a known rotation period, a constant light curve, too few points
// and empty grids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "elements/photometry/periodicity/gregory_loredo.hpp"
#include "elements/photometry/periodicity/periodicity.hpp"
#include "elements/photometry/periodicity/quasi_periodic_gp.hpp"
#include "elements/photometry/periodicity/string_length.hpp"
#include "math/random.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::bodies::periodicity {
namespace {
namespace test_bodies_periodicity {

using estimation::Observation;

// Turns an offset in seconds into an epoch counted from one fixed day, so the tests can reason in
// plain seconds.
time::ModifiedJulianDate at(double seconds) {
    return time::add_span(time::ModifiedJulianDate{60000, 0, time::TimeSystem::UTC},
                          time::TimeSpan::from_seconds(seconds));
}

// A photometric observation without angles (so no solar phase), optionally with a range.
Observation photometry(double seconds, std::optional<double> magnitude, std::optional<double> range = 1000.0) {
    Observation o;
    o.topocentric_state.epoch = at(seconds);
    o.topocentric_state.origin_state.epoch = at(seconds);
    o.topocentric_state.elements.range = range;
    o.visual_magnitude = magnitude;
    return o;
}

// n observations at seeded random times over `span` seconds of a two-peaked light curve with
// rotation period `period` and small seeded noise.
std::vector<Observation> tumbler(std::size_t n, double span, double period, double noise = 0.01) {
    std::uint64_t state = 99;
    std::vector<Observation> observations;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = span * math::uniform_unit(state);
        const double phase = 2.0 * std::numbers::pi * t / period;
        // The second harmonic gives two equal maxima per turn, 8.45 at phases of 30° and 150°, but
        // unequal minima, 8.3 at 90° and 7.1 at 270°. The halves of a turn therefore differ, and
        // folding at half the period does not line the points up.
        const double m = 8.0 + 0.6 * std::sin(phase) + 0.3 * std::cos(2.0 * phase) + noise * math::standard_normal(state);
        observations.push_back(photometry(t, m));
    }
    return observations;
}

// Only for a result that found a period; a stable one has none to dereference.
double seconds(const signatures::AttitudeCharacterization& result) {
    return time::in_seconds(*result.period);
}

TEST(LightCurve, EpochOrderNormalisationAndRelativeTimes) {
    // Out of time order on purpose, with one point lacking a magnitude and one lacking a range.
    const std::vector<Observation> observations = {
        photometry(30.0, 9.0, 10000.0), photometry(10.0, 7.0), photometry(20.0, std::nullopt),
        photometry(40.0, 6.0, std::nullopt)};
    const auto curve = light_curve_from_observations(observations);
    ASSERT_TRUE(curve);
    // The point without a magnitude is dropped and the one without a range is kept. Epochs 10, 30
    // and 40 become 0, 20 and 30, counted from the earliest.
    ASSERT_EQ(curve->times.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(curve->times[i], (std::vector<double>{0.0, 20.0, 30.0})[i], 1e-9);
    // The magnitude 9 at range 10000 becomes 9 - 5·log10(10000/1000) = 4. Without a range the 6
    // stays as it was.
    EXPECT_EQ(curve->magnitudes, (std::vector<double>{7.0, 4.0, 6.0}));
    EXPECT_NEAR(*observation_span_seconds(observations), 30.0, 1e-9);
    // A zero range gives an infinite magnitude: that point is left out, the span still counts it.
    const std::vector<Observation> with_zero_range = {photometry(5.0, 9.0, 0.0), photometry(10.0, 7.0)};
    const auto kept = light_curve_from_observations(with_zero_range);
    EXPECT_EQ(kept->magnitudes, (std::vector<double>{7.0}));
    // Times count from the first point kept, at 10 s, and not from the dropped one at 5 s.
    EXPECT_EQ(kept->times, (std::vector<double>{0.0}));
    EXPECT_EQ(*observation_span_seconds({observations[0]}), 0.0);
}

TEST(PeriodGrid, AdaptiveLogarithmicAndEmpty) {
    // Even frequency steps of 0.001/86400 between 1/3600 and 1/60 would take about 1,416,000
    // periods. That is too many, so the grid falls back to 5000 logarithmic ones.
    EXPECT_EQ(period_grid(86400.0, 60.0, 3600.0, 0.001).size(), 5000u);
    const auto log_grid = period_grid(86400.0, 60.0, 3600.0, 0.001);
    EXPECT_DOUBLE_EQ(log_grid.front(), 60.0);
    EXPECT_NEAR(log_grid.back(), 3600.0, 1e-9);
    // With 0.3 the same range needs about 1416/0.3 = 4720 steps, which stays under 5000, so the
    // even frequency steps are used.
    const auto adaptive = period_grid(86400.0, 60.0, 3600.0, 0.3);
    EXPECT_LT(adaptive.size(), 5000u);
    EXPECT_EQ(adaptive.front(), 60.0);
    // The steps need not land on the upper bound, so the last period may fall short of it.
    EXPECT_LE(adaptive.back(), 3600.0);
    // Below the span the frequency step is ε/T.
    EXPECT_NEAR(1.0 / adaptive[0] - 1.0 / adaptive[1], 0.3 / 86400.0, 1e-9);
    // Equal bounds give that single period, even with a span of zero.
    EXPECT_EQ(period_grid(0.0, 100.0, 100.0, 0.001), (std::vector<double>{100.0}));
    // A lower bound of zero, or one above the upper bound, gives an empty grid rather than an
    // error. The methods below are tested with such grids.
    EXPECT_TRUE(period_grid(86400.0, 0.0, 100.0, 0.001).empty());
    EXPECT_TRUE(period_grid(86400.0, 200.0, 100.0, 0.001).empty());
    // A step of zero could not advance, so this too ends in the logarithmic grid.
    EXPECT_EQ(period_grid(86400.0, 60.0, 3600.0, 0.0).size(), 5000u);
    EXPECT_EQ(period_grid(86400.0, 60.0, 3600.0, -0.1).size(), 1u);  // a negative step stops at once
}

TEST(StringLength, FindsTheRotationPeriodAndNothingInAConstantCurve) {
    // Twelve turns of 600 s. The search range runs from half the true period to twice it, so both
    // of these likely mistakes are on offer and must lose.
    const auto observations = tumbler(300, 7200.0, 600.0);
    const auto result = string_length::characterize(observations, 300.0, 1200.0, 0.001, 2.0);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->is_stable);
    EXPECT_NEAR(seconds(*result), 600.0, 2.0);
    // This method reports no odds, unlike the two tested below.
    EXPECT_FALSE(result->log_odds);
    // A second run has to give an equal result in all fields.
    EXPECT_EQ(*string_length::characterize(observations, 300.0, 1200.0, 0.001, 2.0), *result);

    std::vector<Observation> constant;
    for (int i = 0; i < 50; ++i) constant.push_back(photometry(37.0 * i, 9.0));
    const auto flat = string_length::characterize(constant, 100.0, 1000.0, 0.001, 2.0);
    EXPECT_TRUE(flat->is_stable);
    EXPECT_FALSE(flat->period);
    // A single point and, on the next line, an empty grid still yield a result, and it says
    // stable.
    EXPECT_TRUE(string_length::characterize({photometry(0.0, 5.0)}, 100.0, 1000.0, 0.001, 2.0)->is_stable);
    EXPECT_TRUE(string_length::characterize(observations, 0.0, 1000.0, 0.001, 2.0)->is_stable);
}

TEST(GregoryLoredo, LnGammaDetectionAndFloors) {
    for (const double x : {0.25, 0.5, 1.0, 2.5, 7.0, 150.0}) {
        // The tolerance is relative but is not allowed below 1e-10, because ln Γ(1) is 0 and a
        // purely relative one would then demand an exact match.
        EXPECT_NEAR(gregory_loredo::ln_gamma(x), std::lgamma(x), 1e-10 * std::max(1.0, std::abs(std::lgamma(x))));
    }
    const auto observations = tumbler(200, 7200.0, 600.0);
    const auto result = gregory_loredo::characterize(observations, 300.0, 1200.0, 0.005, 5.0);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->is_stable);
    EXPECT_NEAR(seconds(*result), 600.0, 5.0);
    EXPECT_GT(*result->log_odds, 5.0);

    const std::vector<Observation> thirteen(observations.begin(), observations.begin() + 13);
    // Too few points give odds of 0.0, while an empty grid gives minus infinity, so a caller can
    // tell "not tried" from "no period to try".
    EXPECT_EQ(*gregory_loredo::characterize(thirteen, 300.0, 1200.0, 0.005, 5.0),
              (signatures::AttitudeCharacterization{true, std::nullopt, 0.0}));
    const auto empty_grid = gregory_loredo::characterize(observations, 0.0, 1200.0, 0.005, 5.0);
    EXPECT_TRUE(empty_grid->is_stable);
    EXPECT_EQ(*empty_grid->log_odds, -std::numeric_limits<double>::infinity());

    std::vector<Observation> constant;
    for (int i = 0; i < 20; ++i) constant.push_back(photometry(37.0 * i, 9.0));
    const auto flat = gregory_loredo::characterize(constant, 100.0, 1000.0, 0.005, 5.0);
    EXPECT_TRUE(flat->is_stable);
    // A constant curve is scored and strongly rejected, so its odds are finite or lower but far
    // from the 0.0 that too few points give.
    EXPECT_LT(*flat->log_odds, -300.0);
    // With the threshold at the best score exactly, nothing is detected.
    const auto at_threshold = gregory_loredo::characterize(observations, 300.0, 1200.0, 0.005, *result->log_odds);
    // The score has to exceed the threshold, not just reach it.
    EXPECT_TRUE(at_threshold->is_stable);
}

TEST(QuasiPeriodicGP, DetectionFloorsAndSubsample) {
    // Fewer points and five times the default noise; the period may be off by one percent.
    const auto observations = tumbler(120, 7200.0, 600.0, 0.05);
    const auto result = quasi_periodic_gp::characterize(observations, 300.0, 1200.0, 0.01, 5.0);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->is_stable);
    EXPECT_NEAR(seconds(*result), 600.0, 6.0);
    EXPECT_GT(*result->log_odds, 5.0);

    // Nine points are too few for this method, and the result is the same as for too few points in
    // the Gregory-Loredo test.
    const std::vector<Observation> nine(observations.begin(), observations.begin() + 9);
    EXPECT_EQ(*quasi_periodic_gp::characterize(nine, 300.0, 1200.0, 0.01, 5.0),
              (signatures::AttitudeCharacterization{true, std::nullopt, 0.0}));
    // Crossed bounds leave the grid empty, hence the minus infinity.
    const auto crossed = quasi_periodic_gp::characterize(observations, 1200.0, 300.0, 0.01, 5.0);
    EXPECT_EQ(*crossed->log_odds, -std::numeric_limits<double>::infinity());

    // More than 600 points: the same 600, in time order, on every call.
    LightCurve big;
    for (int i = 0; i < 1000; ++i) {
        big.times.push_back(i);
        big.magnitudes.push_back(i * 0.5);
    }
    // The times rise with the index, so a sorted result means that the chosen points kept their
    // order.
    const LightCurve a = quasi_periodic_gp::subsample_light_curve(big);
    EXPECT_EQ(a.times.size(), 600u);
    EXPECT_TRUE(std::is_sorted(a.times.begin(), a.times.end()));
    EXPECT_EQ(quasi_periodic_gp::subsample_light_curve(big).times, a.times);

    // One peak gets 800 refinement periods; five get 160 each; a window cut at the bounds.
    EXPECT_EQ(quasi_periodic_gp::refinement_periods({600.0}, 300.0, 1200.0, 0.01, 7200.0).size(), 800u);
    // The 800 periods are shared among the peaks, 5 × 160 = 800, so the refinement does not grow
    // with the number of peaks.
    EXPECT_EQ(quasi_periodic_gp::refinement_periods({400.0, 500.0, 600.0, 700.0, 800.0}, 300.0, 1200.0, 0.01, 7200.0)
                  .size(),
              800u);
    // The peak lies on the lower bound, so the part of its window below 300 is cut off and the
    // first period is the bound itself.
    const auto cut = quasi_periodic_gp::refinement_periods({300.0}, 300.0, 1200.0, 0.01, 7200.0);
    EXPECT_EQ(cut.front(), 300.0);
}

}  // namespace test_bodies_periodicity
}  // namespace
}  // namespace velunor::bodies::periodicity
