// Relative-orbit family insertions and the crossing judgement. tests/data/rpo/family_reference.txt
// is written by scripts/gen_rpo_family_reference.py: drift closest approaches from a dense numpy
// scan and forced-motion leg velocities from scipy's minimum-norm lstsq.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "planning/rpo/axis_crossings.hpp"
#include "planning/rpo/crossing_judgement.hpp"
#include "planning/rpo/family_insertion.hpp"
#include "planning/targeting/epoch_seconds.hpp"

namespace {
namespace test_rpo_families {

using velunor::elements::CartesianVector;
using velunor::propagation::rpo::DriftParameters;
using velunor::propagation::rpo::FamilyInsertion;
using velunor::propagation::rpo::FamilyRejection;
using velunor::propagation::rpo::FMCParameters;
using velunor::propagation::rpo::judge_insertion;
using velunor::propagation::rpo::NMCParameters;
using velunor::propagation::rpo::PerchParameters;
using velunor::propagation::rpo::reachable_families;
using velunor::propagation::rpo::RelativeOrbitFamily;
using velunor::propagation::targeting::seconds_between;
using velunor::propagation::targeting::TargetingErrorKind;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;
using velunor::time::TimeSystem;
namespace windows = velunor::propagation::rpo::windows;

// Checks the insertions of four relative-orbit families and the judgement that rejects those
// touching a forbidden axis. Each insert call turns a parameter set, a mean motion and a start
// epoch into a trajectory, which the tests sample and compare with closed-form curves or with rows
// of a reference file; judge_insertion then works on finished insertions. Components are radial,
// in-track and cross-track. The v-bar is touched where the radial component is zero and the r-bar
// where the in-track one is. Stored velocities leave out the frame's rotation, so
// rotating_velocity is needed to see the motion relative to the axes.
const ModifiedJulianDate kStart{60000, 0, TimeSystem::TT};
constexpr double kN = 0.0011;
constexpr double kPi = std::numbers::pi;

// Epochs are whole nanoseconds, so the double is rounded here. Exact epoch comparisons below work
// because the expected value goes through the same rounding.
ModifiedJulianDate at(double seconds) { return velunor::time::add_span(kStart, TimeSpan::from_seconds(seconds)); }

// Position of the insertion's trajectory t seconds in (last segment that has started).
CartesianVector position(const FamilyInsertion& insertion, double t) {
    const auto bounds = insertion.trajectory.segment_boundaries();
    // There is one more boundary than segments, so the search stops at the last segment even when
    // t is at or past the end. A time exactly on an inner boundary belongs to the segment that
    // begins there.
    std::size_t segment = 0;
    while (segment + 2 < bounds.size() && !(at(t) < bounds[segment + 1])) ++segment;
    return insertion.trajectory.relative_state_at(segment, at(t))->position;
}

// The rotating-frame velocity of the insertion state (static minus omega x r).
CartesianVector rotating_velocity(const FamilyInsertion& insertion, double n) {
    const auto& s = insertion.insertion_state();
    // omega x r is (-n * y, n * x, 0), and subtracting it gives these signs. A perch at y = 5
    // stored with radial velocity -5n comes out at rest.
    return {{s.velocity->x() + n * s.position.y(), s.velocity->y() - n * s.position.x(), s.velocity->z()}};
}

// A tolerance of zero demands exact equality, and a NaN component fails at any tolerance.
void expect_vector(const CartesianVector& got, const CartesianVector& want, double tolerance) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got.inner[i], want.inner[i], tolerance) << "component " << i;
}

// Both epochs are optional and are dereferenced, so the trajectory must not be empty.
double span_of(const FamilyInsertion& insertion) {
    return seconds_between(*insertion.trajectory.end_epoch(), *insertion.trajectory.start_epoch());
}

