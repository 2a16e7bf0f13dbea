// Planner support: plan ordering under each objective, the grid read from the planner's records,
// and a satellite arc failure reported as a propagation failure.
#include <gtest/gtest.h>

#include <cmath>
#include <compare>
#include <limits>
#include <numbers>
#include <vector>

#include "planning/rpo/planner_support.hpp"

namespace {
namespace test_rpo_planner_support {

using velunor::bodies::Satellite;
using velunor::elements::CartesianVector;
using velunor::propagation::rpo::NearFieldContext;
using velunor::propagation::rpo::PlanningSettings;
using velunor::propagation::rpo::PropagationFailed;
using velunor::propagation::rpo::RelativeBurn;
using velunor::propagation::rpo::RelativeOrbitFamily;
using velunor::propagation::rpo::RPOPlan;
using velunor::propagation::rpo::RPOPlanErrorKind;
using velunor::propagation::targeting::ManeuverObjective;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;
using velunor::time::TimeSystem;
namespace planner = velunor::propagation::rpo::planner;

const ModifiedJulianDate kStart{60000, 0, TimeSystem::UTC};

// A plan of `burns` hop impulses of `dv` km/s each, completing `completion` seconds after the start
// (none when negative), with success probability `p`.
RPOPlan plan(std::size_t burns, double dv, double completion, double p) {
    // All the delta-v sits in hop burns, so a plan's total is burns * dv: plan(2, 0.5, ...) costs
    // 1.0 km/s and plan(3, 0.1, ...) costs 0.3.
    RPOPlan out;
    for (std::size_t k = 0; k < burns; ++k) out.hop_burns.push_back({kStart, CartesianVector{{dv, 0.0, 0.0}}});
    if (completion >= 0.0)
        out.report.effect_completion = velunor::time::add_span(kStart, TimeSpan::from_seconds(completion));
    out.report.success_probability = p;
    return out;
}

TEST(RpoPlannerSupport, PlansOrderUnderEachObjective) {
    struct Case {
        const char* name;
        ManeuverObjective objective;
        RPOPlan a;
        RPOPlan b;
        std::weak_ordering expected;
    };
    // A NaN cost still needs a fixed place in the order, because sorting with a comparison that
    // NaN makes inconsistent is undefined. It is expected after every number, even the costly 9.0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Where the main criterion decides, the other cost often points the opposite way: two burns
    // beat three although they cost 1.0 against 0.3, and a 10 s completion wins at 9.0 against
    // 0.1. The delta-v tie is exact, since 0.2 summed twice and 0.1 summed four times both give
    // 0.4 in double precision. A plan that never completes loses even to one finishing after 1e9
    // s.
    const std::vector<Case> cases = {
        {"fewer burns first", ManeuverObjective::MinimumBurnCount, plan(2, 0.5, 0, 0), plan(3, 0.1, 0, 0),
         std::weak_ordering::less},
        {"equal burns by delta-v", ManeuverObjective::MinimumBurnCount, plan(2, 0.5, 0, 0), plan(2, 0.1, 0, 0),
         std::weak_ordering::greater},
        {"smaller delta-v first", ManeuverObjective::MinimumDeltaV, plan(4, 0.1, 0, 0), plan(1, 0.5, 0, 0),
         std::weak_ordering::less},
        {"equal delta-v by burns", ManeuverObjective::MinimumDeltaV, plan(2, 0.2, 0, 0), plan(4, 0.1, 0, 0),
         std::weak_ordering::less},
        {"NaN delta-v after every number", ManeuverObjective::MinimumDeltaV, plan(1, nan, 0, 0), plan(1, 9.0, 0, 0),
         std::weak_ordering::greater},
        {"earlier completion first", ManeuverObjective::MinimumTime, plan(1, 9.0, 10, 0), plan(1, 0.1, 20, 0),
         std::weak_ordering::less},
        {"never completing ranks last", ManeuverObjective::MinimumTime, plan(0, 0.0, -1, 0), plan(5, 9.0, 1e9, 0),
         std::weak_ordering::greater},
        {"neither completing by delta-v", ManeuverObjective::MinimumTime, plan(1, 0.1, -1, 0), plan(1, 0.2, -1, 0),
         std::weak_ordering::less},
        {"higher probability first", ManeuverObjective::MaximumSuccess, plan(1, 9.0, 0, 0.9), plan(1, 0.1, 0, 0.5),
         std::weak_ordering::less},
        {"equal probability by delta-v", ManeuverObjective::MaximumSuccess, plan(1, 0.3, 0, 0.5),
         plan(1, 0.1, 0, 0.5), std::weak_ordering::greater},
        {"identical plans", ManeuverObjective::MaximumSuccess, plan(1, 0.3, 0, 0.5), plan(1, 0.3, 0, 0.5),
         std::weak_ordering::equivalent},
    };
    for (const Case& c : cases) EXPECT_EQ(planner::compare_plans(c.objective, c.a, c.b), c.expected) << c.name;
}

TEST(RpoPlannerSupport, GridReadsTheProfileAndTheNearFieldHorizon) {
    PlanningSettings settings;
    settings.range_boundary = 1.0;
    // Only the rendezvous minimum is set, at 3 * 5712 = 17136 s, so it has to come through from
    // the settings for the ceiling to apply.
    settings.rendezvous_constraints.minimum_duration = TimeSpan::from_seconds(3.0 * 5712.0);
    NearFieldContext context;
    context.mean_motion = 2.0 * std::numbers::pi / 5712.0;
    // The horizon runs from the near-field start to the deadline, here 11424 s. Nine tenths of
    // that is 10281.6 s, and dividing by the 5712 s period gives the 1.8 revolutions checked
    // below.
    context.near_field_start = kStart;
    context.deadline = velunor::time::add_span(kStart, TimeSpan::from_seconds(2.0 * 5712.0));
    const auto grid = planner::family_parameter_grid(settings, RelativeOrbitFamily::NMC, context);
    // The same twelve NMC elements as the grid built directly from its inputs; the fatal check
    // also protects front() below.
    ASSERT_EQ(grid.size(), 12U);
    // The rendezvous minimum (three periods) cut to 0.9 of the two-period horizon.
    EXPECT_NEAR(std::get<velunor::propagation::rpo::NMCParameters>(grid.front()).revolutions, 1.8, 1e-9);
}

TEST(RpoPlannerSupport, ArcFailureBecomesAPropagationFailure) {
    // A default satellite has no state to propagate, so building an arc from it must fail whatever
    // the span or step.
    const Satellite stateless;
    const ModifiedJulianDate end = velunor::time::add_span(kStart, TimeSpan::from_seconds(3600.0));
    const auto arc = planner::build_arc(stateless, TimeSpan::from_seconds(60.0), kStart, end);
    // Has to be fatal, because error() is only meaningful when there is no arc.
    ASSERT_FALSE(arc);
    ASSERT_EQ(arc.error().kind(), RPOPlanErrorKind::PropagationFailed);
    Satellite copy;
    // Reproduces the failure directly, in TEME and with the end one 60 s step later, to obtain the
    // underlying message. The planner's error must carry that message word for word after its own
    // prefix, so the test does not depend on the wording.
    const auto direct = copy.build_ephemeris(kStart, velunor::time::add_span(end, TimeSpan::from_seconds(60.0)),
                                             TimeSpan::from_seconds(60.0), velunor::core::ReferenceFrame::TEME);
    ASSERT_FALSE(direct);
    EXPECT_EQ(arc.error().display(), "propagation failed: " + direct.error().display());
}

}  // namespace test_rpo_planner_support
}  // namespace
