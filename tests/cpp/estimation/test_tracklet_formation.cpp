// Tracklet formation: segmentation by each strategy with its cut rules at their exact bounds, the
// duration split, the minimum and the orphan reasons; and the driver's delivery grouping, screen,
// prior carrying and dissolving (reach window to the nanosecond, bridging, eviction), identity
// inheritance, superseded ids and the determinism of the parallel path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "estimation/tracklet_formation_driver.hpp"
#include "estimation/tracklet_segmentation.hpp"

namespace velunor::estimation::tracklet_formation {
namespace {
namespace test_tracklet_formation {

using F = TrackletFormation;
using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr double kArcsecond = 4.848136811095359e-6;
constexpr double kDegree = std::numbers::pi / 180.0;

ModifiedJulianDate at(std::int64_t nanoseconds) {
    return ModifiedJulianDate::from_parts(60000, 43'200 * kSecond + nanoseconds, TimeSystem::UTC);
}

Observation angles(std::string id, std::int64_t ns, double ra, double dec, std::string sensor = "S",
                   std::optional<std::string> satellite = std::nullopt) {
    Observation o;
    o.id = std::move(id);
    o.sensor.id = std::move(sensor);
    o.topocentric_state.epoch = at(ns);
    o.topocentric_state.origin_state.epoch = at(ns);
    o.topocentric_state.elements.right_ascension = ra;
    o.topocentric_state.elements.declination = dec;
    o.observed_satellite_id = std::move(satellite);
    return o;
}

Observation ranged(std::string id, std::int64_t ns, double range) {
    Observation o;
    o.id = std::move(id);
    o.sensor.id = "R";
    o.topocentric_state.epoch = at(ns);
    o.topocentric_state.elements.range = range;
    return o;
}

TrackletFormationConfig config_of(F strategy, std::uint64_t minimum = 2, TimeSpan duration = {0, 300 * kSecond}) {
    return TrackletFormationConfig{std::move(strategy), minimum, duration};
}

const TimeSpan kGap{0, 300 * kSecond};

// Groups as lists of relative positions, orphans as (position, reason).
struct Outcome {
    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::pair<std::size_t, TrackletOrphanReason>> orphans;
};

Outcome segment(const std::vector<Observation>& pool, const TrackletFormationConfig& config, std::size_t minimum = 2) {
    auto result = segment_observations(pool, 0, pool.size(), config, minimum);
    EXPECT_TRUE(result.ok()) << result.error();
    Outcome out;
    for (std::size_t g = 0; g < result->group_count(); ++g) {
        const auto group = result->group(g);
        out.groups.emplace_back(group.begin(), group.end());
    }
    out.orphans = result->orphans;
    return out;
}

using Groups = std::vector<std::vector<std::size_t>>;

TEST(Segmentation, GapBoundIsInclusive) {
    for (const F& strategy : {F{F::AdaptiveMotionContinuity{3.0, kGap}}, F{F::FixedThresholds{kGap, 0.1}},
                              F{F::TwoPass{kGap, 3.0}}}) {
        const auto config = config_of(strategy, 2, {0, 3600 * kSecond});
        const std::vector<Observation> apart{angles("a", 0, 1.0, 0.2), angles("b", 300 * kSecond, 1.0, 0.2)};
        EXPECT_EQ(segment(apart, config).groups, (Groups{{0, 1}})) << variant_name(strategy);
        const std::vector<Observation> beyond{angles("a", 0, 1.0, 0.2), angles("b", 300 * kSecond + 1, 1.0, 0.2)};
        const Outcome cut = segment(beyond, config);
        EXPECT_TRUE(cut.groups.empty());
        EXPECT_EQ(cut.orphans.size(), 2u);
    }
}

TEST(Segmentation, MotionContinuityGateOfOneArcsecondDefault) {
    // Constant rate 10″/s in right ascension; the third observation sits 4″ (or 2″) off the line.
    const auto config = config_of(F::default_strategy());
    for (const double off : {4.0, 2.0}) {
        const std::vector<Observation> pool{angles("a", 0, 1.0, 0.0),
                                            angles("b", 10 * kSecond, 1.0 + 100 * kArcsecond, 0.0),
                                            angles("c", 20 * kSecond, 1.0 + (200 + off) * kArcsecond, 0.0)};
        const Outcome out = segment(pool, config);
        if (off > 3.0) {
            EXPECT_EQ(out.groups, (Groups{{0, 1}}));
            ASSERT_EQ(out.orphans.size(), 1u);
            EXPECT_EQ(out.orphans[0], std::make_pair(std::size_t{2}, TrackletOrphanReason::ArcBelowMinimum));
        } else {
            EXPECT_EQ(out.groups, (Groups{{0, 1, 2}}));
        }
    }
}

TEST(Segmentation, RightAscensionRateTakenAcrossTheWrap) {
    const std::vector<Observation> pool{angles("a", 0, 359.9 * kDegree, 0.1),
                                        angles("b", 10 * kSecond, 0.1 * kDegree, 0.1),
                                        angles("c", 20 * kSecond, 0.3 * kDegree, 0.1)};
    EXPECT_EQ(segment(pool, config_of(F::default_strategy())).groups, (Groups{{0, 1, 2}}));
}

TEST(Segmentation, SharedEpochNeverCutByResiduals) {
    std::vector<Observation> pool;
    for (int i = 0; i < 4; ++i) pool.push_back(angles(std::string(1, 'a' + i), 0, 0.1 * i, -0.3 * i));
    EXPECT_EQ(segment(pool, config_of(F::default_strategy())).groups, (Groups{{0, 1, 2, 3}}));
    EXPECT_EQ(segment(pool, config_of({F::TwoPass{kGap, 0.0}})).groups, (Groups{{0, 1, 2, 3}}));
}

TEST(Segmentation, TwoPassKeepsAPairFarApartInAngle) {
    const std::vector<Observation> pool{angles("a", 0, 0.0, 0.0), angles("b", 60 * kSecond, 1.0, 0.5)};
    EXPECT_EQ(segment(pool, config_of({F::TwoPass{kGap, 3.0}})).groups, (Groups{{0, 1}}));
}

TEST(Segmentation, FixedThresholdsCutsAtTheAngularJump) {
    const std::vector<Observation> pool{angles("a", 0, 0.0, 0.0), angles("b", 10 * kSecond, 0.001, 0.0),
                                        angles("c", 20 * kSecond, 0.0031, 0.0), angles("d", 30 * kSecond, 0.0041, 0.0)};
    EXPECT_EQ(segment(pool, config_of({F::FixedThresholds{kGap, 0.002}})).groups, (Groups{{0, 1}, {2, 3}}));
}

TEST(Segmentation, RangeAxis) {
    // FixedThresholds cuts only on gaps; the motion strategies also on the 0.1 km default noise.
    const std::vector<Observation> pool{ranged("a", 0, 1000.0), ranged("b", 10 * kSecond, 1001.0),
                                        ranged("c", 20 * kSecond, 1002.5), ranged("d", 30 * kSecond, 1003.5)};
    EXPECT_EQ(segment(pool, config_of({F::FixedThresholds{kGap, 1e-9}})).groups, (Groups{{0, 1, 2, 3}}));
    EXPECT_EQ(segment(pool, config_of(F::default_strategy())).groups, (Groups{{0, 1}, {2, 3}}));
}

TEST(Segmentation, DurationSplitAndMinimum) {
    std::vector<Observation> pool;
    for (int i = 0; i <= 10; ++i) pool.push_back(angles(std::to_string(i), i * 60 * kSecond, 1.0 + 1e-4 * i, 0.0));
    const auto config = config_of({F::FixedThresholds{kGap, 0.1}}, 6);
    const Outcome out = segment(pool, config, 6);
    EXPECT_EQ(out.groups, (Groups{{0, 1, 2, 3, 4, 5}}));
    ASSERT_EQ(out.orphans.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(out.orphans[i], std::make_pair(6 + i, TrackletOrphanReason::ArcBelowMinimum));
    }
}

TEST(Segmentation, MissingMeasurementTexts) {
    const auto config = config_of(F::default_strategy());
    Observation no_ra = angles("b", kSecond, 1.0, 0.0);
    no_ra.topocentric_state.elements.right_ascension.reset();
    Observation no_dec = angles("c", 2 * kSecond, 1.0, 0.0);
    no_dec.topocentric_state.elements.declination.reset();
    Observation no_range = ranged("e", kSecond, 1.0);
    no_range.topocentric_state.elements.range.reset();
    no_range.topocentric_state.elements.range_rate = 0.1;
    Observation rate_only = no_range;
    Observation rate_missing = rate_only;
    rate_missing.topocentric_state.elements.range_rate.reset();
    rate_missing.topocentric_state.elements.range = 2.0;
    const std::vector<std::pair<std::vector<Observation>, std::string_view>> cases{
        {{angles("a", 0, 1.0, 0.0), no_dec, no_ra}, kMissingDeclination},
        {{angles("a", 0, 1.0, 0.0), no_ra, no_dec}, kMissingRightAscension},
        {{ranged("d", 0, 1.0), no_range}, kRangeRequired},
        {{rate_only, rate_missing}, kRangeRateRequired},
    };
    for (const auto& [pool, text] : cases) {
        const auto result = segment_observations(pool, 0, pool.size(), config, 2);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), text);
    }
}

TEST(Segmentation, EveryPositionOnceWithAbsolutePositions) {
    std::vector<Observation> pool{angles("x", 0, 3.0, 1.0)};
    for (int i = 0; i < 7; ++i) pool.push_back(angles(std::to_string(i), i * 400 * kSecond / 3, 1.0, 0.0));
    const auto result = segment_observations(pool, 1, pool.size(), config_of(F::default_strategy()), 2);
    ASSERT_TRUE(result.ok());
    std::vector<std::size_t> seen(result->members.begin(), result->members.end());
    for (const auto& [position, reason] : result->orphans) seen.push_back(position);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(std::is_sorted(result->orphans.begin(), result->orphans.end()));
}

// ---- driver -------------------------------------------------------------------------------------

TrackletFormationReport form(const std::vector<Observation>& batch, std::vector<Tracklet> priors = {},
                             const TrackletFormationConfig& config = config_of(F::default_strategy())) {
    auto report = form_tracklets(batch, std::move(priors), config);
    EXPECT_TRUE(report.ok()) << report.error();
    return report.ok() ? std::move(*report) : TrackletFormationReport{};
}

std::vector<std::vector<std::string>> member_ids(const TrackletFormationReport& report) {
    std::vector<std::vector<std::string>> out;
    for (const Tracklet& t : report.tracklets) {
        std::vector<std::string> ids;
        for (const Observation& o : t.observations) ids.push_back(o.id);
        out.push_back(ids);
    }
    return out;
}

TEST(FormationDriver, EmptyBatch) { EXPECT_EQ(form({}), TrackletFormationReport{}); }

TEST(FormationDriver, DeliveriesCollapseOrConflict) {
    Observation a = angles("a", 0, 1.0, 0.0);
    Observation a_light = a;
    a_light.light_time_correction = false;
    Observation b = angles("b", 10 * kSecond, 1.0, 0.0);
    Observation b_other = b;
    b_other.visual_magnitude = 5.0;
    Observation n = angles("n", 20 * kSecond, 1.0, 0.0);
    n.visual_magnitude = std::numeric_limits<double>::quiet_NaN();
    // Below and above the pairwise limit the grouping is the same.
    for (const std::size_t padding : {std::size_t{0}, std::size_t{40}}) {
        std::vector<Observation> batch{a, b, a_light, b, b_other, n, n};
        for (std::size_t i = 0; i < padding; ++i) batch.push_back(angles("p" + std::to_string(i), 0, 2.0, 0.1, "P"));
        const DeliveryGroups groups = group_by_first_seen_id(batch);
        ASSERT_EQ(groups.kept.size(), 1 + padding);
        EXPECT_EQ(groups.kept[0], &batch[0]);
        ASSERT_EQ(groups.conflicting.size(), 5u);
        EXPECT_EQ(groups.conflicting[0], &batch[1]);
        EXPECT_EQ(groups.conflicting[1], &batch[3]);
        EXPECT_EQ(groups.conflicting[2], &batch[4]);
        EXPECT_EQ(groups.conflicting[3], &batch[5]);
    }
    const TrackletFormationReport report = form({a, b, a_light, b, b_other});
    EXPECT_TRUE(report.tracklets.empty());
    ASSERT_EQ(report.orphans.size(), 4u);
    EXPECT_EQ(report.orphan_reasons.size(), 2u);
    EXPECT_EQ(report.orphan_reasons.at("a"), TrackletOrphanReason::ArcBelowMinimum);
    EXPECT_EQ(report.orphan_reasons.at("b"), TrackletOrphanReason::ConflictingDelivery);
    EXPECT_TRUE(report.orphans[0].light_time_correction);  // the first delivery goes on
}

TEST(FormationDriver, MeasurementAxisAndModality) {
    Observation one_angle = angles("a", 0, 1.0, 0.0);
    one_angle.topocentric_state.elements.declination.reset();
    Observation bistatic_no_range = angles("b", 0, 1.0, 0.0);
    bistatic_no_range.signal_measurement.emplace();
    Observation nothing = ranged("c", 0, 1.0);
    nothing.topocentric_state.elements.range.reset();
    for (const Observation* o : {&one_angle, &bistatic_no_range, &nothing}) EXPECT_FALSE(measurement_axis(*o));
    Observation bistatic = bistatic_no_range;
    bistatic.topocentric_state.elements.range = 1.0;
    Observation rates = angles("d", 0, 1.0, 0.0);
    rates.topocentric_state.elements.declination_rate = 1e-4;
    Observation doppler = nothing;
    doppler.topocentric_state.elements.range_rate = 0.1;
    EXPECT_EQ(measurement_axis(bistatic), MeasurementAxis::Angles);
    EXPECT_EQ(measurement_axis(doppler), MeasurementAxis::RangeRate);
    EXPECT_EQ(modality_of(bistatic), TrackletModality::Bistatic);
    EXPECT_EQ(modality_of(rates), TrackletModality::AngleRates);
    EXPECT_EQ(modality_of(ranged("e", 0, 1.0)), TrackletModality::RangeOnly);
    EXPECT_EQ(modality_of(doppler), TrackletModality::DopplerOnly);
    Observation radar = angles("f", 0, 1.0, 0.0);
    radar.topocentric_state.elements.range = 1.0;
    EXPECT_EQ(modality_of(radar), TrackletModality::Radar);

    const TrackletFormationReport report = form({one_angle, bistatic_no_range, nothing});
    EXPECT_EQ(report.orphans.size(), 3u);
    for (const auto& [id, reason] : report.orphan_reasons) {
        EXPECT_EQ(reason, TrackletOrphanReason::UnsupportedMeasurement);
    }
}

// Three observations 10 s apart, on one constant-rate line.
std::vector<Observation> arc(const std::string& prefix, std::int64_t start, std::optional<std::string> satellite = {}) {
    std::vector<Observation> out;
    for (int i = 0; i < 3; ++i) {
        out.push_back(
            angles(prefix + std::to_string(i), start + i * 10 * kSecond, 1.0 + 1e-4 * i, 0.1, "S", satellite));
    }
    return out;
}

TEST(FormationDriver, MinimumThenRetryWithTheThird) {
    const auto config = config_of(F::default_strategy(), 3);
    const auto observations = arc("o", 0);
    const TrackletFormationReport first = form({observations[0], observations[1]}, {}, config);
    EXPECT_TRUE(first.tracklets.empty());
    ASSERT_EQ(first.orphans.size(), 2u);
    for (const auto& [id, reason] : first.orphan_reasons) EXPECT_EQ(reason, TrackletOrphanReason::ArcBelowMinimum);
    std::vector<Observation> next = tracklet_formation_report::get_retryable_orphans(first);
    next.push_back(observations[2]);
    const TrackletFormationReport second = form(next, first.tracklets, config);
    EXPECT_EQ(member_ids(second), (std::vector<std::vector<std::string>>{{"o0", "o1", "o2"}}));
    EXPECT_TRUE(second.orphans.empty());
}

TEST(FormationDriver, ReachWindowToTheNanosecond) {
    const TrackletFormationReport first = form(arc("o", 0));
    ASSERT_EQ(first.tracklets.size(), 1u);
    const std::string prior_id = first.tracklets[0].id;
    // The prior ends at 20 s; the reach is 300 s.
    for (const std::int64_t extra : {std::int64_t{0}, std::int64_t{1}}) {
        const Observation late = angles("late", 320 * kSecond + extra, 3.0, -1.0);
        const TrackletFormationReport report = form({late}, first.tracklets);
        ASSERT_EQ(report.tracklets.size(), 1u);
        EXPECT_EQ(report.tracklets[0].id, prior_id);
        EXPECT_EQ(report.orphans.size(), 1u);
        // Dissolved at the bound: re-formed with the same members, so the id lives on and nothing
        // is superseded; carried beyond it.
        EXPECT_TRUE(report.superseded_ids.empty());
    }
    // An attributed observation never touches an unattributed prior.
    const TrackletFormationReport attributed =
        form({angles("sat", 30 * kSecond, 1.0003, 0.1, "S", "A")}, first.tracklets);
    EXPECT_EQ(member_ids(attributed), (std::vector<std::vector<std::string>>{{"o0", "o1", "o2"}}));
    EXPECT_EQ(attributed.orphan_reasons.at("sat"), TrackletOrphanReason::ArcBelowMinimum);
}

TEST(FormationDriver, BridgedPriorsJoinAndInheritTheLargerId) {
    // Prior A: three observations 0..20 s; prior B: two observations, starting exactly the reach
    // after A's end, on the same line. Both are dissolved and joined into one tracklet.
    std::vector<Observation> line;
    for (int i = 0; i < 5; ++i) {
        const std::int64_t t = i < 3 ? i * 10 * kSecond : (320 + (i - 3) * 10) * kSecond;
        line.push_back(angles("o" + std::to_string(i), t, 1.0 + 1e-5 * static_cast<double>(t / kSecond), 0.1));
    }
    const Tracklet a = tracklet::make("S", {line[0], line[1], line[2]}, TrackletModality::OpticalAngles);
    const Tracklet b = tracklet::make("S", {line[3], line[4]}, TrackletModality::OpticalAngles);
    const auto config = config_of(F::default_strategy(), 2, {0, 3600 * kSecond});
    const TrackletFormationReport joined = form({}, {b, a}, config);
    ASSERT_EQ(joined.tracklets.size(), 1u);
    EXPECT_EQ(joined.tracklets[0].id, a.id);
    EXPECT_EQ(joined.superseded_ids, std::vector<std::string>{b.id});
    // Off the line the re-formed pieces are the priors again, each keeping its id.
    Tracklet b_off = b;
    for (Observation& o : b_off.observations) *o.topocentric_state.elements.declination += 0.01;
    const TrackletFormationReport apart = form({}, {a, b_off}, config);
    ASSERT_EQ(apart.tracklets.size(), 2u);
    EXPECT_EQ(apart.tracklets[0].id, a.id);
    EXPECT_EQ(apart.tracklets[1].id, b.id);
    EXPECT_TRUE(apart.superseded_ids.empty());
}

TEST(FormationDriver, EvictionAndEmptyPriors) {
    const auto observations = arc("o", 0);
    const Tracklet prior = tracklet::make("S", observations, TrackletModality::OpticalAngles);
    // Redelivering one member: evicted, dissolved, re-formed with the same members and id.
    const TrackletFormationReport redelivered = form({observations[1]}, {prior});
    EXPECT_EQ(member_ids(redelivered), (std::vector<std::vector<std::string>>{{"o0", "o1", "o2"}}));
    EXPECT_EQ(redelivered.tracklets[0].id, prior.id);
    EXPECT_TRUE(redelivered.superseded_ids.empty());
    // Redelivering all of them: the prior is emptied and superseded; the content id is formed anew
    // (the same here, since the members are the same).
    const TrackletFormationReport all = form(observations, {prior});
    EXPECT_EQ(all.superseded_ids, std::vector<std::string>{prior.id});
    ASSERT_EQ(all.tracklets.size(), 1u);
    // A prior handed in empty is superseded.
    const Tracklet empty = tracklet::make("S", {}, TrackletModality::OpticalAngles);
    const TrackletFormationReport none = form({}, {empty});
    EXPECT_TRUE(none.tracklets.empty());
    EXPECT_EQ(none.superseded_ids, std::vector<std::string>{empty.id});
    // A prior longer than max_track_duration is dissolved and split.
    const auto short_config = config_of({F::FixedThresholds{kGap, 0.1}}, 2, {0, 15 * kSecond});
    const TrackletFormationReport split = form({}, {prior}, short_config);
    EXPECT_EQ(member_ids(split), (std::vector<std::vector<std::string>>{{"o0", "o1"}}));
    EXPECT_EQ(split.orphan_reasons.at("o2"), TrackletOrphanReason::ArcBelowMinimum);
}

TEST(FormationDriver, ChunksAtTheReach) {
    const auto config = config_of({F::FixedThresholds{TimeSpan{0, 3600 * kSecond}, 0.1}}, 2, kGap);
    for (const std::int64_t extra : {std::int64_t{0}, std::int64_t{1}}) {
        const std::vector<Observation> batch{angles("a", 0, 1.0, 0.0), angles("b", 300 * kSecond + extra, 1.0, 0.0)};
        EXPECT_EQ(form(batch, {}, config).tracklets.size(), extra == 0 ? 1u : 0u);
    }
}

TEST(FormationDriver, HandBuiltPriorWithoutItsAxisFails) {
    auto observations = arc("o", 0);
    observations[1].topocentric_state.elements.declination.reset();
    const Tracklet prior = tracklet::make("S", observations, TrackletModality::OpticalAngles);
    const auto result = form_tracklets({}, {prior}, config_of(F::default_strategy()));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), kMissingDeclination);
}