TEST(RpoFamilies, NaturalMotionFollowsTheEllipse) {
    struct Case {
        double a, phi, b, psi, yc, revolutions;
    };
    // A plain centred ellipse, one shifted 5 km along-track and started at a quarter turn, and a
    // general one with cross-track motion over 3.5 revolutions.
    for (const Case& c : {Case{2.0, 0.0, 0.0, 0.0, 0.0, 1.0}, Case{2.0, kPi / 2, 0.0, 0.0, 5.0, 1.0},
                          Case{1.3, 0.7, 0.4, -1.2, -2.5, 3.5}}) {
        SCOPED_TRACE(c.phi);
        const NMCParameters p{c.a, c.phi, c.b, c.psi, c.yc, c.revolutions};
        const auto insertion = p.insert(kN, kStart);
        ASSERT_TRUE(insertion);
        EXPECT_EQ(insertion->family, RelativeOrbitFamily::NMC);
        EXPECT_EQ(insertion->trajectory.segment_count(), 1u);
        EXPECT_NEAR(span_of(*insertion), c.revolutions * 2.0 * kPi / kN, 1e-9);
        const double end = span_of(*insertion);
        // The step is 1/37 of the span, so the samples do not fall on quarter turns, where errors
        // in sine or cosine terms could vanish.
        for (double t = 0.0; t <= end; t += end / 37.0) {
            const double u = kN * t + c.phi;
            expect_vector(position(*insertion, t),
                          {{0.5 * c.a * std::cos(u), c.yc - c.a * std::sin(u), c.b * std::cos(kN * t + c.psi)}}, 1e-10);
        }
    }
    // a = 2: at (1, 0, 0) moving (0, -2n, 0) in the rotating frame, (0, -n, 0) as published.
    const auto centred = NMCParameters{2.0}.insert(kN, kStart);
    expect_vector(centred->insertion_state().position, {{1.0, 0.0, 0.0}}, 0.0);
    expect_vector(*centred->insertion_state().velocity, {{0.0, -kN, 0.0}}, 1e-18);
    expect_vector(rotating_velocity(*centred, kN), {{0.0, -2.0 * kN, 0.0}}, 1e-18);
    // At phase pi/2 the in-track position is 5 - 2 * sin(pi/2) = 3 and the radial one is zero up
    // to rounding, hence the small tolerance.
    const auto slid = NMCParameters{2.0, kPi / 2, 0.0, 0.0, 5.0}.insert(kN, kStart);
    expect_vector(slid->insertion_state().position, {{0.0, 3.0, 0.0}}, 1e-15);
    expect_vector(rotating_velocity(*slid, kN), {{-kN, 0.0, 0.0}}, 1e-15);
}

TEST(RpoFamilies, NaturalMotionCrossesTheAxesAtItsZeros) {
    const NMCParameters p{2.0, 0.3, 0.5, 1.1, 0.0, 2.0};
    const auto insertion = p.insert(kN, kStart);
    const double end = span_of(*insertion);
    for (std::size_t axis : {0U, 1U}) {
        SCOPED_TRACE(axis);
        std::vector<double> zeros;
        for (int k = 0;; ++k) {
            // The radial component goes as cos(nt + phase), with zeros at pi/2 + k * pi; the
            // in-track one goes as sin, with zeros at k * pi. The latter holds only because the
            // ellipse is centred (yc = 0). Solving for t can give a negative value at k = 0, which
            // is skipped: for the in-track axis it is -0.3 / kN.
            const double t = ((axis == 0 ? kPi / 2 : 0.0) + k * kPi - p.in_plane_phase) / kN;
            if (t >= end) break;
            if (t > 0.0) zeros.push_back(t);
        }
        const auto found = windows::find_axis_crossings(insertion->trajectory, axis, TimeSpan::from_seconds(60.0));
        // Two revolutions give four zeros on each axis. The sizes must match before the loop pairs
        // them by index.
        ASSERT_EQ(found.size(), zeros.size());
        for (std::size_t i = 0; i < zeros.size(); ++i) EXPECT_NEAR(seconds_between(found[i], kStart), zeros[i], 1e-3);
    }
}

