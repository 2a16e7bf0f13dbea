// The tests a proposed merge of two tracklet sets must pass beyond the pairwise verdicts: the
// union fit check (one smooth folded sky track through the combined observations, each residual
// judged against the scatter its own tracklet shows) and the joint-fit verification (one orbit
// fitted to both sides' observations from bounded hypothesis-pair seeds), whose outcome says why
// a merge was refused so that disagreeing arcs can be told from arcs never judged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "estimation/tracklet.hpp"

namespace velunor::estimation::uct {

struct FitCheckScatter;
struct GroupingEvidence;
struct GroupingFailure;

// The union fit check of one member set.
struct UnionFitCheck {
    // Row-weighted studentized RMS residual of every sample.
    double statistic = 0.0;
    // (tracklet index, RMS studentized residual of its samples), one per member that contributed
    // samples, ascending by tracklet index.
    std::vector<std::pair<std::size_t, double>> member_residuals;

    bool operator==(const UnionFitCheck&) const = default;
};

// Why a verified merge was accepted or refused, in tally order.
enum class VerificationOutcome : std::uint8_t {
    Verified = 0,          // a joint fit returned a weighted RMS within the gate
    Unhypothesizable = 1,  // no cloud list, or no cloud for an endpoint
    EmptyRegion = 2,       // an endpoint's cloud holds no hypothesis
    Unverifiable = 3,      // no seed setup, or no seed fit returned a weighted RMS
    Contradicted = 4,      // fits returned a weighted RMS and every one examined exceeded the gate
};

// "verified", "unhypothesizable", "empty_region", "unverifiable", "contradicted": the tally field
// each outcome counts.
[[nodiscard]] std::string_view tally_field_name(VerificationOutcome outcome) noexcept;

// The per-cause tally of merge-verification outcomes under a verified span assembly: every merge
// that reached verification is counted once, by its outcome.
struct UCTVerificationTally {
    std::uint64_t verified = 0;
    std::uint64_t unhypothesizable = 0;
    std::uint64_t empty_region = 0;
    std::uint64_t unverifiable = 0;
    std::uint64_t contradicted = 0;

    // Adds one to the counter of `outcome`.
    void count(VerificationOutcome outcome) noexcept;

    // Every judged merge (unsigned 64-bit arithmetic, wrapping as the counters do).
    [[nodiscard]] std::uint64_t total() const noexcept;
    // Every judged merge that did not grow a span.
    [[nodiscard]] std::uint64_t refused() const noexcept;
    [[nodiscard]] bool is_empty() const noexcept { return total() == 0; }
    // (unhypothesizable + empty_region + unverifiable) / refused, or none with nothing refused.
    [[nodiscard]] std::optional<double> evidence_starved_fraction() const noexcept;

    bool operator==(const UCTVerificationTally&) const = default;
};

// "UCTVerificationTally(verified=1, unhypothesizable=0, empty_region=0, unverifiable=2, contradicted=0)".
[[nodiscard]] std::string repr(const UCTVerificationTally& tally);

namespace grouping {

// The union fit check over `members` (indices into `tracklets`, in the order given: the first
// component's members, then the second's), with one scatter per tracklet. None when the members
// give no folded samples, the samples no fit, or a sample an unusable variance. Fails only with
// the epoch-difference failure when the observations cross time systems without the tables.
[[nodiscard]] Result<std::optional<UnionFitCheck>, GroupingFailure> check_union_fit(
    std::span<const Tracklet> tracklets, std::span<const std::size_t> members,
    std::span<const FitCheckScatter> scatters, double k_sigma);

// The joint-fit verification of merging `members_a` and `members_b`, seeded from the clouds (and
// spreads, when the evidence holds them) of endpoints `endpoint_a` and `endpoint_b`. Seeds are
// fitted in batches of the pool's thread count and examined in seed order, so the outcome does not
// depend on the thread count. Fails only with the epoch-difference failure when carrying the clouds
// to their common epoch crosses time systems without the tables.
[[nodiscard]] Result<VerificationOutcome, GroupingFailure> verify_merge(std::span<const Tracklet> tracklets,
                                                                        const GroupingEvidence& evidence,
                                                                        std::span<const std::size_t> members_a,
                                                                        std::span<const std::size_t> members_b,
                                                                        std::size_t endpoint_a, std::size_t endpoint_b,
                                                                        double gate_chi2, std::uint64_t max_pairs);

}  // namespace grouping
}  // namespace velunor::estimation::uct
