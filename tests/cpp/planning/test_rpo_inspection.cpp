// Inspection tours and waypoint visits. tests/data/rpo/family_reference.txt is written by
// scripts/gen_rpo_family_reference.py: the cheapest hop order by brute force over numpy-priced
// hops, and sphere entry/exit epochs of a natural-motion ellipse by scipy brentq.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "planning/rpo/inspection.hpp"
#include "planning/rpo/waypoint_visits.hpp"
#include "planning/targeting/epoch_seconds.hpp"
#include "eop/time_conversions.hpp"

namespace {
namespace test_rpo_inspection {

using velunor::core::ReferenceFrame;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::elements::Ephemeris;
using velunor::propagation::rpo::ClosedFormTrajectory;
using velunor::propagation::rpo::covers_naturally;
using velunor::propagation::rpo::dwell_coast;
using velunor::propagation::rpo::find_visits;
using velunor::propagation::rpo::InspectionWaypoint;
using velunor::propagation::rpo::plan_hop_order;
using velunor::propagation::rpo::RelativeBurn;
using velunor::propagation::rpo::RPOConstraints;
using velunor::propagation::rpo::RPOWindow;
using velunor::propagation::rpo::tour_delta_v;
using velunor::propagation::rpo::TourErrorKind;
using velunor::propagation::rpo::WaypointVisit;
using velunor::propagation::targeting::seconds_between;
using velunor::propagation::targeting::TargetingErrorKind;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;
using velunor::time::TimeSystem;
namespace inspection = velunor::propagation::rpo::inspection;

const ModifiedJulianDate kStart{60000, 0, TimeSystem::TT};
constexpr double kN = 0.0011;
constexpr double kPi = std::numbers::pi;

// Tests write epochs as seconds after kStart; since() is the inverse, for comparing results as
// plain seconds.
ModifiedJulianDate at(double seconds) { return velunor::time::add_span(kStart, TimeSpan::from_seconds(seconds)); }
double since(const ModifiedJulianDate& epoch) { return seconds_between(epoch, kStart); }

InspectionWaypoint waypoint(CartesianVector viewpoint, double tolerance, double dwell = 300.0) {
    return {TimeSpan::from_seconds(dwell), viewpoint, tolerance};
}

// Returns the tokenised rows of the sections opened by `tag`, including the untagged rows that
// follow each head, such as waypoints or spans. A missing file gives an empty list, so callers
// count their cases at the end.
std::vector<std::vector<std::string>> reference(const std::string& tag) {
    std::ifstream in(VELUNOR_TEST_DATA_DIR "rpo/family_reference.txt");
    std::vector<std::vector<std::string>> rows;
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> row;
        for (std::string w; words >> w;) row.push_back(w);
        if (row.empty()) continue;
        // The wanted tag is tested first because it is also in the list below; any other listed
        // tag closes the section. An unlisted first word never changes the state, which is how
        // continuation rows stay with their head.
        if (row[0] == tag)
            inside = true;
        else if (row[0] == "cpa" || row[0] == "fmc" || row[0] == "hop" || row[0] == "visit")
            inside = false;
        if (inside) rows.push_back(std::move(row));
    }
    return rows;
}

CartesianVector vector3(const std::vector<std::string>& row, std::size_t first) {
    return {{std::stod(row[first]), std::stod(row[first + 1]), std::stod(row[first + 2])}};
}

TEST(RpoInspection, HopOrderMatchesABruteForceSearch) {
    const auto rows = reference("hop");
    std::size_t cases = 0;
    // The body advances i itself, because a record has a varying number of rows: a head with rate,
    // leg and start, its waypoints, then one row with the best order and its cost.
    for (std::size_t i = 0; i < rows.size();) {
        const auto& head = rows[i];
        const double n = std::stod(head[1]);
        const TimeSpan leg = TimeSpan::from_seconds(std::stod(head[2]));
        const CartesianVector start = vector3(head, 3);
        std::vector<InspectionWaypoint> waypoints;
        // The scan stops at the first row that is not a waypoint and does not check the end of the
        // list, so each record needs its closing row.
        for (++i; rows[i][0] == "waypoint"; ++i) waypoints.push_back(waypoint(vector3(rows[i], 1), 0.1));
        const auto& best = rows[i++];
        SCOPED_TRACE(waypoints.size());
        std::vector<std::size_t> order;
        // The first word is a label and the last is the cost, so only the words between are
        // indices: for three waypoints the row has five words and k runs from 1 to 3.
        for (std::size_t k = 1; k + 1 < best.size(); ++k) order.push_back(std::stoull(best[k]));
        const auto plan = plan_hop_order(waypoints, n, start, leg);
        ASSERT_TRUE(plan) << plan.error().display();
        EXPECT_EQ(plan->order, order);
        EXPECT_NEAR(plan->total_delta_v, std::stod(best.back()), 1e-12);
        // The plan's total is the tour's price, and its hops add up to it.
        EXPECT_EQ(plan->total_delta_v, *tour_delta_v(waypoints, plan->order, n, start, leg));
        ASSERT_EQ(plan->hop_costs.size(), waypoints.size());
        double sum = 0.0;
        for (double c : plan->hop_costs) sum += c;
        // Exact equality holds only if the plan adds its hop costs in visiting order starting from
        // zero, as this loop does; another order of summation could round differently.
        EXPECT_EQ(sum, plan->total_delta_v);
        ++cases;
    }
    // Guards against an absent or truncated reference file, which would otherwise run no
    // comparison.
    EXPECT_EQ(cases, 2u);
}

TEST(RpoInspection, HopOrderRefusals) {
    // A quarter period, about 1428 s, is a well-conditioned leg, so the refusals that use it come
    // from the waypoints or the order.
    const TimeSpan quarter = TimeSpan::from_seconds(0.25 * 2.0 * kPi / kN);
    std::vector<InspectionWaypoint> nine;
    // One more than the eight that are accepted.
    for (int k = 0; k < 9; ++k) nine.push_back(waypoint({{0.1 * k, 1.0, 0.0}}, 0.1));
    const auto too_many = plan_hop_order(nine, kN, {}, quarter);
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error().kind(), TourErrorKind::TooManyWaypoints);
    EXPECT_EQ(too_many.error().display(), "plan_hop_order accepts at most 8 waypoints, got 9");
    EXPECT_TRUE(too_many.error().is_input_error());

