// UCT span refinement, its settings and its records. The in-process suites use the two-body radar
// scenario of the filter suites and hand-built filter steps; the real-data suite refines the
// ASTRA 1KR arcs of tests/data/uct/geo_pairs.txt (uct_fixtures.hpp: python-sgp4 2.27 light-time
// angles with one-arcsecond seeded noise from two sites, TEME observers, the sets of 2026-05-30)
// from a seed a few km off python-sgp4's state, in a child process that reads the
// Earth-orientation, leap-second and Sun and Moon tables of those dates from
// tests/data/uct/fit_data.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/inline_loops.hpp"
#include "core/log.hpp"
#include "core/thread_pool.hpp"
#include "estimation/kalman/ekf.hpp"
#include "estimation/kalman/equinoctial_state.hpp"
#include "estimation/kalman/filter_core.hpp"
#include "estimation/kalman/ukf.hpp"
#include "estimation/uct/candidate_records.hpp"
#include "estimation/uct/candidate_span.hpp"
#include "estimation/uct/expansion.hpp"
#include "estimation/uct/refinement.hpp"
#include "estimation/uct/refinement_config.hpp"
#include "filter_scenario.hpp"
#include "frames_fixtures.hpp"
#include "fresh_process.hpp"
#include "uct_fixtures.hpp"