TEST(RpoFamilies, DriftPassesAtItsClosestApproach) {
    for (const double x0 : {1.0, -1.0, 2.5}) {
        for (const double amplitude : {0.0, 0.5}) {
            SCOPED_TRACE(x0 + 10.0 * amplitude);
            const DriftParameters p{x0, 0.3, 10.0, amplitude};
            // A positive radial offset drifts backwards and a negative one forwards. For x0 = 1
            // the rate is -1.65e-3 km/s, so the 10 km lead closes in about 6061 s.
            const double rate = -1.5 * kN * x0;
            EXPECT_DOUBLE_EQ(p.drift_rate(kN), rate);
            const double t_ca = 10.0 / std::abs(rate);
            const auto insertion = p.insert(kN, kStart);
            ASSERT_TRUE(insertion);
            EXPECT_EQ(insertion->family, RelativeOrbitFamily::Drift);
            // The arc runs as long after closest approach as before it, which puts the pass at
            // mid-span.
            EXPECT_NEAR(span_of(*insertion), 2.0 * t_ca, 1e-9);
            // x = x0 + A cos(nt + th0), y = y0 + rate t - 2A sin(nt + th0), z = B cos(nt + th0 + pi/2).
            const double theta0 = (x0 > 0.0 ? kPi : 0.0) - kN * t_ca;
            // The start is on the side from which the drift approaches: ahead for a positive
            // offset, behind for a negative one.
            const double y0 = x0 > 0.0 ? 10.0 : -10.0;
            for (double t = 0.0; t <= 2.0 * t_ca; t += t_ca / 9.0) {
                const double u = kN * t + theta0;
                expect_vector(position(*insertion, t),
                              {{x0 + amplitude * std::cos(u), y0 + rate * t - 2.0 * amplitude * std::sin(u),
                                0.3 * std::cos(u + kPi / 2)}},
                              1e-10);
            }
            // At closest approach: on the radial axis, on the near side of the oscillation.
            const double t_round = std::round(t_ca * 1e9) / 1e9;
            // The sine and the phase-shifted cosine both vanish here, so the in-track and
            // cross-track components are zero together.
            expect_vector(position(*insertion, t_round), {{x0 > 0 ? x0 - amplitude : x0 + amplitude, 0.0, 0.0}}, 1e-9);
        }
    }
    const auto plain = DriftParameters{1.0, 0.0, 10.0, 0.0}.insert(kN, kStart);
    // Without oscillation the chaser slides along a straight line at constant radial offset, and
    // its rotating-frame velocity is the drift rate alone.
    expect_vector(plain->insertion_state().position, {{1.0, 10.0, 0.0}}, 1e-12);
    expect_vector(rotating_velocity(*plain, kN), {{0.0, -1.5 * kN, 0.0}}, 1e-18);
}

TEST(RpoFamilies, PerchHoldsOnTheVBar) {
    const PerchParameters p{TimeSpan::from_seconds(3600.0), 5.0};
    const auto insertion = p.insert(kN, kStart);
    ASSERT_TRUE(insertion);
    EXPECT_EQ(insertion->family, RelativeOrbitFamily::Perch);
    // The stored velocity is exactly -n * y; in the rotating frame this is rest, so the perch
    // holds without any impulse.
    expect_vector(*insertion->insertion_state().velocity, {{-5.0 * kN, 0.0, 0.0}}, 0.0);
    expect_vector(position(*insertion, 3600.0), {{0.0, 5.0, 0.0}}, 1e-12);
    EXPECT_EQ(*insertion->trajectory.end_epoch(), at(3600.0));
    EXPECT_TRUE(insertion->trajectory.impulse_epochs().empty());
}

// Returns the rows of the sections opened by tag, split into words. A row that starts with another
// known tag closes the section, while other rows, such as the velocity rows under fmc, belong to
// the section they follow. A file that cannot be opened gives an empty result, so callers check
// the count.
std::vector<std::vector<std::string>> reference(const std::string& tag) {
    std::ifstream in(VELUNOR_TEST_DATA_DIR "rpo/family_reference.txt");
    std::vector<std::vector<std::string>> rows;
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> row;
        for (std::string w; words >> w;) row.push_back(w);
        // A blank line has no first word, and row[0] below needs one.
        if (row.empty()) continue;
        if (row[0] == tag)
            inside = true;
        else if (row[0] == "cpa" || row[0] == "fmc" || row[0] == "hop" || row[0] == "visit")
            inside = false;
        // Header rows are kept too, because they carry the case's parameters.
        if (inside) rows.push_back(std::move(row));
    }
    return rows;
}

