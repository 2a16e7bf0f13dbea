// Maneuver targeting cores: error texts, Clohessy-Wiltshire dynamics, waypoint acceptance, plans,
// schedules and templates, closed-form assembly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

#include "elements/relative_waypoint_target.hpp"
#include "planning/targeting/burn_schedule.hpp"
#include "planning/targeting/clohessy_wiltshire.hpp"
#include "planning/targeting/epoch_seconds.hpp"
#include "planning/targeting/maneuver_plan.hpp"
#include "planning/targeting/plan_assembler.hpp"
#include "planning/targeting/targeting_error.hpp"

namespace velunor::propagation::targeting {
namespace {
namespace test_propagation_targeting {

using elements::CartesianState;
using elements::CartesianVector;
using elements::RelativeWaypointTarget;
using time::ModifiedJulianDate;
using time::TimeSpan;

// Used both as input and as the value carried in expected errors. NaN does not equal itself, so
// tests on it use isnan or the display text.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Half a period is π / 0.0011, about 2856 s, and a full period about 5712 s. The burn times in the
// tests below are chosen against these two numbers.
constexpr double kN = 0.0011;  // rad/s, a low Earth orbit
const ModifiedJulianDate kT0{60000, 0, time::TimeSystem::UTC};

// Expected epochs go through the same span conversion to whole nanoseconds, which is what lets the
// tests compare epochs with == instead of a tolerance.
ModifiedJulianDate at(double seconds) { return time::add_span(kT0, TimeSpan::from_seconds(seconds)); }

// Builds a chief-relative state in km and km/s. The velocity is in the static convention, so it
// must pass through hill_state_from_static before it is propagated.
CartesianState ric(const CartesianVector& p, const CartesianVector& v, double seconds = 0.0) {
    CartesianState s;
    s.epoch = at(seconds);
    s.reference_frame = core::ReferenceFrame::RIC;
    s.position = p;
    s.velocity = v;
    return s;
}

// The texts are compared in full because callers see them. Seconds, rates and speeds use six
// decimals with an unpadded exponent, as in -1.000000e-3, while tolerance ratios use three plain
// decimals.
TEST(TargetingError, DisplayTexts) {
    const struct {
        // Each row starts from a payload struct that converts to TargetingError, so a new error
        // kind needs just one more row.
        TargetingError error;
        const char* text;
    } cases[] = {
        {InvalidMeanMotion{-0.001}, "mean motion -1.000000e-3 rad/s must be finite and strictly positive"},
        {InvalidMeanMotion{kNaN}, "mean motion NaN rad/s must be finite and strictly positive"},
        {ArrivalNotAfterInitial{0.0}, "the arrival epoch must be strictly after the initial epoch; span is 0.000000e0 s"},
        {BurnOutsideSpan{1, -3600.0}, "burn 1 falls -3.600000e3 s outside the transfer span [initial, arrival]"},
        {BurnsOutOfOrder{2, 90.0},
         "burn 2 would fall 9.000000e1 s before the burn it follows, so this arrival is too soon for the shape's "
         "burns to happen in the order that defines it; move the arrival 9.000000e1 s later, or ask for a shape "
         "with fewer burns"},
        {Overdetermined{6, 3},
         "6 constraints against 3 unknowns is overdetermined; add a burn or drop the velocity constraint"},
        {UnreachableDirections{{TargetDirection::CrossTrack}},
         "no burn at these epochs can reach this target's cross-track position: a \u0394v applied at any epoch in "
         "this schedule produces no change in it by arrival, so adding more burns at the same epochs will not "
         "help. The usual cause is a schedule spaced by whole half relative periods, where relative nodes recur "
         "\u2014 move a burn off the node, or shift the arrival epoch"},
        {CorrectorStalled{3, 2.5, 2.0},
         "the corrector stalled after 3 iterations at 2.500\u00d7 the target's tolerance, up from 2.000\u00d7: "
         "this plan is outside the relative model's validity envelope, so the truth trajectory no longer agrees "
         "with it to first order. Check chief eccentricity, the number of revolutions J2 has to act over, and the "
         "separation relative to the chief's orbit radius"},
        {IterationLimitReached{12, 1.25},
         "the corrector was still converging at 1.250\u00d7 the target's tolerance when it reached its "
         "12-iteration limit; raise the limit"},
        {NonFiniteValue{"target in-track position", kNaN, "km"}, "target in-track position NaN km must be finite"},
        {ImpulseOutOfReach{1, 3e5},
         "burn 1 would need an impulse of 3.000000e5 km/s, not a finite speed below light's: no burn at these "
         "epochs reaches this target"},
        {NoRelativeEvent{RelativeEvent::Node},
         "this relative motion has no next relative node: the condition holds at every epoch, so there is "
         "nothing for a schedule to anchor to. Anchor the schedule on the other relative event, or on an epoch of "
         "the caller's choosing"},
    };
    // A failing row shows both full texts, so it can be found without a row number.
    for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.text);
}

// Covers the parts of the sentences that change with the data: singular or plural, joining words,
// and the direction of the stall ratio.
TEST(TargetingError, DirectionListsAndTrendWords) {
    // Cuts out the text between "target's " (9 characters) and " by arrival". It works for lists
    // with at least one direction, because the text for an empty list lacks the first mark.
    const auto words = [](std::vector<TargetDirection> d) {
        const std::string text = TargetingError(UnreachableDirections{std::move(d)}).display();
        const auto start = text.find("target's ") + 9;
        return text.substr(start, text.find(" by arrival") - start);
    };
    // A rate is named as a velocity, and two directions are joined by "and". More than one
    // direction also changes "no change in it" to "no change in them".
    EXPECT_EQ(words({TargetDirection::Radial, TargetDirection::CrossTrackRate}),
              "radial position and cross-track velocity: a \u0394v applied at any epoch in this schedule produces "
              "no change in them");
    // Three names are separated by a comma and then "and", with no comma before "and".
    EXPECT_EQ(words({TargetDirection::Radial, TargetDirection::InTrack, TargetDirection::CrossTrack}),
              "radial position, in-track position and cross-track position: a \u0394v applied at any epoch in this "
              "schedule produces no change in them");
    // An empty list gets its own sentence with a colon after "this target". Only the first 58
    // characters are compared, which is why the text breaks off inside a word.
    EXPECT_EQ(TargetingError(UnreachableDirections{}).display().substr(0, 58),
              "no burn at these epochs can reach this target: the schedul");
    // Takes the words after "tolerance, " (11 characters) up to the multiplication sign that is
    // followed by a colon. The colon matters, because the same sign occurs earlier in the sentence
    // without one.
    const auto trend = [](double ratio, double previous) {
        const std::string text = TargetingError(CorrectorStalled{1, ratio, previous}).display();
        const auto start = text.find("tolerance, ") + 11;
        return text.substr(start, text.find("\u00d7:") - start);
    };
    EXPECT_EQ(trend(2.0, 2.0), "unchanged from 2.000");
    EXPECT_EQ(trend(1.0, 2.0), "down from 2.000");
    // NaN is neither above, below nor equal to another number, so neither a rise nor a fall can be
    // claimed and the neutral word "versus" is used.
    EXPECT_EQ(trend(kNaN, 2.0), "versus 2.000");
    EXPECT_EQ(trend(kInf, kNaN), "versus NaN");
    // An unreachable target counts as a problem with the request, while a failed chief propagation
    // does not.
    EXPECT_TRUE(TargetingError(UnreachableDirections{}).is_input_error());
    EXPECT_FALSE(TargetingError(ChiefPropagationFailed{"x"}).is_input_error());
}

// Covers the three ways to obtain a model: from a mean motion, from a semi-major axis and from a
// chief state. Each has its own route to an InvalidMeanMotion or other error.
TEST(ClohessyWiltshire, ModelConstruction) {
    EXPECT_FALSE(ClohessyWiltshireModel::create(0.0).ok());
    EXPECT_FALSE(ClohessyWiltshireModel::create(kInf).ok());
    EXPECT_EQ(ClohessyWiltshireModel::create(0.0).error().display(),
              "mean motion 0.000000e0 rad/s must be finite and strictly positive");
    // A negative axis makes mu / a³ negative, so its square root is NaN, and that NaN is the value
    // the error carries.
    EXPECT_TRUE(std::isnan(std::get<InvalidMeanMotion>(
                               ClohessyWiltshireModel::from_semi_major_axis(-7000.0, 398600.4418).error().value())
                               .value));
    const auto model = ClohessyWiltshireModel::from_semi_major_axis(7000.0, 398600.4418);
    ASSERT_TRUE(model.ok());
    // The mean motion is sqrt(mu / a³), about 0.001078 rad/s for a 7000 km axis.
    EXPECT_DOUBLE_EQ(model->mean_motion, std::sqrt(398600.4418 / (7000.0 * 7000.0 * 7000.0)));
    // A hyperbolic chief reports the vis-viva reciprocal semi-major axis, negative.
    CartesianState chief;
    chief.position = {{7000.0, 0.0, 0.0}};
    // At 7000 km the escape speed is about 10.67 km/s, so 12 km/s gives an open orbit.
    chief.velocity = CartesianVector{{0.0, 12.0, 0.0}};
    const auto hyperbolic = ClohessyWiltshireModel::from_chief_state(chief, 398600.4418);
    ASSERT_FALSE(hyperbolic.ok());
    // The specific energy is 12² / 2 = 72 minus mu / r = 56.94, about 15.06 km²/s². The reciprocal
    // axis is -2 × 15.06 / 398600, about -7.6e-5 per km.
    const double energy = 72.0 - 398600.4418 / 7000.0;
    EXPECT_DOUBLE_EQ(std::get<InvalidMeanMotion>(hyperbolic.error().value()).value, -2.0 * energy / 398600.4418);
    // Without a velocity there is no energy to compute, so this has its own error kind instead of
    // an invalid mean motion.
    chief.velocity.reset();
    EXPECT_EQ(ClohessyWiltshireModel::from_chief_state(chief, 398600.4418).error().kind(),
              TargetingErrorKind::MissingVelocity);
}

// The dynamics are linear with constant coefficients, so stepping back by the same time must undo
// the forward step. This checks all 36 entries without listing them.
TEST(ClohessyWiltshire, TransitionMatrixInvertsAndDeterminant) {
    const ClohessyWiltshireModel model{kN};
    const Matrix6 forward = model.state_transition_matrix(1234.5);
    const Matrix6 backward = model.state_transition_matrix(-1234.5);
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
            double sum = 0.0;
            // The backward matrix stands on the left, because the forward step is applied to the
            // state first.
            for (int k = 0; k < 6; ++k) sum += backward[i][k] * forward[k][j];
            EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-9) << i << "," << j;
        }
    }
    // At half a period the cosine is -1 and the sine is 0, which leaves 8 × (1 + 1) / n² = 16 /
    // n². The tolerance is scaled by 1 / n² as well, since that factor is about 826,000.
    const double half = M_PI / kN;
    EXPECT_NEAR(model.in_plane_determinant(half), 16.0 / (kN * kN), 1e-6 / (kN * kN));
    // At a full period the in-plane determinant vanishes, and at half a period the cross-track
    // term does. The schedules refused in the degenerate-schedule test rest on these two zeros.
    EXPECT_NEAR(model.in_plane_determinant(2.0 * half) * kN * kN, 0.0, 1e-12);
    EXPECT_NEAR(model.cross_track_term(half) * kN, 0.0, 1e-15);
}

