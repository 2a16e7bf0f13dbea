// OEM <-> Ephemeris: states kept or rotated and re-dated, the interpolation degree, the
// Earth-orientation guard of ITRF work on the pool and off it, the failures, the covariance
// look-up by epoch, and an ITRF covariance beside an ITRF segment. The Earth-orientation tables
// are the excerpts of tests/data/eop (MJD 57730..57780).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "frames_fixtures.hpp"
#include "schemas/ccsds/oem.hpp"
#include "schemas/ccsds/oem_conversion.hpp"

namespace velunor::schemas::ccsds {
namespace {
namespace test_ccsds_oem_conversion {

using core::ReferenceFrame;
using elements::CartesianState;
using elements::CartesianVector;
using elements::Ephemeris;
using time::ModifiedJulianDate;
using time::TimeSystem;

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kMjd = 57754;  // 2017-01-01, inside the fixture tables

// The data directory macro is joined without a separator, so it must end in a slash. Binary mode
// keeps the line ends as they are in the file. A file that cannot be opened gives an empty string,
// and the failure shows later in the reader's error.
std::string fixture(const std::string& name) {
    std::ifstream file(std::string(VELUNOR_TEST_DATA_DIR) + "ccsds/oem/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

template <class T>
std::string failure_of(const Result<T, CcsdsError>& result) {
    return result ? std::string("(no failure)") : result.error().display();
}

class OemConversion : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The ITRF work and the change from UTC to TAI
    // below read these tables, so a test that needs them belongs on this fixture and not under
    // plain TEST.
    static void SetUpTestSuite() { ASSERT_TRUE(testing::load_fixture_tables()); }
};

// A TEME arc of `count` states a minute apart from `day`, with accelerations when asked.
Ephemeris arc(std::size_t count, bool accelerations, std::int64_t day = kMjd) {
    std::vector<CartesianState> states;
    for (std::size_t i = 0; i < count; ++i) {
        const double angle = 0.001 * static_cast<double>(i);
        CartesianState s;
        // State i lies i × 60 s into the day, with no carry into the day number: the largest arc
        // used here, 600 states, ends at 599 × 60 = 35,940 s. A count above 1440 would pass 86,400
        // s.
        s.epoch = ModifiedJulianDate{day, static_cast<std::int64_t>(i) * 60 * kSecond, TimeSystem::UTC};
        s.position = CartesianVector{{7000.0 * std::cos(angle), 7000.0 * std::sin(angle), 100.0}};
        s.velocity = CartesianVector{{-7.5 * std::sin(angle), 7.5 * std::cos(angle), 0.1}};
        if (accelerations) s.acceleration = CartesianVector{{-0.008 * std::cos(angle), -0.008 * std::sin(angle), 0}};
        s.reference_frame = ReferenceFrame::TEME;
        states.push_back(s);
    }
    // The result is dereferenced unchecked, so count must be one that from_states accepts. The
    // test that wants an ephemeris without states builds one state and clears the vector
    // afterwards.
    Ephemeris e = *Ephemeris::from_states("SAT", states);
    e.norad_id = 25544;
    return e;
}

NDMHeader header() {
    NDMHeader h;
    h.message_version = "2.0";
    h.creation_date = ModifiedJulianDate{kMjd, 0, TimeSystem::UTC};
    h.originator = "TEST";
    return h;
}

TEST_F(OemConversion, TemeInItsOwnTimeSystemKeepsEveryState) {
    const Ephemeris e = arc(4, true);
    const auto oem = OEM::from_ephemeris(e, ReferenceFrame::TEME, TimeSystem::UTC, header(), "1998-067A");
    ASSERT_TRUE(oem) << failure_of(oem);
    ASSERT_EQ(oem->segments.size(), 1u);
    const OEMSegment& segment = oem->segments[0];
    EXPECT_EQ(segment.states, e.states);
    EXPECT_EQ(segment.metadata.object_name, "SAT");
    EXPECT_EQ(segment.metadata.object_id, "1998-067A");
    EXPECT_EQ(segment.metadata.center_name, "EARTH");
    EXPECT_EQ(segment.metadata.start_time, e.states.front().epoch);
    EXPECT_EQ(segment.metadata.stop_time, e.states.back().epoch);
    // Position, velocity and acceleration at two nodes are 2 × 3 = 6 conditions, which fix a
    // polynomial of degree 5; without accelerations 2 × 2 = 4 conditions fix degree 3, as the next
    // tests expect.
    EXPECT_EQ(segment.metadata.interpolation, OEMInterpolation(InterpolationMethod::Hermite, 5));
    EXPECT_FALSE(segment.metadata.useable_start_time || segment.metadata.ref_frame_epoch);
    EXPECT_TRUE(segment.covariance_records.empty());

    const auto back = oem->to_ephemerides();
    ASSERT_TRUE(back) << failure_of(back);
    ASSERT_EQ(back->size(), 1u);
    EXPECT_EQ((*back)[0].states, e.states);
    EXPECT_EQ((*back)[0].satellite_id, "SAT");
    // The 25544 set by arc is lost on the way through the message and 99999 comes back in its
    // place. Code that needs the number must set it again after to_ephemerides.
    EXPECT_EQ((*back)[0].norad_id, 99999);
    ASSERT_TRUE((*back)[0].uniform_grid.step_seconds);
    EXPECT_NEAR(*(*back)[0].uniform_grid.step_seconds, 60.0, 1e-9);
    EXPECT_TRUE((*back)[0].uniform_grid.is_uniform);
    EXPECT_TRUE((*back)[0].cached_radius_bounds);
}

TEST_F(OemConversion, AnotherTimeSystemChangesOnlyTheEpochs) {
    const Ephemeris e = arc(3, false);
    const auto oem = OEM::from_ephemeris(e, ReferenceFrame::TEME, TimeSystem::TAI, header(), "X");
    ASSERT_TRUE(oem) << failure_of(oem);
    const OEMSegment& segment = oem->segments[0];
    // TAI - UTC is 37 s from 2017-01-01.
    for (std::size_t i = 0; i < e.states.size(); ++i) {
        // Copying the input state and replacing only its epoch lets one equality cover position,
        // velocity, frame and the unset acceleration. State 1 is expected at 60 + 37 = 97 s TAI.
        CartesianState expected = e.states[i];
        expected.epoch = ModifiedJulianDate{kMjd, (static_cast<std::int64_t>(i) * 60 + 37) * kSecond, TimeSystem::TAI};
        EXPECT_EQ(segment.states[i], expected);
    }
    EXPECT_EQ(segment.metadata.start_time, segment.states.front().epoch);
    EXPECT_EQ(segment.metadata.stop_time, segment.states.back().epoch);
    EXPECT_EQ(segment.metadata.interpolation, OEMInterpolation(InterpolationMethod::Hermite, 3));
    // Read back, a segment keeps its own time system.
    const auto back = oem->to_ephemerides();
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)[0].states[1].epoch.time_system, TimeSystem::TAI);
}

// A real change of frame drops the accelerations (degree 3) and is undone by the way back.
TEST_F(OemConversion, OtherFramesRotateAndComeBack) {
    const Ephemeris e = arc(5, true);
    for (ReferenceFrame frame : {ReferenceFrame::J2000, ReferenceFrame::GCRS, ReferenceFrame::ITRF}) {
        const auto oem = OEM::from_ephemeris(e, frame, TimeSystem::UTC, header(), "X");
        ASSERT_TRUE(oem) << failure_of(oem);
        const OEMSegment& segment = oem->segments[0];
        EXPECT_EQ(segment.metadata.interpolation, OEMInterpolation(InterpolationMethod::Hermite, 3));
        EXPECT_EQ(segment.states[0].reference_frame, frame);
        EXPECT_FALSE(segment.states[0].acceleration);
        // Without this a conversion that only relabelled the frame would pass, since doing nothing
        // in both directions also comes back to the start.
        EXPECT_GT(std::abs(segment.states[0].position.inner[0] - e.states[0].position.inner[0]), 1e-3);
        const auto back = oem->to_ephemerides();
        ASSERT_TRUE(back) << failure_of(back);
        for (std::size_t i = 0; i < e.states.size(); ++i) {
            const CartesianState& s = (*back)[0].states[i];
            EXPECT_EQ(s.reference_frame, ReferenceFrame::TEME);
            // About 1.4e-12 of the 7000 radius, and for the velocity about 1.3e-12 of 7.5: room
            // for the rounding of two rotations, not for a different Earth orientation on the way
            // back.
            EXPECT_TRUE(testing::vectors_near(s.position.inner, e.states[i].position.inner, 1e-8));
            EXPECT_TRUE(testing::vectors_near(s.velocity->inner, e.states[i].velocity->inner, 1e-11));
        }
    }
}

// Outside the finals table ITRF work fails with the Earth-orientation text, also when only one
// state of a large arc (converted on the pool) lies outside.
TEST_F(OemConversion, ItrfNeedsEarthOrientationCoverage) {
    // The text is compared whole. By its own bounds day 57730.5 is refused although the table
    // starts at 57730: the outermost days are served only at the exact ends of the table.
    const std::string outside =
        "frame transform failed: Stale or limited finals data in finals.1980 cannot support 60000. MJD must be "
        "between 57731 and 57779, or exactly 57730 or 57780.";
    Ephemeris late = arc(2, false, 60000);
    EXPECT_EQ(failure_of(OEM::from_ephemeris(late, ReferenceFrame::ITRF, TimeSystem::UTC, header(), "X")), outside);

    // 600 states are above the 512 at which the pool takes over. The altered state sits away from
    // both ends, so its error must travel from inside the pooled work back to the result.
    Ephemeris large = arc(600, false);
    large.states[450].epoch = ModifiedJulianDate{60000, 0, TimeSystem::UTC};
    const auto failed = OEM::from_ephemeris(large, ReferenceFrame::ITRF, TimeSystem::UTC, header(), "X");
    EXPECT_EQ(failure_of(failed), outside);

    // The same guard on the way back: the message is first built inside the tables, then one of
    // its ITRF states is moved outside, because from_ephemeris would refuse such a state itself.
    OEM itrf = *OEM::from_ephemeris(arc(2, false), ReferenceFrame::ITRF, TimeSystem::UTC, header(), "X");
    itrf.segments[0].states[1].epoch = ModifiedJulianDate{60000, 0, TimeSystem::UTC};
    EXPECT_EQ(failure_of(itrf.to_ephemerides()), outside);
}

// 511 states go one after another, 512 on the pool: the states agree one for one.
TEST_F(OemConversion, PoolAndSequentialPathsAgree) {
    const Ephemeris e = arc(512, false);
    Ephemeris shorter = e;
    shorter.states.pop_back();
    // TT output from UTC input into ITRF makes each state pass through both the rotation and the
    // change of time system.
    const auto parallel = OEM::from_ephemeris(e, ReferenceFrame::ITRF, TimeSystem::TT, header(), "X");
    const auto sequential = OEM::from_ephemeris(shorter, ReferenceFrame::ITRF, TimeSystem::TT, header(), "X");
    ASSERT_TRUE(parallel && sequential);
    // The 512th state has no partner in the shorter run and is dropped. The rest must be exactly
    // equal and in order, so the pool may neither reorder states nor compute them differently.
    std::vector<CartesianState> first = parallel->segments[0].states;
    first.pop_back();
    EXPECT_EQ(first, sequential->segments[0].states);
    const auto back = parallel->to_ephemerides();
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)[0].states.size(), 512u);
}