namespace velunor::estimation::uct {
namespace {
namespace test_uct_refinement {

using core::ReferenceFrame;
using time::ModifiedJulianDate;

// ---- Settings ----------------------------------------------------------------------------------

struct ConfigCase {
    // Passed to make_refinement_config unchanged. The rows cover the edge of the rule: 1 is
    // accepted and 0 refused.
    std::uint64_t max_iterations;
    // An empty optional means no gate and is accepted, whereas a gate given as zero is refused.
    std::optional<double> gate;
    const char* failure;  // nullptr: accepted
};

// Each row varies the iteration cap and the gate and leaves the other arguments switched off, so a
// message can come from these two checks alone. Comparing the whole text also fixes how numbers
// print: -0.0 keeps its sign, NaN is spelled with capitals, and there is no rounding of -3.5. The
// smallest denormal passes because the rule is strictly greater than zero, with no lower
// threshold.
TEST(UCTRefinementConfig, ChecksInOrderWithExactTexts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const ConfigCase cases[] = {
        {1, std::nullopt, nullptr},
        {0, std::nullopt, "max_iterations must be at least 1"},
        {0, 0.0, "max_iterations must be at least 1"},  // the iteration check runs first
        {50, 0.0, "innovation_gate_chi_squared must be finite and positive; got 0"},
        {50, -0.0, "innovation_gate_chi_squared must be finite and positive; got -0"},
        {50, -3.5, "innovation_gate_chi_squared must be finite and positive; got -3.5"},
        {50, inf, "innovation_gate_chi_squared must be finite and positive; got inf"},
        {50, nan, "innovation_gate_chi_squared must be finite and positive; got NaN"},
        {50, std::numeric_limits<double>::denorm_min(), nullptr},
        {50, 1e-7, nullptr},
    };
    for (const ConfigCase& c : cases) {
        const auto made = make_refinement_config(false, c.max_iterations, c.gate, std::nullopt, false, false);
        if (c.failure == nullptr) {
            ASSERT_TRUE(made) << c.max_iterations;
            EXPECT_EQ(made->max_iterations, c.max_iterations);
            // Compared as optionals, so an unset gate has to come back unset and not as some
            // default number.
            EXPECT_EQ(made->innovation_gate_chi_squared, c.gate);
        } else {
            // The fatal assertion guards the next line, since reading the error of a result that
            // holds a value is not allowed.
            ASSERT_FALSE(made) << c.failure;
            EXPECT_EQ(made.error(), c.failure);
        }
    }
}

// Checks the default settings through their text, so a changed default or a changed spelling shows
// up here alike.
TEST(UCTRefinementConfig, DefaultsAndTextForms) {
    EXPECT_EQ(repr(UCTRefinementConfig{}),
              "UCTRefinementConfig(reject_bad_observations=False, max_iterations=50, innovation_gate_chi_squared=None, "
              "innovation_gate_escalation=None, estimate_drag=False, estimate_srp=False)");
    // An escalation without a gate is kept as given (no clamping here) and shown.
    const InnovationGateEscalation ladder{0, -1.0, 0.5, 3};
    // A ladder with no gate beside it, and with values that configure_filter would raise, still
    // makes a valid configuration. Limits on the ladder are applied when the filter is set up, not
    // when the settings are made.
    const auto made = make_refinement_config(true, 7, std::nullopt, ladder, true, false);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->innovation_gate_escalation, ladder);
    EXPECT_EQ(repr(*made),
              "UCTRefinementConfig(reject_bad_observations=True, max_iterations=7, innovation_gate_chi_squared=None, "
              "innovation_gate_escalation=InnovationGateEscalation(window=0, trigger_fraction=-1, "
              "inflation_factor=0.5, maximum_rungs=3), estimate_drag=True, estimate_srp=False)");
    // The gate 1e-7 must print as plain decimal digits, 0.0000001, and not in exponent form.
    const auto gated = make_refinement_config(false, 50, 1e-7, std::nullopt, false, true);
    ASSERT_TRUE(gated);
    EXPECT_EQ(repr(*gated),
              "UCTRefinementConfig(reject_bad_observations=False, max_iterations=50, "
              "innovation_gate_chi_squared=0.0000001, innovation_gate_escalation=None, estimate_drag=False, "
              "estimate_srp=True)");
}

// ---- Records -----------------------------------------------------------------------------------

UCTCandidate candidate(std::string id, double chi2, std::vector<std::string> kept, std::vector<std::string> shed,
                       std::optional<std::string> recovered = std::nullopt) {
    // Starts from the scenario's true satellite so that the record has a Cartesian state, which
    // the clone test later alters. The validity report stays at its default unless a test fills it
    // in.
    UCTCandidate c;
    c.satellite = filter_scenario::truth();
    c.satellite.id = std::move(id);
    c.associated_observation_ids = std::move(kept);
    c.excluded_observation_ids = std::move(shed);
    c.post_fit_chi_squared = chi2;
    c.recovered_satellite_id = std::move(recovered);
    return c;
}

// The text form gives counts instead of id lists and rounds chi-squared to three decimals, so
// 1.23456 becomes 1.235 and zero becomes 0.000.
TEST(UCTCandidateRecords, TextForms) {
    EXPECT_EQ(repr(candidate("a", 1.23456, {"o1", "o2"}, {})),
              "UCTCandidate(chi2=1.235, n_obs=2, n_excluded=0, recovered_satellite_id=None)");
    // The recovered id holds a quote, a backslash and a newline. All three must come out escaped
    // inside the Some("...") wrapper, which keeps the text on one line.
    EXPECT_EQ(repr(candidate("a", 0.0, {}, {"x"}, "SAT \"7\"\\\n")),
              "UCTCandidate(chi2=0.000, n_obs=0, n_excluded=1, recovered_satellite_id=Some(\"SAT \\\"7\\\"\\\\\\n\"))");
    UCTCandidateReport report;
    report.candidates.push_back(candidate("a", 1.0, {"o1"}, {}));
    report.unassociated_observation_ids = {"u1", "u2", "u3"};
    // Set on the diagnostics, which print through their own text form. The report's text below
    // shows just its candidates and unassociated observations.
    report.diagnostics.tracklet_count = 12;
    report.diagnostics.candidate_span_count = 4;
    EXPECT_EQ(repr(report), "UCTCandidateReport(candidates=1, unassociated=3)");
    EXPECT_EQ(repr(report.diagnostics), "UCTGenerationDiagnostics(tracklets=12, candidate_spans=4)");
    EXPECT_EQ(repr(UCTCandidateReport{}), "UCTCandidateReport(candidates=0, unassociated=0)");
}

// First compares the copy field by field, then changes the copy and looks at the original. The
// second half checks that the column functions return one entry per candidate in list order.
TEST(UCTCandidateRecords, CloneIsIndependentAndColumnsFollowCandidates) {
    UCTCandidate original = candidate("uct-1", 0.5, {"o1", "o2"}, {"o3"}, "SAT-9");
    // Filled in so that cloning is tested with the optional report present as well as with the id
    // lists.
    original.validity_report = events::UCTValidityReport{};
    original.validity_report->validity = UCTValidity::PossibleManeuver;
    UCTCandidate copy = candidate_records::clone(original);
    EXPECT_EQ(copy.satellite.id, "uct-1");
    EXPECT_EQ(copy.satellite.cartesian_state, original.satellite.cartesian_state);
    EXPECT_EQ(copy.associated_observation_ids, original.associated_observation_ids);
    EXPECT_EQ(copy.excluded_observation_ids, original.excluded_observation_ids);
    EXPECT_EQ(copy.post_fit_chi_squared, 0.5);
    EXPECT_EQ(copy.recovered_satellite_id, original.recovered_satellite_id);
    EXPECT_EQ(copy.validity_report, original.validity_report);
    // The next three changes reach a vector, the optional Cartesian state and the optional report.
    // If clone shared any of these with its source, the matching check on the original would fail.
    copy.associated_observation_ids.push_back("o9");
    copy.satellite.cartesian_state->position.inner[0] += 1.0;
    copy.validity_report->validity = UCTValidity::LikelyReal;
    EXPECT_EQ(original.associated_observation_ids.size(), 2u);
    // The original began at the scenario's position kR, so it must still hold that exact number
    // after the copy moved by 1.
    EXPECT_EQ(original.satellite.cartesian_state->position.inner[0], filter_scenario::kR.inner[0]);
    EXPECT_EQ(original.validity_report->validity, UCTValidity::PossibleManeuver);

    std::vector<UCTCandidate> list;
    // The original is handed over here and is not read again under its old name; its contents are
    // checked through the report from now on.
    list.push_back(std::move(original));
    list.push_back(candidate("uct-2", 2.0, {"o4"}, {}));
    UCTGenerationDiagnostics diagnostics;
    diagnostics.candidate_span_size_distribution = {3, 1};
    const UCTCandidateReport report =
        candidate_records::assemble_report(std::move(list), {"u1"}, {{"o7", "SAT-1"}}, diagnostics);
    EXPECT_EQ(report.size(), 2u);
    EXPECT_EQ(candidate_records::satellite_ids(report), (std::vector<std::string>{"uct-1", "uct-2"}));
    EXPECT_EQ(candidate_records::post_fit_chi_squareds(report), (std::vector<double>{0.5, 2.0}));
    // A candidate without a recovered id still takes a place in the column, as an empty optional.
    // Index i therefore means the same candidate in each of the three columns.
    EXPECT_EQ(candidate_records::recovered_satellite_ids(report),
              (std::vector<std::optional<std::string>>{"SAT-9", std::nullopt}));
    EXPECT_EQ(report.unassociated_observation_ids, std::vector<std::string>{"u1"});
    EXPECT_EQ(report.catalog_associated_observations.at(0), (std::pair<std::string, std::string>{"o7", "SAT-1"}));
    EXPECT_EQ(report.diagnostics, diagnostics);
    // An empty report yields an empty column, with no special value for it.
    EXPECT_TRUE(candidate_records::satellite_ids(UCTCandidateReport{}).empty());
}

// ---- Helpers of the stage ----------------------------------------------------------------------

// The scenario's epochs need the Earth-orientation and leap-second excerpts of tests/data/eop.
class UCTRefinementHelpers : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on to
    // use epochs whose tables did not load.
    void SetUp() override { ASSERT_TRUE(testing::load_fixture_tables()); }
};
// Adds nothing to the set-up. It gives the tests of whole refinements a suite name of their own,
// apart from the helper tests.
class UCTRefinementStage : public UCTRefinementHelpers {};

// The ids are deliberately unsorted, so a partition that sorted its output would fail.
TEST_F(UCTRefinementHelpers, PartitionKeepsGatheringOrder) {
    const std::vector<std::string> ids{"c", "a", "d", "b", "e"};
    const auto [all, none] = refinement::partition_observation_ids(ids, {});
    // With an empty exclusion list the whole input comes back in its own order and the second list
    // is empty.
    EXPECT_EQ(all, ids);
    EXPECT_TRUE(none.empty());
    // The exclusions are out of order and contain an id that was never gathered. Walking c, a, d,
    // b, e against them keeps c, d, b and sheds a, e: the shed list follows the gathering order,
    // not the order e, a given here, and zz appears in neither list.
    const std::vector<std::string> excluded{"e", "zz", "a"};
    const auto [kept, shed] = refinement::partition_observation_ids(ids, excluded);
    EXPECT_EQ(kept, (std::vector<std::string>{"c", "d", "b"}));
    EXPECT_EQ(shed, (std::vector<std::string>{"a", "e"}));
    // The scenario numbers its observations from 1 after the given prefix.
    EXPECT_EQ(refinement::observation_ids(filter_scenario::observe(filter_scenario::truth(), {0.0, 60.0}, "r-")),
              (std::vector<std::string>{"r-1", "r-2"}));
}

// Covers the three outcomes: a diagonal prior in the seed's inertial frame, the seed's own
// covariance passed through, and nothing when neither is possible.
TEST_F(UCTRefinementHelpers, DefaultAPrioriCovariance) {
    using filter_scenario::teme;
    bodies::Satellite seed = filter_scenario::truth();
    const auto built = refinement::default_a_priori_covariance(seed);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->covariance_type, (CovarianceType{static_cast<std::uint8_t>(ReferenceFrame::TEME)}));
    for (std::size_t i = 0; i < 6; ++i) {
        for (std::size_t j = 0; j < 6; ++j) {
            // The diagonal holds variances: 10 km squared is 100 for the three positions, and 0.1
            // km/s squared in double arithmetic is 0.010000000000000002 for the three velocities.
            const double expected = i != j ? 0.0 : (i < 3 ? 100.0 : 0.010000000000000002);
            // Comparing bit patterns tells apart neighbouring doubles and also 0.0 from -0.0,
            // which a plain equality would accept.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(built->matrix(i, j)), std::bit_cast<std::uint64_t>(expected));
        }
    }
    // The literal 0.01 is a different double from the product 0.1 * 0.1, so replacing the product
    // by the literal would change the filters' starting covariance in its last bit.
    EXPECT_NE(built->matrix(3, 3), 0.01);
    // A covariance of the seed's own is returned as it is, whatever its type.
    seed.covariance = CovarianceMatrix{DenseMatrix::zero(6, 6), CovarianceType::relative()};
    // One non-zero entry makes the matrix recognisable, so the comparison below shows that these
    // contents were returned and not the default diagonal.
    seed.covariance->matrix(0, 0) = 4.0;
    EXPECT_EQ(refinement::default_a_priori_covariance(seed), seed.covariance);
    // Without a Cartesian state, or in a frame that is not inertial: none.
    bodies::Satellite itrf = filter_scenario::truth();
    // Only the frame label changes and the numbers stay, so the refusal can come from nothing but
    // the frame.
    itrf.cartesian_state->reference_frame = ReferenceFrame::ITRF;
    EXPECT_FALSE(refinement::default_a_priori_covariance(itrf));
    // A default-constructed satellite has no Cartesian state, and so no frame in which a
    // covariance could be given.
    EXPECT_FALSE(refinement::default_a_priori_covariance(bodies::Satellite{}));
    bodies::Satellite j2000 = filter_scenario::truth();
    // The covariance type must follow the seed's frame; a prior always labelled TEME would pass
    // the first check and fail this one.
    j2000.cartesian_state->reference_frame = ReferenceFrame::J2000;
    EXPECT_EQ(refinement::default_a_priori_covariance(j2000)->covariance_type,
              (CovarianceType{static_cast<std::uint8_t>(ReferenceFrame::J2000)}));
}

