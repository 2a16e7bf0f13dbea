// The adaptive orbit estimator on a two-body satellite: construction, the mode table under a gate
// that refuses everything (cold re-fits and their budget, inflations, escalation, heavy searches
// and their stride), promotion back to Nominal, the trigger-span test, recovery of an unmodelled
// Δv by an adopted batch candidate, and the back-propagation closure memo.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include <tbb/global_control.h>

#include "estimation/satellite/residuals.hpp"
#include "estimation/kalman/adaptive_estimator.hpp"
#include "frames_fixtures.hpp"
#include "filter_scenario.hpp"

namespace velunor::estimation {
namespace {
namespace test_adaptive_estimator {

using namespace filter_scenario;
namespace ae = adaptive_estimator;
namespace ukf = unscented_kalman_filter;
using Mode = EstimationFilterMode;

class AdaptiveEstimator : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(testing::load_fixture_tables()); }
};

TEST_F(AdaptiveEstimator, ConstructionDefaultsAndRefusal) {
    Satellite bare = truth();
    const AdaptiveOrbitEstimator e = ae::create(bare, observe(truth(), every(-300.0, 60.0, 3))).value();
    ASSERT_TRUE(e.a_priori.covariance.has_value());
    EXPECT_EQ(*e.a_priori.covariance, teme_diagonal(0.25, 2.5e-9));
    EXPECT_FALSE(bare.covariance.has_value());
    EXPECT_FALSE(e.filter.core.innovation_gate_escalation.has_value());
    EXPECT_FALSE(e.filter.core.innovation_gate_chi_squared.has_value());
    EXPECT_EQ(e.filter.core.smoothing_lag, (time::TimeSpan{5, 0}));
    EXPECT_EQ(e.a_priori_observations.size(), 3u);
    EXPECT_EQ(e.mode, Mode::Nominal);
    EXPECT_FALSE(ae::epoch(e).has_value());
    EXPECT_FALSE(ae::last_step(e).has_value());
    EXPECT_EQ(ae::current_estimate(e).error(), "filter has not been run");
    // Before any observation the a priori stands in for back-propagation.
    const auto residuals = ae::back_propagation_residuals(e).value();
    const auto direct = bodies::satellite::get_residuals(e.a_priori, e.a_priori_observations).value();
    ASSERT_EQ(residuals.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(residuals[i].cross_line_of_sight, direct[i].cross_line_of_sight);
    EXPECT_EQ(ae::create(Satellite{}, {}).error(),
              "a_priori must have a cartesian_state to initialize the Kalman filter");
    const AdaptiveOrbitEstimator empty = ae::create(bare, {}).value();
    EXPECT_EQ(ae::back_propagation_clos_rms(empty).value(), std::nullopt);
}

TEST_F(AdaptiveEstimator, WithoutGateEverythingIsAcceptedAndConvergesAtTheSixth) {
    AdaptiveOrbitEstimator e = ae::create(offset_a_priori(), {}).value();
    const auto arc = observe(truth(), every(60.0, 60.0, 7));
    for (std::size_t k = 0; k < arc.size(); ++k) {
        EXPECT_TRUE(ae::process_observation(e, arc[k]).value());
        EXPECT_EQ(e.has_converged, k >= 5) << k;
        EXPECT_EQ(e.incoming_seen.size(), k >= 5 ? 0u : k + 1) << k;
    }
    EXPECT_EQ(e.mode, Mode::Nominal);
    EXPECT_TRUE(e.rejected_buffer.empty());
    EXPECT_EQ(e.accepted_count, 7u);
    EXPECT_EQ(ae::epoch(e), arc.back().topocentric_state.epoch);
    EXPECT_EQ(ae::last_step(e)->observation_id, arc.back().id);
    // A filter failure (an epoch the time tables cannot place) is returned and moves no counter.
    Observation broken = arc.back();
    broken.topocentric_state.epoch = ModifiedJulianDate{30000, 0, time::TimeSystem::UT1};
    broken.topocentric_state.origin_state.epoch = broken.topocentric_state.epoch;
    const auto failed = ae::process_observation(e, broken);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), ukf::process_observation(e.filter, broken).error());
    EXPECT_EQ(e.accepted_count, 7u);
    EXPECT_EQ(e.consecutive_rejections, 0u);
}

