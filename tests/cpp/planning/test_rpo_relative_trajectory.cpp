// Closed-form and propagated relative trajectories and the segment sampler. The coasts and
// burn-joined trajectories are checked against tests/data/rpo/hcw_reference.txt, written by
// scripts/gen_rpo_hcw_reference.py from scipy's DOP853 integration of the HCW equations.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "elements/cartesian.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "frames/relative_frame.hpp"
#include "planning/rpo/relative_trajectory.hpp"
#include "planning/rpo/scan_epochs.hpp"

namespace {
namespace test_rpo_relative_trajectory {

using velunor::core::ReferenceFrame;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::elements::Ephemeris;
using velunor::propagation::rpo::ClosedFormTrajectory;
using velunor::propagation::rpo::RelativeBurn;
using velunor::propagation::rpo::RelativeTrajectory;
using velunor::propagation::targeting::TargetingErrorKind;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;
using velunor::time::TimeSystem;
namespace rpo = velunor::propagation::rpo;

// The fields are day, nanoseconds of the day and time system. The offsets of the reference file
// and most test epochs count from this TT midnight.
const ModifiedJulianDate kStart{60000, 0, TimeSystem::TT};

// Offsets are in seconds and may be negative or as small as 1e-9, one nanosecond, which several
// tests use to step just outside a limit. Pass another base to build epochs in its time system.
ModifiedJulianDate at(double seconds, const ModifiedJulianDate& base = kStart) {
    return velunor::time::add_span(base, TimeSpan::from_seconds(seconds));
}

// The frame can be overridden, and the velocity left out, so that the rejection test can build
// states the trajectory must refuse.
CartesianState ric(const ModifiedJulianDate& epoch, CartesianVector r, std::optional<CartesianVector> v,
                   ReferenceFrame frame = ReferenceFrame::RIC) {
    return CartesianState{epoch, r, v, std::nullopt, frame};
}

// One expected state: whole seconds after kStart, the segment to ask, then position and velocity.
// The segment is stored because a burn epoch belongs to two segments with different velocities, so
// the epoch alone does not fix the answer.
struct Sample {
    long offset = 0;
    std::size_t segment = 0;
    double s[6]{};
};
// The burns stay in the order of the file, which need not be by epoch; the third case relies on
// that.
struct PeerCase {
    std::string name;
    double n = 0.0;
    double initial[6]{};
    std::vector<RelativeBurn> burns;
    long end = 0;
    std::vector<Sample> samples;
};

// Rows are keyed by their first word, and unknown keys, blank lines included, are skipped. A
// "case" row opens a record and the later rows write into cases.back(), so it must come before
// them. A file that cannot be opened gives an empty list, which the size assertion of the first
// test catches.
std::vector<PeerCase> read_peer_cases() {
    std::ifstream in(VELUNOR_TEST_DATA_DIR "rpo/hcw_reference.txt");
    std::vector<PeerCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string key;
        row >> key;
        if (key == "case") {
            cases.emplace_back();
            row >> cases.back().name;
        } else if (key == "n") {
            row >> cases.back().n;
        } else if (key == "initial") {
            for (double& v : cases.back().initial) row >> v;
        } else if (key == "burn") {
            long t = 0;
            RelativeBurn burn;
            // A burn row holds seconds after kStart and then the three delta-v components, so the
            // epoch has to be built separately from the offset.
            row >> t >> burn.delta_v.inner[0] >> burn.delta_v.inner[1] >> burn.delta_v.inner[2];
            burn.epoch = at(static_cast<double>(t));
            cases.back().burns.push_back(burn);
        } else if (key == "end") {
            row >> cases.back().end;
        } else if (key == "sample") {
            Sample sample;
            row >> sample.offset >> sample.segment;
            for (double& v : sample.s) row >> v;
            cases.back().samples.push_back(sample);
        }
    }
    return cases;
}

// Positions are in km and velocities in km/s, so the tolerances are a micrometre and a nanometre
// per second, absolute, over the whole span of a case.
TEST(RpoClosedFormTrajectory, MatchesIntegratedHcwOverADay) {
    const auto cases = read_peer_cases();
    ASSERT_EQ(cases.size(), 3U);
    for (const PeerCase& c : cases) {
        SCOPED_TRACE(c.name);
        const double* s = c.initial;
        const auto built = ClosedFormTrajectory::polygonal(ric(kStart, {s[0], s[1], s[2]}, CartesianVector{s[3], s[4], s[5]}),
                                                           c.n, c.burns, at(static_cast<double>(c.end)));
        ASSERT_TRUE(built.ok());
        const ClosedFormTrajectory& trajectory = *built;
        EXPECT_EQ(trajectory.start_epoch(), kStart);
        EXPECT_EQ(trajectory.end_epoch(), at(static_cast<double>(c.end)));
        for (const Sample& sample : c.samples) {
            // The segment comes from the file and is not looked up from the epoch:
            // relative_state_at evaluates the segment it is told to.
            const auto state = trajectory.relative_state_at(sample.segment, at(static_cast<double>(sample.offset)));
            ASSERT_TRUE(state.has_value());
            EXPECT_EQ(state->reference_frame, ReferenceFrame::RIC);
            EXPECT_EQ(state->epoch, at(static_cast<double>(sample.offset)));
            EXPECT_FALSE(state->acceleration.has_value());
            EXPECT_NEAR(state->position.x(), sample.s[0], 1e-9) << sample.offset;
            EXPECT_NEAR(state->position.y(), sample.s[1], 1e-9) << sample.offset;
            EXPECT_NEAR(state->position.z(), sample.s[2], 1e-9) << sample.offset;
            EXPECT_NEAR(state->velocity->x(), sample.s[3], 1e-12) << sample.offset;
            EXPECT_NEAR(state->velocity->y(), sample.s[4], 1e-12) << sample.offset;
            EXPECT_NEAR(state->velocity->z(), sample.s[5], 1e-12) << sample.offset;
        }
    }
}

TEST(RpoClosedFormTrajectory, FoldsMergesAndDropsBurnsBySortedEpoch) {
    const auto cases = read_peer_cases();
    const PeerCase& c = cases.at(2);  // burns out of order, shared instant, at start and at end
    const double* s = c.initial;
    const CartesianState initial = ric(kStart, {s[0], s[1], s[2]}, CartesianVector{s[3], s[4], s[5]});
    const auto built = ClosedFormTrajectory::polygonal(initial, c.n, c.burns, at(static_cast<double>(c.end)));
    ASSERT_TRUE(built.ok());
    // Five boundaries make four segments. The burn at the start opens no segment of its own, the
    // one at the end adds no boundary, and the two that share an instant give one.
    const std::vector<ModifiedJulianDate> expected{kStart, at(7200), at(30000), at(50000), at(86400)};
    const auto boundaries = built->segment_boundaries();
    EXPECT_EQ(std::vector<ModifiedJulianDate>(boundaries.begin(), boundaries.end()), expected);
    EXPECT_EQ(built->segment_count(), 4U);
    // The impulse epochs are the interior boundaries, here 7200, 30000 and 50000 s. The burn
    // folded into the start is not among them.
    EXPECT_EQ(built->impulse_epochs().size(), 3U);
    EXPECT_EQ(built->segment_states().size(), 4U);
    // The burn at the start kicks the first segment's velocity.
    EXPECT_DOUBLE_EQ(built->segment_states()[0].velocity->x(), s[3] + 5e-5);
    // The two views differ in velocity. segment_states keeps the velocity as given in the RIC
    // state, while segment_vectors holds the rate seen in the rotating frame, so the in-track
    // entry loses n times the radial position. The 5e-5 is the in-track part of the burn at the
    // start.
    EXPECT_DOUBLE_EQ(built->segment_vectors()[0][4], s[4] - 5e-5 - c.n * s[0]);

    std::vector<RelativeBurn> sorted = c.burns;
    // The sort must be stable: burns at the shared instant keep their order, so their delta-v are
    // summed in the same order and the exact comparisons below can hold to the last bit.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const RelativeBurn& a, const RelativeBurn& b) { return a.epoch < b.epoch; });
    const auto again = ClosedFormTrajectory::polygonal(initial, c.n, sorted, at(static_cast<double>(c.end)));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->segment_states(), built->segment_states());
    EXPECT_EQ(again->segment_vectors(), built->segment_vectors());

