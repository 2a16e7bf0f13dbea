// The per-observation driver of the sequential filters and its bookkeeping: seeding, the order of
// the step's effects, the skip-and-flag path, the consistency window with the gate-escalation
// ladder, adaptive process noise and the maneuver monitor. The filter's own updates are stand-ins
// here (a time update that only moves the epoch, a scalar measurement update with a set
// chi-square), so each test isolates the core's behaviour. The seed covariance is checked against
// J⁻¹PJ⁻ᵀ with J formed by central differences of the equinoctial-to-Cartesian map.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <Eigen/LU>

#include "estimation/kalman/equinoctial_state.hpp"
#include "estimation/kalman/filter_core.hpp"

namespace velunor::estimation {
namespace {
namespace test_filter_core_steps {

using core::ReferenceFrame;
using time::ModifiedJulianDate;
using time::TimeSystem;
namespace kc = kalman_common;

// Base epoch of the tests: the seed state sits exactly here, and observation times are given as
// second offsets from it through plus_seconds.
const ModifiedJulianDate kEpoch{60000, 0, TimeSystem::UTC};
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

ModifiedJulianDate plus_seconds(const ModifiedJulianDate& t, double seconds) {
    return t + time::TimeSpan::from_seconds(seconds);
}

// A bound orbit about 6779 km from the Earth's centre with components on all three axes, so
// neither eccentricity nor inclination vanishes and the equinoctial map is regular here.
elements::CartesianState leo_state() {
    elements::CartesianState s;
    s.epoch = kEpoch;
    s.position = elements::CartesianVector{{6778.137, 120.0, -35.0}};
    s.velocity = elements::CartesianVector{{-0.12, 4.9, 5.85}};
    s.reference_frame = ReferenceFrame::TEME;
    return s;
}

// The satellite carries an identifier and a Cartesian state but no covariance, so a test that
// needs a particular a priori covariance has to set it on the returned core before the first step
// seeds the filter.
KalmanFilterCore make_core() {
    bodies::Satellite satellite;
    satellite.id = "leo";
    satellite.cartesian_state = leo_state();
    return *kc::init_filter({}, satellite);
}

// Only the two angles are filled in, which gives the two-channel layout that ScriptedUpdates
// answers with. The sensor identifier matters to the maneuver monitor, which keeps its sums per
// sensor.
Observation observation(std::string id, const ModifiedJulianDate& t, std::string sensor = "s1") {
    Observation o;
    o.id = std::move(id);
    o.sensor.id = std::move(sensor);
    o.topocentric_state.epoch = t;
    o.topocentric_state.elements.right_ascension = 0.5;
    o.topocentric_state.elements.declination = 0.2;
    return o;
}

// Stand-in updates: the time update moves the epoch and adds `q` to the diagonal; the measurement
// update takes the next (chi-square, accepted) pair of its script, with a two-channel innovation
// of standardized value z, and moves the state by one unit in a when accepting.
struct ScriptedUpdates : kc::FilterUpdates {
    // The defaults describe an ordinary accepted update: chi-square 1 over two channels, hence a
    // normalized value of 0.5, and no standardized bias.
    struct Outcome {
        double chi_squared = 1.0;
        bool accepted = true;
        double z = 0.0;
        bool fail = false;
    };
    // The script position and the counters are mutable because the overridden methods are const,
    // yet each call has to advance them.
    mutable std::vector<Outcome> script;
    mutable std::size_t next = 0;
    mutable int time_updates = 0;
    bool fail_time_update = false;
    double q = 0.0;

