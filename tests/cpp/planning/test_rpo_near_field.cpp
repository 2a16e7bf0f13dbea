// Near-field correction and verification never fail: a stage that cannot complete leaves the plan
// as far as it got and logs one warning naming the family, the stage and the cause; one that leaves
// the plan unflown also marks its report unverified with that stage and cause. A plan without a
// transfer is left alone, silently. The flight's keep-out judgement is checked on two-body truth
// against an independent Kepler flight; the success path (correction and agreement present) runs
// in the planner-search tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <regex>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "fresh_process.hpp"
#include "planning/rpo/family_evaluation.hpp"
#include "eop/calendar.hpp"
#include "frames/transform.hpp"
#include "planning/rpo/far_field.hpp"
#include "planning/rpo/near_field.hpp"
#include "planning/rpo/planner_support.hpp"
#include "planning/rpo/reaim.hpp"
#include "planning/targeting/corrector.hpp"
#include "planning/targeting/epoch_seconds.hpp"
#include "propagation/two_body.hpp"
#include "geo_two_body.hpp"
#include "rpo_tables.hpp"

namespace {
namespace test_rpo_near_field {

using velunor::bodies::Satellite;
using velunor::core::ReferenceFrame;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::elements::Ephemeris;
using velunor::frames::Vector3;
using velunor::propagation::rpo::DriftParameters;
using velunor::propagation::rpo::Handoff;
using velunor::propagation::rpo::kPlannerMu;
using velunor::propagation::rpo::LambertLeg;
using velunor::propagation::rpo::NearFieldContext;
using velunor::propagation::rpo::PlanningSettings;
using velunor::propagation::rpo::RelativeOrbitFamily;
using velunor::propagation::rpo::RPOPlan;
using velunor::propagation::rpo::StagedRejection;
using velunor::propagation::targeting::seconds_between;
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

// ---- The keep-out judged along the flight, on two-body truth about a geostationary target ----

const ModifiedJulianDate kGeoStart{61190, 0, TimeSystem::UTC};
constexpr double kRadius = velunor::testing::kGeoRadius;

CartesianState circular(double phase) { return velunor::testing::geo_circle_state(kGeoStart, phase); }

using velunor::testing::two_body_craft;

// The state after dt seconds of Kepler motion.
std::pair<Vector3, Vector3> kepler(const Vector3& r, const Vector3& v, double dt) {
    const auto moved = velunor::propagation::two_body::propagate(r, v, dt, kPlannerMu, 200);
    EXPECT_TRUE(moved);
    return moved ? std::pair{moved->position, moved->velocity} : std::pair{r, v};
}

class RpoNearFieldFlight : public velunor::testing::RpoTablesTest {};

// A drift past the target 0.5 km below it, planned without a keep-out and flown against a 0.75 km
// one: the closed form never gated the pass, so only the flight can see the sphere entered, and it
// must name the closest approach of the whole flight and its epoch.
TEST_F(RpoNearFieldFlight, KeepOutEnteredInFlightNamesTheClosestApproach) {
    const CartesianState target0 = circular(0.0);
    const CartesianState chaser0 = circular(-1.0 / kRadius);  // 1 km behind
    const Satellite target = two_body_craft(target0);
    const Satellite chaser = two_body_craft(chaser0);
    PlanningSettings settings;
    settings.range_boundary = 5.0;
    settings.dwell_ratio = 0.5;
    settings.scan_step = TimeSpan::from_seconds(120.0);
    settings.arc_step = TimeSpan::from_seconds(600.0);
    const double n = std::sqrt(kPlannerMu / (kRadius * kRadius * kRadius));
    auto arc = planner::build_arc(target, settings.arc_step, kGeoStart,
                                  velunor::time::add_span(kGeoStart, TimeSpan{2, 0}));
    ASSERT_TRUE(arc);
    const auto handoff = Handoff::make(target0, chaser0);
    ASSERT_TRUE(handoff);
    NearFieldContext context;
    context.target_arc = *arc;
    context.deadline = velunor::time::add_span(kGeoStart, TimeSpan{2, 0});
    context.near_field_start = kGeoStart;
    context.chaser_relative_state = handoff->relative_state;
    context.mean_motion = n;

    DriftParameters drift;
    drift.radial_offset = -0.5;
    drift.insertion_lead = 2.0;
    const ModifiedJulianDate insertion =
        velunor::time::add_span(kGeoStart, TimeSpan::from_seconds(0.5 * std::numbers::pi / n));  // a quarter period
    auto evaluated = families::evaluate_family(settings, drift, insertion, context);
    ASSERT_TRUE(evaluated);
    auto* plan = std::get_if<RPOPlan>(&*evaluated);
    ASSERT_NE(plan, nullptr) << std::get<StagedRejection>(*evaluated).reason;

    PlanningSettings fenced = settings;
    fenced.rendezvous_constraints.minimum_range = 0.75;
    fenced.proximity_operations_constraints.minimum_range = 0.75;
    planner::correct_and_verify(fenced, chaser, target, *plan, context);
    ASSERT_TRUE(plan->report.truth_disagreement);
    EXPECT_FALSE(plan->report.truth_agreement);
    EXPECT_FALSE(plan->report.is_satisfied());
    const std::string& said = *plan->report.truth_disagreement;
    const std::regex keep_out(
        R"(the flown chaser comes to (\d+\.\d{3}) km of the target at ([^,]+), inside the 0\.750 km keep-out)");
    std::smatch named;
    ASSERT_TRUE(std::regex_search(said, named, keep_out)) << said;
    const double distance = std::stod(named[1].str());
    const auto epoch = velunor::time::from_iso(named[2].str());
    ASSERT_TRUE(epoch) << named[2].str();

    // An independent flight of the same burns: both craft by Kepler from the start, each transfer
    // burn turned inertial on the target's RIC axes at its epoch, the range sampled every second to
    // the plan's last window.
    ASSERT_TRUE(plan->transfer);
    ASSERT_TRUE(plan->family_burns.empty() && plan->hop_burns.empty() && plan->far_field_burns.empty());
    std::vector<std::pair<double, Vector3>> burns;
    for (std::size_t k = 0; k < plan->transfer->burn_epochs.size(); ++k)
        burns.push_back(
            {seconds_between(plan->transfer->burn_epochs[k], kGeoStart), plan->transfer->delta_vs[k].inner});
    std::sort(burns.begin(), burns.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ASSERT_FALSE(plan->report.windows.empty());
    const double end = seconds_between(plan->report.windows.back().end_epoch, kGeoStart);
    const auto range_at = [&](double t) {
        Vector3 rc = chaser0.position.inner;
        Vector3 vc = chaser0.velocity->inner;
        double from = 0.0;
        for (const auto& [at, dv] : burns) {
            if (at > t) break;
            std::tie(rc, vc) = kepler(rc, vc, at - from);
            const auto [rt, vt] = kepler(target0.position.inner, target0.velocity->inner, at);
            const auto q = velunor::frames::rotations::ric_rotation_from_state(rt, vt);
            EXPECT_TRUE(q);
            if (!q) return std::nan("");
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 3; ++col) vc[row] += (*q)[col][row] * dv[col];
            from = at;
        }
        std::tie(rc, vc) = kepler(rc, vc, t - from);
        const auto [rt, vt] = kepler(target0.position.inner, target0.velocity->inner, t);
        return std::hypot(rc[0] - rt[0], rc[1] - rt[1], rc[2] - rt[2]);
    };
    double least = std::numeric_limits<double>::infinity();
    double least_at = 0.0;
    for (double t = 0.0; t <= end; t += 1.0) {
        const double range = range_at(t);
        if (range < least) {
            least = range;
            least_at = t;
        }
    }
    const double named_at = seconds_between(*epoch, kGeoStart);
    // The text rounds to a metre (half a metre either way); the two flights and the verification's
    // interpolation part by well under a millimetre at 1 km in two-body GEO.
    EXPECT_NEAR(distance, least, 0.0006);
    EXPECT_NEAR(range_at(named_at), distance, 0.0006);
    EXPECT_NEAR(least, 0.5, 0.01);  // the drift's closest approach, not a point of the transfer
    // The pass is flat at its bottom (the range rises by 3e-9 km in s^2 from it), so the epoch is
    // the least sharp of the three: 0.2 s apart as measured, this sampling's own grain 0.5 s.
    EXPECT_NEAR(named_at, least_at, 5.0);
}

}  // namespace test_rpo_near_field
}  // namespace