    // Pre-burn limit and post-burn state at an interior boundary: same position, kicked velocity.
    const auto before = built->relative_state_at(0, at(7200));
    // Segment 0 ends and segment 1 starts at 7200 s, so the same epoch gives the state before or
    // after the burn depending on the index.
    const auto after = built->relative_state_at(1, at(7200));
    EXPECT_NEAR(before->position.x(), after->position.x(), 1e-12);
    // The net radial impulse at 7200 s is -3e-4 km/s; it shows up as a jump between the two
    // segments' states at one epoch.
    EXPECT_NEAR(after->velocity->x() - before->velocity->x(), -3e-4, 1e-15);
    // One past the last segment: no state; before a segment's start: extrapolated back.
    EXPECT_FALSE(built->relative_state_at(4, at(100)).has_value());
    // Segment 1 starts at 7200 s. Asked at 100 s it runs its own post-burn motion backwards, which
    // is not the path flown then, so a caller must choose the segment that holds the epoch.
    const auto back = built->relative_state_at(1, at(100));
    ASSERT_TRUE(back.has_value());
    EXPECT_NE(back->position.x(), built->relative_state_at(0, at(100))->position.x());
}

// Boundaries are merged by equal epochs as written, time system included, not by equal instants. A
// burn given in TT at a TAI start is therefore not folded into the first segment but opens a
// second one.
TEST(RpoClosedFormTrajectory, SameInstantInTwoTimeSystemsStaysTwoBoundaries) {
    const ModifiedJulianDate tai_start{60000, 0, TimeSystem::TAI};
    // TT runs 32.184 s ahead of TAI, so 32184000000 ns past midnight TT is the same instant as
    // midnight TAI.
    const ModifiedJulianDate tt_at_tai_start{60000, 32184000000, TimeSystem::TT};
    const std::vector<RelativeBurn> burns{{tt_at_tai_start, {1e-4, 0.0, 0.0}}};
    const auto built = ClosedFormTrajectory::polygonal(ric(tai_start, {1.0, 0.0, 0.0}, CartesianVector{0, 0, 0}),
                                                       0.0011, burns, at(600.0, tai_start));
    ASSERT_TRUE(built.ok());
    ASSERT_EQ(built->segment_count(), 2U);  // zero-length first segment
    EXPECT_EQ(built->segment_boundaries()[1], tt_at_tai_start);
    // The first segment keeps the unkicked velocity and the second carries the burn. No time
    // passes between them, so the position below is still exactly 1.0.
    EXPECT_EQ(built->segment_states()[0].velocity->x(), 0.0);
    EXPECT_EQ(built->segment_states()[1].velocity->x(), 1e-4);
    EXPECT_EQ(built->segment_states()[1].position.x(), 1.0);
}