TEST(FormationDriver, CrossSystemEpochsWithoutTablesFail) {
    // UTC to TAI needs the leap-second table, which starts in 1961.
    auto observations = arc("o", 0);
    observations[2].topocentric_state.epoch = {1, 0, TimeSystem::TAI};
    const auto result = form_tracklets(observations, {}, config_of(F::default_strategy()));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().substr(0, 60), "ModifiedJulianDate subtraction across time systems requires ");
}

TEST(FormationDriver, ParallelSegmentationMatchesSequential) {
    std::vector<Observation> pool;
    for (int s = 0; s < 6; ++s) {
        for (int i = 0; i < 60; ++i) {
            const double jitter = ((i * 7919 + s * 104729) % 13) * 0.6 * kArcsecond;
            pool.push_back(angles("o" + std::to_string(s) + "_" + std::to_string(i), (i * 37 + s) * kSecond,
                                  0.5 * s + 2e-5 * i * 37 + jitter, 0.1 * s, "S" + std::to_string(s)));
        }
    }
    std::vector<Chunk> chunks;
    for (std::size_t s = 0; s < 6; ++s) chunks.push_back({s * 60, s * 60 + 60});
    const auto config = config_of(F::default_strategy());
    const auto parallel = form_groups_in_parallel(pool, chunks, config, 2);
    ASSERT_EQ(parallel.size(), chunks.size());
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        const auto sequential = segment_observations(pool, chunks[c].start, chunks[c].end, config, 2);
        ASSERT_TRUE(parallel[c].ok() && sequential.ok());
        EXPECT_EQ(parallel[c]->members, sequential->members);
        EXPECT_EQ(parallel[c]->group_ends, sequential->group_ends);
        EXPECT_EQ(parallel[c]->orphans, sequential->orphans);
    }
    // Through the driver: every id once.
    const TrackletFormationReport report = form(pool);
    std::vector<std::string> ids;
    for (const Tracklet& t : report.tracklets) {
        for (const Observation& o : t.observations) ids.push_back(o.id);
    }
    for (const Observation& o : report.orphans) ids.push_back(o.id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids.size(), pool.size());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

}  // namespace test_tracklet_formation
}  // namespace
}  // namespace velunor::estimation::tracklet_formation