TEST_F(OemConversion, Failures) {
    Ephemeris empty = arc(1, false);
    empty.states.clear();
    // PEF is itself unsupported, as the next check shows, yet the text complains of the states:
    // emptiness is looked at before the frame.
    EXPECT_EQ(failure_of(OEM::from_ephemeris(empty, ReferenceFrame::PEF, TimeSystem::UTC, header(), "X")),
              R"(invalid value "SAT" for states: ephemeris has no states)");
    EXPECT_EQ(failure_of(OEM::from_ephemeris(arc(2, false), ReferenceFrame::PEF, TimeSystem::UTC, header(), "X")),
              R"(unsupported reference frame "PEF")");
    EXPECT_EQ(failure_of(OEM::from_ephemeris(arc(2, false), ReferenceFrame::RIC, TimeSystem::UTC, header(), "X")),
              R"(unsupported reference frame "RIC")");

    const OEM one = *OEM::from_ephemeris(arc(2, false), ReferenceFrame::TEME, TimeSystem::UTC, header(), "X");
    OEM three = one;
    three.segments = {one.segments[0], one.segments[0], one.segments[0]};
    // Segments are examined in order and the first failure is returned. "earth" passes whatever
    // its case, so "MOON" is reported although the third segment is wrong too.
    three.segments[0].metadata.center_name = "earth";
    three.segments[1].metadata.center_name = "MOON";
    three.segments[2].metadata.center_name = "";
    EXPECT_EQ(failure_of(three.to_ephemerides()), R"(unsupported center of motion "MOON" (only EARTH is supported))");
    three.segments[1].metadata.center_name = "Earth";
    three.segments[1].states.clear();
    three.segments[1].metadata.object_name = "NONE";
    EXPECT_EQ(failure_of(three.to_ephemerides()), R"(invalid value "NONE" for META_START: OEM segment has no states)");
    three.segments[1] = one.segments[0];
    EXPECT_EQ(failure_of(three.to_ephemerides()), R"(unsupported center of motion "" (only EARTH is supported))");
    three.segments[2].metadata.center_name = "EARTH";
    const auto all = three.to_ephemerides();
    ASSERT_TRUE(all) << failure_of(all);
    EXPECT_EQ(all->size(), 3u);
}