    const std::vector<InspectionWaypoint> two{nine[0], nine[1]};
    // Index 2 is the first one past the end of two waypoints.
    const std::vector<std::size_t> beyond{0, 2};
    const auto out_of_range = tour_delta_v(two, beyond, kN, {}, quarter);
    ASSERT_FALSE(out_of_range);
    EXPECT_EQ(out_of_range.error().display(), "the order (2 entries) names a waypoint not below the 2 given");
    // The leg duration is checked first, then the order, then the leg's conditioning.
    const auto zero_leg = tour_delta_v(two, beyond, kN, {}, TimeSpan{});
    ASSERT_FALSE(zero_leg);
    EXPECT_EQ(zero_leg.error().display(),
              "the arrival epoch must be strictly after the initial epoch; span is 0.000000e0 s");
    const auto period = TimeSpan::from_seconds(2.0 * kPi / kN);
    // A full-period leg is singular as well, yet the bad index is what gets reported, which fixes
    // the order of the two checks.
    EXPECT_EQ(tour_delta_v(two, beyond, kN, {}, period).error().kind(), TourErrorKind::OrderOutOfRange);

    // At half a period sin(nt) is zero, so a burn cannot change the cross-track position at
    // arrival; at a full period the in-plane equations become singular too. The waypoint list is
    // empty, so the leg must be judged even when no hop is priced.
    for (const TimeSpan leg : {period, TimeSpan::from_seconds(kPi / kN)}) {
        const auto singular = plan_hop_order({}, kN, {}, leg);
        ASSERT_FALSE(singular);
        // The targeting error is carried inside the tour error, so its kind is reached by
        // unwrapping first.
        const auto* wrapped = singular.error().get_if<velunor::propagation::rpo::TourTargeting>();
        ASSERT_NE(wrapped, nullptr);
        EXPECT_EQ(wrapped->error.kind(), TargetingErrorKind::UnreachableDirections);
    }
    // With a good leg, no waypoints is a valid request: an empty order at zero cost rather than an
    // error.
    const auto empty = plan_hop_order({}, kN, {{1.0, 2.0, 3.0}}, quarter);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->order.empty());
    EXPECT_TRUE(empty->hop_costs.empty());
    EXPECT_EQ(empty->total_delta_v, 0.0);
    EXPECT_EQ(plan_hop_order({}, kN, {}, TimeSpan{}).error().display(),
              "the arrival epoch must be strictly after the initial epoch; span is 0.000000e0 s");
}

