// Two-satellite separation: the Hermite segment minimum and the grid screening against straight-line
// relative motion (which the cubic Hermite reproduces exactly), the segment balls and bounds of the
// grid screening (which never change its answer), the cached states, spacing, base
// step, prologue and sample sequence, the two refinements, and the close-approach and proximity
// searches on all three paths.
//
// The real checks use element sets of the CelesTrak GP groups "oneweb" and "resource" of
// 2026-05-30 (/work/shared/data/tle/celestrak_mirror_2026-05-30): ONEWEB-0521 and ONEWEB-0631
// cross near the pole; TERRASAR-X and TANDEM-X fly in formation. Caches are the library's SGP4 at
// 60 s over 2026-05-30 UTC; the reference values come from python-sgp4 2.27 (Satrec.twoline2rv,
// sgp4 at jd 2461190.5 + t/86400) scanned at 1 s and refined by bounded Brent to 1e-5 s.
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bodies/satellite/pair_separation.hpp"
#include "elements/tle/tle.hpp"
#include "propagation/sgp4/sgp4.hpp"
#include "time/epoch_numbers.hpp"
#include "time/time_conversions.hpp"

namespace ve = velunor::elements;
namespace vt = velunor::time;
namespace vs = velunor::bodies::satellite;
using velunor::CoreError;
using velunor::CoreErrorKind;
using velunor::Err;
using velunor::Result;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kDay = 61190;  // 2026-05-30

ve::CartesianVector v3(double x, double y, double z) { return ve::CartesianVector{{x, y, z}}; }

vt::ModifiedJulianDate at(double seconds, vt::TimeSystem system = vt::TimeSystem::UTC) {
    return vt::ModifiedJulianDate::from_parts(kDay, std::llround(seconds * 1e9), system);
}

double seconds_of(const vt::ModifiedJulianDate& t) { return vt::in_seconds(vt::canonical_difference(t, at(0.0))); }

// Straight-line motion p0 + v t (km, km/s) with velocity.
ve::CartesianState linear(double t, const ve::CartesianVector& p0, const ve::CartesianVector& v) {
    ve::CartesianState s;
    s.epoch = at(t);
    s.position = v3(p0.x() + v.x() * t, p0.y() + v.y() * t, p0.z() + v.z() * t);
    s.velocity = v;
    return s;
}

ve::Ephemeris linear_cache(const std::string& id, const ve::CartesianVector& p0, const ve::CartesianVector& v,
                           double t0, double t1, double step) {
    std::vector<ve::CartesianState> states;
    for (double t = t0; t <= t1 + 1e-9; t += step) states.push_back(linear(t, p0, v));
    return *ve::Ephemeris::from_states(id, std::move(states));
}

// ---- real element sets -------------------------------------------------------------------------

struct Lines {
    const char* name;
    const char* line1;
    const char* line2;
};
constexpr Lines kOneWeb0521{"ONEWEB-0521", "1 54139U 22138AC  26150.42188308  .00000004  00000+0 -22354-4 0  9990",
                            "2 54139  87.9162 308.4944 0002051  93.2901 266.8467 13.19726195174422"};
constexpr Lines kOneWeb0631{"ONEWEB-0631", "1 55171U 23004AH  26150.49813091 -.00000028  00000+0 -10384-3 0  9997",
                            "2 55171  87.9164 338.9559 0001837 105.4320 254.7016 13.18687769167344"};
constexpr Lines kTerraSarX{"TERRASAR-X", "1 31698U 07026A   26150.34141933  .00001204  00000+0  60517-4 0  9993",
                           "2 31698  97.4458 158.3023 0001860 101.5968 258.5476 15.19152389 50515"};
constexpr Lines kTanDemX{"TANDEM-X", "1 36605U 10030A   26150.40728882  .00001236  00000+0  62040-4 0  9994",
                         "2 36605  97.4447 158.3676 0001780  81.6936 278.4501 15.19152610883942"};

// python-sgp4 2.27 references over 2026-05-30 UTC (seconds after 00:00, km).
constexpr double kCrossingTca = 21719.629370;
constexpr double kCrossingDistance = 4.150257577;
constexpr double kFormationMinimum = 0.152523465;
constexpr double kFormationMaximum = 1.813892365;

velunor::propagation::SGP4 sgp4_of(const Lines& lines) {
    auto tle = ve::TLE::from_lines(lines.line1, lines.line2, std::string(lines.name));
    EXPECT_TRUE(tle.ok());
    auto sgp4 = velunor::propagation::SGP4::create(std::move(*tle));
    EXPECT_TRUE(sgp4.ok());
    return std::move(*sgp4);
}

