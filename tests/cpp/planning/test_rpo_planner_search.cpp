// The planner's search on a circular geostationary target with the chaser 1 km behind, both under
// two-body truth on the shared 2026 time tables. Every returned plan's transfer, turned inertial by
// the target's RIC triad and flown by an independent Kepler propagation, must reach the plan's
// insertion state within the transfer's 0.05 km tolerance. The refusals carry their texts.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "geo_two_body.hpp"
#include "rpo_tables.hpp"
#include "objects/satellite/satellite.hpp"
#include "frames/transform.hpp"
#include "planning/rpo/far_field.hpp"
#include "planning/rpo/planner_search.hpp"
#include "planning/targeting/epoch_seconds.hpp"
#include "propagation/two_body.hpp"
#include "eop/epoch_numbers.hpp"

namespace {
namespace test_rpo_planner_search {

namespace fs = std::filesystem;
using velunor::bodies::Satellite;
using velunor::core::ReferenceFrame;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::frames::Vector3;
using velunor::propagation::rpo::kPlannerMu;
using velunor::propagation::rpo::PlannerFailure;
using velunor::propagation::rpo::RPOPlan;
using velunor::propagation::rpo::RPOPlanSet;
using velunor::propagation::targeting::ManeuverObjective;
using velunor::propagation::targeting::seconds_between;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;
using velunor::time::TimeSystem;
namespace planner = velunor::propagation::rpo::planner;

const ModifiedJulianDate kStart{61190, 0, TimeSystem::UTC};
constexpr double kRadius = velunor::testing::kGeoRadius;

// The phase is an angle in radians along the orbit, negative for a craft that trails. speed_factor
// scales the circular speed, and a value above sqrt(2) makes the orbit unbound.
CartesianState circular(double phase, double speed_factor = 1.0) {
    return velunor::testing::geo_circle_state(kStart, phase, speed_factor);
}

using velunor::testing::two_body_craft;

struct Request {
    // An arc length divided by the radius gives the phase, so -1 / kRadius is 1 km of arc behind
    // the target.
    Satellite chaser = two_body_craft(circular(-1.0 / kRadius));  // 1 km behind
    Satellite target = two_body_craft(circular(0.0));
    planner::PlannerRequest request;

