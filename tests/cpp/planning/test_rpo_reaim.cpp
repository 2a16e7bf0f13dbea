// Re-aim of a far-field Lambert leg against truth. The leg is the sweep's best leg between the
// two real geostationary satellites of tests/data/rpo/lambert_sweep_reference.txt; truth is the
// default force model (EGM96, Sun and Moon from the DE-based tables, radiation pressure) on the
// real Earth-orientation, leap-second and space-weather tables of the shared reference data
// (finals.all, tai-utc.dat, SW-All.csv, sun.441, moon.441), which cover 2026. Under that truth
// the uncorrected leg misses by kilometres and the fixed point must land within 1 m in at most six
// re-solves; under two-body truth it needs none. The refusals carry the targeting texts.
#include <gtest/gtest.h>

#include "eop/eop_tables.hpp"
#include "eop/finals_1980.hpp"

#include <unistd.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rpo_tables.hpp"
#include "events/satellite/maneuvers.hpp"
#include "objects/satellite/satellite.hpp"
#include "elements/sun_moon.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "planning/rpo/reaim.hpp"

namespace {
namespace test_rpo_reaim {

namespace fs = std::filesystem;
using velunor::bodies::Satellite;
using velunor::core::ReferenceFrame;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::elements::Ephemeris;
using velunor::propagation::rpo::DriftOrbit;
using velunor::propagation::rpo::LambertLeg;
using velunor::propagation::rpo::reaim_leg;
using velunor::propagation::targeting::TargetingErrorKind;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;
using velunor::time::TimeSystem;

constexpr double kMu = 398600.4418;

// The real 2026 tables, and whether this process reads them: the Sun and Moon load at the
// scenario's epoch only if no other tables were loaded first.
bool load_shared_tables() {
    velunor::testing::use_rpo_tables();
    const ModifiedJulianDate epoch{61190, 0, TimeSystem::UTC};
    const auto priority = velunor::frames::PerformancePriority::Precision;
    // The Sun and Moon tables now run past the Earth-orientation table they were loaded with, so
    // the orientation data is asked as well.
    const auto finals = velunor::eop::finals_1980_table();
    return finals.ok() && velunor::eop::finals_1980::lookup(**finals, 61190.0, false).ok() &&
           velunor::bodies::Sun::get_position_at_epoch(epoch, priority).has_value() &&
           velunor::bodies::Moon::get_position_at_epoch(epoch, priority).has_value();
}

struct Scenario {
    Satellite chaser;
    LambertLeg leg;
};

// The sweep's best leg of the reference, and a chaser holding its reference state at departure.
Scenario reference_scenario() {
    std::ifstream in(VELUNOR_TEST_DATA_DIR "rpo/lambert_sweep_reference.txt");
    std::string line;
    std::int64_t day = 0;
    double da = 0, gap = 0, n = 0, mu = 0, deadline = 0, dep_step = 0, tof_step = 0;
    std::vector<CartesianState> chaser, target;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string tag;
        row >> tag;
        if (tag == "param") row >> day >> da >> gap >> n >> mu >> deadline >> dep_step >> tof_step;
        if (tag != "C" && tag != "T") continue;
        double t = 0, v[6]{};
        row >> t;
        for (double& x : v) row >> x;
        const ModifiedJulianDate epoch = velunor::time::add_span({day, 0, TimeSystem::UTC}, TimeSpan::from_seconds(t));
        (tag == "C" ? chaser : target)
            .push_back(
                {epoch, {v[0], v[1], v[2]}, CartesianVector{v[3], v[4], v[5]}, std::nullopt, ReferenceFrame::TEME});
    }
    const Ephemeris chaser_arc = *Ephemeris::from_states("chaser", chaser);
    const Ephemeris target_arc = *Ephemeris::from_states("target", target);
    const ModifiedJulianDate start{day, 0, TimeSystem::UTC};
    auto leg = velunor::propagation::rpo::sweep_lambert_legs(
        chaser_arc, target_arc, DriftOrbit{da, gap}, start,
        velunor::time::add_span(start, TimeSpan::from_seconds(deadline)), TimeSpan::from_seconds(dep_step),
        TimeSpan::from_seconds(tof_step), n, kMu);
    Scenario scenario;
    scenario.leg = *leg;
    scenario.chaser.set_cartesian_state(*chaser_arc.get_state_at_epoch(leg->departure_epoch));
    return scenario;
}

class RpoReaim : public velunor::testing::RpoTablesTest {
protected:
    void SetUp() override {
        if (!load_shared_tables()) GTEST_SKIP() << "this process holds other tables";
    }
};

TEST_F(RpoReaim, DefaultForceModelConvergesWithinSixSteps) {
    const Scenario s = reference_scenario();
    const auto reaimed = reaim_leg(s.chaser, s.leg, s.leg.aim_point, kMu, 6, 1e-3);
    ASSERT_TRUE(reaimed.ok()) << reaimed.error().display();
    const auto& misses = reaimed->misses;
    ASSERT_GE(misses.size(), 2u);
    EXPECT_GT(misses.front(), 0.1) << "the two-body leg should miss under the full force model";
    for (std::size_t k = 1; k < misses.size(); ++k) EXPECT_LT(misses[k], misses[k - 1]);
    EXPECT_LE(reaimed->final_miss(), 1e-3);
    EXPECT_LE(reaimed->iterations(), 6u);
    EXPECT_EQ(reaimed->iterations(), misses.size() - 1);
    // Re-aiming moves the aim point and the impulses, never the epochs or the wanted velocity.
    const LambertLeg& leg = reaimed->leg;
    EXPECT_EQ(leg.departure_epoch, s.leg.departure_epoch);
    EXPECT_EQ(leg.arrival_epoch, s.leg.arrival_epoch);
    EXPECT_EQ(leg.arrival_velocity, s.leg.arrival_velocity);
    EXPECT_NE(leg.aim_point, s.leg.aim_point);
    EXPECT_FALSE(s.chaser.last_integrated_state.has_value()) << "the caller's chaser was flown";

    // Flown once more, independently, the corrected leg lands on the desired point.
    Satellite copy = s.chaser;
    const auto burns = leg.trial_burns();
    const auto flight = velunor::bodies::trial_flight(copy, burns, leg.arrival_epoch, ReferenceFrame::TEME, false);
    ASSERT_TRUE(flight.ok()) << flight.error().display();
    EXPECT_LE(magnitude(flight->arrival_state.position - s.leg.aim_point), 1e-3);
}

TEST_F(RpoReaim, TwoBodyTruthNeedsNoReaim) {
    Scenario s = reference_scenario();
    auto& force = s.chaser.integrator.settings.force_model;
    force.third_bodies.clear();
    force.gravity_order = 0;
    force.use_adaptive_gravity = false;
    force.include_tides = false;
    force.include_drag = false;
    force.use_srp = false;
    const auto reaimed = reaim_leg(s.chaser, s.leg, s.leg.aim_point, kMu, 6, 1e-3);
    ASSERT_TRUE(reaimed.ok()) << reaimed.error().display();
    EXPECT_EQ(reaimed->misses.size(), 1u);
    EXPECT_EQ(reaimed->iterations(), 0u);
    EXPECT_EQ(reaimed->leg, s.leg);
}

TEST_F(RpoReaim, Refusals) {
    const Scenario s = reference_scenario();
    // No budget: the uncorrected leg is flown once and reported.
    const auto spent = reaim_leg(s.chaser, s.leg, s.leg.aim_point, kMu, 0, 1e-3);
    ASSERT_FALSE(spent.ok());
    EXPECT_EQ(spent.error().kind(), TargetingErrorKind::IterationLimitReached);
    EXPECT_NE(spent.error().display().find("when it reached its 0-iteration limit; raise the limit"), std::string::npos)
        << spent.error().display();

    // With no tolerance the misses shrink to the floor of the arithmetic and then stop shrinking:
    // a stall, reported with both misses in units of the (zero) tolerance.
    const auto stalled = reaim_leg(s.chaser, s.leg, s.leg.aim_point, kMu, 40, 0.0);
    ASSERT_FALSE(stalled.ok());
    EXPECT_EQ(stalled.error().kind(), TargetingErrorKind::CorrectorStalled) << stalled.error().display();
    EXPECT_EQ(stalled.error().display().rfind("the corrector stalled after ", 0), 0u);
    EXPECT_NE(
        stalled.error().display().find(" iterations at inf\u00d7 the target's tolerance, unchanged from inf\u00d7"),
        std::string::npos)
        << stalled.error().display();

    // A chaser without a state cannot be flown.
    const auto unflown = reaim_leg(Satellite{}, s.leg, s.leg.aim_point, kMu, 6, 1e-3);
    ASSERT_FALSE(unflown.ok());
    EXPECT_EQ(unflown.error().kind(), TargetingErrorKind::TrialPropagationFailed);
    EXPECT_EQ(unflown.error().display().rfind("a trial propagation of the candidate plan failed: ", 0), 0u);
    EXPECT_FALSE(unflown.error().is_input_error());
}

}  // namespace test_rpo_reaim
}  // namespace
