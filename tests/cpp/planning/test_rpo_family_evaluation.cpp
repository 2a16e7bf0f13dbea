// Family evaluation: one candidate into a scored plan or a staged rejection with the operator's
// text, the geometry's own impulses, the transfer into it, and the window and stay selections.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "eop/calendar.hpp"
#include "planning/rpo/family_evaluation.hpp"
#include "planning/targeting/epoch_seconds.hpp"

namespace {
namespace test_rpo_family_evaluation {

using velunor::core::ReferenceFrame;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::elements::Ephemeris;
using velunor::propagation::rpo::ClosedFormTrajectory;
using velunor::propagation::rpo::FamilyEvaluation;
using velunor::propagation::rpo::FamilyParameters;
using velunor::propagation::rpo::FMCParameters;
using velunor::propagation::rpo::InspectionWaypoint;
using velunor::propagation::rpo::is_permissive;
using velunor::propagation::rpo::NearFieldContext;
using velunor::propagation::rpo::NMCParameters;
using velunor::propagation::rpo::PerchParameters;
using velunor::propagation::rpo::PlanningSettings;
using velunor::propagation::rpo::RelativeBurn;
using velunor::propagation::rpo::RelativeOrbitFamily;
using velunor::propagation::rpo::RPOConstraints;
using velunor::propagation::rpo::RPOPlan;
using velunor::propagation::rpo::RPOReport;
using velunor::propagation::rpo::RPOStay;
using velunor::propagation::rpo::RPOWindow;
using velunor::propagation::rpo::StagedRejection;
using velunor::propagation::targeting::ArrivalNotAfterInitial;
using velunor::propagation::targeting::TargetingError;
using velunor::time::add_span;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;
using velunor::time::TimeSystem;
namespace families = velunor::propagation::rpo::families;

}  // namespace test_rpo_family_evaluation
}  // namespace

namespace velunor::propagation::rpo {
// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in the namespace of
// StagedRejection and not in the test's own. The int cast prints the stage as a number even if its
// type is character-sized.
void PrintTo(const StagedRejection& r, std::ostream* os) { *os << int(r.stage) << " '" << r.reason << "'"; }
}  // namespace velunor::propagation::rpo

