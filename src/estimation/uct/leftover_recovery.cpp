/*
 * Turns pair verdicts that were already decided into a few group changes, without scoring any pair
 * again. Verdicts are folded into one tally per leftover and span, the tallies are filtered and
 * ranked, and the top span goes to the verifier. Accepted placements wait in a list until every
 * leftover has been decided, and only then are the groups edited. Verification therefore sees the
 * spans as they were on entry, and every failure returns before a group has changed. Ordered maps
 * and id tie-breaks keep the result independent of the order of the scored pairs, apart from
 * rounding in the sums.
 */
#include "estimation/uct/leftover_recovery.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <utility>

#include "estimation/uct/grouping_config.hpp"
#include "estimation/uct/grouping_evidence.hpp"
#include "estimation/uct/merge_checks.hpp"
#include "estimation/uct/pair_scoring_runners.hpp"
#include "estimation/uct/span_assembly_core.hpp"
#include "eop/epoch_numbers.hpp"

namespace velunor::estimation::uct::grouping {
namespace {

// Marks both a tracklet outside every target span and a judgement without a best member; it must
// be tested before being used as an index.
constexpr std::size_t kNoSpan = std::numeric_limits<std::size_t>::max();

// What the scored pairs say about one leftover against one span.
struct Judgement {
    // Compatible scores only: scores 4 and 2 against one span give sum 6, count 2 and a mean of 3.
    double sum = 0.0;
    std::uint64_t count = 0;
    std::size_t best_member = kNoSpan;
    // Negative infinity lets the first finite score win without a special case.
    double best_score = -std::numeric_limits<double>::infinity();
    // Once set it stays set: one incompatible member rules out the span, however well the others
    // score.
    bool contradicted = false;
};

// A span that passed the guards for one leftover; best_member is the tracklet the verifier pairs
// with it.
struct LeftoverCandidate {
    double mean = 0.0;
    std::size_t span = 0;
    std::size_t best_member = 0;
};

// A verified placement, held back until step 6 has ordered all of them.
struct AcceptedRecovery {
    std::size_t leftover = 0;
    std::size_t span = 0;
    double mean = 0.0;
};

bool id_less(std::span<const Tracklet> tracklets, std::size_t a, std::size_t b) {
    return compare_id_bytes(tracklets[a].id, tracklets[b].id) < 0;
}

// Higher mean first; a mean that is not a number sorts after every number.
bool mean_before(double a, double b) {
    // Two NaN means compare as equal and a NaN follows any number, which keeps the strict weak
    // ordering that the sorts require.
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a > b;
}

// The span's observation window over its members that have observations, epochs compared as
// stored (days, nanoseconds, time-system code); none when no member has observations.
std::optional<std::pair<time::ModifiedJulianDate, time::ModifiedJulianDate>> observation_window(
    std::span<const Tracklet> tracklets, std::span<const std::size_t> members) {
    std::optional<std::pair<time::ModifiedJulianDate, time::ModifiedJulianDate>> window;
    for (const std::size_t member : members) {
        const auto& observations = tracklets[member].observations;
        if (observations.empty()) continue;
        // Reads only the two ends, so a tracklet's observations must be stored in time order.
        const time::ModifiedJulianDate& first = observations.front().topocentric_state.epoch;
        const time::ModifiedJulianDate& last = observations.back().topocentric_state.epoch;
        if (!window) {
            window = std::pair{first, last};
        } else {
            window->first = std::min(window->first, first);
            window->second = std::max(window->second, last);
        }
    }
    return window;
}

}  // namespace

Result<LeftoverRecoveryOutcome, GroupingFailure> recover_leftovers(std::span<const Tracklet> tracklets,
                                                                   const GroupingEvidence& evidence,
                                                                   const UCTCandidateGroupingConfig& config,
                                                                   std::span<const ScoredPair> scored_pairs,
                                                                   std::span<const std::size_t> excluded,
                                                                   std::vector<std::vector<std::size_t>>& groups) {
    // Binds the tracklets and evidence, leaving the verifier only the arguments that change from
    // one leftover to the next.
    const auto verify = [&](std::span<const std::size_t> members_a, std::span<const std::size_t> members_b,
                            std::size_t a, std::size_t b, double gate_chi2, std::uint64_t max_pairs) {
        return verify_merge(tracklets, evidence, members_a, members_b, a, b, gate_chi2, max_pairs);
    };
    return recover_leftovers_with(tracklets, evidence, config, scored_pairs, excluded, groups, verify);
}

Result<LeftoverRecoveryOutcome, GroupingFailure> recover_leftovers_with(
    std::span<const Tracklet> tracklets, const GroupingEvidence& evidence, const UCTCandidateGroupingConfig& config,
    std::span<const ScoredPair> scored_pairs, std::span<const std::size_t> excluded,
    std::vector<std::vector<std::size_t>>& groups, LeftoverVerifier verify) {
    LeftoverRecoveryOutcome outcome;
    if (!config.leftover_recovery || !evidence.clouds) return outcome;
    const UCTLeftoverRecovery& recovery = *config.leftover_recovery;
    const std::size_t n = tracklets.size();

    // 1. Span index: only groups of two or more members are recovery targets.
    std::vector<std::size_t> span_of(n, kNoSpan);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (groups[g].size() < 2) continue;
        for (const std::size_t member : groups[g]) {
            if (member < n) span_of[member] = g;
        }
    }
    std::vector<char> is_excluded(n, 0);
    for (const std::size_t index : excluded) {
        if (index < n) is_excluded[index] = 1;
    }

