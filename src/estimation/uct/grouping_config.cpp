/*
 * Builds, checks and prints the grouping configuration, and supplies the deterministic orders over
 * tracklets and index pairs. Parameter checks run through one chain that keeps the first failure,
 * so make_grouping_config reports a scorer's fault before an assembly's and a bad margin after
 * both, and compares a requested scope with the scorer's gates once those have passed. Refusals
 * come back as text rather than exceptions. On the ordering side, valid_order walks the inputs
 * with next_valid_index, sorts what it finds and inverts the result into a position map, which
 * compare_pair_keys then reads. No state is kept between calls.
 */
#include "estimation/uct/grouping_config.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <type_traits>
#include <variant>

#include "core/float_text.hpp"
#include "elements/iod_common.hpp"
#include "eop/epoch_numbers.hpp"

namespace velunor::estimation::uct {
namespace {

using Scoring = UCTPairScoring;
using Assembly = UCTSpanAssembly;
using Blocking = UCTPairBlocking;

// The product is a 64-bit nanosecond count, so 28800 becomes 28'800'000'000'000; arguments above
// about 9.2e9 seconds would overflow it.
constexpr time::TimeSpan seconds_span(std::int64_t seconds) { return {0, seconds * 1'000'000'000}; }

// "{name} must be finite and positive; got {value}{unit}".
std::string domain_text(std::string_view name, std::string_view rule, double value, std::string_view unit = {}) {
    std::string text(name);
    text += " must be finite and ";
    text += rule;
    text += "; got ";
    core::append_float_display(text, value);
    text += unit;
    return text;
}

// The first failure of a chain of checks; each check leaves `failure` alone once it is set.
struct Checks {
    // Empty means every check so far has passed. Callers move the text out when they return, so a
    // Checks object is not reused after that.
    std::optional<std::string> failure;

    // Finite and greater than zero; positive subnormals pass.
    Checks& positive(std::string_view name, double value) {
        // The accepted range is written positively and then negated, so NaN and infinities are
        // refused along with zero and negatives.
        if (!failure && !(std::isfinite(value) && value > 0.0)) failure = domain_text(name, "positive", value);
        return *this;
    }
    // The span is tested and printed as seconds, but the message carries no unit: a zero max_gap
    // ends in "got 0". Callers that want " s" in the text build it themselves with domain_text.
    Checks& positive(std::string_view name, const time::TimeSpan& span) { return positive(name, time::in_seconds(span)); }
    // Finite and not below zero; negative zero passes.
    Checks& non_negative(std::string_view name, double value) {
        if (!failure && !(std::isfinite(value) && value >= 0.0)) failure = domain_text(name, "non-negative", value);
        return *this;
    }
    Checks& non_negative(std::string_view name, const time::TimeSpan& span) {
        return non_negative(name, time::in_seconds(span));
    }
    // The count is unsigned, so zero is the one value to refuse.
    Checks& at_least_one(std::string_view name, std::uint64_t count) {
        if (!failure && count == 0) failure = std::string(name) + " must be at least 1";
        return *this;
    }
    // Both ends are accepted: 0 and 1 pass, 1.01 is refused.
    Checks& fraction(std::string_view name, double value) {
        if (!failure && !(std::isfinite(value) && value >= 0.0 && value <= 1.0)) {
            failure = std::string(name) + " must be finite and in 0..=1; got " + core::float_display(value);
        }
        return *this;
    }
};

// The order of each chain is part of the behaviour, because it decides which text is reported. A
// MeasurementSpace with max_gap 0 and cross_night_tolerance -1 s reports max_gap alone.
void check_scoring(Checks& checks, const Scoring& scoring) {
    std::visit(
        [&checks](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, Scoring::MeasurementSpace>) {
                checks.positive("max_angular_residual", s.max_angular_residual)
                    .positive("max_rate_residual", s.max_rate_residual)
                    .positive("max_gap", s.max_gap)
                    .non_negative("cross_night_tolerance", s.cross_night_tolerance);
            } else if constexpr (std::is_same_v<S, Scoring::ElementRangeOverlap>) {
                // Zero tolerances are legal here, unlike the residual gates of the measurement
                // scorers, which must be above zero.
                checks.non_negative("semi_major_axis_tolerance", s.semi_major_axis_tolerance)
                    .non_negative("eccentricity_tolerance", s.eccentricity_tolerance)
                    .non_negative("inclination_tolerance", s.inclination_tolerance)
                    .fraction("min_overlap_fraction", s.min_overlap_fraction);
            } else if constexpr (std::is_same_v<S, Scoring::BoundaryValueIOD>) {
                checks.positive("max_velocity_residual", s.max_velocity_residual).at_least_one("max_pairs", s.max_pairs);
            } else if constexpr (std::is_same_v<S, Scoring::ParticleMahalanobis> ||
                                 std::is_same_v<S, Scoring::WeightedParticleMahalanobis>) {
                checks.positive("gate_chi2", s.gate_chi2);
            } else if constexpr (std::is_same_v<S, Scoring::GMM>) {
                checks.at_least_one("n_components", s.n_components).positive("gate_distance", s.gate_distance);
            } else if constexpr (std::is_same_v<S, Scoring::JointFitChiSquared>) {
                checks.positive("gate_chi2", s.gate_chi2).at_least_one("max_pairs", s.max_pairs);
            } else {
                // A scorer alternative added without its own branch lands here and stops the
                // build, instead of being checked by rules written for another type.
                static_assert(std::is_same_v<S, Scoring::MeasurementThenParticle>);
                checks.positive("max_angular_residual", s.max_angular_residual)
                    .positive("max_rate_residual", s.max_rate_residual)
                    .positive("max_gap", s.max_gap)
                    .non_negative("cross_night_tolerance", s.cross_night_tolerance)
                    .positive("gate_chi2", s.gate_chi2);
            }
        },
        scoring.strategy);
}

// A strategy that matches no branch is accepted without a check, so an alternative that gains
// parameters needs a branch here; the compiler will not ask for one.
void check_assembly(Checks& checks, const Assembly& assembly) {
    std::visit(
        [&checks](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, Assembly::FitCheckSplit>) {
                checks.positive("k_sigma", a.k_sigma);
            } else if constexpr (std::is_same_v<A, Assembly::JointFitVerify>) {
                checks.positive("gate_chi2", a.gate_chi2).at_least_one("max_pairs", a.max_pairs);
            } else if constexpr (std::is_same_v<A, Assembly::TimeOrderedVerify>) {
                checks.positive("gate_chi2", a.gate_chi2).at_least_one("max_pairs", a.max_pairs);
                const double decay = time::in_seconds(a.score_decay);
                // Written out instead of calling positive() because this message ends in " s". The
                // test of checks.failure has to be repeated by hand, or this text would overwrite
                // an earlier failure.
                if (!checks.failure && !(std::isfinite(decay) && decay > 0.0)) {
                    checks.failure = domain_text("score_decay", "positive", decay, " s");
                }
                checks.at_least_one("max_same_sensor_degree", a.max_same_sensor_degree);
            }
        },
        assembly.strategy);
}

// The gates a measurement-space scorer declares, with its variant name.
struct ScorerGates {
    // Views a string literal, so it stays valid after the scoring it was derived from is gone.
    std::string_view name;
    double max_gap;                // s
    double cross_night_tolerance;  // s
    double max_angular_residual;   // rad
};

// An empty result means the scorer has no gates to compare with a sky scope, which makes
// check_blocking_covers_scorer accept the scope as it is. Spans are converted to seconds here so
// that the later comparisons work on plain doubles.
std::optional<ScorerGates> scorer_gates(const Scoring& scoring) {
    if (const auto* s = std::get_if<Scoring::MeasurementSpace>(&scoring.strategy)) {
        return ScorerGates{"MeasurementSpace", time::in_seconds(s->max_gap), time::in_seconds(s->cross_night_tolerance),
                           s->max_angular_residual};
    }
    if (const auto* s = std::get_if<Scoring::MeasurementThenParticle>(&scoring.strategy)) {
        return ScorerGates{"MeasurementThenParticle", time::in_seconds(s->max_gap),
                           time::in_seconds(s->cross_night_tolerance), s->max_angular_residual};
    }
    return std::nullopt;
}

// The pointer refers into the argument and is good only as long as that object lives and keeps its
// scope. For the combined scope the sky half alone is returned, so its pole half plays no part in
// the coverage check.
const Blocking::SkyRateTime* sky_stage(const Blocking& blocking) {
    if (const auto* sky = std::get_if<Blocking::SkyRateTime>(&blocking.scope)) return sky;
    if (const auto* both = std::get_if<Blocking::SkyRateTimeOrOrbitPole>(&blocking.scope)) return &both->sky;
    return nullptr;
}

// "blocking {what} {scope}{unit} is narrower than the {name} scorer's {middle}{scorer}{unit}; {tail}".
std::string refusal(std::string_view what, double scope, std::string_view unit, std::string_view name,
                    std::string_view middle, double scorer, std::string_view tail) {
    // `middle` brings its own trailing space and may be empty. A 600 s scope gap against an 1800 s
    // scorer gives "blocking max_gap 600 s is narrower than the MeasurementSpace scorer's
    // continuation gap 1800 s; ...".
    std::string text = "blocking ";
    text += what;
    text += ' ';
    core::append_float_display(text, scope);
    text += unit;
    text += " is narrower than the ";
    text += name;
    text += " scorer's ";
    text += middle;
    core::append_float_display(text, scorer);
    text += unit;
    text += "; ";
    text += tail;
    return text;
}

}  // namespace

Result<double, GroupingFailure> grouping_seconds_between(const time::ModifiedJulianDate& a,
                                                         const time::ModifiedJulianDate& b) {
    auto seconds = iod::seconds_between(a, b);
    // The error text is kept whole and only tagged as EpochDifference, which lets callers tell it
    // from a broken invariant.
    if (!seconds) return Err{GroupingFailure::epoch_difference(std::move(seconds).error())};
    return *seconds;
}

Result<UCTLeftoverRecovery, std::string> make_leftover_recovery(const time::TimeSpan& max_extrapolation,
                                                                double gate_chi2, std::uint64_t max_pairs) {
    const double seconds = time::in_seconds(max_extrapolation);
    // Checked ahead of the chain because its message carries the " s" unit. Zero is accepted.
    if (!(std::isfinite(seconds) && seconds >= 0.0)) {
        return Err{domain_text("max_extrapolation", "non-negative", seconds, " s")};
    }
    Checks checks;
    checks.positive("gate_chi2", gate_chi2).at_least_one("max_pairs", max_pairs);
    if (checks.failure) return Err{std::move(*checks.failure)};
    // Positional initialisation: the values must follow the declaration order of the fields.
    return UCTLeftoverRecovery{max_extrapolation, gate_chi2, max_pairs};
}

std::string repr(const UCTLeftoverRecovery& recovery) {
    std::string text = "UCTLeftoverRecovery(max_extrapolation=";
    core::append_float_display(text, time::in_seconds(recovery.max_extrapolation));
    text += "s, gate_chi2=";
    core::append_float_display(text, recovery.gate_chi2);
    text += ", max_pairs=";
    text += std::to_string(recovery.max_pairs);
    text += ')';
    return text;
}

// All values come from the member initialisers in the header, so changing one there also changes
// this preset and whatever the other presets leave unset.
UCTCandidateGroupingConfig UCTCandidateGroupingConfig::default_config() { return UCTCandidateGroupingConfig{}; }

// Sets the scorer, assembly and recovery; the margin stays at 0.05 and blocking at none. Presets
// do not pass through check_grouping_parameters, so a number edited here must satisfy those rules
// by itself.
UCTCandidateGroupingConfig UCTCandidateGroupingConfig::accuracy_first() {
    UCTCandidateGroupingConfig config;
    config.pair_scoring = {Scoring::WeightedParticleMahalanobis{16.0}};
    config.assembly = {Assembly::JointFitVerify{100.0, 12}};
    config.leftover_recovery = UCTLeftoverRecovery{seconds_span(28800), 100.0, 8};
    return config;
}

UCTCandidateGroupingConfig UCTCandidateGroupingConfig::measurement_first() {
    UCTCandidateGroupingConfig config;
    // These gates also bound the scopes this preset can be combined with: a sky scope needs
    // max_gap and cross_night_tolerance of at least 1800 s and angular_slack of at least 0.003 rad
    // to pass check_blocking_covers_scorer.
    config.pair_scoring = {Scoring::MeasurementSpace{0.003, 2.5e-5, seconds_span(1800), seconds_span(1800)}};
    config.assembly = {Assembly::FitCheckSplit{5.0}};
    return config;
}

// One Checks object runs through all three steps, so a zero scorer gate hides a negative margin.
// The leftover-recovery settings are not examined here; their rules are applied by
// make_leftover_recovery.
Status<std::string> check_grouping_parameters(const UCTCandidateGroupingConfig& config) {
    Checks checks;
    check_scoring(checks, config.pair_scoring);
    check_assembly(checks, config.assembly);
    checks.non_negative("ambiguity_score_margin", config.ambiguity_score_margin);
    if (checks.failure) return Err{std::move(*checks.failure)};
    return Unit{};
}

Status<std::string> check_pair_scoring(const UCTPairScoring& scoring) {
    Checks checks;
    check_scoring(checks, scoring);
    if (checks.failure) return Err{std::move(*checks.failure)};
    return Unit{};
}

Status<std::string> check_span_assembly(const UCTSpanAssembly& assembly) {
    Checks checks;
    check_assembly(checks, assembly);
    if (checks.failure) return Err{std::move(*checks.failure)};
    return Unit{};
}

Result<UCTCandidateGroupingConfig, std::string> check_blocking_covers_scorer(UCTCandidateGroupingConfig config,
                                                                             const UCTPairBlocking& blocking) {
    // Taken from the requested scope, not from config.blocking, whose old value has no influence
    // on the outcome.
    const auto* sky = sky_stage(blocking);
    const auto gates = scorer_gates(config.pair_scoring);
    if (sky != nullptr && gates) {
        // Comparisons with NaN are false: a NaN on either side never refuses.
        const double scope_gap = time::in_seconds(sky->max_gap);
        // The comparison is strict, so equal gates pass: 1800 s against 1800 s is accepted, 1799 s
        // against 1800 s is refused.
        if (gates->max_gap > scope_gap) {
            return Err{refusal("max_gap", scope_gap, " s", gates->name, "continuation gap ", gates->max_gap,
                               "the pairs between them would be withheld as cannot-judge")};
        }
        const double scope_night = time::in_seconds(sky->cross_night_tolerance);
        if (gates->cross_night_tolerance > scope_night) {
            return Err{refusal("cross_night_tolerance", scope_night, " s", gates->name, "",
                               gates->cross_night_tolerance,
                               "the folded pairs between them would be withheld as cannot-judge")};
        }
        // Both sides are already in radians, so no conversion is needed.
        if (gates->max_angular_residual > sky->angular_slack) {
            return Err{refusal("angular_slack", sky->angular_slack, " rad", gates->name, "model-error floor ",
                               gates->max_angular_residual,
                               "pairs inside the scorer's own floor would be withheld as cannot-judge")};
        }
    }
    // Reached when no gate was found too narrow, or when there was nothing to compare.
    config.blocking = blocking;
    return config;
}

Result<UCTCandidateGroupingConfig, std::string> make_grouping_config(
    UCTPairScoring pair_scoring, UCTSpanAssembly assembly, double ambiguity_score_margin,
    std::optional<ARBounds> ar_bounds, std::optional<AdmissibleRegionSampling> ar_sampling,
    std::optional<UCTLeftoverRecovery> leftover_recovery, std::optional<UCTPairBlocking> blocking) {
    UCTCandidateGroupingConfig config;
    config.pair_scoring = std::move(pair_scoring);
    config.assembly = std::move(assembly);
    config.ambiguity_score_margin = ambiguity_score_margin;
    // An absent value leaves the default already in `config`. For leftover_recovery below, absent
    // is itself the setting and means no recovery pass.
    if (ar_bounds) config.ar_bounds = *ar_bounds;
    if (ar_sampling) config.ar_sampling = *ar_sampling;
    config.leftover_recovery = leftover_recovery;
    // Runs before the coverage check, so a bad parameter is reported even when the scope is too
    // narrow as well.
    if (auto checked = check_grouping_parameters(config); !checked) return Err{std::move(checked).error()};
    // With no scope given, the configuration keeps UCTPairBlocking::none() and the coverage check
    // is skipped.
    if (blocking) return check_blocking_covers_scorer(std::move(config), *blocking);
    return config;
}

// Blocking, recovery and the admissible-region settings are left out, so unequal configurations
// can print the same text; compare them with operator==.
std::string repr(const UCTCandidateGroupingConfig& config) {
    std::string text = "UCTCandidateGroupingConfig(pair_scoring='";
    text += variant_name(config.pair_scoring);
    text += "', assembly='";
    text += variant_name(config.assembly);
    text += "', ambiguity_score_margin=";
    core::append_float_display(text, config.ambiguity_score_margin);
    text += ')';
    return text;
}

std::size_t next_valid_index(std::span<const std::optional<TrackletFit>> fits, ExcludedTest is_excluded,
                             std::size_t start) {
    std::size_t index = start;
    while (index < fits.size() && (is_excluded(index) || !fits[index].has_value())) ++index;
    // A start beyond the end is clamped: with 5 fits and start 9 the result is 5, so callers can
    // test against the size alone.
    return index < fits.size() ? index : fits.size();
}

// Digits get no numeric treatment: "T10" sorts before "T2" because '1' is below '2'.
std::strong_ordering compare_id_bytes(std::string_view a, std::string_view b) noexcept {
    // char_traits<char> compares as unsigned char, the shorter first on a common prefix.
    const int order = a.compare(b);
    return order < 0 ? std::strong_ordering::less
                     : (order > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

namespace {

// Takes the fits by reference, so callers must have made sure that both exist. Equal epochs fall
// through to the ids; if those match too, the result is equal and the caller decides what happens
// to the tie.
std::strong_ordering compare_fitted(const Tracklet& ta, const TrackletFit& fa, const Tracklet& tb,
                                    const TrackletFit& fb) noexcept {
    if (auto order = fa.epoch <=> fb.epoch; order != 0) return order;
    return compare_id_bytes(ta.id, tb.id);
}

}  // namespace

Result<std::strong_ordering, GroupingFailure> compare_valid_indices(std::span<const Tracklet> tracklets,
                                                                    std::span<const std::optional<TrackletFit>> fits,
                                                                    std::size_t a, std::size_t b) {
    // The range tests come first so that short-circuiting protects the lookups in `fits`. An index
    // out of range yields the same invariant failure as a missing fit. Exclusion is not tested
    // here.
    if (a >= fits.size() || b >= fits.size() || a >= tracklets.size() || b >= tracklets.size() || !fits[a] ||
        !fits[b]) {
        return Err{GroupingFailure::invariant(kValidIndexHasFit)};
    }
    return compare_fitted(tracklets[a], *fits[a], tracklets[b], *fits[b]);
}

ValidOrder valid_order(std::span<const Tracklet> tracklets, std::span<const std::optional<TrackletFit>> fits,
                       ExcludedTest is_excluded) {
    ValidOrder order;
    // Limits the walk to indices present in both spans. With 5 tracklets and 3 fits, indices 3 and
    // 4 are not collected and end up with kNoPosition.
    const std::size_t n = std::min(tracklets.size(), fits.size());
    const auto limited = fits.first(n);
    // Searching the shortened span makes n the "none left" answer, which ends the loop. Indices
    // are collected in ascending order, so the stable sort leaves full ties in input order.
    for (std::size_t i = next_valid_index(limited, is_excluded, 0); i < n; i = next_valid_index(limited, is_excluded, i + 1)) {
        order.indices.push_back(i);
    }
    // Every collected index has a fit, so the comparison cannot fail here.
    std::stable_sort(order.indices.begin(), order.indices.end(), [&](std::size_t a, std::size_t b) {
        return compare_fitted(tracklets[a], *fits[a], tracklets[b], *fits[b]) < 0;
    });
    // Sized by the tracklets rather than by n, so that inputs without a fit also have an entry.
    order.positions.assign(tracklets.size(), ValidOrder::kNoPosition);
    for (std::size_t position = 0; position < order.indices.size(); ++position) {
        // Inverts the sorted list: for 5 tracklets, indices {4, 0, 2} give positions {1, none, 2,
        // none, 0}.
        order.positions[order.indices[position]] = position;
    }
    return order;
}

// The SkyRateTime test has to come first, since it overrides MeasurementSpace scoring. The
// combined sky-or-pole scope is not caught by it, so there the scorer alone decides.
bool same_sensor_keying(const UCTCandidateGroupingConfig& config) noexcept {
    if (std::holds_alternative<Blocking::SkyRateTime>(config.blocking.scope)) return false;
    return std::holds_alternative<Scoring::MeasurementSpace>(config.pair_scoring.strategy) ||
           std::holds_alternative<Blocking::SameSensor>(config.blocking.scope);
}

std::strong_ordering compare_pair_keys(std::span<const Tracklet> tracklets, const ValidOrder& order,
                                       bool same_sensor_keyed, std::pair<std::size_t, std::size_t> first,
                                       std::pair<std::size_t, std::size_t> second) noexcept {
    // Only the first index of each pair supplies a sensor. If either is out of range the sensor
    // step is skipped and positions decide. The flag must stay the same throughout one sort, or
    // the comparisons would not form a consistent order.
    if (same_sensor_keyed && first.first < tracklets.size() && second.first < tracklets.size()) {
        if (auto by_sensor = compare_id_bytes(tracklets[first.first].sensor_id, tracklets[second.first].sensor_id);
            by_sensor != 0) {
            return by_sensor;
        }
    }
    // Positions (0, 3) come before (1, 2), because the second members count only on a tie. An
    // index without a position holds the largest size_t and therefore sorts last.
    if (auto by_first = order.position(first.first) <=> order.position(second.first); by_first != 0) return by_first;
    return order.position(first.second) <=> order.position(second.second);
}

}  // namespace velunor::estimation::uct