// Cold, every observation refused: nothing until the trigger; the 5th rejection finds too few
// observations seen; the 6th makes the first re-fit (its candidate recovers nothing under this
// gate); the second waits for six more entries; then the budget is spent and the next trigger
// fails. Accepted observations promote back to Nominal.
TEST_F(AdaptiveEstimator, ColdModeTableUnderAGateRefusingAll) {
    AdaptiveOrbitEstimator e = ae::create(offset_a_priori(), observe(truth(), every(-660.0, 60.0, 6), "past-")).value();
    ae::set_innovation_gate_chi_squared(e, -1.0);
    const auto arc = observe(truth(), every(60.0, 60.0, 16));
    struct Row {
        Mode mode;
        std::uint64_t refits;
    };
    const Row rows[] = {{Mode::Nominal, 0},    {Mode::Nominal, 0},    {Mode::Nominal, 0},    {Mode::Nominal, 0},
                        {Mode::Recovering, 0}, {Mode::Recovering, 1}, {Mode::Recovering, 1}, {Mode::Recovering, 1},
                        {Mode::Recovering, 1}, {Mode::Recovering, 1}, {Mode::Recovering, 1}, {Mode::Recovering, 2},
                        {Mode::Failing, 2}};
    for (std::size_t k = 0; k < std::size(rows); ++k) {
        EXPECT_FALSE(ae::process_observation(e, arc[k]).value()) << k;
        EXPECT_EQ(e.mode, rows[k].mode) << k;
        EXPECT_EQ(e.cold_refit_count, rows[k].refits) << k;
        EXPECT_EQ(e.consecutive_rejections, k + 1);
    }
    EXPECT_FALSE(e.has_converged);
    EXPECT_FALSE(e.last_recovery_strategy.has_value());
    EXPECT_EQ(e.incoming_len_at_last_cold_refit, 12u);
    EXPECT_EQ(e.rejected_buffer.size(), 13u);
    EXPECT_EQ(e.rejection_run_start, arc[0].topocentric_state.epoch);

    ae::set_innovation_gate_chi_squared(e, std::nullopt);
    EXPECT_TRUE(ae::process_observation(e, arc[13]).value());
    EXPECT_TRUE(ae::process_observation(e, arc[14]).value());
    EXPECT_EQ(e.mode, Mode::Failing);
    EXPECT_EQ(e.rejected_buffer.size(), 13u);
    EXPECT_TRUE(ae::process_observation(e, arc[15]).value());
    EXPECT_EQ(e.mode, Mode::Nominal);
    EXPECT_TRUE(e.rejected_buffer.empty());
    EXPECT_EQ(e.consecutive_rejections, 0u);
    EXPECT_FALSE(e.rejection_run_start.has_value());
}

// Warm, every observation refused: a Nominal snapshot at the run's first rejection, one inflation
// at the trigger, one per rejection while Recovering, escalation with a heavy search at trigger +
// escalation, then the Failing inflation budget and a heavy search every fifth rejection.
TEST_F(AdaptiveEstimator, WarmModeTableUnderAGateRefusingAll) {
    AdaptiveOrbitEstimator e = ae::create(offset_a_priori(), {}).value();
    const auto arc = observe(truth(), every(60.0, 60.0, 22));
    for (std::size_t k = 0; k < 6; ++k) ASSERT_TRUE(ae::process_observation(e, arc[k]).value());
    ASSERT_TRUE(e.has_converged);
    ae::set_innovation_gate_chi_squared(e, -1.0);
    e.maximum_failing_inflations = 3;
    for (std::size_t k = 6; k < 22; ++k) {
        const std::uint64_t before_inflations = e.failing_inflations_used;
        const Mode before = e.mode;
        EXPECT_FALSE(ae::process_observation(e, arc[k]).value());
        const std::uint64_t run = k - 5;
        const auto& step = e.filter.core.steps.back();
        const double ratio = e.filter.core.current_state->covariance(0, 0) / step.pre_fit_state.covariance(0, 0);
        if (run < 5) {
            EXPECT_EQ(e.mode, Mode::Nominal) << run;
            EXPECT_EQ(ratio, 1.0) << run;
        } else if (run < 10) {
            EXPECT_EQ(e.mode, Mode::Recovering) << run;
            EXPECT_NEAR(ratio, 4.0, 1e-12) << run;
        } else {
            EXPECT_EQ(e.mode, Mode::Failing) << run;
            // The escalating rejection still inflates in Recovering before the mode changes.
            const bool inflated = before == Mode::Recovering || before_inflations < 3;
            EXPECT_NEAR(ratio, inflated ? 4.0 : 1.0, 1e-12) << run;
            EXPECT_EQ(e.failing_inflations_used, before == Mode::Failing ? std::min<std::uint64_t>(run - 10, 3) : 0)
                << run;
            // Heavy searches at the 10th, 15th and 20th rejection.
            EXPECT_EQ(e.last_heavy_attempt, arc[5 + 10 + (run - 10) / 5 * 5].topocentric_state.epoch) << run;
            EXPECT_EQ(e.rejections_since_heavy, (run - 10) % 5) << run;
        }
        EXPECT_TRUE(e.last_nominal_estimate.has_value());
    }
    // No candidate can recover an observation under this gate.
    EXPECT_FALSE(e.last_recovery_strategy.has_value());
    EXPECT_EQ(e.rejected_buffer.size(), 16u);
    // The snapshot is the estimate at the run's first rejection (filter epoch of arc[6]).
    EXPECT_EQ(e.last_nominal_estimate->cartesian_state->epoch, arc[6].topocentric_state.epoch);
}