TEST(ClohessyWiltshire, PropagateReturnsStaticVelocityAndClosesTheEllipse) {
    // Zero in-track drift: ydot_rot = -2 n x, so the relative ellipse closes each period.
    const double x = 0.8;
    // The order is position, then rotating-frame rates. The fifth entry is -2 × 0.0011 × 0.8 =
    // -0.00176 km/s, the value that cancels the in-track drift.
    const HillState h{x, -0.3, 0.2, 0.0004, -2.0 * kN * x, -0.0001};
    const double period = elements::kTwoPi / kN;
    // The elapsed time is passed by itself. The last argument is the epoch for the returned state
    // and takes no part in this test.
    const CartesianState end = ClohessyWiltshireModel::propagate_state(kN, h, period, kT0);
    EXPECT_EQ(end.reference_frame, core::ReferenceFrame::RIC);
    EXPECT_FALSE(end.acceleration.has_value());
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(end.position.inner[i], h[i], 1e-12);
    // The input rates are rotating but the returned velocity is static, so it must be converted
    // before the comparison. The two differ by omega × r = (-n y, n x, 0).
    const CartesianVector rotating = hill_velocity_from_ric(end.position, *end.velocity, {{0.0, 0.0, kN}});
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rotating.inner[i], h[3 + i], 1e-15);
    const CartesianVector back = ric_velocity_from_hill(end.position, rotating, {{0.0, 0.0, kN}});
    // This comparison is exact. Subtracting a number and adding it again can change the last bit
    // in floating point, so other input values might need a tolerance here.
    EXPECT_EQ(back, *end.velocity);
}