    Request() {
        // The request holds raw pointers to the two satellites beside it. Assigning a new value to
        // chaser or target keeps them valid, but a copied or moved Request would still point into
        // the object it came from.
        request.chaser = &chaser;
        request.target = &target;
        request.settings.range_boundary = 5.0;
        request.settings.dwell_ratio = 0.5;
        request.settings.scan_step = TimeSpan::from_seconds(120.0);
        request.settings.arc_step = TimeSpan::from_seconds(600.0);
        // Two days, or 172800 s. The scan-step refusal below quotes this figure, so changing the
        // deadline changes that expected text.
        request.deadline = velunor::time::add_span(kStart, TimeSpan{2, 0});
        request.verify_with_truth = false;
    }
};

// std::visit needs the same return type from every alternative, so each display() result is turned
// into an owned string.
std::string text(const PlannerFailure& f) {
    return std::visit([](const auto& e) { return std::string(e.display()); }, f);
}

// (position, velocity) after dt seconds of Kepler motion.
std::pair<Vector3, Vector3> kepler(const Vector3& r, const Vector3& v, double dt) {
    // dt counts from the state passed in, so a caller has to keep each state paired with its
    // epoch. It is zero when a burn falls on the starting epoch.
    const auto moved = velunor::propagation::two_body::propagate(r, v, dt, kPlannerMu, 200);
    EXPECT_TRUE(moved);
    return {moved->position, moved->velocity};
}

class RpoPlannerSearch : public velunor::testing::RpoTablesTest {};

TEST_F(RpoPlannerSearch, EveryPlansTransferReachesItsInsertionUnderTwoBodyTruth) {
    const Request r;
    const auto solved = planner::solve(r.request);
    ASSERT_TRUE(solved) << text(solved.error());
    std::vector<RPOPlan> plans = {solved->best};
    plans.insert(plans.end(), solved->alternatives.begin(), solved->alternatives.end());
    // Plans and rejections must add up to four, one outcome for each family, so a family that
    // fails has to be reported and cannot silently disappear.
    EXPECT_EQ(plans.size() + solved->rejections.size(), 4U);
    for (std::size_t k = 1; k < plans.size(); ++k)
        EXPECT_LE(plans[k - 1].total_delta_v(), plans[k].total_delta_v()) << "ranked by delta-v";

    // The replay starts from the same states that Request gives the planner by default; the two
    // must be changed together.
    const CartesianState target0 = circular(0.0);
    const CartesianState chaser0 = circular(-1.0 / kRadius);
    for (const RPOPlan& plan : plans) {
        SCOPED_TRACE(static_cast<int>(plan.family));
        // The replay applies only the transfer's burns to the chaser's own starting state, so it
        // is valid only when no far field or hand-off comes first.
        EXPECT_FALSE(plan.handoff);
        EXPECT_TRUE(plan.far_field_burns.empty());
        ASSERT_TRUE(plan.transfer);
        // Burns in chronological order, each turned inertial on the target's RIC axes at its epoch.
        std::vector<std::size_t> order(plan.transfer->burn_epochs.size());
        // Indices are sorted, not the epochs, because burn_epochs and delta_vs are parallel arrays
        // and each impulse must stay with its own epoch.
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return plan.transfer->burn_epochs[a] < plan.transfer->burn_epochs[b]; });
        Vector3 rc = chaser0.position.inner;
        Vector3 vc = chaser0.velocity->inner;
        ModifiedJulianDate t = kStart;
        for (const std::size_t i : order) {
            const ModifiedJulianDate& burn = plan.transfer->burn_epochs[i];
            // The chaser coasts from the previous burn because its state already includes the
            // earlier impulses. The target never burns, so it is propagated from kStart each time.
            std::tie(rc, vc) = kepler(rc, vc, seconds_between(burn, t));
            const auto [rt, vt] = kepler(target0.position.inner, target0.velocity->inner, seconds_between(burn, kStart));
            const auto q = velunor::frames::rotations::ric_rotation_from_state(rt, vt);
            ASSERT_TRUE(q);
            const auto& dv = plan.transfer->delta_vs[i].inner;
            // The rows of q are the RIC axes in inertial coordinates, so the transposed index
            // [col][row] turns the impulse from RIC to inertial. A purely in-track impulse d adds
            // d times row 1 of q.
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 3; ++col) vc[row] += (*q)[col][row] * dv[col];
            // Without this update, the next coast would count the time before this burn again.
            t = burn;
        }
        const ModifiedJulianDate insertion = plan.insertion_state.epoch;
        std::tie(rc, vc) = kepler(rc, vc, seconds_between(insertion, t));
        const auto [rt, vt] = kepler(target0.position.inner, target0.velocity->inner, seconds_between(insertion, kStart));
        const auto q = velunor::frames::rotations::ric_rotation_from_state(rt, vt);
        ASSERT_TRUE(q);
        Vector3 relative{};
        // Here the index order is [row][col], the opposite direction: the inertial separation is
        // projected onto the target's RIC axes, the frame in which the insertion state is
        // compared.
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) relative[row] += (*q)[row][col] * (rc[col] - rt[col]);
        const auto& wanted = plan.insertion_state.position.inner;
        // Only position is compared, so an impulse at the insertion epoch itself would not affect
        // the result. The distance is in kilometres, making the limit 50 m.
        EXPECT_LT(std::hypot(relative[0] - wanted[0], relative[1] - wanted[1], relative[2] - wanted[2]), 0.05);
    }
}