// Both buffers keep the 100 most recent observations: cold, the seen list; warm, the rejected one.
TEST_F(AdaptiveEstimator, BuffersKeepTheHundredMostRecent) {
    const auto arc = observe(truth(), every(60.0, 10.0, 112));
    AdaptiveOrbitEstimator cold = ae::create(offset_a_priori(), {}).value();
    ae::set_innovation_gate_chi_squared(cold, -1.0);
    cold.recovery_trigger = 1000;  // no recovery: only the buffers are under test
    for (std::size_t k = 0; k < 105; ++k) ASSERT_TRUE(ae::process_observation(cold, arc[k]).ok());
    ASSERT_EQ(cold.incoming_seen.size(), 100u);
    EXPECT_EQ(cold.incoming_seen.front().id, arc[5].id);
    EXPECT_EQ(cold.incoming_seen.back().id, arc[104].id);
    ASSERT_EQ(cold.rejected_buffer.size(), 100u);
    EXPECT_EQ(cold.rejected_buffer.front().id, arc[5].id);

    AdaptiveOrbitEstimator warm = ae::create(offset_a_priori(), {}).value();
    for (std::size_t k = 0; k < 6; ++k) ASSERT_TRUE(ae::process_observation(warm, arc[k]).value());
    ae::set_innovation_gate_chi_squared(warm, -1.0);
    warm.recovery_trigger = 1000;
    for (std::size_t k = 6; k < 112; ++k) ASSERT_FALSE(ae::process_observation(warm, arc[k]).value());
    EXPECT_TRUE(warm.incoming_seen.empty());
    ASSERT_EQ(warm.rejected_buffer.size(), 100u);
    EXPECT_EQ(warm.rejected_buffer.front().id, arc[12].id);
    EXPECT_EQ(warm.consecutive_rejections, 106u);
    EXPECT_EQ(warm.mode, Mode::Nominal);
}

TEST_F(AdaptiveEstimator, TriggerSpanTest) {
    const time::TimeSpan minute = time::TimeSpan::from_seconds(60.0);
    const time::TimeSpan zero{};
    const time::TimeSpan negative{-1, 0};
    const auto t0 = at(0.0);
    // An epoch whose difference from a UTC one needs UT1 far outside the tables cannot be formed.
    const time::ModifiedJulianDate unreachable{30000, 0, time::TimeSystem::UT1};
    struct Case {
        time::TimeSpan span;
        std::optional<time::ModifiedJulianDate> reference;
        time::ModifiedJulianDate epoch;
        bool missing;
        bool expected;
    };
    const Case cases[] = {
        {zero, std::nullopt, t0, false, true},
        {negative, std::nullopt, t0, false, true},
        {minute, std::nullopt, t0, false, false},
        {minute, std::nullopt, t0, true, true},
        {minute, t0, at(59.999), false, false},
        {minute, t0, at(60.0), false, true},
        {minute, t0, unreachable, true, false},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        EXPECT_EQ(ae::span_reached(c.span, c.reference, c.epoch, c.missing), c.expected) << k;
    }
    EXPECT_EQ(ae::span_seconds(time::TimeSpan{1, 500'000'000}), 86400.5);

    // A run triggers only once it covers the span; an accept ends the run and its start.
    AdaptiveOrbitEstimator e = ae::create(offset_a_priori(), {}).value();
    const auto arc = observe(truth(), every(60.0, 60.0, 12));
    for (std::size_t k = 0; k < 6; ++k) ASSERT_TRUE(ae::process_observation(e, arc[k]).value());
    ae::set_innovation_gate_chi_squared(e, -1.0);
    e.recovery_trigger = 1;
    e.minimum_trigger_span = time::TimeSpan::from_seconds(180.0);
    for (std::size_t k = 6; k < 9; ++k) {
        EXPECT_FALSE(ae::process_observation(e, arc[k]).value());
        EXPECT_EQ(e.mode, Mode::Nominal) << k;
    }
    EXPECT_FALSE(ae::process_observation(e, arc[9]).value());
    EXPECT_EQ(e.mode, Mode::Recovering);
}

