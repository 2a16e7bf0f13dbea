// Span assembly: merge order, ambiguity marking, the five strategies, completion of withheld
// pairs and span packaging, on hand-made verdicts with scripted merge checks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "estimation/uct/grouping_pass.hpp"
#include "estimation/uct/span_assembly_core.hpp"

namespace velunor::estimation::uct::grouping {
namespace {
namespace test_uct_assembly {

using time::ModifiedJulianDate;

// Builds a tracklet of three observations 10 s apart, named after it. With a start of 600 the
// epochs fall at 600, 610 and 620 s of day 60000, so a tracklet's first and last epochs always
// differ by 20 s.
Tracklet tracklet(std::string id, std::string sensor, std::int64_t start_seconds) {
    Tracklet t;
    t.id = std::move(id);
    t.sensor_id = std::move(sensor);
    for (int k = 0; k < 3; ++k) {
        Observation o;
        o.id = t.id + "-" + std::to_string(k);
        // The start is a 64-bit integer, so the product is computed in 64 bits. The largest start
        // used here, 512 * 60 = 30720 s, still lies inside day 60000.
        o.topocentric_state.epoch = ModifiedJulianDate::from_parts(60000, (start_seconds + 10 * k) * 1'000'000'000,
                                                                   time::TimeSystem::UTC);
        t.observations.push_back(o);
    }
    return t;
}

// Scripted answers of the other stages; every call is recorded.
struct ScriptedServices final : AssemblyServices {
    // The default admits every pair. When withheld pairs are completed, only pairs this gate
    // refuses are scored, so a test that wants completion to do work must script a refusal.
    std::function<bool(std::size_t, std::size_t)> gate = [](std::size_t, std::size_t) { return true; };
    std::function<PairVerdict(std::size_t, std::size_t)> score = [](std::size_t, std::size_t) {
        return PairVerdict::incompatible();
    };
    // No result is the refusing answer: a strategy that checks the fit merges nothing until a test
    // scripts a statistic.
    std::function<std::optional<UnionFitCheck>(std::span<const std::size_t>)> fit =
        [](std::span<const std::size_t>) { return std::nullopt; };
    std::function<VerificationOutcome(std::size_t, std::size_t)> outcome = [](std::size_t, std::size_t) {
        return VerificationOutcome::Verified;
    };
    // The counters are never reset. A test that checks them needs a services object used for a
    // single run.
    std::size_t gate_calls = 0, scored = 0, verify_calls = 0, recover_calls = 0;

    Result<bool, GroupingFailure> gate_admits(std::size_t a, std::size_t b) override {
        ++gate_calls;
        return gate(a, b);
    }
    // Answers pair by pair from the script and counts what it returns. The count has two branches,
    // so a scripted verdict that is not compatible is added to the incompatible ones. Scripts
    // should therefore return a decided verdict.
    Result<PairScoringResult, GroupingFailure> score_batch(
        std::span<const std::pair<std::size_t, std::size_t>> pairs) override {
        PairScoringResult out;
        for (auto [a, b] : pairs) {
            ++scored;
            const PairVerdict v = score(a, b);
            (v.is_compatible() ? out.compatible_pair_count : out.incompatible_pair_count) += 1;
            out.pairs.push_back(ScoredPair{v.kind, v.score, a, b});
        }
        return out;
    }
    Result<std::optional<UnionFitCheck>, GroupingFailure> union_fit(std::span<const std::size_t> members,
                                                                    double) override {
        return fit(members);
    }
    // The answer depends only on the edge (a, b), not on the two groups, the score or the last
    // argument. Scripts compare a and b in the order the pair was listed, so a script for (0, 1)
    // does not match (1, 0).
    Result<VerificationOutcome, GroupingFailure> verify_merge(std::span<const std::size_t>,
                                                              std::span<const std::size_t>, std::size_t a,
                                                              std::size_t b, double, std::uint64_t) override {
        ++verify_calls;
        return outcome(a, b);
    }
    // Leaves the groups and flags untouched and reports a fixed duration, so a test can follow
    // that number into the output. 0.25 is exact in binary.
    Result<double, GroupingFailure> recover_leftovers(std::vector<std::vector<std::size_t>>&,
                                                      std::span<const ScoredPair>, std::vector<char>&) override {
        ++recover_calls;
        return 0.25;
    }
};

// One pass over hand-made tracklets: fit epochs at each tracklet's start, valid order by epoch
// then id, every listed pair decided.
struct Fixture {
    std::vector<Tracklet> tracklets;
    std::vector<std::optional<TrackletFit>> fits;
    // Both are built from the same sort and must stay inverse: positions[order[p]] == p, with
    // kNoPosition for an excluded tracklet. For flags {1, 0, 1, 0} and ids d, z, d, a, where z and
    // a start together, order is {3, 1} and positions are {none, 1, none, 0}.
    std::vector<std::size_t> order, positions;
    std::vector<char> excluded;