TEST(ClohessyWiltshire, RelativeEventFinders) {
    const ClohessyWiltshireModel model{kN};
    // In plane (z = 0) with a cross-track rate: the node recurs half a period later.
    const auto node = next_relative_event_epoch(model, ric({{1.0, 0.0, 0.0}}, {{0.0, 0.0, 1e-3}}), RelativeEvent::Node);
    ASSERT_TRUE(node.ok());
    EXPECT_EQ(*node, at((elements::kTwoPi / kN) * 0.5));
    // With no cross-track position or rate the chaser stays in the plane, so the node condition
    // holds at all times and no single epoch can be named.
    EXPECT_EQ(next_relative_event_epoch(model, ric({{1.0, 0.0, 0.0}}, {{0.0, 0.0, 0.0}}), RelativeEvent::Node)
                  .error()
                  .kind(),
              TargetingErrorKind::NoRelativeEvent);
    // At x = 1, y = 0 the static velocity (0, -n / 2, 0) is ydot_rot = -3n / 2: xdot_rot = 0 and
    // 3 n x + 2 ydot_rot = 0, pure in-track drift with no tangent.
    EXPECT_EQ(next_relative_event_epoch(model, ric({{1.0, 0.0, 0.0}}, {{0.0, -0.5 * kN, 0.0}}), RelativeEvent::Tangent)
                  .error()
                  .kind(),
              TargetingErrorKind::NoRelativeEvent);
    // The tangent is where the propagated radial rate vanishes.
    const CartesianState chaser = ric({{0.5, -1.0, 0.1}}, {{0.0003, 0.0002, 0.0}});
    const auto tangent = next_relative_event_epoch(model, chaser, RelativeEvent::Tangent);
    ASSERT_TRUE(tangent.ok());
    // The tangent epoch is turned back into elapsed seconds, which the propagation below needs. It
    // must be later than the start.
    const double dt = seconds_between(*tangent, kT0);
    EXPECT_GT(dt, 0.0);
    // Checks the finder against the propagator instead of a stored number: fly to the epoch it
    // returned, convert to rotating rates, and look at the radial one.
    const HillState h = hill_state_from_static(kN, chaser.position, *chaser.velocity);
    const CartesianState there = ClohessyWiltshireModel::propagate_state(kN, h, dt, *tangent);
    EXPECT_NEAR(hill_velocity_from_ric(there.position, *there.velocity, {{0.0, 0.0, kN}}).inner[0], 0.0, 1e-12);
    // This state has two faults, the wrong frame and no velocity. The expected text shows that the
    // frame is checked first.
    CartesianState teme = chaser;
    teme.reference_frame = core::ReferenceFrame::TEME;
    teme.velocity.reset();
    EXPECT_EQ(next_relative_event_epoch(model, teme, RelativeEvent::Tangent).error().display(),
              "targeting requires a chief-relative state tagged RIC, got TEME");
}