// Several cases break more than one rule at once, and the error returned shows which check runs
// first: frame, then velocity, then span, then burns.
TEST(RpoClosedFormTrajectory, RejectsInCheckOrder) {
    const CartesianVector r{1.0, 2.0, 3.0};
    const CartesianVector v{0.0, 0.0, 0.0};
    const ModifiedJulianDate t1 = at(100), t2 = at(200);
    struct Case {
        CartesianState initial;
        std::vector<RelativeBurn> burns;
        ModifiedJulianDate end;
        TargetingErrorKind kind;
        std::string text;
    };
    // The first state has the wrong frame, no velocity and a zero span, and is refused for its
    // frame. Burn numbers count in epoch order, not input order: in the last case the burn at 250
    // s is listed first but reported as burn 1. The distance is to the end it oversteps, 250 - 200
    // = 50 s.
    const std::vector<Case> cases{
        {ric(kStart, r, std::nullopt, ReferenceFrame::TEME), {}, kStart, TargetingErrorKind::StateNotRic,
         "targeting requires a chief-relative state tagged RIC, got TEME"},
        {ric(kStart, r, std::nullopt), {}, kStart, TargetingErrorKind::MissingVelocity,
         "the relative-dynamics layer requires a state carrying a velocity"},
        {ric(kStart, r, v), {}, kStart, TargetingErrorKind::ArrivalNotAfterInitial,
         "the arrival epoch must be strictly after the initial epoch; span is 0.000000e0 s"},
        {ric(kStart, r, v), {{at(1e9), {}}}, at(-5), TargetingErrorKind::ArrivalNotAfterInitial,
         "the arrival epoch must be strictly after the initial epoch; span is -5.000000e0 s"},
        {ric(kStart, r, v), {{t1, {}}, {at(-1e-9), {}}}, t2, TargetingErrorKind::BurnOutsideSpan,
         "burn 0 falls 1.000000e-9 s outside the transfer span [initial, arrival]"},
        {ric(kStart, r, v), {{at(250), {}}, {t1, {}}}, t2, TargetingErrorKind::BurnOutsideSpan,
         "burn 1 falls 5.000000e1 s outside the transfer span [initial, arrival]"},
    };
    for (const Case& c : cases) {
        const auto built = ClosedFormTrajectory::polygonal(c.initial, 0.0011, c.burns, c.end);
        ASSERT_FALSE(built.ok()) << c.text;
        EXPECT_EQ(built.error().kind(), c.kind);
        EXPECT_EQ(built.error().display(), c.text);
    }
    // Burns exactly at either end of the span pass.
    EXPECT_TRUE(ClosedFormTrajectory::polygonal(ric(kStart, r, v), 0.0011,
                                                std::vector<RelativeBurn>{{kStart, {}}, {t2, {}}}, t2)
                    .ok());
}