    explicit Fixture(std::vector<Tracklet> list, std::vector<char> excluded_flags = {})
        : tracklets(std::move(list)), excluded(std::move(excluded_flags)) {
        // Most tests pass no flags. Padding with zeros makes every tracklet valid and keeps the
        // indexing by tracklet below in range.
        excluded.resize(tracklets.size(), 0);
        for (const Tracklet& t : tracklets) {
            // Excluded tracklets get a fit too, which keeps fits parallel to tracklets and lets
            // the sort dereference each optional without a check.
            TrackletFit fit;
            fit.epoch = t.observations.front().topocentric_state.epoch;
            fits.push_back(fit);
        }
        for (std::size_t i = 0; i < tracklets.size(); ++i)
            if (!excluded[i]) order.push_back(i);
        // Equal epochs fall back to the id. If the ids were equal too, the stable sort would keep
        // input order.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            if (fits[a]->epoch != fits[b]->epoch) return fits[a]->epoch < fits[b]->epoch;
            return tracklets[a].id < tracklets[b].id;
        });
        positions.assign(tracklets.size(), kNoPosition);
        for (std::size_t p = 0; p < order.size(); ++p) positions[order[p]] = p;
    }

    // The default margin of 0.05 lets ambiguity marking act. Tests about something else pass 0.0,
    // so that close scores cannot take a tracklet out of the merge. Completion of withheld pairs
    // and recovery of leftovers are switched on by the test itself.
    AssemblyInput input(UCTSpanAssembly assembly, double margin = 0.05) const {
        AssemblyInput in;
        in.tracklets = tracklets;
        in.fits = fits;
        in.valid_order = order;
        in.valid_positions = positions;
        in.assembly = assembly;
        in.ambiguity_score_margin = margin;
        return in;
    }

    // Takes the pairs by value, so one list can feed several runs although each run moves its copy
    // into the core. Pairs that could not be judged have no entry in the list and are passed as a
    // bare count.
    AssemblyOutput run(const AssemblyInput& in, std::vector<ScoredPair> pairs, AssemblyServices& services,
                       std::uint64_t cannot_judge = 0) const {
        PairScoringResult scored;
        scored.pairs = std::move(pairs);
        // The counts are derived from the list so that the two agree on entry. The completion
        // tests add the three counts up and compare the sum with n(n - 1)/2.
        for (const auto& p : scored.pairs)
            (p.verdict == PairVerdict::Kind::Compatible ? scored.compatible_pair_count : scored.incompatible_pair_count) += 1;
        scored.cannot_judge_pair_count = cannot_judge;
        auto out = assemble_core(in, std::move(scored), excluded, services);
        EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error().message);
        return std::move(*out);
    }
};

ScoredPair compatible(std::size_t a, std::size_t b, double score) {
    return {PairVerdict::Kind::Compatible, score, a, b};
}
ScoredPair incompatible(std::size_t a, std::size_t b) { return {PairVerdict::Kind::Incompatible, 0.0, a, b}; }

