// Candidate scoring: the requirements an effect decomposes into, the dispersing burns, the
// completion epoch and the four verdict flags, on a stationary perch whose margins are known in
// closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "planning/rpo/candidate_scoring.hpp"

namespace {
namespace test_rpo_candidate_scoring {

using velunor::core::ReferenceFrame;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::elements::Ephemeris;
using velunor::propagation::rpo::ClosedFormTrajectory;
using velunor::propagation::rpo::InspectionWaypoint;
using velunor::propagation::rpo::RelativeBurn;
using velunor::propagation::rpo::RPOConstraints;
using velunor::propagation::rpo::RPONavigationSigmas;
using velunor::propagation::rpo::RPOWindow;
using velunor::propagation::targeting::ManeuverPlan;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;
using velunor::time::TimeSystem;
namespace success = velunor::propagation::rpo::success;

// Checks candidate_requirements and score_candidate on a hold point 1.5 km along-track, so that
// window, visit and completion times can be worked out by hand. The tests pass hand-written
// condition windows and visits instead of scanning for them; these become requirements, the
// requirements are scored, and the verdict flags and completion epoch are read from the result. A
// fresh Fixture in each test supplies the gates, settings and context, which a test may change
// between calls. Epochs are seconds from kStart and distances are kilometres.
const ModifiedJulianDate kStart{60480, 0, TimeSystem::TT};
ModifiedJulianDate at(double s) { return velunor::time::add_span(kStart, TimeSpan::from_seconds(s)); }

struct Fixture {
    // The state's velocity leaves out the rotation of the frame, so standing still needs -n * y =
    // -1e-3 * 1.5 = -1.5e-3 km/s radially. The arc ends at 7200 s, the same epoch as the default
    // deadline.
    ClosedFormTrajectory perch = *ClosedFormTrajectory::polygonal(
        CartesianState{kStart, {0.0, 1.5, 0.0}, CartesianVector{-1.5e-3, 0.0, 0.0}, std::nullopt, ReferenceFrame::RIC},
        1e-3, {}, at(7200.0));
    RPOConstraints gates = [] {
        RPOConstraints c;
        // 1800 s separates the short windows used below (1000 s) from the long ones (2000 s and
        // more).
        c.minimum_duration = TimeSpan::from_seconds(1800.0);
        c.maximum_range = 1.7;  // margin 0.2 km
        return c;
    }();
    // Only the second navigation sigma is nonzero, so without burns the spread around the perch
    // comes from it alone.
    success::CandidateSettings settings{RPONavigationSigmas{0.0, 0.1, 0.0}, 1, 0.0, 0.9, TimeSpan::from_seconds(60.0)};
    success::CandidateContext context{std::make_shared<const Ephemeris>(), at(7200.0), kStart, 1e-3, std::nullopt};
    // The perch lies 0.05 km from this point, half of the 0.1 given last.
    InspectionWaypoint waypoint{TimeSpan::from_seconds(600.0), {0.0, 1.55, 0.0}, 0.1};
};

TEST(RpoCandidateScoring, RequirementsAreTheFirstLongWindowThenEveryVisit) {
    Fixture f;
    // The lengths are 1000, 2000 and 2000 s against a minimum of 1800 s: the first is too short,
    // the second is taken, and the third would qualify but comes later.
    const std::vector<RPOWindow> windows{{at(0), at(1000)}, {at(2000), at(4000)}, {at(5000), at(7000)}};
    const std::vector<success::CandidateVisit> visits{{f.waypoint, at(100), at(900)}, {f.waypoint, at(4000), at(4700)},
                                                      {f.waypoint, at(5000), at(5600)}};
    const auto r = success::candidate_requirements(f.gates, windows, visits);
    // One window entry and three visits. The window comes first, so visit k sits at index k and
    // its label counts from one.
    ASSERT_EQ(r.size(), 4U);
    EXPECT_EQ(r[0].label, "condition window");
    EXPECT_EQ(r[0].start_epoch, at(2000));
    EXPECT_EQ(r[0].required_duration, f.gates.minimum_duration);
    EXPECT_FALSE(r[0].waypoint.has_value());
    EXPECT_EQ(r[3].label, "visit 3");
    EXPECT_EQ(r[3].required_duration, f.waypoint.dwell);
    ASSERT_TRUE(r[3].waypoint.has_value());
    RPOConstraints any = f.gates;
    // With a zero minimum the 1000 s window qualifies too, so the choice moves to the head of the
    // list.
    any.minimum_duration = TimeSpan{};
    EXPECT_EQ(success::candidate_requirements(any, windows, {})[0].end_epoch, at(1000));
}

TEST(RpoCandidateScoring, VerdictAndCompletion) {
    Fixture f;
    // The first window is too short. The second reaches the 1800 s minimum at 1000 + 1800 = 2800
    // s, while the visit is over at 2600 s; the later of the two, 2800 s, is the completion.
    const std::vector<RPOWindow> windows{{at(0), at(1000)}, {at(1000), at(7200)}};
    const std::vector<success::CandidateVisit> visits{{f.waypoint, at(2000), at(2600)}};
    // The window and visit flags are independent, so losing one leaves the other true. Either gap
    // removes the completion epoch, and without a completion the deadline flag is false however
    // late the deadline is.
    struct Case {
        const char* what;
        std::vector<RPOWindow> windows;
        std::vector<success::CandidateVisit> visits;
        ModifiedJulianDate deadline;
        bool window, visited, deadline_met;
        std::optional<ModifiedJulianDate> completion;
    } cases[] = {
        {"all met", windows, visits, at(7200), true, true, true, at(2800)},
        {"completion exactly at the deadline", windows, visits, at(2800), true, true, true, at(2800)},
        {"completion after the deadline", windows, visits, at(2799), true, true, false, at(2800)},
        {"a visit missing", windows, {}, at(7200), true, false, false, std::nullopt},
        {"no long window", {{at(0), at(1000)}}, visits, at(7200), false, true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.context.deadline = c.deadline;
        const auto score = success::score_candidate(f.settings, f.perch, {}, c.windows, c.visits, f.gates, f.context);
        ASSERT_TRUE(score.ok());
        EXPECT_EQ(score->verdict.window_satisfied, c.window);
        EXPECT_EQ(score->verdict.visits_satisfied, c.visited);
        EXPECT_EQ(score->verdict.deadline_satisfied, c.deadline_met);
        EXPECT_EQ(score->effect_completion, c.completion);
    }
}

TEST(RpoCandidateScoring, ProbabilityFloorAndDispersingBurns) {
    Fixture f;
    const std::vector<RPOWindow> windows{{at(0), at(7200)}};
    const auto quiet = success::score_candidate(f.settings, f.perch, {}, windows, {}, f.gates, f.context);
    ASSERT_TRUE(quiet.ok());
    // The same model built by hand and scored on the same requirement.
    velunor::propagation::rpo::RPOSuccessModel model;
    model.chief = f.context.target_arc;
    model.dispersion = velunor::propagation::rpo::RPODispersion::create(f.settings.navigation_sigmas, 0.0);
    model.reference_epoch = f.context.near_field_start;
    model.mean_motion = f.context.mean_motion;
    model.step = f.settings.scan_step;
    // The 7200 s window is long enough, so this is the entry the scorer should derive itself: the
    // whole window as bounds, 1800 s to hold and no waypoint.
    const std::vector<velunor::propagation::rpo::RPORequirement> asked{
        {"condition window", at(0), at(7200), f.gates.minimum_duration, std::nullopt}};
    const auto direct = model.evaluate(f.perch, f.gates, asked);
    // Exact equality holds only while the scorer feeds its model the same inputs and the same
    // requirement.
    EXPECT_EQ(quiet->success_probability, direct->probability);
    EXPECT_EQ(quiet->gate_margins, direct->gates);
    EXPECT_GT(quiet->success_probability, 0.8);
    EXPECT_LT(quiet->success_probability, 0.95);
    EXPECT_FALSE(quiet->verdict.success_floor_satisfied);  // floor 0.9
    // A floor equal to the score shows that the comparison is inclusive. It stays in force for the
    // kicked case below.
    f.settings.minimum_success_probability = quiet->success_probability;
    EXPECT_TRUE(success::score_candidate(f.settings, f.perch, {}, windows, {}, f.gates, f.context)
                    ->verdict.success_floor_satisfied);
    // A transfer burn before the window widens every sample; the unpaired epoch is ignored.
    ManeuverPlan transfer;
    transfer.burn_epochs = {at(-600), at(-300)};
    transfer.delta_vs = {CartesianVector{0.0, 2e-4, 0.0}};
    f.settings.execution_error_fraction = -0.5;  // read as 0.5
    const auto kicked = success::score_candidate(f.settings, f.perch, {&transfer, {}, {}}, windows, {}, f.gates,
                                                 f.context);
    ASSERT_TRUE(kicked.ok());
    // The required drop of 0.05 is far above rounding, so the burn's execution error must really
    // enter the dispersion.
    EXPECT_LT(kicked->success_probability, quiet->success_probability - 0.05);
    EXPECT_FALSE(kicked->verdict.success_floor_satisfied);
    // A burn after the window changes nothing.
    const std::vector<RelativeBurn> late{{at(8000), {0.0, 1e-2, 0.0}}};
    const auto after = success::score_candidate(f.settings, f.perch, {nullptr, late, {}}, windows, {}, f.gates,
                                                f.context);
    EXPECT_EQ(after->success_probability, quiet->success_probability);
}

TEST(RpoCandidateScoring, NothingAskedAndFarFieldBurns) {
    Fixture f;
    f.context.far_field = success::FarFieldImpulses{at(-9000), {1e-3, 0, 0}, at(-100), {0, 2e-3, 0}};
    const auto score = success::score_candidate(f.settings, f.perch, {}, {}, {}, f.gates, f.context);
    ASSERT_TRUE(score.ok());
    // With no requirement there is nothing to fail, so the probability is exactly 1 while the
    // window flag stays false. A high probability alone does not mean that the effect is achieved.
    EXPECT_EQ(score->success_probability, 1.0);
    EXPECT_TRUE(score->gate_margins.empty());
    EXPECT_FALSE(score->verdict.window_satisfied);
    EXPECT_FALSE(score->effect_completion.has_value());
    EXPECT_FALSE(score->verdict.deadline_satisfied);
    ASSERT_EQ(score->far_field_burns.size(), 2U);
    // The two impulses come out in the order given, each keeping its own epoch and delta-v.
    EXPECT_EQ(score->far_field_burns[0].epoch, at(-9000));
    EXPECT_FALSE(score->far_field_burns[0].thruster.has_value());
    EXPECT_EQ(score->far_field_burns[1].delta_v, (CartesianVector{0, 2e-3, 0}));
    f.context.far_field.reset();
    EXPECT_TRUE(success::score_candidate(f.settings, f.perch, {}, {}, {}, f.gates, f.context)->far_field_burns.empty());
}

}  // namespace test_rpo_candidate_scoring
}  // namespace