// The offsets are divided by their tolerances and combined as a root sum of squares, so the
// accepted region is an ellipsoid and not a box.
TEST(RelativeWaypointTarget, AcceptanceRule) {
    const RelativeWaypointTarget target = RelativeWaypointTarget::make({{1.0, 2.0, 3.0}});
    const auto off = [](double dx, double dy, double dz) {
        return ric({{1.0 + dx, 2.0 + dy, 3.0 + dz}}, {{0.0, 0.0, 0.0}});
    };
    EXPECT_TRUE(target.accepts(off(0.0, 0.0, 0.0)));
    EXPECT_TRUE(target.accepts(off(0.0, 0.0, 0.05)));
    EXPECT_TRUE(target.accepts(off(0.03, 0.03, 0.0)));
    EXPECT_FALSE(target.accepts(off(0.04, 0.04, 0.0)));
    // A zero tolerance with a zero offset is 0 / 0, which is NaN, so even an exact hit is refused.
    EXPECT_FALSE(target.with_position_tolerance({{0.05, 0.0, 0.05}}).accepts(off(0.0, 0.0, 0.0)));
    // The sign of a tolerance drops out when the ratio is squared, so -0.05 acts like 0.05. An
    // infinite tolerance frees its axis: 100 / inf is 0, which leaves a ratio of 0.8.
    EXPECT_TRUE(target.with_position_tolerance({{-0.05, kInf, 0.05}}).accepts(off(0.04, 100.0, 0.0)));
    // 0.06 / 0.05 is 1.2, so the negative tolerance still limits its axis.
    EXPECT_FALSE(target.with_position_tolerance({{-0.05, kInf, 0.05}}).accepts(off(0.06, 0.0, 0.0)));
    const RelativeWaypointTarget with_v = target.with_velocity({{0.0, 0.0, 0.0}});
    // Three position constraints and three velocity constraints. The assembler compares this count
    // with three unknowns for each burn.
    EXPECT_EQ(with_v.constraint_count(), 6u);
    CartesianState no_velocity = off(0.0, 0.0, 0.0);
    no_velocity.velocity.reset();
    // A missing velocity cannot meet a velocity constraint, but it does not matter to a target
    // that constrains position alone.
    EXPECT_FALSE(with_v.accepts(no_velocity));
    EXPECT_TRUE(target.accepts(no_velocity));
}

// The position and velocity parts have to be combined so that a NaN in either survives. A plain
// maximum could drop it and accept the state on the other part.
TEST(RelativeWaypointTarget, NanNormIsNeverAccepted) {
    const RelativeWaypointTarget target = RelativeWaypointTarget::make({{0.0, 0.0, 0.0}}).with_velocity({{0.0, 0.0, 0.0}});
    // A NaN position with a velocity inside tolerance: unmeasurable, not accepted.
    const CartesianState nan_position = ric({{kNaN, 0.0, 0.0}}, {{0.0, 0.0, 0.0}});
    EXPECT_FALSE(target.accepts(nan_position));
    // The ratio itself is NaN rather than a large number, so callers that print it see that
    // nothing was measured.
    EXPECT_TRUE(std::isnan(target.tolerance_ratio(nan_position)));
    // A zero velocity tolerance met exactly divides 0/0: NaN, not accepted.
    const RelativeWaypointTarget zero_tol =
        target.with_velocity_constraint(elements::RelativeVelocityConstraint::make({{0.0, 0.0, 0.0}})
                                            .with_tolerance({{0.0, 5e-5, 5e-5}}));
    EXPECT_FALSE(zero_tol.accepts(ric({{0.0, 0.0, 0.0}}, {{0.0, 0.0, 0.0}})));
    EXPECT_FALSE(target.accepts(ric({{kNaN, 0.0, 0.0}}, {{kNaN, 0.0, 0.0}})));
}

// Plans are compared and hashed by value, with the usual floating-point rules for signed zero and
// NaN.
TEST(ManeuverPlan, TotalsEqualityAndHash) {
    ManeuverPlan empty{{}, {}, "x", true};
    // The total of no burns is negative zero, and repr shows it as -0. Changing the start value of
    // the sum would change that text.
    EXPECT_TRUE(std::signbit(empty.total_delta_v()));
    EXPECT_EQ(repr(empty), "ManeuverPlan(burn_count=0, total_delta_v=-0, dynamics_model='x')");
    ManeuverPlan plan{{kT0, at(60.0)}, {{{3.0, 4.0, 0.0}}, {{0.0, 0.0, 1.0}}}, "Clohessy-Wiltshire", true};
    // The total adds the magnitudes, 5 + 1 = 6. The magnitude of the summed vector would be about
    // 5.1.
    EXPECT_EQ(plan.total_delta_v(), 6.0);
    ManeuverPlan negative_zero = plan;
    negative_zero.delta_vs[1].inner[0] = -0.0;
    EXPECT_EQ(plan, negative_zero);
    // 0.0 and -0.0 compare equal, so equal plans must hash the same. Hashing the raw bits would
    // break that, because the two zeros differ in the sign bit.
    EXPECT_EQ(hash(plan), hash(negative_zero));
    ManeuverPlan nan_plan = plan;
    nan_plan.delta_vs[0].inner[2] = kNaN;
    // Written with == inside EXPECT_FALSE because a plan that contains NaN is not equal even to
    // itself.
    EXPECT_FALSE(nan_plan == nan_plan);
    ManeuverPlan other_system = plan;
    // The day and nanoseconds stay the same, so the time system has to be part of the comparison.
    other_system.burn_epochs[0].time_system = time::TimeSystem::TAI;
    EXPECT_NE(plan, other_system);
}