// Sorts the spans but not the ids inside a span, so a comparison ignores span order yet still
// checks the order packaging gave the members. Ungrouped tracklets do not show here and need their
// own check.
std::vector<std::vector<std::string>> memberships(const AssemblyOutput& out) {
    std::vector<std::vector<std::string>> spans;
    for (const auto& s : out.spans) spans.push_back(s.tracklet_ids);
    std::sort(spans.begin(), spans.end());
    return spans;
}

using Groups = std::vector<std::vector<std::string>>;

TEST(UctAssemblyOrder, MergeEdgesByPriorityThenIds) {
    // "ab" is a prefix of "abc", and "b" sorts after both. The first case gives the higher
    // priority to the edge starting at "b", so it would come out greater if ids were compared
    // before priorities.
    const std::vector<Tracklet> t{tracklet("ab", "s", 0), tracklet("abc", "s", 0), tracklet("b", "s", 0)};
    const double nan = std::nan("");
    const struct {
        MergeEdge a, b;
        std::weak_ordering expected;
    } cases[] = {
        {{0.9, 0.9, 2, 0}, {0.8, 0.8, 0, 1}, std::weak_ordering::less},      // higher priority first
        {{0.5, 0.5, 0, 2}, {0.5, 0.5, 1, 2}, std::weak_ordering::less},      // ab before abc (prefix)
        {{0.5, 0.5, 0, 2}, {0.5, 0.5, 0, 1}, std::weak_ordering::greater},   // then the second id
        {{nan, 0.1, 2, 0}, {0.7, 0.7, 0, 1}, std::weak_ordering::greater},   // NaN: equal, ids decide
        {{0.5, 0.5, 1, 2}, {0.5, 0.5, 1, 2}, std::weak_ordering::equivalent},
    };
    for (const auto& c : cases) EXPECT_EQ(compare_scored_edges(c.a, c.b, t), c.expected);
}

TEST(UctAssemblyOrder, FindRootCompressesAndSmallestIdNeedsMembers) {
    // A chain 3 -> 2 -> 1 -> 0. One lookup from the far end must leave every node on the path
    // pointing straight at root 0.
    std::vector<std::size_t> parent{0, 0, 1, 2};
    EXPECT_EQ(find_root(parent, 3), 0u);
    EXPECT_EQ(parent, (std::vector<std::size_t>{0, 0, 0, 0}));

    const std::vector<Tracklet> t{tracklet("abc", "s", 0), tracklet("ab", "s", 0), tracklet("b", "s", 0)};
    // The smallest id sits at index 1 and is listed last, so returning the first member or the
    // lowest index would give "b" or "abc" instead.
    const std::vector<std::size_t> members{2, 0, 1};
    EXPECT_EQ(*smallest_member_id(t, members), "ab");
    // An empty member list has no smallest id and must come back as an error value.
    auto empty = smallest_member_id(t, {});
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), "component is non-empty");
}