TEST(RpoInspection, TiesKeepTheEarlierOrderAndRevisitsCostWhatTheyShould) {
    const TimeSpan quarter = TimeSpan::from_seconds(0.25 * 2.0 * kPi / kN);
    // Two identical viewpoints: every order costs the same.
    const std::vector<InspectionWaypoint> twins{waypoint({{0.5, 1.0, 0.2}}, 0.1), waypoint({{0.5, 1.0, 0.2}}, 0.1),
                                                waypoint({{-0.3, 2.0, 0.0}}, 0.1)};
    const auto plan = plan_hop_order(twins, kN, {{0.0, 3.0, 0.0}}, quarter);
    ASSERT_TRUE(plan);
    // Swapping the twins prices the same, so the lexicographically earlier order wins: 0 before 1.
    const auto position = [&](std::size_t index) {
        // Gives the place of a waypoint in the visiting order, so the check holds wherever the
        // third waypoint falls.
        return std::find(plan->order.begin(), plan->order.end(), index) - plan->order.begin();
    };
    EXPECT_LT(position(0), position(1));
    // On the v-bar a hop back to the same point is free; off it, it is not.
    const std::vector<std::size_t> twice{0, 0};
    const std::vector<InspectionWaypoint> on_bar{waypoint({{0.0, 1.5, 0.0}}, 0.1)};
    const std::vector<InspectionWaypoint> off_bar{waypoint({{0.4, 1.5, 0.0}}, 0.1)};
    const double from_start = *tour_delta_v(on_bar, std::vector<std::size_t>{0}, kN, {{0.0, 3.0, 0.0}}, quarter);
    // A point with x = 0 is an equilibrium of the relative motion, so the second hop from (0, 1.5,
    // 0) to itself needs no burn and adds nothing beyond rounding.
    EXPECT_NEAR(*tour_delta_v(on_bar, twice, kN, {{0.0, 3.0, 0.0}}, quarter), from_start, 1e-15);
    const double off_once = *tour_delta_v(off_bar, std::vector<std::size_t>{0}, kN, {{0.0, 3.0, 0.0}}, quarter);
    // At x = 0.4 km a chaser at rest drifts away, so returning to the same point a quarter period
    // later takes a burn at both ends. The bound is 1e-6 km/s, or 1 mm/s.
    EXPECT_GT(*tour_delta_v(off_bar, twice, kN, {{0.0, 3.0, 0.0}}, quarter) - off_once, 1e-6);
}

TEST(RpoInspection, DwellCoastStaysOnTheVBarAndDriftsOffIt) {
    // The coast starts at rest in the rotating frame and has no burns, so it is a single segment
    // and segment 0 covers the whole dwell.
    const auto hold = dwell_coast(kN, {{0.0, 4.0, 0.0}}, kStart, TimeSpan::from_seconds(3000.0));
    ASSERT_TRUE(hold);
    EXPECT_EQ(hold->segment_count(), 1u);
    const auto end = hold->relative_state_at(0, at(3000.0))->position;
    EXPECT_NEAR(end.x(), 0.0, 1e-12);
    EXPECT_NEAR(end.y(), 4.0, 1e-12);
    const auto drifting = dwell_coast(kN, {{0.5, 4.0, 0.0}}, kStart, TimeSpan::from_seconds(3000.0));
    // From rest at x0 the in-track drift is 6 x0 (sin nt - nt). With x0 = 0.5 km and nt = 3.3 that
    // is about -10.4 km, far above the 0.1 km asked for.
    EXPECT_GT(std::abs(drifting->relative_state_at(0, at(3000.0))->position.y() - 4.0), 0.1);
    EXPECT_EQ(dwell_coast(kN, {{0.0, 4.0, 0.0}}, kStart, TimeSpan{}).error().kind(),
              TargetingErrorKind::ArrivalNotAfterInitial);
}