    Result<kc::TimeUpdate, std::string> time_update(const KalmanFilterCore&, const FilterState& state,
                                                    const ModifiedJulianDate& target) const override {
        // Counted before the failure check, so a failed attempt is included in the total.
        ++time_updates;
        if (fail_time_update) return Err{std::string("time update failed")};
        kc::TimeUpdate out;
        out.predicted = state;
        out.predicted.epoch = target;
        // With the default q of 0 the prediction keeps the covariance it was given, so a
        // covariance change seen in a test comes from elsewhere.
        out.predicted.covariance.diagonal().array() += q;
        return out;
    }
    Result<FilterStepResult, std::string> measurement_update(const KalmanFilterCore&, const FilterState& predicted,
                                                             const Observation& o) const override {
        // Calls past the end of the script get the default outcome. An empty script therefore
        // accepts every observation, and a test scripts only the calls it cares about.
        const Outcome outcome = next < script.size() ? script[next] : Outcome{};
        // Advanced before the failure return, so a failing entry is used up and the next call sees
        // the following one.
        ++next;
        if (outcome.fail) return Err{std::string("S is singular")};
        FilterStepResult step;
        step.observation_id = o.id;
        step.pre_fit_state = predicted;
        step.post_fit_state = predicted;
        // The shift of 1 in element 0 is what tells an accepted post-fit state from a rejected
        // one; tests compare post-fit with pre-fit to see which one the driver kept.
        if (outcome.accepted) step.post_fit_state.state_vector(0) += 1.0;
        // An innovation of 2z with a variance of 4 (sigma 2) standardizes to z in both channels: z
        // = 3 gives 6 / 2 = 3.
        step.innovation = FilterVector::Constant(2, 2.0 * outcome.z);
        step.innovation_covariance = FilterMatrix::Identity(2, 2) * 4.0;
        step.kalman_gain = FilterMatrix::Zero(predicted.state_vector.size(), 2);
        step.innovation_chi_squared = outcome.chi_squared;
        step.accepted = outcome.accepted;
        return step;
    }
};

// ---- seeding ------------------------------------------------------------------------------------

// J = ∂(Cartesian)/∂(equinoctial) by central differences of the library's map.
Eigen::Matrix<double, 6, 6> numeric_jacobian(const FilterVector& x) {
    Eigen::Matrix<double, 6, 6> j;
    // The semi-major axis is in kilometres and some thousands in size, while the other five
    // elements are of order one or less. Each column therefore needs its own step to balance
    // truncation against rounding.
    const double steps[6] = {1e-3, 1e-7, 1e-7, 1e-7, 1e-7, 1e-7};
    for (int c = 0; c < 6; ++c) {
        // Only the six orbital elements enter the map; head(6) drops the drag parameter that a
        // seven-element seed carries at its end.
        FilterVector plus = x.head(6), minus = x.head(6);
        plus(c) += steps[c];
        minus(c) -= steps[c];
        const auto p = kc::equinoctial_to_cartesian_vector(plus, kEpoch, kc::kMu);
        const auto m = kc::equinoctial_to_cartesian_vector(minus, kEpoch, kc::kMu);
        for (int r = 0; r < 6; ++r) j(r, c) = ((*p)(r) - (*m)(r)) / (2.0 * steps[c]);
    }
    return j;
}

TEST(FilterSeed, CovarianceIsTheInverseJacobianImageOfTheAPriori) {
    KalmanFilterCore core = make_core();
    Eigen::Matrix<double, 6, 6> c = Eigen::Matrix<double, 6, 6>::Zero();
    // Position variances come first, then velocity variances. The off-diagonal 1e-5 set below is a
    // correlation of 0.5 between x and vx, since sqrt(0.04 · 1e-8) = 2e-5, so the matrix stays
    // positive definite while still exercising a cross term.
    c.diagonal() << 0.04, 0.09, 0.01, 1e-8, 4e-8, 2.5e-9;
    c(0, 3) = c(3, 0) = 1e-5;
    DenseMatrix dense = DenseMatrix::zero(6, 6);
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) dense(i, j) = c(i, j);
    }
    // The covariance is tagged with the same frame as the state, TEME, so the expected image is
    // the Jacobian alone with no frame rotation.
    core.a_priori.covariance = CovarianceMatrix{dense, CovarianceType{static_cast<std::uint8_t>(ReferenceFrame::TEME)}};
    core.estimate_drag = true;
    const auto seed = kc::seed_state(core);
    ASSERT_TRUE(seed.ok()) << seed.error();
    // Six elements plus the drag coefficient, which is appended at index 6 when estimate_drag is
    // set.
    ASSERT_EQ(seed->state_vector.size(), 7);
    EXPECT_EQ(seed->state_vector(6), core.a_priori.drag_coefficient);
    // The Jacobian is taken at the seed's own elements, the point at which the filter has to
    // linearize, and then inverted because the a priori is Cartesian and the seed is equinoctial.
    const Eigen::Matrix<double, 6, 6> jinv = numeric_jacobian(seed->state_vector).inverse();
    const Eigen::Matrix<double, 6, 6> expected = jinv * c * jinv.transpose();
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
            // Entries range from square kilometres for the semi-major axis to tiny squared angles,
            // so one absolute tolerance cannot serve them all. The geometric mean of the two
            // variances gives each entry a tolerance in its own units.
            const double scale = std::sqrt(expected(i, i) * expected(j, j));
            EXPECT_NEAR(seed->covariance(i, j), expected(i, j), 1e-6 * scale) << i << "," << j;
        }
    }
    // The drag variance is (max(0.5·|Cd|, 0.01))², uncorrelated at the seed.
    EXPECT_DOUBLE_EQ(seed->covariance(6, 6), std::pow(0.5 * core.a_priori.drag_coefficient, 2));
    EXPECT_EQ(seed->covariance.row(6).head(6).cwiseAbs().sum(), 0.0);
    EXPECT_EQ(seed->covariance_type, CovarianceType::equinoctial());
}