TEST(UctAssemblyPackaging, IdWindowAndRefusals) {
    // The tracklet that is first by id starts later: "abc" covers 100 to 120 s and "b" 40 to 60 s.
    // This separates id order, which the member list follows, from the time window, which runs
    // from the start of "b" to the end of "abc".
    std::vector<Tracklet> t{tracklet("abc", "s", 100), tracklet("b", "s", 40), tracklet("c", "s", 0)};
    auto single = package_span(t, std::vector<std::size_t>{0}, 1.0);
    ASSERT_TRUE(single.ok());
    // Compares with a literal, so a change in how ids are derived shows here even if the new ids
    // are consistent among themselves.
    EXPECT_EQ(single->id, "uct-b63a1b308d38cbaa");

    auto pair = package_span(t, std::vector<std::size_t>{0, 1}, 0.5);
    ASSERT_TRUE(pair.ok());
    EXPECT_EQ(pair->tracklet_ids, (std::vector<std::string>{"abc", "b"}));
    EXPECT_EQ(pair->start_epoch, t[1].observations.front().topocentric_state.epoch);
    EXPECT_EQ(pair->end_epoch, t[0].observations.back().topocentric_state.epoch);

    // Emptied only now, because the last refusal needs a member without observations.
    t[2].observations.clear();
    // Each row breaks a single condition, so the table fixes the text of every refusal but not
    // which one wins when several apply.
    const struct {
        std::vector<std::size_t> members;
        double score;
        std::string text;
    } refusals[] = {
        {{}, 1.0, "candidate span requires at least one tracklet"},
        {{0}, std::nan(""), "candidate span score must be finite and in 0..=1; got NaN"},
        {{0}, 1.5, "candidate span score must be finite and in 0..=1; got 1.5"},
        {{0, 0}, 1.0, "candidate span member tracklet ids must be unique"},
        {{0, 2}, 1.0, "candidate span members must contain observations"},
    };
    for (const auto& r : refusals) {
        auto span = package_span(t, r.members, r.score);
        ASSERT_FALSE(span.ok()) << r.text;
        EXPECT_EQ(span.error(), r.text);
    }
}

// A-B compatible at 0.9, B-C at 0.6, A-C incompatible.
TEST(UctAssemblyStrategies, ContradictionSplitAndChaining) {
    Fixture f({tracklet("A", "s", 0), tracklet("B", "s", 600), tracklet("C", "s", 1200)});
    // B's two scores differ by 0.3, well beyond the default margin of 0.05, so B is not ambiguous
    // and the strategies alone decide the result.
    const std::vector<ScoredPair> pairs{compatible(0, 1, 0.9), incompatible(0, 2), compatible(1, 2, 0.6)};
    ScriptedServices services;

    auto chained = f.run(f.input(UCTSpanAssembly::chaining()), pairs, services);
    EXPECT_EQ(memberships(chained), (Groups{{"A", "B", "C"}}));
    // The span takes its weakest link, 0.6; the mean of the two links would be 0.75.
    EXPECT_DOUBLE_EQ(chained.spans[0].score, 0.6);

    auto split = f.run(f.input(UCTSpanAssembly::contradiction_split()), pairs, services);
    // A-B merges first at 0.9. Adding C through B would then put A and C, which are incompatible,
    // into one span.
    EXPECT_EQ(memberships(split), (Groups{{"A", "B"}, {"C"}}));
    EXPECT_TRUE(split.ungrouped_tracklet_ids.empty());
    EXPECT_EQ(split.spans.front().tracklet_ids, (std::vector<std::string>{"A", "B"}));  // earlier start first
    EXPECT_DOUBLE_EQ(split.spans[0].score, 0.9);
    // A span of one tracklet has no link to take a score from and gets 1.0.
    EXPECT_DOUBLE_EQ(split.spans[1].score, 1.0);

    // With B-C at 0.88, B's best partners are within the margin and incompatible: B is left out
    // under every strategy.
    const std::vector<ScoredPair> close{compatible(0, 1, 0.9), incompatible(0, 2), compatible(1, 2, 0.88)};
    for (auto assembly : {UCTSpanAssembly::chaining(), UCTSpanAssembly::contradiction_split(),
                          UCTSpanAssembly{UCTSpanAssembly::JointFitVerify{100.0, 4}}}) {
        auto out = f.run(f.input(assembly), close, services);
        // Once B is out, the only pair left is the incompatible A-C, so both stay alone whatever
        // the strategy does with merges.
        EXPECT_EQ(memberships(out), (Groups{{"A"}, {"C"}}));
        EXPECT_EQ(out.ungrouped_tracklet_ids, (std::vector<std::string>{"B"}));
    }
}

