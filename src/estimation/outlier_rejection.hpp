// Outlier rejection of the batch least-squares fit: after the first fit, each screening scores the
// post-fit residual of every observation by a robust z-score (distance from the median in units of
// the scaled median absolute deviation, the largest over the screened channels), flags outliers
// with hysteresis, gives the flagged observations zero weight, and the fit is solved again. The
// cycles end when the flag set repeats the previous one, or restore the best fit seen when it
// returns to an earlier set or after twenty screenings.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "estimation/observation_residual.hpp"

namespace velunor::estimation {

struct BatchLeastSquares;

namespace outlier_rejection {

// σ = 1.482602218505602 · MAD estimates the standard deviation of Gaussian residuals.
inline constexpr double kMadScale = 1.482602218505602;
// A fresh outlier must score above this; a flagged one stays flagged while it scores at least the
// retention threshold, so a borderline observation does not flip back and forth.
inline constexpr double kRejectionThreshold = 10.0;
inline constexpr double kRetentionThreshold = 3.0;
inline constexpr std::size_t kMaxScreenings = 20;

// The median of the values (the mean of the two middle ones for an even count), found by
// selection; the values are reordered. NaN for an empty list.
[[nodiscard]] double median(std::span<double> values) noexcept;

// The robust score of every residual: per screened channel (right ascension, declination, range,
// range rate, the angle rates, TDOA, FDOA, cross-line-of-sight closure) carried by at least two
// residuals and with a positive scaled MAD, |v − median| / σ; the largest over the channels, 0
// where no channel scores.
[[nodiscard]] std::vector<double> robust_scores(std::span<const ObservationResidual> residuals);

// The flags after a screening: a flagged observation stays flagged while its score is at least the
// retention threshold; an unflagged one is flagged when its score exceeds the rejection
// threshold. `previous` is extended with false or cut to the length of `scores`.
[[nodiscard]] std::vector<bool> next_flags(std::span<const double> scores, const std::vector<bool>& previous);

// One screening of the estimator: weights restored from `original_weights` (saved first when
// absent), flags recomputed from the residuals at `current_estimate`, and the rows of every flagged
// observation weighted 0.
[[nodiscard]] Status<std::string> screen_observations(BatchLeastSquares& estimator);

// The rejection cycles that follow the first fit of a solve.
[[nodiscard]] Status<std::string> run_rejection_cycles(BatchLeastSquares& estimator);

}  // namespace outlier_rejection
}  // namespace velunor::estimation