TEST_F(UCTRefinementHelpers, FilterSettingsFromTheConfiguration) {
    KalmanFilterCore core = kalman_common::init_filter({}, filter_scenario::truth()).value();
    ASSERT_TRUE(core.innovation_gate_escalation);  // the filters' own ladder, which refinement drops
    // Default settings must clear what init_filter put in place, so a filter in refinement rejects
    // nothing unless a gate was asked for.
    refinement::configure_filter(core, UCTRefinementConfig{});
    EXPECT_FALSE(core.innovation_gate_chi_squared);
    EXPECT_FALSE(core.innovation_gate_escalation);
    // Six is the bare orbit state with neither coefficient estimated.
    EXPECT_EQ(core.process_noise.dimension(), 6u);
    // An escalation of window 0, trigger -1 and factor 0.5 is applied as 1, 0.8 and 1.
    UCTRefinementConfig config;
    config.innovation_gate_chi_squared = 16.0;
    // The rung count 0 is raised as well, to 1, so all four values of this ladder come out
    // changed.
    config.innovation_gate_escalation = InnovationGateEscalation{0, -1.0, 0.5, 0};
    // Configures the same core a second time, which shows that a gate and ladder cleared by the
    // first call can be set again.
    refinement::configure_filter(core, config);
    EXPECT_EQ(core.innovation_gate_chi_squared, 16.0);
    EXPECT_EQ(core.innovation_gate_escalation, (InnovationGateEscalation{1, 0.8, 1.0, 1}));
    // Estimated coefficients lengthen the process noise to the state: 7 for one, 8 for both.
    const struct {
        bool drag, srp;
        std::size_t dimension;
    } coefficients[] = {{true, false, 7}, {false, true, 7}, {true, true, 8}};
    for (const auto& c : coefficients) {
        // The gate and ladder stay in the configuration from above; just the two flags change from
        // case to case.
        config.estimate_drag = c.drag;
        config.estimate_srp = c.srp;
        // A new core for each case keeps the dimension reached in one case from leaking into the
        // next.
        KalmanFilterCore fresh = kalman_common::init_filter({}, filter_scenario::truth()).value();
        refinement::configure_filter(fresh, config);
        EXPECT_EQ(fresh.estimate_drag, c.drag);
        EXPECT_EQ(fresh.estimate_srp, c.srp);
        EXPECT_EQ(fresh.process_noise.dimension(), c.dimension);
        // The process noise is added to the state covariance, so the two dimensions must agree.
        // For drag alone, for example, both are 7.
        EXPECT_EQ(static_cast<std::size_t>(kalman_common::state_dimension(fresh)), c.dimension);
    }
}

// Builds a filter step with a diagonal innovation covariance S. The diagonal must have at least as
// many entries as the innovation, because it is indexed by the innovation's length without a
// check.
FilterStepResult step(bool accepted, std::vector<double> innovation, std::vector<double> s_diagonal) {
    FilterStepResult r;
    r.accepted = accepted;
    const auto m = static_cast<Eigen::Index>(innovation.size());
    r.innovation = FilterVector::Zero(m);
    r.innovation_covariance = FilterMatrix::Zero(m, m);
    for (Eigen::Index i = 0; i < m; ++i) {
        r.innovation(i) = innovation[static_cast<std::size_t>(i)];
        r.innovation_covariance(i, i) = s_diagonal[static_cast<std::size_t>(i)];
    }
    // A value this large would swamp the expected averages near 1 if filter_chi_squared took the
    // stored number instead of working from the innovation and S.
    r.innovation_chi_squared = 1e9;  // never read
    return r;
}

// The result is the sum of W = νᵀS⁻¹ν over the usable steps, divided by the total number of their
// components and not by the number of steps.
TEST_F(UCTRefinementHelpers, FilterChiSquaredAveragesAcceptedFiniteForms) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<FilterStepResult> steps{
        step(true, {2.0, 1.0}, {4.0, 1.0}),            // W = 1 + 1 over 2 components
        step(false, {100.0}, {1.0}),                   // not accepted: skipped
        step(true, {1.0, 1.0}, {1.0, 0.0}),            // singular S: skipped
        step(true, {nan, 0.0}, {1.0, 1.0}),            // non-finite W: skipped
        step(true, {3.0, 0.0, 0.0}, {1.0, 1.0, 1.0}),  // W = 9 over 3 components
    };
    // A full 2 × 2 S: [[2, 1], [1, 2]], ν = (1, 1): S⁻¹ν = (1/3, 1/3), W = 2/3.
    FilterStepResult coupled = step(true, {1.0, 1.0}, {2.0, 2.0});
    // S stays symmetric. If the off-diagonal entries were ignored, this step would give W = 1/2 +
    // 1/2 = 1 instead of 2/3.
    coupled.innovation_covariance(0, 1) = coupled.innovation_covariance(1, 0) = 1.0;
    steps.push_back(coupled);
    // The sum 35/3 over 2 + 3 + 2 = 7 components is 5/3. Dividing by the three usable steps would
    // give 35/9, so the check separates the two averages.
    EXPECT_NEAR(refinement::filter_chi_squared(steps), (2.0 + 9.0 + 2.0 / 3.0) / 7.0, 1e-15);
    // With no accepted step, a singular S alone or no steps at all, there are no components to
    // divide by, and the answer is 0 instead of NaN.
    EXPECT_EQ(refinement::filter_chi_squared(std::vector<FilterStepResult>{step(false, {1.0}, {1.0})}), 0.0);
    EXPECT_EQ(refinement::filter_chi_squared(std::vector<FilterStepResult>{step(true, {1.0}, {0.0})}), 0.0);
    EXPECT_EQ(refinement::filter_chi_squared({}), 0.0);
}

// ---- The stage on the two-body radar scenario (in process) -------------------------------------

struct Scenario {
    // Observations at 0 to 540 s, filed in the lookup as t-1.
    std::vector<Observation> first;
    // Observations at 600 to 1140 s, filed as t-2.
    std::vector<Observation> second;
    // Maps a tracklet id to its observations. Spans carry ids alone, so refinement needs this
    // lookup to reach the measurements.
    ObservationLookup lookup;
    UCTCandidateSpan span;
    bodies::Satellite seed;

    Scenario() {
        // Twenty epochs one minute apart. The last is 19 * 60 = 1140 s, the end epoch given to the
        // span below.
        const auto times = filter_scenario::every(0.0, 60.0, 20);
        auto all = filter_scenario::observe(filter_scenario::truth(), times, "r-");
        first.assign(all.begin(), all.begin() + 10);
        second.assign(all.begin() + 10, all.end());
        lookup.emplace("t-1", first);
        lookup.emplace("t-2", second);
        // The ids are passed in reverse on purpose: the batch test expects t-1 before t-2, so the
        // order must come from the span and not from the caller.
        span = candidate_span::make({"t-2", "t-1"}, filter_scenario::at(0.0), filter_scenario::at(1140.0), 1.0).value();
        seed =
            filter_scenario::two_body(filter_scenario::teme(0.0, {{7002.0, 98.5, 51.0}}, {{0.1003, 7.3996, 1.0002}}));
        // The tests look for the span's id on the refined satellite, so the seed carries it from
        // the start.
        seed.id = span.id;
    }
    // Returns pointers into this object. The item is valid only while the scenario is alive and
    // stays where it is.
    RefinementItem item() const { return {&span, &seed}; }
};

// Plain Euclidean distance in the unit of its arguments; it serves for velocities as well as for
// positions.
double separation(const elements::CartesianVector& a, const elements::CartesianVector& b) {
    return std::hypot(a.inner[0] - b.inner[0], a.inner[1] - b.inner[1], a.inner[2] - b.inner[2]);
}