TEST(UctAssemblyStrategies, AmbiguityMargin) {
    Fixture f({tracklet("T", "s", 0), tracklet("P", "s", 600), tracklet("Q", "s", 1200)});
    ScriptedServices services;
    const struct {
        // The scores of T with its best partner P and its second best Q; partners_compatible says
        // whether P and Q go together. T is ambiguous when the scores are closer than the margin
        // and P and Q exclude each other.
        double top, runner_up, margin;
        bool partners_compatible;
        bool ungrouped;
    } cases[] = {
        {0.80, 0.78, 0.05, false, true},
        {0.80, 0.78, 0.05, true, false},  // all three may share a span
        {0.80, 0.70, 0.05, false, false},
        {0.75, 0.50, 0.25, false, false},  // a difference equal to the margin is not ambiguous
        {0.80, 0.78, 0.0, false, false},   // margin 0 marks nothing
    };
    for (const auto& c : cases) {
        std::vector<ScoredPair> pairs{compatible(0, 1, c.top), compatible(0, 2, c.runner_up)};
        pairs.push_back(c.partners_compatible ? compatible(1, 2, 0.9) : incompatible(1, 2));
        auto out = f.run(f.input(UCTSpanAssembly::contradiction_split(), c.margin), pairs, services);
        // Looks for T alone. What becomes of P and Q is not checked here.
        const bool t_ungrouped = std::find(out.ungrouped_tracklet_ids.begin(), out.ungrouped_tracklet_ids.end(), "T") !=
                                 out.ungrouped_tracklet_ids.end();
        EXPECT_EQ(t_ungrouped, c.ungrouped) << c.top << " " << c.runner_up << " " << c.margin;
    }
}

TEST(UctAssemblyStrategies, FitCheckSplitGateAndEviction) {
    Fixture f({tracklet("A", "s", 0), tracklet("B", "s", 600), tracklet("C", "s", 1200)});
    const std::vector<ScoredPair> pairs{compatible(0, 1, 0.9), compatible(1, 2, 0.8), compatible(0, 2, 0.85)};
    const UCTSpanAssembly assembly{UCTSpanAssembly::FitCheckSplit{5.0}};

    ScriptedServices at_gate;  // a statistic equal to k_sigma merges
    // The statistic is 5.0 against a limit of 5.0, so the comparison must let equality through.
    at_gate.fit = [](std::span<const std::size_t>) { return UnionFitCheck{5.0, {}}; };
    EXPECT_EQ(memberships(f.run(f.input(assembly, 0.0), pairs, at_gate)), (Groups{{"A", "B", "C"}}));

    ScriptedServices no_result;  // no result refuses every merge
    EXPECT_EQ(memberships(f.run(f.input(assembly, 0.0), pairs, no_result)), (Groups{{"A"}, {"B"}, {"C"}}));

    // The union of three passes while merging, but the group fails its re-check: the member with
    // the largest residual comes out as a span of its own, not as ungrouped; the pair left is never
    // re-checked. Equal or NaN residuals evict the smallest id.
    const struct {
        // Residuals are keyed by input index, and the rows list them in different orders, so the
        // choice of the evicted member must not depend on position in the list.
        std::vector<std::pair<std::size_t, double>> residuals;
        Groups expected;
    } evictions[] = {
        {{{0, 1.0}, {1, 2.0}, {2, 7.0}}, {{"A", "B"}, {"C"}}},
        {{{2, std::nan("")}, {0, 3.0}, {1, 3.0}}, {{"A"}, {"B", "C"}}},
        {{{0, 3.0}, {1, std::nan("")}, {2, 3.0}}, {{"A"}, {"B", "C"}}},
    };
    for (const auto& e : evictions) {
        ScriptedServices evicting;
        std::size_t triple_checks = 0;
        evicting.fit = [&](std::span<const std::size_t> members) -> std::optional<UnionFitCheck> {
            // The size test comes first, so checks of pairs pass without being counted. The first
            // check of all three passes at 1.0 and lets the merge happen; the next one returns
            // 9.0, above the limit of 5.0.
            if (members.size() < 3 || ++triple_checks == 1) return UnionFitCheck{1.0, {}};
            return UnionFitCheck{9.0, e.residuals};
        };
        auto out = f.run(f.input(assembly, 0.0), pairs, evicting);
        EXPECT_EQ(memberships(out), e.expected);
        EXPECT_TRUE(out.ungrouped_tracklet_ids.empty());
        // The third edge, B-C at 0.8, joins members already together and must not cause another
        // fit check.
        EXPECT_EQ(triple_checks, 2u);  // one merge check, one re-check
    }
}