// The satellite's SGP4 states every `step` seconds from t0 for `count` knots.
ve::Ephemeris sgp4_cache(const Lines& lines, double t0, double step, int count) {
    auto sgp4 = sgp4_of(lines);
    std::vector<ve::CartesianState> states;
    for (int k = 0; k < count; ++k) states.push_back(sgp4.get_state_at_epoch(at(t0 + k * step)).value());
    return *ve::Ephemeris::from_states(lines.name, std::move(states));
}

// The state query of a search that must stay on the cached paths.
const auto never = [](const vt::ModifiedJulianDate&) -> Result<ve::CartesianState, CoreError> {
    ADD_FAILURE() << "a cached path must not propagate";
    return Err{CoreError::generic("propagated")};
};

}  // namespace

// ---- segment minimum and grid screening ----------------------------------------------------------

TEST(PairSeparation, HermiteSegmentMinimumFollowsStraightLineMotion) {
    // Δp(s) = (-30 + 60 s, 2, 1): closest at s = 0.5, √5 km, from any start.
    for (double s0 : {0.0, 0.2, 0.5, 0.9, 1.0}) {
        const auto m = vs::hermite_segment_minimum({-30, 2, 1}, {1, 0, 0}, {30, 2, 1}, {1, 0, 0}, 60.0, s0);
        EXPECT_NEAR(m.s, 0.5, 1e-9) << s0;
        EXPECT_NEAR(m.distance, std::sqrt(5.0), 1e-12) << s0;
    }
    // No relative motion: the start is kept.
    const auto still = vs::hermite_segment_minimum({3, 4, 0}, {0, 0, 0}, {3, 4, 0}, {0, 0, 0}, 60.0, 0.25);
    EXPECT_EQ(still.s, 0.25);
    EXPECT_EQ(still.distance, 5.0);
}

TEST(PairSeparation, GridScreeningFindsTheApproachBetweenSamples) {
    // A passes B (at rest at the origin) along x at 7 km/s with a 1.5 km miss, closest at 1000.25 s.
    std::vector<velunor::frames::Vector3> pa, va, pb, vb;
    for (int k = 0; k <= 40; ++k) {
        const double t = 60.0 * k;
        pa.push_back({7.0 * (t - 1000.25), 1.5, 0.0});
        va.push_back({7.0, 0.0, 0.0});
        pb.push_back({0.0, 0.0, 0.0});
        vb.push_back({0.0, 0.0, 0.0});
    }
    const vs::GridSampleSet a{"A", pa, va}, b{"B", pb, vb};
    const auto found = vs::grid_close_approach(a, b, 60.0, at(0.0), 2.0);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->primary_id, "A");
    EXPECT_EQ(found->secondary_id, "B");
    EXPECT_NEAR(found->distance, 1.5, 1e-9);
    EXPECT_NEAR(seconds_of(found->epoch), 1000.25, 1e-6);
    // A miss exactly equal to the threshold is reported; below it nothing is.
    EXPECT_TRUE(vs::grid_close_approach(a, b, 60.0, at(0.0), found->distance));
    EXPECT_FALSE(vs::grid_close_approach(a, b, 60.0, at(0.0), 1.49));
    // Degenerate grids give nothing.
    for (double step : {0.0, -60.0, kNaN}) EXPECT_FALSE(vs::grid_close_approach(a, b, step, at(0.0), 2.0)) << step;
    const vs::GridSampleSet one{"A", std::span(pa).first(1), va};
    EXPECT_FALSE(vs::grid_close_approach(one, b, 60.0, at(0.0), 1e9));
}

// Two circular orbits (7000 and 7003 km, 5400 s) in planes 60° apart, meeting near the x axis,
// sampled every 300 s: a strongly curved relative path over each segment.
struct CrossingOrbits {
    std::vector<velunor::frames::Vector3> pa, va, pb, vb;
};

CrossingOrbits crossing_orbits(double phase_b) {
    CrossingOrbits o;
    const double w = 2.0 * std::numbers::pi / 5400.0, tilt = std::numbers::pi / 3.0;
    for (int k = 0; k <= 60; ++k) {
        const double t = 300.0 * k, ua = w * t - 2.0, ub = w * t - 2.0 + phase_b;
        o.pa.push_back({7000.0 * std::cos(ua), 7000.0 * std::sin(ua), 0.0});
        o.va.push_back({-7000.0 * w * std::sin(ua), 7000.0 * w * std::cos(ua), 0.0});
        o.pb.push_back(
            {7003.0 * std::cos(ub), 7003.0 * std::sin(ub) * std::cos(tilt), 7003.0 * std::sin(ub) * std::sin(tilt)});
        o.vb.push_back({-7003.0 * w * std::sin(ub), 7003.0 * w * std::cos(ub) * std::cos(tilt),
                        7003.0 * w * std::cos(ub) * std::sin(tilt)});
    }
    return o;
}