TEST(RpoFamilies, ClosestApproachMatchesADenseScan) {
    const auto rows = reference("cpa");
    ASSERT_EQ(rows.size(), 6u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row[1] + " " + row[4]);
        // Columns one to four are the radial offset, cross-track amplitude, insertion lead and
        // radial oscillation; column five is the expected range.
        const DriftParameters p{std::stod(row[1]), std::stod(row[2]), std::stod(row[3]), std::stod(row[4])};
        // The scan's grid limits the peer to about 1e-9 km near a graze.
        EXPECT_NEAR(p.cpa_range(), std::stod(row[5]), 1e-9);
        // The cross-track amplitude never changes the answer.
        EXPECT_NEAR((DriftParameters{p.radial_offset, 2.0, p.insertion_lead, p.radial_oscillation}.cpa_range()),
                    p.cpa_range(), 1e-9);
    }
}

TEST(RpoFamilies, ClosestApproachOfAHugeOscillationStaysBounded) {
    // A pass window of about 5e9 rad: the scan stops growing instead of sampling it at 0.05 rad.
    const double d = DriftParameters{1e-6, 0.0, 1e6, 1e3}.cpa_range();
    EXPECT_TRUE(std::isfinite(d));
    EXPECT_GE(d, 0.0);
}

TEST(RpoFamilies, ForcedMotionLegsAreMinimumNormSolutions) {
    const auto rows = reference("fmc");
    std::size_t cases = 0;
    // The index moves by one header and leg_count velocity rows at a time, so it must land on an
    // fmc header each time round.
    for (std::size_t i = 0; i < rows.size();) {
        const auto& head = rows[i];
        ASSERT_EQ(head[0], "fmc");
        const double n = std::stod(head[1]);
        FMCParameters p;
        p.range = std::stod(head[2]);
        p.arc_span = std::stod(head[3]);
        p.plane_angle = std::stod(head[4]);
        p.leg_count = std::stoull(head[5]);
        // Zero in the file stands for the natural duration, which is requested by leaving the
        // optional unset.
        if (std::stod(head[6]) > 0.0) p.duration = TimeSpan::from_seconds(std::stod(head[6]));
        SCOPED_TRACE(head[3] + " legs " + head[5]);
        const auto insertion = p.insert(n, kStart);
        ASSERT_TRUE(insertion) << insertion.error().display();
        EXPECT_EQ(insertion->family, RelativeOrbitFamily::FMC);
        const auto& vectors = insertion->trajectory.segment_vectors();
        ASSERT_EQ(vectors.size(), p.leg_count);
        // Only the inner vertices carry impulses: the insertion starts the first leg, and nothing
        // is fired on arrival at the last vertex.
        ASSERT_EQ(insertion->trajectory.impulse_epochs().size(), p.leg_count - 1);
        for (std::size_t k = 0; k < p.leg_count; ++k) {
            const auto& v = rows[i + 1 + k];
            ASSERT_EQ(v[0], "velocity");
            // Every segment starts on its vertex, at range R, moving off with the peer's velocity.
            const double theta = p.arc_span * static_cast<double>(k) / static_cast<double>(p.leg_count);
            EXPECT_NEAR(vectors[k][0], p.range * std::cos(theta), 1e-9 * p.range);
            EXPECT_NEAR(vectors[k][1], p.range * std::sin(theta) * std::cos(p.plane_angle), 1e-9 * p.range);
            EXPECT_NEAR(vectors[k][2], p.range * std::sin(theta) * std::sin(p.plane_angle), 1e-9 * p.range);
            // Elements 0 to 2 of a segment vector are the position and 3 to 5 the velocity.
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(vectors[k][3 + j], std::stod(v[1 + j]), 1e-12) << k << " " << j;
        }
        // The last leg ends on the last vertex.
        const auto last = insertion->trajectory.relative_state_at(p.leg_count - 1, *insertion->trajectory.end_epoch());
        const double theta = p.arc_span;
        EXPECT_NEAR(last->position.x(), p.range * std::cos(theta), 1e-9 * p.range);
        EXPECT_NEAR(last->position.y(), p.range * std::sin(theta) * std::cos(p.plane_angle), 1e-9 * p.range);
        i += 1 + p.leg_count;
        ++cases;
    }
    // Also guards against a missing reference file, which would leave the loop with nothing to do.
    EXPECT_EQ(cases, 4u);
}

