// Near-field correction and verification never fail: a stage that cannot complete leaves the plan
// as far as it got and logs one warning naming the family, the stage and the cause. A plan without
// a transfer is left alone, silently. The success path (correction and agreement present) runs in
// the planner-search tests on two-body truth.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fresh_process.hpp"
#include "planning/rpo/family_evaluation.hpp"
#include "planning/rpo/near_field.hpp"
#include "planning/targeting/corrector.hpp"

namespace {
namespace test_rpo_near_field {

using velunor::bodies::Satellite;
using velunor::core::ReferenceFrame;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::elements::Ephemeris;
using velunor::propagation::rpo::NearFieldContext;
using velunor::propagation::rpo::PlanningSettings;
using velunor::propagation::rpo::RelativeOrbitFamily;
using velunor::propagation::rpo::RPOPlan;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;
using velunor::time::TimeSystem;
namespace planner = velunor::propagation::rpo::planner;
namespace families = velunor::propagation::rpo::families;

const ModifiedJulianDate kStart{60000, 0, TimeSystem::TT};
constexpr double kN = 7.292115e-5;

std::string stopped_stages_are_logged() {
    const auto& recorder = velunor::testing::install_log_recorder();
    NearFieldContext context;
    context.target_arc = std::make_shared<const Ephemeris>();  // no states: nothing can be looked up
    context.near_field_start = kStart;
    context.deadline = velunor::time::add_span(kStart, TimeSpan{2, 0});
    context.mean_motion = kN;
    context.chaser_relative_state = {kStart, CartesianVector{{0.0, -1.0, 0.0}}, CartesianVector{{kN, 0.0, 0.0}},
                                     std::nullopt, ReferenceFrame::RIC};
    RPOPlan plan;
    plan.family = RelativeOrbitFamily::Drift;
    plan.insertion_state = {velunor::time::add_span(kStart, TimeSpan::from_seconds(20000.0)),
                            CartesianVector{{0.0, -0.5, 0.0}}, CartesianVector{{0.5 * kN, 0.0, 0.0}}, std::nullopt,
                            ReferenceFrame::RIC};
    const PlanningSettings settings;
    const Satellite chaser;
    const Satellite target;

    // No transfer: neither corrected nor flown, and nothing to report.
    RPOPlan untouched = plan;
    planner::correct_and_verify(settings, chaser, target, untouched, context);
    if (!recorder.records().empty()) return "a plan without a transfer logged something";

    const auto assembler = families::transfer_assembler(plan.insertion_state, context);
    if (!assembler) return "the transfer has no targeting problem";
    auto seed = assembler->solve();
    if (!seed) return "the seed transfer did not solve";
    plan.transfer = *seed;
    const auto corrector = velunor::propagation::targeting::ManeuverPlanCorrector::make(*assembler, chaser, target);
    if (corrector) return "a corrector was built for satellites without states";

    planner::correct_and_verify(settings, chaser, target, plan, context);
    if (plan.report.correction || plan.report.truth_agreement) return "a stopped plan claims a check";
    if (plan.transfer != *seed) return "a failed correction replaced the seed transfer";
    return velunor::testing::compare_records(
        recorder.records(),
        {"WARN velunor::propagation::rpo: Drift plan: transfer correction stopped: " + corrector.error().display(),
         "WARN velunor::propagation::rpo: Drift plan: truth verification stopped: the transfer burns cannot be "
         "turned inertial on the target arc"});
}

TEST(RpoNearField, StoppedStagesAreLoggedNeverSilent) { EXPECT_IN_FRESH_PROCESS(stopped_stages_are_logged); }

TEST(RpoNearField, ArcEndSpansAtLeastEightSteps) {
    const TimeSpan step = TimeSpan::from_seconds(600.0);
    const ModifiedJulianDate soon = velunor::time::add_span(kStart, TimeSpan::from_seconds(60.0));
    const ModifiedJulianDate late = velunor::time::add_span(kStart, TimeSpan::from_seconds(9000.0));
    EXPECT_EQ(planner::arc_end(step, kStart, soon), velunor::time::add_span(kStart, TimeSpan::from_seconds(4800.0)));
    EXPECT_EQ(planner::arc_end(step, kStart, late), late);
}

}  // namespace test_rpo_near_field
}  // namespace