TEST(PairSeparation, SegmentBallsHoldTheHermitePath) {
    const CrossingOrbits o = crossing_orbits(0.3);
    const vs::SegmentBalls balls = vs::segment_balls(o.pa, o.va, 300.0);
    ASSERT_EQ(balls.balls.size(), o.pa.size() - 1);
    EXPECT_EQ(balls.step, 300.0);
    for (std::size_t k = 0; k + 1 < o.pa.size(); ++k) {
        const vs::SegmentBall& ball = balls.balls[k];
        for (int j = 0; j <= 64; ++j) {
            const double s = j / 64.0, s2 = s * s, s3 = s2 * s;
            const double h00 = 2 * s3 - 3 * s2 + 1, h10 = 300.0 * (s3 - 2 * s2 + s), h01 = 3 * s2 - 2 * s3,
                         h11 = 300.0 * (s3 - s2);
            double d2 = 0.0;
            for (int c = 0; c < 3; ++c) {
                const double x = h00 * o.pa[k][c] + h10 * o.va[k][c] + h01 * o.pa[k + 1][c] + h11 * o.va[k + 1][c];
                const double centre = c == 0 ? ball.x : (c == 1 ? ball.y : ball.z);
                d2 += (x - centre) * (x - centre);
            }
            EXPECT_LE(std::sqrt(d2), ball.radius) << k << " " << s;
        }
        // No wider than the chord's half plus the velocity lever over a third of the step.
        EXPECT_LT(ball.radius, 0.5 * 7.5 * 300.0 + 7.5 * 100.0);
    }
    // A NaN velocity leaves its segments unbounded; a step that is not positive gives no balls.
    std::vector<velunor::frames::Vector3> v = o.va;
    v[5][1] = kNaN;
    const vs::SegmentBalls holed = vs::segment_balls(o.pa, v, 300.0);
    EXPECT_TRUE(std::isnan(holed.balls[4].radius) && std::isnan(holed.balls[5].radius));
    EXPECT_FALSE(std::isnan(holed.balls[3].radius) || std::isnan(holed.balls[6].radius));
    EXPECT_TRUE(vs::segment_balls(o.pa, o.va, 0.0).balls.empty());
    EXPECT_TRUE(vs::segment_balls(std::span(o.pa).first(1), o.va, 300.0).balls.empty());
}

TEST(PairSeparation, GridScreeningBoundsNeverChangeTheAnswer) {
    // Whatever the threshold, the screening with balls and bounds answers as an unbounded one
    // would: the record at a threshold equal to the smallest separation is the very record found
    // with an unbounded threshold, and a hair below it nothing is found.
    for (double phase : {0.0, 0.3, 1.1, 2.5}) {
        const CrossingOrbits o = crossing_orbits(phase);
        const vs::SegmentBalls ba = vs::segment_balls(o.pa, o.va, 300.0);
        const vs::SegmentBalls bb = vs::segment_balls(o.pb, o.vb, 300.0);
        const vs::GridSampleSet plain_a{"A", o.pa, o.va}, plain_b{"B", o.pb, o.vb};
        const vs::GridSampleSet a{"A", o.pa, o.va, &ba}, b{"B", o.pb, o.vb, &bb};
        const auto all = vs::grid_close_approach(plain_a, plain_b, 300.0, at(0.0), 1e12);
        ASSERT_TRUE(all) << phase;
        for (double threshold : {all->distance, 1.5 * all->distance, all->distance + 1.0}) {
            const auto with_balls = vs::grid_close_approach(a, b, 300.0, at(0.0), threshold);
            const auto without = vs::grid_close_approach(plain_a, plain_b, 300.0, at(0.0), threshold);
            ASSERT_TRUE(with_balls && without) << phase << " " << threshold;
            EXPECT_EQ(*with_balls, *all) << phase << " " << threshold;
            EXPECT_EQ(*without, *all) << phase << " " << threshold;
        }
        const double below = all->distance * (1.0 - 1e-12);
        EXPECT_FALSE(vs::grid_close_approach(a, b, 300.0, at(0.0), below)) << phase;
        // Balls of another step are not used, and the answer stands.
        const vs::SegmentBalls other = vs::segment_balls(o.pb, o.vb, 300.0005);
        const vs::GridSampleSet b_other{"B", o.pb, o.vb, &other};
        EXPECT_EQ(vs::grid_close_approach(a, b_other, 300.0, at(0.0), all->distance), all) << phase;
    }
    // Single segments curved at will, each a local minimum of the sampled separation (so always
    // minimised): bounded at their own smallest separation, they keep it.
    std::uint64_t seed = 0x9e3779b97f4a7c15ULL;
    const auto uniform = [&seed](double lo, double hi) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return lo + (hi - lo) * static_cast<double>(seed >> 11) * 0x1.0p-53;
    };
    const std::vector<velunor::frames::Vector3> rest(2, {0.0, 0.0, 0.0});
    const vs::SegmentBalls still = vs::segment_balls(rest, rest, 60.0);
    int tried = 0;
    while (tried < 2000) {
        std::vector<velunor::frames::Vector3> pa, va;
        for (int k = 0; k < 2; ++k) {
            pa.push_back({uniform(-60.0, 60.0), uniform(-60.0, 60.0), uniform(-60.0, 60.0)});
            va.push_back({uniform(-3.0, 3.0), uniform(-3.0, 3.0), uniform(-3.0, 3.0)});
        }
        const auto radial = [&](int k) { return pa[k][0] * va[k][0] + pa[k][1] * va[k][1] + pa[k][2] * va[k][2]; };
        if (!(radial(0) <= 0.0 && radial(1) >= 0.0)) continue;
        ++tried;
        const vs::SegmentBalls balls = vs::segment_balls(pa, va, 60.0);
        const vs::GridSampleSet a{"A", pa, va, &balls}, b{"B", rest, rest, &still};
        const auto all = vs::grid_close_approach(a, b, 60.0, at(0.0), 1e12);
        ASSERT_TRUE(all);
        EXPECT_EQ(vs::grid_close_approach(a, b, 60.0, at(0.0), all->distance), all) << tried;
    }
}