TEST_F(UCTRefinementStage, BatchRefinementConvergesOrYieldsNothing) {
    const Scenario s;
    const UCTRefinementConfig config;
    // Default settings leave rejection off, which is why all twenty observations must be found in
    // the kept list.
    const auto refined = refinement::refine_item(s.item(), s.lookup, UCTRefinementMethod::BLS, config);
    ASSERT_TRUE(refined);
    EXPECT_EQ(refined->satellite.id, s.span.id);
    // Gathered in the span's tracklet order (t-1 then t-2), nothing shed without rejection.
    std::vector<std::string> expected = refinement::observation_ids(s.first);
    // Appends the second tracklet after the first, so the comparison checks order as well as
    // membership.
    for (const auto& id : refinement::observation_ids(s.second)) expected.push_back(id);
    EXPECT_EQ(refined->associated_observation_ids, expected);
    EXPECT_TRUE(refined->excluded_observation_ids.empty());
    EXPECT_FALSE(refined->recovered_satellite_id);
    EXPECT_FALSE(refined->validity_report);
    // Noise-free observations of the same two-body motion: the fit lands on the truth.
    auto truth = filter_scenario::truth();
    // The epoch is taken from the fit and the true orbit is propagated to it, so the check does
    // not depend on which epoch the fit reports.
    const auto epoch = refined->satellite.cartesian_state->epoch;
    const auto at_fit = truth.get_state_at_epoch(epoch, ReferenceFrame::TEME).value();
    // The bound is 1e-3 km, one metre, against a seed that starts about 2 km away.
    EXPECT_LT(separation(refined->satellite.cartesian_state->position, at_fit.position), 1e-3);
    EXPECT_GE(refined->post_fit_chi_squared, 0.0);
    EXPECT_LT(refined->post_fit_chi_squared, 1e-3);

    // One Gauss-Newton step from 2 km off stops at the iteration cap: no candidate.
    UCTRefinementConfig capped;
    // One iteration is a valid setting but leaves the fit unconverged, and an unconverged fit is
    // reported as no candidate, not as a poor one.
    capped.max_iterations = 1;
    EXPECT_FALSE(refinement::refine_item(s.item(), s.lookup, UCTRefinementMethod::BLS, capped));
}

// An item pairs a span with its seed by index, so the gap in the middle checks that the third span
// is not paired with the wrong seed.
TEST_F(UCTRefinementStage, WorkItemsFollowTheSeededSpans) {
    const Scenario s;
    const auto other = candidate_span::make({"t-9"}, filter_scenario::at(0.0), filter_scenario::at(1.0), 1.0).value();
    const std::vector<UCTCandidateSpan> spans{s.span, other, s.span};
    // Three empty optionals. Entry 1 stays empty, which drops the second span from the work list.
    std::vector<std::optional<SpanSeed>> seeds(3);
    seeds[0] = SpanSeed{s.seed, 0};
    seeds[2] = SpanSeed{filter_scenario::truth(), 256};
    // The items point into the two input containers, as the address checks below show. Both must
    // outlive the items and must not reallocate meanwhile.
    const auto items = refinement::work_items(spans, seeds);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].span, &spans[0]);
    EXPECT_EQ(items[0].seed, &seeds[0]->satellite);
    EXPECT_EQ(items[1].span, &spans[2]);
    EXPECT_EQ(items[1].seed, &seeds[2]->satellite);
    // A seed list shorter than the span list gives no items for the spans beyond its end.
    EXPECT_TRUE(refinement::work_items(spans, std::span<const std::optional<SpanSeed>>{}).empty());
    // Refined in span order, the unseeded span absent.
    const auto refined = refinement::refine_in_parallel(items, s.lookup, UCTRefinementMethod::BLS, {});
    // Checked before indexing, and fatal so that the next line cannot read past the end.
    ASSERT_EQ(refined.size(), 2u);
    EXPECT_EQ(refined[0].satellite.id, s.span.id);
}

// The stage's log records reach the logger from the calling thread in span order, whichever worker
// fitted each span: the records one thread emits, in the same order.
std::string records_leave_from_the_calling_thread_in_span_order() {
    // A logger that stores its records in the order they arrive and notes whether any came from a
    // thread other than the one that built it.
    class ThreadRecorder final : public log::Logger {
    public:
        // Accepts each level and target, so no record is filtered out before the comparison.
        bool enabled(log::Level, std::string_view) const override { return true; }
        void log(const log::Record& record) const override {
            // Logging may come from several pool workers at once if the rule under test is broken,
            // so the list and the flag are guarded by a mutex.
            const std::lock_guard lock(mutex_);
            if (std::this_thread::get_id() != caller_) off_caller_ = true;
            // Target and message are joined into an owned string, since the recorder keeps the
            // text after the log call has ended.
            records_.push_back(std::string(record.target) + ": " + std::string(record.message));
        }
        void flush() const override {}
        // Hands out what was recorded since the last call and resets the recorder, so each run is
        // judged by itself.
        std::pair<std::vector<std::string>, bool> take() const {
            const std::lock_guard lock(mutex_);
            std::pair<std::vector<std::string>, bool> out{std::move(records_), off_caller_};
            // A moved-from vector is valid but its contents are unspecified; clearing it gives the
            // next run a known empty list.
            records_.clear();
            off_caller_ = false;
            return out;
        }

    private:
        // Initialised by the thread that constructs the recorder, here the one that later calls
        // the refinement.
        std::thread::id caller_ = std::this_thread::get_id();
        mutable std::mutex mutex_;
        // Mutable because the logger interface declares log as const. It also lets take, a const
        // method, really move the list out instead of copying it.
        mutable std::vector<std::string> records_;
        mutable bool off_caller_ = false;
    };
    // A returned text describes the failure; the early returns stop the run when its set-up does
    // not hold.
    if (!testing::load_fixture_tables()) return "the fixture tables did not load";
    // The logger is installed for the process by address, so the recorder must outlive this
    // function.
    static ThreadRecorder recorder;
    if (log::install_process_logger(&recorder) != log::InstallResult::Installed) return "another logger was installed";
    log::set_max_level(log::MaxLevel::Trace);
    // Several workers are needed for the pooled run to fit spans on other threads; with work on
    // the calling thread alone the check would prove nothing.
    if (!core::init_thread_pool(4)) return "no pool of four workers";
    const Scenario s;
    // Sized once and never grown, since the items below keep pointers to its elements. The four
    // items share one span and their seeds differ in id alone.
    std::vector<bodies::Satellite> seeds(4, s.seed);
    std::vector<RefinementItem> items;
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        seeds[i].id = "seed-" + std::to_string(i);
        items.push_back({&s.span, &seeds[i]});
    }
    const auto serially = [&] {
        // The scope object has to live until refine_in_chunks returns, because it is what keeps
        // the parallel loops on the calling thread.
        const core::InlineLoopsScope on_this_thread;
        return refinement::refine_in_chunks(items, s.lookup, UCTRefinementMethod::BLS, {}, 1);
    };
    (void)serially();  // records of first uses (tables, caches) out of the way
    (void)recorder.take();
    // All four items must refine; otherwise the reference list would miss the records of a span
    // and the comparison would mean less.
    if (serially().size() != items.size()) return "a span did not refine on one thread";
    const auto [one, one_off_caller] = recorder.take();
    // An empty reference is refused because two empty lists would compare equal without testing
    // anything.
    if (one_off_caller || one.empty()) return "no records, or records off the calling thread, on one thread";
    if (refinement::refine_in_parallel(items, s.lookup, UCTRefinementMethod::BLS, {}).size() != items.size()) {
        return "a span did not refine on the pool";
    }
    // Holds just the records of the pooled run, as the previous take emptied the recorder.
    const auto [pooled, pooled_off_caller] = recorder.take();
    if (pooled_off_caller) return "a record left from a worker";
    return testing::compare_records(pooled, one);
}

