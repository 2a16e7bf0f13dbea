// What every stage of UCT candidate grouping shares: the grouping configuration as the stages read
// it (with its three named presets and its checks), the leftover-recovery settings it carries, the
// verdict pair scoring answers, the failure that ends a whole grouping call, and the deterministic
// orders (valid order of the tracklets, order of cached pair verdicts) that make a pass give the
// same spans, ids, scores and counts for any input order and any thread count.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/function_ref.hpp"
#include "core/result.hpp"
#include "estimation/tracklet.hpp"
#include "estimation/tracklet_fit.hpp"
#include "estimation/uct/admissible_region.hpp"
#include "estimation/uct/admissible_region_sampling.hpp"
#include "estimation/uct/pair_blocking.hpp"
#include "estimation/uct/pair_scoring.hpp"
#include "estimation/uct/span_assembly.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation::uct {

// Folding period of epoch gaps between nights [s].
inline constexpr double kSiderealDay = 86164.0905;
// The default Earth gravity model's μ [km³/s²], handed to every grouping stage that solves orbits.
inline constexpr double kGroupingMu = 398600.4415;

// A failure that ends a whole grouping call. Only two things do: an epoch difference across time
// systems without the leap-second / Earth-orientation tables (the message starts with the time
// code's own text), and a broken invariant of the construction (a programming error, e.g. "valid
// index has a fit"). The bindings raise the message as velunor.InternalError.
struct GroupingFailure {
    enum class Kind : std::uint8_t { EpochDifference, Invariant };
    Kind kind = Kind::Invariant;
    std::string message;

    [[nodiscard]] static GroupingFailure epoch_difference(std::string message) {
        return {Kind::EpochDifference, std::move(message)};
    }
    [[nodiscard]] static GroupingFailure invariant(std::string_view what) { return {Kind::Invariant, std::string(what)}; }
    [[nodiscard]] const std::string& display() const noexcept { return message; }

    bool operator==(const GroupingFailure&) const = default;
};

// The text of the one invariant the orders check.
inline constexpr std::string_view kValidIndexHasFit = "valid index has a fit";

// a − b in seconds (b brought into a's time system), or the epoch-difference failure.
[[nodiscard]] Result<double, GroupingFailure> grouping_seconds_between(const time::ModifiedJulianDate& a,
                                                                       const time::ModifiedJulianDate& b);

// Settings of the span-level leftover recovery pass: a tracklet that assembly left ungrouped on
// score ambiguity gets one second chance against the finished multi-tracklet spans.
struct UCTLeftoverRecovery {
    static constexpr double kDefaultGateChi2 = 25.0;
    static constexpr std::uint64_t kDefaultMaxPairs = 8;

    // Largest gap between the leftover's fit epoch and the nearest edge of a span's window.
    time::TimeSpan max_extrapolation{};
    // Post-fit chi-squared acceptance gate on each recovery union.
    double gate_chi2 = kDefaultGateChi2;
    // Hypothesis-pair seeds attempted per recovery union.
    std::uint64_t max_pairs = kDefaultMaxPairs;

    friend bool operator==(const UCTLeftoverRecovery&, const UCTLeftoverRecovery&) = default;
};

// The record, or the first failing check's text, in this order: "max_extrapolation must be finite
// and non-negative; got {} s", "gate_chi2 must be finite and positive; got {}", "max_pairs must be
// at least 1".
[[nodiscard]] Result<UCTLeftoverRecovery, std::string> make_leftover_recovery(const time::TimeSpan& max_extrapolation,
                                                                              double gate_chi2,
                                                                              std::uint64_t max_pairs);

// "UCTLeftoverRecovery(max_extrapolation=28800s, gate_chi2=100, max_pairs=8)".
[[nodiscard]] std::string repr(const UCTLeftoverRecovery& recovery);

// The complete grouping policy. An immutable value handed to each pass; built and checked by
// `make_grouping_config` or taken from a preset.
struct UCTCandidateGroupingConfig {
    static constexpr double kDefaultAmbiguityScoreMargin = 0.05;

    UCTPairScoring pair_scoring = UCTPairScoring::default_strategy();
    UCTSpanAssembly assembly = UCTSpanAssembly::contradiction_split();
    // Minimum score separation between competing groups [dimensionless, >= 0].
    double ambiguity_score_margin = kDefaultAmbiguityScoreMargin;
    ARBounds ar_bounds{};
    AdmissibleRegionSampling ar_sampling = AdmissibleRegionSampling::default_sampling();
    std::optional<UCTLeftoverRecovery> leftover_recovery;
    UCTPairBlocking blocking = UCTPairBlocking::none();

    // Particle Mahalanobis (gate 16) with contradiction splitting, no leftover recovery.
    [[nodiscard]] static UCTCandidateGroupingConfig default_config();
    // Weighted particle Mahalanobis (gate 16), joint-fit verification (gate 100, 12 seeds) and
    // leftover recovery (8 h, gate 100, 8 seeds).
    [[nodiscard]] static UCTCandidateGroupingConfig accuracy_first();
    // Measurement-space scoring (0.003 rad, 2.5e-5 rad/s, 1800 s, 1800 s) with fit-check splitting
    // at five sigma.
    [[nodiscard]] static UCTCandidateGroupingConfig measurement_first();

    friend bool operator==(const UCTCandidateGroupingConfig&, const UCTCandidateGroupingConfig&) = default;
};

// The scorer's parameters, then the assembly's, then the margin; the first failing rule's text
// ("gate_chi2 must be finite and positive; got 0", "score_decay must be finite and positive; got
// 0 s", "max_pairs must be at least 1", ...). Blocking is not looked at.
[[nodiscard]] Status<std::string> check_grouping_parameters(const UCTCandidateGroupingConfig& config);

