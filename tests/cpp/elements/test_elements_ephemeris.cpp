// The Ephemeris record: construction, the uniform grid, state and position lookup on every path,
// uniform windows, the continuous timeline across the 2016-12-31 leap second and through the
// drifting UTC of 1968, and the tabulated rows. Interpolation is checked against trajectories the rules reproduce exactly (a quintic
// Hermite blend reproduces any polynomial of degree 5, a cubic one any of degree 3, the linear
// rule straight-line motion), so every expected value comes from the trajectory, not from the code.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "elements/ephemeris/ephemeris.hpp"
#include "time/eop_error.hpp"
#include "frames/j2000.hpp"
#include "frames_fixtures.hpp"
#include "math/root_refinement.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::elements {
namespace {
namespace test_elements_ephemeris {

using testing::load_fixture_tables;
using testing::vectors_near;
using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;

const ModifiedJulianDate kBase{60000, 0, TimeSystem::UTC};

ModifiedJulianDate at(double seconds, const ModifiedJulianDate& base = kBase) {
    return time::add_span(base, TimeSpan::from_seconds(seconds));
}

// A trajectory of degree 5 per axis, with its first two derivatives (km, km/s, km/s²).
struct Polynomial {
    std::array<double, 6> c;  // x(t) = c0 + c1 t + ... + c5 t^5, t in s
    [[nodiscard]] double x(double t) const {
        return c[0] + t * (c[1] + t * (c[2] + t * (c[3] + t * (c[4] + t * c[5]))));
    }
    [[nodiscard]] double v(double t) const {
        return c[1] + t * (2 * c[2] + t * (3 * c[3] + t * (4 * c[4] + t * 5 * c[5])));
    }
    [[nodiscard]] double a(double t) const { return 2 * c[2] + t * (6 * c[3] + t * (12 * c[4] + t * 20 * c[5])); }
};

struct Trajectory {
    std::array<Polynomial, 3> axes;
    [[nodiscard]] frames::Vector3 position(double t) const { return {axes[0].x(t), axes[1].x(t), axes[2].x(t)}; }
    [[nodiscard]] frames::Vector3 velocity(double t) const { return {axes[0].v(t), axes[1].v(t), axes[2].v(t)}; }
    [[nodiscard]] frames::Vector3 acceleration(double t) const { return {axes[0].a(t), axes[1].a(t), axes[2].a(t)}; }
};

const Trajectory kQuintic{{Polynomial{{7000.0, 2.0, 1e-3, 1e-6, 1e-9, 1e-12}},
                           Polynomial{{-300.0, -6.5, 2e-3, -3e-6, 2e-9, -3e-12}},
                           Polynomial{{1200.0, 1.0, -1e-3, 4e-6, -1e-9, 2e-12}}}};
const Trajectory kCubic{{Polynomial{{7000.0, 2.0, 1e-3, 1e-6, 0.0, 0.0}},
                         Polynomial{{-300.0, -6.5, 2e-3, -3e-6, 0.0, 0.0}},
                         Polynomial{{1200.0, 1.0, -1e-3, 4e-6, 0.0, 0.0}}}};
const Trajectory kLine{{Polynomial{{7000.0, 2.0, 0, 0, 0, 0}}, Polynomial{{-300.0, -6.5, 0, 0, 0, 0}},
                        Polynomial{{1200.0, 1.0, 0, 0, 0, 0}}}};

CartesianState knot(const Trajectory& path, double t, bool velocity = true, bool acceleration = true) {
    CartesianState state;
    state.epoch = at(t);
    state.position = CartesianVector{path.position(t)};
    if (velocity) state.velocity = CartesianVector{path.velocity(t)};
    if (acceleration) state.acceleration = CartesianVector{path.acceleration(t)};
    return state;
}

Ephemeris ephemeris_at(const Trajectory& path, const std::vector<double>& times, bool velocity = true,
                       bool acceleration = true) {
    std::vector<CartesianState> states;
    for (double t : times) states.push_back(knot(path, t, velocity, acceleration));
    return *Ephemeris::from_states("sat", std::move(states));
}

// Position agreement with the trajectory; 1e-8 km is a few ulps of the 7,000 km components.
constexpr double kExact = 1e-8;

// ---- errors ------------------------------------------------------------------------------------

TEST(EphemerisReadError, DisplayTexts) {
    const eop::EopError eop_error(eop::LeapSecondsNotLoaded{});
    const struct {
        EphemerisReadError error;
        std::string text;
    } cases[] = {
        {core::IoError::other("disk gone"), "I/O error while reading ephemeris: disk gone"},
        {eop_error, "Ephemeris time error: " + eop_error.display()},
        {EphemerisMissingSection{}, "Ephemeris file missing $$SOE/$$EOE section"},
        {EphemerisInvalidRecord{}, "Ephemeris record is invalid"},
        {EphemerisEpochOutOfRange{1.5, 0.0, 1e20}, "Epoch out of range: 1.5 not in [0, 100000000000000000000]"},
        {EphemerisFrameTransform{"no table"}, "Ephemeris frame transform failed: no table"},
        {EphemerisNoOverlap{}, "Cannot stitch ephemerides: arcs are empty or do not overlap in time"},
        {EphemerisUnsupportedFrame{"/data/sun.441", 34, "Reference frame", "Ecliptic of J2000.0"},
         "Ephemeris file /data/sun.441, line 34: Reference frame \"Ecliptic of J2000.0\" is neither ICRF nor the J2000 "
         "mean equator (FK5/J2000); the table's vectors would be read on the wrong axes"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.text) << c.error.debug();
    EXPECT_EQ(EphemerisReadError(eop_error).kind(), EphemerisReadErrorKind::Time);
}

// ---- construction and the grid -----------------------------------------------------------------

TEST(Ephemeris, CreateHoldsOneKnotThatAnswersEveryQuery) {
    CartesianState first = knot(kQuintic, 0.0);
    first.position = CartesianVector{{3.0, 4.0, 12.0}};
    const Ephemeris e = Ephemeris::create("sat-1", std::nullopt, first, 8);
    EXPECT_EQ(e.satellite_id, "sat-1");
    EXPECT_EQ(e.norad_id, 99999);
    EXPECT_EQ(e.states.capacity(), 8u);
    EXPECT_EQ(e.uniform_grid, (UniformGrid{first.epoch, std::nullopt, true}));
    EXPECT_EQ(e.cached_radius_bounds, (std::pair{13.0, 13.0}));
    EXPECT_FALSE(e.continuous_timeline);
    for (double t : {-86400.0, 0.0, 30.0, 1e6}) {
        EXPECT_EQ(e.get_state_at_epoch(at(t)), first);  // stamped with the knot's own epoch
        EXPECT_EQ(e.position_at_epoch(at(t)), first.position);
    }
    EXPECT_EQ(Ephemeris::create("s", 25544, first).norad_id, 25544);
}

TEST(Ephemeris, EmptyEphemerisAnswersNone) {
    EXPECT_FALSE(Ephemeris::from_states("sat", {}));
    Ephemeris e;
    EXPECT_FALSE(e.get_state_at_epoch(kBase));
    EXPECT_FALSE(e.position_at_epoch(kBase));
    e.finalize_uniform_grid();
    EXPECT_FALSE(e.cached_radius_bounds);
    EXPECT_FALSE(e.compute_radius_bounds());
}

TEST(Ephemeris, GridDetection) {
    const auto none = std::optional<double>{};
    const struct {
        std::vector<double> times;
        bool uniform;
        std::optional<double> step;
    } cases[] = {
        {{0, 60}, true, 60.0},
        {{0, 60, 120.000005}, true, 60.0},
        {{0, 60, 120.00002}, false, 60.0},  // the step keeps the first difference
        {{0, 60, 120, 150}, false, 60.0},
        {{0, 0, 60}, false, none},          // a first difference of 0 leaves the step as it was
        {{60, 0}, false, none},
        {{5}, true, none},
    };
    for (const auto& c : cases) {
        const Ephemeris e = ephemeris_at(kLine, c.times);
        EXPECT_EQ(e.uniform_grid.is_uniform, c.uniform) << c.times.size() << " knots, last " << c.times.back();
        ASSERT_EQ(e.uniform_grid.step_seconds.has_value(), c.step.has_value()) << c.times.back();
        if (c.step) {
            EXPECT_DOUBLE_EQ(*e.uniform_grid.step_seconds, *c.step);
        }
        EXPECT_EQ(e.uniform_grid.start_epoch, at(c.times.front()));
    }
    // A first difference of 0 after a measured step keeps that step.
    Ephemeris e = ephemeris_at(kLine, {0, 60});
    e.states[1].epoch = e.states[0].epoch;
    e.finalize_uniform_grid();
    EXPECT_FALSE(e.uniform_grid.is_uniform);
    EXPECT_DOUBLE_EQ(e.uniform_grid.step_seconds.value_or(0.0), 60.0);
}

TEST(Ephemeris, RadiusBoundsAndAppending) {
    Ephemeris e = ephemeris_at(kLine, {0, 60, 120});
    const double r0 = std::sqrt(7000.0 * 7000 + 300.0 * 300 + 1200.0 * 1200);
    ASSERT_TRUE(e.cached_radius_bounds);
    EXPECT_NEAR(e.cached_radius_bounds->first, std::min({r0, std::hypot(7240.0, 1080.0, 1320.0)}), 1e-9);
    EXPECT_NEAR(e.cached_radius_bounds->second, std::hypot(7240.0, 1080.0, 1320.0), 1e-9);
    e.continuous_timeline = ContinuousTimeline{};
    const UniformGrid grid = e.uniform_grid;
    e.add_state(knot(kLine, 500.0));  // off the grid: the grid stays as it was until finalization
    EXPECT_EQ(e.uniform_grid, grid);
    EXPECT_FALSE(e.cached_radius_bounds);
    EXPECT_FALSE(e.continuous_timeline);
    e.finalize_uniform_grid();
    EXPECT_FALSE(e.uniform_grid.is_uniform);
    EXPECT_EQ(e.cached_radius_bounds, e.compute_radius_bounds());
}

// ---- lookup ------------------------------------------------------------------------------------

TEST(EphemerisLookup, CubicMidpointOfTwoKnots) {
    const Ephemeris e = ephemeris_at(kQuintic, {0, 60}, true, false);
    ASSERT_TRUE(e.grid_usable());
    const auto s = e.get_state_at_epoch(at(30.0));
    ASSERT_TRUE(s && s->velocity);
    EXPECT_EQ(s->epoch, at(30.0));
    EXPECT_FALSE(s->acceleration);
    // The cubic Hermite midpoint in closed form: (P0 + P1)/2 + h (V0 - V1)/8 and
    // 3 (P1 - P0) / (2h) - (V0 + V1)/4.
    const double h = 60.0;
    for (int i = 0; i < 3; ++i) {
        const double p0 = kQuintic.position(0)[i], p1 = kQuintic.position(h)[i];
        const double v0 = kQuintic.velocity(0)[i], v1 = kQuintic.velocity(h)[i];
        EXPECT_NEAR(s->position.inner[i], (p0 + p1) / 2 + h * (v0 - v1) / 8, kExact);
        EXPECT_NEAR(s->velocity->inner[i], 1.5 * (p1 - p0) / h - (v0 + v1) / 4, 1e-12);
    }
}

TEST(EphemerisLookup, RuleFollowsWhatBothKnotsCarry) {
    // Knots at 0 and 60 s; the query at 17 s. The quintic rule reproduces the degree-5 path, the
    // cubic rule the degree-3 path (and not the degree-5 one), the linear rule the straight line.
    const double t = 17.0;
    auto pair = [](const Trajectory& path, bool v0, bool a0, bool v1, bool a1) {
        return *Ephemeris::from_states("sat", {knot(path, 0, v0, a0), knot(path, 60, v1, a1)});
    };
    {
        const auto s = pair(kQuintic, true, true, true, true).get_state_at_epoch(at(t));
        EXPECT_TRUE(vectors_near(s->position.inner, kQuintic.position(t), kExact));
        EXPECT_TRUE(vectors_near(s->velocity->inner, kQuintic.velocity(t), 1e-11));
        EXPECT_FALSE(s->acceleration);
    }
    for (bool a0 : {true, false}) {
        const auto s = pair(kCubic, true, a0, true, !a0).get_state_at_epoch(at(t));
        EXPECT_TRUE(vectors_near(s->position.inner, kCubic.position(t), kExact));
        EXPECT_TRUE(vectors_near(s->velocity->inner, kCubic.velocity(t), 1e-11));
        const auto q = pair(kQuintic, true, a0, true, !a0).get_state_at_epoch(at(t));
        EXPECT_FALSE(vectors_near(q->position.inner, kQuintic.position(t), 1e-6));
    }
    for (bool v0 : {true, false}) {
        const auto s = pair(kLine, v0, true, !v0, true).get_state_at_epoch(at(t));
        EXPECT_TRUE(vectors_near(s->position.inner, kLine.position(t), kExact));
        EXPECT_FALSE(s->velocity);
        EXPECT_FALSE(s->acceleration);
    }
}

TEST(EphemerisLookup, UniformGridAndBinarySearchPaths) {
    const std::vector<double> uniform{0, 60, 120, 180, 240, 300};
    const std::vector<double> uneven{0, 60, 150, 170, 240, 300};
    const Ephemeris grid = ephemeris_at(kQuintic, uniform);
    const Ephemeris search = ephemeris_at(kQuintic, uneven);
    ASSERT_TRUE(grid.grid_usable());
    ASSERT_FALSE(search.grid_usable());
    for (const Ephemeris* e : {&grid, &search}) {
        for (double t : {0.5, 59.0, 61.0, 149.999, 155.0, 200.0, 299.0}) {
            const auto s = e->get_state_at_epoch(at(t));
            EXPECT_EQ(s->epoch, at(t));
            EXPECT_TRUE(vectors_near(s->position.inner, kQuintic.position(t), kExact)) << t;
        }
    }
    // An inner knot's own epoch: the grid interpolates (query epoch, no acceleration), the
    // binary search returns the stored knot with its acceleration.
    const auto on_grid = grid.get_state_at_epoch(at(120.0));
    EXPECT_FALSE(on_grid->acceleration);
    EXPECT_TRUE(vectors_near(on_grid->position.inner, kQuintic.position(120.0), kExact));
    EXPECT_EQ(search.get_state_at_epoch(at(150.0)), search.states[2]);
}

TEST(EphemerisLookup, EndsClampToTheStoredKnots) {
    for (const Ephemeris& e : {ephemeris_at(kQuintic, {0, 60, 120}), ephemeris_at(kQuintic, {0, 50, 120})}) {
        EXPECT_EQ(e.get_state_at_epoch(at(-3600.0)), e.states.front());
        EXPECT_EQ(e.get_state_at_epoch(at(0.0)), e.states.front());
        EXPECT_EQ(e.get_state_at_epoch(at(120.0)), e.states.back());
        EXPECT_EQ(e.get_state_at_epoch(at(86400.0)), e.states.back());
        EXPECT_EQ(e.position_at_epoch(at(86400.0)), e.states.back().position);
    }
}

TEST(EphemerisLookup, EqualEpochKnots) {
    // Knots 0, 60, 60, 120: the last knot not later than the query is returned on an exact hit.
    Ephemeris e = ephemeris_at(kLine, {0, 60, 60, 120}, false, false);
    e.states[2].position = CartesianVector{{1.0, 2.0, 3.0}};
    EXPECT_EQ(e.get_state_at_epoch(at(60.0)), e.states[2]);
    EXPECT_TRUE(vectors_near(e.get_state_at_epoch(at(90.0))->position.inner,
                             {0.5 * (1.0 + kLine.position(120)[0]), 0.5 * (2.0 + kLine.position(120)[1]),
                              0.5 * (3.0 + kLine.position(120)[2])},
                             kExact));
    // A pair of equal epochs is answered with the lower knot as stored.
    const CartesianState lower = knot(kQuintic, 60), upper = knot(kCubic, 60);
    EXPECT_EQ(ephemeris::interpolate_pair(lower, upper, at(61.0)), lower);
}

TEST(EphemerisLookup, QueryInAnotherTimeSystemIsMeasuredTrue) {
    ASSERT_TRUE(load_fixture_tables());
    // Knots in UTC on 2017-01-10; the query in TAI, 37 s ahead of UTC there: ordered by its stored
    // fields but measured with the true difference.
    const ModifiedJulianDate base{57763, 0, TimeSystem::UTC};
    std::vector<CartesianState> states;
    for (double t : {0.0, 60.0, 120.0}) {
        CartesianState s = knot(kQuintic, t);
        s.epoch = at(t, base);
        states.push_back(s);
    }
    const Ephemeris e = *Ephemeris::from_states("sat", states);
    const ModifiedJulianDate query = *time::to_system(at(45.0, base), TimeSystem::TAI);
    const auto s = e.get_state_at_epoch(query);
    EXPECT_EQ(s->epoch, query);
    EXPECT_TRUE(vectors_near(s->position.inner, kQuintic.position(45.0), kExact));
}

TEST(Ephemeris, SecondsBetweenMatchesTheEpochSubtraction) {
    // The same-system shortcut of the lookups against the general subtraction, across day
    // boundaries, backwards and at the ends of the day range.
    const ModifiedJulianDate far_past{-time::kMaxDays, 0, TimeSystem::TT};
    const ModifiedJulianDate far_future{time::kMaxDays, time::kNanosPerDay - 1, TimeSystem::TT};
    const struct {
        ModifiedJulianDate from, to;
    } cases[] = {
        {kBase, at(0.25)},
        {at(86399.5), at(86400.25)},
        {at(86400.25), at(86399.5)},
        {at(-1e7), at(3.3e6)},
        {far_past, far_future},
        {far_future, far_past},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ephemeris::seconds_between(c.from, c.to), math::seconds_between(c.to, c.from))
            << time::debug_text(c.from) << " to " << time::debug_text(c.to);
    }
}

// ---- windows -----------------------------------------------------------------------------------

TEST(EphemerisWindows, UniformWindows) {
    std::vector<double> times;
    for (int k = 0; k <= 10; ++k) times.push_back(60.0 * k);
    Ephemeris e = ephemeris_at(kQuintic, times);
    const auto w = e.uniform_window(at(90.0), at(250.0));  // floor(1.5) = 1 .. ceil(4.17) = 5
    ASSERT_TRUE(w);
    EXPECT_DOUBLE_EQ(w->step_seconds, 60.0);
    ASSERT_EQ(w->knots.size(), 5u);
    EXPECT_EQ(w->knots.data(), e.states.data() + 1);  // a view, not a copy
    EXPECT_FALSE(e.uniform_window(at(-1.0), at(250.0)));
    EXPECT_FALSE(e.uniform_window(at(90.0), at(601.0)));
    // Start and end on one knot: lo = hi, no window. (Seconds are nanoseconds / 1e9, so the step
    // measures exactly 60 s and knot 4 sits exactly on 4 steps.)
    EXPECT_FALSE(e.uniform_window(at(240.0), at(240.0)));
    EXPECT_FALSE(e.uniform_window(at(0.0), at(0.0)));
    EXPECT_EQ(e.uniform_window(at(0.0), at(600.0))->knots.size(), 11u);

    const auto arrays = e.uniform_window_arrays(at(90.0), at(250.0));
    ASSERT_TRUE(arrays);
    EXPECT_EQ(arrays->first_epoch, e.states[1].epoch);
    EXPECT_DOUBLE_EQ(arrays->step_seconds, 60.0);
    ASSERT_EQ(arrays->positions.size(), 5u);
    EXPECT_EQ(arrays->positions[4], e.states[5].position.inner);
    EXPECT_EQ(arrays->velocities[0], e.states[1].velocity->inner);

    const auto packed = e.uniform_window_f32(at(90.0), at(250.0));
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->knot_count, 5u);
    EXPECT_EQ(packed->first_epoch, e.states[1].epoch);
    ASSERT_EQ(packed->buffer.size(), 30u);
    EXPECT_EQ(packed->buffer[6], static_cast<float>(e.states[2].position.inner[0]));
    EXPECT_EQ(packed->buffer[11], static_cast<float>(e.states[2].velocity->inner[2]));

