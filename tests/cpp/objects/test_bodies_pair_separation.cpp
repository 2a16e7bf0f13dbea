// Two-satellite separation: the Hermite segment minimum and the grid screening against straight-line
// relative motion (which the cubic Hermite reproduces exactly) and against dense sampling of curved
// segments, the segment balls and bounds of the grid screening (which never change its answer),
// the cached states, spacing, base and range-rate steps, prologue and sample sequence, the two
// refinements, and the close-approach and proximity searches on all three paths.
//
// The real checks use element sets of the CelesTrak GP groups "oneweb" and "resource" of
// 2026-05-30 (/work/shared/data/tle/celestrak_mirror_2026-05-30): ONEWEB-0521 and ONEWEB-0631
// cross near the pole, and so do ONEWEB-0012 and ONEWEB-0718 (once in the day within 10 km);
// ONEWEB-0026 / ONEWEB-0092, ONEWEB-0034 / ONEWEB-0620 and ONEWEB-0027 / ONEWEB-0304 are co-planar
// neighbours whose separation changes by metres per minute (slow, curved encounters); TERRASAR-X
// and TANDEM-X fly in formation. Caches are the library's SGP4 (within 3 mm of python-sgp4 for
// every "oneweb" set over the day) over 2026-05-30 UTC; the reference values come from
// python-sgp4 2.27 (Satrec.twoline2rv, sgp4 at jd 2461190.5 + t/86400) scanned at 1 s and refined
// by bounded Brent to 1e-5 s (1e-7 s for the ONEWEB-0012 and co-planar pairs).
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "elements/tle/tle.hpp"
#include "core/float_text.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"
#include "objects/satellite/pair_separation.hpp"
#include "propagation/sgp4/sgp4.hpp"

namespace ve = velunor::elements;
namespace vt = velunor::time;
namespace vs = velunor::bodies::satellite;
using velunor::CoreError;
using velunor::CoreErrorKind;
using velunor::Err;
using velunor::Result;