// Builds a closed relative orbit lasting one day, about 15 revolutions: an ellipse with semi-axis
// a in-track and a/2 radially, plus an independent cross-track oscillation of amplitude b. The
// angles phi and psi set the starting phases.
ClosedFormTrajectory ellipse(double a, double phi, double b, double psi) {
    const CartesianVector r{{0.5 * a * std::cos(phi), -a * std::sin(phi), b * std::cos(psi)}};
    // The in-track rate equals -2n times the radial offset, the condition for no secular drift;
    // with any other value the ellipse would not close and would not pass its waypoints again.
    const CartesianVector rot{{-0.5 * a * kN * std::sin(phi), -a * kN * std::cos(phi), -b * kN * std::sin(psi)}};
    // Adds omega x r to turn the rotating-frame rate into the static convention that the state
    // expects.
    const CartesianVector v{{rot.x() - kN * r.y(), rot.y() + kN * r.x(), rot.z()}};
    return *ClosedFormTrajectory::polygonal(CartesianState{kStart, r, v, std::nullopt, ReferenceFrame::RIC}, kN, {},
                                            at(86400.0));
}

TEST(RpoInspection, SphereSpansAndVisitsMatchBrentqRoots) {
    const auto rows = reference("visit");
    const Ephemeris chief;  // no lighting gate: never read
    RPOConstraints gates;
    // A full day is longer than a visit here could last, so visits would vanish if this gate were
    // applied to them.
    gates.minimum_duration = TimeSpan::from_seconds(86400.0);  // ignored by visits
    std::size_t cases = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& head = rows[i];
        const ClosedFormTrajectory trajectory =
            ellipse(std::stod(head[1]), std::stod(head[2]), std::stod(head[3]), std::stod(head[4]));
        const InspectionWaypoint w = waypoint(vector3(head, 5), std::stod(head[8]), std::stod(head[9]));
        std::vector<std::pair<double, double>> spans;
        // This loop leaves i on the row that ended the span list, and the outer increment then
        // steps over it. A record is therefore a head row, its spans and one closing row.
        for (++i; rows[i][0] == "span"; ++i) spans.emplace_back(std::stod(rows[i][1]), std::stod(rows[i][2]));
        SCOPED_TRACE(cases);
        const auto found = inspection::tolerance_spans(w, trajectory, TimeSpan::from_seconds(60.0));
        // Stops on a mismatch, because the loop below indexes both lists together.
        ASSERT_EQ(found.size(), spans.size());
        for (std::size_t k = 0; k < spans.size(); ++k) {
            // Entry and exit must agree to a millisecond although the path is sampled every 60 s,
            // so the crossings have to be refined between samples.
            EXPECT_NEAR(since(found[k].start_epoch), spans[k].first, 1e-3);
            EXPECT_NEAR(since(found[k].end_epoch), spans[k].second, 1e-3);
        }
        const auto visits = find_visits(w, trajectory, chief, gates, TimeSpan::from_seconds(60.0));
        std::size_t expected = 0;
        // Each pass through the sphere that lasts at least the dwell is one visit; a span exactly
        // as long as the dwell counts.
        for (const auto& [s, e] : spans) expected += e - s >= std::stod(head[9]) ? 1 : 0;
        EXPECT_EQ(visits.size(), expected);
        for (const WaypointVisit& visit : visits) {
            EXPECT_EQ(visit.waypoint, w);
            // A visit covers the whole stay, not just the required dwell, so it may be longer than
            // asked.
            EXPECT_GE(seconds_between(visit.end_epoch, visit.start_epoch), std::stod(head[9]));
        }
        ++cases;
    }
    EXPECT_EQ(cases, 2u);
}

