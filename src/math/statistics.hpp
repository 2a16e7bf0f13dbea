// Sample statistics of lists of doubles. Each returns no value for input it cannot summarise
// (an empty list; a regression without two distinct abscissae) instead of a NaN, so callers
// and the Python face can tell "nothing to summarise" from a NaN among the samples.
#pragma once

#include <optional>
#include <span>
#include <utility>

namespace velunor::math {

// Arithmetic mean, summed in input order.
[[nodiscard]] std::optional<double> mean(std::span<const double> values) noexcept;

// Median by selection on a working copy (the only allocation here); NaN when any sample is NaN.
[[nodiscard]] std::optional<double> median(std::span<const double> values);

// Root-mean-square, sqrt(sum(x*x) / n).
[[nodiscard]] std::optional<double> rms(std::span<const double> values) noexcept;

// Ordinary least squares of y = intercept + slope * t, returned as (intercept, slope).
// No value for fewer than two samples, lists of different lengths, or abscissae too close to
// all-equal for the slope to be determined.
[[nodiscard]] std::optional<std::pair<double, double>> linear_regression(
    std::span<const double> t, std::span<const double> y) noexcept;

}  // namespace velunor::math