// A trajectory over a bare boundary list, for the operations computed from the list alone.
class BoundaryList final : public RelativeTrajectory {
public:
    explicit BoundaryList(std::vector<ModifiedJulianDate> list) : list_(std::move(list)) {}
    // The span is a view of list_, so it is valid only while this object lives.
    std::span<const ModifiedJulianDate> segment_boundaries() const noexcept override { return list_; }
    // States play no part in the operations tested with this class, so it has none to give.
    std::optional<CartesianState> relative_state_at(std::size_t, const ModifiedJulianDate&) const override {
        return std::nullopt;
    }

private:
    std::vector<ModifiedJulianDate> list_;
};

// With fewer than two boundaries there is no segment. The empty list needs care, as its unsigned
// size minus one would wrap to a huge count instead of zero.
TEST(RpoRelativeTrajectory, ShortBoundaryListsDescribeNoSpan) {
    for (const auto& list : {std::vector<ModifiedJulianDate>{}, std::vector<ModifiedJulianDate>{kStart}}) {
        const BoundaryList trajectory(list);
        EXPECT_EQ(trajectory.segment_count(), 0U);
        EXPECT_FALSE(trajectory.start_epoch().has_value());
        EXPECT_FALSE(trajectory.end_epoch().has_value());
        EXPECT_TRUE(trajectory.impulse_epochs().empty());
    }
    // Two boundaries are the shortest list with a span: one segment and no interior boundary,
    // hence no impulse epoch.
    const BoundaryList two({kStart, at(60)});
    EXPECT_EQ(two.segment_count(), 1U);
    EXPECT_EQ(two.start_epoch(), kStart);
    EXPECT_EQ(two.end_epoch(), at(60));
    EXPECT_TRUE(two.impulse_epochs().empty());
}