TEST(FilterSeed, DefaultCovarianceAndNudgedCircularEquatorialOrbit) {
    KalmanFilterCore core = make_core();
    // Circular speed at 7000 km. With position along x and velocity along y, both eccentricity and
    // inclination are zero, which is why elements 1 to 4 are expected to vanish.
    const double v = std::sqrt(kc::kMu / 7000.0);
    core.a_priori.cartesian_state->position = elements::CartesianVector{{7000.0, 0.0, 0.0}};
    core.a_priori.cartesian_state->velocity = elements::CartesianVector{{0.0, v, 0.0}};
    const auto seed = kc::seed_state(core);
    ASSERT_TRUE(seed.ok()) << seed.error();
    // The state is the un-nudged one; the covariance is finite thanks to the nudged reference.
    for (int i = 1; i <= 4; ++i) EXPECT_NEAR(seed->state_vector(i), 0.0, 1e-12);
    EXPECT_TRUE(seed->covariance.allFinite());
    EXPECT_GT(seed->covariance(0, 0), 0.0);
}

TEST(FilterSeed, FailureTexts) {
    KalmanFilterCore core = make_core();
    // At about 6779 km the escape speed is near 10.8 km/s, so 12 km/s is a hyperbolic orbit and
    // has no equinoctial elements.
    core.a_priori.cartesian_state->velocity = elements::CartesianVector{{0.0, 12.0, 0.0}};
    EXPECT_EQ(kc::seed_state(core).error(),
              "filter initialization: seed state has no equinoctial form: non-elliptic state is unsupported");
    core.a_priori.cartesian_state.reset();
    EXPECT_EQ(kc::seed_state(core).error(), "a_priori must have a cartesian_state to initialize the Kalman filter");
    KalmanFilterCore nan_core = make_core();
    DenseMatrix nan_matrix = DenseMatrix::zero(6, 6);
    // One bad entry in the corner is enough; the error must name its position, [0][0], rather than
    // let a NaN spread through the whole covariance.
    nan_matrix(0, 0) = kNan;
    nan_core.a_priori.covariance =
        CovarianceMatrix{nan_matrix, CovarianceType{static_cast<std::uint8_t>(ReferenceFrame::TEME)}};
    EXPECT_EQ(kc::seed_state(nan_core).error(),
              "filter initialization: seed covariance has no equinoctial form: covariance matrix[0][0] must be finite; "
              "got NaN");
}

// The first call has drag at index 6 and the second parameter at index 7. Drag takes the floor,
// max(0.5 · 0.001, 0.01)² = 1e-4, while the 0.3 already present is kept instead of becoming (0.5 ·
// 4)² = 4.
TEST(FilterSeed, ParameterVariancesFillOnlyExactZeros) {
    FilterMatrix p = FilterMatrix::Zero(8, 8);
    p(7, 7) = 0.3;
    FilterVector x = FilterVector::Zero(8);
    x(6) = 0.001;
    x(7) = 4.0;
    kc::seed_parameter_variances(p, x, true, true);
    EXPECT_DOUBLE_EQ(p(6, 6), 1e-4);
    EXPECT_EQ(p(7, 7), 0.3);
    FilterMatrix q = FilterMatrix::Zero(7, 7);
    FilterVector y = FilterVector::Zero(7);
    y(6) = -3.0;
    // With drag off, the remaining parameter moves up to index 6. Its value is negative, so the
    // absolute value counts: (0.5 · 3)² = 2.25.
    kc::seed_parameter_variances(q, y, false, true);
    EXPECT_DOUBLE_EQ(q(6, 6), 2.25);
}

// ---- the driver -----------------------------------------------------------------------------------