TEST(PairSeparation, GridScreeningReadsOnlyWhatEverySequenceHolds) {
    // B's velocities stop at sample 10 of 41: the screen pairs the first ten samples only, so the
    // approach at 1000 s (sample 16.7) lies out of reach and the closest stored pair is sample 9.
    std::vector<velunor::frames::Vector3> pa, va, pb, vb;
    for (int k = 0; k <= 40; ++k) {
        pa.push_back({7.0 * (60.0 * k - 1000.0), 1.5, 0.0});
        va.push_back({7.0, 0.0, 0.0});
        pb.push_back({0.0, 0.0, 0.0});
        if (k < 10) vb.push_back({0.0, 0.0, 0.0});
    }
    const auto found = vs::grid_close_approach({"A", pa, va}, {"B", pb, vb}, 60.0, at(0.0), 1e9);
    ASSERT_TRUE(found);
    EXPECT_NEAR(seconds_of(found->epoch), 540.0, 1e-9);
    EXPECT_NEAR(found->distance, std::hypot(7.0 * 460.0, 1.5), 1e-9);
}

TEST(PairSeparation, IdenticalSamplesMeetAtTheFirstSample) {
    const auto cache = linear_cache("A", v3(7000, 0, 0), v3(0, 7.5, 0), 0.0, 600.0, 60.0);
    const vs::PairMember a{"A", &cache}, b{"B", &cache};
    const auto direct = vs::direct_grid_close_approach(a, b, at(30.0), at(570.0), 0.0);
    ASSERT_TRUE(direct && *direct);
    EXPECT_EQ((*direct)->distance, 0.0);
    // The window runs from the grid sample at or before start.
    EXPECT_EQ((*direct)->epoch, at(0.0));
}

// ---- cached states and window helpers ----------------------------------------------------------

TEST(PairSeparation, CoverageSpacingAndBaseStep) {
    const auto cache = linear_cache("A", v3(7000, 0, 0), v3(0, 7.5, 0), 0.0, 3600.0, 2.5);  // 1441 knots
    EXPECT_TRUE(vs::cache_covers(&cache, at(0.0), at(3600.0)));
    EXPECT_FALSE(vs::cache_covers(&cache, at(0.0), at(3600.0) + vt::TimeSpan{0, 1}));
    EXPECT_FALSE(vs::cache_covers(nullptr, at(0.0), at(0.0)));
    // The estimate divides the window by the knots of the whole cache.
    EXPECT_DOUBLE_EQ(*vs::cached_spacing(&cache, at(0.0), at(3600.0)), 2.5);
    EXPECT_DOUBLE_EQ(*vs::cached_spacing(&cache, at(0.0), at(1440.0)), 1.0);
    EXPECT_FALSE(vs::cached_spacing(&cache, at(10.0), at(10.0)));
    const auto single = *ve::Ephemeris::from_states("S", {linear(5.0, v3(1, 0, 0), v3(0, 1, 0))});
    EXPECT_FALSE(vs::cached_spacing(&single, at(5.0), at(5.0)));

    struct Case {
        std::optional<double> a, b;
        double expected;
    };
    for (const Case& c : {Case{std::nullopt, std::nullopt, 600.0}, Case{2.5, std::nullopt, 2.5},
                          Case{std::nullopt, 30.0, 30.0}, Case{900.0, 700.0, 600.0}, Case{60.0, 0.25, 1.0},
                          Case{kNaN, 30.0, 30.0}, Case{kNaN, std::nullopt, 1.0}}) {
        const auto step = vs::base_scan_step(c.a, c.b);
        EXPECT_EQ(step.seconds, c.expected);
        EXPECT_EQ(step.span, vt::TimeSpan::from_seconds(c.expected));
    }
}