TEST(RpoInspection, SpanAlgebra) {
    const std::vector<RPOWindow> a{{at(0), at(100)}, {at(200), at(300)}};
    const std::vector<RPOWindow> touching{{at(100), at(200)}};
    // Spans that share only an end point have no overlap; a zero-length span must not be returned.
    EXPECT_TRUE(inspection::intersect_spans(a, touching).empty());
    const std::vector<RPOWindow> b{{at(50), at(250)}};
    // The single span 50 to 250 meets both entries of the first list, giving 50 to 100 and 200 to
    // 250, in time order.
    EXPECT_EQ(inspection::intersect_spans(a, b), (std::vector<RPOWindow>{{at(50), at(100)}, {at(200), at(250)}}));
    const std::vector<ModifiedJulianDate> impulses{at(0), at(40), at(70), at(100)};
    // Only the impulses strictly inside the span cut it. Those at 0 and 100 lie on its ends and
    // must not add empty pieces.
    EXPECT_EQ(inspection::split_at_impulses({at(0), at(100)}, impulses),
              (std::vector<RPOWindow>{{at(0), at(40)}, {at(40), at(70)}, {at(70), at(100)}}));
    // No waypoints have exactly one order, the empty one, rather than none at all.
    EXPECT_EQ(inspection::visit_orders(0), (std::vector<std::vector<std::size_t>>{{}}));
    const auto orders = inspection::visit_orders(3);
    // Orders come out lexicographically, so the first of several equally cheap ones is also the
    // lexicographically earliest.
    EXPECT_EQ(orders, (std::vector<std::vector<std::size_t>>{
                          {0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}));
}

// A station held at (0, 4, 0) for 1000 s with a zero-size impulse at 400 s.
ClosedFormTrajectory cut_station() {
    // The burn changes no velocity, so the chaser stays put; its only effect is to divide the
    // trajectory into segments at 400 s.
    const std::vector<RelativeBurn> burns{{at(400.0), {}}};
    return *ClosedFormTrajectory::polygonal(
        CartesianState{
            kStart, {{0.0, 4.0, 0.0}}, CartesianVector{{-4.0 * kN, 0.0, 0.0}}, std::nullopt, ReferenceFrame::RIC},
        kN, burns, at(1000.0));
}

// A dwell has to fit between impulses, so the 1000 s stay counts as separate pieces of 400 s and
// 600 s, even though the chaser never leaves the sphere.
TEST(RpoInspection, AnImpulseSplitsAVisit) {
    const ClosedFormTrajectory station = cut_station();
    const Ephemeris chief;
    const RPOConstraints gates;
    struct Case {
        double dwell;
        std::vector<std::pair<double, double>> visits;
    };
    // A 300 s dwell fits both pieces, 500 s only the second, and 600 s fills the second exactly
    // and still counts. 700 s fits neither, although the undivided stay would have been long
    // enough.
    for (const Case& c : {Case{300.0, {{0.0, 400.0}, {400.0, 1000.0}}}, Case{500.0, {{400.0, 1000.0}}},
                          Case{600.0, {{400.0, 1000.0}}}, Case{700.0, {}}}) {
        SCOPED_TRACE(c.dwell);
        const auto visits =
            find_visits(waypoint({{0.0, 4.0, 0.0}}, 0.2, c.dwell), station, chief, gates, TimeSpan::from_seconds(60.0));
        ASSERT_EQ(visits.size(), c.visits.size());
        for (std::size_t k = 0; k < visits.size(); ++k) {
            // Exact equality is possible because these ends are the trajectory's own start, burn
            // and end epochs, not crossings found by a root search.
            EXPECT_EQ(visits[k].start_epoch, at(c.visits[k].first));
            EXPECT_EQ(visits[k].end_epoch, at(c.visits[k].second));
        }
    }
}

TEST(RpoInspection, CrossingPermissionsAndDegenerateSteps) {
    const ClosedFormTrajectory trajectory = ellipse(2.0, 0.3, 0.5, 1.1);  // crosses both axes
    const Ephemeris chief;
    const InspectionWaypoint w = waypoint({{0.9, 0.8, 0.2}}, 0.6);
    const std::vector<InspectionWaypoint> set{w};
    RPOConstraints no_v_bar;
    no_v_bar.allow_v_bar_crossing = false;
    const TimeSpan minute = TimeSpan::from_seconds(60.0);
    // The control for the next check: the same waypoint has visits under default gates, so the
    // empty result comes from the crossing permission alone.
    EXPECT_FALSE(find_visits(w, trajectory, chief, RPOConstraints{}, minute).empty());
    EXPECT_TRUE(find_visits(w, trajectory, chief, no_v_bar, minute).empty());
    // One waypoint without a visit leaves the whole set uncovered, reported as no value rather
    // than as a partial list.
    EXPECT_FALSE(covers_naturally(set, trajectory, chief, no_v_bar, minute).has_value());
    // The station never leaves the in-track axis side: judged by the in-track test alone.
    RPOConstraints no_r_bar;
    no_r_bar.allow_r_bar_crossing = false;
    const ClosedFormTrajectory station = cut_station();
    // Two visits, not one, because the burn at 400 s still divides the stay; both pieces exceed
    // the default 300 s dwell.
    EXPECT_EQ(find_visits(waypoint({{0.0, 4.0, 0.0}}, 0.2), station, chief, no_r_bar, minute).size(), 2u);
    // A zero or negative step cannot advance a search, so nothing is found. An empty set of
    // waypoints is covered all the same, whatever the step: the result has a value and holds an
    // empty list.
    for (const TimeSpan step : {TimeSpan{}, TimeSpan::from_seconds(-5.0)}) {
        EXPECT_TRUE(find_visits(w, trajectory, chief, RPOConstraints{}, step).empty());
        EXPECT_FALSE(covers_naturally(set, trajectory, chief, RPOConstraints{}, step).has_value());
        const auto none = covers_naturally({}, trajectory, chief, RPOConstraints{}, step);
        ASSERT_TRUE(none.has_value());
        EXPECT_TRUE(none->empty());
    }
}

TEST(RpoInspection, NaturalCoverageTakesEachEarliestVisitInStartOrder) {
    const ClosedFormTrajectory trajectory = ellipse(2.0, 0.3, 0.5, 1.1);
    const Ephemeris chief;
    const TimeSpan minute = TimeSpan::from_seconds(60.0);
    const InspectionWaypoint late = waypoint({{0.9, 0.8, 0.2}}, 0.6);
    // A point the ellipse passes at 1000 s, long before it reaches `late` (about 4795 s).
    const InspectionWaypoint early = waypoint(trajectory.relative_state_at(0, at(1000.0))->position, 0.6);
    // The later visit is listed first, so the expected order can only come from sorting by start
    // epoch, not from the order of the input.
    const std::vector<InspectionWaypoint> set{late, early};
    const auto cover = covers_naturally(set, trajectory, chief, RPOConstraints{}, minute);
    ASSERT_TRUE(cover.has_value());
    ASSERT_EQ(cover->size(), 2u);
    EXPECT_EQ((*cover)[0].waypoint, early);
    EXPECT_EQ((*cover)[1].waypoint, late);
    // The ellipse returns every revolution, about 5712 s, so a waypoint may have several visits;
    // the cover must keep the first one that find_visits gives.
    EXPECT_EQ((*cover)[1], find_visits(late, trajectory, chief, RPOConstraints{}, minute).front());
    EXPECT_EQ((*cover)[0], find_visits(early, trajectory, chief, RPOConstraints{}, minute).front());
    // Equal starts keep the caller's order.
    const ClosedFormTrajectory station = cut_station();
    // The station sits at the centre of both spheres from the start, so both first visits begin at
    // kStart.
    const InspectionWaypoint wide = waypoint({{0.0, 4.0, 0.0}}, 0.5);
    const InspectionWaypoint narrow = waypoint({{0.0, 4.0, 0.0}}, 0.2);
    // Trying both input orders shows that ties keep the caller's sequence and are not settled by
    // tolerance or another property.
    for (const auto& order : {std::vector{wide, narrow}, std::vector{narrow, wide}}) {
        const auto both = covers_naturally(order, station, chief, RPOConstraints{}, minute);
        ASSERT_TRUE(both.has_value());
        EXPECT_EQ((*both)[0].waypoint, order[0]);
        EXPECT_EQ((*both)[1].waypoint, order[1]);
    }
}

TEST(RpoInspection, MixedTimeSystemsWithoutTablesFailWithTheSubtractionText) {
    const ClosedFormTrajectory station = cut_station();
    // Measuring the overlap means subtracting a UT1 start from a TT end. That needs the time
    // tables, and no test here loads them.
    const std::vector<RPOWindow> spans{{kStart, at(1000.0)}};
    // The overlap starts on a UT1 epoch and ends on a TT one.
    const std::vector<RPOWindow> elsewhere{
        {ModifiedJulianDate{60000, 1'000'000'000, TimeSystem::UT1}, ModifiedJulianDate{60002, 0, TimeSystem::UT1}}};
    try {
        (void)inspection::qualify_visits(waypoint({{0.0, 4.0, 0.0}}, 0.2), station, spans, elsewhere);
        // Reached only when nothing was thrown, meaning that a length was computed from epochs in
        // two time systems.
        ADD_FAILURE() << "mixed time systems were differenced without tables";
    } catch (const velunor::time::EpochSubtractionError& error) {
        // rfind with position 0 matches at the very beginning only, so this is a prefix test; the
        // rest of the message may vary.
        EXPECT_EQ(std::string(error.what()).rfind("ModifiedJulianDate subtraction across time systems", 0), 0u);
    }
}

}  // namespace test_rpo_inspection
}  // namespace