TEST(FilterDriver, SeedsOnceThenStepsInOrder) {
    KalmanFilterCore core = make_core();
    ScriptedUpdates updates;
    const ModifiedJulianDate t1 = plus_seconds(kEpoch, 60.0);
    ASSERT_TRUE(*kc::run_step(core, observation("o1", t1), updates));
    // Seeding carried the seed to t1, then the step's own time update ran.
    EXPECT_EQ(updates.time_updates, 2);
    ASSERT_EQ(core.steps.size(), 1u);
    EXPECT_EQ(core.steps[0].pre_fit_state.epoch, t1);
    EXPECT_EQ(core.current_state->epoch, t1);
    EXPECT_EQ(core.current_state->state_vector(0), core.steps[0].post_fit_state.state_vector(0));
    EXPECT_EQ(core.steps[0].smoother_cross_covariance, FilterMatrix::Zero(6, 6));
    ASSERT_TRUE(*kc::run_step(core, observation("o2", plus_seconds(kEpoch, 120.0)), updates));
    // One more time update, not two: the filter is already seeded, so the second step only
    // predicts from t1 to its own epoch.
    EXPECT_EQ(updates.time_updates, 3);
    EXPECT_EQ(core.consistency_history.size(), 2u);
    // The chi-square is divided by the number of innovation channels: 1.0 / 2 = 0.5.
    EXPECT_EQ(core.consistency_history.back().normalized_nis, 0.5);
}

// Checks a failure in each of the two updates on an unseeded core. Even the seed must not be
// stored, so a caller can retry as if the call had not been made.
TEST(FilterDriver, FailuresLeaveTheCoreUnchanged) {
    KalmanFilterCore core = make_core();
    ScriptedUpdates updates;
    updates.fail_time_update = true;
    EXPECT_EQ(kc::run_step(core, observation("o1", kEpoch), updates).error(), "time update failed");
    EXPECT_FALSE(core.current_state.has_value());

    updates.fail_time_update = false;
    updates.script = {{1.0, true, 0.0, true}};
    EXPECT_EQ(kc::run_step(core, observation("o1", kEpoch), updates).error(), "S is singular");
    EXPECT_FALSE(core.current_state.has_value());
    EXPECT_TRUE(core.steps.empty());
    EXPECT_TRUE(core.consistency_history.empty());
}

// With skip_failed_updates set, a failed measurement update becomes a recorded step that keeps the
// prediction as its post-fit state. The call itself succeeds and returns false, so success of the
// result and acceptance of the observation have to be checked separately.
TEST(FilterDriver, SkippedStepIsRecordedAndCountsAsRejection) {
    KalmanFilterCore core = make_core();
    core.skip_failed_updates = true;
    // Switched on so that the empty adaptive history below shows the NaN being held back, not
    // adaptation being off.
    core.adaptive_process_noise = true;
    ScriptedUpdates updates;
    updates.script = {{1.0, true, 0.0, true}};
    const ModifiedJulianDate t1 = plus_seconds(kEpoch, 30.0);
    const auto accepted = kc::run_step(core, observation("bad", t1), updates);
    ASSERT_TRUE(accepted.ok());
    EXPECT_FALSE(*accepted);
    ASSERT_EQ(core.steps.size(), 1u);
    const FilterStepResult& step = core.steps[0];
    EXPECT_EQ(step.reason, std::optional<std::string>("S is singular"));
    EXPECT_TRUE(std::isnan(step.innovation_chi_squared));
    EXPECT_EQ(step.innovation.size(), 0);
    EXPECT_EQ(step.kalman_gain.rows(), 0);
    EXPECT_EQ(step.post_fit_state.state_vector, step.pre_fit_state.state_vector);
    EXPECT_EQ(step.smoother_cross_covariance, FilterMatrix::Zero(6, 6));
    // Time still advances on a skipped step: the current state is the prediction at t1, not the
    // state before it.
    EXPECT_EQ(core.current_state->epoch, t1);
    EXPECT_TRUE(core.adaptive_nis_history.empty());
    // The skipped step enters the consistency history as a rejection with a NaN value, so readers
    // of that history have to expect NaN.
    ASSERT_EQ(core.consistency_history.size(), 1u);
    EXPECT_TRUE(std::isnan(core.consistency_history[0].normalized_nis));
    EXPECT_FALSE(core.consistency_history[0].accepted);
    EXPECT_TRUE(core.maneuver_monitor.empty());
}

TEST(FilterDriver, NonFiniteChiSquareIsNeverAccepted) {
    KalmanFilterCore core = make_core();
    ScriptedUpdates updates;
    // The update claims acceptance with a NaN chi-square and has already shifted its post-fit
    // state by 1. Equality with the pre-fit state shows that the driver overrides the flag and
    // discards the shifted state too.
    updates.script = {{kNan, true}};
    const auto accepted = kc::run_step(core, observation("nan", kEpoch), updates);
    ASSERT_TRUE(accepted.ok());
    EXPECT_FALSE(*accepted);
    EXPECT_EQ(core.steps[0].post_fit_state.state_vector, core.steps[0].pre_fit_state.state_vector);
    EXPECT_EQ(core.current_state->state_vector, core.steps[0].pre_fit_state.state_vector);
}