// The same rules for one pair scorer or one span assembly alone: what their factories refuse.
[[nodiscard]] Status<std::string> check_pair_scoring(const UCTPairScoring& scoring);
[[nodiscard]] Status<std::string> check_span_assembly(const UCTSpanAssembly& assembly);

// The configuration with its scope replaced by `blocking`, or the refusal text when the scope's
// gates are narrower than the gates the scorer declares (only sky scopes against MeasurementSpace
// and MeasurementThenParticle are compared: max_gap, then cross_night_tolerance, then
// angular_slack). `config` is taken by value: the caller's record never changes.
[[nodiscard]] Result<UCTCandidateGroupingConfig, std::string> check_blocking_covers_scorer(
    UCTCandidateGroupingConfig config, const UCTPairBlocking& blocking);

// What the Python constructor does: defaults for the absent values, the parameter checks, then,
// when a scope is given, the coverage check.
[[nodiscard]] Result<UCTCandidateGroupingConfig, std::string> make_grouping_config(
    UCTPairScoring pair_scoring, UCTSpanAssembly assembly, double ambiguity_score_margin,
    std::optional<ARBounds> ar_bounds, std::optional<AdmissibleRegionSampling> ar_sampling,
    std::optional<UCTLeftoverRecovery> leftover_recovery, std::optional<UCTPairBlocking> blocking);

// "UCTCandidateGroupingConfig(pair_scoring='ParticleMahalanobis', assembly='ContradictionSplit',
// ambiguity_score_margin=0.05)".
[[nodiscard]] std::string repr(const UCTCandidateGroupingConfig& config);

// The answer of pair scoring for one pair of valid tracklets. Only Compatible carries a
// meaningful score, in [0, 1], 1 the strongest agreement.
struct PairVerdict {
    enum class Kind : std::uint8_t { Compatible, Incompatible, CannotJudge };
    Kind kind = Kind::CannotJudge;
    double score = 0.0;

    [[nodiscard]] static constexpr PairVerdict compatible(double score) noexcept { return {Kind::Compatible, score}; }
    [[nodiscard]] static constexpr PairVerdict incompatible() noexcept { return {Kind::Incompatible, 0.0}; }
    [[nodiscard]] static constexpr PairVerdict cannot_judge() noexcept { return {Kind::CannotJudge, 0.0}; }
    [[nodiscard]] constexpr bool is_compatible() const noexcept { return kind == Kind::Compatible; }
    [[nodiscard]] constexpr bool is_decided() const noexcept { return kind != Kind::CannotJudge; }

    friend constexpr bool operator==(const PairVerdict&, const PairVerdict&) = default;
};

// The score of a compatible pair with statistic x under gate g: 1 − min(max(x / g, 0), 1).
[[nodiscard]] constexpr double gated_score(double statistic, double gate) noexcept {
    double ratio = statistic / gate;
    ratio = ratio > 0.0 ? ratio : 0.0;  // NaN lands on 0
    ratio = ratio < 1.0 ? ratio : 1.0;
    return 1.0 - ratio;
}

// The tracklets that take part in pairing, in their deterministic order.
struct ValidOrder {
    // Stands for "no position" in the position map.
    static constexpr std::size_t kNoPosition = std::numeric_limits<std::size_t>::max();

    // Valid input indices (not excluded, fitted), sorted by compare_valid_indices.
    std::vector<std::size_t> indices;
    // For every input index, its position in `indices`, or kNoPosition.
    std::vector<std::size_t> positions;

    [[nodiscard]] std::size_t position(std::size_t index) const noexcept {
        return index < positions.size() ? positions[index] : kNoPosition;
    }

    bool operator==(const ValidOrder&) const = default;
};

// Membership test of the excluded set (input indices grouping leaves out).
using ExcludedTest = core::FunctionRef<bool(std::size_t)>;

// The first index at or after `start` that is not excluded and has a fit; fits.size() when none.
[[nodiscard]] std::size_t next_valid_index(std::span<const std::optional<TrackletFit>> fits, ExcludedTest is_excluded,
                                           std::size_t start);

// Byte order of ids (unsigned bytes; on a common prefix the shorter first).
[[nodiscard]] std::strong_ordering compare_id_bytes(std::string_view a, std::string_view b) noexcept;

// Two valid indices: fit epoch as stored (days, nanoseconds, time-system code), then tracklet id
// bytes. An index without fit is the "valid index has a fit" invariant failure.
[[nodiscard]] Result<std::strong_ordering, GroupingFailure> compare_valid_indices(
    std::span<const Tracklet> tracklets, std::span<const std::optional<TrackletFit>> fits, std::size_t a,
    std::size_t b);

// The valid indices sorted (stable) by compare_valid_indices, with the position map; the position
// map has one entry per tracklet.
[[nodiscard]] ValidOrder valid_order(std::span<const Tracklet> tracklets,
                                     std::span<const std::optional<TrackletFit>> fits, ExcludedTest is_excluded);

// Same-sensor keying of cached pair verdicts: the scope is not SkyRateTime and either the scoring
// is MeasurementSpace or the scope is SameSensor.
[[nodiscard]] bool same_sensor_keying(const UCTCandidateGroupingConfig& config) noexcept;

// Order of two index pairs (i1, j1) and (i2, j2): with same-sensor keying first by the sensor_id
// bytes of i1 and i2; then by the valid positions of i1 and i2; then of j1 and j2.
[[nodiscard]] std::strong_ordering compare_pair_keys(std::span<const Tracklet> tracklets, const ValidOrder& order,
                                                     bool same_sensor_keyed,
                                                     std::pair<std::size_t, std::size_t> first,
                                                     std::pair<std::size_t, std::size_t> second) noexcept;

}  // namespace velunor::estimation::uct