// The logger, the log level and the thread pool are set for the whole process, so this runs in a
// process of its own and leaves the other tests alone.
TEST(UCTRefinementStageRecords, LeaveFromTheCallingThreadInSpanOrder) {
    EXPECT_IN_FRESH_PROCESS(records_leave_from_the_calling_thread_in_span_order);
}

TEST_F(UCTRefinementStage, SpansAreHandedOutCostliestFirst) {
    const Scenario s;  // t-1 and t-2 hold ten observations each
    // The epochs are the same for all these spans, so the order can depend only on how many
    // observations their tracklets hold.
    const auto span_of = [](std::vector<std::string> ids) {
        return candidate_span::make(std::move(ids), filter_scenario::at(0.0), filter_scenario::at(1.0), 1.0).value();
    };
    // By observation count, one and other hold 10, both holds 20 and missing holds 0, as t-9 is
    // not in the lookup.
    const UCTCandidateSpan one = span_of({"t-1"}), both = span_of({"t-2", "t-1"}), other = span_of({"t-2"}),
                           missing = span_of({"t-9"});
    struct Case {
        const char* name;
        std::vector<const UCTCandidateSpan*> spans;  // null: an item without a span
        // Indices into the item list, in the order in which the work is handed out.
        std::vector<std::size_t> order;
    };
    // In the first row the items hold 10, 0, 20, 0 and 10 observations. Index 2 comes first, then
    // 0 and 4 at ten each, then 1 and 3 at zero. Ties keep their item order, and a null span
    // counts as zero without being dereferenced.
    const std::vector<Case> cases{
        {"the largest span first, equal ones in item order, empty ones last", {&one, &missing, &both, nullptr, &other},
         {2, 0, 4, 1, 3}},
        {"equal spans keep item order", {&other, &one, &other}, {0, 1, 2}},
        {"no items", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<RefinementItem> items;
        // The null pointer is passed through as it is, so costliest_first itself has to cope with
        // it. The seed is the same throughout.
        for (const UCTCandidateSpan* span : c.spans) items.push_back({span, &s.seed});
        EXPECT_EQ(refinement::costliest_first(items, s.lookup), c.order) << c.name;
    }
}

TEST_F(UCTRefinementStage, SpansWithoutObservationsOrUsableSeedsYieldNothing) {
    const Scenario s;
    const UCTRefinementConfig config;
    const auto missing = candidate_span::make({"t-7", "t-8"}, filter_scenario::at(0.0), filter_scenario::at(1.0), 1.0);
    // The seed is usable here, so the missing observations alone must lead to no candidate. The
    // item points into the result held by missing, which outlives it.
    const RefinementItem orphan{&*missing, &s.seed};
    for (const auto method : {UCTRefinementMethod::BLS, UCTRefinementMethod::UKF, UCTRefinementMethod::EKF}) {
        EXPECT_FALSE(refinement::refine_item(orphan, s.lookup, method, config));
    }
    // An ITRF seed without covariance: the filters have no a-priori covariance; BLS takes it.
    bodies::Satellite itrf = s.seed;
    const auto itrf_state = itrf.get_state_at_epoch(filter_scenario::at(0.0), ReferenceFrame::ITRF);
    ASSERT_TRUE(itrf_state);
    // Rebuilt from the rotating-frame state, so the satellite describes the same motion but
    // default_a_priori_covariance finds no inertial frame to work in.
    itrf = filter_scenario::two_body(*itrf_state);
    const RefinementItem rotating{&s.span, &itrf};
    EXPECT_FALSE(refinement::refine_item(rotating, s.lookup, UCTRefinementMethod::UKF, config));
    EXPECT_FALSE(refinement::refine_item(rotating, s.lookup, UCTRefinementMethod::EKF, config));
    // The batch fit succeeds with the very item both filters refuse, which shows that the
    // observations and the state are usable and that the prior is what the filters lack.
    EXPECT_TRUE(refinement::refine_item(rotating, s.lookup, UCTRefinementMethod::BLS, config));
}

TEST_F(UCTRefinementStage, FiltersRefineWithAndWithoutCoefficients) {
    const Scenario s;
    auto truth = filter_scenario::truth();
    for (const auto method : {UCTRefinementMethod::UKF, UCTRefinementMethod::EKF}) {
        // The flag is tried both ways with the same bounds, so asking for drag on this short arc
        // must not degrade the orbit.
        for (const bool drag : {false, true}) {
            UCTRefinementConfig config;
            config.estimate_drag = drag;
            const auto refined = refinement::refine_item(s.item(), s.lookup, method, config);
            // The streamed method number and flag identify the failing combination, as four share
            // this body.
            ASSERT_TRUE(refined) << static_cast<int>(method) << drag;
            // Ungated: every observation kept.
            EXPECT_EQ(refined->associated_observation_ids.size(), 20u);
            EXPECT_TRUE(refined->excluded_observation_ids.empty());
            const auto& state = *refined->satellite.cartesian_state;
            EXPECT_EQ(state.reference_frame, ReferenceFrame::TEME);
            const auto at_fit = truth.get_state_at_epoch(state.epoch, ReferenceFrame::TEME).value();
            // 0.1 km, a hundred times looser than the batch fit's bound, because a filter passes
            // over the data once from a wide prior.
            EXPECT_LT(separation(state.position, at_fit.position), 0.1) << static_cast<int>(method) << drag;
            // Strictly positive, since filter_chi_squared gives 0 when no step counted; a
            // candidate scored from no usable step would fail here.
            EXPECT_GT(refined->post_fit_chi_squared, 0.0);
            // Callers get the filter's uncertainty along with the state, although this seed had no
            // covariance of its own.
            EXPECT_TRUE(refined->satellite.covariance);
        }
    }
}

// Nineteen minutes of a 97-minute orbit cannot tell drag from the orbit: every method fits the
// span with the seed's drag terms held, instead of estimating a coefficient on unit mass.
TEST_F(UCTRefinementStage, DragIsHeldOnASpanShorterThanARevolution) {
    const Scenario s;
    UCTRefinementConfig config;
    // Asks for drag although the arc is too short for it, so the decision to hold the coefficient
    // has to be made inside the refinement.
    config.estimate_drag = true;
    for (const auto method : {UCTRefinementMethod::BLS, UCTRefinementMethod::UKF, UCTRefinementMethod::EKF}) {
        const auto refined = refinement::refine_item(s.item(), s.lookup, method, config);
        ASSERT_TRUE(refined) << static_cast<int>(method);
        // Exact equality, because held terms are carried through unchanged; even a tiny correction
        // would show that they had been estimated.
        EXPECT_EQ(refined->satellite.drag_coefficient, s.seed.drag_coefficient) << static_cast<int>(method);
        EXPECT_EQ(refined->satellite.drag_area, s.seed.drag_area) << static_cast<int>(method);
        EXPECT_EQ(refined->satellite.mass, s.seed.mass) << static_cast<int>(method);
    }
}

TEST_F(UCTRefinementHelpers, DragObservableFromOneRevolutionAndBoundedWhenEstimated) {
    // The scenario's orbit: 7002 km from the centre at 7.4 km/s, a period of about 97 minutes.
    const auto seed =
        filter_scenario::two_body(filter_scenario::teme(0.0, {{7002.0, 98.5, 51.0}}, {{0.1003, 7.3996, 1.0002}}));
    // The arcs close in on the period of about 97 minutes from both sides: 90 minutes is refused
    // and 100 accepted.
    const struct {
        double minutes;
        bool observable;
    } arcs[] = {{19.0, false}, {90.0, false}, {100.0, true}, {24.0 * 60.0, true}};
    for (const auto& arc : arcs) {
        // Two observations, at the start and at the end of the arc, are enough because the
        // decision rests on the time they span.
        const auto observations = filter_scenario::observe(
            filter_scenario::truth(), filter_scenario::every(0.0, arc.minutes * 60.0, 2), "d-");
        EXPECT_EQ(expansion::drag_observable(observations, seed), arc.observable) << arc.minutes;
    }
    // Without observations there is no time span, and drag counts as not observable.
    EXPECT_FALSE(expansion::drag_observable({}, seed));

    // Judged by coefficient times area over mass. The rows give 0.022 and 0.9, which pass, and
    // 321, which does not. A zero mass makes the ratio infinite and a NaN coefficient makes it
    // NaN; both must be refused.
    const struct {
        double coefficient, area, mass;
        bool physical;
    } drags[] = {{2.2, 10.0, 1000.0, true},  // 0.022 m²/kg
                 {0.9, 1.0, 1.0, true},
                 {321.0, 1.0, 1.0, false},  // a runaway fit on one pass
                 {2.2, 10.0, 0.0, false},
                 {std::numeric_limits<double>::quiet_NaN(), 1.0, 1.0, false}};
    for (const auto& d : drags) {
        // A satellite with nothing but the three drag terms set, so the verdict cannot rest on its
        // orbit.
        bodies::Satellite satellite;
        satellite.drag_coefficient = d.coefficient;
        satellite.drag_area = d.area;
        satellite.mass = d.mass;
        EXPECT_EQ(expansion::physical_drag(satellite), d.physical) << d.coefficient << " " << d.mass;
    }
}

// ---- Real geostationary arcs (child process) ---------------------------------------------------

constexpr double kArcsecond = 4.848136811095359e-6;
using testing::uct::geo_arc;

elements::CartesianState truth_of(const std::string& arc) {
    // The six truth numbers are position in km followed by velocity in km/s. The frame is left at
    // the state's default.
    const auto& a = geo_arc(arc);
    elements::CartesianState state;
    state.epoch = a.truth_epoch;
    state.position = {{a.truth[0], a.truth[1], a.truth[2]}};
    state.velocity = elements::CartesianVector{{a.truth[3], a.truth[4], a.truth[5]}};
    return state;
}

// ASTRA 1KR over a day: four arcs of one night from the northern site, the arc of the next
// night, and the simultaneous arc from the southern site.
const std::vector<std::string> kAstraArcs{"A0", "A1", "A2", "A3", "A4", "S1"};

struct GeoSpan {
    // Filled with all the arcs of the fixture and not just the members, so one lookup can serve
    // the spans of several GeoSpan objects, as the chunking test does.
    ObservationLookup lookup;
    UCTCandidateSpan span;
    bodies::Satellite seed;

    // The seed comes from the first member unless seed_arc names another arc. The member list must
    // not be empty when seed_arc is.
    explicit GeoSpan(const std::vector<std::string>& members = kAstraArcs, const std::string& seed_arc = "") {
        for (const auto& [id, arc] : testing::uct::geo_arcs()) lookup.emplace(id, arc.tracklet.observations);
        // The epochs run from A0 to A4 whatever the members are, so spans with fewer arcs still
        // carry the full interval.
        span = candidate_span::make(members, truth_of("A0").epoch, truth_of("A4").epoch, 1.0).value();
        // python-sgp4's state at the middle of the first arc (or of `seed_arc`), moved by
        // (3, −2, 1.5) km and (0.3, −0.2, 0.1) m/s.
        elements::CartesianState start = truth_of(seed_arc.empty() ? members.front() : seed_arc);
        // The velocity offsets are in km/s: 3e-4 is the 0.3 m/s named above.
        const double dr[3] = {3.0, -2.0, 1.5}, dv[3] = {3e-4, -2e-4, 1e-4};
        for (int i = 0; i < 3; ++i) {
            start.position.inner[i] += dr[i];
            start.velocity->inner[i] += dv[i];
        }
        // Built from an empty satellite, so it has no covariance and the filters start from the
        // default prior.
        seed = bodies::Satellite{}.with_cartesian_state(start);
        seed.id = span.id;
    }
};

// Distance [km] and speed difference [km/s] of the refined orbit from python-sgp4's state at the
// middle of the next night's arc (A4).
std::pair<double, double> miss_at_a4(const UCTCandidate& c) {
    // Works on a copy, so asking for the state at another epoch leaves the candidate as it was.
    bodies::Satellite fitted = c.satellite;
    const auto truth = truth_of("A4");
    const auto state = fitted.get_state_at_epoch(truth.epoch, ReferenceFrame::TEME);
    // A propagation that fails counts as an enormous miss, beyond the bounds used here, so it is
    // reported as a failure instead of being skipped.
    if (!state) return {1e9, 1e9};
    return {separation(state->position, truth.position), separation(*state->velocity, *truth.velocity)};
}

std::string describe(const char* what, const UCTCandidate& c, std::pair<double, double> miss) {
    // The speed difference is held in km/s and multiplied by 1e3 for print.
    return std::string(what) + ": " + std::to_string(miss.first) + " km, " + std::to_string(miss.second * 1e3) +
           " m/s, chi2 " + std::to_string(c.post_fit_chi_squared) + "\n";
}

// Environment variables hold for the whole process, so this is called at the start of functions
// that run in a child process.
void use_fit_data() {
    ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_TEST_DATA_DIR "uct/fit_data", 1);
    ::setenv("VELUNOR_DATA_AUTO_UPDATE", "false", 1);
    // Comes after both variables are set, so whatever it reads from the environment already has
    // the test directory and the disabled update.
    refinement::probe_environment();
}