TEST_F(RpoPlannerSearch, MinimumTimeMovesInsertionsEarlierAndRanksByCompletion) {
    Request r;
    r.request.objective = ManeuverObjective::MinimumTime;
    const auto solved = planner::solve(r.request);
    ASSERT_TRUE(solved) << text(solved.error());
    std::vector<RPOPlan> plans = {solved->best};
    plans.insert(plans.end(), solved->alternatives.begin(), solved->alternatives.end());
    // The circular period, 2 pi * sqrt(r^3 / mu), is roughly a day here. A tenth of it is about
    // 2.4 hours and a quarter about 6 hours, the two marks the insertion offsets are held against.
    const double period = 2.0 * 3.141592653589793 * std::sqrt(kRadius * kRadius * kRadius / kPlannerMu);
    bool moved = false;
    for (std::size_t k = 0; k < plans.size(); ++k) {
        // Checked for each plan before use; the previous plan's value was checked on the previous
        // pass, so both dereferences below are valid.
        ASSERT_TRUE(plans[k].report.effect_completion);
        if (k > 0) {
            EXPECT_LE(*plans[k - 1].report.effect_completion, *plans[k].report.effect_completion);
        }
        const double offset = seconds_between(plans[k].insertion_state.epoch, kStart);
        // Never before a tenth of a period; bisection from the first insertion epoch moves it earlier.
        EXPECT_GE(offset, period / 10.0 - 1e-6);
        // One plan inserted more than a second before the quarter-period mark is enough. The
        // others may stay where they were, so the flag is accumulated and tested after the loop.
        moved = moved || offset < period / 4.0 - 1.0;
    }
    EXPECT_TRUE(moved);
}

TEST_F(RpoPlannerSearch, VerifiedPlansCarryTheirCorrectionAndTruthAgreement) {
    Request r;
    r.request.verify_with_truth = true;
    const auto solved = planner::solve(r.request);
    ASSERT_TRUE(solved) << text(solved.error());
    std::vector<RPOPlan> plans = {solved->best};
    plans.insert(plans.end(), solved->alternatives.begin(), solved->alternatives.end());
    for (const RPOPlan& plan : plans) {
        SCOPED_TRACE(static_cast<int>(plan.family));
        ASSERT_TRUE(plan.transfer);
        // The correction only has to be present, whereas truth_agreement is dereferenced next and
        // therefore needs the fatal form. The 120 s limit is the scan_step set in Request, so the
        // two should change together.
        EXPECT_TRUE(plan.report.correction);
        ASSERT_TRUE(plan.report.truth_agreement);
        // Two-body truth departs from the linear model by well under a scan step at 5 km.
        EXPECT_LT(velunor::time::in_seconds(*plan.report.truth_agreement), 120.0);
    }
}

TEST_F(RpoPlannerSearch, FarFieldOnlyBeyondTheNearFieldsReach) {
    // 100 km behind is outside the hand-off bound (0.0024 of the radius) but within the near
    // field's reach: planned from the chaser's own start. 250 km (0.0059) needs a far field.
    struct Case {
        double behind_km;
        bool far_field;
    };
    for (const Case c : {Case{100.0, false}, Case{250.0, true}}) {
        SCOPED_TRACE(c.behind_km);
        Request r;
        r.chaser = two_body_craft(circular(-c.behind_km / kRadius));
        r.request.chaser = &r.chaser;
        // Six days replace the default two. A far-field plan has to fit its two burns, the
        // hand-off and the near-field transfer before this deadline.
        r.request.deadline = velunor::time::add_span(kStart, TimeSpan{6, 0});
        const auto solved = planner::solve(r.request);
        ASSERT_TRUE(solved) << text(solved.error());
        const RPOPlan& best = solved->best;
        EXPECT_EQ(best.handoff.has_value(), c.far_field);
        // A far field consists of exactly two burns and comes with a hand-off; a near-field plan
        // has neither. Only the best plan is examined here.
        EXPECT_EQ(best.far_field_burns.size(), c.far_field ? 2U : 0U);
        ASSERT_TRUE(best.transfer);
        if (!c.far_field) {
            EXPECT_EQ(best.transfer->burn_epochs.front(), kStart);
        }
    }
}

