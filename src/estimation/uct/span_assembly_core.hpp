// The span-assembly engine of UCT candidate grouping: from the decided pair verdicts of one pass
// to disjoint, content-identified candidate spans.
//
// The engine owns every ordering and merge decision; what it needs from the other grouping stages
// (the continuity gate of withheld pairs, batch scoring, the union fit check, merge verification
// and leftover recovery) it asks through `AssemblyServices`, which the grouping pass fills with the
// library's implementations. Every order below is decided by tracklet ids, fit epochs and
// valid-order positions, never by arrival order or thread timing.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "estimation/tracklet.hpp"
#include "estimation/uct/candidate_span.hpp"
#include "estimation/uct/grouping_config.hpp"
#include "estimation/uct/merge_checks.hpp"
#include "estimation/uct/pair_scoring_runners.hpp"
#include "estimation/uct/span_assembly.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation::uct::grouping {

// One candidate merge: the priority orders the merges, the score is the pair's own.
struct MergeEdge {
    double priority = 0.0;
    double score = 0.0;
    std::size_t first = 0;
    std::size_t second = 0;
};

// The merge order: higher priority first; equal or unordered priorities (NaN) by the first
// member's id bytes, then the second member's (a prefix before the longer id).
[[nodiscard]] std::weak_ordering compare_scored_edges(const MergeEdge& a, const MergeEdge& b,
                                                      std::span<const Tracklet> tracklets);

// The root of `index`, every index on the way pointed straight at it.
[[nodiscard]] std::size_t find_root(std::vector<std::size_t>& parent, std::size_t index);

// The invariant of an empty member list: checked, never reachable from input.
inline constexpr std::string_view kEmptyComponent = "component is non-empty";

// The smallest member id by byte order (the shorter first on a common prefix); an empty list
// breaks an invariant (`kEmptyComponent`).
[[nodiscard]] Result<std::string_view, std::string> smallest_member_id(std::span<const Tracklet> tracklets,
                                                                     std::span<const std::size_t> members);

// The packaging failures, as span assembly drops them.
inline constexpr std::string_view kSpanNeedsTracklet = "candidate span requires at least one tracklet";
inline constexpr std::string_view kSpanScorePrefix = "candidate span score must be finite and in 0..=1; got ";
inline constexpr std::string_view kSpanNeedsObservations = "candidate span members must contain observations";

// The span of one group: checks in the order count, score, unique ids, observations; the id is
// the content id of the sorted member ids and the window spans the members' first and last
// observation epochs (compared as stored, never converted).
[[nodiscard]] Result<UCTCandidateSpan, std::string> package_span(std::span<const Tracklet> tracklets,
                                                                std::span<const std::size_t> members, double score);

// A monotonic-clock duration in seconds as a span, rounded to the nanosecond, saturating; a NaN
// gives the zero span.
[[nodiscard]] time::TimeSpan stage_span(double seconds) noexcept;

// A set of unordered index pairs.
class PairSet {
public:
    void insert(std::size_t a, std::size_t b) { keys_.insert(ordered(a, b)); }
    [[nodiscard]] bool contains(std::size_t a, std::size_t b) const { return keys_.count(ordered(a, b)) != 0; }
    [[nodiscard]] std::size_t size() const noexcept { return keys_.size(); }

private:
    struct Hash {
        std::size_t operator()(const std::pair<std::size_t, std::size_t>& p) const noexcept {
            std::uint64_t h = p.first * 0x9E3779B97F4A7C15ull;
            h ^= p.second + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
            return static_cast<std::size_t>(h);
        }
    };
    static std::pair<std::size_t, std::size_t> ordered(std::size_t a, std::size_t b) noexcept {
        return a < b ? std::pair{a, b} : std::pair{b, a};
    }
    std::unordered_set<std::pair<std::size_t, std::size_t>, Hash> keys_;
};

// What the engine asks of the other grouping stages. Each call fails only with the failure that
// ends the whole grouping call (an epoch difference without the tables, a broken invariant).
class AssemblyServices {
public:
    virtual ~AssemblyServices() = default;
    // Whether the continuity gate of the blocking scope admits the pair (a before b in valid order).
    [[nodiscard]] virtual Result<bool, GroupingFailure> gate_admits(std::size_t a, std::size_t b) = 0;
    // Scores the listed pairs in order.
    [[nodiscard]] virtual Result<PairScoringResult, GroupingFailure> score_batch(
        std::span<const std::pair<std::size_t, std::size_t>> pairs) = 0;
    // The union fit check over the members in the order given; none when it gives no result.
    [[nodiscard]] virtual Result<std::optional<UnionFitCheck>, GroupingFailure> union_fit(
        std::span<const std::size_t> members, double k_sigma) = 0;
    // Joint-fit verification of a merge of A and B through endpoints a and b.
    [[nodiscard]] virtual Result<VerificationOutcome, GroupingFailure> verify_merge(
        std::span<const std::size_t> a_members, std::span<const std::size_t> b_members, std::size_t a, std::size_t b,
        double gate_chi2, std::uint64_t max_pairs) = 0;
    // Leftover recovery over the groups (members sorted by id) with the pass's verdicts; appends
    // recovered leftovers to their groups and clears them from `excluded`. Returns the seconds
    // spent verifying.
    [[nodiscard]] virtual Result<double, GroupingFailure> recover_leftovers(
        std::vector<std::vector<std::size_t>>& groups, std::span<const ScoredPair> pairs,
        std::vector<char>& excluded) = 0;
};

// The pass facts the engine reads.
struct AssemblyInput {
    std::span<const Tracklet> tracklets;
    // Per input index: the fit, absent where fitting failed.
    std::span<const std::optional<TrackletFit>> fits;
    // The valid indices in valid order, and every index's position (`kNoPosition` when invalid).
    std::span<const std::size_t> valid_order;
    std::span<const std::size_t> valid_positions;
    UCTSpanAssembly assembly;
    double ambiguity_score_margin = 0.05;
    // Under the sky scopes: score the pairs blocking withheld inside compatible components.
    bool complete_withheld = false;
    // Leftover recovery is configured and the evidence holds clouds.
    bool recover_leftovers = false;
};

inline constexpr std::size_t kNoPosition = ValidOrder::kNoPosition;
// Compatible components examined by the completion step: 2 to 512 members.
inline constexpr std::size_t kMaxCompletionComponent = 512;

// What assembly hands back.
struct AssemblyOutput {
    std::vector<UCTCandidateSpan> spans;
    std::vector<std::string> ungrouped_tracklet_ids;
    // The verdicts after completion, re-sorted by valid-order position of first, then second.
    PairScoringResult pairs;
    // Per input index, 1 when ungrouped at the end.
    std::vector<char> excluded;
    // Outcomes of the merges that reached verification.
    UCTVerificationTally tally;
    // Wall time of every verification call, leftover recovery included.
    double verification_seconds = 0.0;
};

// Runs steps completion to counts of span assembly. `excluded` holds 1 for every index grouping
// leaves out before assembly. Fails only with a service's failure or a broken invariant.
[[nodiscard]] Result<AssemblyOutput, GroupingFailure> assemble_core(const AssemblyInput& input,
                                                                    PairScoringResult pairs,
                                                                    std::vector<char> excluded,
                                                                    AssemblyServices& services);

}  // namespace velunor::estimation::uct::grouping