std::string real_arcs_reach_the_truth() {
    use_fit_data();
    const GeoSpan g;
    const RefinementItem item{&g.span, &g.seed};
    // Failures are collected instead of returned at once, so one run reports on all three methods.
    // An empty text means success.
    std::string failures;
    // Measured a day after the first arc: BLS 0.16 km and 0.39 m/s, UKF 0.95 km and 0.06 m/s, EKF
    // 1.06 km and 0.75 m/s, χ² 1.17 to 1.25. The bounds leave room for the difference between
    // python-sgp4's theory and the numerical force model, and hold the filters (one pass from the
    // 10 km / 0.1 km/s prior) to a looser bound than the batch fit.
    const struct {
        UCTRefinementMethod method;
        const char* name;
        // The first two bound the miss at A4 in km and km/s; the third is the upper bound on the
        // reduced chi-squared.
        double km, km_s, chi2_max;
    } methods[] = {{UCTRefinementMethod::BLS, "BLS", 1.0, 1e-3, 3.0},
                   {UCTRefinementMethod::UKF, "UKF", 5.0, 2e-3, 3.0},
                   {UCTRefinementMethod::EKF, "EKF", 5.0, 2e-3, 3.0}};
    for (const auto& m : methods) {
        // The default settings have neither rejection nor gate, so losing an observation is an
        // error in this test.
        const auto refined = refinement::refine_item(item, g.lookup, m.method, UCTRefinementConfig{});
        if (!refined) {
            failures += std::string(m.name) + ": no candidate\n";
            continue;
        }
        const auto miss = miss_at_a4(*refined);
        // Written as the negation of the passing condition so that a NaN, for which each
        // comparison is false, counts as a failure.
        if (!(miss.first < m.km && miss.second < m.km_s)) failures += describe(m.name, *refined, miss);
        // The lower bound matters too: noisy real angles cannot fit almost perfectly, so a value
        // near 0 would mean that the residuals were not really counted.
        if (!(refined->post_fit_chi_squared > 0.2 && refined->post_fit_chi_squared < m.chi2_max)) {
            failures += describe(m.name, *refined, miss);
        }
        // The six arcs hold thirty observations together, and each must end up in the kept list.
        if (refined->associated_observation_ids.size() != 30 || !refined->excluded_observation_ids.empty()) {
            failures += std::string(m.name) + ": observations shed without rejection or gate\n";
        }
        if (refined->satellite.id != g.span.id) failures += std::string(m.name) + ": id changed\n";
    }
    return failures;
}

