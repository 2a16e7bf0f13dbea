/*
 * Turns scored pair verdicts into disjoint candidate spans. Compatible pairs become edges, sorted
 * best first, and a union-find structure joins their tracklets greedily, with the chosen strategy
 * deciding whether each join is allowed. Before that, withheld pairs may be scored and ambiguous
 * tracklets set aside; afterwards misfits may be evicted and leftovers recovered, and each group
 * is scored and packaged. Exclusion flags run through all stages: they must be final before the
 * member lists are seeded, and they gain the groups that fail packaging. Joint fits, gating and
 * scoring come from the services object, whose failures end the assembly.
 */
#include "estimation/uct/span_assembly_core.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>

#include "core/float_text.hpp"
#include "eop/epoch_numbers.hpp"

namespace velunor::estimation::uct::grouping {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Byte order, a prefix before the longer id: char_traits<char> compares as unsigned bytes.
std::weak_ordering compare_ids(std::string_view a, std::string_view b) noexcept {
    const int c = a.compare(b);
    return c < 0 ? std::weak_ordering::less : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

// Scores in descending order with every NaN after every number, so the order is total; equal
// scores keep their list order under a stable sort.
bool score_before(double a, double b) noexcept {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a > b;
}

bool compatible(const ScoredPair& p) noexcept { return p.verdict == PairVerdict::Kind::Compatible; }

// Indices past the end of the fits count as having no fit, so a shorter fit list is accepted.
bool has_fit(const AssemblyInput& in, std::size_t index) {
    return index < in.fits.size() && in.fits[index].has_value();
}

// Withheld-contradiction completion: scores the pairs that blocking proved unreachable inside
// every compatible component of 2 to 512 members, so a contradiction a chain would bridge is seen.
Status<GroupingFailure> complete_withheld(const AssemblyInput& in, PairScoringResult& pairs, AssemblyServices& services) {
    const std::size_t n = in.tracklets.size();
    std::vector<std::size_t> parent(n);
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    PairSet decided;
    for (const ScoredPair& p : pairs.pairs) {
        // Every judged pair is recorded as decided, whatever its verdict, but only compatible ones
        // join components. A known contradiction is therefore not scored again.
        decided.insert(p.first, p.second);
        if (!compatible(p)) continue;
        const std::size_t ra = find_root(parent, p.first);
        const std::size_t rb = find_root(parent, p.second);
        if (ra != rb) parent[ra] = rb;
    }
    // Components in valid order, numbered by the first appearance of their root.
    std::vector<std::size_t> component_of_root(n, kNoPosition);
    std::vector<std::vector<std::size_t>> components;
    for (std::size_t index : in.valid_order) {
        const std::size_t root = find_root(parent, index);
        if (component_of_root[root] == kNoPosition) {
            component_of_root[root] = components.size();
            components.emplace_back();
        }
        components[component_of_root[root]].push_back(index);
    }
    // Pairs are collected first and scored in a single batch. Each is stored with the member
    // earlier in valid order first, so the later sort by index may still meet a pair such as (2,
    // 0).
    std::vector<std::pair<std::size_t, std::size_t>> withheld;
    for (const auto& members : components) {
        // A singleton has no pair to check. The upper limit bounds quadratic work: 512 members
        // already give up to 512 · 511 / 2 = 130,816 pairs. Larger components are left without
        // completion.
        if (members.size() < 2 || members.size() > kMaxCompletionComponent) continue;
        for (std::size_t i = 0; i < members.size(); ++i) {
            const std::size_t a = members[i];
            if (!has_fit(in, a)) return Err{GroupingFailure::invariant(kValidIndexHasFit)};
            for (std::size_t j = i + 1; j < members.size(); ++j) {
                const std::size_t b = members[j];
                if (decided.contains(a, b)) continue;
                if (!has_fit(in, b)) return Err{GroupingFailure::invariant(kValidIndexHasFit)};
                auto admitted = services.gate_admits(a, b);
                if (!admitted) return Err{std::move(admitted).error()};
                // Only pairs the gate refuses are collected. An undecided pair that the gate
                // admits stays without a verdict.
                if (!*admitted) withheld.emplace_back(a, b);
            }
        }
    }
    if (!withheld.empty()) {
        std::sort(withheld.begin(), withheld.end());
        withheld.erase(std::unique(withheld.begin(), withheld.end()), withheld.end());
        auto scored = services.score_batch(withheld);
        if (!scored) return Err{std::move(scored).error()};
        // These pairs now go to scoring, so they leave the count of pairs that could not be
        // judged. The count is unsigned, and the minimum keeps it from wrapping: with a count of 3
        // and 5 withheld pairs it drops to 0.
        pairs.cannot_judge_pair_count -= std::min<std::uint64_t>(pairs.cannot_judge_pair_count, withheld.size());
        grouping::merge_scored_pairs(pairs, std::move(*scored));
    }
    // Restores valid order after the merge, by first and then second member, and runs even when
    // nothing was withheld. Later stages keep list order between equal scores, so this order
    // settles ties among a tracklet's best partners.
    std::stable_sort(pairs.pairs.begin(), pairs.pairs.end(), [&](const ScoredPair& a, const ScoredPair& b) {
        const std::size_t fa = in.valid_positions[a.first], fb = in.valid_positions[b.first];
        if (fa != fb) return fa < fb;
        return in.valid_positions[a.second] < in.valid_positions[b.second];
    });
    return Unit{};
}

// A tracklet is ambiguous when its two best partners score within the margin and are not
// compatible with each other: it could belong to either group, and assembly does not guess.
void mark_ambiguous(const AssemblyInput& in, const PairScoringResult& pairs, const PairSet& compatible_pairs,
                    std::vector<char>& excluded) {
    const std::size_t n = in.tracklets.size();
    // Each compatible pair is entered on both sides, so every tracklet sees all its partners.
    // Exclusion flags are not read here: a partner that is already excluded still counts as a
    // rival.
    std::vector<std::vector<std::pair<std::size_t, double>>> neighbours(n);
    for (const ScoredPair& p : pairs.pairs) {
        if (!compatible(p)) continue;
        neighbours[p.first].emplace_back(p.second, p.score);
        neighbours[p.second].emplace_back(p.first, p.score);
    }
    std::vector<std::size_t> ambiguous;
    for (std::size_t i = 0; i < n; ++i) {
        auto& list = neighbours[i];
        if (list.size() < 2) continue;
        std::stable_sort(list.begin(), list.end(),
                         [](const auto& a, const auto& b) { return score_before(a.second, b.second); });
        const auto& top = list[0];
        const auto& runner_up = list[1];
        // With a margin of 0.1, scores of 0.90 and 0.70 differ by 0.20 and the choice is clear,
        // while 0.90 and 0.85 differ by only 0.05 and go on to the next test. A NaN difference
        // also goes on, since its comparison is false.
        if (top.second - runner_up.second >= in.ambiguity_score_margin) continue;
        // Two close partners that are compatible with each other can all end up in one group, so
        // there is nothing to choose between.
        if (compatible_pairs.contains(top.first, runner_up.first)) continue;
        ambiguous.push_back(i);
    }
    for (std::size_t i : ambiguous) excluded[i] = 1;
}

bool contradicted(const PairSet& contradictions, std::span<const std::size_t> a, std::span<const std::size_t> b) {
    // Skips the member-by-member search, which costs up to one lookup for each combination of the
    // two lists.
    if (contradictions.size() == 0) return false;
    for (std::size_t x : a)
        for (std::size_t y : b)
            if (contradictions.contains(x, y)) return true;
    return false;
}

// The member to evict: the largest residual; equal residuals, or a comparison meeting NaN, go to
// the smaller id. Residuals are visited in id order so the choice does not depend on input order.
std::size_t eviction_choice(const AssemblyInput& in, std::vector<std::pair<std::size_t, double>> residuals) {
    std::stable_sort(residuals.begin(), residuals.end(), [&](const auto& a, const auto& b) {
        return compare_ids(in.tracklets[a.first].id, in.tracklets[b.first].id) < 0;
    });
    // Needs at least one residual; the caller stops evicting when the list is empty. With
    // residuals A 2.0, B 3.5 and C 3.5 the choice is B, because only a strictly larger value
    // replaces the current one.
    auto best = residuals.front();
    for (std::size_t k = 1; k < residuals.size(); ++k) {
        const auto& candidate = residuals[k];
        if (candidate.second > best.second) best = candidate;
        // Equal or unordered: the earlier (smaller) id stays chosen.
    }
    return best.first;
}

}  // namespace

// "Less" means that the edge is processed earlier: higher priority first, then the smaller id of
// the first tracklet, then of the second. Only the priority is compared, not the undecayed score.
std::weak_ordering compare_scored_edges(const MergeEdge& a, const MergeEdge& b, std::span<const Tracklet> tracklets) {
    if (a.priority > b.priority) return std::weak_ordering::less;
    if (a.priority < b.priority) return std::weak_ordering::greater;
    if (auto c = compare_ids(tracklets[a.first].id, tracklets[b.first].id); c != 0) return c;
    return compare_ids(tracklets[a.second].id, tracklets[b.second].id);
}

// Finds the root in one pass and points every node on the way straight at it in a second, so later
// lookups are short. With 0 → 1 → 2, looking up 0 returns 2 and sets parent[0] to 2. Each chain
// must end in a node that is its own parent, or the first loop would not stop.
std::size_t find_root(std::vector<std::size_t>& parent, std::size_t index) {
    std::size_t root = index;
    while (parent[root] != root) root = parent[root];
    while (parent[index] != root) {
        const std::size_t next = parent[index];
        parent[index] = root;
        index = next;
    }
    return root;
}

// The returned view borrows the id stored in the tracklet, so it is valid only as long as that
// tracklet is.
Result<std::string_view, std::string> smallest_member_id(std::span<const Tracklet> tracklets,
                                                         std::span<const std::size_t> members) {
    if (members.empty()) return Err{std::string(kEmptyComponent)};
    std::string_view best = tracklets[members.front()].id;
    for (std::size_t m : members.subspan(1))
        if (compare_ids(tracklets[m].id, best) < 0) best = tracklets[m].id;
    return best;
}

Result<UCTCandidateSpan, std::string> package_span(std::span<const Tracklet> tracklets,
                                                   std::span<const std::size_t> members, double score) {
    if (members.empty()) return Err{std::string(kSpanNeedsTracklet)};
    // The finite test comes first so that NaN, which passes both range comparisons, is refused
    // too. Both 0 and 1 are accepted.
    if (!std::isfinite(score) || score < 0.0 || score > 1.0) {
        std::string text(kSpanScorePrefix);
        core::append_float_display(text, score);
        return Err{std::move(text)};
    }
    std::vector<std::string> ids;
    ids.reserve(members.size());
    for (std::size_t m : members) ids.push_back(tracklets[m].id);
    std::sort(ids.begin(), ids.end());
    // Sorting has put equal ids side by side, so comparing neighbours finds every duplicate.
    if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) return Err{std::string(candidate_span::kDuplicateMember)};
    std::optional<time::ModifiedJulianDate> start, end;
    for (std::size_t m : members) {
        const auto& observations = tracklets[m].observations;
        if (observations.empty()) return Err{std::string(kSpanNeedsObservations)};
        // Only the first and last observations are read, so the epochs bound the span only if each
        // tracklet is in time order. Tracklets covering 10.0 to 10.2 and 10.1 to 10.5 give a span
        // from 10.0 to 10.5.
        const auto& first = observations.front().topocentric_state.epoch;
        const auto& last = observations.back().topocentric_state.epoch;
        if (!start || first < *start) start = first;
        if (!end || last > *end) end = last;
    }
    return candidate_span::make(std::move(ids), *start, *end, score);
}