    // 2. Judgements of (leftover, span), from both orientations of every decided pair.
    std::map<std::pair<std::size_t, std::size_t>, Judgement> judgements;
    // Also receives pairs of two leftovers, which the loop below skips but step 6 needs.
    PairSet contradictions;
    for (const ScoredPair& pair : scored_pairs) {
        const bool compatible = pair.verdict == PairVerdict::Kind::Compatible;
        if (!compatible) contradictions.insert(pair.first, pair.second);
        for (const auto& [leftover, member] :
             {std::pair{pair.first, pair.second}, std::pair{pair.second, pair.first}}) {
            // Exactly one side must be excluded, so a pair counts at most once. With 7 excluded
            // and 2 in span 0, the pair (2, 7) is dropped as (2, 7) and tallied as (7, 2) under
            // leftover 7, span 0.
            if (leftover >= n || member >= n || !is_excluded[leftover] || is_excluded[member]) continue;
            if (span_of[member] == kNoSpan) continue;
            Judgement& judgement = judgements[{leftover, span_of[member]}];
            if (!compatible) {
                judgement.contradicted = true;
                continue;
            }
            judgement.sum += pair.score;
            ++judgement.count;
            // Equal scores go to the smaller id. The kNoSpan test keeps id_less from indexing with
            // the marker, and a NaN score fails both comparisons, so it names no member though it
            // still enters the sum.
            if (pair.score > judgement.best_score ||
                (pair.score == judgement.best_score && judgement.best_member != kNoSpan &&
                 id_less(tracklets, member, judgement.best_member))) {
                judgement.best_score = pair.score;
                judgement.best_member = member;
            }
        }
    }

    // 3. Candidates, each guard failing closed.
    const double max_extrapolation = time::in_seconds(recovery.max_extrapolation);
    std::map<std::size_t, std::vector<LeftoverCandidate>> candidates;
    for (const auto& [key, judgement] : judgements) {
        const auto [leftover, span] = key;
        if (judgement.contradicted || judgement.count == 0) continue;
        if (judgement.best_member == kNoSpan) continue;  // scores that are not numbers name no member
        // The fit list may be shorter than the tracklet list, and an entry may hold no fit; either
        // way the leftover stays excluded.
        if (leftover >= evidence.fits.size() || !evidence.fits[leftover] || groups[span].empty()) continue;
        const auto window = observation_window(tracklets, groups[span]);
        if (!window) continue;
        const time::ModifiedJulianDate& fit_epoch = evidence.fits[leftover]->epoch;
        auto before = grouping_seconds_between(window->first, fit_epoch);
        if (!before) return Err{std::move(before).error()};
        auto after = grouping_seconds_between(fit_epoch, window->second);
        if (!after) return Err{std::move(after).error()};
        double gap = *before;
        // Taking the larger difference means both must be within the limit. If one is NaN the
        // other decides; if both are, the negated test below rejects the span.
        if (std::isnan(gap) || *after > gap) gap = *after;
        if (!(gap <= max_extrapolation)) continue;
        candidates[leftover].push_back(
            {judgement.sum / static_cast<double>(judgement.count), span, judgement.best_member});
    }