TEST(UCTRefinementRealArcs, BatchAndFiltersReachPythonSgp4FromAnOffsetSeed) {
    EXPECT_IN_FRESH_PROCESS(real_arcs_reach_the_truth);
}

std::string corrupted_observation_is_excluded() {
    use_fit_data();
    // Not const, because the lookup entry of A2 is replaced below.
    GeoSpan g;
    // One angle of A2 moved by 60 arcseconds: an outlier sixty sigma out.
    std::vector<Observation> corrupted = geo_arc("A2").tracklet.observations;
    *corrupted[2].topocentric_state.elements.right_ascension += 60.0 * kArcsecond;
    // Replaces an existing entry; at throws if the key is absent, so a misspelt arc name cannot
    // pass as a successful corruption.
    g.lookup.at("A2") = corrupted;
    const RefinementItem item{&g.span, &g.seed};
    // All ids in tracklet order and, within a tracklet, in observation order. This is the order
    // both output lists are measured against.
    std::vector<std::string> gathered;
    for (const auto& id : g.span.tracklet_ids) {
        for (const auto& o : g.lookup.at(id)) gathered.push_back(o.id);
    }
    std::vector<std::string> kept_expected;
    for (const auto& id : gathered) {
        // The fixture ids count from 0, so the altered element at index 2 is A2-2. This differs
        // from the in-process scenario, whose ids count from 1.
        if (id != "A2-2") kept_expected.push_back(id);
    }
    std::string failures;
    UCTRefinementConfig rejecting;
    rejecting.reject_bad_observations = true;
    const auto batch = refinement::refine_item(item, g.lookup, UCTRefinementMethod::BLS, rejecting);
    if (!batch) {
        failures += "BLS: no candidate\n";
    } else {
        // The batch fit must shed the outlier and nothing else; the comparison is with the
        // complete list.
        if (batch->excluded_observation_ids != std::vector<std::string>{"A2-2"}) failures += "BLS: wrong exclusions\n";
        if (batch->associated_observation_ids != kept_expected) failures += "BLS: kept ids not in gathering order\n";
    }
    UCTRefinementConfig gated;
    // Sixty sigma squared is 3600 where measurement noise dominates the innovation covariance, far
    // above a gate of 16.
    gated.innovation_gate_chi_squared = 16.0;
    for (const auto method : {UCTRefinementMethod::UKF, UCTRefinementMethod::EKF}) {
        const char* name = method == UCTRefinementMethod::UKF ? "UKF" : "EKF";
        const auto filtered = refinement::refine_item(item, g.lookup, method, gated);
        if (!filtered) {
            failures += std::string(name) + ": no candidate\n";
            continue;
        }
        const auto& shed = filtered->excluded_observation_ids;
        // Unlike the batch fit, a gated filter may shed further observations, so the test asks
        // only that the outlier is among them.
        if (std::find(shed.begin(), shed.end(), "A2-2") == shed.end()) failures += std::string(name) + ": kept A2-2\n";
        std::vector<std::string> rejoined;
        // Cursors into the kept and the shed list. Both lists should follow the gathering order,
        // so a single walk over the gathered ids can merge them back.
        std::size_t k = 0, e = 0;
        for (const auto& id : gathered) {
            const bool out = e < shed.size() && shed[e] == id;
            const bool in =
                k < filtered->associated_observation_ids.size() && filtered->associated_observation_ids[k] == id;
            // Exactly one list must have this id at its cursor. Equal flags mean it is in both or
            // in neither, and an id placed out of order shows up as neither.
            if (out == in) failures += std::string(name) + ": not a partition at " + id + "\n";
            if (out) ++e;
            if (in) ++k;
        }
        // With each gathered id matched once, the two cursors add up to the number gathered.
        if (k + e != gathered.size()) failures += std::string(name) + ": ids lost\n";
    }
    return failures;
}

TEST(UCTRefinementRealArcs, RejectedObservationsLandInTheExcludedList) {
    EXPECT_IN_FRESH_PROCESS(corrupted_observation_is_excluded);
}

// Exact comparison without tolerance, so a result that depends on how the spans were grouped shows
// up even in the last bit. Chi-squared is compared by bits, which also makes equal NaN patterns
// match and tells 0.0 from -0.0.
bool same_candidate(const UCTCandidate& a, const UCTCandidate& b) {
    return a.satellite.id == b.satellite.id && a.satellite.cartesian_state == b.satellite.cartesian_state &&
           a.satellite.covariance == b.satellite.covariance &&
           a.associated_observation_ids == b.associated_observation_ids &&
           a.excluded_observation_ids == b.excluded_observation_ids &&
           std::bit_cast<std::uint64_t>(a.post_fit_chi_squared) == std::bit_cast<std::uint64_t>(b.post_fit_chi_squared);
}

std::string chunking_changes_nothing() {
    use_fit_data();
    const GeoSpan full;
    const GeoSpan night({"A0", "A1", "A2", "A3"});
    // Starts at A1 and mixes in the southern site, so its seed and its observations differ from
    // those of the other two spans.
    const GeoSpan pair({"A1", "S1", "A3"});
    // Z1 names no arc, so this span has no observations. Placed second in the items, it shifts the
    // later candidates down by one.
    const UCTCandidateSpan missing =
        candidate_span::make({"Z1"}, full.span.start_epoch, full.span.end_epoch, 1.0).value();
    const std::vector<RefinementItem> items{
        {&full.span, &full.seed}, {&missing, &full.seed}, {&night.span, &night.seed}, {&pair.span, &pair.seed}};
    std::string failures;
    for (const auto method : {UCTRefinementMethod::BLS, UCTRefinementMethod::EKF}) {
        // One chunk is the reference for the other groupings.
        const auto one = refinement::refine_in_chunks(items, full.lookup, method, UCTRefinementConfig{}, 1);
        // Four items go in and the one without observations drops out, which leaves three.
        if (one.size() != 3) failures += "expected three candidates, got " + std::to_string(one.size()) + "\n";
        // Candidates in span order, the span without observations missing.
        if (one.size() == 3 && (one[0].satellite.id != full.span.id || one[1].satellite.id != night.span.id ||
                                one[2].satellite.id != pair.span.id)) {
            failures += "candidates out of span order\n";
        }
        // With four items, 2 chunks hold several items each, 4 can hold one each, and 9 is more
        // than there are items.
        for (const std::size_t chunks : {std::size_t{2}, std::size_t{4}, std::size_t{9}}) {
            const auto many = refinement::refine_in_chunks(items, full.lookup, method, UCTRefinementConfig{}, chunks);
            // The size check comes first and also guards the loop, which would otherwise index
            // past the end of a shorter result.
            bool same = many.size() == one.size();
            for (std::size_t i = 0; same && i < one.size(); ++i) same = same_candidate(one[i], many[i]);
            if (!same) failures += std::to_string(chunks) + " chunks differ from one\n";
        }
        // Here the refinement picks the chunk count itself, so its choice must not matter either.
        const auto pooled = refinement::refine_in_parallel(items, full.lookup, method, UCTRefinementConfig{});
        bool same = pooled.size() == one.size();
        for (std::size_t i = 0; same && i < one.size(); ++i) same = same_candidate(one[i], pooled[i]);
        if (!same) failures += "the pool's chunking differs from one chunk\n";
    }
    return failures;
}

// Needs the fit data in the environment, which is why it runs in a child process.
TEST(UCTRefinementRealArcs, SameCandidatesForAnyChunkCount) { EXPECT_IN_FRESH_PROCESS(chunking_changes_nothing); }

// The state both filters predict at the earliest observation of the span from the refinement's
// a priori (the seed with the default 10 km / 0.1 km/s covariance), and the seconds of that carry.
struct SeedCarry {
    // The unscented filter's prediction before its first measurement is applied.
    FilterState unscented;
    // The extended filter's prediction at the same epoch, used as the linear reference.
    FilterState extended;
    // Positive when the first observation is later than the seed, negative when the state is
    // carried backwards. The expected shift m takes its sign from it.
    double seconds = 0.0;
};