time::TimeSpan stage_span(double seconds) noexcept { return time::TimeSpan::from_seconds(seconds); }

// Pairs and flags are taken by value because both are changed on the way and then moved into the
// output.
Result<AssemblyOutput, GroupingFailure> assemble_core(const AssemblyInput& in, PairScoringResult pairs,
                                                      std::vector<char> excluded, AssemblyServices& services) {
    const std::size_t n = in.tracklets.size();
    // Tracklets beyond the supplied flags start as not excluded.
    excluded.resize(n, 0);
    AssemblyOutput out;

    if (in.complete_withheld) {
        if (auto done = complete_withheld(in, pairs, services); !done) return Err{std::move(done).error()};
    }

    // Built after completion so that the newly scored contradictions can block merges. Every
    // verdict other than Compatible lands among the contradictions.
    PairSet contradictions;
    PairSet compatible_pairs;
    for (const ScoredPair& p : pairs.pairs) (compatible(p) ? compatible_pairs : contradictions).insert(p.first, p.second);

    // A margin of exactly zero switches the ambiguity test off.
    if (in.ambiguity_score_margin != 0.0) mark_ambiguous(in, pairs, compatible_pairs, excluded);

    std::vector<std::vector<std::size_t>> members(n);
    std::vector<std::size_t> parent(n);
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    // An excluded tracklet gets no member list, which together with the edge filter below keeps it
    // out of every merge.
    for (std::size_t i = 0; i < n; ++i)
        if (!excluded[i]) members[i].push_back(i);

    // Merge edges, time-decayed under the time-ordered strategy.
    const auto* time_ordered = std::get_if<UCTSpanAssembly::TimeOrderedVerify>(&in.assembly.strategy);
    std::vector<MergeEdge> edges;
    for (const ScoredPair& p : pairs.pairs) {
        if (!compatible(p) || excluded[p.first] || excluded[p.second]) continue;
        MergeEdge edge{p.score, p.score, p.first, p.second};
        if (time_ordered && has_fit(in, p.first) && has_fit(in, p.second)) {
            auto dt = grouping_seconds_between(in.fits[p.second]->epoch, in.fits[p.first]->epoch);
            if (!dt) return Err{std::move(dt).error()};
            // Priority decays with the time between the two fit epochs, in either direction. At a
            // separation equal to the decay time, a score of 0.9 drops to about 0.9 · 0.368 =
            // 0.331. The decay affects only merge order: group scores use the raw pair scores, and
            // a pair lacking a fit keeps its raw score as priority.
            edge.priority = p.score * std::exp(-std::abs(*dt) / time::in_seconds(time_ordered->score_decay));
        }
        edges.push_back(edge);
    }
    // A stable merge sort: the comparator treats NaN priorities as equal to everything, which a
    // quicksort-based sort must not meet.
    std::stable_sort(edges.begin(), edges.end(), [&](const MergeEdge& a, const MergeEdge& b) {
        return compare_scored_edges(a, b, in.tracklets) < 0;
    });

    std::vector<std::uint64_t> toward_later, toward_earlier;
    if (time_ordered) {
        toward_later.assign(n, 0);
        toward_earlier.assign(n, 0);
    }
    // Shared by both verifying strategies so that time and outcomes are counted the same way. An
    // outcome other than Verified refuses the merge, whereas a service failure ends the whole
    // assembly.
    const auto verify = [&](std::size_t ra, std::size_t rb, const MergeEdge& edge, double gate,
                            std::uint64_t max_pairs) -> Result<bool, GroupingFailure> {
        const auto start = Clock::now();
        auto outcome = services.verify_merge(members[ra], members[rb], edge.first, edge.second, gate, max_pairs);
        out.verification_seconds += seconds_since(start);
        if (!outcome) return Err{std::move(outcome).error()};
        out.tally.count(*outcome);
        return *outcome == VerificationOutcome::Verified;
    };

    for (const MergeEdge& edge : edges) {
        const std::size_t ra = find_root(parent, edge.first);
        const std::size_t rb = find_root(parent, edge.second);
        // Earlier edges have already joined these two tracklets.
        if (ra == rb) continue;
        const bool split = !std::holds_alternative<UCTSpanAssembly::Chaining>(in.assembly.strategy);
        // The check covers the whole groups, not just the edge. If A-B scores 0.9, B-C scores 0.8
        // and A-C is contradicted, A and B join first and C is then refused because its group
        // would meet A. Plain chaining ignores this and would join all three.
        if (split && !members[ra].empty() && !members[rb].empty() && contradicted(contradictions, members[ra], members[rb]))
            continue;

        bool accepted = true;
        if (const auto* fit_check = std::get_if<UCTSpanAssembly::FitCheckSplit>(&in.assembly.strategy)) {
            std::vector<std::size_t> joined = members[ra];
            joined.insert(joined.end(), members[rb].begin(), members[rb].end());
            auto check = services.union_fit(joined, fit_check->k_sigma);
            if (!check) return Err{std::move(check).error()};
            // No fit for the union refuses the merge, just like a statistic above the limit.
            accepted = check->has_value() && (*check)->statistic <= fit_check->k_sigma;
        } else if (const auto* joint = std::get_if<UCTSpanAssembly::JointFitVerify>(&in.assembly.strategy)) {
            auto verified = verify(ra, rb, edge, joint->gate_chi2, joint->max_pairs);
            if (!verified) return Err{std::move(verified).error()};
            accepted = *verified;
        } else if (time_ordered) {
            const bool same_sensor = in.tracklets[edge.first].sensor_id == in.tracklets[edge.second].sensor_id;
            std::size_t earlier = edge.first, later = edge.second;
            if (same_sensor) {
                auto order = compare_valid_indices(in.tracklets, in.fits, earlier, later);
                if (!order) return Err{std::move(order).error()};
                if (*order > 0) std::swap(earlier, later);
                // The cap is tested before the joint fit, so a refused edge costs no verification.
                // With a cap of 1, a tracklet can be linked to one later and one earlier tracklet
                // of its sensor: A-B and B-C both pass, but a further link from A to a later D
                // does not. Links between different sensors are not capped.
                if (toward_later[earlier] >= time_ordered->max_same_sensor_degree ||
                    toward_earlier[later] >= time_ordered->max_same_sensor_degree)
                    continue;
            }
            auto verified = verify(ra, rb, edge, time_ordered->gate_chi2, time_ordered->max_pairs);
            if (!verified) return Err{std::move(verified).error()};
            accepted = *verified;
            // Degrees rise only for accepted merges, so a failed verification uses up none of the
            // allowance.
            if (accepted && same_sensor) {
                ++toward_later[earlier];
                ++toward_earlier[later];
            }
        }
        if (!accepted) continue;

        // The longer list survives; on equal lengths the one holding the smaller id.
        std::size_t survivor = ra, other = rb;
        if (members[rb].size() > members[ra].size()) {
            std::swap(survivor, other);
        } else if (members[rb].size() == members[ra].size()) {
            auto ida = smallest_member_id(in.tracklets, members[ra]);
            auto idb = smallest_member_id(in.tracklets, members[rb]);
            if (!ida) return Err{GroupingFailure::invariant(ida.error())};
            if (!idb) return Err{GroupingFailure::invariant(idb.error())};
            if (compare_ids(*idb, *ida) < 0) std::swap(survivor, other);
        }
        // Parent and member list must change together: the list is always looked up at the root.
        // Clearing the absorbed list ensures that group collection below meets each tracklet once.
        parent[other] = survivor;
        members[survivor].insert(members[survivor].end(), members[other].begin(), members[other].end());
        members[other].clear();
    }

    // Groups, each sorted by id; the fit-checked strategy evicts misfits into singletons.
    const auto by_id = [&](std::size_t a, std::size_t b) { return compare_ids(in.tracklets[a].id, in.tracklets[b].id) < 0; };
    std::vector<std::vector<std::size_t>> groups;
    const auto* fit_check = std::get_if<UCTSpanAssembly::FitCheckSplit>(&in.assembly.strategy);
    for (std::size_t i = 0; i < n; ++i) {
        if (members[i].empty()) continue;
        std::vector<std::size_t> group = std::move(members[i]);
        std::stable_sort(group.begin(), group.end(), by_id);
        std::vector<std::vector<std::size_t>> evicted;
        // Eviction stops at two members, so a group of four loses at most two. The remaining
        // members are fitted again after each removal, because one misfit can spoil the residuals
        // of the others.
        while (fit_check && group.size() > 2) {
            auto check = services.union_fit(group, fit_check->k_sigma);
            if (!check) return Err{std::move(check).error()};
            // Without a fit or residuals there is no basis for choosing a member, so the group
            // stays as it is.
            if (!*check || (*check)->statistic <= fit_check->k_sigma || (*check)->member_residuals.empty()) break;
            const std::size_t misfit = eviction_choice(in, (*check)->member_residuals);
            group.erase(std::find(group.begin(), group.end(), misfit));
            evicted.push_back({misfit});
        }
        groups.push_back(std::move(group));
        for (auto& single : evicted) groups.push_back(std::move(single));
    }

    if (in.recover_leftovers) {
        // Runs before the group index and scores are built, so these describe the groups as this
        // call leaves them.
        auto seconds = services.recover_leftovers(groups, pairs.pairs, excluded);
        if (!seconds) return Err{std::move(seconds).error()};
        out.verification_seconds += *seconds;
    }

    // Pessimistic group scores: the weakest compatible verdict inside each group.
    std::vector<std::size_t> group_of(n, kNoPosition);
    for (std::size_t g = 0; g < groups.size(); ++g)
        for (std::size_t m : groups[g]) group_of[m] = g;
    // A group without an internal compatible pair, such as a singleton, keeps 1.0.
    std::vector<double> scores(groups.size(), 1.0);
    for (const ScoredPair& p : pairs.pairs) {
        if (!compatible(p)) continue;
        const std::size_t g = group_of[p.first];
        if (g == kNoPosition || g != group_of[p.second]) continue;
        double& score = scores[g];
        // Pairs inside the group count even if they never caused a merge: 0.9, 0.7 and 0.8 give
        // 0.7. A NaN pair score fails the comparison and leaves the value unchanged.
        score = std::isnan(score) ? p.score : (p.score < score ? p.score : score);
    }

    for (std::size_t g = 0; g < groups.size(); ++g) {
        auto span = package_span(in.tracklets, groups[g], scores[g]);
        if (!span) {
            // A group that cannot be packaged does not fail the assembly; its members are reported
            // as ungrouped instead.
            for (std::size_t m : groups[g]) excluded[m] = 1;
            continue;
        }
        out.spans.push_back(std::move(*span));
    }
    // Ids break ties between equal start epochs, so the output order does not depend on the order
    // in which groups were formed.
    std::sort(out.spans.begin(), out.spans.end(), [](const UCTCandidateSpan& a, const UCTCandidateSpan& b) {
        if (a.start_epoch != b.start_epoch) return a.start_epoch < b.start_epoch;
        return a.id < b.id;
    });

    // Collected last so that the flags set by ambiguity and by failed packaging are included along
    // with those passed in.
    std::vector<std::size_t> ungrouped;
    for (std::size_t i = 0; i < n; ++i)
        if (excluded[i]) ungrouped.push_back(i);
    std::stable_sort(ungrouped.begin(), ungrouped.end(), by_id);
    out.ungrouped_tracklet_ids.reserve(ungrouped.size());
    for (std::size_t i : ungrouped) out.ungrouped_tracklet_ids.push_back(in.tracklets[i].id);

    // Moved only now, since scoring still read the pairs; the output includes any verdicts added
    // by completion.
    out.pairs = std::move(pairs);
    out.excluded = std::move(excluded);
    return out;
}

}  // namespace velunor::estimation::uct::grouping
