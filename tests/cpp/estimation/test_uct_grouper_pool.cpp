// The incremental grouper pool against the batch grouping pass on real geostationary arcs
// (tests/data/uct/geo_pairs.txt, see uct_fixtures.hpp): after every seed, screen and drop the
// pool's report, and its verdict cache, equal one batch pass over the tracklets it holds
// (durations apart); the span-id lists are the differences of the reports' span ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "estimation/uct/grouper_pool.hpp"
#include "estimation/uct/grouping_pass.hpp"
#include "estimation/uct/pair_blocking_index.hpp"
#include "uct_fixtures.hpp"

namespace velunor::estimation::uct {
namespace {
namespace test_uct_grouper_pool {

using testing::uct::geo_arc;
using testing::uct::geo_arcs;

// The arrival orders in the first test are permutations of these ids. That test compares their
// count with the fixture, so an arc added to the data but not to the orders fails at once.
const std::vector<std::string> kArcIds = {"A0", "A1", "A2", "A3", "A4", "S1", "B0", "C1"};

// Keeps the order of the ids, which becomes the order the pool holds the tracklets in and so the
// meaning of a tracklet index.
std::vector<Tracklet> arcs(const std::vector<std::string>& ids) {
    std::vector<Tracklet> out;
    for (const auto& id : ids) out.push_back(geo_arc(id).tracklet);
    return out;
}

// A report without its durations.
UCTCandidateGroupingReport timeless(UCTCandidateGroupingReport report) {
    // The report is taken by value, so the caller's copy keeps its timings. Measured durations
    // differ from run to run and would make equal groupings compare unequal.
    report.duration = {};
    report.stages = {};
    return report;
}

// An ordered set, because std::set_difference in minus() needs both ranges sorted.
std::set<std::string> span_ids(const UCTCandidateGroupingReport& report) {
    std::set<std::string> ids;
    for (const auto& span : report.spans) ids.insert(span.id);
    return ids;
}

// The ids in a but not in b, ascending: {x, y} minus {y, z} gives {x}. Comparing this vector with
// the pool's id lists pins their order as well as their content.
std::vector<std::string> minus(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::vector<std::string> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

// The batch pass over the pool's tracklets, and the decided verdicts batch blocking and scoring
// give them, in the cache's order.
struct Batch {
    UCTCandidateGroupingReport report;
    std::vector<ScoredPair> verdicts;
};

Batch batch_over(const std::vector<Tracklet>& tracklets, const UCTCandidateGroupingConfig& config) {
    auto pass = grouping::run_grouping_pass(tracklets, config);
    // EXPECT and not ASSERT: gtest's fatal macros return without a value, which a function
    // returning Batch cannot do.
    EXPECT_TRUE(pass.ok());
    Batch out;
    out.report = pass->report;
    auto evidence = build_grouping_evidence(tracklets, config, count_tracklet_ids(tracklets), std::nullopt, true);
    EXPECT_TRUE(evidence.ok());
    const ValidOrder order =
        valid_order(tracklets, evidence->fits, [&](std::size_t i) { return evidence->excluded.contains(i); });
    auto scored = block_and_score_pairs(tracklets, *evidence, config, order.indices);
    EXPECT_TRUE(scored.ok());
    out.verdicts = scored->pairs;
    // Two lists of verdicts compare equal only in one common order. The keying is read from the
    // config because it decides whether the sensor is compared before the positions.
    std::stable_sort(out.verdicts.begin(), out.verdicts.end(), [&](const ScoredPair& a, const ScoredPair& b) {
        return compare_pair_keys(tracklets, order, same_sensor_keying(config), {a.first, a.second},
                                 {b.first, b.second}) < 0;
    });
    return out;
}

// One change: the result equals the batch over the pool, and its id lists are the differences.
void expect_batch_equal(const UCTTrackletGrouper& pool, const UCTScreeningReport& result,
                        const UCTCandidateGroupingReport& before, const std::string& step) {
    SCOPED_TRACE(step);
    // Reading the tracklets back from the pool after the change gives the batch the same entries
    // at the same indices, so the indices inside the verdicts can be compared directly.
    const Batch batch = batch_over(pool.tracklets(), pool.config());
    EXPECT_EQ(timeless(result.report), timeless(batch.report));
    // The stored report is checked as well as the returned one, since the tests take it as the
    // starting point of the next change.
    EXPECT_EQ(timeless(pool.current_report()), timeless(batch.report));
    EXPECT_EQ(pool.verdicts(), batch.verdicts);
    // With spans {p, q} before and {q, r} after, p is superseded and r is new; q, present in both,
    // belongs in neither list.
    EXPECT_EQ(result.superseded_span_ids, minus(span_ids(before), span_ids(result.report)));
    EXPECT_EQ(result.new_span_ids, minus(span_ids(result.report), span_ids(before)));
    // Restricts the helper to calls that change the pool: a redelivered or unknown id gives
    // accepted == false.
    EXPECT_TRUE(result.accepted);
}

UCTCandidateGroupingConfig with_sky_blocking(UCTCandidateGroupingConfig config) {
    config.blocking = UCTPairBlocking::sky_rate_time();
    return config;
}

struct ConfigCase {
    const char* name;
    UCTCandidateGroupingConfig config;
};

// The default preset orders verdicts by position alone, while measurement_first compares the
// sensor first, so the cache's order is tested under both rules.
std::vector<ConfigCase> config_cases() {
    return {{"default", UCTCandidateGroupingConfig::default_config()},
            {"sky_blocking", with_sky_blocking(UCTCandidateGroupingConfig::default_config())},
            {"measurement_first", UCTCandidateGroupingConfig::measurement_first()}};
}

TEST(UctGrouperPool, SeedThenScreensInAnyOrderEqualTheBatchPass) {
    ASSERT_EQ(geo_arcs().size(), kArcIds.size());
    // A third seeded, the rest screened in two different arrival orders.
    const std::vector<std::vector<std::string>> orders = {{"A2", "C1", "S1", "A0", "A4", "B0", "A3", "A1"},
                                                          {"B0", "A1", "A4", "A3", "C1", "A0", "S1", "A2"}};
    for (const auto& [name, config] : config_cases()) {
        for (const auto& order : orders) {
            SCOPED_TRACE(name);
            UCTTrackletGrouper pool(config);
            const auto all = arcs(order);
            // Three arcs go in as one batch and the other five one at a time, so each order gives
            // six comparisons with the batch pass.
            const std::vector<Tracklet> seed_batch(all.begin(), all.begin() + 3);
            auto seeded = pool.seed(seed_batch);
            ASSERT_TRUE(seeded.ok());
            // The empty earlier report means that the seed's spans must all be listed as new.
            expect_batch_equal(pool, *seeded, {}, "seed");
            EXPECT_TRUE(seeded->superseded_span_ids.empty());
            for (std::size_t k = 3; k < all.size(); ++k) {
                // Copied before the call, because screen() changes what current_report() returns.
                const auto before = pool.current_report();
                auto screened = pool.screen(all[k]);
                ASSERT_TRUE(screened.ok());
                expect_batch_equal(pool, *screened, before, "screen " + all[k].id);
            }
            EXPECT_EQ(pool.size(), all.size());
            // Not a vacuous equality: the night merges arcs and keeps objects apart.
            EXPECT_GT(pool.current_report().compatible_pair_count, 0u);
            EXPECT_GT(pool.current_report().incompatible_pair_count + pool.current_report().cannot_judge_pair_count,
                      0u);
            EXPECT_LT(pool.current_report().spans.size(), all.size());
            // Arrivals are appended, so position k holds the k-th arrival whatever its epoch.
            for (std::size_t k = 0; k < all.size(); ++k) EXPECT_EQ(pool.tracklets()[k].id, all[k].id);
        }
    }
}

TEST(UctGrouperPool, DroppingOneObjectEqualsASeedOverTheSurvivors) {
    for (const auto& [name, config] : config_cases()) {
        SCOPED_TRACE(name);
        UCTTrackletGrouper pool(config);
        // The dropped arcs lie between and after the survivors. C1 stays at position 0 but B0
        // moves from 2 to 1, so verdicts that name positions must be renumbered for the comparison
        // below to hold.
        const auto all = arcs({"C1", "A0", "B0", "A1", "S1", "A2"});
        ASSERT_TRUE(pool.seed(std::vector<Tracklet>(all.begin(), all.begin() + 2)).ok());
        for (std::size_t k = 2; k < all.size(); ++k) ASSERT_TRUE(pool.screen(all[k]).ok());

        // ASTRA 1KR is seen in A0, A1, A2 and S1.
        const auto before = pool.current_report();
        // A1 is listed twice and one id is not held; neither may fail the drop or remove more than
        // the four arcs.
        const std::vector<std::string> object = {"A0", "A1", "A2", "S1", "A1", "not-held"};
        auto dropped = pool.drop_tracklets(object);
        ASSERT_TRUE(dropped.ok());
        expect_batch_equal(pool, *dropped, before, "drop");
        // Exactly zero, not merely small: a drop scores no pair again, and the survivors' verdicts
        // stay in the cache.
        EXPECT_EQ(dropped->report.stages.scoring, time::TimeSpan{});
        ASSERT_EQ(pool.size(), 2u);
        EXPECT_EQ(pool.tracklets()[0].id, "C1");
        EXPECT_EQ(pool.tracklets()[1].id, "B0");
        // Every span that held a dropped arc is superseded.
        for (const auto& span : before.spans) {
            const bool held_dropped = std::any_of(span.tracklet_ids.begin(), span.tracklet_ids.end(),
                                                  [](const std::string& id) { return id[0] == 'A' || id == "S1"; });
            if (held_dropped) {
                // Exactly one entry, even for a span that held several dropped arcs, such as A0
                // and A1.
                EXPECT_TRUE(
                    std::count(dropped->superseded_span_ids.begin(), dropped->superseded_span_ids.end(), span.id) == 1);
            }
        }

        // A fresh pool has no history of screens and drops, so equality shows that neither leaves
        // a trace in the report or the cache.
        UCTTrackletGrouper reseeded(config);
        auto survivors = reseeded.seed(pool.tracklets());
        ASSERT_TRUE(survivors.ok());
        EXPECT_EQ(timeless(survivors->report), timeless(dropped->report));
        EXPECT_EQ(reseeded.verdicts(), pool.verdicts());

        // The same object again: nothing held, nothing changes.
        auto again = pool.drop_tracklets(object);
        ASSERT_TRUE(again.ok());
        EXPECT_FALSE(again->accepted);
        EXPECT_TRUE(again->is_noop());
        EXPECT_EQ(pool.size(), 2u);
    }
}

TEST(UctGrouperPool, RedeliveryAndUnknownDropsChangeNothing) {
    UCTTrackletGrouper pool(UCTCandidateGroupingConfig::default_config());
    ASSERT_TRUE(pool.seed(arcs({"A0", "A1", "B0"})).ok());
    const auto report = pool.current_report();
    const auto verdicts = pool.verdicts();

    auto redelivered = pool.screen(geo_arc("A1").tracklet);
    ASSERT_TRUE(redelivered.ok());
    auto unknown = pool.drop_tracklets(std::vector<std::string>{"Z9"});
    ASSERT_TRUE(unknown.ok());
    auto nothing = pool.drop_tracklets({});
    ASSERT_TRUE(nothing.ok());
    for (const UCTScreeningReport* r : {&*redelivered, &*unknown, &*nothing}) {
        EXPECT_FALSE(r->accepted);
        EXPECT_TRUE(r->is_noop());
        // Zero durations show that no grouping stage ran for these calls.
        EXPECT_EQ(r->report.stages, UCTGroupingStageDurations{});
        EXPECT_EQ(timeless(r->report), timeless(report));
    }
    EXPECT_EQ(pool.size(), 3u);
    // Compared without timeless(): the stored report must stay untouched, earlier timings
    // included.
    EXPECT_EQ(pool.current_report(), report);
    EXPECT_EQ(pool.verdicts(), verdicts);
    EXPECT_TRUE(pool.holds_tracklet_id("A1"));
    EXPECT_FALSE(pool.holds_tracklet_id("Z9"));
}

TEST(UctGrouperPool, UnfittableArrivalIsHeldUngroupedAndScoredAgainstNothing) {
    const auto config = UCTCandidateGroupingConfig::default_config();
    UCTTrackletGrouper pool(config);
    ASSERT_TRUE(pool.seed(arcs({"A0", "A1"})).ok());
    Tracklet single = geo_arc("B0").tracklet;
    // One observation gives no fit. The change is made to a copy, so the fixture's arc stays whole
    // for the other tests.
    single.observations.resize(1);
    single.id = "single";
    const auto before = pool.current_report();
    auto screened = pool.screen(single);
    ASSERT_TRUE(screened.ok());
    expect_batch_equal(pool, *screened, before, "unfittable");
    // True although the arrival was accepted: accepted says that the pool changed, is_noop() that
    // no span was superseded or added.
    EXPECT_TRUE(screened->is_noop());
    EXPECT_EQ(pool.size(), 3u);
    EXPECT_EQ(screened->report.ungrouped_tracklet_ids, std::vector<std::string>{"single"});
    // Three tracklets could form three pairs, but only A0 with A1 is counted, so the unfitted one
    // does not appear even as cannot-judge.
    EXPECT_EQ(screened->report.compatible_pair_count + screened->report.incompatible_pair_count +
                  screened->report.cannot_judge_pair_count,
              1u);
}

TEST(UctGrouperPool, DuplicateSeedIdsAreExcludedRefusedAndDroppedTogether) {
    const auto config = UCTCandidateGroupingConfig::default_config();
    UCTTrackletGrouper pool(config);
    // Other observations under an id already in the batch, so the clash is one of ids and not of
    // content.
    Tracklet twin = geo_arc("A1").tracklet;
    twin.id = "A0";
    auto seeded = pool.seed(std::vector<Tracklet>{geo_arc("A0").tracklet, geo_arc("B0").tracklet, twin});
    ASSERT_TRUE(seeded.ok());
    expect_batch_equal(pool, *seeded, {}, "seed with a duplicate");
    // Neither holder of the id is grouped, and the list has one entry for each of them.
    EXPECT_EQ(
        std::count(seeded->report.ungrouped_tracklet_ids.begin(), seeded->report.ungrouped_tracklet_ids.end(), "A0"),
        2);

    // Exclusion from grouping does not free the id: A0 is still held, so another arrival under it
    // is refused.
    auto refused = pool.screen(geo_arc("A0").tracklet);
    ASSERT_TRUE(refused.ok());
    EXPECT_FALSE(refused->accepted);
    EXPECT_EQ(pool.size(), 3u);

    const auto before = pool.current_report();
    // One id removes both tracklets that carry it, taking the pool from 3 to 1.
    auto dropped = pool.drop_tracklets(std::vector<std::string>{"A0"});
    ASSERT_TRUE(dropped.ok());
    expect_batch_equal(pool, *dropped, before, "drop the duplicate");
    ASSERT_EQ(pool.size(), 1u);
    EXPECT_EQ(pool.tracklets()[0].id, "B0");
    EXPECT_FALSE(pool.holds_tracklet_id("A0"));
}

TEST(UctGrouperPool, EmptySeedAfterActivitySupersedesEverySpan) {
    UCTTrackletGrouper pool(UCTCandidateGroupingConfig::default_config());
    ASSERT_TRUE(pool.seed(arcs({"A0", "A1", "A2", "B0"})).ok());
    ASSERT_TRUE(pool.screen(geo_arc("C1").tracklet).ok());
    const auto before = pool.current_report();
    ASSERT_FALSE(before.spans.empty());

    // Seeding replaces the contents instead of adding to them, so an empty seed clears the pool
    // and still counts as accepted.
    auto emptied = pool.seed({});
    ASSERT_TRUE(emptied.ok());
    EXPECT_TRUE(emptied->accepted);
    EXPECT_TRUE(emptied->report.spans.empty());
    EXPECT_TRUE(emptied->report.ungrouped_tracklet_ids.empty());
    EXPECT_EQ(emptied->report.compatible_pair_count + emptied->report.incompatible_pair_count +
                  emptied->report.cannot_judge_pair_count,
              0u);
    EXPECT_EQ(emptied->superseded_span_ids, minus(span_ids(before), {}));
    EXPECT_TRUE(emptied->new_span_ids.empty());
    EXPECT_TRUE(pool.is_empty());
    EXPECT_TRUE(pool.verdicts().empty());

    // And screening into the emptied pool is the assembly of one tracklet.
    auto first = pool.screen(geo_arc("B0").tracklet);
    ASSERT_TRUE(first.ok());
    expect_batch_equal(pool, *first, emptied->report, "first arrival");
}

TEST(UctGrouperPool, SpanMembersResolveInSpanOrderOrFailClosed) {
    UCTTrackletGrouper pool(UCTCandidateGroupingConfig::default_config());
    auto seeded = pool.seed(arcs({"A0", "A1", "A2", "B0"}));
    ASSERT_TRUE(seeded.ok());
    UCTCandidateSpan span;
    // The ids are in the reverse of the held order, to show that the result follows the span and
    // not the pool.
    span.tracklet_ids = {"A2", "A0"};
    auto members = pool.get_span_members(span);
    ASSERT_TRUE(members.has_value());
    ASSERT_EQ(members->size(), 2u);
    EXPECT_EQ((*members)[0].id, "A2");
    EXPECT_EQ((*members)[1].id, "A0");
    EXPECT_EQ((*members)[0].observations.size(), geo_arc("A2").tracklet.observations.size());

    // An empty list is a valid answer and must stay distinct from the empty optional, which means
    // that a member could not be resolved.
    span.tracklet_ids = {};
    ASSERT_TRUE(pool.get_span_members(span).has_value());
    EXPECT_TRUE(pool.get_span_members(span)->empty());

    // One member retired: nothing, not the rest.
    span.tracklet_ids = {"A0", "A1", "A2"};
    ASSERT_TRUE(pool.drop_tracklets(std::vector<std::string>{"A1"}).ok());
    EXPECT_FALSE(pool.get_span_members(span).has_value());
    span.tracklet_ids = {"C1"};
    EXPECT_FALSE(pool.get_span_members(span).has_value());
}

TEST(UctGrouperPool, BlockingKeyOfAPoolTracklet) {
    auto config = with_sky_blocking(UCTCandidateGroupingConfig::default_config());
    UCTTrackletGrouper pool(config);
    Tracklet single = geo_arc("B0").tracklet;
    single.observations.resize(1);
    single.id = "single";
    ASSERT_TRUE(pool.seed(std::vector<Tracklet>{geo_arc("A0").tracklet, single}).ok());
    // The argument is a position in the pool: 0 is A0, 1 is the tracklet without a fit.
    auto key = pool.motion_blocking_key(0);
    ASSERT_TRUE(key.ok());
    const auto& fit = geo_arc("A0").fit;
    EXPECT_EQ(key->epoch, fit.epoch);
    EXPECT_EQ(key->index, 0u);
    EXPECT_EQ(key->time_offset, 0.0);
    EXPECT_TRUE(key->has_sky);
    // The key's right ascension lies in the half-open range from 0 to 2π, so a full turn itself is
    // not a permitted value.
    EXPECT_GE(key->right_ascension, 0.0);
    EXPECT_LT(key->right_ascension, 2.0 * 3.141592653589793);
    EXPECT_NEAR(key->declination, fit.declination, 1e-15);
    EXPECT_EQ(key->rate_band, 0u);  // a geostationary arc moves well under 40"/s
    // Being held does not imply having a fit; such a position gives an error instead of a key
    // built from absent data.
    auto unfitted = pool.motion_blocking_key(1);
    ASSERT_FALSE(unfitted.ok());
    EXPECT_EQ(unfitted.error().message, kValidIndexHasFit);
}

}  // namespace test_uct_grouper_pool
}  // namespace
}  // namespace velunor::estimation::uct
