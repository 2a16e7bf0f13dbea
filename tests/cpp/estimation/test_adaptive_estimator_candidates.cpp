// The recovery candidates of the adaptive estimator: the strategy labels, the acceptance of a
// solved batch fit, the plausibility distance against its closed form and its vetoes, a plain
// batch candidate against the two-body truth, a maneuver candidate after a burn under its Δv
// ceiling, outlier rejection of the warm strategies, and the replay through a fresh filter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "estimation/kalman/recovery_candidates.hpp"
#include "frames_fixtures.hpp"
#include "filter_scenario.hpp"

namespace velunor::estimation {
namespace {
namespace test_adaptive_estimator_candidates {

using namespace filter_scenario;
namespace rc = recovery_candidates;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class RecoveryCandidates : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(testing::load_fixture_tables()); }
};

TEST(RecoveryStrategyLabels, CodesLabelsAndKinds) {
    struct Case {
        RecoveryStrategy strategy;
        const char* label;
        bool maneuver;
        bool warm;
    };
    for (const Case& c : {Case{RecoveryStrategy::Bls, "bls", false, true},
                          Case{RecoveryStrategy::Maneuver, "maneuver", true, true},
                          Case{RecoveryStrategy::ColdBls, "cold-bls", false, false},
                          Case{RecoveryStrategy::ColdManeuver, "cold-maneuver", true, false}}) {
        EXPECT_STREQ(rc::strategy_label(c.strategy), c.label);
        EXPECT_EQ(rc::is_maneuver(c.strategy), c.maneuver) << c.label;
        EXPECT_EQ(rc::is_warm(c.strategy), c.warm) << c.label;
    }
}

TEST(RecoveryFitAcceptance, TerminationRmsAndDeltaVCeiling) {
    using R = BLSTerminationReason;
    struct Case {
        std::optional<R> reason;
        std::optional<double> rms;
        RecoveryStrategy strategy;
        std::optional<double> dv;  // magnitude along x
        double ceiling;
        bool expected;
    };
    const Case cases[] = {
        {R::Converged, std::nullopt, RecoveryStrategy::Bls, std::nullopt, 0.5, true},
        {R::IterationLimit, 10.0, RecoveryStrategy::Bls, std::nullopt, 0.5, true},
        {R::IterationLimit, 10.5, RecoveryStrategy::Bls, std::nullopt, 0.5, false},
        {R::IterationLimit, std::nullopt, RecoveryStrategy::ColdBls, std::nullopt, 0.5, false},
        {R::IterationLimit, kNaN, RecoveryStrategy::ColdBls, std::nullopt, 0.5, false},
        {R::DampingExhausted, 1.0, RecoveryStrategy::Bls, std::nullopt, 0.5, false},
        {R::Stalled, 1.0, RecoveryStrategy::Bls, std::nullopt, 0.5, false},
        {std::nullopt, 1.0, RecoveryStrategy::Bls, std::nullopt, 0.5, false},
        // Maneuver fits need a finite Δv within the ceiling; plain fits ignore both.
        {R::Converged, std::nullopt, RecoveryStrategy::Maneuver, std::nullopt, 1e9, false},
        {R::Converged, std::nullopt, RecoveryStrategy::ColdManeuver, 0.0, 0.0, true},
        {R::Converged, std::nullopt, RecoveryStrategy::Maneuver, 1e-9, 0.0, false},
        {R::Converged, std::nullopt, RecoveryStrategy::Maneuver, 0.5, 0.5, true},
        {R::Converged, std::nullopt, RecoveryStrategy::Maneuver, 0.3, kNaN, false},
        {R::Converged, std::nullopt, RecoveryStrategy::Maneuver, kNaN, 1e9, false},
        {R::Converged, std::nullopt, RecoveryStrategy::Maneuver, std::numeric_limits<double>::infinity(),
         std::numeric_limits<double>::infinity(), false},
        {R::Converged, std::nullopt, RecoveryStrategy::Bls, 7.0, 0.0, true},
    };
    int row = 0;
    for (const Case& c : cases) {
        BatchLeastSquares fit;
        fit.termination_reason = c.reason;
        fit.weighted_rms = c.rms;
        if (c.dv) fit.delta_v = CartesianVector{{*c.dv, 0.0, 0.0}};
        EXPECT_EQ(rc::fit_acceptable(fit, c.strategy, c.ceiling), c.expected) << "row " << row;
        ++row;
    }
}

TEST(RecoveryStateVector, PositionVelocityOrMissingVelocity) {
    const auto v = rc::cartesian_state_vector(teme(0.0, {{1, 2, 3}}, {{4, 5, 6}})).value();
    EXPECT_EQ(v, (std::array<double, 6>{1, 2, 3, 4, 5, 6}));
    CartesianState no_velocity = teme(0.0, {{1, 2, 3}}, {{0, 0, 0}});
    no_velocity.velocity.reset();
    EXPECT_EQ(rc::cartesian_state_vector(no_velocity).error(), "state missing velocity");
}

TEST_F(RecoveryCandidates, PlausibilityDistanceClosedFormAndVetoes) {
    // Both at one epoch with diagonal TEME covariances: d² = Σ dᵢ² / (σ²_ref,i + σ²_cand,i).
    Satellite reference = two_body(teme(0.0, {{7000.0, 100.0, 50.0}}, {{0.1, 7.4, 1.0}}));
    reference.covariance = teme_diagonal(1.0, 1e-6);
    Satellite candidate = two_body(teme(0.0, {{7000.3, 99.6, 50.0}}, {{0.1, 7.4, 1.002}}));
    candidate.covariance = teme_diagonal(0.25, 3e-6);
    const double expected = (0.09 + 0.16) / 1.25 + 0.002 * 0.002 / 4e-6;
    EXPECT_NEAR(rc::plausibility_distance(reference, candidate).value(), expected, 1e-9 * expected);

    // The same states give zero, however different the covariances.
    Satellite same = reference;
    same.covariance = teme_diagonal(9.0, 1e-2);
    EXPECT_EQ(rc::plausibility_distance(reference, same).value(), 0.0);

    // A covariance with parameter rows is read through its leading 6 × 6 block.
    Satellite wide = candidate;
    wide.covariance = teme_diagonal(0.25, 3e-6, 8);
    EXPECT_NEAR(rc::plausibility_distance(reference, wide).value(), expected, 1e-9 * expected);

    // The vetoes, in the order they are checked.
    Satellite bare_reference = reference;
    bare_reference.covariance.reset();
    Satellite bare_candidate = candidate;
    bare_candidate.covariance.reset();
    EXPECT_EQ(rc::plausibility_distance(Satellite{}, bare_candidate).error(), "reference missing cartesian state");
    EXPECT_EQ(rc::plausibility_distance(bare_reference, Satellite{}).error(), "reference missing covariance");
    EXPECT_EQ(rc::plausibility_distance(reference, Satellite{}).error(), "candidate missing cartesian state");
    EXPECT_EQ(rc::plausibility_distance(reference, bare_candidate).error(), "candidate missing covariance");
    Satellite small = candidate;
    small.covariance = teme_diagonal(0.25, 0.0, 3);
    EXPECT_FALSE(rc::plausibility_distance(reference, small).ok());
    Satellite singular = candidate;
    singular.covariance = teme_diagonal(0.0, 0.0);
    Satellite singular_reference = reference;
    singular_reference.covariance = teme_diagonal(0.0, 0.0);
    EXPECT_EQ(rc::plausibility_distance(singular_reference, singular).error(),
              "non-positive-definite combined covariance in plausibility gate");
    Satellite nan_candidate = candidate;
    nan_candidate.covariance = teme_diagonal(kNaN, 1e-6);
    EXPECT_FALSE(rc::plausibility_distance(reference, nan_candidate).ok());
}

TEST_F(RecoveryCandidates, PlainBatchCandidateAndItsReplay) {
    const std::vector<Observation> arc = observe(truth(), every(60.0, 120.0, 12));
    const Satellite reference = offset_a_priori();
    const auto candidate = rc::fit_recovery_candidate(reference, RecoveryStrategy::Bls, arc, 0.5);
    ASSERT_TRUE(candidate.has_value());
    ASSERT_TRUE(candidate->covariance.has_value());
    EXPECT_EQ(candidate->covariance->dimension(), 6u);
    // Noise-free data: the fitted state lies on the truth to metres.
    Satellite t = truth();
    const auto fitted = candidate->state_at_epoch(candidate->cartesian_state->epoch, ReferenceFrame::TEME).value();
    const auto expected = t.get_state_at_epoch(candidate->cartesian_state->epoch, ReferenceFrame::TEME).value();
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(fitted.position.inner[i], expected.position.inner[i], 5e-3);
    // Plain strategies ignore the Δv ceiling.
    EXPECT_TRUE(rc::fit_recovery_candidate(reference, RecoveryStrategy::ColdBls, arc, kNaN).has_value());
    // Too few observations to fit: no candidate, no error.
    EXPECT_FALSE(rc::fit_recovery_candidate(reference, RecoveryStrategy::Bls, {}, 0.5).has_value());

    // The replay takes the template's tuning and counts the gate's accepts.
    UnscentedKalmanFilter current = unscented_kalman_filter::create({}, reference).value();
    current.core.innovation_gate_chi_squared = 30.0;
    current.core.smoothing_lag = time::TimeSpan::from_seconds(600.0);
    current.core.robust_huber_threshold = 3.0;
    current.core.process_noise_scale = 7.0;
    current.core.escalation_window = {true, true};
    current.core.escalation_rung = 2;
    current.sigma_parameters = SigmaPointParameters{0.5, 2.0, 0.0};
    const auto later = observe(truth(), every(1500.0, 60.0, 8), "later-");
    rc::Replay replay = rc::replay_candidate(current, *candidate, later);
    EXPECT_EQ(replay.accepted, 8u);
    EXPECT_EQ(replay.filter.core.steps.size(), 8u);
    EXPECT_EQ(replay.filter.core.innovation_gate_chi_squared, 30.0);
    EXPECT_EQ(replay.filter.core.smoothing_lag, current.core.smoothing_lag);
    EXPECT_EQ(replay.filter.core.robust_huber_threshold, 3.0);
    EXPECT_EQ(replay.filter.core.process_noise_scale, 1.0);
    EXPECT_EQ(replay.filter.sigma_parameters.alpha, 0.5);
    EXPECT_EQ(replay.filter.core.a_priori.cartesian_state, candidate->cartesian_state);

    // A gate that refuses everything accepts nothing; an empty list leaves a filter without state;
    // observations that cannot be processed are skipped.
    current.core.innovation_gate_chi_squared = -1.0;
    EXPECT_EQ(rc::replay_candidate(current, *candidate, later).accepted, 0u);
    const rc::Replay empty = rc::replay_candidate(current, *candidate, {});
    EXPECT_EQ(empty.accepted, 0u);
    EXPECT_FALSE(empty.filter.core.current_state.has_value());
    EXPECT_TRUE(empty.filter.core.escalation_window.empty());
    EXPECT_EQ(empty.filter.core.escalation_rung, 0u);
    EXPECT_EQ(empty.filter.core.innovation_gate_escalation, current.core.innovation_gate_escalation);
    std::vector<Observation> broken = later;
    for (auto& o : broken) o.topocentric_state.elements.range = kNaN;
    current.core.innovation_gate_chi_squared.reset();
    const rc::Replay failed = rc::replay_candidate(current, *candidate, broken);
    EXPECT_EQ(failed.accepted, 0u);
}

// Position [km] of a candidate at its own epoch minus the state of `truth` there.
double position_error(const Satellite& candidate, Satellite truth) {
    const auto t = candidate.cartesian_state->epoch;
    const auto fitted = candidate.state_at_epoch(t, ReferenceFrame::TEME).value();
    const auto expected = truth.get_state_at_epoch(t, ReferenceFrame::TEME).value();
    double sum = 0.0;
    for (std::size_t i = 0; i < 3; ++i) {
        const double d = fitted.position.inner[i] - expected.position.inner[i];
        sum += d * d;
    }
    return std::sqrt(sum);
}

TEST_F(RecoveryCandidates, ManeuverCandidateAfterABurnUnderItsCeiling) {
    // 2.2 m/s at 1500 s after the reference's epoch, observed from 1800 s on for an hour: the
    // maneuver fit finds the burn in the three quarters of a revolution before the arc and follows
    // the burned orbit; a ceiling below the burn refuses the candidate.
    const CartesianVector dv{{0.0, 0.002, 0.001}};
    const Satellite burned = after_burn(1500.0, dv);
    const std::vector<Observation> arc = observe(burned, every(1800.0, 120.0, 30), "after-");
    Satellite reference = truth();
    reference.covariance = teme_diagonal(1.0, 1e-6);
    for (const RecoveryStrategy strategy : {RecoveryStrategy::Maneuver, RecoveryStrategy::ColdManeuver}) {
        const auto candidate = rc::fit_recovery_candidate(reference, strategy, arc, 0.01);
        ASSERT_TRUE(candidate.has_value()) << rc::strategy_label(strategy);
        ASSERT_TRUE(candidate->covariance.has_value());
        EXPECT_LT(position_error(*candidate, burned), 0.005) << rc::strategy_label(strategy);
        EXPECT_FALSE(rc::fit_recovery_candidate(reference, strategy, arc, 1e-3).has_value());
        EXPECT_FALSE(rc::fit_recovery_candidate(reference, strategy, arc, kNaN).has_value());
    }
}

TEST_F(RecoveryCandidates, WarmStrategiesRejectAnOutlierColdOnesKeepIt) {
    std::vector<Observation> arc = observe(truth(), every(60.0, 120.0, 12));
    arc[5].topocentric_state.elements.range = *arc[5].topocentric_state.elements.range + 5.0;  // 5 km off
    const Satellite reference = offset_a_priori();
    const auto warm = rc::fit_recovery_candidate(reference, RecoveryStrategy::Bls, arc, 0.5);
    ASSERT_TRUE(warm.has_value());
    const double warm_error = position_error(*warm, truth());
    EXPECT_LT(warm_error, 0.005);
    // The cold fit keeps the outlier: no candidate (as here, the fit is refused), or a worse one.
    const auto cold = rc::fit_recovery_candidate(reference, RecoveryStrategy::ColdBls, arc, 0.5);
    EXPECT_TRUE(!cold || position_error(*cold, truth()) > 10.0 * warm_error);
}

TEST_F(RecoveryCandidates, PlausibilityCarriesTheReferenceToTheCandidateEpoch) {
    // The reference at 0 s; a candidate that is the reference's own state at 1800 s lies at d² = 0
    // however its covariance is set, and moving it by 1 km along x costs what the covariance there
    // says.
    Satellite reference = two_body(teme(0.0, {{7000.0, 100.0, 50.0}}, {{0.1, 7.4, 1.0}}));
    reference.covariance = teme_diagonal(1e-2, 1e-8);
    Satellite copy = reference;
    const CartesianState later = copy.get_state_at_epoch(at(1800.0), ReferenceFrame::TEME).value();
    Satellite on_track = two_body(later);
    on_track.covariance = teme_diagonal(1e-2, 1e-8);
    EXPECT_NEAR(rc::plausibility_distance(reference, on_track).value(), 0.0, 1e-12);
    CartesianState moved = later;
    moved.position.inner[0] += 1.0;
    Satellite off_track = two_body(moved);
    off_track.covariance = teme_diagonal(1e-2, 1e-8);
    const double d2 = rc::plausibility_distance(reference, off_track).value();
    // Not the 1 / (0.01 + 0.01) = 50 of two covariances at one epoch: the reference's has grown
    // along the track over half an hour, so the distance is smaller, but still far outside.
    EXPECT_LT(d2, 50.0);
    EXPECT_GT(d2, 1.0);
}

}  // namespace test_adaptive_estimator_candidates
}  // namespace
}  // namespace velunor::estimation