// Burns start at the initial epoch and divide the span by their count. The arrival epoch is kept
// separately and is not a burn.
TEST(BurnSchedule, EvenlySpaced) {
    const auto four = BurnSchedule::evenly_spaced(kT0, at(3600.0), 4);
    ASSERT_TRUE(four.ok());
    // 3600 s over 4 burns gives steps of 900 s, and the last burn comes one step before arrival.
    EXPECT_EQ(four->burn_epochs, (std::vector<ModifiedJulianDate>{kT0, at(900.0), at(1800.0), at(2700.0)}));
    EXPECT_EQ(four->arrival_epoch, at(3600.0));
    const auto thirds = BurnSchedule::evenly_spaced(kT0, at(1.0), 3);
    ASSERT_TRUE(thirds.ok());
    EXPECT_EQ(thirds->burn_epochs[1].nanoseconds, 333'333'333);
    // Two thirds of a second rounds to the nearest nanosecond, ending in 667. Adding the rounded
    // first step twice would give 666, so each burn is placed from the start.
    EXPECT_EQ(thirds->burn_epochs[2].nanoseconds, 666'666'667);
    // The span and the burn count are both bad here, and the span is reported first. The next line
    // has a good span and gets the count error.
    EXPECT_EQ(BurnSchedule::evenly_spaced(kT0, kT0, 0).error().kind(), TargetingErrorKind::ArrivalNotAfterInitial);
    EXPECT_EQ(BurnSchedule::evenly_spaced(kT0, at(60.0), 0).error().kind(), TargetingErrorKind::EmptyBurnSchedule);
}

// The template burns shortly after the next node and moves the requested arrival to a later node.
TEST(BurnScheduleTemplate, NodeToNode) {
    const ClohessyWiltshireModel model{kN};
    // Half a relative period, about 2856 s, is the spacing between nodes. With this chaser they
    // fall at h, 2h, 3h and so on.
    const double h = (elements::kTwoPi / kN) * 0.5;
    // In plane at the node: the next node is h later.
    const CartesianState chaser = ric({{0.5, -1.0, 0.0}}, {{0.0, 0.0, 1e-4}});
    const ModifiedJulianDate node = at(h);
    // Without an offset the burn sits on a node and the arrival on another one. A cross-track
    // impulse has no effect there, so the build itself refuses the schedule.
    const auto zero = BurnScheduleTemplate::node_to_node({}).build(model, chaser, at(2.5 * h));
    ASSERT_FALSE(zero.ok());
    EXPECT_EQ(zero.error(), TargetingError(UnreachableDirections{{TargetDirection::CrossTrack}}));
    const auto shifted = BurnScheduleTemplate::node_to_node(TimeSpan::from_seconds(60.0)).build(model, chaser, at(2.5 * h));
    ASSERT_TRUE(shifted.ok());
    EXPECT_EQ(shifted->burn_epochs, (std::vector<ModifiedJulianDate>{time::add_span(node, TimeSpan::from_seconds(60.0))}));
    // A request at 2.5 h moves on to the node at 3 h, which is the first node plus 2 h. The 60 s
    // offset shifts the burn but not the arrival.
    EXPECT_EQ(shifted->arrival_epoch, time::add_span(node, TimeSpan::from_seconds(2.0 * h)));
    // A request before the node moves to the node after it.
    const auto early = BurnScheduleTemplate::node_to_node(TimeSpan::from_seconds(60.0)).build(model, chaser, at(0.5 * h));
    ASSERT_TRUE(early.ok());
    // The burn comes 60 s after the node at h, so that node cannot be the arrival and the one at 2
    // h is used.
    EXPECT_EQ(early->arrival_epoch, time::add_span(node, TimeSpan::from_seconds(h)));
    EXPECT_EQ(repr(BurnScheduleTemplate::node_to_node(TimeSpan::from_seconds(30.0))),
              "BurnScheduleTemplate('NodeToNode', offset=30 s)");
}

