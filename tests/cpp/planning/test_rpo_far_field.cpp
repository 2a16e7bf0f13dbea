// Far-field composition for a chaser 500 km behind a circular geostationary target, both flown
// under two-body truth on the shared 2026 time tables. The chosen leg, flown by an independent
// universal-variable Kepler propagation, must end on a circular drift orbit within the offset cap
// of the target's radius; active phasing gates fly every candidate and keep only those the gates
// hold over.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <variant>
#include <vector>

#include "geo_two_body.hpp"
#include "rpo_tables.hpp"
#include "objects/satellite/satellite.hpp"
#include "planning/rpo/far_field.hpp"
#include "planning/rpo/planner_support.hpp"
#include "planning/targeting/epoch_seconds.hpp"
#include "propagation/two_body.hpp"

namespace {
namespace test_rpo_far_field {

namespace fs = std::filesystem;
using velunor::bodies::Satellite;
using velunor::core::ReferenceFrame;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::propagation::rpo::FarFieldComposition;
using velunor::propagation::rpo::FarFieldFailure;
using velunor::propagation::rpo::kPlannerMu;
using velunor::propagation::rpo::PlanningSettings;
using velunor::propagation::rpo::RPOPlanError;
using velunor::propagation::rpo::RPOPlanErrorKind;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;
using velunor::time::TimeSystem;
namespace planner = velunor::propagation::rpo::planner;

const ModifiedJulianDate kStart{61190, 0, TimeSystem::UTC};
constexpr double kRadius = velunor::testing::kGeoRadius;


// A satellite on the circular equatorial orbit of kRadius at `phase` rad, flown under two-body truth.
Satellite on_circle(double phase) {
    return velunor::testing::two_body_craft(velunor::testing::geo_circle_state(kStart, phase));
}

struct Scenario {
    PlanningSettings settings;
    Satellite chaser = on_circle(-500.0 / kRadius);  // 500 km behind
    Satellite target = on_circle(0.0);
    double n = std::sqrt(kPlannerMu / (kRadius * kRadius * kRadius));
    ModifiedJulianDate deadline = velunor::time::add_span(kStart, TimeSpan{6, 0});

    Scenario() {
        settings.range_boundary = 1.0;
        settings.scan_step = TimeSpan::from_seconds(600.0);
        settings.arc_step = TimeSpan::from_seconds(600.0);
    }

    velunor::Result<FarFieldComposition, FarFieldFailure> compose() const {
        auto arc = planner::build_arc(target, settings.arc_step, kStart, deadline);
        EXPECT_TRUE(arc) << arc.error().display();
        return planner::compose_far_field(settings, chaser, **arc, n, kStart, deadline);
    }
};

std::string failure_text(const FarFieldFailure& f) {
    return std::visit([](const auto& e) { return e.display(); }, f);
}

class RpoFarField : public velunor::testing::RpoTablesTest {};

TEST_F(RpoFarField, LegEndsOnACircularDriftOrbitBelowTheTarget) {
    const Scenario s;
    const auto composed = s.compose();
    ASSERT_TRUE(composed) << failure_text(composed.error());
    const auto& leg = composed->leg;

    // Fly the two burns by Kepler's equation from the chaser's own state at departure.
    const auto departure = s.chaser.state_at_epoch(leg.departure_epoch, ReferenceFrame::TEME);
    ASSERT_TRUE(departure);
    velunor::frames::Vector3 v0 = departure->velocity->inner;
    for (int i = 0; i < 3; ++i) v0[i] += leg.departure_delta_v.inner[i];
    const double flight = velunor::propagation::targeting::seconds_between(leg.arrival_epoch, leg.departure_epoch);
    const auto arrived = velunor::propagation::two_body::propagate(departure->position.inner, v0, flight, kPlannerMu, 200);
    ASSERT_TRUE(arrived);
    auto v = arrived->velocity;
    for (int i = 0; i < 3; ++i) v[i] += leg.arrival_delta_v.inner[i];
    const auto& r = arrived->position;
    const double radius = std::hypot(r[0], r[1], r[2]);
    const double speed = std::hypot(v[0], v[1], v[2]);
    EXPECT_NEAR(speed, std::sqrt(kPlannerMu / radius), 1e-6);
    EXPECT_NEAR((r[0] * v[0] + r[1] * v[1] + r[2] * v[2]) / radius, 0.0, 1e-6);
    EXPECT_LE(std::fabs(radius - kRadius), 0.0009 * kRadius);
    EXPECT_LT(radius, kRadius);  // behind: a lower, faster drift orbit
    EXPECT_LE(std::hypot(r[0] - composed->arrival_point.inner[0], r[1] - composed->arrival_point.inner[1],
                         r[2] - composed->arrival_point.inner[2]),
              1e-3);

    // The ideal hand-off sits on the drift orbit 1 m behind the target, before the deadline.
    EXPECT_LT(composed->handoff.epoch, s.deadline);
    EXPECT_LT(composed->handoff.relative_state.position.inner[0], 0.0);
    EXPECT_NEAR(composed->handoff.relative_state.position.inner[1], -0.001, 1e-3);
}

TEST_F(RpoFarField, ActivePhasingGatesFlyEveryCandidate) {
    Scenario held;
    held.settings.phasing_constraints.maximum_range = 1e6;  // holds throughout
    const auto flown = held.compose();
    ASSERT_TRUE(flown) << failure_text(flown.error());
    // Two-body truth needs no re-aim, so the flown leg is the swept one, handed off by the flight.
    EXPECT_LT(flown->handoff.epoch, held.deadline);
    EXPECT_LT(std::fabs(flown->handoff.relative_state.position.inner[1]), 1.0);

    Scenario closed;
    closed.settings.phasing_constraints.maximum_range = 1.0;  // the chaser starts 500 km out
    const auto refused = closed.compose();
    ASSERT_FALSE(refused);
    const auto* error = std::get_if<RPOPlanError>(&refused.error());
    ASSERT_NE(error, nullptr) << failure_text(refused.error());
    EXPECT_EQ(error->kind(), RPOPlanErrorKind::PhasingUnsatisfied);
}

}  // namespace test_rpo_far_field
}  // namespace