TEST(RpoFamilies, ForcedMotionRefusals) {
    constexpr double n = 0.001;
    const double period = 2.0 * kPi / n;
    struct Case {
        double arc;
        std::uint64_t legs;
        double alpha;
        double duration;  // 0: natural
        bool solves;
    };
    // In the first case each leg lasts a full period, after which the radial position returns to
    // its start, so the opposite vertex at -2 km is out of reach. In the second each leg lasts
    // half a period and the arc stays in the orbit plane, which is solvable. The third tilts that
    // arc by pi/2: over half a period cross-track motion starting at 0 comes back to 0 whatever
    // the burn, yet the middle vertex is at 2 km. The last has quarter-period legs.
    for (const Case& c : {Case{2 * kPi, 2, 0.0, 2 * period, false}, Case{kPi, 2, 0.0, period, true},
                          Case{kPi, 2, kPi / 2, period, false}, Case{2 * kPi, 4, 0.0, 0.0, true}}) {
        SCOPED_TRACE(c.alpha + c.duration);
        FMCParameters p;
        p.range = 2.0;
        p.arc_span = c.arc;
        p.leg_count = c.legs;
        p.plane_angle = c.alpha;
        if (c.duration > 0.0) p.duration = TimeSpan::from_seconds(c.duration);
        const auto insertion = p.insert(n, kStart);
        ASSERT_EQ(static_cast<bool>(insertion), c.solves);
        if (!c.solves) {
            EXPECT_EQ(insertion.error().kind(), TargetingErrorKind::UnreachableDirections);
            // rfind with position 0 returns 0 only if the text begins with this prefix; the rest
            // of the message is left unchecked.
            EXPECT_EQ(insertion.error().display().rfind("no burn at these epochs can reach this target:", 0), 0u);
        }
    }
    // A quarter-period impulse list, each epoch rounded to the nanosecond.
    FMCParameters four;
    four.range = 2.0;
    four.leg_count = 4;
    const auto insertion = four.insert(n, kStart);
    const auto impulses = insertion->trajectory.impulse_epochs();
    ASSERT_EQ(impulses.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        // One period is about 6283.185 s here, so the burns fall near 1570.796, 3141.593 and
        // 4712.389 s. Each is rounded from the start epoch, not added to the previous rounded one.
        EXPECT_EQ(impulses[k], at(static_cast<double>(k + 1) * (2.0 * kPi / n) / 4.0));
    }
    // A natural duration below half a nanosecond.
    FMCParameters tiny;
    // An arc of 1e-13 rad at 0.001 rad/s takes 1e-10 s, which rounds to a zero span and is
    // refused.
    tiny.arc_span = 1e-13;
    const auto refused = tiny.insert(n, kStart);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "the arrival epoch must be strictly after the initial epoch; span is 0.000000e0 s");
}

TEST(RpoCrossingJudgement, ReachableFamiliesFollowThePermissions) {
    using enum RelativeOrbitFamily;
    // The arguments are the v-bar and r-bar permissions, and the order of the list is part of the
    // check. NMC swings through zero radial and a perch sits there, so both need the v-bar, but
    // either can stay clear of the r-bar. A drift can keep its radial offset while passing the
    // target, so it needs only the r-bar.
    EXPECT_EQ(reachable_families(true, true), (std::vector{NMC, FMC, Perch, Drift}));
    EXPECT_EQ(reachable_families(false, true), (std::vector{Drift}));
    EXPECT_EQ(reachable_families(true, false), (std::vector{NMC, Perch}));
    EXPECT_TRUE(reachable_families(false, false).empty());
}

