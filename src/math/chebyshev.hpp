// Least-squares Chebyshev series of the first kind: fitting sampled data (one or several
// ordinate columns over shared abscissae) and evaluating a series.
//
// The abscissae are used as given. The basis is well conditioned on [-1, 1]; callers map
// their physical domain onto it before fitting. Nothing here maps, clamps or checks them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace velunor::math {

// Why a fit was refused. The display text is the message Python users see.
struct ChebyshevFitError {
    // The ordinates (of some column) do not have one value per abscissa.
    struct LengthMismatch {
        std::uint64_t abscissae;
        std::uint64_t ordinates;
        friend bool operator==(const LengthMismatch&, const LengthMismatch&) = default;
    };
    // Fewer samples than coefficients.
    struct TooFewSamples {
        std::uint64_t degree;
        std::uint64_t samples;
        friend bool operator==(const TooFewSamples&, const TooFewSamples&) = default;
    };
    // The design matrix has numerical rank below degree + 1 (too few distinct abscissae).
    struct RankDeficient {
        std::uint64_t degree;
        std::uint64_t rank;
        friend bool operator==(const RankDeficient&, const RankDeficient&) = default;
    };

    std::variant<LengthMismatch, TooFewSamples, RankDeficient> reason;

    [[nodiscard]] std::string display() const;

    friend bool operator==(const ChebyshevFitError&, const ChebyshevFitError&) = default;
};

// Least-squares coefficients c_0..c_degree of one ordinate column.
[[nodiscard]] Result<std::vector<double>, ChebyshevFitError> fit_chebyshev(
    std::span<const double> xs, std::span<const double> ys, std::uint64_t degree);

// The same fit for several ordinate columns sharing the abscissae; the design matrix is
// decomposed once for all of them. Returns one coefficient vector per column, in column
// order. Columns are checked in order; the first whose length differs from xs is reported.
//
// Abscissae that make the design matrix non-finite (NaN, infinities, or values whose
// Chebyshev polynomials overflow) give NaN coefficients rather than an error, the same way
// non-finite ordinates propagate; a NaN abscissa does so at every degree, 0 included.
[[nodiscard]] Result<std::vector<std::vector<double>>, ChebyshevFitError> fit_chebyshev_multi(
    std::span<const double> xs, std::span<const std::vector<double>> ys_columns,
    std::uint64_t degree);

// Series value sum(c_k * T_k(x)) by the Clenshaw recurrence; 0 for no coefficients, NaN for a
// NaN x.
[[nodiscard]] double eval_chebyshev(std::span<const double> coefficients, double x) noexcept;

}  // namespace velunor::math
