// Tracklet and UCT candidate span records: the 64-bit FNV-1a hash against the published test
// vectors of Fowler, Noll and Vo, the content identifiers (the expected ids were computed with an
// independent FNV-1a written in Python), the common satellite id, the epoch extents with their
// one failure, and the span's member-set rules and text.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/fnv1a.hpp"
#include "elements/iod_common.hpp"
#include "estimation/tracklet.hpp"
#include "estimation/uct/candidate_span.hpp"
#include "frames_fixtures.hpp"

namespace velunor::estimation {
namespace {
namespace test_estimation_tracklet_records {

using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;

// Used to write an expected negative duration as minus one day plus a remainder.
constexpr std::int64_t kDay = time::kNanosPerDay;

// Sets the id, the epoch and the optional satellite id and leaves the other fields at their
// defaults, so a test varies just what it passes in.
Observation observation(std::string id, ModifiedJulianDate epoch = {57750, 0, TimeSystem::UTC},
                        std::optional<std::string> satellite = std::nullopt) {
    Observation o;
    o.id = std::move(id);
    o.topocentric_state.epoch = epoch;
    o.observed_satellite_id = std::move(satellite);
    return o;
}

TEST(Fnv1a, PublishedTestVectors) {
    // FNV-1a folds its input in byte by byte, so empty text gives back the starting value
    // unchanged.
    EXPECT_EQ(core::hex16(core::fnv1a(core::kFnv1aOffsetBasis, "")), "cbf29ce484222325");
    EXPECT_EQ(core::hex16(core::fnv1a(core::kFnv1aOffsetBasis, "a")), "af63dc4c8601ec8c");
    EXPECT_EQ(core::hex16(core::fnv1a(core::kFnv1aOffsetBasis, "foobar")), "85944171f73967e8");
    // Leading zeros are kept: 16 digits always.
    EXPECT_EQ(core::hex16(0x1f), "000000000000001f");
}

// The sensor id is hashed first, then a separator and the id of each observation in list order.
// With no observations the result is the plain hash of the sensor id, and with an empty sensor as
// well it is the offset basis.
TEST(TrackletId, ContentExamples) {
    struct Case {
        const char* sensor;
        std::vector<const char*> ids;
        const char* expected;
    };
    const Case cases[] = {
        {"", {}, "cbf29ce484222325"},
        {"abc", {}, "e71fa2190541574b"},
        {"abc", {"x"}, "63c6b02d768e860c"},
        {"S", {"o1", "o2"}, "8ede598add8aa681"},
        {"S", {"o2", "o1"}, "e87a0e927bae487f"},  // the list order enters the hash
        {"S", {""}, "0945e907b5d57dc7"},          // the separator comes before an empty id too
        {"S", {"", ""}, "9748d019f9c4d608"},
    };
    for (const Case& c : cases) {
        std::vector<Observation> observations;
        for (const char* id : c.ids) observations.push_back(observation(id));
        const Tracklet t = tracklet::make(c.sensor, observations, TrackletModality::Radar);
        EXPECT_EQ(t.id, c.expected) << c.sensor << " with " << c.ids.size() << " observations";
        EXPECT_EQ(t.sensor_id, c.sensor);
        // The observations must come back whole and in the order given, since the id depends on
        // that order.
        EXPECT_EQ(t.observations, observations);
        EXPECT_EQ(t.modality, TrackletModality::Radar);
    }
}

// Both observations are called "x" but differ in epoch, time system, satellite id and magnitude,
// and the two tracklets differ in modality. The ids must still match, so an equal tracklet id does
// not prove equal content.
TEST(TrackletId, OnlyObservationIdsEnter) {
    Observation a = observation("x", {57750, 0, TimeSystem::UTC}, "A");
    Observation b = observation("x", {60000, 5, TimeSystem::TT});
    b.visual_magnitude = 3.0;
    EXPECT_EQ(tracklet::make("abc", {a}, TrackletModality::OpticalAngles).id,
              tracklet::make("abc", {b}, TrackletModality::DopplerOnly).id);
}

// Absent ids are skipped, and those present must all agree. A disagreement gives no value, just as
// having no ids does, so a caller can't tell the two apart from this field.
TEST(TrackletSatelliteId, CommonValueOfThosePresent) {
    struct Case {
        std::vector<std::optional<std::string>> ids;
        std::optional<std::string> expected;
    };
    // The A, B, A row guards against a scan that forgets an earlier mismatch once a later id
    // matches the first again.
    const Case cases[] = {
        {{}, std::nullopt},
        {{std::nullopt, std::nullopt}, std::nullopt},
        {{"A", std::nullopt, "A"}, "A"},
        {{std::nullopt, "A"}, "A"},
        {{"A", "B"}, std::nullopt},
        {{"A", "B", "A"}, std::nullopt},
        {{"A", "a"}, std::nullopt},  // byte for byte
    };
    for (const Case& c : cases) {
        std::vector<Observation> observations;
        // Id and epoch are the same for all observations, which leaves the satellite id as the one
        // thing that can change the outcome.
        for (const auto& id : c.ids) observations.push_back(observation("o", {57750, 0, TimeSystem::UTC}, id));
        EXPECT_EQ(tracklet::make("s", observations, TrackletModality::OpticalAngles).satellite_id, c.expected);
    }
}

TEST(TrackletEpochs, FirstAndLastByPosition) {
    const Tracklet empty = tracklet::make("abc", {}, TrackletModality::OpticalAngles);
    EXPECT_FALSE(tracklet::start_epoch(empty).has_value());
    EXPECT_FALSE(tracklet::end_epoch(empty).has_value());
    // The duration has two layers: the outer result reports a failed time conversion, the inner
    // optional is empty when there are no observations. An empty tracklet is therefore a success
    // without a value, and later checks dereference twice.
    ASSERT_TRUE(tracklet::duration(empty).ok());
    EXPECT_FALSE(tracklet::duration(empty)->has_value());

    const ModifiedJulianDate t0{57750, 1'000, TimeSystem::UTC};
    const Tracklet one = tracklet::make("abc", {observation("x", t0)}, TrackletModality::OpticalAngles);
    EXPECT_EQ(tracklet::start_epoch(one), t0);
    EXPECT_EQ(tracklet::end_epoch(one), t0);
    EXPECT_EQ(**tracklet::duration(one), (TimeSpan{0, 0}));

    // Out of epoch order stays out of order; the duration is then negative, borrowed into
    // (-1 day, D - 30 s).
    const ModifiedJulianDate t1{57750, 30'000'000'000, TimeSystem::UTC};
    // The later observation is put first on purpose: start and end are read from the first and
    // last list positions, not from the smallest and largest epoch.
    const Tracklet reversed =
        tracklet::make("abc", {observation("b", t1), observation("a", t0)}, TrackletModality::OpticalAngles);
    EXPECT_EQ(tracklet::start_epoch(reversed), t1);
    EXPECT_EQ(tracklet::end_epoch(reversed), t0);
    // 1,000 ns minus 30 s is -29,999,999,000 ns. Borrowing one day leaves 86,370,000,001,000 ns,
    // so the day part carries the sign and the nanosecond part stays non-negative.
    EXPECT_EQ(**tracklet::duration(reversed), (TimeSpan{-1, kDay - 30'000'000'000 + 1'000}));
}

TEST(TrackletEpochs, MixedSystemsConvertTheFirstIntoTheLast) {
    // TT and TAI differ by 32.184 s and need no table.
    const ModifiedJulianDate tai{60000, 0, TimeSystem::TAI}, tt{60000, 42'184'000'000, TimeSystem::TT};
    const Tracklet t = tracklet::make("s", {observation("a", tai), observation("b", tt)}, TrackletModality::Radar);
    // 0 s TAI reads 32.184 s in TT, and 42.184 s minus 32.184 s leaves exactly 10 s. Subtracting
    // the raw fields without converting would give 42.184 s.
    EXPECT_EQ(**tracklet::duration(t), (TimeSpan{0, 10'000'000'000}));

    // UTC to UT1 needs the finals table, which the fixture covers only for MJD 57730..57780.
    ASSERT_TRUE(testing::load_fixture_tables());
    // Both epochs lie on MJD 60000, outside the fixture's range, so the conversion has no table
    // row to use even though the tables are loaded.
    const Tracklet uncovered = tracklet::make(
        "s", {observation("a", {60000, 0, TimeSystem::UTC}), observation("b", {60000, 0, TimeSystem::UT1})},
        TrackletModality::Radar);
    // The failure must appear in the outer result. An empty inner optional would look like a
    // tracklet without observations.
    auto failed = tracklet::duration(uncovered);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), iod::kEpochDifferenceFailure);
}

// ---- UCT candidate spans --------------------------------------------------------------------

TEST(CandidateSpan, IdOfTheSortedMemberSet) {
    const ModifiedJulianDate start{57750, 0, TimeSystem::UTC}, end{57750, 90'000'000'000, TimeSystem::UTC};
    // The same two members in both orders must give one record, because the ids are sorted before
    // they are hashed.
    auto forward = uct::candidate_span::make({"trk-a", "trk-b"}, start, end, 0.5);
    auto backward = uct::candidate_span::make({"trk-b", "trk-a"}, start, end, 0.5);
    ASSERT_TRUE(forward.ok() && backward.ok());
    EXPECT_EQ(forward->id, "uct-0b2fe982589ca384");
    // Compares whole records, so the epochs and the score must agree too, not just the id.
    EXPECT_EQ(*forward, *backward);
    EXPECT_EQ(forward->tracklet_ids, (std::vector<std::string>{"trk-a", "trk-b"}));
    // The hash follows the order it is given: only `make` sorts.
    EXPECT_EQ(uct::candidate_span::span_id(std::vector<std::string>{"trk-b", "trk-a"}), "uct-35f533fe288b2a54");
    // The separator comes before the first id too.
    EXPECT_EQ(uct::candidate_span::span_id(std::vector<std::string>{"T1"}), "uct-90366218d3f26a6d");
    // Ascending byte order: upper case before lower case, a prefix before its extensions.
    auto ordered = uct::candidate_span::make({"b", "a1", "a", "B"}, start, end, 0.0);
    // "B" is byte 0x42 and "a" is 0x61, so a locale-aware or case-blind sort would give another
    // order, and with it another id for the same members.
    EXPECT_EQ(ordered->tracklet_ids, (std::vector<std::string>{"B", "a", "a1", "b"}));
    EXPECT_EQ(ordered->size(), 4u);
}

TEST(CandidateSpan, RepeatedMemberIsRefused) {
    // The two copies of "x" are not neighbours in the input, so comparing adjacent ids before
    // sorting would miss them. The epochs are left at their defaults because the refusal does not
    // depend on them.
    auto repeated = uct::candidate_span::make({"x", "y", "x"}, {}, {}, 0.5);
    ASSERT_FALSE(repeated.ok());
    EXPECT_EQ(repeated.error(), "candidate span member tracklet ids must be unique");
}

TEST(CandidateSpan, SpanOfOneTracklet) {
    const ModifiedJulianDate t0{57750, 0, TimeSystem::UTC}, t1{57750, 120'000'000'000, TimeSystem::UTC};
    const Tracklet member =
        tracklet::make("abc", {observation("a", t0), observation("b", t1)}, TrackletModality::OpticalAngles);
    // The start and end epochs are optionals. Dereferencing them is valid here because the member
    // has two observations; an empty tracklet has neither.
    auto span = uct::candidate_span::make({member.id}, *tracklet::start_epoch(member), *tracklet::end_epoch(member),
                                          1.0);
    ASSERT_TRUE(span.ok());
    EXPECT_EQ(span->size(), 1u);
    EXPECT_EQ(span->tracklet_ids, std::vector<std::string>{member.id});
    // A span holds both epochs directly, so its duration has one layer to unwrap where the
    // tracklet's has two. Both must come to 120 s.
    EXPECT_EQ(*uct::candidate_span::duration(*span), **tracklet::duration(member));
}

// The span is filled by hand, without ids or score, since the duration needs just its two epochs.
// 0 s TAI and 32.184 s TT are the same instant, hence zero.
TEST(CandidateSpan, DurationAcrossSystems) {
    uct::UCTCandidateSpan span;
    span.start_epoch = {60000, 0, TimeSystem::TAI};
    span.end_epoch = {60000, 32'184'000'000, TimeSystem::TT};
    EXPECT_EQ(*uct::candidate_span::duration(span), (TimeSpan{0, 0}));
    ASSERT_TRUE(testing::load_fixture_tables());
    // UT1 against UTC on MJD 60000 again falls outside the fixture's table, and the span must
    // report the same error text as a tracklet does.
    span.start_epoch = {60000, 0, TimeSystem::UT1};
    span.end_epoch = {60000, 0, TimeSystem::UTC};
    auto failed = uct::candidate_span::duration(span);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), iod::kEpochDifferenceFailure);
}

// The score is printed with four decimals, trailing zeros kept, and rounded rather than cut:
// 0.12345 becomes 0.1235. The id is the one that span_id gives for the single member "T1".
TEST(CandidateSpan, Repr) {
    struct Case {
        double score;
        const char* expected;
    };
    const Case cases[] = {
        {0.5, "UCTCandidateSpan(id='uct-90366218d3f26a6d', n_tracklets=1, score=0.5000)"},
        {1.0, "UCTCandidateSpan(id='uct-90366218d3f26a6d', n_tracklets=1, score=1.0000)"},
        {0.12345, "UCTCandidateSpan(id='uct-90366218d3f26a6d', n_tracklets=1, score=0.1235)"},
        {0.0, "UCTCandidateSpan(id='uct-90366218d3f26a6d', n_tracklets=1, score=0.0000)"},
    };
    for (const Case& c : cases) {
        auto span = uct::candidate_span::make({"T1"}, {}, {}, c.score);
        EXPECT_EQ(uct::candidate_span::repr(*span), c.expected);
    }
}

}  // namespace test_estimation_tracklet_records
}  // namespace
}  // namespace velunor::estimation
