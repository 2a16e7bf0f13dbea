// Pair blocking: which pairs of the valid tracklets of a grouping pass reach the pair scorer. The
// unrestricted scope scores every pair, the same-sensor scope the pairs inside each sensor, and
// the two sky scopes the pairs a sky/rate/time index (plus, for the orbit-pole scope, a long-gap
// index over time alone) proposes and the continuity gate admits. Every pair that is not scored
// is counted cannot-judge, so the three counts always sum to n(n - 1)/2.
//
// The index is conservative with respect to the gate: every pair `continuity_gate_admits` admits
// is proposed, so the index only changes how much work is done, never which pairs are eligible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/function_ref.hpp"
#include "core/result.hpp"
#include "estimation/tracklet.hpp"
#include "estimation/uct/pair_blocking.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation::uct {

struct BlockingKey;
struct ContinuityGate;
struct GroupingEvidence;
struct GroupingFailure;
struct PairScoringResult;
struct PairVerdict;
struct UCTCandidateGroupingConfig;

namespace pair_blocking {

// The blocking key of tracklet `tracklet_index` from the evidence, as every key builder of a pass
// forms it: its fit, its cadence-rate key's largest apparent rate and its orbit-pole cap when the
// evidence's pole list holds one at that index. `reference` gives `time_offset` (the fit epoch
// minus the reference, in seconds); without one the offset is 0. `index` is stored as given.
// Fails with the invariant "valid index has a fit" for an unfitted tracklet and with the
// epoch-difference failure when the offset crosses time systems without the tables. (Span
// assembly builds its completion keys here, without a reference and with index 0.)
[[nodiscard]] Result<BlockingKey, GroupingFailure> blocking_key(
    const GroupingEvidence& evidence, std::size_t tracklet_index, std::uint64_t index,
    const std::optional<time::ModifiedJulianDate>& reference);

// Geometry of the sky index, derived once per call from the keys and the gate.
struct SkyIndexGeometry {
    double reach_gap = 0.0;                     // G = max(max_gap, cross_night_tolerance) [s]
    double parallax = 0.0;                      // Π from the largest baseline [rad]
    double cell_half_width = 0.0;               // c [rad]
    std::uint64_t declination_bands = 1;        // N_dec
    double band_height = 0.0;                   // h = π / N_dec [rad]
    std::vector<std::uint64_t> cells_per_band;  // N_ra(k)
    double time_bin_width = 1.0;                // W [s]
    double long_gap_bin_width = 1.0;            // L [s]
    std::vector<double> day_shifts;             // 1, −1, 2, −2, … (whole sidereal days)
};

// Counters of one enumeration, for checks and benchmarks.
struct SkyEnumerationCounts {
    std::uint64_t candidates = 0;  // pairs handed to the gate
    std::uint64_t admitted = 0;    // pairs the gate admitted
};

// The sky/rate/time index over a list of keys (positions 0 … n − 1), with the long-gap pole
// buckets when the gate has a pole stage. Building it allocates the buckets; enumerating a key
// allocates nothing beyond growing the caller's candidate buffer. Positions and the per-key stamps
// are 32-bit, so an index holds fewer than 2^32 − 1 keys.
class SkyIndex {
public:
    SkyIndex(std::span<const BlockingKey> keys, const ContinuityGate& gate);
    ~SkyIndex();
    SkyIndex(SkyIndex&&) noexcept;
    SkyIndex& operator=(SkyIndex&&) noexcept;
    SkyIndex(const SkyIndex&) = delete;
    SkyIndex& operator=(const SkyIndex&) = delete;

    [[nodiscard]] const SkyIndexGeometry& geometry() const noexcept;

    // The candidates of key p: every later position met in p's buckets, once each, sorted
    // ascending, written into `out` (cleared first).
    void candidates(std::size_t p, std::vector<std::uint32_t>& out);

    // Every pair (p, j), p < j, that is a candidate of p and that the gate admits, in order of p
    // then j; fails only with the gate's epoch-difference failure. The index refers to the keys
    // handed to the constructor (they must outlive it) and keeps its own copy of the gate.
    [[nodiscard]] Result<std::vector<std::pair<std::uint32_t, std::uint32_t>>, GroupingFailure> admitted_pairs(
        SkyEnumerationCounts* counts = nullptr);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A pair scorer: (first, second) input indices → verdict, or the failure that ends the call.
using BlockedPairScorer = core::FunctionRef<Result<PairVerdict, GroupingFailure>(std::size_t, std::size_t)>;

// `block_and_score_pairs` with the pairs judged by `scorer` instead of the configured dispatch
// (through the same runners, with the configured strategy's serial threshold): what blocking
// decides is then visible without the evidence a real scorer needs.
[[nodiscard]] Result<PairScoringResult, GroupingFailure> block_and_score_pairs_with(
    std::span<const Tracklet> tracklets, const GroupingEvidence& evidence, const UCTCandidateGroupingConfig& config,
    std::span<const std::size_t> valid, BlockedPairScorer scorer);

}  // namespace pair_blocking

// The scored pairs of one pass: `valid` lists the valid tracklet indices in valid order (each with
// a fit). Pairs are scored with the earlier-listed member first; every pair the scope withholds
// (never enumerated, refused by the gate, or cross-sensor under MeasurementSpace) is counted
// cannot-judge. Fails only with the invariant "valid index has a fit" or with the epoch-difference
// failure of a key offset or a gate crossing time systems without the tables.
[[nodiscard]] Result<PairScoringResult, GroupingFailure> block_and_score_pairs(std::span<const Tracklet> tracklets,
                                                                               const GroupingEvidence& evidence,
                                                                               const UCTCandidateGroupingConfig& config,
                                                                               std::span<const std::size_t> valid);

}  // namespace velunor::estimation::uct