// A 11 m/s burn the filter does not model: the gate locks it out; the heavy search fits the
// buffered post-burn observations. Under the default plausibility gate the plain candidate is
// vetoed against the pre-burn snapshot and nothing is adopted; with the gate opened it is adopted
// as "bls" and the estimator tracks the new orbit.
TEST_F(AdaptiveEstimator, UnmodelledBurnRecoveredByAnAdoptedCandidate) {
    const auto before = observe(truth(), every(60.0, 60.0, 6), "pre-");
    const Satellite burned = after_burn(390.0, {{0.0, 0.01, 0.005}});
    const auto after = observe(burned, every(420.0, 60.0, 14), "post-");
    for (const double gate : {100.0, 1e12}) {
        AdaptiveOrbitEstimator e = ae::create(offset_a_priori(), {}).value();
        for (const auto& o : before) ASSERT_TRUE(ae::process_observation(e, o).value());
        ae::set_innovation_gate_chi_squared(e, 16.27);
        e.inflation_factor = 1.0;  // the cheap tier alone cannot widen the gate here
        e.plausibility_gate = gate;
        // Only the plain candidate is under test: a maneuver fit would need a Δv of exactly zero.
        e.maximum_candidate_delta_v = 0.0;
        std::size_t k = 0;
        for (; k < 10; ++k) EXPECT_FALSE(ae::process_observation(e, after[k]).value()) << k;
        if (gate == 100.0) {
            EXPECT_EQ(e.mode, Mode::Failing);
            EXPECT_FALSE(e.last_recovery_strategy.has_value());
            EXPECT_EQ(e.rejected_buffer.size(), 10u);
            continue;
        }
        ASSERT_EQ(e.last_recovery_strategy, RecoveryStrategy::Bls);
        EXPECT_EQ(e.mode, Mode::Recovering);
        EXPECT_GE(e.last_recovery_observations_recovered, 8u);
        EXPECT_TRUE(e.rejected_buffer.empty());
        EXPECT_EQ(e.consecutive_rejections, 0u);
        for (; k < 13; ++k) EXPECT_TRUE(ae::process_observation(e, after[k]).value()) << k;
        EXPECT_EQ(e.mode, Mode::Nominal);
        const auto estimate = ae::current_estimate(e).value();
        Satellite t = burned;
        const auto expected = t.get_state_at_epoch(estimate.cartesian_state->epoch, ReferenceFrame::TEME).value();
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(estimate.cartesian_state->position.inner[i], expected.position.inner[i], 0.02) << i;
        }
    }
}

// The same run, heavy search and adoption included, is bit-identical on one worker and on all.
TEST_F(AdaptiveEstimator, SameResultOnOneThreadAndOnAll) {
    const auto before = observe(truth(), every(60.0, 60.0, 6), "pre-");
    const auto after = observe(after_burn(390.0, {{0.0, 0.01, 0.005}}), every(420.0, 60.0, 13), "post-");
    const auto run = [&] {
        AdaptiveOrbitEstimator e = ae::create(offset_a_priori(), {}).value();
        for (const auto& o : before) EXPECT_TRUE(ae::process_observation(e, o).ok());
        ae::set_innovation_gate_chi_squared(e, 16.27);
        e.inflation_factor = 1.0;
        e.plausibility_gate = 1e12;
        for (const auto& o : after) EXPECT_TRUE(ae::process_observation(e, o).ok());
        EXPECT_EQ(e.last_recovery_strategy, RecoveryStrategy::Bls);
        return std::pair{*e.filter.core.current_state, e.last_recovery_observations_recovered};
    };
    const auto all = run();
    const auto one = [&] {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
        return run();
    }();
    EXPECT_EQ(one.first.state_vector, all.first.state_vector);
    EXPECT_EQ(one.first.covariance, all.first.covariance);
    EXPECT_EQ(one.second, all.second);
}

