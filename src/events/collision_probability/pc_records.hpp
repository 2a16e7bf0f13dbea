// The records of the probability-of-collision computations: the analytic result, the Monte Carlo
// settings and result, and the covariance-scale sweep settings and result. All are plain values.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/record_fields.hpp"
#include "events/event_options.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::events {

// The encounter-plane Pc of one conjunction.
struct PcReport {
    double probability = 0.0;  // clamped to [0, 1]
    bool remediated = false;   // a projected eigenvalue was <= 0 and was raised to the floor

    // Equality is member by member and exact, with no tolerance on doubles, so a report whose
    // probability is NaN does not even equal itself.
    bool operator==(const PcReport&) const = default;
};

// Inputs of one Monte Carlo run. A run can resolve Pc no finer than 1 / samples, so the default
// million draws moves in steps of 1e-6; those draws fill 15 chunks of 65,536 and leave 16,960 for
// a sixteenth. The sample count accepted depends on the motion model: up to 2^31 for
// LinearRelative, 2^24 for TwoBody.
struct MonteCarloPcSettings {
    std::uint64_t samples = 1'000'000;
    // Each chunk derives its own stream from this one value, so keeping it fixed makes two runs
    // with equal inputs give equal hit counts.
    std::uint64_t seed = 0x5EEDCA5E0DDBA115;
    PcSampleMotion motion = PcSampleMotion::LinearRelative;
    // Extends to both sides of TCA, so the searched window is twice this long.
    time::TimeSpan half_window{0, 900'000'000'000};  // used by TwoBody only
    // Must stay strictly inside (0, 1): a two-sided level of 1 would need the normal quantile at p
    // = 1, where inverse_normal gives infinity.
    double confidence_level = 0.95;

    bool operator==(const MonteCarloPcSettings&) const = default;
};

// Repeats the level, motion and seed next to the estimate so that a stored result says how it was
// made. The half window is not carried, so repeating a TwoBody run also needs its settings.
struct MonteCarloPcResult {
    double probability = 0.0;  // hits / samples
    std::uint64_t hits = 0;
    std::uint64_t samples = 0;
    // The default spans every possible probability, which fits a record with no samples. A Wilson
    // interval keeps a useful width at zero hits: at 95 % and 1,000,000 samples its upper end is
    // about 3.8e-6, not 0.
    std::pair<double, double> confidence_interval{0.0, 1.0};  // Wilson score interval (low, high)
    double confidence_level = 0.0;
    PcSampleMotion motion = PcSampleMotion::LinearRelative;
    std::uint64_t seed = 0;

    bool operator==(const MonteCarloPcResult&) const = default;
};

// sensitivity_sweep requires 0 < scale_min < scale_max, a range that includes 1.0, and at least 4
// samples per decade. The defaults cover two decades at 40 points each, which gives 80 intervals
// and 81 points.
struct PcSensitivitySettings {
    double scale_min = 0.1;
    double scale_max = 10.0;
    std::uint64_t samples_per_decade = 40;

    bool operator==(const PcSensitivitySettings&) const = default;
};

// The two vectors run in parallel: probabilities[i] belongs to scales[i]. The maximum may come
// from the search between grid points, so neither it nor its scale has to appear in the vectors.
struct PcSensitivity {
    std::vector<double> scales;         // ascending, log-spaced, one of them exactly 1.0
    std::vector<double> probabilities;  // Pc at each scale
    double nominal_probability = 0.0;
    double max_probability = 0.0;
    double max_probability_scale = 1.0;
    bool dilution = false;  // the maximum lies below the nominal scale

    bool operator==(const PcSensitivity&) const = default;
};

}  // namespace velunor::events

// These specialisations stand after the events namespace closes because C++ allows one only in a
// namespace that encloses the primary template. Each entry ties a name and a text to a member
// pointer, so a new record member is described only once it is added to the tuple.
template <>
struct velunor::core::RecordFields<velunor::events::PcReport> {
    using R = velunor::events::PcReport;
    static constexpr std::string_view name = "PcReport";
    static constexpr std::tuple fields{
        field("probability", &R::probability, "Probability of collision, in [0, 1]."),
        field("remediated", &R::remediated,
              "Whether a non-positive eigenvalue of the projected covariance was raised to the floor."),
    };
};

// The ranges in these texts are descriptive; nothing in the table checks a value.
template <>
struct velunor::core::RecordFields<velunor::events::MonteCarloPcSettings> {
    using R = velunor::events::MonteCarloPcSettings;
    static constexpr std::string_view name = "MonteCarloPcSettings";
    static constexpr std::tuple fields{
        field("samples", &R::samples, "Number of sampled encounters (at least 1000 when used)."),
        field("seed", &R::seed, "Seed of the random streams."),
        field("motion", &R::motion, "Relative-motion model."),
        field("half_window", &R::half_window, "Half-width of the encounter window around TCA (TwoBody only)."),
        field("confidence_level", &R::confidence_level, "Confidence level of the interval, in (0, 1)."),
    };
};

template <>
struct velunor::core::RecordFields<velunor::events::MonteCarloPcResult> {
    using R = velunor::events::MonteCarloPcResult;
    static constexpr std::string_view name = "MonteCarloPcResult";
    static constexpr std::tuple fields{
        field("probability", &R::probability, "Point estimate hits / samples."),
        field("hits", &R::hits, "Samples whose minimum separation was within the combined hard-body radius."),
        field("samples", &R::samples, "Number of samples drawn."),
        field("confidence_interval", &R::confidence_interval, "Wilson score interval (low, high)."),
        field("confidence_level", &R::confidence_level, "Level the interval was computed at."),
        field("motion", &R::motion, "Relative-motion model used."),
        field("seed", &R::seed, "Seed used."),
    };
};

template <>
struct velunor::core::RecordFields<velunor::events::PcSensitivitySettings> {
    using R = velunor::events::PcSensitivitySettings;
    static constexpr std::string_view name = "PcSensitivitySettings";
    static constexpr std::tuple fields{
        field("scale_min", &R::scale_min, "Smallest covariance scale factor."),
        field("scale_max", &R::scale_max, "Largest covariance scale factor."),
        field("samples_per_decade", &R::samples_per_decade, "Curve points per decade of the scale factor."),
    };
};

template <>
struct velunor::core::RecordFields<velunor::events::PcSensitivity> {
    using R = velunor::events::PcSensitivity;
    static constexpr std::string_view name = "PcSensitivity";
    static constexpr std::tuple fields{
        field("scales", &R::scales, "Sampled covariance scale factors, ascending."),
        field("probabilities", &R::probabilities, "Pc at each scale."),
        field("nominal_probability", &R::nominal_probability, "Pc at scale 1 (the covariances as supplied)."),
        field("max_probability", &R::max_probability, "Largest Pc found over the swept range."),
        field("max_probability_scale", &R::max_probability_scale, "Scale at which max_probability occurs."),
        field("dilution", &R::dilution, "Whether the maximum lies below scale 1."),
    };
};
