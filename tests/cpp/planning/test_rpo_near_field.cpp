// Near-field correction and verification never fail: a stage that cannot complete leaves the plan
// as far as it got and logs one warning naming the family, the stage and the cause; one that leaves
// the plan unflown also marks its report unverified with that stage and cause. A plan without a
// transfer is left alone, silently. The success path (correction and agreement present) runs in the
// planner-search tests on two-body truth.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fresh_process.hpp"
#include "planning/rpo/family_evaluation.hpp"
#include "planning/rpo/far_field.hpp"
#include "planning/rpo/near_field.hpp"
#include "planning/rpo/reaim.hpp"
#include "planning/targeting/corrector.hpp"

namespace {
namespace test_rpo_near_field {

using velunor::bodies::Satellite;
using velunor::core::ReferenceFrame;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::elements::Ephemeris;
using velunor::propagation::rpo::kPlannerMu;
using velunor::propagation::rpo::LambertLeg;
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

std::string stopped_stages_are_logged_and_reported() {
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
    // The seed meets every requirement, so only the verification can take the verdict away.
    plan.report.verdict = {true, true, true, true};
    const PlanningSettings settings;
    const Satellite chaser;
    const Satellite target;

    // No transfer: neither corrected nor flown, and nothing to report.
    RPOPlan untouched = plan;
    planner::correct_and_verify(settings, chaser, target, untouched, context);
    if (!recorder.records().empty()) return "a plan without a transfer logged something";
    if (!(untouched.report == plan.report)) return "a plan without a transfer had its report changed";

    const auto assembler = families::transfer_assembler(plan.insertion_state, context);
    if (!assembler) return "the transfer has no targeting problem";
    auto seed = assembler->solve();
    if (!seed) return "the seed transfer did not solve";
    plan.transfer = *seed;
    const auto corrector = velunor::propagation::targeting::ManeuverPlanCorrector::make(*assembler, chaser, target);
    if (corrector) return "a corrector was built for satellites without states";

    // A chaser without a state cannot fly the far-field leg, so its re-aim fails and nothing after it runs.
    NearFieldContext far = context;
    LambertLeg leg;
    leg.departure_epoch = velunor::time::add_span(kStart, TimeSpan::from_seconds(-3600.0));
    leg.arrival_epoch = kStart;
    far.far_field_leg = leg;
    far.far_field_arrival_point = CartesianVector{{42164.17, 0.0, 0.0}};
    const auto reaimed = velunor::propagation::rpo::reaim_leg(chaser, leg, *far.far_field_arrival_point, kPlannerMu,
                                                              velunor::propagation::rpo::kDefaultReaimIterations,
                                                              velunor::propagation::rpo::kDefaultReaimTolerance);
    if (reaimed) return "a leg was re-aimed for a chaser without a state";
    // An insertion without a velocity gives the correction no targeting problem.
    RPOPlan unaimed = plan;
    unaimed.insertion_state.velocity = std::nullopt;

    const std::string warn = "WARN velunor::propagation::rpo: Drift plan: ";
    const std::string far_field = "far-field refresh stopped: " + reaimed.error().display();
    const std::string targeting = "transfer correction stopped: the transfer has no targeting problem";
    const std::string flight =
        "truth verification stopped: the transfer burns cannot be turned inertial on the target arc";
    struct Case {
        const char* name;
        RPOPlan plan;
        NearFieldContext context;
        std::string reason;
        std::vector<std::string> records;
    };
    // A failed correction only warns: the flight then judges the seed transfer, here stopping too.
    const std::vector<Case> cases = {
        {"far field", plan, far, far_field, {warn + far_field}},
        {"no targeting problem", unaimed, context, targeting, {warn + targeting}},
        {"verification flight", plan, context, flight,
         {warn + "transfer correction stopped: " + corrector.error().display(), warn + flight}},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        const std::string name = c.name;
        RPOPlan flown = c.plan;
        planner::correct_and_verify(settings, chaser, target, flown, c.context);
        if (flown.report.correction || flown.report.truth_agreement) return name + ": a stopped plan claims a check";
        if (flown.transfer != c.plan.transfer) return name + ": a failed stage replaced the seed transfer";
        if (flown.report.truth_disagreement != c.reason)
            return name + ": reported '" + flown.report.truth_disagreement.value_or("nothing") + "'";
        if (flown.report.is_satisfied()) return name + ": an unverified plan is reported satisfied";
        expected.insert(expected.end(), c.records.begin(), c.records.end());
    }
    return velunor::testing::compare_records(recorder.records(), expected);
}

TEST(RpoNearField, StoppedStagesAreLoggedAndLeaveThePlanUnverified) {
    EXPECT_IN_FRESH_PROCESS(stopped_stages_are_logged_and_reported);
}

TEST(RpoNearField, ArcEndSpansAtLeastEightSteps) {
    const TimeSpan step = TimeSpan::from_seconds(600.0);
    const ModifiedJulianDate soon = velunor::time::add_span(kStart, TimeSpan::from_seconds(60.0));
    const ModifiedJulianDate late = velunor::time::add_span(kStart, TimeSpan::from_seconds(9000.0));
    EXPECT_EQ(planner::arc_end(step, kStart, soon), velunor::time::add_span(kStart, TimeSpan::from_seconds(4800.0)));
    EXPECT_EQ(planner::arc_end(step, kStart, late), late);
}

}  // namespace test_rpo_near_field
}  // namespace