    // 4-5. Choice and verification, one leftover at a time in ascending index.
    std::vector<AcceptedRecovery> accepted;
    for (auto& [leftover, options] : candidates) {
        std::vector<std::pair<LeftoverCandidate, std::string_view>> ranked;
        ranked.reserve(options.size());
        for (const LeftoverCandidate& option : options) {
            // The smallest id breaks ties between equal means, so the choice does not rest on span
            // indices.
            auto smallest = smallest_member_id(tracklets, groups[option.span]);
            if (!smallest) return Err{GroupingFailure::invariant(smallest.error())};
            ranked.emplace_back(option, *smallest);
        }
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
            if (mean_before(a.first.mean, b.first.mean)) return true;
            if (mean_before(b.first.mean, a.first.mean)) return false;
            return compare_id_bytes(a.second, b.second) < 0;
        });
        // With a margin of 0.5, means of 3.0 and 2.8 differ by too little and the leftover stays
        // excluded; 3.0 and 2.5 pass. Negating the comparison also makes a NaN difference count as
        // ambiguous. A lone candidate has no runner-up to beat.
        if (ranked.size() >= 2 && !(ranked[0].first.mean - ranked[1].first.mean >= config.ambiguity_score_margin)) {
            continue;
        }
        const LeftoverCandidate& chosen = ranked.front().first;
        const std::size_t leftover_members[] = {leftover};
        const auto started = std::chrono::steady_clock::now();
        auto verdict = verify(groups[chosen.span], leftover_members, chosen.best_member, leftover, recovery.gate_chi2,
                              recovery.max_pairs);
        // Added before the verdict is inspected, so rejected attempts count too.
        outcome.verification_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!verdict) return Err{std::move(verdict).error()};
        if (*verdict == VerificationOutcome::Verified) accepted.push_back({leftover, chosen.span, chosen.mean});
    }

    // 6. Application, best mean first, then by leftover id; a leftover never joins a span beside
    // another leftover it contradicts.
    std::stable_sort(accepted.begin(), accepted.end(), [&](const AcceptedRecovery& a, const AcceptedRecovery& b) {
        if (mean_before(a.mean, b.mean)) return true;
        if (mean_before(b.mean, a.mean)) return false;
        return id_less(tracklets, a.leftover, b.leftover);
    });
    std::map<std::size_t, std::vector<std::size_t>> placed;
    for (const AcceptedRecovery& entry : accepted) {
        auto& placed_here = placed[entry.span];
        // Only newly placed leftovers need checking, since step 3 already dropped spans with a
        // contradicting original member. If 5 (mean 3.0) and 9 (mean 2.0) contradict each other
        // and both chose span 1, 5 joins and 9 stays excluded; its other spans are not tried.
        const bool clash = std::any_of(placed_here.begin(), placed_here.end(), [&](std::size_t other) {
            return contradictions.contains(entry.leftover, other);
        });
        if (clash) continue;
        groups[entry.span].push_back(entry.leftover);
        placed_here.push_back(entry.leftover);
        outcome.recovered.push_back(entry.leftover);
    }

    // 7. Spans that grew are sorted by id again.
    for (const auto& [span, leftovers] : placed) {
        if (leftovers.empty()) continue;
        // Appending broke the id order that the groups had on entry.
        std::stable_sort(groups[span].begin(), groups[span].end(),
                         [&](std::size_t a, std::size_t b) { return id_less(tracklets, a, b); });
    }
    // Placements were recorded by descending mean, while the caller is promised ascending indices.
    std::sort(outcome.recovered.begin(), outcome.recovered.end());
    return outcome;
}

}  // namespace velunor::estimation::uct::grouping