TEST(UctAssemblyStrategies, VerificationTallyCountsEveryVerifiedMerge) {
    Fixture f({tracklet("A", "s", 0), tracklet("B", "s", 600), tracklet("C", "s", 1200), tracklet("D", "s", 1800)});
    // A-B contradicted by verification; C-D verified; B-C empty region; A-D refused by the split.
    const std::vector<ScoredPair> pairs{compatible(0, 1, 0.9),  compatible(2, 3, 0.95), compatible(1, 2, 0.7),
                                          incompatible(0, 3)};
    ScriptedServices services;
    // B-C is tried when C is already merged with D. The script still matches, because a and b name
    // the edge and not the groups it joins.
    services.outcome = [](std::size_t a, std::size_t b) {
        if (a == 0 && b == 1) return VerificationOutcome::Contradicted;
        if (a == 1 && b == 2) return VerificationOutcome::EmptyRegion;
        return VerificationOutcome::Verified;
    };
    auto out = f.run(f.input(UCTSpanAssembly{UCTSpanAssembly::JointFitVerify{100.0, 12}}, 0.0), pairs, services);
    EXPECT_EQ(memberships(out), (Groups{{"A"}, {"B"}, {"C", "D"}}));
    // The entries add up to 3, one for each compatible edge. A-D is incompatible and is never sent
    // to verification.
    EXPECT_EQ(out.tally, (UCTVerificationTally{1, 0, 1, 0, 1}));
    EXPECT_EQ(out.tally.total(), services.verify_calls);

    // Empty input: nothing judged.
    Fixture none({});
    ScriptedServices idle;
    // No tracklets is valid input: the run succeeds with no spans and a tally of zeros.
    auto empty = none.run(none.input(UCTSpanAssembly{UCTSpanAssembly::JointFitVerify{100.0, 12}}), {}, idle, 0);
    EXPECT_TRUE(empty.spans.empty());
    EXPECT_EQ(empty.tally, UCTVerificationTally{});
}

TEST(UctAssemblyStrategies, TimeOrderedDegreeLimitsSameSensorMergesOnly) {
    // X first, then Y and Z later on X's sensor; W on another sensor.
    Fixture f({tracklet("X", "s1", 0), tracklet("Y", "s1", 600), tracklet("Z", "s1", 1200), tracklet("W", "s2", 1800)});
    const UCTSpanAssembly assembly{UCTSpanAssembly::TimeOrderedVerify{time::TimeSpan::from_seconds(3600.0), 1, 100.0, 8}};
    // The scores are equal, so only the gaps of 600, 1200 and 1800 s to X order the merges. Y-Z is
    // not listed, which leaves X as the only way for Z to join.
    const std::vector<ScoredPair> pairs{compatible(0, 1, 0.9), compatible(0, 2, 0.9), compatible(0, 3, 0.9)};
    ScriptedServices services;
    auto out = f.run(f.input(assembly, 0.0), pairs, services);
    // The decay prefers the nearer partner Y; Z is refused by X's toward-later limit without
    // verification; W, on another sensor, joins.
    EXPECT_EQ(memberships(out), (Groups{{"W", "X", "Y"}, {"Z"}}));
    EXPECT_EQ(services.verify_calls, 2u);
    EXPECT_EQ(out.tally.verified, 2u);
}