// Records at 00:00 and 01:00 TAI in one segment, 02:00 in another, and two at 03:00.
TEST_F(OemConversion, CovarianceAtEpoch) {
    auto record = [](std::int64_t hour, double marker, TimeSystem system = TimeSystem::TAI) {
        OEMCovarianceRecord r;
        r.epoch = ModifiedJulianDate{kMjd, hour * 3600 * kSecond, system};
        r.covariance.matrix = estimation::DenseMatrix::zero(6, 6);
        r.covariance.matrix(0, 0) = marker;
        return r;
    };
    OEM m = *OEM::from_ephemeris(arc(2, false), ReferenceFrame::TEME, TimeSystem::TAI, header(), "X");
    m.segments.push_back(m.segments[0]);
    // The records of the two segments interleave, so a search that stopped at the first segment
    // with a match would answer with 01:00 for a query at 02:30. At 03:00 markers 4 and 5 tie
    // across the segments.
    m.segments[0].covariance_records = {record(0, 1), record(1, 2), record(3, 4)};
    m.segments[1].covariance_records = {record(2, 3), record(3, 5)};

    // Two layers: the Result fails when the epochs cannot be compared, and the optional inside it
    // is empty when no record is early enough. Both give -1, which no marker uses, but the first
    // also records a test failure.
    auto marker_at = [&](ModifiedJulianDate query) -> double {
        const auto found = oem::covariance_at_epoch(m, query);
        EXPECT_TRUE(found) << (found ? "" : found.error());
        if (!found || !*found) return -1;
        return (*found)->covariance.matrix(0, 0);
    };
    // The expected record is the latest one at or before the query. 1800 s lies between records
    // and gives marker 1, 3600 s hits the second exactly and gives 2. 3633 s TT is 3600.816 s TAI,
    // just past it; 3563 s UTC is exactly 3600 s TAI, and one second less falls back to 1.
    const struct {
        ModifiedJulianDate query;
        double marker;
    } cases[] = {
        {{kMjd, 1800 * kSecond, TimeSystem::TAI}, 1},
        {{kMjd, 3600 * kSecond, TimeSystem::TAI}, 2},
        {{kMjd, 9000 * kSecond, TimeSystem::TAI}, 3},
        {{kMjd, 5 * 3600 * kSecond, TimeSystem::TAI}, 5},  // the later of two equal epochs
        {{kMjd - 1, 0, TimeSystem::TAI}, -1},
        // TT is TAI + 32.184 s, without any table: 00:59:40 TT is 00:59:07.816 TAI.
        {{kMjd, (3600 - 20) * kSecond, TimeSystem::TT}, 1},
        {{kMjd, (3600 + 33) * kSecond, TimeSystem::TT}, 2},
        // UTC is TAI - 37 s through the leap-second table.
        {{kMjd, (3600 - 37) * kSecond, TimeSystem::UTC}, 2},
        {{kMjd, (3600 - 38) * kSecond, TimeSystem::UTC}, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(marker_at(c.query), c.marker) << time::debug_text(c.query);

    OEM none = m;
    none.segments[0].covariance_records.clear();
    none.segments[1].covariance_records.clear();
    EXPECT_FALSE(*oem::covariance_at_epoch(none, {kMjd, 0, TimeSystem::TAI}));

    // UT1 needs the finals table, which does not reach 2024.
    OEM far = m;
    far.segments[1].covariance_records.clear();
    far.segments[0].covariance_records = {record(0, 1, TimeSystem::UT1)};
    far.segments[0].covariance_records[0].epoch.days = 60370;
    const auto failed = oem::covariance_at_epoch(far, {60370, 0, TimeSystem::UTC});
    ASSERT_FALSE(failed);
    // rfind with start 0 can match only at the beginning, so this is a prefix test. What follows
    // the colon is left free.
    EXPECT_EQ(failed.error().rfind("ModifiedJulianDate subtraction across time systems requires the EOP / leap-second "
                                   "tables to be loaded and to cover the epoch; use `difference` to recover from the "
                                   "missing-EOP case, or load the tables before subtracting mixed-system epochs: ",
                                   0),
              0u)
        << failed.error();
}

// The published CCSDS XML example's covariance (COV_REF_FRAME ITRF1997) beside an Earth ITRF
// segment: the states become a TEME ephemeris, the record stays with the message, and brought to
// TEME about the ephemeris state at its epoch it is J·P·Jᵀ, J the Jacobian of the very per-state
// conversion the ephemeris went through (oem::state_to_teme), by central differences. That
// conversion is linear in the state, so the differences are exact to rounding (1e-12 here).
TEST_F(OemConversion, ItrfCovarianceTravelsWithItsStates) {
    const auto published = OEM::from_xml(fixture("OEMExample3.xml"));
    ASSERT_TRUE(published) << failure_of(published);
    const estimation::CovarianceMatrix& p = published->segments[0].covariance_records.at(0).covariance;
    const estimation::CovarianceType itrf{static_cast<std::uint8_t>(ReferenceFrame::ITRF)};
    const estimation::CovarianceType teme{static_cast<std::uint8_t>(ReferenceFrame::TEME)};
    ASSERT_EQ(p.covariance_type, itrf);

    OEM m = *OEM::from_ephemeris(arc(3, false), ReferenceFrame::ITRF, TimeSystem::UTC, header(), "X");
    const CartesianState state = m.segments[0].states[1];
    // The record takes the epoch of the ITRF state at index 1. The ephemeris state at that index
    // keeps the epoch, so the look-up below finds the record by equality.
    m.segments[0].covariance_records.push_back(OEMCovarianceRecord{state.epoch, p});
    const auto ephemerides = m.to_ephemerides();
    ASSERT_TRUE(ephemerides) << failure_of(ephemerides);
    const CartesianState& reference = (*ephemerides)[0].states[1];
    const auto found = oem::covariance_at_epoch(m, reference.epoch);
    ASSERT_TRUE(found && *found);
    const auto in_teme = (*found)->covariance.to_type(teme, reference);
    ASSERT_TRUE(in_teme) << in_teme.error().display();

    Eigen::Matrix<double, 6, 6> j;
    for (int k = 0; k < 6; ++k) {
        // Because the map is linear the step may be large without truncation error, and a large
        // step keeps rounding small. Column 4 moves velocity component 4 % 3 = 1 by 0.001 each way
        // and divides by 0.002.
        const double h = k < 3 ? 1.0 : 1e-3;
        CartesianState plus = state;
        CartesianState minus = state;
        (k < 3 ? plus.position.inner : plus.velocity->inner)[k % 3] += h;
        (k < 3 ? minus.position.inner : minus.velocity->inner)[k % 3] -= h;
        const auto a = oem::state_to_teme(plus, ReferenceFrame::ITRF);
        const auto b = oem::state_to_teme(minus, ReferenceFrame::ITRF);
        ASSERT_TRUE(a && b);
        for (int i = 0; i < 3; ++i) {
            j(i, k) = (a->position.inner[i] - b->position.inner[i]) / (2 * h);
            // The velocity rows are needed for the position columns too: ITRF turns with the
            // Earth, so moving a position changes the velocity seen in TEME.
            j(i + 3, k) = (a->velocity->inner[i] - b->velocity->inner[i]) / (2 * h);
        }
    }
    Eigen::Matrix<double, 6, 6> published_matrix;
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 6; ++c) published_matrix(r, c) = p.matrix(r, c);
    }
    // The written type makes Eigen evaluate the product here; auto would keep an unevaluated
    // expression that refers to j and published_matrix.
    const Eigen::Matrix<double, 6, 6> expected = j * published_matrix * j.transpose();
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 6; ++c) EXPECT_NEAR(in_teme->matrix(r, c), expected(r, c), 1e-12) << r << ", " << c;
    }
}

}  // namespace test_ccsds_oem_conversion
}  // namespace
}  // namespace velunor::schemas::ccsds