TEST(PairSeparation, CachedStatesAndSeparation) {
    const auto a = linear_cache("A", v3(7000, 0, 0), v3(0, 7.5, 0), 0.0, 600.0, 60.0);
    const auto b = linear_cache("B", v3(7000, 4500, 3), v3(0, 0, 0), 0.0, 600.0, 60.0);
    using velunor::frames::PerformancePriority;
    const auto p = PerformancePriority::Balanced;
    EXPECT_FALSE(vs::cached_teme_state(nullptr, p, at(0.0)));
    EXPECT_FALSE(vs::cached_teme_state(&a, p, at(-1e-9)));
    EXPECT_FALSE(vs::cached_teme_state(&a, p, at(600.0) + vt::TimeSpan{0, 1}));
    EXPECT_TRUE(vs::cached_teme_state(&a, p, at(600.0)));
    const auto s = vs::cached_pair_separation(p, &a, p, &b, at(100.0));
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->distance, std::hypot(3750.0, 3.0), 1e-9);
    EXPECT_NEAR(s->offset, 500.0, 1e-9);  // the straight lines meet 500 s later
    // Without velocities the offset is zero.
    auto bare = a;
    for (auto& knot : bare.states) knot.velocity.reset();
    EXPECT_EQ(vs::cached_pair_separation(p, &bare, p, &b, at(100.0))->offset, 0.0);
    EXPECT_FALSE(vs::range_rate(bare.states[0], b.states[0]));
    EXPECT_EQ(*vs::range_rate(a.states[0], a.states[0]), 0.0);
}

TEST(PairSeparation, PrologueAndSampleSequence) {
    struct Case {
        double threshold;
        vt::ModifiedJulianDate start, end;
        std::optional<double> refused;
    };
    const auto later = at(0.0) + vt::TimeSpan{0, 1};
    for (const Case& c : {Case{5.0, at(0.0), at(10.0), std::nullopt}, Case{0.0, at(0.0), at(0.0), std::nullopt},
                          Case{-0.0, at(0.0), at(1.0), std::nullopt}, Case{-2.5, at(0.0), at(1.0), -2.5},
                          Case{-1e-300, at(0.0), at(1.0), -1e-300}, Case{kNaN, at(0.0), at(1.0), kNaN},
                          Case{std::numeric_limits<double>::infinity(), at(0.0), at(1.0),
                               std::numeric_limits<double>::infinity()},
                          Case{5.0, later, at(0.0), -1.0}}) {
        const auto status = vs::search_prologue(c.threshold, c.start, c.end);
        ASSERT_EQ(status.ok(), !c.refused) << c.threshold;
        if (!c.refused) continue;
        EXPECT_EQ(status.error().kind(), CoreErrorKind::InvalidStepSize);
        const double value = *status.error().float_value();
        EXPECT_TRUE(std::isnan(*c.refused) ? std::isnan(value) : value == *c.refused);
    }
    EXPECT_EQ(vs::search_prologue(kNaN, at(0.0), at(1.0)).error().display(), "Integrator step size NaN is not valid");
    EXPECT_EQ(vs::search_prologue(1.0, later, at(0.0)).error().display(), "Integrator step size -1 is not valid");

    const auto collect = [](vt::ModifiedJulianDate start, vt::ModifiedJulianDate end, double step) {
        std::vector<double> out;
        vs::SampleSequence samples(start, end, vt::TimeSpan::from_seconds(step));
        while (const auto t = samples.next()) out.push_back(seconds_of(*t));
        return out;
    };
    EXPECT_EQ(collect(at(0.0), at(25.0), 10.0), (std::vector<double>{0, 10, 20, 25}));
    EXPECT_EQ(collect(at(0.0), at(20.0), 10.0), (std::vector<double>{0, 10, 20}));
    EXPECT_EQ(collect(at(7.0), at(7.0), 10.0), (std::vector<double>{7, 7}));
}

// ---- refinements -------------------------------------------------------------------------------