TEST(UctAssemblyCompletion, WithheldPairsInsideComponentsUpTo512) {
    // 512 is the largest component that is completed; one more member switches completion off for
    // the component.
    for (std::size_t size : {std::size_t{512}, std::size_t{513}}) {
        std::vector<Tracklet> list;
        for (std::size_t i = 0; i < size; ++i) {
            char id[32];
            std::snprintf(id, sizeof id, "t%04zu", i);
            list.push_back(tracklet(id, "s", static_cast<std::int64_t>(i) * 60));
        }
        Fixture f(std::move(list));
        std::vector<ScoredPair> chain;
        // Linking neighbours makes one component of all the tracklets while almost every pair
        // remains undecided.
        for (std::size_t i = 0; i + 1 < size; ++i) chain.push_back(compatible(i, i + 1, 0.9));
        ScriptedServices services;
        // The difference is unsigned, so this relies on a < b. Pairs two apart pass the gate but
        // are not in the chain: they stand for pairs the scorer saw and could not judge, which
        // completion must leave alone.
        services.gate = [](std::size_t a, std::size_t b) { return b - a < 3; };  // the rest was withheld
        const std::uint64_t total = size * (size - 1) / 2;
        AssemblyInput in = f.input(UCTSpanAssembly::chaining(), 0.0);
        in.complete_withheld = true;
        auto out = f.run(in, chain, services, total - chain.size());
        // Takes off the size - 1 neighbours and the size - 2 pairs two apart. For 512 that is
        // 130816 - 511 - 510 = 129795 pairs to score, and 510 remain without a judgement.
        const std::uint64_t withheld = total - (size - 1) - (size - 2);
        if (size == 512) {
            EXPECT_EQ(services.scored, withheld);
            EXPECT_EQ(out.pairs.incompatible_pair_count, withheld);
            EXPECT_EQ(out.pairs.cannot_judge_pair_count, total - chain.size() - withheld);
            // Re-sorted by valid-order position: the first pairs are those of tracklet 0.
            EXPECT_EQ(out.pairs.pairs[0].first, 0u);
            EXPECT_EQ(out.pairs.pairs[0].second, 1u);
            // (0, 2) passed the gate and stays undecided, so it has no entry and (0, 3) follows
            // (0, 1).
            EXPECT_EQ(out.pairs.pairs[1].second, 3u);
        } else {
            EXPECT_EQ(services.scored, 0u);
            // The size is checked before any pair is looked at, so a component that is too large
            // does not even cost gate calls.
            EXPECT_EQ(services.gate_calls, 0u);
            EXPECT_EQ(out.pairs.cannot_judge_pair_count, total - chain.size());
        }
        // Completion only moves pairs from one count to another; the sum stays n(n - 1)/2 in both
        // cases.
        EXPECT_EQ(out.pairs.compatible_pair_count + out.pairs.incompatible_pair_count + out.pairs.cannot_judge_pair_count, total);
    }
}

TEST(UctAssemblyCompletion, CompletedContradictionSplitsAChain) {
    Fixture f({tracklet("A", "s", 0), tracklet("B", "s", 600), tracklet("C", "s", 1200)});
    ScriptedServices services;
    // Only A-C is withheld. The default score then makes it incompatible, which gives the split a
    // contradiction that the listed pairs do not contain.
    services.gate = [](std::size_t a, std::size_t b) { return !(a == 0 && b == 2); };
    AssemblyInput in = f.input(UCTSpanAssembly::contradiction_split(), 0.0);
    in.complete_withheld = true;
    auto out = f.run(in, {compatible(0, 1, 0.9), compatible(1, 2, 0.6)}, services, 1);
    EXPECT_EQ(memberships(out), (Groups{{"A", "B"}, {"C"}}));
    EXPECT_EQ(out.pairs.cannot_judge_pair_count, 0u);
    EXPECT_EQ(out.pairs.incompatible_pair_count, 1u);
}