TEST_F(RpoPlannerSearch, DistantChaserIsHandedOffByAFarFieldAndVerifiedThrough) {
    Request r;
    // 500 km is about 0.012 of the radius, twice the 250 km case that already needs a far field,
    // so here every returned plan must carry a hand-off, not just the best.
    r.chaser = two_body_craft(circular(-500.0 / kRadius));
    r.request.chaser = &r.chaser;
    r.request.deadline = velunor::time::add_span(kStart, TimeSpan{6, 0});
    r.request.verify_with_truth = true;
    const auto solved = planner::solve(r.request);
    ASSERT_TRUE(solved) << text(solved.error());
    std::vector<RPOPlan> plans = {solved->best};
    plans.insert(plans.end(), solved->alternatives.begin(), solved->alternatives.end());
    for (const RPOPlan& plan : plans) {
        SCOPED_TRACE(static_cast<int>(plan.family));
        ASSERT_TRUE(plan.handoff);
        // If the ratio is a fraction of the orbit radius, as in the distances quoted above, 1e-3
        // allows a separation of about 42 km at the hand-off.
        EXPECT_LE(plan.handoff->separation_ratio, 1e-3);
        ASSERT_EQ(plan.far_field_burns.size(), 2U);
        EXPECT_LT(plan.far_field_burns[0].epoch, plan.far_field_burns[1].epoch);
        EXPECT_LT(plan.far_field_burns[1].epoch, plan.insertion_state.epoch);
        // The transfer starts at the hand-off.
        ASSERT_TRUE(plan.transfer);
        EXPECT_EQ(plan.transfer->burn_epochs.front(), plan.handoff->epoch);
        EXPECT_TRUE(plan.report.correction);
    }
}

TEST_F(RpoPlannerSearch, RefusalsCarryTheirTexts) {
    struct Case {
        const char* name;
        Request request;
        std::string expected;
    };
    // The cases are filled by index, so adding one means raising this count as well.
    std::vector<Case> cases(6);
    cases[0].name = "chaser without a state";
    cases[0].request.chaser = Satellite{};
    cases[0].expected = "the chaser carries no Cartesian state to plan from";
    cases[1].name = "deadline at the start";
    cases[1].request.request.deadline = kStart;
    cases[1].expected =
        "the deadline leaves no horizon: 0 s from the earliest start; a profile's deadline must be after the epoch "
        "planning may begin";
    cases[2].name = "deadline an hour before";
    cases[2].request.request.deadline = velunor::time::sub_span(kStart, TimeSpan::from_seconds(3600.0));
    cases[2].expected =
        "the deadline leaves no horizon: -3600 s from the earliest start; a profile's deadline must be after the "
        "epoch planning may begin";
    cases[3].name = "scan step too fine";
    // The second field of TimeSpan is in nanoseconds, so this is 0.001 s. Over 172800 s it would
    // take 172.8 million samples, well past the limit of 10 million.
    cases[3].request.request.settings.scan_step = TimeSpan{0, 1'000'000};
    cases[3].expected = "scan_step of 0.001 s samples the 172800 s horizon more than 10000000 times; use a coarser step";
    cases[4].name = "unbound target";
    // At 1.5 times circular speed the specific energy is (1.5^2 / 2 - 1) * mu / r = 0.125 * mu /
    // r, which is positive and so unbound. The message prints all its digits, so changing mu or
    // the radius changes the expected text.
    cases[4].request.target = two_body_craft(circular(0.0, 1.5));
    cases[4].expected = "the target's orbit is not bound (specific energy 1.1816918304095623 km²/s²); planning needs "
                        "a closed orbit";
    cases[5].name = "no family reachable";
    // Iterating over pointers edits the settings in place. Both phases must lose both crossing
    // permissions to reach this refusal.
    for (auto* gates : {&cases[5].request.request.settings.rendezvous_constraints,
                        &cases[5].request.request.settings.proximity_operations_constraints}) {
        gates->allow_v_bar_crossing = false;
        gates->allow_r_bar_crossing = false;
    }
    cases[5].expected =
        "no relative-orbit family is reachable: both crossing permissions are withdrawn, and every natural geometry "
        "crosses or occupies one axis or the other";
    for (Case& c : cases) {
        // The pointers are set again after the edits, so each request refers to the satellites of
        // its own case wherever that case is stored.
        c.request.request.chaser = &c.request.chaser;
        c.request.request.target = &c.request.target;
        const auto solved = planner::solve(c.request.request);
        ASSERT_FALSE(solved) << c.name;
        EXPECT_EQ(text(solved.error()), c.expected) << c.name;
    }
}

}  // namespace test_rpo_planner_search
}  // namespace