TEST(PairSeparation, OffsetIterationConvergesAndReportsMissingStates) {
    const auto a = linear_cache("A", v3(7000, 0, 0), v3(0, 7.5, 0), 0.0, 600.0, 60.0);
    const auto b = linear_cache("B", v3(7000, 4500, 3), v3(0, 0, 0), 0.0, 600.0, 60.0);
    const auto p = velunor::frames::PerformancePriority::Balanced;
    int calls = 0;
    const auto separation = [&](const vt::ModifiedJulianDate& t) {
        ++calls;
        return vs::cached_pair_separation(p, &a, p, &b, t);
    };
    const auto min = vs::offset_iteration(separation, at(540.0), 60.0, vs::Extremum::Minimum, "A");
    ASSERT_TRUE(min.ok());
    EXPECT_NEAR(min->offset, 60.0, 1e-6);  // clamped to the bracket end at 600 s
    EXPECT_NEAR(min->distance, 3.0, 1e-6);
    EXPECT_LE(calls, 12);

    const auto bracket = vs::offset_iteration(separation, at(610.0), 60.0, vs::Extremum::Minimum, "A");
    ASSERT_FALSE(bracket.ok());  // the bracket lies past the caches' last knot
    EXPECT_EQ(bracket.error(), CoreError::missing_satellite_state("A"));

    // Without velocities the first step has no offset: two evaluations after the start.
    auto bare = a;
    for (auto& knot : bare.states) knot.velocity.reset();
    calls = 0;
    const auto still = vs::offset_iteration(
        [&](const vt::ModifiedJulianDate& t) {
            ++calls;
            return vs::cached_pair_separation(p, &bare, p, &b, t);
        },
        at(100.0), 60.0, vs::Extremum::Maximum, "A");
    ASSERT_TRUE(still.ok());
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(still->offset, 0.0);
}

TEST(PairSeparation, TernaryRefinementEvaluatesSixtyTimesAndStopsOnFailure) {
    int calls = 0;
    const auto parabola = [&](const vt::ModifiedJulianDate& t) -> Result<double, CoreError> {
        ++calls;
        const double x = seconds_of(t) - 137.0;
        return 5.0 + x * x;
    };
    const auto min = vs::ternary_refinement(parabola, at(100.0), 100.0, 5.0 + 37.0 * 37.0, vs::Extremum::Minimum);
    ASSERT_TRUE(min.ok());
    EXPECT_EQ(calls, 60);
    EXPECT_NEAR(min->offset, 37.0, 1e-3);
    const auto peak = [&](const vt::ModifiedJulianDate& t) -> Result<double, CoreError> {
        const double x = seconds_of(t) - 137.0;
        return 5.0 - x * x;
    };
    EXPECT_NEAR(vs::ternary_refinement(peak, at(100.0), 100.0, 0.0, vs::Extremum::Maximum)->distance, 5.0, 1e-6);

    calls = 0;
    const auto failing = [&](const vt::ModifiedJulianDate&) -> Result<double, CoreError> {
        if (++calls == 7) return Err{CoreError::velocity_required()};
        return 1.0;
    };
    const auto failed = vs::ternary_refinement(failing, at(0.0), 10.0, 1.0, vs::Extremum::Minimum);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), CoreError::velocity_required());
    EXPECT_EQ(calls, 7);
}

// ---- close approach ----------------------------------------------------------------------------

TEST(PairSeparation, OffsetGridsAreNeverPairedAcrossEpochs) {
    // Equal 60 s steps, B's grid 30 s behind A's: pairing sample k with sample k would compare
    // positions half a minute apart. The direct screening declines and the cached scan finds the
    // true approach of the straight lines (1.5 km at 1000.25 s).
    const auto a = linear_cache("A", v3(-7001.75, 1.5, 0), v3(7, 0, 0), 0.0, 2400.0, 60.0);
    const auto b = linear_cache("B", v3(0, 0, 0), v3(0, 0, 0), -30.0, 2430.0, 60.0);
    const vs::PairMember ma{"A", &a}, mb{"B", &b};
    EXPECT_FALSE(vs::direct_grid_close_approach(ma, mb, at(0.0), at(2400.0), 5.0));
    const auto found = vs::close_approach(ma, never, mb, never, at(0.0), at(2400.0), 5.0);
    ASSERT_TRUE(found.ok() && *found);
    EXPECT_NEAR((*found)->distance, 1.5, 1e-6);
    EXPECT_NEAR(seconds_of((*found)->epoch), 1000.25, 1e-3);
}

TEST(PairSeparation, SamplesWithoutVelocityAreLeftOutOfTheScreening) {
    // Straight-line passes; A's knot at 960 s has lost its velocity. The segment runs on either
    // side are screened alone, so the approach at 1000.25 s inside the run from 960 s is seen only
    // through its samples and nothing is interpolated across the gap.
    auto a = linear_cache("A", v3(-7001.75, 1.5, 0), v3(7, 0, 0), 0.0, 2400.0, 60.0);
    const auto b = linear_cache("B", v3(0, 0, 0), v3(0, 0, 0), 0.0, 2400.0, 60.0);
    a.states[16].velocity.reset();
    const auto direct = vs::direct_grid_close_approach({"A", &a}, {"B", &b}, at(0.0), at(2400.0), 1e9);
    ASSERT_TRUE(direct && *direct);
    // The segment 1020-1080 s holds no approach; the closest usable sample is 1020 s.
    EXPECT_NEAR(seconds_of((*direct)->epoch), 1020.0, 1e-6);
    EXPECT_NEAR((*direct)->distance, std::hypot(7.0 * 19.75, 1.5), 1e-9);
}