TEST(UctAssemblyAccounting, DuplicatesListedPerOccurrenceAndSpansOrdered) {
    // "d" given twice: both occurrences excluded before assembly.
    Fixture f({tracklet("d", "s", 0), tracklet("z", "s", 0), tracklet("d", "s", 60), tracklet("a", "s", 0)}, {1, 0, 1, 0});
    ScriptedServices services;
    AssemblyInput in = f.input(UCTSpanAssembly::contradiction_split());
    in.recover_leftovers = true;
    auto out = f.run(in, {}, services);
    // The two entries and the two spans of one tracklet each account for all four inputs.
    EXPECT_EQ(out.ungrouped_tracklet_ids, (std::vector<std::string>{"d", "d"}));
    ASSERT_EQ(out.spans.size(), 2u);  // same start epoch: by id
    EXPECT_LT(out.spans[0].id, out.spans[1].id);
    // Recovery runs once even though no pair was listed.
    EXPECT_EQ(services.recover_calls, 1u);
    EXPECT_DOUBLE_EQ(out.verification_seconds, 0.25);
    EXPECT_EQ(out.excluded, (std::vector<char>{1, 0, 1, 0}));
}

}  // namespace test_uct_assembly
}  // namespace
}  // namespace velunor::estimation::uct::grouping

namespace velunor::estimation::uct {
namespace {
namespace test_uct_assembly {

TEST(UctGroupingReport, StageTextAccountingAndUngroupedObservationIds) {
    // The empty initialisers are zero durations and must still be printed, with six decimals like
    // the others.
    UCTGroupingStageDurations stages{time::TimeSpan::from_seconds(0.0125), {}, time::TimeSpan::from_seconds(1.25), {}};
    EXPECT_EQ(repr(stages), "UCTGroupingStageDurations(evidence=0.012500s, scoring=0.000000s, assembly=1.250000s, "
                            "verification=0.000000s)");

    auto with_observations = [](std::string id, std::vector<std::string> observation_ids) {
        Tracklet t;
        t.id = std::move(id);
        for (auto& o : observation_ids) t.observations.push_back(Observation{.id = std::move(o)});
        return t;
    };
    // "b" belongs to both ungrouped tracklets and must appear once, while "zz" belongs to a
    // grouped one and must not appear. Ids sort as text, so "a10" comes before "a2".
    const std::vector<Tracklet> tracklets{with_observations("u1", {"b", "a10"}), with_observations("g", {"zz"}),
                                          with_observations("u2", {"a2", "b"})};
    UCTCandidateGroupingReport report;
    report.ungrouped_tracklet_ids = {"u1", "u2"};
    report.spans.push_back(UCTCandidateSpan{"uct-x", {"g", "h", "i"}, {}, {}, 1.0});
    report.spans.push_back(UCTCandidateSpan{"uct-y", {"j", "k"}, {}, {}, 1.0});
    // 3 + 2 span members and 2 ungrouped give 7. Most of these ids have no tracklet here, so the
    // count rests on the report alone.
    EXPECT_EQ(grouping_report::get_accounted_tracklet_count(report), 7u);
    EXPECT_EQ(grouping_report::get_ungrouped_observation_ids(report, tracklets),
              (std::vector<std::string>{"a10", "a2", "b"}));
    // The result must not depend on the order in which the tracklets are given.
    const std::vector<Tracklet> reversed(tracklets.rbegin(), tracklets.rend());
    EXPECT_EQ(grouping_report::get_ungrouped_observation_ids(report, reversed),
              (std::vector<std::string>{"a10", "a2", "b"}));
    report.ungrouped_tracklet_ids.clear();
    EXPECT_TRUE(grouping_report::get_ungrouped_observation_ids(report, tracklets).empty());
}

}  // namespace test_uct_assembly
}  // namespace
}  // namespace velunor::estimation::uct
