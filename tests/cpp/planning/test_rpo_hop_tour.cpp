// Hop tours: rest-to-rest hops to every waypoint in the cheapest order, each dwell proven by a
// visit, the whole tour failing on any failed step.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "planning/rpo/hop_tour.hpp"
#include "planning/targeting/epoch_seconds.hpp"

namespace {
namespace test_rpo_hop_tour {

using velunor::core::ReferenceFrame;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::elements::Ephemeris;
using velunor::propagation::rpo::default_hop_duration;
using velunor::propagation::rpo::HopTour;
using velunor::propagation::rpo::InspectionWaypoint;
using velunor::propagation::rpo::plan_hop_order;
using velunor::propagation::rpo::RPOConstraints;
using velunor::propagation::targeting::seconds_between;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;
using velunor::time::TimeSystem;
using velunor::time::add_span;
namespace families = velunor::propagation::rpo::families;

const ModifiedJulianDate kStart{60000, 0, TimeSystem::TT};
constexpr double kN = 0.0011;
// Ten days is far more than the longest tour tried here (nine hops of about 1428 s with 600 s
// dwells take roughly five hours), so a refusal under this deadline has another cause.
const ModifiedJulianDate kFar = add_span(kStart, TimeSpan{10, 0});

InspectionWaypoint waypoint(CartesianVector viewpoint, double tolerance, double dwell) {
    // The aggregate's order is dwell, viewpoint, tolerance, so the arguments are rearranged here.
    return {TimeSpan::from_seconds(dwell), viewpoint, tolerance};
}

// A chaser 2 km behind the chief on the v-bar, at rest in the rotating frame.
CartesianState insertion(std::optional<CartesianVector> velocity = CartesianVector{{-kN * -2.0, 0.0, 0.0}}) {
    // Rest in the rotating frame is not zero velocity in the static convention: omega x r for r =
    // (0, -2, 0) is (2n, 0, 0), or 0.0022 km/s along x. Passing std::nullopt leaves the state
    // without a velocity, which one failure case needs.
    return {kStart, CartesianVector{{0.0, -2.0, 0.0}}, velocity, std::nullopt, ReferenceFrame::RIC};
}

// Fixes the chief, the gates and the 10 s span so that a test varies only waypoints, deadline and
// insertion state. An empty result is a refused tour, so check it before reading any field.
std::optional<HopTour> tour(const std::vector<InspectionWaypoint>& waypoints,
                            const ModifiedJulianDate& deadline = kFar, const CartesianState& from = insertion()) {
    const Ephemeris chief;  // no lighting gate: never read
    return families::build_hop_tour(waypoints, from, kN, deadline, chief, RPOConstraints{},
                                     TimeSpan::from_seconds(10.0));
}

using velunor::elements::distance;

// The trajectory's state at `epoch` on the segment that `epoch` opens (after its burn).
CartesianState after(const HopTour& t, const ModifiedJulianDate& epoch) {
    const auto bounds = t.trajectory.segment_boundaries();
    // A shared boundary belongs to the later segment: with boundaries b0, b1, b2 the epoch b1
    // gives segment 1. The +2 keeps the walk on the last segment, so the end epoch b2 also gives
    // segment 1.
    std::size_t segment = 0;
    while (segment + 2 < bounds.size() && !(epoch < bounds[segment + 1])) ++segment;
    // The result is dereferenced unchecked, so the epoch must lie within the trajectory.
    return *t.trajectory.relative_state_at(segment, epoch);
}

TEST(RpoHopTour, LegIsAQuarterRelativePeriodRoundedToTheNanosecond) {
    // With n = 0.0011 rad/s the leg is (pi/2)/n, about 1428.0 s. A NaN rate gives a zero span, and
    // a zero rate, whose quotient is infinite, saturates to a finite one.
    EXPECT_EQ(default_hop_duration(kN), TimeSpan::from_seconds(1.5707963267948966 / kN));
    EXPECT_EQ(default_hop_duration(std::nan("")), TimeSpan{});
    EXPECT_EQ(default_hop_duration(0.0), (TimeSpan{106'751'991'167'300, 86'399'999'999'999}));
}

TEST(RpoHopTour, OneWaypointHopsThereAndDwellsAtRest) {
    // The 0.1 km cross-track offset swings during the dwell: after 600 s it is 0.1 cos(0.66),
    // about 0.079 km, so the chaser is 0.021 km off and still inside the 0.05 km sphere.
    const InspectionWaypoint w = waypoint(CartesianVector{{0.0, -0.5, 0.1}}, 0.05, 600.0);
    const auto built = tour({w});
    ASSERT_TRUE(built);
    const ModifiedJulianDate arrival = add_span(kStart, default_hop_duration(kN));
    const ModifiedJulianDate end = add_span(arrival, w.dwell);
    // One hop is two burns: the departure, and the stop at arrival that begins the dwell.
    ASSERT_EQ(built->burns.size(), 2U);
    EXPECT_EQ(built->burns[0].epoch, kStart);
    EXPECT_EQ(built->burns[1].epoch, arrival);
    EXPECT_EQ(built->order, std::vector<std::size_t>{0});
    EXPECT_EQ(built->trajectory.end_epoch(), end);

    // Arrival at the viewpoint, at rest in the rotating frame: static velocity = omega x r.
    const CartesianState there = after(*built, arrival);
    EXPECT_LT(distance(there.position, w.viewpoint), 1e-9);
    const auto& r = w.viewpoint.inner;
    EXPECT_LT(distance(*there.velocity, CartesianVector{{-kN * r[1], kN * r[0], 0.0}}), 1e-12);

    ASSERT_EQ(built->visits.size(), 1U);
    EXPECT_EQ(built->visits[0].waypoint, w);
    EXPECT_EQ(built->visits[0].start_epoch, arrival);
    EXPECT_EQ(built->visits[0].end_epoch, end);
}

TEST(RpoHopTour, TwoWaypointsFollowTheCheapestOrderAndDepartFromTheDriftedState) {
    // The first waypoint in tour order sits off the v-bar, so its dwell drifts; the next hop must
    // leave from the drifted state to reach the second viewpoint exactly.
    const std::vector<InspectionWaypoint> waypoints = {waypoint(CartesianVector{{0.0, 1.0, 0.0}}, 0.05, 400.0),
                                                       waypoint(CartesianVector{{0.1, -1.0, 0.0}}, 0.05, 300.0)};
    const auto built = tour(waypoints);
    ASSERT_TRUE(built);
    const TimeSpan leg = default_hop_duration(kN);
    const auto plan = plan_hop_order(waypoints, kN, insertion().position, leg);
    ASSERT_TRUE(plan);
    // The tour must take its order from the same pricing as plan_hop_order, so both get the same
    // start position and leg. The literal order below shows that the caller's order was not simply
    // kept.
    ASSERT_EQ(built->order, plan->order);
    ASSERT_EQ(built->order, (std::vector<std::size_t>{1, 0}));

    const ModifiedJulianDate a1 = add_span(kStart, leg);
    // Dwells follow the visiting order: waypoint 1 is first with 300 s, then waypoint 0 with 400
    // s. The epochs are about 1428, 1728 and 3156 s, and the tour ends near 3556 s.
    const ModifiedJulianDate d1 = add_span(a1, waypoints[1].dwell);
    const ModifiedJulianDate a2 = add_span(d1, leg);
    ASSERT_EQ(built->burns.size(), 4U);
    const std::vector<ModifiedJulianDate> epochs = {kStart, a1, d1, a2};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(built->burns[i].epoch, epochs[i]) << i;
    EXPECT_EQ(built->trajectory.end_epoch(), add_span(a2, waypoints[0].dwell));

    const CartesianState departure = after(*built, d1);
    // From rest at x = 0.1 km, 300 s of coasting moves the chaser about 0.016 km in x and -0.004
    // km in y: clearly off the viewpoint, yet within the 0.05 km tolerance, so the visit still
    // counts.
    EXPECT_GT(distance(departure.position, waypoints[1].viewpoint), 1e-3);  // the dwell drifted
    EXPECT_LT(distance(after(*built, a2).position, waypoints[0].viewpoint), 1e-9);
    ASSERT_EQ(built->visits.size(), 2U);
    EXPECT_EQ(built->visits[0].waypoint, waypoints[1]);
    EXPECT_EQ(built->visits[1].waypoint, waypoints[0]);
}

TEST(RpoHopTour, DwellMayEndAtTheDeadlineButNotAfter) {
    const InspectionWaypoint w = waypoint(CartesianVector{{0.0, -0.5, 0.0}}, 0.05, 600.0);
    // Built with the same rounded leg as the tour, so the end is exact to the nanosecond and a
    // deadline one nanosecond earlier must refuse.
    const ModifiedJulianDate end = add_span(add_span(kStart, default_hop_duration(kN)), w.dwell);
    EXPECT_TRUE(tour({w}, end));
    EXPECT_FALSE(tour({w}, add_span(end, TimeSpan{0, -1})));
}

TEST(RpoHopTour, AnyFailedStepFailsTheWholeTour) {
    struct Case {
        const char* name;
        std::vector<InspectionWaypoint> waypoints;
        CartesianState from;
    };
    const InspectionWaypoint fine = waypoint(CartesianVector{{0.0, -0.5, 0.0}}, 0.05, 600.0);
    // Each case spoils one thing about a tour that otherwise works; `fine` alone is accepted by
    // the deadline test. In the radial case, 600 s at x = 1 km carries x outward by 3(1 - cos
    // 0.66), about 0.63 km, far outside a 0.01 km sphere.
    const std::vector<Case> cases = {
        {"zero dwell", {waypoint(CartesianVector{{0.0, -0.5, 0.0}}, 0.05, 0.0)}, insertion()},
        {"radial drift leaves a tight sphere", {fine, waypoint(CartesianVector{{1.0, 0.0, 0.0}}, 0.01, 600.0)},
         insertion()},
        {"nine waypoints", std::vector<InspectionWaypoint>(9, fine), insertion()},
        {"insertion without velocity", {fine}, insertion(std::nullopt)},
    };
    for (const Case& c : cases) EXPECT_FALSE(tour(c.waypoints, kFar, c.from)) << c.name;
}

}  // namespace test_rpo_hop_tour
}  // namespace