TEST(RpoCrossingJudgement, InsertionsJudgedByTheirGeometry) {
    const TimeSpan minute = TimeSpan::from_seconds(60.0);
    FMCParameters circle;
    circle.range = 2.0;
    circle.leg_count = 4;
    const FamilyInsertion perch = *PerchParameters{TimeSpan::from_seconds(7200.0), 5.0}.insert(kN, kStart);
    // In-track stays between 2 and 4 km, so this ellipse crosses the v-bar but never the r-bar.
    const FamilyInsertion slid = *NMCParameters{1.0, 0.0, 0.0, 0.0, 3.0}.insert(kN, kStart);
    const FamilyInsertion centred = *NMCParameters{1.0}.insert(kN, kStart);
    // The radial component stays between 1.5 and 2.5 km, clear of the v-bar.
    const FamilyInsertion drift = *DriftParameters{2.0, 0.0, 10.0, 0.5}.insert(kN, kStart);
    // The oscillation exceeds the offset: at closest approach the radial component is 2 - 3 = -1
    // km, so this drift crosses the v-bar as well.
    const FamilyInsertion deep = *DriftParameters{2.0, 0.0, 10.0, 3.0}.insert(kN, kStart);
    const FamilyInsertion fmc = *circle.insert(kN, kStart);
    // v and r are permissions, whereas flags holds the expected violations in the same order; no
    // flags means the insertion is accepted.
    struct Case {
        const FamilyInsertion* insertion;
        bool v, r;
        TimeSpan step;
        std::optional<std::pair<bool, bool>> flags;
    };
    // A violation is reported only for a forbidden axis, so the circle that crosses both is
    // flagged for one when the other is allowed. With a step of zero or less nothing can be
    // sampled, and each forbidden axis counts as violated, even the r-bar for the slid ellipse.
    // With nothing forbidden the step does not matter, as the first case shows.
    const std::vector<Case> cases{
        {&centred, true, true, TimeSpan{}, std::nullopt},
        {&perch, false, true, minute, std::pair{true, false}},
        {&perch, true, false, minute, std::nullopt},
        {&slid, true, false, minute, std::nullopt},
        {&slid, false, false, minute, std::pair{true, false}},
        {&centred, false, false, minute, std::pair{true, true}},
        {&drift, false, false, minute, std::pair{false, true}},
        {&deep, false, false, minute, std::pair{true, true}},
        {&fmc, false, true, minute, std::pair{true, false}},
        {&fmc, true, false, minute, std::pair{false, true}},
        {&slid, true, false, TimeSpan{}, std::pair{false, true}},
        {&slid, false, true, TimeSpan{}, std::pair{true, false}},
        {&drift, false, false, TimeSpan::from_seconds(-1.0), std::pair{true, true}},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        const Case& c = cases[k];
        const auto rejection = judge_insertion(*c.insertion, c.v, c.r, c.step);
        ASSERT_EQ(rejection.has_value(), c.flags.has_value());
        if (!rejection) continue;
        EXPECT_EQ(rejection->violates_v_bar, c.flags->first);
        EXPECT_EQ(rejection->violates_r_bar, c.flags->second);
        EXPECT_EQ(rejection->family, c.insertion->family);
    }
    // A step longer than the whole trajectory samples its ends only: the slid ellipse starts at
    // x = +0.5 and ends there, so the v-bar looks clean.
    EXPECT_FALSE(judge_insertion(slid, false, true, TimeSpan::from_seconds(1e7)).has_value());
}

TEST(RpoCrossingJudgement, RejectionTexts) {
    using enum RelativeOrbitFamily;
    EXPECT_EQ((FamilyRejection{true, true, NMC}.display()),
              "NMC rejected: it crosses or occupies both the v-bar and the r-bar");
    EXPECT_EQ((FamilyRejection{true, false, Perch}.display()), "Perch rejected: it crosses or occupies the v-bar");
    EXPECT_EQ((FamilyRejection{false, true, Drift}.display()), "Drift rejected: it crosses or occupies the r-bar");
    // With both flags false there is no axis to name, and the text says so instead of blaming one.
    EXPECT_EQ((FamilyRejection{false, false, FMC}.display()),
              "FMC rejected: it was excluded without a crossing violation");
}

}  // namespace test_rpo_families
}  // namespace