TEST(FilterDriver, ChangedFlagsAfterSeedingFailInAnOrderlyWay) {
    KalmanFilterCore core = make_core();
    ScriptedUpdates updates;
    ASSERT_TRUE(kc::run_step(core, observation("o1", kEpoch), updates).ok());
    // The stored state was seeded with six elements, and turning drag on now calls for seven. The
    // mismatch has to be caught before any matrix work, as an error that leaves the recorded steps
    // alone.
    core.estimate_drag = true;
    const auto step = kc::run_step(core, observation("o2", plus_seconds(kEpoch, 60.0)), updates);
    ASSERT_FALSE(step.ok());
    EXPECT_EQ(step.error(),
              "filter state has 6 elements but estimate_drag=true and estimate_srp=false call for 7; run solve to "
              "reseed the filter");
    EXPECT_EQ(core.steps.size(), 1u);
}

TEST(FilterDriver, SolveResetsSortsAndKeepsPartialRuns) {
    KalmanFilterCore core = make_core();
    ScriptedUpdates updates;
    EXPECT_EQ(kc::solve(core, updates).error(), "no observations to process");
    core.observations = {observation("late", plus_seconds(kEpoch, 120.0)), observation("early", kEpoch),
                         observation("mid", plus_seconds(kEpoch, 60.0))};
    // Values left over from an earlier run: a solve clears the escalation count but carries the
    // process noise scale of 2.5 through.
    core.escalation_rung_count = 3;
    core.process_noise_scale = 2.5;
    const auto result = kc::solve(core, updates);
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_EQ(result->steps.size(), 3u);
    EXPECT_EQ(result->steps[0].observation_id, "early");
    EXPECT_EQ(result->steps[2].observation_id, "late");
    // After a successful solve the stored observations are in time order as well, not only the
    // steps.
    EXPECT_EQ(core.observations[0].id, "early");
    EXPECT_EQ(core.escalation_rung_count, 0u);
    EXPECT_EQ(core.process_noise_scale, 2.5);
    EXPECT_EQ(result->final_state.epoch, plus_seconds(kEpoch, 120.0));

    // A run that fails at its second observation keeps the first step and the stored order.
    core.observations = {observation("b", plus_seconds(kEpoch, 60.0)), observation("a", kEpoch)};
    // The earlier solve advanced the script position, so it is rewound. Entries are used in
    // processing order: the first goes to "a", the earlier epoch, and the failing second one to
    // "b".
    updates.next = 0;
    updates.script = {{1.0, true}, {1.0, true, 0.0, true}};
    EXPECT_EQ(kc::solve(core, updates).error(), "S is singular");
    ASSERT_EQ(core.steps.size(), 1u);
    EXPECT_EQ(core.steps[0].observation_id, "a");
    EXPECT_EQ(core.observations[0].id, "b");
}

// The observation joins the stored list only after its step succeeded, so a failed call leaves
// nothing behind for a later solve to process again.
TEST(FilterDriver, ProcessObservationStoresOnlyOnSuccess) {
    KalmanFilterCore core = make_core();
    ScriptedUpdates updates;
    updates.script = {{1.0, true, 0.0, true}, {1.0, true}};
    EXPECT_FALSE(kc::process_observation(core, observation("x", kEpoch), updates).ok());
    EXPECT_TRUE(core.observations.empty());
    EXPECT_TRUE(*kc::process_observation(core, observation("y", kEpoch), updates));
    ASSERT_EQ(core.observations.size(), 1u);
    EXPECT_EQ(core.observations[0].id, "y");
}

// ---- consistency window and escalation ---------------------------------------------------------

KalmanFilterCore seeded_core() {
    KalmanFilterCore core = make_core();
    core.innovation_gate_chi_squared = 9.0;
    FilterState s;
    s.epoch = kEpoch;
    s.state_vector = FilterVector::Zero(6);
    s.covariance = FilterMatrix::Identity(6, 6) * 1e-4;
    core.current_state = s;
    return core;
}