TEST(PairSeparation, RealCrossingOnAllThreePaths) {
    const auto a = sgp4_cache(kOneWeb0521, 0.0, 60.0, 1441);
    const auto b = sgp4_cache(kOneWeb0631, 0.0, 60.0, 1441);
    const vs::PairMember ma{kOneWeb0521.name, &a}, mb{kOneWeb0631.name, &b};

    // Direct grid screening of the two one-day caches.
    const auto direct = vs::direct_grid_close_approach(ma, mb, at(0.0), at(86400.0), 10.0);
    ASSERT_TRUE(direct && *direct);
    EXPECT_NEAR((*direct)->distance, kCrossingDistance, 1e-3);
    EXPECT_NEAR(seconds_of((*direct)->epoch), kCrossingTca, 5e-3);
    const auto searched = vs::close_approach(ma, never, mb, never, at(0.0), at(86400.0), 10.0);
    ASSERT_TRUE(searched.ok());
    EXPECT_EQ(*searched, *direct);
    EXPECT_FALSE(*vs::close_approach(ma, never, mb, never, at(0.0), at(86400.0), 4.0));

    // Cached scan: B's grid offset by 20 s, so the samples cannot be paired.
    const auto shifted = sgp4_cache(kOneWeb0631, -20.0, 60.0, 1442);
    const vs::PairMember ms{kOneWeb0631.name, &shifted};
    EXPECT_FALSE(vs::direct_grid_close_approach(ma, ms, at(0.0), at(86400.0), 10.0));
    const auto cached = vs::close_approach(ma, never, ms, never, at(0.0), at(86400.0), 10.0);
    ASSERT_TRUE(cached.ok() && *cached);
    EXPECT_NEAR((*cached)->distance, kCrossingDistance, 1e-3);
    EXPECT_NEAR(seconds_of((*cached)->epoch), kCrossingTca, 20e-3);

    // General scan over propagated states in a window around the crossing.
    auto sa = sgp4_of(kOneWeb0521);
    auto sb = sgp4_of(kOneWeb0631);
    const auto query_a = [&](const vt::ModifiedJulianDate& t) { return sa.get_state_at_epoch(t); };
    const auto query_b = [&](const vt::ModifiedJulianDate& t) { return sb.get_state_at_epoch(t); };
    const vs::PairMember bare_a{kOneWeb0521.name}, bare_b{kOneWeb0631.name};
    const auto general = vs::close_approach(bare_a, query_a, bare_b, query_b, at(kCrossingTca - 1000.0),
                                            at(kCrossingTca + 1300.0), 10.0);
    ASSERT_TRUE(general.ok() && *general);
    EXPECT_NEAR((*general)->distance, kCrossingDistance, 1e-3);
    EXPECT_NEAR(seconds_of((*general)->epoch), kCrossingTca, 20e-3);
}

TEST(PairSeparation, GeneralScanEdgesAndFailures) {
    // Separation shrinking over the whole window: the approach is at end.
    const auto a = [](const vt::ModifiedJulianDate& t) -> Result<ve::CartesianState, CoreError> {
        return linear(seconds_of(t), v3(-1000, 1, 0), v3(1, 0, 0));
    };
    const auto b = [](const vt::ModifiedJulianDate& t) -> Result<ve::CartesianState, CoreError> {
        return linear(seconds_of(t), v3(0, 0, 0), v3(0, 0, 0));
    };
    const vs::PairMember ma{"A"}, mb{"B"};
    const auto shrinking = vs::close_approach(ma, a, mb, b, at(0.0), at(700.0), 1e6);
    ASSERT_TRUE(shrinking.ok() && *shrinking);
    EXPECT_EQ((*shrinking)->epoch, at(700.0));
    EXPECT_NEAR((*shrinking)->distance, std::hypot(300.0, 1.0), 1e-9);
    // start equal to end compares the one epoch.
    const auto single = vs::close_approach(ma, a, mb, b, at(50.0), at(50.0), 1e6);
    ASSERT_TRUE(single.ok() && *single);
    EXPECT_EQ((*single)->epoch, at(50.0));

    int calls = 0;
    const auto failing = [&](const vt::ModifiedJulianDate& t) -> Result<ve::CartesianState, CoreError> {
        if (++calls == 3) return Err{CoreError::satellite_decayed("decayed")};
        return linear(seconds_of(t), v3(0, 0, 0), v3(0, 0, 0));
    };
    const auto failed = vs::close_approach(ma, a, mb, failing, at(0.0), at(700.0), 1e6);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), CoreError::satellite_decayed("decayed"));
    // ITRF caches covering the window are not read: the general scan runs.
    auto itrf = linear_cache("A", v3(-1000, 1, 0), v3(1, 0, 0), 0.0, 700.0, 60.0);
    for (auto& knot : itrf.states) knot.reference_frame = velunor::core::ReferenceFrame::ITRF;
    EXPECT_FALSE(vs::cached_paths_eligible({"A", &itrf}, {"B", &itrf}, at(0.0), at(700.0)));
}