// The closure memo is keyed by the filter epoch and the filter revision: a second observation at
// the same epoch, an inflation or an adoption all give a fresh value.
TEST_F(AdaptiveEstimator, ClosureMemoFollowsEveryFilterChange) {
    AdaptiveOrbitEstimator e =
        ae::create(offset_a_priori(), observe(truth(), every(-600.0, 120.0, 5), "past-")).value();
    const auto fresh = [&] {
        const auto residuals = ae::back_propagation_residuals(e).value();
        double sum = 0.0;
        for (const auto& r : residuals) sum += *r.cross_line_of_sight * *r.cross_line_of_sight;
        return std::sqrt(sum / static_cast<double>(residuals.size()));
    };
    const double seeded = ae::back_propagation_clos_rms(e).value().value();
    EXPECT_EQ(seeded, fresh());
    auto arc = observe(truth(), every(60.0, 60.0, 1));
    ASSERT_TRUE(ae::process_observation(e, arc[0]).value());
    const double first = ae::back_propagation_clos_rms(e).value().value();
    EXPECT_EQ(first, fresh());
    EXPECT_EQ(ae::back_propagation_clos_rms(e).value(), first);  // read again: the memo answers
    ASSERT_TRUE(e.back_propagation_cache.entry.has_value());
    const std::uint64_t revision = e.back_propagation_cache.entry->revision;

    // A second observation at the same epoch moves the estimate but not the epoch.
    Observation again = arc[0];
    again.id = "again";
    *again.topocentric_state.elements.range += 0.05;
    ASSERT_TRUE(ae::process_observation(e, again).value());
    ASSERT_EQ(ae::epoch(e), arc[0].topocentric_state.epoch);
    const double second = ae::back_propagation_clos_rms(e).value().value();
    EXPECT_NE(second, first);
    EXPECT_EQ(second, fresh());
    EXPECT_GT(e.back_propagation_cache.entry->revision, revision);

    // An inflation and an adoption each invalidate the entry.
    std::uint64_t current = e.back_propagation_cache.entry->revision;
    ASSERT_TRUE(ae::inflate_covariance(e));
    (void)ae::back_propagation_clos_rms(e);
    EXPECT_GT(e.back_propagation_cache.entry->revision, current);
    current = e.back_propagation_cache.entry->revision;
    UnscentedKalmanFilter replacement = e.filter;
    ae::adopt_candidate(e, std::move(replacement));
    (void)ae::back_propagation_clos_rms(e);
    EXPECT_GT(e.back_propagation_cache.entry->revision, current);
    // The tuning setters empty the memo; the gate setter keeps it.
    ae::set_innovation_gate_chi_squared(e, 30.0);
    EXPECT_TRUE(e.back_propagation_cache.entry.has_value());
    ae::set_smoothing_lag(e, time::TimeSpan{});
    EXPECT_FALSE(e.back_propagation_cache.entry.has_value());
}

TEST_F(AdaptiveEstimator, InflationRefusedByItsCeilings) {
    AdaptiveOrbitEstimator e = ae::create(offset_a_priori(), {}).value();
    EXPECT_FALSE(ae::inflate_covariance(e));  // no covariance yet
    ASSERT_TRUE(ae::process_observation(e, observe(truth(), {60.0})[0]).ok());
    const FilterMatrix before = e.filter.core.current_state->covariance;
    for (const double factor : {0.5, std::nan(""), 1e30}) {
        e.inflation_factor = factor;
        EXPECT_FALSE(ae::inflate_covariance(e)) << factor;
        EXPECT_EQ(e.filter.core.current_state->covariance, before);
    }
    e.inflation_factor = 2.0;
    EXPECT_TRUE(ae::inflate_covariance(e));
    EXPECT_EQ(e.filter.core.current_state->covariance, 2.0 * before);
    EXPECT_EQ(e.filter.core.steps.back().post_fit_state.covariance, 2.0 * before);
}

}  // namespace test_adaptive_estimator
}  // namespace
}  // namespace velunor::estimation