TEST(GateEscalation, FiresStrictlyAboveTheTrigger) {
    struct Case {
        int rejections;
        bool fires;
    };
    // The window holds 40 entries. 32 rejections (0.80) leave the ladder idle and 33 (0.825) fire
    // it; the rejections come first, so the ratio is judged only when the fortieth entry completes
    // the window.
    for (const Case c : {Case{33, true}, Case{32, false}}) {
        KalmanFilterCore core = seeded_core();
        for (int i = 0; i < 40; ++i) kc::record_consistency(core, 1.0, i >= c.rejections);
        EXPECT_EQ(core.escalation_rung_count, c.fires ? 1u : 0u) << c.rejections;
        // One rung multiplies the covariance by 16, four times each sigma. Scaling by a power of
        // two is exact in binary floating point, so exact comparison is sound.
        EXPECT_EQ(core.current_state->covariance(0, 0), c.fires ? 16e-4 : 1e-4);
        // Firing empties the window, so the next rung needs fresh evidence gathered with the
        // inflated covariance.
        EXPECT_EQ(core.escalation_window.size(), c.fires ? 0u : 40u);
    }
}

TEST(GateEscalation, IdleWithoutGateAndBeforeAFullWindow) {
    KalmanFilterCore core = seeded_core();
    // Without a gate the escalation window is not even filled, while the consistency history keeps
    // growing.
    core.innovation_gate_chi_squared.reset();
    for (int i = 0; i < 80; ++i) kc::record_consistency(core, 1.0, false);
    EXPECT_TRUE(core.escalation_window.empty());
    EXPECT_EQ(core.escalation_rung_count, 0u);
    EXPECT_EQ(core.consistency_history.size(), 80u);
    KalmanFilterCore gated = seeded_core();
    for (int i = 0; i < 39; ++i) kc::record_consistency(gated, 1.0, false);
    EXPECT_EQ(gated.escalation_rung_count, 0u);
}

TEST(GateEscalation, AtMostFourRungsAnEpisodeUntilACalmWindow) {
    KalmanFilterCore core = seeded_core();
    // Starts tiny so that the repeated factors stay harmless: four rungs multiply by 16⁴ = 65536
    // and reach only about 6.6e-8.
    core.current_state->covariance = FilterMatrix::Identity(6, 6) * 1e-12;
    // Six windows' worth of rejections would allow six rungs; the cap stops the episode at four.
    for (int i = 0; i < 6 * 40; ++i) kc::record_consistency(core, 1.0, false);
    EXPECT_EQ(core.escalation_rung, 4u);
    EXPECT_EQ(core.escalation_rung_count, 4u);
    // 20 rejections of 40 (one half) keep the episode; 19 end it.
    for (int i = 0; i < 40; ++i) kc::record_consistency(core, 1.0, i >= 20);
    EXPECT_EQ(core.escalation_rung, 4u);
    for (int i = 0; i < 40; ++i) kc::record_consistency(core, 1.0, i >= 19);
    EXPECT_EQ(core.escalation_rung, 0u);
    // A new episode can fire again. The rung is back at zero after the calm window, but the count
    // runs on over all episodes: 4 + 1 = 5.
    for (int i = 0; i < 40; ++i) kc::record_consistency(core, 1.0, false);
    EXPECT_EQ(core.escalation_rung_count, 5u);
}

TEST(GateEscalation, BoundedInflationRefusesARungButEmptiesTheWindow) {
    KalmanFilterCore core = seeded_core();
    core.bounded_inflation = true;
    core.current_state->covariance(5, 5) = 1.0;  // 16 > π²
    for (int i = 0; i < 40; ++i) kc::record_consistency(core, 1.0, false);
    EXPECT_EQ(core.escalation_rung_count, 0u);
    // The window is emptied although the rung was refused, so the next attempt waits for another
    // full window instead of being repeated at each observation.
    EXPECT_TRUE(core.escalation_window.empty());
    EXPECT_EQ(core.current_state->covariance(5, 5), 1.0);
}