// A circular inertial arc of radius r at a phase offset, sampled every 60 s.
Ephemeris circular_arc(double radius, double phase, double first, double last) {
    const double mu = 398600.4418;
    // Kepler's third law: a radius of 7000 km gives about 1.078e-3 rad/s, a period near 5830 s.
    const double n = std::sqrt(mu / (radius * radius * radius));
    std::vector<CartesianState> states;
    // Both ends are sampled when the span is a multiple of 60 s; adding 60.0 is exact in a double,
    // so 0 to 3600 gives 61 states with the last at 3600.
    for (double t = first; t <= last; t += 60.0) {
        const double u = phase + n * t;
        states.push_back(CartesianState{at(t),
                                        {radius * std::cos(u), radius * std::sin(u), 0.0},
                                        CartesianVector{-radius * n * std::sin(u), radius * n * std::cos(u), 0.0},
                                        std::nullopt,
                                        ReferenceFrame::J2000});
    }
    return *Ephemeris::from_states("arc", std::move(states));
}

// The chief covers 0 to 3600 s and the chaser 600 to 7200 s, so states exist from 600 to 3600 s.
// The boundaries come from the requested span of 0 to 3000 s instead and may reach outside that
// coverage.
TEST(RpoPropagatedTrajectory, DifferencesArcsInsideTheirCommonCoverage) {
    const Ephemeris chief = circular_arc(7000.0, 0.0, 0.0, 3600.0);
    const Ephemeris chaser = circular_arc(7000.0, 1e-4, 600.0, 7200.0);
    const ModifiedJulianDate t = at(1800);
    // Burns at the two ends add nothing and the repeated one counts once, which leaves t as the
    // single interior boundary.
    const std::vector<ModifiedJulianDate> burns{at(3000), kStart, t, t};
    const auto built = rpo::segment_boundaries(chief, chaser, kStart, at(3000), burns);
    ASSERT_TRUE(built.ok());
    const auto boundaries = built->segment_boundaries();
    EXPECT_EQ(std::vector<ModifiedJulianDate>(boundaries.begin(), boundaries.end()),
              (std::vector<ModifiedJulianDate>{kStart, t, at(3000)}));
    EXPECT_EQ(built->coverage_start(), at(600));
    // The coverage is that of the arcs and is not cut at the last boundary, 3000 s.
    EXPECT_EQ(built->coverage_end(), at(3600));

    const auto expected = velunor::elements::relative_to(*chaser.get_state_at_epoch(t), *chief.get_state_at_epoch(t),
                                                         velunor::frames::RelativeFrame::Rotating);
    // The arcs already contain the burns, so the segment index has no effect here: even 7, beyond
    // the two segments, gives the same state. The closed-form trajectory returns no state for such
    // an index.
    for (std::size_t segment : {0U, 1U, 7U}) {
        const auto state = built->relative_state_at(segment, t);
        ASSERT_TRUE(state.has_value());
        EXPECT_EQ(*state, *expected);
    }
    EXPECT_EQ(expected->reference_frame, ReferenceFrame::RIC);
    EXPECT_NEAR(expected->position.y(), 0.7, 1e-6);  // 7000 km x 1e-4 rad ahead in-track
    EXPECT_TRUE(built->relative_state_at(0, at(600)).has_value());
    EXPECT_TRUE(built->relative_state_at(0, at(3600)).has_value());
    // Both ends of the coverage are included, and one nanosecond outside is already refused rather
    // than extrapolated.
    EXPECT_FALSE(built->relative_state_at(0, at(600 - 1e-9)).has_value());
    EXPECT_FALSE(built->relative_state_at(0, at(3600 + 1e-9)).has_value());

    const auto empty = rpo::segment_boundaries(chief, chaser, at(3000), at(3000), {});
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().kind(), TargetingErrorKind::ArrivalNotAfterInitial);
    EXPECT_EQ(empty.error().display(), "the arrival epoch must be strictly after the initial epoch; span is 0.000000e0 s");

    // The chief ends at 3600 s and this arc starts at 4000 s. Building still succeeds; the lack of
    // common coverage shows as empty coverage ends and no state, even at epochs that one of the
    // two arcs covers.
    const Ephemeris late = circular_arc(7000.0, 0.0, 4000.0, 5000.0);
    const auto apart = rpo::segment_boundaries(chief, late, kStart, at(5000), {});
    ASSERT_TRUE(apart.ok());
    EXPECT_FALSE(apart->coverage_start().has_value());
    for (double s : {0.0, 3600.0, 4000.0, 4500.0}) EXPECT_FALSE(apart->relative_state_at(0, at(s)).has_value());
}