// The parameter beta replaces the unscented filter's own, so the same carry can be run with and
// without the extra covariance term.
std::optional<SeedCarry> carry_seed(const GeoSpan& g, double beta) {
    // Gathered over all tracklets because the order of the ids need not be the order in time.
    std::vector<Observation> all;
    for (const auto& id : g.span.tracklet_ids) {
        for (const auto& o : g.lookup.at(id)) all.push_back(o);
    }
    const auto first = std::min_element(all.begin(), all.end(), [](const Observation& a, const Observation& b) {
        // Compares days first and nanoseconds second, which orders the epochs without rounding
        // them to one double.
        return std::pair(a.topocentric_state.epoch.days, a.topocentric_state.epoch.nanoseconds) <
               std::pair(b.topocentric_state.epoch.days, b.topocentric_state.epoch.nanoseconds);
    });
    bodies::Satellite a_priori = g.seed;
    // Set by hand because the filters are created directly here; in the stage this prior belongs
    // to the refinement.
    a_priori.covariance = refinement::default_a_priori_covariance(g.seed);
    // A single observation is enough: the prediction of interest comes before that observation has
    // any influence.
    auto unscented = unscented_kalman_filter::create({*first}, a_priori);
    auto extended = extended_kalman_filter::create({*first}, a_priori);
    if (!unscented || !extended) return std::nullopt;
    refinement::configure_filter(unscented->core, UCTRefinementConfig{});
    refinement::configure_filter(extended->core, UCTRefinementConfig{});
    // Set after creation and before solve, since the covariance weights have to be in place when
    // the sigma points are carried.
    unscented->sigma_parameters.beta = beta;
    // The filters must have run before the first step can be read below.
    if (!unscented_kalman_filter::solve(*unscented) || !extended_kalman_filter::solve(*extended)) return std::nullopt;
    const auto dt = kalman_common::seconds_between(first->topocentric_state.epoch, g.seed.cartesian_state->epoch);
    if (!dt) return std::nullopt;
    return SeedCarry{unscented->core.steps[0].pre_fit_state, extended->core.steps[0].pre_fit_state, *dt};
}

// A seed away from the first observation is carried there by the filter's own time update. From
// the refinement's prior the semi-major axis is uncertain by about 2700 km, and the sigma points
// (scaled transform, alpha 1e-3) carry the second-order term of the mean motion that the EKF's
// linear carry leaves out: the predicted mean longitude moves by m = ½·n''(a)·P_aa·dt with
// n'' = 15/4·n/a², signed with dt, and the covariance gains (β − α²)·m² along it, the rest
// agreeing with the linear carry. Over 1520 s m is 8.8e-4 rad, 37 km along the track, several
// times the 10 km the prior allows across its best-known direction; from there the UKF ends
// 17 km (seed at A2, carried backwards) and 39 km (seed 1520 s before A0, carried forwards) off
// python-sgp4 at A4 with χ² 70 and 220, where the EKF ends within 0.6 km. Both directions are the
// same transform: a backward carry is no special case.
std::string seed_carry_holds_the_second_order_mean_motion() {
    use_fit_data();
    const double alpha = SigmaPointParameters{}.alpha;
    const double beta = SigmaPointParameters{}.beta;
    // The seed sits at the middle of A2 while the first observation belongs to an earlier arc, so
    // the filter carries the state backwards in time.
    GeoSpan late(kAstraArcs, "A2");
    GeoSpan early;
    // Places the second seed 1520 s ahead of A0's middle epoch, which makes this carry run
    // forwards.
    const auto before = early.seed.cartesian_state->epoch + time::TimeSpan::from_seconds(-1520.0);
    auto moved = early.seed.get_state_at_epoch(before, ReferenceFrame::TEME);
    if (!moved) return "seed not propagated: " + moved.error().display() + "\n";
    // Rebuilt from the moved state alone, so the forward case too starts from the default prior.
    early.seed = bodies::Satellite{}.with_cartesian_state(*moved);
    std::string failures;
    char line[256];
    for (const auto& [name, g] : {std::pair{"backward", &late}, std::pair{"forward", &early}}) {
        const auto carried = carry_seed(*g, beta);
        const auto linear = carry_seed(*g, alpha * alpha);  // β = α²: no m² term in the covariance
        if (!carried || !linear) {
            failures += std::string(name) + ": a filter failed\n";
            continue;
        }
        const FilterState& u = carried->unscented;
        const FilterState& e = carried->extended;
        // Element 0 of the state vector is the semi-major axis in km and element 5 the mean
        // longitude in radians.
        const double a = e.state_vector[0];
        // The mean motion n in rad/s. It varies as a to the power -3/2, and differentiating twice
        // gives the factor (-3/2)(-5/2) = 15/4 used on the next line.
        const double n = std::sqrt(kalman_common::kMu / (a * a * a));
        // With a near 42164 km, n is about 7.29e-5 rad/s. A variance of 2700² km² then gives 0.5 *
        // 3.75 * n / a² * 7.29e6, about 5.6e-7 rad/s, and over 1520 s about 8.5e-4 rad.
        const double m = 0.5 * 3.75 * n / (a * a) * e.covariance(0, 0) * carried->seconds;
        const double shift = u.state_vector[5] - e.state_vector[5];
        // The line is formatted once and used by two of the checks below, so either failure shows
        // all the measured numbers.
        std::snprintf(line, sizeof line, "%s: dt %.1f s, L shift %.6e rad against %.6e; extra L variance %.6e\n", name,
                      carried->seconds, shift, m, u.covariance(5, 5) - e.covariance(5, 5));
        // The first two conditions make sure that the carry is long enough and the effect large
        // enough to measure. The third then asks for agreement within two percent.
        if (!(std::abs(carried->seconds) > 1400.0 && std::abs(m) > 5e-4 && std::abs(shift - m) < 0.02 * std::abs(m))) {
            failures += line;
        }
        for (int i = 0; i < 5; ++i) {
            // The other five elements must agree to a ten-thousandth of their own standard
            // deviation, which makes one bound fit elements of different units.
            if (!(std::abs(u.state_vector[i] - e.state_vector[i]) < 1e-4 * std::sqrt(e.covariance(i, i)))) {
                failures += std::string(name) + ": element " + std::to_string(i) + " moved\n";
            }
        }
        // For m = 8.8e-4, m² is about 7.7e-7, and alpha² = 1e-6 hardly changes the factor, so the
        // extra variance is close to beta * m².
        const double extra = (beta - alpha * alpha) * m * m;
        if (!(std::abs(u.covariance(5, 5) - e.covariance(5, 5) - extra) < 0.05 * extra)) failures += line;
        // Without the m² term the carried covariance is the linear one, entry by entry in units of
        // the standard deviations.
        const FilterState& v = linear->unscented;
        double worst = 0.0;
        for (int i = 0; i < 6; ++i) {
            for (int j = 0; j < 6; ++j) {
                // Dividing by both standard deviations makes each entry dimensionless, like a
                // correlation, so entries in km and in radians can share one limit.
                const double scale = std::sqrt(e.covariance(i, i) * e.covariance(j, j));
                worst = std::max(worst, std::abs(v.covariance(i, j) - e.covariance(i, j)) / scale);
            }
        }
        // Reports the largest of the 36 scaled differences; one part in a thousand is allowed.
        if (!(worst < 1e-3)) failures += std::string(name) + ": linear carry differs by " + std::to_string(worst) + "\n";
    }
    return failures;
}

TEST(UCTRefinementRealArcs, UnscentedSeedCarryHoldsTheSecondOrderMeanMotion) {
    EXPECT_IN_FRESH_PROCESS(seed_carry_holds_the_second_order_mean_motion);
}

}  // namespace test_uct_refinement
}  // namespace
}  // namespace velunor::estimation::uct