    e.states[3].velocity.reset();
    EXPECT_FALSE(e.uniform_window_arrays(at(90.0), at(250.0)));
    EXPECT_FALSE(e.uniform_window_f32(at(90.0), at(250.0)));
    EXPECT_TRUE(e.uniform_window_arrays(at(240.0), at(400.0)));
    EXPECT_FALSE(ephemeris_at(kQuintic, {0, 60, 150}).uniform_window(at(0.0), at(150.0)));
}

TEST(Ephemeris, Columns) {
    Ephemeris e = ephemeris_at(kLine, {0, 60});
    e.states[1].velocity.reset();
    const auto positions = e.positions_flat();
    ASSERT_EQ(positions.size(), 6u);
    EXPECT_EQ(positions[3], e.states[1].position.inner[0]);
    const auto velocities = e.velocities_flat();
    ASSERT_EQ(velocities.size(), 6u);
    EXPECT_EQ(velocities[2], e.states[0].velocity->inner[2]);
    for (int i = 3; i < 6; ++i) EXPECT_TRUE(std::isnan(velocities[i]));
}

TEST(Ephemeris, RotateVectorsByPair) {
    const frames::Matrix3 m1{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};  // +90 degrees about z
    const frames::Matrix3 m2{{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}};  // +90 degrees about x
    const std::vector<frames::Vector3> in{{1, 0, 0}, {0, 0, 2}};
    const auto out = ephemeris::rotate_vectors_by_pair(in, m1, m2);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], (frames::Vector3{0, 0, 1}));
    EXPECT_EQ(out[1], (frames::Vector3{0, -2, 0}));
}