// These shapes fix their burns relative to the tangent and the arrival, so an arrival that is too
// early can put a burn outside the span or ahead of its predecessor.
TEST(BurnScheduleTemplate, PhasingShapesCheckSpanAndOrder) {
    const ClohessyWiltshireModel model{kN};
    const double h = (elements::kTwoPi / kN) * 0.5;
    const CartesianState chaser = ric({{0.5, -1.0, 0.1}}, {{0.0003, 0.0002, 0.0}});
    const auto tangent = next_relative_event_epoch(model, chaser, RelativeEvent::Tangent);
    ASSERT_TRUE(tangent.ok());
    // Arrivals below are written as tp plus a multiple of h, which keeps each case on its side of
    // the limit whatever the tangent time is.
    const double tp = seconds_between(*tangent, kT0);
    const BurnScheduleTemplate three{BurnScheduleTemplateKind::PhaseRecircularizeMatch};
    const BurnScheduleTemplate four{BurnScheduleTemplateKind::PhaseRecircularizeIngressMatch};
    auto short_arrival = three.build(model, chaser, at(tp + 0.5 * h));
    ASSERT_FALSE(short_arrival.ok());
    // The arrival is only half of h after the tangent, so the first burn fits but the second, burn
    // 1, does not.
    EXPECT_EQ(std::get<BurnOutsideSpan>(short_arrival.error().value()).burn, 1u);
    auto before_tangent = three.build(model, chaser, at(tp * 0.5));
    // An arrival before the tangent already fails at the first burn. Burn numbers count from 0.
    EXPECT_EQ(std::get<BurnOutsideSpan>(before_tangent.error().value()).burn, 0u);
    const auto built = three.build(model, chaser, at(tp + 1.3 * h));
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(built->burn_epochs.size(), 3u);
    EXPECT_EQ(built->burn_epochs[0], *tangent);
    // The last burn is at the arrival epoch itself, so the end of the span counts as inside.
    EXPECT_EQ(built->burn_epochs[2], at(tp + 1.3 * h));
    auto out_of_order = four.build(model, chaser, at(tp + 1.5 * h));
    ASSERT_FALSE(out_of_order.ok());
    // With arrival at tp + 1.5 h the third burn would come before the second. This has its own
    // error kind, because the remedy is a later arrival and the amount is known.
    EXPECT_EQ(std::get<BurnsOutOfOrder>(out_of_order.error().value()).burn, 2u);
    EXPECT_TRUE(four.build(model, chaser, at(tp + 2.3 * h)).ok());
    CartesianState teme = chaser;
    teme.reference_frame = core::ReferenceFrame::TEME;
    teme.velocity.reset();
    EXPECT_EQ(three.build(model, teme, at(tp + 2.0 * h)).error().kind(), TargetingErrorKind::StateNotRic);
    // The state is still in the wrong frame here, but the empty span is reported, so the span
    // check comes before the frame check.
    EXPECT_EQ(three.build(model, teme, kT0).error().kind(), TargetingErrorKind::ArrivalNotAfterInitial);
}

// The arrival state of a chaser that fires `plan` under the transition, in static convention.
CartesianState fly(const ManeuverPlanAssembler& a, const ManeuverPlan& plan) {
    // An independent check on the solver: it coasts from burn to burn and adds the impulses,
    // without using the solver's matrices. The burns must be in time order.
    CartesianState state = a.initial_state;
    for (std::size_t k = 0; k < plan.burn_count(); ++k) {
        // The time comes from the state's own epoch, so each propagation has to stamp its result
        // with the burn epoch, or the next coast would have the wrong length.
        const double dt = seconds_between(plan.burn_epochs[k], state.epoch);
        // propagate_state takes rotating rates and returns a static velocity, hence the conversion
        // before each coast. An impulse may be added in either convention, since they differ by a
        // term that depends on position alone.
        state = ClohessyWiltshireModel::propagate_state(
            a.mean_motion, hill_state_from_static(a.mean_motion, state.position, *state.velocity), dt,
            plan.burn_epochs[k]);
        *state.velocity = *state.velocity + plan.delta_vs[k];
    }
    // The last coast has zero length when the final burn is at arrival.
    const double dt = seconds_between(a.arrival_epoch, state.epoch);
    return ClohessyWiltshireModel::propagate_state(
        a.mean_motion, hill_state_from_static(a.mean_motion, state.position, *state.velocity), dt, a.arrival_epoch);
}

TEST(ManeuverPlanAssembler, SolutionsLandOnTheTarget) {
    const ClohessyWiltshireModel model{kN};
    const CartesianState start = ric({{0.4, -2.0, 0.15}}, {{0.0001, 0.0002, -0.0001}});
    const RelativeWaypointTarget position = RelativeWaypointTarget::make({{0.0, -0.5, 0.0}});
    const RelativeWaypointTarget full = position.with_velocity({{0.0, 0.0, 0.0}});
    // A burn gives three unknowns. One burn against 3 constraints and two against 6 are
    // determined; three against 3 and four against 6 leave freedom, so the solver has to choose
    // among many solutions.
    const struct {
        std::vector<double> burns;
        RelativeWaypointTarget target;
        bool determined;
    } cases[] = {
        {{0.0}, position, true},
        {{0.0, 1500.0}, full, true},
        {{0.0, 700.0, 1400.0}, position, false},
        {{0.0, 700.0, 1400.0, 2100.0}, full, false},
    };
    for (const auto& c : cases) {
        std::vector<ModifiedJulianDate> burns;
        for (const double s : c.burns) burns.push_back(at(s));
        const auto a = ManeuverPlanAssembler::make(model, start, burns, c.target, at(3000.0));
        const auto plan = a.solve();
        ASSERT_TRUE(plan.ok()) << plan.error().display();
        EXPECT_EQ(plan->is_determined, c.determined);
        EXPECT_EQ(plan->dynamics_model, "Clohessy-Wiltshire");
        const CartesianState end = fly(a, *plan);
        // The tolerance is 1e-9 km, a micrometre. This holds for the undetermined cases too, as
        // any valid choice must still land on the target.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(end.position.inner[i], c.target.center.inner[i], 1e-9);
        if (c.target.velocity) {
            // The comparison with 0.0 works because the full target asks for zero velocity. A case
            // with another target velocity would need that value here.
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(end.velocity->inner[i], 0.0, 1e-12);
        }
    }
}