namespace {
namespace test_bodies_pair_separation {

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

constexpr Lines kOneWeb0012{"ONEWEB-0012", "1 44057U 19010A   26150.62188196  .00000034  00000+0  55930-4 0  9998",
                            "2 44057  87.9109 232.2723 0002248  90.2190 269.9198 13.16593746349256"};
constexpr Lines kOneWeb0718{"ONEWEB-0718", "1 56081U 23043AM  26150.39426780 -.00000052  00000+0 -17086-3 0  9998",
                            "2 56081  87.8996 262.7466 0001973 115.9743 244.1591 13.15550506154098"};
constexpr Lines kOneWeb0026{"ONEWEB-0026", "1 45139U 20008J   26150.61029924 -.00000314  00000+0 -92069-3 0  9997",
                            "2 45139  87.8904  24.5662 0001680  85.9936 274.1384 13.11418432308806"};
constexpr Lines kOneWeb0092{"ONEWEB-0092", "1 45437U 20020P   26150.61028505 -.00000306  00000+0 -89306-3 0  9997",
                            "2 45437  87.8911  24.5586 0002082  88.8128 271.3239 13.11955698300486"};
constexpr Lines kOneWeb0034{"ONEWEB-0034", "1 45454U 20020AG  26150.59012043 -.00000415  00000+0 -12146-2 0  9991",
                            "2 45454  87.8909  24.5678 0001775  81.4215 278.7114 13.10932296300287"};
constexpr Lines kOneWeb0620{"ONEWEB-0620", "1 55161U 23004X   26150.58995357 -.00000403  00000+0 -11726-2 0  9999",
                            "2 55161  87.8901  24.5792 0001643  90.5615 269.5701 13.11415634163528"};
constexpr Lines kOneWeb0027{"ONEWEB-0027", "1 45432U 20020J   26150.17151884 -.00000034  00000+0 -12276-3 0  9990",
                            "2 45432  87.9157   9.4392 0001659  95.0429 265.0891 13.16053364303980"};
constexpr Lines kOneWeb0304{"ONEWEB-0304", "1 49092U 21075T   26150.09552347 -.00000151  00000+0 -42200-3 0  9997",
                            "2 49092  87.9148   9.4686 0001939  89.0505 271.0848 13.17649394231198"};

// python-sgp4 2.27 references over 2026-05-30 UTC (seconds after 00:00, km).
constexpr double kCrossingTca = 21719.629370;
constexpr double kCrossingDistance = 4.150257577;
constexpr double kFormationMinimum = 0.152523465;
constexpr double kFormationMaximum = 1.813892365;
constexpr double kDayCrossingTca = 19266.584983;  // ONEWEB-0012 / ONEWEB-0718, the day's only pass within 10 km
constexpr double kDayCrossingDistance = 3.670263351;

// The smallest separation of a co-planar pair over the day.
struct SlowPair {
    Lines a, b;
    double tca, distance;
};
constexpr SlowPair kSlowPairs[] = {{kOneWeb0026, kOneWeb0092, 49383.013857, 2.371910511},
                                   {kOneWeb0034, kOneWeb0620, 12075.654487, 2.130284498},
                                   {kOneWeb0027, kOneWeb0304, 10481.165279, 6.294364056}};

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

// The separation of two sets at `t` seconds from the library's SGP4, km.
double sgp4_separation(const Lines& a, const Lines& b, double t) {
    auto pa = sgp4_of(a);
    auto pb = sgp4_of(b);
    return ve::distance(pa.get_state_at_epoch(at(t)).value().position, pb.get_state_at_epoch(at(t)).value().position);
}

// The state query of a search that must stay on the cached paths.
const auto never = [](const vt::ModifiedJulianDate&) -> Result<ve::CartesianState, CoreError> {
    ADD_FAILURE() << "a cached path must not propagate";
    return Err{CoreError::generic("propagated")};
};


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

TEST(PairSeparation, HermiteSegmentMinimumIsTheSmallestOfTheCurve) {
    // Segments curved at will (a relative velocity that may turn right round within the step, and
    // up to two interior minima): the minimum is never above the smallest of 20,001 samples of the
    // curve, and it is the curve's own value at the s returned.
    std::uint64_t seed = 0x2545f4914f6cdd1dULL;
    const auto uniform = [&seed](double lo, double hi) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return lo + (hi - lo) * static_cast<double>(seed >> 11) * 0x1.0p-53;
    };
    using velunor::frames::Vector3;
    const auto point = [](const Vector3& dp0, const Vector3& dv0, const Vector3& dp1, const Vector3& dv1, double h,
                          double s) {
        const double s2 = s * s, s3 = s2 * s;
        const double h00 = 2 * s3 - 3 * s2 + 1, h10 = h * (s3 - 2 * s2 + s), h01 = 3 * s2 - 2 * s3, h11 = h * (s3 - s2);
        double d2 = 0.0;
        for (int c = 0; c < 3; ++c) {
            const double x = h00 * dp0[c] + h10 * dv0[c] + h01 * dp1[c] + h11 * dv1[c];
            d2 += x * x;
        }
        return std::sqrt(d2);
    };
    for (int trial = 0; trial < 300; ++trial) {
        const double h = uniform(10.0, 600.0), speed = uniform(0.001, 15.0);
        Vector3 dp0, dv0, dp1, dv1;
        for (int c = 0; c < 3; ++c) {
            dp0[c] = uniform(-50.0, 50.0);
            dp1[c] = uniform(-50.0, 50.0);
            dv0[c] = uniform(-speed, speed);
            dv1[c] = uniform(-speed, speed);
        }
        double sampled = std::numeric_limits<double>::infinity();
        for (int j = 0; j <= 20000; ++j) sampled = std::min(sampled, point(dp0, dv0, dp1, dv1, h, j / 20000.0));
        const double s0 = uniform(0.0, 1.0);
        const auto m = vs::hermite_segment_minimum(dp0, dv0, dp1, dv1, h, s0);
        EXPECT_LE(m.distance, sampled + 1e-12 * (1.0 + sampled)) << trial;
        EXPECT_GE(m.s, 0.0);
        EXPECT_LE(m.s, 1.0);
        EXPECT_NEAR(m.distance, point(dp0, dv0, dp1, dv1, h, m.s), 1e-12 * (1.0 + m.distance)) << trial;
    }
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

TEST(PairSeparation, GridScreeningMinimisesEverySegmentThatCanReach) {
    // One 60-s segment whose relative velocity points away from B at both samples (opening at the
    // start, closing at the end, so no minimum shows in the end range rates) while the path sweeps
    // past B at 1 km in between: control points (-50, 1, 0), (-50.5, 1, 0), (50.5, 1, 0), (50, 1, 0).
    // Neither end can reach 2 km at its own speed within half a step; the segment must still be
    // minimised.
    const std::vector<velunor::frames::Vector3> pa{{-50.0, 1.0, 0.0}, {50.0, 1.0, 0.0}};
    const std::vector<velunor::frames::Vector3> va{{-0.025, 0.0, 0.0}, {-0.025, 0.0, 0.0}};
    const std::vector<velunor::frames::Vector3> rest(2, {0.0, 0.0, 0.0});
    const vs::SegmentBalls balls = vs::segment_balls(pa, va, 60.0), still = vs::segment_balls(rest, rest, 60.0);
    for (const bool bounded : {false, true}) {
        const vs::GridSampleSet a{"A", pa, va, bounded ? &balls : nullptr};
        const vs::GridSampleSet b{"B", rest, rest, bounded ? &still : nullptr};
        const auto found = vs::grid_close_approach(a, b, 60.0, at(0.0), 2.0);
        ASSERT_TRUE(found) << bounded;
        EXPECT_NEAR(found->distance, 1.0, 1e-12);
        EXPECT_NEAR(seconds_of(found->epoch), 30.0, 1e-6);
    }
}

TEST(PairSeparation, GridScreeningReportsSlowEncountersAtTheirMinimum) {
    // The three co-planar pairs on 300-s arrays over the day, as the catalog screens cache them.
    // Their separations change so slowly that the minimum lies far from any sample; the reported
    // epoch is where the true separation is within 1 m of its minimum, and the distance is the
    // minimum's within 1 m (the rest is the cubic interpolation over 300 s).
    const auto arrays = [](const Lines& lines) {
        auto sgp4 = sgp4_of(lines);
        std::vector<velunor::frames::Vector3> p, v;
        for (int k = 0; k <= 288; ++k) {
            const auto s = sgp4.get_state_at_epoch(at(300.0 * k)).value();
            p.push_back(s.position.inner);
            v.push_back(s.velocity->inner);
        }
        return std::pair{p, v};
    };
    for (const SlowPair& pair : kSlowPairs) {
        const auto [pa, va] = arrays(pair.a);
        const auto [pb, vb] = arrays(pair.b);
        const vs::SegmentBalls ba = vs::segment_balls(pa, va, 300.0), bb = vs::segment_balls(pb, vb, 300.0);
        const auto found = vs::grid_close_approach({pair.a.name, pa, va, &ba}, {pair.b.name, pb, vb, &bb}, 300.0,
                                                   at(0.0), 10.0);
        ASSERT_TRUE(found) << pair.a.name;
        EXPECT_NEAR(found->distance, pair.distance, 1e-3) << pair.a.name;
        EXPECT_LE(sgp4_separation(pair.a, pair.b, seconds_of(found->epoch)) - pair.distance, 1e-3) << pair.a.name;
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

TEST(PairSeparation, PeriodsAndRangeRateStep) {
    // Osculating periods with mu 398600.4415 km³/s²: a circular orbit of 7000 km, a state at rest
    // (a degenerate ellipse of semi-major axis r/2), none for an escape speed or no velocity.
    const double mu = 398600.4415, circular = std::sqrt(mu / 7000.0);
    ve::CartesianState state = linear(0.0, v3(7000, 0, 0), v3(0, circular, 0));
    EXPECT_NEAR(*vs::osculating_period(state), 2.0 * std::numbers::pi * std::sqrt(std::pow(7000.0, 3) / mu), 1e-9);
    state.velocity = v3(0, 0, 0);
    EXPECT_NEAR(*vs::osculating_period(state), 2.0 * std::numbers::pi * std::sqrt(std::pow(3500.0, 3) / mu), 1e-9);
    state.velocity = v3(0, std::sqrt(2.0) * circular * 1.001, 0);
    EXPECT_FALSE(vs::osculating_period(state));
    state.velocity.reset();
    EXPECT_FALSE(vs::osculating_period(state));

    struct Case {
        double window;
        double base;
        std::optional<double> period_a, period_b;
        double expected;
    };
    for (const Case& c : {Case{86400.0, 600.0, std::nullopt, std::nullopt, 60.0},
                          Case{86400.0, 600.0, 6560.0, 5400.0, 60.0}, Case{86400.0, 600.0, 800.0, 5400.0, 40.0},
                          Case{86400.0, 600.0, 5400.0, 600.0, 30.0}, Case{100.0, 600.0, 5400.0, 5400.0, 20.0},
                          Case{86400.0, 2.5, 5400.0, std::nullopt, 2.5}, Case{2.0, 600.0, 5400.0, 5400.0, 1.0},
                          Case{86400.0, 600.0, kNaN, std::nullopt, 60.0}}) {
        const auto step = vs::range_rate_scan_step(c.window, vs::ScanStep{c.base, vt::TimeSpan::from_seconds(c.base)},
                                                   c.period_a, c.period_b);
        EXPECT_EQ(step.seconds, c.expected) << c.window << " " << c.base;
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
    // Each refusal names what it refuses: the threshold with its value, or the window.
    struct Case {
        double threshold;
        vt::ModifiedJulianDate start, end;
        const char* refused;  // the display text, or null when accepted
    };
    const auto later = at(0.0) + vt::TimeSpan{0, 1};
    for (const Case& c : {Case{5.0, at(0.0), at(10.0), nullptr}, Case{0.0, at(0.0), at(0.0), nullptr},
                          Case{-0.0, at(0.0), at(1.0), nullptr},
                          Case{-2.5, at(0.0), at(1.0), "distance_threshold must be finite and non-negative, got -2.5"},
                          Case{kNaN, at(0.0), at(1.0), "distance_threshold must be finite and non-negative, got NaN"},
                          Case{std::numeric_limits<double>::infinity(), at(0.0), at(1.0),
                               "distance_threshold must be finite and non-negative, got inf"},
                          Case{kNaN, later, at(0.0), "distance_threshold must be finite and non-negative, got NaN"},
                          Case{5.0, later, at(0.0), "start epoch must be <= end epoch"}}) {
        const auto status = vs::search_prologue(c.threshold, c.start, c.end);
        ASSERT_EQ(status.ok(), c.refused == nullptr) << c.threshold;
        if (c.refused != nullptr) {
            EXPECT_EQ(status.error().display(), c.refused) << c.threshold;
        }
    }
    // The tiniest negative threshold is refused too, its value written out.
    EXPECT_EQ(vs::search_prologue(-1e-300, at(0.0), at(1.0)).error().display(),
              "distance_threshold must be finite and non-negative, got " + velunor::core::float_display(-1e-300));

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

TEST(PairSeparation, BracketRefinementFindsFastAndSlowExtrema) {
    // Straight lines crossing 1.5 km apart at 1000.25 s: the first step lands on the approach.
    const auto a_line = [](double t) { return linear(t, v3(-7001.75, 1.5, 0), v3(7, 0, 0)); };
    const auto b_rest = [](double t) { return linear(t, v3(0, 0, 0), v3(0, 0, 0)); };
    int calls = 0;
    const auto straight = [&](const vt::ModifiedJulianDate& t) -> Result<vs::PairSample, CoreError> {
        ++calls;
        return vs::pair_sample(a_line(seconds_of(t)), b_rest(seconds_of(t)));
    };
    const auto lower = vs::pair_sample(a_line(960.0), b_rest(960.0));
    const auto upper = vs::pair_sample(a_line(1020.0), b_rest(1020.0));
    const auto fast = vs::bracket_refinement(straight, at(960.0), 60.0, lower, upper, vs::Extremum::Minimum);
    ASSERT_TRUE(fast.ok());
    EXPECT_NEAR(fast->offset, 40.25, 1e-6);
    EXPECT_NEAR(fast->distance, 1.5, 1e-12);
    EXPECT_LE(calls, 2);

    // A slow, curved encounter on propagated states: the co-planar pairs between the 60-s samples
    // around their minima, where the linear closest-approach offset alone overshoots back and forth
    // because the relative path turns as much as it advances.
    for (const SlowPair& pair : kSlowPairs) {
        auto pa = sgp4_of(pair.a);
        auto pb = sgp4_of(pair.b);
        calls = 0;
        const auto propagated = [&](const vt::ModifiedJulianDate& t) -> Result<vs::PairSample, CoreError> {
            ++calls;
            return vs::pair_sample(pa.get_state_at_epoch(t).value(), pb.get_state_at_epoch(t).value());
        };
        const double t0 = 60.0 * std::floor(pair.tca / 60.0);
        const auto slow = vs::bracket_refinement(propagated, at(t0), 60.0, *propagated(at(t0)),
                                                 *propagated(at(t0 + 60.0)), vs::Extremum::Minimum);
        ASSERT_TRUE(slow.ok()) << pair.a.name;
        // SGP4's velocities are not exactly the derivative of its positions: at 1 m/s of relative
        // speed the range rate's root lies up to 0.08 s from the distance's minimum (6 µm apart).
        EXPECT_NEAR(t0 + slow->offset, pair.tca, 0.2) << pair.a.name;
        EXPECT_NEAR(slow->distance, pair.distance, 1e-5) << pair.a.name;
        EXPECT_LE(calls, 2 + 12) << pair.a.name;
    }

    // A maximum: distance 1 + 9 sin(π t / 100) along x, bracketed by the samples at 40 and 70 s.
    const auto wave = [](double t) {
        return linear(0.0, v3(1.0 + 9.0 * std::sin(std::numbers::pi * t / 100.0), 0, 0),
                      v3(9.0 * std::numbers::pi / 100.0 * std::cos(std::numbers::pi * t / 100.0), 0, 0));
    };
    const auto waving = [&](const vt::ModifiedJulianDate& t) -> Result<vs::PairSample, CoreError> {
        return vs::pair_sample(wave(seconds_of(t)), b_rest(0.0));
    };
    const auto peak = vs::bracket_refinement(waving, at(40.0), 30.0, vs::pair_sample(wave(40.0), b_rest(0.0)),
                                             vs::pair_sample(wave(70.0), b_rest(0.0)), vs::Extremum::Maximum);
    ASSERT_TRUE(peak.ok());
    EXPECT_NEAR(peak->offset, 10.0, 1e-4);
    EXPECT_NEAR(peak->distance, 10.0, 1e-9);
}

TEST(PairSeparation, BracketRefinementEdges) {
    const auto b_rest = [](double t) { return linear(t, v3(0, 0, 0), v3(0, 0, 0)); };
    const auto lower = vs::pair_sample(linear(960.0, v3(-7001.75, 1.5, 0), v3(7, 0, 0)), b_rest(960.0));
    const auto upper = vs::pair_sample(linear(1020.0, v3(-7001.75, 1.5, 0), v3(7, 0, 0)), b_rest(1020.0));
    int calls = 0;
    const auto failing = [&](const vt::ModifiedJulianDate&) -> Result<vs::PairSample, CoreError> {
        ++calls;
        return Err{CoreError::missing_satellite_state("A")};
    };
    // The first failure ends it, unchanged.
    const auto failed = vs::bracket_refinement(failing, at(960.0), 60.0, lower, upper, vs::Extremum::Minimum);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), CoreError::missing_satellite_state("A"));
    EXPECT_EQ(calls, 1);
    // Ends that do not bracket a root of the offset (the same sign, a zero, no velocities, an empty
    // bracket) give the lower end without sampling.
    vs::PairSample bare{5.0, std::nullopt, 0.0};
    struct Case {
        vs::PairSample lo, hi;
        double length;
    };
    calls = 0;
    for (const Case& c : {Case{lower, lower, 60.0}, Case{lower, bare, 60.0}, Case{bare, upper, 60.0},
                          Case{lower, upper, 0.0}, Case{lower, upper, -5.0}}) {
        const auto kept = vs::bracket_refinement(failing, at(960.0), c.length, c.lo, c.hi, vs::Extremum::Minimum);
        ASSERT_TRUE(kept.ok());
        EXPECT_EQ(kept->offset, 0.0);
        EXPECT_EQ(kept->distance, c.lo.distance);
    }
    EXPECT_EQ(calls, 0);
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

TEST(PairSeparation, GeneralScanFindsAnApproachOfAWholeDay) {
    // ONEWEB-0012 and ONEWEB-0718 pass 3.67 km apart once in the day, in a crossing of a few
    // seconds between two samples: found over the whole day at any threshold that admits it.
    auto sa = sgp4_of(kOneWeb0012);
    auto sb = sgp4_of(kOneWeb0718);
    int calls = 0;
    const auto query_a = [&](const vt::ModifiedJulianDate& t) {
        ++calls;
        return sa.get_state_at_epoch(t);
    };
    const auto query_b = [&](const vt::ModifiedJulianDate& t) { return sb.get_state_at_epoch(t); };
    const vs::PairMember bare_a{kOneWeb0012.name}, bare_b{kOneWeb0718.name};
    for (const double threshold : {10.0, 100.0, 1e5}) {
        calls = 0;
        const auto found = vs::close_approach(bare_a, query_a, bare_b, query_b, at(0.0), at(86400.0), threshold);
        ASSERT_TRUE(found.ok() && *found) << threshold;
        EXPECT_NEAR((*found)->distance, kDayCrossingDistance, 1e-6) << threshold;
        EXPECT_NEAR(seconds_of((*found)->epoch), kDayCrossingTca, 1e-3) << threshold;
        // One sample a minute (their periods are near 6560 s) and a few per refined bracket.
        EXPECT_GT(calls, 1441);
        EXPECT_LT(calls, 2 * 1441);
    }
    EXPECT_FALSE(*vs::close_approach(bare_a, query_a, bare_b, query_b, at(0.0), at(86400.0), 3.67));
}

TEST(PairSeparation, CachedScanReportsTheMinimumOfTheInterpolatedPath) {
    // The co-planar ONEWEB-0026 / ONEWEB-0092 cached at 60, 300 and 600 s, the second grid 20 s
    // behind the first so that the cached scan runs. Whatever the cache's step, the scan reports
    // the smallest separation of the interpolated caches (found here by a 0.25-s scan around it),
    // not a point short of it; the coarser caches' own interpolation error is theirs.
    const SlowPair& pair = kSlowPairs[0];
    for (const double step : {60.0, 300.0, 600.0}) {
        const int count = static_cast<int>(86400.0 / step) + 2;
        const auto a = sgp4_cache(pair.a, 0.0, step, count);
        const auto b = sgp4_cache(pair.b, -20.0, step, count);
        const vs::PairMember ma{pair.a.name, &a}, mb{pair.b.name, &b};
        ASSERT_FALSE(vs::direct_grid_close_approach(ma, mb, at(0.0), at(86400.0), 10.0));
        const auto found = vs::close_approach(ma, never, mb, never, at(0.0), at(86400.0), 10.0);
        ASSERT_TRUE(found.ok() && *found) << step;
        const auto p = velunor::frames::PerformancePriority::Balanced;
        double smallest = std::numeric_limits<double>::infinity();
        for (double t = pair.tca - 1200.0; t <= pair.tca + 1200.0; t += 0.25) {
            smallest = std::min(smallest, vs::cached_pair_separation(p, &a, p, &b, at(t))->distance);
        }
        EXPECT_LE((*found)->distance, smallest + 1e-7) << step;
        EXPECT_NEAR(vs::cached_pair_separation(p, &a, p, &b, (*found)->epoch)->distance, (*found)->distance, 1e-9);
    }
}

TEST(PairSeparation, ScansWithoutVelocitiesRefineTheSampledMinima) {
    // A passes B at rest along x at 7 km/s with a 1.5 km miss at 1000.25 s; no state carries a
    // velocity, so no range rate shows the approach: the local minimum of the sampled distances is
    // refined by ternary search, on propagated states and on caches alike.
    const auto bare = [](double t, const ve::CartesianVector& p0, const ve::CartesianVector& v) {
        ve::CartesianState s = linear(t, p0, v);
        s.velocity.reset();
        return s;
    };
    const auto a = [&](const vt::ModifiedJulianDate& t) -> Result<ve::CartesianState, CoreError> {
        return bare(seconds_of(t), v3(-7001.75, 1.5, 0), v3(7, 0, 0));
    };
    const auto b = [&](const vt::ModifiedJulianDate& t) -> Result<ve::CartesianState, CoreError> {
        return bare(seconds_of(t), v3(0, 0, 0), v3(0, 0, 0));
    };
    auto cache_a = linear_cache("A", v3(-7001.75, 1.5, 0), v3(7, 0, 0), 0.0, 2400.0, 60.0);
    auto cache_b = linear_cache("B", v3(0, 0, 0), v3(0, 0, 0), -30.0, 2430.0, 60.0);
    for (auto* cache : {&cache_a, &cache_b}) {
        for (auto& knot : cache->states) knot.velocity.reset();
    }
    struct Case {
        vs::PairMember a, b;
    };
    for (const Case& c : {Case{{"A"}, {"B"}}, Case{{"A", &cache_a}, {"B", &cache_b}}}) {
        const auto found = vs::close_approach(c.a, a, c.b, b, at(0.0), at(2400.0), 5.0);
        ASSERT_TRUE(found.ok() && *found) << (c.a.cache != nullptr);
        EXPECT_NEAR((*found)->distance, 1.5, 1e-6);
        EXPECT_NEAR(seconds_of((*found)->epoch), 1000.25, 1e-3);
        const auto report = vs::proximity_report(c.a, a, c.b, b, at(0.0), at(2400.0), 1e5);
        ASSERT_TRUE(report.ok() && report->events.size() == 1u);
        EXPECT_NEAR(report->events[0].minimum_distance, 1.5, 1e-6);
    }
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
    // Distance 1 + 9 sin(π t / 100) along x from B at the origin: 1 km at both ends of the window
    // (0 and 100 s), 10 km at 50 s.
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
    EXPECT_EQ(vs::proximity_report(ma, a, mb, b, at(0.0), at(100.0), -1.0).error().display(),
              "distance_threshold must be finite and non-negative, got -1");
    // start equal to end: one event with equal extremes.
    const auto instant = vs::proximity_report(ma, a, mb, b, at(50.0), at(50.0), 10.5);
    ASSERT_EQ(instant->events.size(), 1u);
    EXPECT_EQ(instant->events[0].minimum_distance, instant->events[0].maximum_distance);
}

TEST(PairSeparation, ProximityScanSamplesEveryExcursion) {
    // B at rest 7000 km from the geocentre, A oscillating 5 + 4 sin(2π t / 300) km beyond it: over
    // [0, 600] s the separation is 5 km at both ends with a range rate of one sign, and reaches
    // 9 km twice and 1 km twice in between. The scan takes its samples a minute apart (the
    // states' osculating periods are near 2000 s), so no excursion hides between two of them.
    const double w = 2.0 * std::numbers::pi / 300.0;
    const auto a = [w](const vt::ModifiedJulianDate& t) -> Result<ve::CartesianState, CoreError> {
        const double s = seconds_of(t);
        return linear(0.0, v3(7005.0 + 4.0 * std::sin(w * s), 0, 0), v3(4.0 * w * std::cos(w * s), 0, 0));
    };
    const auto b = [](const vt::ModifiedJulianDate&) -> Result<ve::CartesianState, CoreError> {
        return linear(0.0, v3(7000.0, 0, 0), v3(0, 0, 0));
    };
    const vs::PairMember ma{"A"}, mb{"B"};
    const auto gated = vs::proximity_report(ma, a, mb, b, at(0.0), at(600.0), 8.0);
    ASSERT_TRUE(gated.ok());
    EXPECT_TRUE(gated->events.empty());
    const auto wide = vs::proximity_report(ma, a, mb, b, at(0.0), at(600.0), 9.5);
    ASSERT_TRUE(wide.ok() && wide->events.size() == 1u);
    EXPECT_NEAR(wide->events[0].maximum_distance, 9.0, 1e-9);
    EXPECT_NEAR(wide->events[0].minimum_distance, 1.0, 1e-9);
    const auto nearest = vs::close_approach(ma, a, mb, b, at(0.0), at(600.0), 2.0);
    ASSERT_TRUE(nearest.ok() && *nearest);
    EXPECT_NEAR((*nearest)->distance, 1.0, 1e-9);
    EXPECT_NEAR(seconds_of((*nearest)->epoch), 225.0, 1e-3);  // the earlier of the two equal minima
}

}  // namespace test_bodies_pair_separation
}  // namespace