// ---- the continuous timeline -------------------------------------------------------------------

// Knots every 10 minutes of TAI from 2016-12-31 22:05 UTC to 2017-01-01 02:05 UTC, stored at
// their UTC epochs (the 2016-12-31 leap second lies between knots 11 and 12), moving in a
// straight line in TAI.
struct LeapTable {
    Ephemeris ephemeris;
    ModifiedJulianDate start_tai;
};

LeapTable leap_table() {
    const ModifiedJulianDate start_tai = *time::to_system(ModifiedJulianDate{57753, 79500'000'000'000, TimeSystem::UTC},
                                                         TimeSystem::TAI);
    std::vector<CartesianState> states;
    for (int k = 0; k <= 24; ++k) {
        CartesianState s = knot(kLine, 600.0 * k, false, false);
        s.epoch = *time::to_system(at(600.0 * k, start_tai), TimeSystem::UTC);
        states.push_back(s);
    }
    Ephemeris e = *Ephemeris::from_states("table", states);
    e.continuous_timeline = ContinuousTimeline::build(e.states);
    return {std::move(e), start_tai};
}

TEST(ContinuousTimeline, TagsStayEvenAcrossALeapSecond) {
    ASSERT_TRUE(load_fixture_tables());
    const LeapTable table = leap_table();
    const Ephemeris& e = table.ephemeris;
    ASSERT_TRUE(e.continuous_timeline);
    const ContinuousTimeline& tl = *e.continuous_timeline;
    EXPECT_EQ(tl.anchor_utc, e.states[0].epoch);
    ASSERT_EQ(tl.tags_seconds.size(), 25u);
    for (int k = 0; k <= 24; ++k) EXPECT_NEAR(tl.tags_seconds[k], 600.0 * k, 1e-9) << k;
    // One step, at 00:00 UTC of 2017-01-01: 6,900 s of UTC after the 22:05 anchor.
    ASSERT_EQ(tl.leap_steps.size(), 1u);
    EXPECT_EQ(tl.leap_steps[0], (LeapStep{6900.0, 1.0}));
    EXPECT_NEAR(tl.knots_per_second, 1.0 / 600.0, 1e-15);
    // The UTC labels are uneven across the leap: the plain grid is not uniform.
    EXPECT_FALSE(e.uniform_grid.is_uniform);
}

TEST(ContinuousTimeline, LookupRunsOnElapsedTime) {
    ASSERT_TRUE(load_fixture_tables());
    LeapTable table = leap_table();
    const Ephemeris& e = table.ephemeris;
    // A query at a knot's UTC epoch returns that knot's position.
    for (int k : {0, 11, 12, 13, 24}) {
        EXPECT_EQ(e.position_at_epoch(e.states[k].epoch), e.states[k].position) << k;
    }
    // Queries between the knots, across the leap, lie on the straight line of elapsed TAI.
    for (double elapsed : {4000.0, 7195.0, 7205.0, 7800.5, 13000.0}) {
        const ModifiedJulianDate utc = *time::to_system(at(elapsed, table.start_tai), TimeSystem::UTC);
        const auto s = e.get_state_at_epoch(utc);
        EXPECT_EQ(s->epoch, utc);
        EXPECT_TRUE(vectors_near(s->position.inner, kLine.position(elapsed), kExact)) << elapsed;
        EXPECT_EQ(e.position_at_epoch(utc), s->position);
    }
    // A query in TT is brought to UTC for the search and keeps its own epoch.
    const ModifiedJulianDate tt = *time::to_system(at(7205.0, table.start_tai), TimeSystem::TT);
    const auto s = e.get_state_at_epoch(tt);
    EXPECT_EQ(s->epoch, tt);
    EXPECT_TRUE(vectors_near(s->position.inner, kLine.position(7205.0), kExact));
    // Before the anchor and after the last tag: the end knots.
    EXPECT_EQ(e.get_state_at_epoch(at(-60.0, e.states[0].epoch)), e.states[0]);
    EXPECT_EQ(e.get_state_at_epoch(at(60.0, e.states[24].epoch)), e.states[24]);

    // Without the timeline, the 600 s between knots 11 and 12 measure 599 s of UTC: the line
    // bends there by 2/3 of a second of motion, over 2 km along y (6.5 km/s).
    Ephemeris plain = e;
    plain.continuous_timeline.reset();
    const ModifiedJulianDate across = *time::to_system(at(7000.0, table.start_tai), TimeSystem::UTC);
    const auto bent = plain.get_state_at_epoch(across);
    EXPECT_GT(std::abs(bent->position.inner[1] - kLine.position(7000.0)[1]), 2.0);
}

TEST(ContinuousTimeline, OneTagAndUnusableTimelines) {
    ASSERT_TRUE(load_fixture_tables());
    LeapTable table = leap_table();
    Ephemeris single = Ephemeris::create("one", std::nullopt, table.ephemeris.states[5]);
    single.continuous_timeline = ContinuousTimeline::build(single.states);
    ASSERT_TRUE(single.continuous_timeline);
    EXPECT_EQ(single.continuous_timeline->knots_per_second, 0.0);
    EXPECT_EQ(single.get_state_at_epoch(table.ephemeris.states[20].epoch), single.states[0]);
    // A timeline whose tag count differs from the knot count is ignored.
    Ephemeris e = table.ephemeris;
    e.continuous_timeline->tags_seconds.pop_back();
    const ModifiedJulianDate utc = *time::to_system(at(7000.0, table.start_tai), TimeSystem::UTC);
    EXPECT_GT(std::abs(e.get_state_at_epoch(utc)->position.inner[1] - kLine.position(7000.0)[1]), 2.0);
    // A knot before the leap-second table (1960) gives no timeline.
    CartesianState old = table.ephemeris.states[0];
    old.epoch = ModifiedJulianDate{36000, 0, TimeSystem::UTC};
    EXPECT_FALSE(ContinuousTimeline::build(std::vector{old}));
    EXPECT_FALSE(ContinuousTimeline::build({}));
}

// Knots every 6 h of UTC from 1968-01-30 03:00 to 1968-02-02 21:00, when TAI-UTC drifted
// 0.002592 s a day and a new row of the table stepped it by -0.1 s at 0h on 1968-02-01. TAI-UTC at
// knot k from erfa's eraDat (pyerfa 2.0.1.5):
//   python3 -c "import erfa; [print(erfa.dat(1968, m, d, f)) for m, d in ((1, 30), (1, 31), (2, 1),
//               (2, 2)) for f in (0.125, 0.375, 0.625, 0.875)]"
constexpr std::array<double, 16> kDat1968{6.280822, 6.281470, 6.282118, 6.282766, 6.283414, 6.284062,
                                          6.284710, 6.285358, 6.186006, 6.186654, 6.187302, 6.187950,
                                          6.188598, 6.189246, 6.189894, 6.190542};
const ModifiedJulianDate kAnchor1968{39885, 10800'000'000'000, TimeSystem::UTC};

// TAI seconds from the first knot to a UTC epoch `utc_seconds` after it, where eraDat gives `dat`.
double tai_elapsed_1968(double utc_seconds, double dat) { return utc_seconds + (dat - kDat1968[0]); }

// The knots move in a straight line in TAI.
Ephemeris drift_table() {
    std::vector<CartesianState> states;
    for (int k = 0; k < 16; ++k) {
        CartesianState s = knot(kLine, tai_elapsed_1968(21600.0 * k, kDat1968[k]), false, false);
        s.epoch = at(21600.0 * k, kAnchor1968);
        states.push_back(s);
    }
    Ephemeris e = *Ephemeris::from_states("table", states);
    e.continuous_timeline = ContinuousTimeline::build(e.states);
    return e;
}

TEST(ContinuousTimeline, TagsAreTaiSecondsWhileUtcDrifts) {
    ASSERT_TRUE(load_fixture_tables());
    const Ephemeris e = drift_table();
    ASSERT_TRUE(e.continuous_timeline);
    const ContinuousTimeline& tl = *e.continuous_timeline;
    ASSERT_EQ(tl.tags_seconds.size(), 16u);
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(tl.tags_seconds[k], tai_elapsed_1968(21600.0 * k, kDat1968[k]), 1e-6) << k;
    }
    // The ordinary midnights of 01-31 and 02-02 make no step. At 0h on 02-01, 45 h after the
    // anchor, eraDat gives 6.185682 s, 0.1 s below the 6.285682 s the old row reaches there.
    ASSERT_EQ(tl.leap_steps.size(), 1u);
    EXPECT_EQ(tl.leap_steps[0].at_seconds, 162000.0);
    EXPECT_NEAR(tl.leap_steps[0].offset_seconds, 6.185682 - kDat1968[0], 1e-9);
}

TEST(ContinuousTimeline, LookupWhileUtcDriftsRunsOnTai) {
    ASSERT_TRUE(load_fixture_tables());
    const Ephemeris e = drift_table();
    for (int k : {0, 7, 8, 15}) {
        EXPECT_EQ(e.position_at_epoch(e.states[k].epoch), e.states[k].position) << k;
    }
    // 1968-01-31 22:30, 1968-02-01 01:30 (the bracket across the step) and 1968-02-02 13:00 UTC;
    // eraDat there: erfa.dat(1968, 1, 31, 0.9375), erfa.dat(1968, 2, 1, 0.0625), erfa.dat(1968, 2, 2, 13 / 24).
    struct Query {
        double utc_seconds;
        double dat;
    };
    for (const Query q : {Query{156600.0, 6.285520}, Query{167400.0, 6.185844}, Query{295200.0, 6.189678}}) {
        const auto s = e.get_state_at_epoch(at(q.utc_seconds, kAnchor1968));
        ASSERT_TRUE(s) << q.utc_seconds;
        EXPECT_TRUE(vectors_near(s->position.inner, kLine.position(tai_elapsed_1968(q.utc_seconds, q.dat)), 1e-6))
            << q.utc_seconds;
    }
}

// Knots each second of TAI around 0h UTC of 1965-07-01, where a new row raised TAI-UTC by 0.1 s,
// held at their TAI epochs: the tags are their TAI seconds, the knot at the instant of 0h UTC
// included (its UTC label is 0h of the new day, not 0.1 s later), and the step sits at that 0h.
TEST(ContinuousTimeline, TagsAreTaiSecondsAcrossARaisedStep) {
    ASSERT_TRUE(load_fixture_tables());
    const ModifiedJulianDate midnight_tai =
        *time::to_system(ModifiedJulianDate{38942, 0, TimeSystem::UTC}, TimeSystem::TAI);
    std::vector<CartesianState> states;
    for (int k = 0; k <= 4; ++k) {
        CartesianState s = knot(kLine, k, false, false);
        s.epoch = at(k - 2.0, midnight_tai);
        states.push_back(s);
    }
    const auto tl = ContinuousTimeline::build(states);
    ASSERT_TRUE(tl);
    ASSERT_EQ(tl->tags_seconds.size(), 5u);
    for (int k = 0; k <= 4; ++k) EXPECT_NEAR(tl->tags_seconds[k], k, 1e-9) << k;
    // The step: 0.1 s plus the drift of 0.001296 s a day over the 1.9 s of UTC since the anchor.
    const double step = 0.1 + 1.9 * 0.001296 / 86400.0;
    ASSERT_EQ(tl->leap_steps.size(), 1u);
    EXPECT_NEAR(tl->leap_steps[0].at_seconds, 2.0 - step, 1e-9);
    EXPECT_NEAR(tl->leap_steps[0].offset_seconds, step, 1e-9);
}

// ---- position lookup agrees with state lookup ----------------------------------------------------

// One ephemeris per lookup path: the uniform grid, the binary search and the leap-second timeline,
// with quintic, cubic and linear interpolation.
std::vector<Ephemeris> every_lookup_path() {
    return {
        ephemeris_at(kQuintic, {0, 60, 120, 180}),              // grid, quintic
        ephemeris_at(kQuintic, {0, 60, 120, 180}, true, false),  // grid, cubic
        ephemeris_at(kQuintic, {0, 45, 120, 180}, false),       // binary search, linear
        ephemeris_at(kQuintic, {0, 45, 120, 180}),              // binary search, quintic
        leap_table().ephemeris,                                 // timeline, linear
    };
}

TEST(EphemerisLookup, PositionAgreesWithStateOnEveryPath) {
    ASSERT_TRUE(load_fixture_tables());
    const std::vector<Ephemeris> ephemerides = every_lookup_path();
    for (std::size_t i = 0; i < ephemerides.size(); ++i) {
        const Ephemeris& e = ephemerides[i];
        for (double t = -30.0; t < 20000.0; t += 37.25) {
            const ModifiedJulianDate epoch = at(t, e.states[0].epoch);
            ASSERT_EQ(e.position_at_epoch(epoch), e.get_state_at_epoch(epoch)->position) << i << " at " << t;
        }
    }
}

// A lookup taken of one ephemeris gives another with the same knot epochs, grid and timeline
// exactly the state its own lookup gives, on every path (grid, binary search, timeline, the ends,
// on and between knots); an ephemeris whose knot epochs, knot count or grid differ is told apart.
TEST(EphemerisLookup, OneEphemerisLookupServesAnotherWithTheSameKnotEpochs) {
    ASSERT_TRUE(load_fixture_tables());
    // The same knot epochs along another trajectory: the values differ, the lookups may not.
    const auto twin = [](const Ephemeris& e) {
        Ephemeris out = e;
        for (CartesianState& k : out.states) {
            for (double& x : k.position.inner) x = 1.25 * x - 17.0;
            if (k.velocity) k.velocity->inner[0] += 0.5;
        }
        return out;
    };
    std::vector<Ephemeris> ephemerides = every_lookup_path();
    for (std::size_t i = 0; i < ephemerides.size(); ++i) {
        const Ephemeris& e = ephemerides[i];
        const Ephemeris other = twin(e);
        ASSERT_TRUE(other.same_lookups(e)) << i;
        for (double t = -30.0; t < 20000.0; t += 7.5) {
            const ModifiedJulianDate epoch = at(t, e.states[0].epoch);
            ASSERT_EQ(other.state_of(e.lookup(epoch), epoch), other.get_state_at_epoch(epoch)) << i << " at " << t;
            ASSERT_EQ(e.state_of(e.lookup(epoch), epoch), e.get_state_at_epoch(epoch)) << i << " at " << t;
        }
    }
    const Ephemeris& grid = ephemerides[0];
    Ephemeris shifted = grid;
    shifted.states[2].epoch = at(121.0);
    Ephemeris shorter = grid;
    shorter.states.pop_back();
    Ephemeris regridded = grid;
    regridded.uniform_grid.is_uniform = false;
    for (const Ephemeris* differs : {&shifted, &shorter, &regridded, &ephemerides[2]}) {
        EXPECT_FALSE(differs->same_lookups(grid));
        EXPECT_FALSE(grid.same_lookups(*differs));
    }
    const Ephemeris& timed = ephemerides[4];
    Ephemeris untimed = timed;
    untimed.continuous_timeline.reset();
    EXPECT_FALSE(untimed.same_lookups(timed));
    EXPECT_FALSE(timed.same_lookups(untimed));
}

// ---- tabulated rows ----------------------------------------------------------------------------

// The fixture finals.1980 covers MJD 57730..57780; its lookups serve UTC days 57731..57779.
TabulatedRows rows_every(double first_mjd_tdb, double step_days, std::size_t count) {
    TabulatedRows rows;
    for (std::size_t k = 0; k < count; ++k) {
        rows.julian_dates.push_back(first_mjd_tdb + step_days * static_cast<double>(k) + 2400000.5);
        rows.positions.push_back({1.4e8 + 10.0 * static_cast<double>(k), -2.0e7, 3.0e6});
        rows.velocities.push_back({86400.0, -172800.0, 43200.0});  // 1, -2, 0.5 km/s
    }
    return rows;
}

TEST(TabulatedRows, RowBecomesATemeKnotAtItsUtcEpoch) {
    ASSERT_TRUE(load_fixture_tables());
    const TabulatedRows rows = rows_every(57740.25, 1.0, 1);
    const auto state = ephemeris::tabulated_row_state(rows, 0);
    ASSERT_TRUE(state.ok());
    ASSERT_TRUE(*state);
    const CartesianState& s = **state;
    const ModifiedJulianDate tdb = time::from_float_days(57740.25, TimeSystem::TDB);
    EXPECT_EQ(s.epoch, *time::to_system(tdb, TimeSystem::UTC));
    EXPECT_EQ(s.reference_frame, core::ReferenceFrame::TEME);
    EXPECT_FALSE(s.acceleration);
    const auto rotated = frames::j2000::to_teme(s.epoch, rows.positions[0], frames::Vector3{1.0, -2.0, 0.5});
    EXPECT_EQ(s.position.inner, rotated->position);
    // The velocity differs from the rotated one by the drift of the TEME axes (|r| ~ 1.4e8 km:
    // about 1e-3 km/s from precession).
    EXPECT_TRUE(vectors_near(s.velocity->inner, *rotated->velocity, 1e-2));
    EXPECT_FALSE(vectors_near(s.velocity->inner, *rotated->velocity, 1e-6));
    EXPECT_EQ(ephemeris::tabulated_row_state(rows, 1).error().kind(), EphemerisReadErrorKind::InvalidRecord);
}

TEST(TabulatedRows, TemeVelocityIsTheRateOfTheTemePosition) {
    ASSERT_TRUE(load_fixture_tables());
    // A J2000 straight line r(t) = r0 + v t; its TEME position M(t) r(t) changes at the rate the
    // conversion returns. Central difference over 20 s: the truncation error of the slowly
    // turning axes is far below the tolerance; rounding of 1.4e8 km positions gives ~1e-9 km/s.
    const ModifiedJulianDate t{57750, 43'200'000'000'000, TimeSystem::UTC};
    const frames::Vector3 r0{1.4e8, -2.0e7, 3.0e6}, v{1.0, -2.0, 0.5};
    const auto teme = ephemeris::j2000_state_to_teme(t, r0, v);
    ASSERT_TRUE(teme.ok());
    auto teme_position = [&](double dt) {
        const frames::Vector3 r{r0[0] + v[0] * dt, r0[1] + v[1] * dt, r0[2] + v[2] * dt};
        return frames::j2000::to_teme(at(dt, t), r, std::nullopt)->position;
    };
    const auto plus = teme_position(10.0), minus = teme_position(-10.0);
    const frames::Vector3 rate{(plus[0] - minus[0]) / 20.0, (plus[1] - minus[1]) / 20.0, (plus[2] - minus[2]) / 20.0};
    EXPECT_TRUE(vectors_near(teme->second, rate, 1e-6));
    // At the table's edge the rotation an hour later lies past the table and takes the model's
    // pole offsets: the drift term stays (it used to be dropped there).
    const ModifiedJulianDate edge{57778, 86'000'000'000'000, TimeSystem::UTC};
    const auto at_edge = ephemeris::j2000_state_to_teme(edge, r0, v);
    ASSERT_TRUE(at_edge.ok());
    const auto later = frames::j2000::j2000_to_teme_matrix_with_model_pole(at(3600.0, edge));
    const auto earlier = frames::j2000::j2000_to_teme_matrix_at(at(-3600.0, edge));
    ASSERT_TRUE(later.ok() && earlier.ok());
    const frames::Vector3 rotated = *frames::j2000::to_teme(edge, r0, v)->velocity;
    const frames::Vector3 ahead = frames::multiply(*later, r0), behind = frames::multiply(*earlier, r0);
    frames::Vector3 expected{};
    for (int i = 0; i < 3; ++i) expected[i] = rotated[i] + (ahead[i] - behind[i]) / 7200.0;
    EXPECT_EQ(at_edge->second, expected);
    EXPECT_FALSE(ephemeris::j2000_state_to_teme(ModifiedJulianDate{57700, 0, TimeSystem::UTC}, r0, v).ok());
}

TEST(TabulatedRows, AppendRunsPastTheEndOfEarthOrientationCoverage) {
    ASSERT_TRUE(load_fixture_tables());
    // Rows every 30 minutes from MJD 57731.5 TDB: rows from 2281 on lie past UTC day 57779, where
    // the finals excerpt ends; they are converted with the model's pole offsets (the table used to end
    // there).
    const TabulatedRows rows = rows_every(57731.5, 1.0 / 48.0, 2600);
    auto first = ephemeris::tabulated_row_state(rows, 0);
    ASSERT_TRUE(first.ok() && *first);
    Ephemeris e = Ephemeris::create("sun", std::nullopt, **first, rows.size());
    const auto status = e.append_tabulated_rows(rows);
    ASSERT_TRUE(status.ok()) << status.error().display();
    ASSERT_EQ(e.states.size(), 2600u);
    EXPECT_GT(time::day_count(e.states.back().epoch), 57779.0);
    EXPECT_EQ(e.states[1500], **ephemeris::tabulated_row_state(rows, 1500));
    EXPECT_EQ(e.states[2500], **ephemeris::tabulated_row_state(rows, 2500));
    EXPECT_FALSE(e.cached_radius_bounds);
}

TEST(TabulatedRows, AppendEndsWithTheFirstErrorKeepingEarlierKnots) {
    ASSERT_TRUE(load_fixture_tables());
    TabulatedRows rows = rows_every(57740.0, 0.01, 6);
    rows.julian_dates[3] = std::numeric_limits<double>::quiet_NaN();  // day 0: before the leap-second table
    Ephemeris e = Ephemeris::create("moon", std::nullopt, *ephemeris::tabulated_row_state(rows, 0).value());
    const auto status = e.append_tabulated_rows(rows);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind(), EphemerisReadErrorKind::Time);
    EXPECT_EQ(e.states.size(), 3u);

    TabulatedRows ragged = rows_every(57740.0, 0.01, 3);
    ragged.positions.pop_back();
    EXPECT_EQ(e.append_tabulated_rows(ragged).error().kind(), EphemerisReadErrorKind::InvalidRecord);
}

}  // namespace test_elements_ephemeris
}  // namespace
}  // namespace velunor::elements
