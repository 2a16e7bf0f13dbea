// Ephemeris stitching on straight-line arcs with exact velocities, whose cubic Hermite lookups
// reproduce the lines exactly, so every separation and crossover below follows from the geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "elements/ephemeris/ephemeris.hpp"
#include "eop/epoch_numbers.hpp"

namespace velunor::elements {
namespace {
namespace test_elements_ephemeris_stitch {

using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;

const ModifiedJulianDate kBase{60000, 0, TimeSystem::UTC};

ModifiedJulianDate at(double seconds) { return time::add_span(kBase, TimeSpan::from_seconds(seconds)); }

// The line p0 + v t (km, km/s) sampled at the given seconds after kBase.
Ephemeris line_arc(const std::string& id, std::int32_t norad, const std::vector<double>& times,
                   const std::array<double, 3>& p0, const std::array<double, 3>& v) {
    std::vector<CartesianState> states;
    for (const double t : times) {
        CartesianState s;
        s.epoch = at(t);
        s.position = CartesianVector{{p0[0] + v[0] * t, p0[1] + v[1] * t, p0[2] + v[2] * t}};
        s.velocity = CartesianVector{v};
        states.push_back(s);
    }
    Ephemeris e = *Ephemeris::from_states(id, states);
    e.norad_id = norad;
    return e;
}

std::vector<double> grid(double start, double end, double step) {
    std::vector<double> out;
    for (double t = start; t <= end + 1e-9; t += step) out.push_back(t);
    return out;
}

std::vector<ModifiedJulianDate> epochs_of(const Ephemeris& e) {
    std::vector<ModifiedJulianDate> out;
    for (const CartesianState& s : e.states) out.push_back(s.epoch);
    return out;
}

const std::string kNoOverlap = "Cannot stitch ephemerides: arcs are empty or do not overlap in time";

TEST(ElementsEphemerisStitch, CutsAtTheClosestKnotOfEitherArcWhateverTheArgumentOrder) {
    // The earlier arc runs along +y at 7.5 km/s; the later one, sampled every 45 s from 15 s, runs
    // along +y at 1 km/s and crosses it at t = 285 s, a knot of the later arc (15 + 6 x 45) only.
    const Ephemeris earlier = line_arc("A", 1, grid(0, 600, 60), {7000.0, 0.0, 0.0}, {0.0, 7.5, 0.0});
    const Ephemeris later = line_arc("B", 2, grid(15, 900, 45), {7000.0, 6.5 * 285.0, 0.0}, {0.0, 1.0, 0.0});
    auto ab = Ephemeris::stitch(earlier, later);
    auto ba = Ephemeris::stitch(later, earlier);
    ASSERT_TRUE(ab.ok());
    ASSERT_TRUE(ba.ok());
    EXPECT_EQ(ab.value(), ba.value());
    const Ephemeris& joined = ab.value();
    EXPECT_EQ(joined.satellite_id, "A");
    EXPECT_EQ(joined.norad_id, 1);
    // Earlier knots up to 285 (0 .. 240), then the later knots after it (330 .. 900), unchanged.
    std::vector<ModifiedJulianDate> expected;
    for (double t : grid(0, 240, 60)) expected.push_back(at(t));
    for (double t : grid(330, 900, 45)) expected.push_back(at(t));
    EXPECT_EQ(epochs_of(joined), expected);
    EXPECT_EQ(joined.states[4], earlier.states[4]);
    EXPECT_EQ(joined.states[5], later.states[7]);
    // Finalized: the seam breaks the step, the bounds cover every knot.
    EXPECT_FALSE(joined.uniform_grid.is_uniform);
    EXPECT_EQ(joined.uniform_grid.start_epoch, at(0));
    EXPECT_EQ(joined.cached_radius_bounds, joined.compute_radius_bounds());
    EXPECT_FALSE(joined.continuous_timeline);
}

TEST(ElementsEphemerisStitch, ArcsTouchingAtOneInstantJoinThere) {
    const Ephemeris earlier = line_arc("A", 1, grid(0, 300, 60), {7000.0, 0.0, 0.0}, {0.0, 7.5, 0.0});
    const Ephemeris later = line_arc("B", 2, grid(300, 600, 60), {7100.0, 0.0, 0.0}, {0.0, 7.5, 0.0});
    auto joined = Ephemeris::stitch(later, earlier);
    ASSERT_TRUE(joined.ok());
    std::vector<ModifiedJulianDate> expected;
    for (double t : grid(0, 600, 60)) expected.push_back(at(t));
    EXPECT_EQ(epochs_of(joined.value()), expected);
    // The earlier arc's knot at the seam is kept, the later one's dropped: a 100 km jump after it.
    EXPECT_EQ(joined.value().states[5], earlier.states[5]);
    EXPECT_EQ(joined.value().states[6], later.states[1]);
}

TEST(ElementsEphemerisStitch, EqualSeparationsTakeTheEarliestCandidate) {
    // Parallel lines 1 km apart: every candidate ties, so the overlap's start wins.
    const Ephemeris earlier = line_arc("A", 1, grid(0, 600, 60), {7000.0, 0.0, 0.0}, {0.0, 7.5, 0.0});
    const Ephemeris later = line_arc("B", 2, grid(120, 900, 60), {7001.0, 0.0, 0.0}, {0.0, 7.5, 0.0});
    auto joined = Ephemeris::stitch(earlier, later);
    ASSERT_TRUE(joined.ok());
    const auto epochs = epochs_of(joined.value());
    ASSERT_EQ(epochs.size(), 3u + 13u);
    EXPECT_EQ(epochs[2], at(120));
    EXPECT_EQ(joined.value().states[2], earlier.states[2]);
    EXPECT_EQ(joined.value().states[3], later.states[1]);
}

TEST(ElementsEphemerisStitch, AnArcInsideTheOtherDropsTheEarlierKnotsAfterTheCut) {
    // The later arc lies inside the earlier one and meets it at t = 300 s.
    const Ephemeris earlier = line_arc("A", 1, grid(0, 900, 60), {7000.0, 0.0, 0.0}, {0.0, 7.5, 0.0});
    const Ephemeris later = line_arc("B", 2, grid(180, 420, 60), {7000.0 - 300.0, 2250.0, 0.0}, {1.0, 0.0, 0.0});
    auto joined = Ephemeris::stitch(earlier, later);
    ASSERT_TRUE(joined.ok());
    std::vector<ModifiedJulianDate> expected;
    for (double t : grid(0, 300, 60)) expected.push_back(at(t));
    for (double t : grid(360, 420, 60)) expected.push_back(at(t));
    EXPECT_EQ(epochs_of(joined.value()), expected);
}

TEST(ElementsEphemerisStitch, EmptyOrDisjointArcsDoNotOverlap) {
    const Ephemeris arc = line_arc("A", 1, grid(0, 300, 60), {7000.0, 0.0, 0.0}, {0.0, 7.5, 0.0});
    const Ephemeris disjoint = line_arc("B", 2, grid(360, 600, 60), {7000.0, 0.0, 0.0}, {0.0, 7.5, 0.0});
    const Ephemeris empty;
    for (const auto& [a, b] : {std::pair{&arc, &empty}, std::pair{&empty, &arc}, std::pair{&empty, &empty},
                               std::pair{&arc, &disjoint}, std::pair{&disjoint, &arc}}) {
        auto joined = Ephemeris::stitch(*a, *b);
        ASSERT_FALSE(joined.ok());
        EXPECT_EQ(joined.error().display(), kNoOverlap);
    }
}

TEST(ElementsEphemerisStitch, NaNSeparationsNeverWin) {
    // The later arc's first two knots are NaN, so the candidates at 60 and 120 s score NaN; the
    // first scored candidate, 180 s (separation 0), is the crossover.
    const Ephemeris earlier = line_arc("A", 1, grid(0, 300, 60), {7000.0, 0.0, 0.0}, {0.0, 7.5, 0.0});
    Ephemeris later = line_arc("B", 2, grid(60, 600, 60), {7000.0, 0.0, 0.0}, {0.0, 7.5, 0.0});
    later.states[0].position.inner[0] = std::nan("");
    later.states[1].position.inner[0] = std::nan("");
    auto joined = Ephemeris::stitch(earlier, later);
    ASSERT_TRUE(joined.ok());
    std::vector<ModifiedJulianDate> expected;
    for (double t : grid(0, 180, 60)) expected.push_back(at(t));
    for (double t : grid(240, 600, 60)) expected.push_back(at(t));
    EXPECT_EQ(epochs_of(joined.value()), expected);
    // Every candidate NaN: nothing scores.
    for (CartesianState& knot : later.states) knot.position.inner[0] = std::nan("");
    auto none = Ephemeris::stitch(earlier, later);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().display(), kNoOverlap);
}

}  // namespace test_elements_ephemeris_stitch
}  // namespace
}  // namespace velunor::elements
