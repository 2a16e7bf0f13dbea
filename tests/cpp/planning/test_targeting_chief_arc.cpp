// Chief arcs: one forward pass of the chief over a session's epochs, exact lookups on the stored
// epoch fields, the RIC triad turning chief-relative vectors into TEME, and the two failures.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "objects/satellite/satellite.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "elements/tle/tle.hpp"
#include "frames_fixtures.hpp"
#include "planning/targeting/chief_arc.hpp"

namespace {
namespace test_targeting_chief_arc {

using velunor::bodies::Satellite;
using velunor::core::ReferenceFrame;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::elements::Ephemeris;
using velunor::elements::TLE;
using velunor::propagation::targeting::ChiefArc;
using velunor::propagation::targeting::TargetingErrorKind;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSystem;

// The ISS set of the CelesTrak stations file of 2026-05-30.
Satellite iss() {
    // The element set's epoch, day 150.51748228 of 2026, is MJD 61190 at about 44,710 s, so the
    // epochs used in the first test (43,200 s, 44,000 s and 45,000 s) lie on both sides of it.
    auto tle = TLE::from_lines("1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998",
                               "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014");
    // A non-fatal check is needed because gtest's ASSERT macros only compile in functions
    // returning void, and this one returns a Satellite.
    EXPECT_TRUE(tle);
    return Satellite::from_tle(*tle);
}

// A chief on a circular orbit, integrated under two-body + J2 from its Cartesian state.
Satellite integrated_chief(const ModifiedJulianDate& epoch) {
    Satellite chief;
    chief.id = "chief";
    CartesianState state;
    state.epoch = epoch;
    state.position = {{6878.0, 0.0, 0.0}};
    // Equal y and z components, perpendicular to a position on the x axis, put the orbit plane at
    // 45 degrees to the equator.
    state.velocity = CartesianVector{{0.0, 5.3, 5.3}};
    chief.set_cartesian_state(state);
    // The reference matters: a copy of the force model would take the edits below and leave the
    // chief's integrator on its default settings.
    auto& force = chief.integrator.settings.force_model;  // two-body + J2
    force.third_bodies.clear();
    force.gravity_order = 2;
    force.use_adaptive_gravity = false;
    force.include_tides = false;
    force.include_drag = false;
    force.use_srp = false;
    return chief;
}

// The day and the nanoseconds within it are stored separately, and seconds are not carried into
// the day here. The 64-bit parameter keeps the product exact: 43,200 s is 43.2e12 ns, far beyond
// 32 bits.
ModifiedJulianDate utc(std::int64_t day, std::int64_t seconds) {
    return ModifiedJulianDate{day, seconds * 1'000'000'000, TimeSystem::UTC};
}

TEST(TargetingChiefArc, EpochsAreSortedAndDeduplicatedAndLookedUpExactly) {
    ASSERT_TRUE(velunor::testing::load_fixture_tables());  // the TAI epoch needs the leap seconds
    const auto t0 = utc(61190, 43'200), t1 = utc(61190, 44'000), t2 = utc(61190, 45'000);
    auto t2_tai = t2;
    // Same day and nanoseconds as t2, but another time system. Since TAI runs ahead of UTC, this
    // reading is an earlier physical instant than t2.
    t2_tai.time_system = TimeSystem::TAI;
    const Satellite chief = iss();
    const std::vector<ModifiedJulianDate> requested{t2, t0, t2, t1, t2_tai};
    auto arc = ChiefArc::build(chief, requested);
    ASSERT_TRUE(arc.ok()) << arc.error().display();
    // Five requests shrink to four: the repeated t2 merges, while t2_tai stays because its time
    // system differs. It sorts after t2 although it is the earlier instant, so the order follows
    // the stored fields and not physical time.
    EXPECT_EQ(arc->epochs(), (std::vector<ModifiedJulianDate>{t0, t1, t2, t2_tai}));
    EXPECT_EQ(arc->propagation_count(), 4u);
    EXPECT_EQ(repr(*arc), "ChiefArc(epochs=4, propagation_count=4)");
    EXPECT_EQ(arc->find_epoch(t2), 2u);
    EXPECT_EQ(arc->find_epoch(t2_tai), 3u);
    auto off = t1;
    // One nanosecond is enough to miss: a lookup neither picks the nearest epoch nor interpolates,
    // and all three accessors report the miss as an empty result.
    off.nanoseconds += 1;
    EXPECT_FALSE(arc->find_epoch(off));
    EXPECT_FALSE(arc->get_state_at_epoch(off));
    EXPECT_FALSE(arc->to_inertial(off, CartesianVector{{1.0, 0.0, 0.0}}));

    // Each stored state is the chief's own TEME state at that epoch.
    for (const auto& epoch : {t0, t1, t2}) {
        // A new satellite for each epoch keeps state from an earlier propagation out of the
        // expected value, which is then compared exactly, without a tolerance.
        Satellite fresh = iss();
        auto expected = fresh.get_state_at_epoch(epoch, ReferenceFrame::TEME);
        ASSERT_TRUE(expected.ok());
        EXPECT_EQ(*arc->get_state_at_epoch(epoch), *expected);
    }
}

TEST(TargetingChiefArc, TheTriadMapsRicUnitVectorsOntoTheChiefAxes) {
    const auto t0 = utc(61190, 43'200);
    const std::vector<ModifiedJulianDate> epochs{t0};
    auto arc = ChiefArc::build(iss(), epochs);
    ASSERT_TRUE(arc.ok()) << arc.error().display();
    const CartesianState state = *arc->get_state_at_epoch(t0);
    const auto& r = state.position.inner;
    const auto& v = state.velocity->inner;
    // The orbit normal r × v is worked out here by hand, so the triad is checked against the
    // stored state and not against its own output.
    const std::array<double, 3> h{r[1] * v[2] - r[2] * v[1], r[2] * v[0] - r[0] * v[2], r[0] * v[1] - r[1] * v[0]};
    const double rn = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    const double hn = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    const auto radial = *arc->to_inertial(t0, CartesianVector{{1.0, 0.0, 0.0}});
    const auto normal = *arc->to_inertial(t0, CartesianVector{{0.0, 0.0, 1.0}});
    const auto along = *arc->to_inertial(t0, CartesianVector{{0.0, 1.0, 0.0}});
    // An arbitrary mix of the three axes checks that the mapping is linear. Its tolerance below is
    // ten times wider because rounding errors in the scaled terms add up.
    const auto mixed = *arc->to_inertial(t0, CartesianVector{{2.0, -3.0, 0.5}});
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(radial.inner[i], r[i] / rn, 1e-15);
        EXPECT_NEAR(normal.inner[i], h[i] / hn, 1e-15);
        EXPECT_NEAR(mixed.inner[i], 2.0 * radial.inner[i] - 3.0 * along.inner[i] + 0.5 * normal.inner[i], 1e-14);
    }
    // In-track completes the right-handed triad: Î = Ĉ × R̂, close to the velocity direction.
    EXPECT_NEAR(along.inner[0], normal.inner[1] * radial.inner[2] - normal.inner[2] * radial.inner[1], 1e-15);
    // Only the sign is tested, since in-track is perpendicular to the radius and matches the
    // velocity direction exactly only where the radial speed is zero.
    EXPECT_GT(along.inner[0] * v[0] + along.inner[1] * v[1] + along.inner[2] * v[2], 0.0);
    // A zero offset must come back as exactly zero: the conversion rotates the vector and does not
    // add the chief's position.
    const auto zero = *arc->to_inertial(t0, CartesianVector{{0.0, 0.0, 0.0}});
    EXPECT_EQ(zero.inner, (std::array<double, 3>{0.0, 0.0, 0.0}));
}

TEST(TargetingChiefArc, TheCallersChiefIsNotPropagated) {
    ASSERT_TRUE(velunor::testing::load_fixture_tables());  // integration needs Earth orientation
    const auto start = utc(57750, 0);
    const Satellite chief = integrated_chief(start);
    // The later epoch comes first on purpose, so the arc has to sort before it can run forward
    // from the start.
    const std::vector<ModifiedJulianDate> epochs{utc(57750, 1200), utc(57750, 600)};
    auto arc = ChiefArc::build(chief, epochs);
    ASSERT_TRUE(arc.ok()) << arc.error().display();
    // Integrating must leave no trace on the caller's satellite, neither an integrated state nor a
    // cached ephemeris.
    EXPECT_FALSE(chief.last_integrated_state.has_value());
    EXPECT_EQ(chief.ephemeris, nullptr);
    // The forward pass agrees with a fresh propagation to the later epoch.
    Satellite fresh = integrated_chief(start);
    // This flight goes straight to 1,200 s, whereas the arc also has to deliver a state at 600 s.
    // The integration steps may therefore differ, and positions are compared to 1e-6 km, or 1 mm,
    // instead of exactly.
    auto direct = fresh.get_state_at_epoch(utc(57750, 1200), ReferenceFrame::TEME);
    ASSERT_TRUE(direct.ok());
    const auto stored = *arc->get_state_at_epoch(utc(57750, 1200));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(stored.position.inner[i], direct->position.inner[i], 1e-6);
}

TEST(TargetingChiefArc, AnEmptyRequestPropagatesNothing) {
    Satellite chief;  // no orbit at all: any propagation would fail
    // Success with an orbitless chief proves that the empty list is handled before any propagation
    // is tried.
    auto arc = ChiefArc::build(chief, {});
    ASSERT_TRUE(arc.ok()) << arc.error().display();
    EXPECT_TRUE(arc->epochs().empty());
    EXPECT_EQ(arc->propagation_count(), 0u);
}

TEST(TargetingChiefArc, FailuresNameTheirCause) {
    Satellite lost;
    lost.id = "lost";
    const std::vector<ModifiedJulianDate> epochs{utc(61190, 0)};
    auto failed = ChiefArc::build(lost, epochs);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind(), TargetingErrorKind::ChiefPropagationFailed);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test;
    // the underlying cause after the colon is left open.
    EXPECT_EQ(failed.error().display().rfind("the chief could not be propagated across the targeting session: ", 0), 0u);

    // A cached ephemeris whose state carries no velocity.
    CartesianState bare;
    bare.epoch = utc(61190, 0);
    bare.position = {{6878.0, 0.0, 0.0}};
    Satellite still = integrated_chief(utc(61190, 0));
    // The cached state sits exactly on the requested epoch and is used in place of the satellite's
    // own Cartesian state, which does have a velocity. The missing velocity then gets its own
    // message, without the propagation prefix.
    still.ephemeris = std::make_shared<const Ephemeris>(Ephemeris::create("still", std::nullopt, bare));
    auto no_velocity = ChiefArc::build(still, epochs);
    ASSERT_FALSE(no_velocity.ok());
    EXPECT_EQ(no_velocity.error().display(), "the relative-dynamics layer requires a state carrying a velocity");
}

}  // namespace test_targeting_chief_arc
}  // namespace