// Most inputs have more than one fault, and the expected kind shows which check comes first: span,
// empty schedule, constraint count, frame, then the burn epochs.
TEST(ManeuverPlanAssembler, InputChecksInOrder) {
    const ClohessyWiltshireModel model{kN};
    const CartesianState start = ric({{0.4, -2.0, 0.15}}, {{0.0001, 0.0002, -0.0001}});
    CartesianState teme = start;
    teme.reference_frame = core::ReferenceFrame::TEME;
    const RelativeWaypointTarget position = RelativeWaypointTarget::make({{0.0, -0.5, 0.0}});
    const RelativeWaypointTarget full = position.with_velocity({{0.0, 0.0, 0.0}});
    const auto kind_of = [&](const CartesianState& s, std::vector<ModifiedJulianDate> burns,
                             const RelativeWaypointTarget& t, const ModifiedJulianDate& arrival) {
        // make itself reports nothing; the checks run in solve. The helper must be called with
        // input that fails, since it takes the error without testing for success.
        return ManeuverPlanAssembler::make(model, s, std::move(burns), t, arrival).solve().error();
    };
    EXPECT_EQ(kind_of(start, {}, position, kT0), TargetingError(ArrivalNotAfterInitial{0.0}));
    EXPECT_EQ(kind_of(start, {}, position, at(60.0)).kind(), TargetingErrorKind::EmptyBurnSchedule);
    // The frame is wrong as well, but 6 constraints against one burn's 3 unknowns is reported
    // first. With the position target in the next call the count fits and the frame error appears.
    EXPECT_EQ(kind_of(teme, {kT0}, full, at(60.0)), TargetingError(Overdetermined{6, 3}));
    EXPECT_EQ(kind_of(teme, {kT0}, position, at(60.0)).kind(), TargetingErrorKind::StateNotRic);
    // One nanosecond past arrival is the smallest step an epoch can make, so the limit is tested
    // with no slack.
    const ModifiedJulianDate late{at(60.0).days, at(60.0).nanoseconds + 1, time::TimeSystem::UTC};
    const TargetingError after = kind_of(start, {kT0, late}, position, at(60.0));
    ASSERT_EQ(after.kind(), TargetingErrorKind::BurnOutsideSpan);
    EXPECT_EQ(std::get<BurnOutsideSpan>(after.value()).burn, 1u);
    // The distance is in seconds and positive for a burn after arrival. The tolerance is a tenth
    // of the nanosecond being measured.
    EXPECT_NEAR(std::get<BurnOutsideSpan>(after.value()).distance, 1e-9, 1e-10);
    // Burns at the initial epoch and at arrival are inside; a burn at arrival alone reaches nothing.
    EXPECT_EQ(kind_of(start, {at(60.0)}, position, at(60.0)),
              TargetingError(UnreachableDirections{
                  {TargetDirection::Radial, TargetDirection::InTrack, TargetDirection::CrossTrack}}));
}

// Non-finite input is refused by name before solving, while finite input that leads to an
// impossible impulse is refused afterwards by its size.
TEST(ManeuverPlanAssembler, NonFiniteInputsAndImpulsesAreRefused) {
    const ClohessyWiltshireModel model{kN};
    const CartesianState start = ric({{0.4, -2.0, 0.15}}, {{0.0001, 0.0002, -0.0001}});
    const RelativeWaypointTarget position = RelativeWaypointTarget::make({{0.0, -0.5, 0.0}});
    CartesianState nan_position = start;
    nan_position.position.inner[1] = kNaN;
    CartesianState infinite_velocity = start;
    infinite_velocity.velocity->inner[0] = kInf;
    const struct {
        CartesianState state;
        RelativeWaypointTarget target;
        const char* text;
    } cases[] = {
        {nan_position, position, "initial in-track position NaN km must be finite"},
        {infinite_velocity, position, "initial radial velocity inf km/s must be finite"},
        {start, RelativeWaypointTarget::make({{0.0, 0.0, -kInf}}),
         "target cross-track position -inf km must be finite"},
        {start, position.with_velocity({{kNaN, 0.0, 0.0}}), "target radial velocity NaN km/s must be finite"},
    };
    for (const auto& c : cases) {
        // Two burns are used so that the case with a target velocity passes the count of 6
        // unknowns and reaches the finite check.
        const auto plan = ManeuverPlanAssembler::make(model, c.state, {kT0, at(700.0)}, c.target, at(1500.0)).solve();
        ASSERT_FALSE(plan.ok()) << c.text;
        EXPECT_EQ(plan.error().display(), c.text);
        // These count as errors in the request, so a caller can tell them from a failure
        // elsewhere.
        EXPECT_TRUE(plan.error().is_input_error());
    }
    // Finite targets no burn reaches: 1e300 km asks about 1e296 km/s of one burn; a burn 0.1 s
    // before arrival asked to move the chaser 1e308 km in-track overflows.
    for (const auto& [target, last_burn] : {std::pair{1e300, 0.0}, std::pair{1e308, 1499.9}}) {
        const auto far = ManeuverPlanAssembler::make(model, start, {at(last_burn)},
                                                     RelativeWaypointTarget::make({{0.0, target, 0.0}}), at(1500.0))
                             .solve();
        ASSERT_FALSE(far.ok());
        // The kind is asserted before std::get is used, since std::get throws if the error holds
        // another payload.
        ASSERT_EQ(far.error().kind(), TargetingErrorKind::ImpulseOutOfReach) << far.error().display();
        const double magnitude = std::get<ImpulseOutOfReach>(far.error().value()).magnitude;
        // An impulse near 1e296 km/s overflows when squared, so a finite magnitude here needs a
        // norm that scales its inputs first. For the 1e308 target the impulse itself overflows.
        EXPECT_TRUE(target == 1e308 ? !std::isfinite(magnitude) : magnitude > 1e295 && magnitude < 1e298)
            << magnitude;
    }
    // An impulse below light speed, however large, is a plan: 100 km in 0.1 s.
    EXPECT_TRUE(ManeuverPlanAssembler::make(model, start, {at(1499.9)},
                                            RelativeWaypointTarget::make({{0.0, 100.0, 0.0}}), at(1500.0))
                    .solve()
                    .ok());
}