// ---- proximity ---------------------------------------------------------------------------------

TEST(PairSeparation, RealFormationProximity) {
    const auto a = sgp4_cache(kTerraSarX, 0.0, 60.0, 1441);
    const auto b = sgp4_cache(kTanDemX, 0.0, 60.0, 1441);
    const vs::PairMember ma{kTerraSarX.name, &a}, mb{kTanDemX.name, &b};
    const auto report = vs::proximity_report(ma, never, mb, never, at(0.0), at(86400.0), 2.0);
    ASSERT_TRUE(report.ok());
    ASSERT_EQ(report->events.size(), 1u);
    const auto& event = report->events[0];
    EXPECT_EQ(event.primary_id, kTerraSarX.name);
    EXPECT_EQ(event.secondary_id, kTanDemX.name);
    EXPECT_EQ(event.start_epoch, at(0.0));
    EXPECT_EQ(event.end_epoch, at(86400.0));
    EXPECT_NEAR(event.minimum_distance, kFormationMinimum, 1e-3);
    EXPECT_NEAR(event.maximum_distance, kFormationMaximum, 5e-3);
    EXPECT_EQ(report->distance_threshold, 2.0);
    // The pair separates by 1.81 km: a 1.8 km gate fails.
    const auto apart = vs::proximity_report(ma, never, mb, never, at(0.0), at(86400.0), 1.8);
    ASSERT_TRUE(apart.ok());
    EXPECT_TRUE(apart->events.empty());
}

TEST(PairSeparation, ProximityCatchesAPeakBetweenSamples) {
    // Distance 1 + 9 sin(π t / 100) along x from B at the origin: 1 km at both samples (0 and 100 s,
    // no cache, so the step is 600 s), 10 km at 50 s.
    const auto a = [](const vt::ModifiedJulianDate& t) -> Result<ve::CartesianState, CoreError> {
        const double s = seconds_of(t);
        ve::CartesianState state;
        state.epoch = t;
        state.position = v3(1.0 + 9.0 * std::sin(std::numbers::pi * s / 100.0), 0, 0);
        state.velocity = v3(9.0 * std::numbers::pi / 100.0 * std::cos(std::numbers::pi * s / 100.0), 0, 0);
        return state;
    };
    const auto b = [](const vt::ModifiedJulianDate& t) -> Result<ve::CartesianState, CoreError> {
        return linear(seconds_of(t), v3(0, 0, 0), v3(0, 0, 0));
    };
    const vs::PairMember ma{"A"}, mb{"B"};
    const auto gated = vs::proximity_report(ma, a, mb, b, at(0.0), at(100.0), 5.0);
    ASSERT_TRUE(gated.ok());
    EXPECT_TRUE(gated->events.empty());
    const auto wide = vs::proximity_report(ma, a, mb, b, at(0.0), at(100.0), 10.5);
    ASSERT_TRUE(wide.ok());
    ASSERT_EQ(wide->events.size(), 1u);
    EXPECT_NEAR(wide->events[0].maximum_distance, 10.0, 1e-6);
    EXPECT_NEAR(wide->events[0].minimum_distance, 1.0, 1e-12);
    // Far apart at start: no event after one sample; a refused threshold fails first.
    int calls = 0;
    const auto counted = [&](const vt::ModifiedJulianDate& t) {
        ++calls;
        return a(t);
    };
    EXPECT_TRUE(vs::proximity_report(ma, counted, mb, b, at(0.0), at(100.0), 0.5)->events.empty());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(vs::proximity_report(ma, a, mb, b, at(0.0), at(100.0), -1.0).error().kind(),
              CoreErrorKind::InvalidStepSize);
    // start equal to end: one event with equal extremes.
    const auto instant = vs::proximity_report(ma, a, mb, b, at(50.0), at(50.0), 10.5);
    ASSERT_EQ(instant->events.size(), 1u);
    EXPECT_EQ(instant->events[0].minimum_distance, instant->events[0].maximum_distance);
}