TEST(GateEscalation, BoundsCheck) {
    // Six elements plus one parameter. A factor of 16 takes each variance to 0.16, which passes.
    const FilterMatrix p = FilterMatrix::Identity(7, 7) * 0.01;
    EXPECT_TRUE(kc::inflation_within_bounds(p, 16.0));
    EXPECT_FALSE(kc::inflation_within_bounds(p, 26.0));  // 0.26 on af
    // A factor below one would shrink the covariance, so it is refused along with the infinite
    // one. The 5×5 matrix is refused because it cannot hold the six elements.
    EXPECT_FALSE(kc::inflation_within_bounds(p, 0.5));
    EXPECT_FALSE(kc::inflation_within_bounds(p, std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(kc::inflation_within_bounds(FilterMatrix::Identity(5, 5), 2.0));
    FilterMatrix big_a = p;
    big_a(0, 0) = 1e7;
    EXPECT_FALSE(kc::inflation_within_bounds(big_a, 16.0));
    FilterMatrix big_parameter = p;
    big_parameter(6, 6) = 1e9;  // parameter variances are not bounded
    EXPECT_TRUE(kc::inflation_within_bounds(big_parameter, 16.0));
}

TEST(GateEscalation, InflationReachesTheLastStep) {
    KalmanFilterCore core = seeded_core();
    FilterStepResult step;
    step.post_fit_state = *core.current_state;
    core.steps.push_back(step);
    // Both copies of the covariance have to change, since the last step's post-fit state mirrors
    // the current state. The estimate itself stays where it was.
    kc::inflate_covariance(core, 16.0);
    EXPECT_EQ(core.current_state->covariance(2, 2), 16e-4);
    EXPECT_EQ(core.steps.back().post_fit_state.covariance(2, 2), 16e-4);
    EXPECT_EQ(core.current_state->state_vector, FilterVector::Zero(6));
}

// ---- adaptive process noise ---------------------------------------------------------------------

TEST(AdaptiveProcessNoise, WaitsForAFullWindowThenNudges) {
    KalmanFilterCore core = make_core();
    core.adaptive_process_noise = true;
    // One short of the default window of 20, so the scale must not move yet. The twentieth value
    // makes the mean 4 and multiplies the scale by 4^0.1, about 1.149.
    for (int i = 0; i < 19; ++i) kc::adapt_process_noise(core, 4.0);
    EXPECT_EQ(core.process_noise_scale, 1.0);
    kc::adapt_process_noise(core, 4.0);
    EXPECT_DOUBLE_EQ(core.process_noise_scale, std::pow(4.0, 0.1));
    kc::adapt_process_noise(core, kNan);
    kc::adapt_process_noise(core, -1.0);
    EXPECT_EQ(core.adaptive_nis_history.size(), 20u);
    // Means below 1 cannot push the scale under the minimum.
    for (int i = 0; i < 200; ++i) kc::adapt_process_noise(core, 0.01);
    EXPECT_EQ(core.process_noise_scale, 1.0);
}

TEST(AdaptiveProcessNoise, InvertedOrNanBoundsGiveADefinedScale) {
    struct Case {
        double lo, hi, expected;
    };
    // The sample of 1.0 asks for no change, so the bounds alone decide. Inverted bounds, 5 and 2,
    // give the upper one, and so does a NaN lower bound; the valid pair lifts the scale from 1 to
    // 2. std::clamp leaves inverted bounds undefined, so this behaviour has to be pinned down.
    const Case cases[] = {{5.0, 2.0, 2.0}, {kNan, 3.0, 3.0}, {2.0, 1e6, 2.0}};
    for (const Case& c : cases) {
        KalmanFilterCore core = make_core();
        core.adaptive_process_noise = true;
        // A window of one lets a single call trigger the adaptation.
        core.adaptive_window = 1;
        core.adaptive_scale_min = c.lo;
        core.adaptive_scale_max = c.hi;
        kc::adapt_process_noise(core, 1.0);
        EXPECT_EQ(core.process_noise_scale, c.expected) << c.lo << " " << c.hi;
    }
}

// ---- maneuver monitor ---------------------------------------------------------------------------

FilterStepResult standardized(double z_ra, double z_dec) {
    FilterStepResult step;
    step.innovation = FilterVector::Constant(2, 2.0 * z_ra);
    // The line above filled both channels with the right-ascension value; this overwrites the
    // declination. Dividing by sigma 2 gives back z_ra and z_dec.
    step.innovation(1) = 2.0 * z_dec;
    step.innovation_covariance = FilterMatrix::Identity(2, 2) * 4.0;
    return step;
}

TEST(ManeuverMonitor, PersistentBiasAccumulatesWithDecay) {
    ManeuverMonitor monitor;
    // Samples are 60 s apart and evidence decays with a time constant of 3600 s. Each z of 3 adds
    // 3 − 1 = 2, so the sum is about 11.5 after six samples and 13.3 after seven, with the
    // detection threshold lying between them.
    const double e = std::exp(-1.0 / 60.0);
    double expected = 0.0;
    for (int k = 1; k <= 7; ++k) {
        kc::update_maneuver_monitor(monitor, observation("o", plus_seconds(kEpoch, 60.0 * k)), standardized(3.0, 0.0));
        expected = expected * e + 2.0;
        EXPECT_NEAR(*kc::maneuver_detection_score(monitor, "s1"), expected, 1e-12);
        EXPECT_EQ(kc::maneuver_detected(monitor, "s1"), k == 7) << k;
    }
    EXPECT_NEAR(expected, 13.32, 0.01);
    // A sensor without a record has no score at all, which differs from a score of zero.
    EXPECT_FALSE(kc::maneuver_detection_score(monitor, "other").has_value());
}

TEST(ManeuverMonitor, CloseSamplesCountPartlyAndSilenceWipes) {
    ManeuverMonitor monitor;
    kc::update_maneuver_monitor(monitor, observation("a", kEpoch), standardized(3.0, 0.0));
    // A gap of 3 s earns half weight, so this sample adds 1 instead of 2. That keeps a rapid burst
    // from one sensor from counting as independent evidence.
    kc::update_maneuver_monitor(monitor, observation("b", plus_seconds(kEpoch, 3.0)), standardized(3.0, 0.0));
    EXPECT_NEAR(monitor["s1"].positive_sums[0], 2.0 * std::exp(-3.0 / 3600.0) + 1.0, 1e-12);
    // Exactly 3600 s after the previous sample, the old evidence is dropped rather than decayed:
    // decay alone would leave about 1.10 and make the sum 3.10 instead of 2.
    kc::update_maneuver_monitor(monitor, observation("c", plus_seconds(kEpoch, 3603.0)), standardized(3.0, 0.0));
    EXPECT_NEAR(monitor["s1"].positive_sums[0], 2.0, 1e-12);
}

// Positive and negative evidence are summed separately. Each sign change brings the opposite sum
// back to zero, so noise of either sign does not build up as a steady bias would.
TEST(ManeuverMonitor, AlternatingSignsStayAtTwo) {
    ManeuverMonitor monitor;
    for (int k = 0; k < 10; ++k) {
        kc::update_maneuver_monitor(monitor, observation("o", plus_seconds(kEpoch, 60.0 * k)),
                                    standardized(k % 2 == 0 ? 3.0 : -3.0, 0.0));
        EXPECT_NEAR(*kc::maneuver_detection_score(monitor, "s1"), 2.0, 1e-12);
    }
}

TEST(ManeuverMonitor, UnusableChannelsAndShortInnovations) {
    ManeuverMonitor monitor;
    // A channel with zero variance cannot be standardized, and with both unusable no record may be
    // created for the sensor.
    FilterStepResult zero_variance = standardized(3.0, 3.0);
    zero_variance.innovation_covariance.setZero();
    kc::update_maneuver_monitor(monitor, observation("a", kEpoch), zero_variance);
    EXPECT_TRUE(monitor.empty());
    kc::update_maneuver_monitor(monitor, observation("b", kEpoch), FilterStepResult{});
    EXPECT_TRUE(monitor.empty());
    // One innovation entry for a right-ascension/declination observation feeds right ascension.
    FilterStepResult one;
    // 6 with a variance of 4 standardizes to 3 and adds 2 to the first channel. The second keeps a
    // zero sum and no epoch, as it has not been observed.
    one.innovation = FilterVector::Constant(1, 6.0);
    one.innovation_covariance = FilterMatrix::Identity(1, 1) * 4.0;
    kc::update_maneuver_monitor(monitor, observation("c", kEpoch), one);
    EXPECT_EQ(monitor["s1"].positive_sums[0], 2.0);
    EXPECT_EQ(monitor["s1"].positive_sums[1], 0.0);
    EXPECT_FALSE(monitor["s1"].channel_epochs[1].has_value());
}

TEST(ManeuverMonitor, AnEpochDifferenceWithoutTablesCountsAsNoTime) {
    ManeuverMonitor monitor;
    kc::update_maneuver_monitor(monitor, observation("a", kEpoch), standardized(3.0, 0.0));
    // UT1 from UTC needs the Earth-orientation table; far outside any table the difference fails.
    const ModifiedJulianDate far_ut1{90000, 0, TimeSystem::UT1};
    kc::update_maneuver_monitor(monitor, observation("b", far_ut1), standardized(3.0, 0.0));
    // Either the gap is real (evidence wiped, full weight) or it counts as none (no decay, zero
    // weight): both leave the one sample's 2 and move the record to the new epoch.
    EXPECT_EQ(monitor["s1"].positive_sums[0], 2.0);
    EXPECT_EQ(monitor["s1"].last_epoch, far_ut1);
}

}  // namespace test_filter_core_steps
}  // namespace
}  // namespace velunor::estimation