// The burn is placed at a set time before arrival where some directions cannot be changed, and the
// error must name exactly those.
TEST(ManeuverPlanAssembler, DegenerateSchedulesNameTheirDirections) {
    const ClohessyWiltshireModel model{kN};
    const CartesianState start = ric({{0.4, -2.0, 0.15}}, {{0.0001, 0.0002, -0.0001}});
    const RelativeWaypointTarget position = RelativeWaypointTarget::make({{0.0, -0.5, 0.0}});
    const double period = elements::kTwoPi / kN;
    const ModifiedJulianDate arrival = at(period);
    // Half a period before arrival the cross-track effect is zero, but the in-plane determinant is
    // 16 / n², so radial and in-track are still reachable.
    const auto half = ManeuverPlanAssembler::make(model, start, {at(period - M_PI / kN)}, position, arrival).solve();
    EXPECT_EQ(half.error(), TargetingError(UnreachableDirections{{TargetDirection::CrossTrack}}));
    const auto whole = ManeuverPlanAssembler::make(model, start, {kT0}, position, arrival).solve();
    // After a whole period the radial and cross-track motion returns to where it was. In-track
    // stays reachable through drift: an in-track impulse of 0.001 km/s shifts the chaser by 3 ×
    // 0.001 × 5712, about 17 km.
    EXPECT_EQ(whole.error(),
              TargetingError(UnreachableDirections{{TargetDirection::Radial, TargetDirection::CrossTrack}}));
    // Tolerances play no part in the impulses.
    const auto a = ManeuverPlanAssembler::make(model, start, {kT0}, position, at(1000.0)).solve();
    const auto b = ManeuverPlanAssembler::make(model, start, {kT0},
                                               position.with_position_tolerance({{1.0, 2.0, 3.0}}), at(1000.0))
                       .solve();
    // Compared exactly, so even a weighting by tolerance that changed nothing but the rounding
    // would show.
    EXPECT_EQ(a->delta_vs, b->delta_vs);
}

// solve_system takes the wanted change at arrival directly, in place of the one solve derives from
// the coasting motion. A caller can then correct a plan with a residual of its own.
TEST(ManeuverPlanAssembler, RequiredChangeReplacesTheDrift) {
    const ClohessyWiltshireModel model{kN};
    const CartesianState start = ric({{0.4, -2.0, 0.15}}, {{0.0001, 0.0002, -0.0001}});
    const auto a = ManeuverPlanAssembler::make(model, start, {kT0, at(1500.0)},
                                               RelativeWaypointTarget::make({{0.0, 0.0, 0.0}}).with_velocity({}),
                                               at(3000.0));
    // A zero change asks for no impulse; a required change equal to the drift residual gives the seed.
    const auto none = a.solve_system(RequiredChange{});
    ASSERT_TRUE(none.ok());
    // A zero right-hand side must give exact zeros, with no leftover from the start state or the
    // target.
    for (const auto& dv : none->impulses) EXPECT_EQ(dv, (CartesianVector{{0.0, 0.0, 0.0}}));
    RequiredChange r = a.drift_residual(3000.0);
    // The first three entries of the drift residual are positions multiplied by n, while
    // solve_system takes them unscaled. A 1 km miss is 0.0011 in the residual, and dividing by n
    // restores it.
    for (int i = 0; i < 3; ++i) r[i] /= kN;
    const auto same = a.solve_system(r);
    const auto seed = a.solve();
    for (std::size_t k = 0; k < 2; ++k) {
        // The division above can change the last bit, so the two solutions are compared within
        // 1e-15 km/s and not exactly.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(same->impulses[k].inner[i], seed->delta_vs[k].inner[i], 1e-15);
    }
}

}  // namespace test_propagation_targeting
}  // namespace
}  // namespace velunor::propagation::targeting