namespace {
namespace test_rpo_family_evaluation {

constexpr double kN = 0.0011;
// About 5712 s, or 1.587 h, which the deadline message rounds to 1.6 h.
const double kPeriod = 2.0 * std::numbers::pi / kN;
const ModifiedJulianDate kStart{60000, 0, TimeSystem::TT};

// Epochs here are offsets from kStart, and several tests compare them for exact equality, so
// expected epochs should be built through this same conversion.
ModifiedJulianDate at(double seconds) { return add_span(kStart, TimeSpan::from_seconds(seconds)); }

// Shared baseline: lengths are in km, and with a dwell ratio of 0.5 a stay of one full period
// inside the boundary counts as proximity operations. No waypoints are set, so a plan built from
// it has no hop tour.
PlanningSettings settings() {
    PlanningSettings s;
    s.range_boundary = 3.0;
    s.dwell_ratio = 0.5;
    s.scan_step = TimeSpan::from_seconds(30.0);
    return s;
}

// The chaser 5 km behind the target at rest in the rotating frame; the deadline ten periods on.
NearFieldContext context() {
    NearFieldContext c;
    // An empty arc is enough here: the geometry is flown in closed form from the mean motion.
    c.target_arc = std::make_shared<const Ephemeris>();
    c.deadline = at(10.0 * kPeriod);
    c.near_field_start = kStart;
    // The velocity is the inertial difference written on RIC axes, so rest in the rotating frame
    // is not zero. The rotation n about the cross-track axis, crossed with (0, -5, 0) km, gives
    // (5n, 0, 0), or 0.0055 km/s radially.
    c.chaser_relative_state = {kStart, CartesianVector{{0.0, -5.0, 0.0}}, CartesianVector{{5.0 * kN, 0.0, 0.0}},
                               std::nullopt, ReferenceFrame::RIC};
    c.mean_motion = kN;
    return c;
}

// The ellipse is centred on the target with half the in-track size radially: a = 1 gives 1 km by
// 0.5 km, so its closest range is 0.5 km.
NMCParameters nmc(double a, double revolutions = 1.0) {
    NMCParameters p;
    p.in_track_semi_major_axis = a;
    p.revolutions = revolutions;
    return p;
}

// Where one revolution inserted at `epoch` ends.
ModifiedJulianDate geometry_end(const ModifiedJulianDate& epoch) {
    // Valid for one revolution only. The deadline cases turn on a single nanosecond, so this span
    // must round exactly as the evaluated geometry's own duration does.
    return add_span(epoch, TimeSpan::from_seconds(2.0 * std::numbers::pi / kN));
}

FamilyEvaluation evaluate(const PlanningSettings& s, const FamilyParameters& p, const ModifiedJulianDate& epoch,
                          const NearFieldContext& c = context()) {
    // Two layers come back: the outer result reports an evaluation error, while a staged rejection
    // is an ordinary value inside the variant, next to the plan.
    auto result = families::evaluate_family(s, p, epoch, c);
    EXPECT_TRUE(result);
    return *result;
}

// Cases run in stage order. Each must pass the stages before its own, because only one rejection
// is returned and both its stage and its exact text are compared.
TEST(RpoFamilyEvaluation, StagedRejectionsCarryTheOperatorsReason) {
    struct Case {
        const char* name;
        PlanningSettings settings;
        FamilyParameters parameters;
        ModifiedJulianDate epoch;
        NearFieldContext context;
        StagedRejection expected;
    };
    // Leaves about 3427 s between the near-field start and the insertion for the transfer to be
    // flown.
    const ModifiedJulianDate epoch = at(0.6 * kPeriod);

    NearFieldContext tight = context();
    // One nanosecond short of the geometry's end. Both durations in the message still print as 1.6
    // h, because they differ far below the displayed precision.
    tight.deadline = add_span(geometry_end(epoch), TimeSpan{0, -1});

    PlanningSettings far_boundary = settings();
    // Paired with the 2 km ellipse, whose closest range is 1 km, so the whole path stays outside
    // 0.5 km.
    far_boundary.range_boundary = 0.5;

    PlanningSettings ungoverned = settings();
    ungoverned.dwell_ratio = 100.0;  // every stay is rendezvous
    // Only the proximity-operations set is restricted, while the dwell selects the rendezvous set,
    // which is still permissive. The evaluation must refuse rather than pass a geometry that no
    // stated gate has judged.
    ungoverned.proximity_operations_constraints.allow_v_bar_crossing = false;

    PlanningSettings no_v_bar = settings();
    no_v_bar.dwell_ratio = 100.0;
    // Here the restriction is in the set that does govern, so the rejection comes from the gate
    // itself. A full ellipse around the target has to cross the v-bar.
    no_v_bar.rendezvous_constraints.allow_v_bar_crossing = false;

    PlanningSettings unreachable_waypoint = settings();
    // At 2.5 km the point is off the 1 km ellipse, so the coast cannot cover it. The same point
    // with a 300 s span is toured successfully in a later test; the zero span is what differs.
    unreachable_waypoint.waypoints = {{TimeSpan{}, CartesianVector{{0.0, 2.5, 0.0}}, 0.05}};

    PlanningSettings too_close = settings();
    // The floor is far above the ellipse's 1 km greatest range, so no epoch passes. Both sets
    // carry it, which keeps the outcome independent of the dwell classification.
    too_close.rendezvous_constraints.minimum_range = 100.0;
    too_close.proximity_operations_constraints.minimum_range = 100.0;

    PlanningSettings unreachable_floor = settings();
    // No probability can reach 1.5, so this fails after everything else has succeeded.
    unreachable_floor.minimum_success_probability = 1.5;

    const std::vector<Case> cases = {
        {"insertion fails", settings(), nmc(1.0, 0.0), epoch, context(),
         {0, "the geometry does not solve: " + TargetingError(ArrivalNotAfterInitial{0.0}).display()}},
        {"one nanosecond past the deadline", settings(), nmc(1.0), epoch, tight,
         {1, "the geometry needs 1.6 h and the deadline leaves 1.6 h"}},
        {"never inside the boundary", far_boundary, nmc(2.0), epoch, context(),
         {2, "the geometry never comes inside the 0.5 km range boundary"}},
        {"governing set gates nothing", ungoverned, nmc(1.0), epoch, context(),
         {3, "the geometry's dwell classifies it as rendezvous, but the profile gates only the "
             "proximity-operations phase, so no stated gate would judge it"}},
        {"forbidden v-bar", no_v_bar, nmc(1.0), epoch, context(),
         {3, "NMC rejected: it crosses or occupies the v-bar, which the rendezvous gate set forbids"}},
        {"no hop tour", unreachable_waypoint, nmc(1.0), epoch, context(),
         {4, "the geometry cannot occupy every inspection waypoint"}},
        {"no window", too_close, nmc(1.0), epoch, context(),
         {5, "no epoch on the geometry satisfies the proximity-operations gate set"}},
        {"inserted at the near-field start", settings(), nmc(1.0), kStart, context(),
         {6, "the transfer into the geometry cannot be steered from the plan's own start"}},
        {"success floor out of reach", unreachable_floor, nmc(1.0), epoch, context(),
         {7, "effect not achieved: success probability below the floor"}},
    };
    for (const Case& c : cases) {
        const FamilyEvaluation result = evaluate(c.settings, c.parameters, c.epoch, c.context);
        const auto* rejected = std::get_if<StagedRejection>(&result);
        // Stops the test at the first case that yields a plan, before the null pointer is
        // dereferenced.
        ASSERT_NE(rejected, nullptr) << c.name;
        EXPECT_EQ(*rejected, c.expected) << c.name;
    }
}

TEST(RpoFamilyEvaluation, KeepOutIsJudgedAlongTheWholeGeometry) {
    // 0.6 of a revolution of the 1 km by 0.5 km ellipse from its far in-track vertex: the range is
    // least (0.5 km, on the r-bar) a quarter period after insertion, between the two spans where it
    // stays outside a 0.75 km sphere. Those spans are condition windows, so only the closest
    // approach along the whole geometry can reject it; a 0.45 km sphere is never entered.
    NMCParameters crossing = nmc(1.0, 0.6);
    // Starts the motion on the in-track axis, which puts the r-bar crossing a quarter period
    // later, inside the 0.6 revolution flown.
    crossing.in_plane_phase = std::numbers::pi / 2.0;
    const ModifiedJulianDate epoch = at(0.6 * kPeriod);
    const ModifiedJulianDate closest = add_span(epoch, TimeSpan::from_seconds(0.25 * kPeriod));
    // Both gate sets get the same radius, so the verdict does not depend on which one governs.
    const auto fenced = [](double keep_out) {
        PlanningSettings s = settings();
        s.rendezvous_constraints.minimum_range = keep_out;
        s.proximity_operations_constraints.minimum_range = keep_out;
        return s;
    };

    // With range squared equal to 0.25 + 0.75 cos² θ, the path is inside 0.75 km from about 50 to
    // 130 degrees after insertion and outside it for the rest of the 216 degrees flown.
    const FamilyEvaluation entered = evaluate(fenced(0.75), crossing, epoch);
    const auto* rejected = std::get_if<StagedRejection>(&entered);
    ASSERT_NE(rejected, nullptr);
    // Stage 5 also covers the case with no window at all; only the text tells the two apart.
    EXPECT_EQ(rejected->stage, 5);
    const std::string head = "the geometry comes to 0.500 km of the target at ";
    const std::string tail = ", inside the 0.750 km keep-out range";
    const std::string& reason = rejected->reason;
    // The size check keeps head and tail from overlapping and guarantees a non-empty epoch between
    // them, so the substring length below cannot wrap around.
    ASSERT_TRUE(reason.size() > head.size() + tail.size() && reason.starts_with(head) && reason.ends_with(tail))
        << reason;
    // The epoch is parsed back and compared as a time, since the search tolerance would make an
    // exact text match fail.
    const auto named = velunor::time::from_iso(reason.substr(head.size(), reason.size() - head.size() - tail.size()));
    ASSERT_TRUE(named) << reason;
    // The search refines the minimum to a millisecond; the closed form is exact.
    EXPECT_NEAR(velunor::propagation::targeting::seconds_between(*named, closest), 0.0, 0.01) << reason;

    const FamilyEvaluation clear = evaluate(fenced(0.45), crossing, epoch);
    // GoogleTest evaluates the streamed message only when the check fails, so std::get does not
    // throw when the variant holds a plan.
    EXPECT_TRUE(std::holds_alternative<RPOPlan>(clear)) << std::get<StagedRejection>(clear).reason;
}

TEST(RpoFamilyEvaluation, GeometryEndingAtTheDeadlinePasses) {
    NearFieldContext c = context();
    // The deadline is inclusive: ending exactly on it passes, while the one-nanosecond case above
    // is rejected at stage 1.
    c.deadline = geometry_end(at(0.6 * kPeriod));
    const FamilyEvaluation result = evaluate(settings(), nmc(1.0), at(0.6 * kPeriod), c);
    EXPECT_TRUE(std::holds_alternative<RPOPlan>(result)) << std::get<StagedRejection>(result).reason;
}

TEST(RpoFamilyEvaluation, PlanTransferReachesTheInsertionState) {
    const FamilyEvaluation result = evaluate(settings(), nmc(1.0), at(0.6 * kPeriod));
    const auto* plan = std::get_if<RPOPlan>(&result);
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(plan->family, RelativeOrbitFamily::NMC);
    EXPECT_EQ(plan->report.family, RelativeOrbitFamily::NMC);
    EXPECT_TRUE(plan->report.is_proximity_operations);  // one full period inside, ratio 0.5
    // A natural ellipse coasts without impulses of its own, and with no waypoints there is no
    // tour, so the transfer supplies the plan's only burns.
    EXPECT_TRUE(plan->family_burns.empty());
    EXPECT_TRUE(plan->hop_burns.empty());
    ASSERT_TRUE(plan->transfer);
    ASSERT_EQ(plan->transfer->burn_epochs.size(), 2U);
    EXPECT_EQ(plan->transfer->burn_epochs[0], kStart);
    // The second burn falls halfway to the insertion. Two burns give six components, enough to
    // match position and velocity at arrival, so none is needed at the insertion itself.
    EXPECT_EQ(plan->transfer->burn_epochs[1], at(0.3 * kPeriod));
    EXPECT_FALSE(plan->report.windows.empty());
    EXPECT_TRUE(plan->report.verdict.is_satisfied());

    // Fly the transfer's burns in closed form from the near-field start: it lands on the insertion.
    std::vector<RelativeBurn> burns;
    for (std::size_t k = 0; k < 2; ++k) burns.push_back({plan->transfer->burn_epochs[k], plan->transfer->delta_vs[k]});
    const auto flown = ClosedFormTrajectory::polygonal(context().chaser_relative_state, kN, burns, at(0.6 * kPeriod));
    ASSERT_TRUE(flown);
    const CartesianState arrived = *flown->relative_state_at(flown->segment_count() - 1, at(0.6 * kPeriod));
    // Limits are in km and km/s: 1 mm in position and, below, one micrometre per second in
    // velocity.
    EXPECT_LT(velunor::elements::distance(arrived.position, plan->insertion_state.position), 1e-6);
    EXPECT_LT(velunor::elements::distance(*arrived.velocity, *plan->insertion_state.velocity), 1e-9);

    const double dv = velunor::elements::magnitude(plan->transfer->delta_vs[0]) +
                      velunor::elements::magnitude(plan->transfer->delta_vs[1]);
    EXPECT_DOUBLE_EQ(plan->total_delta_v(), dv);
    EXPECT_EQ(plan->burn_count(), 2U);
}

TEST(RpoFamilyEvaluation, WaypointsAreCoveredNaturallyOrByAHopTour) {
    // On the ellipse's far in-track vertex: the coast sweeps through it; two identical waypoints
    // both map to the first index.
    PlanningSettings natural = settings();
    // The coast stays within 0.3 km of this vertex for roughly 500 s on either side of it, well
    // beyond the waypoint's 60 s.
    const InspectionWaypoint vertex{TimeSpan::from_seconds(60.0), CartesianVector{{0.0, -1.0, 0.0}}, 0.3};
    natural.waypoints = {vertex, vertex};
    const FamilyEvaluation swept = evaluate(natural, nmc(1.0), at(0.6 * kPeriod));
    const auto* plan = std::get_if<RPOPlan>(&swept);
    ASSERT_NE(plan, nullptr);
    EXPECT_TRUE(plan->hop_burns.empty());
    // Visits are matched to waypoints by value, so duplicates give {0, 0} and not {0, 1}, yet each
    // still gets its own visit entry.
    EXPECT_EQ(plan->report.visit_order, (std::vector<std::uint64_t>{0, 0}));
    ASSERT_EQ(plan->report.visits.size(), 2U);

    // Off the ellipse: a hop tour replaces the geometry's own motion.
    PlanningSettings hopped = settings();
    hopped.waypoints = {{TimeSpan::from_seconds(300.0), CartesianVector{{0.0, 2.5, 0.0}}, 0.05}};
    const FamilyEvaluation toured = evaluate(hopped, nmc(1.0), at(0.6 * kPeriod));
    plan = std::get_if<RPOPlan>(&toured);
    ASSERT_NE(plan, nullptr) << std::get<StagedRejection>(toured).reason;
    ASSERT_EQ(plan->hop_burns.size(), 2U);
    EXPECT_EQ(plan->hop_burns[0].epoch, at(0.6 * kPeriod));
    EXPECT_TRUE(plan->family_burns.empty());
    EXPECT_EQ(plan->report.visit_order, (std::vector<std::uint64_t>{0}));
    // Two transfer burns plus two hop burns; the tour adds to the transfer and does not replace
    // it.
    EXPECT_EQ(plan->burn_count(), 4U);
}

TEST(RpoFamilyEvaluation, FamilyBurnsRecoverTheGeometrysOwnImpulses) {
    FMCParameters fmc;
    fmc.range = 1.0;
    auto inserted = velunor::propagation::rpo::insert(fmc, kN, kStart);
    ASSERT_TRUE(inserted);
    const ClosedFormTrajectory& geometry = inserted->trajectory;
    const auto burns = families::family_burns(geometry);
    // N segments have N + 1 boundaries. Dropping the first and last leaves the interior ones,
    // where the velocity jumps, so one impulse is expected at each.
    ASSERT_EQ(burns.size(), geometry.segment_boundaries().size() - 2);
    // Re-flying the insertion state with the recovered impulses reproduces every segment start.
    const auto rebuilt = ClosedFormTrajectory::polygonal(inserted->insertion_state(), kN, burns, *geometry.end_epoch());
    ASSERT_TRUE(rebuilt);
    ASSERT_EQ(rebuilt->segment_states().size(), geometry.segment_states().size());
    for (std::size_t k = 0; k < geometry.segment_states().size(); ++k) {
        EXPECT_LT(velunor::elements::distance(*rebuilt->segment_states()[k].velocity,
                                              *geometry.segment_states()[k].velocity),
                  1e-12)
            << k;
    }
    PerchParameters perch;
    perch.hold_duration = TimeSpan::from_seconds(600.0);
    auto held = velunor::propagation::rpo::insert(perch, kN, kStart);
    ASSERT_TRUE(held);
    // A perch is held without impulses, so the recovered list must be empty.
    EXPECT_TRUE(families::family_burns(held->trajectory).empty());
}

TEST(RpoFamilyEvaluation, LongestSelectionsKeepTheLaterOfEqualLengths) {
    // The first and last windows both last 3600 s and the middle one 100 s, so the tie must go to
    // the last. An empty list yields no window.
    const std::vector<RPOWindow> windows = {{at(0), at(3600)}, {at(4000), at(4100)}, {at(5000), at(8600)}};
    EXPECT_EQ(RPOReport::longest_window(windows), windows[2]);
    EXPECT_FALSE(RPOReport::longest_window({}));
    const std::vector<RPOStay> stays = {{at(0), at(3600), false}, {at(5000), at(8600), true}};
    EXPECT_EQ(families::longest_window(stays), stays[1]);
    EXPECT_FALSE(families::longest_window({}));
    EXPECT_TRUE(is_permissive(RPOConstraints{}));
    RPOConstraints nan_floor;
    // Every ordered comparison with NaN is false, so a simple threshold test could take this floor
    // for no floor. It must count as a stated constraint.
    nan_floor.minimum_range = std::nan("");
    EXPECT_FALSE(is_permissive(nan_floor));
    EXPECT_EQ(RPOPlan{}.total_delta_v(), 0.0);
}

}  // namespace test_rpo_family_evaluation
}  // namespace