// The start is left out and the end is the last sample. A 150 s span at 60 s ends with a short
// step to 150, a 120 s span does not repeat its end, a 30 s span gives just its end, and a zero or
// negative span gives nothing.
TEST(RpoScanEpochs, SamplesAfterTheStartAndEndsAtTheEnd) {
    struct Case {
        double span;
        std::vector<double> offsets;
    };
    const std::vector<Case> cases{
        {120.0, {60.0, 120.0}}, {150.0, {60.0, 120.0, 150.0}}, {30.0, {30.0}}, {0.0, {}}, {-10.0, {}}};
    for (const Case& c : cases) {
        const auto scan = rpo::windows::scan_epochs(kStart, at(c.span), 60.0);
        std::vector<ModifiedJulianDate> got(scan.begin(), scan.end());
        std::vector<ModifiedJulianDate> want;
        for (double s : c.offsets) want.push_back(at(s));
        EXPECT_EQ(got, want) << c.span;
    }
    // Each sample is start + j step rounded once, never accumulated: 0.1 s steps stay exact.
    const auto fine = rpo::windows::scan_epochs(kStart, at(86400), 0.1);
    EXPECT_EQ(fine.size(), 864000U);
    // The first sample is j = 1, so index 863998 is j = 863999, or 86399.9 s. Adding 0.1, which
    // has no exact binary form, that many times would drift off the nanosecond.
    EXPECT_EQ(fine[863998], at(86399.9));
}

TEST(RpoScanEpochs, HugeCountsAreWalkedNotStored) {
    // A span of a million days at 1 ns asks for more than 2^64 samples: the count saturates and
    // the samples are still produced one at a time.
    const ModifiedJulianDate far{1060000, 0, TimeSystem::TT};
    const auto scan = rpo::windows::scan_epochs(kStart, far, 1e-9);
    // A million days hold 8.64e19 ns, more than the 1.8e19 a 64-bit count can express, so the size
    // stops at the largest value instead of wrapping.
    EXPECT_EQ(scan.size(), std::numeric_limits<std::uint64_t>::max());
    auto it = scan.begin();
    EXPECT_EQ(*it, (ModifiedJulianDate{60000, 1, TimeSystem::TT}));
    ++it;
    EXPECT_EQ(*it, (ModifiedJulianDate{60000, 2, TimeSystem::TT}));
    // The last index maps to the end by rule. Start plus that many nanoseconds would reach only
    // about 213504 days.
    EXPECT_EQ(scan[scan.size() - 1], far);
    // One day at 1 ns fits in the count, so here the size is exact.
    const auto day = rpo::windows::scan_epochs(kStart, at(86400), 1e-9);
    EXPECT_EQ(day.size(), 86400000000000ULL);
}

TEST(RpoScanEpochs, StepSecondsAndDegenerateSteps) {
    EXPECT_EQ(rpo::windows::step_seconds(TimeSpan{1, 500000000}), 86400.5);
    // NaN needs its own test, since it compares false with everything and would pass a check for a
    // step at or below zero. Infinity is positive and would pass one too.
    for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_TRUE(rpo::windows::is_degenerate_step(bad)) << bad;
    }
    EXPECT_FALSE(rpo::windows::is_degenerate_step(1e-9));
}

}  // namespace test_rpo_relative_trajectory
}  // namespace
