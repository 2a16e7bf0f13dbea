// Folded angular samples and the quadratic sky fit. A member set's observations become samples
// whose times are reduced by whole sidereal days (so arcs of different nights line up) and whose
// right ascensions are unwrapped around the first sample; one unweighted quadratic in right
// ascension and one in declination, against normalised time, tell how well the set holds together.
// Also the angular sigma that every grouping stage gives an observation.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/result.hpp"
#include "elements/observation.hpp"
#include "estimation/tracklet.hpp"
#include "estimation/uct/grouping_config.hpp"

namespace velunor::estimation::uct {

// One arcsecond [rad]: the sigma of an observation whose sensor declares no usable angular noise.
inline constexpr double kDefaultAngularSigma = 4.848136811095359e-6;
// Half spans at or below 2⁻⁵² [s] are degenerate.
inline constexpr double kDegenerateHalfSpan = 2.220446049250313e-16;

// The sensor's angular_noise when it is present, finite and positive, else one arcsecond.
[[nodiscard]] double angular_sigma(const Observation& observation) noexcept;

struct FoldedAngularSample {
    std::size_t member = 0;       // index into the tracklet list
    double time = 0.0;            // folded time since the reference epoch [s]
    double right_ascension = 0.0; // rad, unwrapped around the first sample
    double declination = 0.0;     // rad
    double sigma = 0.0;           // angular sigma [rad]

    bool operator==(const FoldedAngularSample&) const = default;
};

// Quadratics α̂(x) = a0 + a1 x + a2 x², δ̂(x) = d0 + d1 x + d2 x² in x = (t − centre) / half_span,
// with the lower-triangular Cholesky factor of the normal matrix of the design row (1, x, x²).
struct FoldedQuadraticFit {
    double centre = 0.0;     // s
    double half_span = 0.0;  // s
    double a0 = 0.0, a1 = 0.0, a2 = 0.0;
    double d0 = 0.0, d1 = 0.0, d2 = 0.0;
    double l00 = 0.0;
    double l10 = 0.0, l11 = 0.0;
    double l20 = 0.0, l21 = 0.0, l22 = 0.0;

    [[nodiscard]] double normalised_time(double t) const noexcept { return (t - centre) / half_span; }
    [[nodiscard]] double right_ascension_at(double x) const noexcept { return a0 + x * (a1 + x * a2); }
    [[nodiscard]] double declination_at(double x) const noexcept { return d0 + x * (d1 + x * d2); }

    bool operator==(const FoldedQuadraticFit&) const = default;
};

// The samples of the members `members` (indices into `tracklets`, in the given order), sorted by
// folded time then member id bytes (stable). None when no member has observations or any
// observation lacks right ascension or declination. An epoch difference across time systems
// without the tables is the epoch-difference failure.
[[nodiscard]] Result<std::optional<std::vector<FoldedAngularSample>>, GroupingFailure> folded_angular_samples(
    std::span<const Tracklet> tracklets, std::span<const std::size_t> members);

namespace grouping {

// The unweighted quadratic fit of the samples; none for fewer than 3 samples, a degenerate or
// non-finite half span, a singular normal matrix or a non-positive Cholesky radicand.
[[nodiscard]] std::optional<FoldedQuadraticFit> fit_folded_quadratic(std::span<const FoldedAngularSample> samples);

}  // namespace grouping

}  // namespace velunor::estimation::uct
