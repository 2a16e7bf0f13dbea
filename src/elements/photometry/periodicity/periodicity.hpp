// What the three light-curve stability methods share: the light curve made from photometric
// observations (epoch order, magnitudes normalised to 1000 km and a 90° solar phase), the time
// span of the observations, the candidate-period grid, and the evaluation of candidate periods on
// the pool with results in grid order, so the outcome does not depend on the thread count.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/thread_pool.hpp"
#include "elements/observation.hpp"

namespace velunor::bodies::periodicity {

struct LightCurve {
    std::vector<double> times;       // s since the first kept observation
    std::vector<double> magnitudes;  // mag, normalised
};

// The observations in epoch order (days, nanoseconds, time system; stable), those with a visual
// magnitude kept; a magnitude with a range R is brought to 1000 km (− 5 log10(R/1000)) and then,
// when the solar phase angle α is known, to 90° (+ 2.5 log10(1 + cos α)). A magnitude without a
// range stays raw. A magnitude that comes out infinite or NaN (a zero range, a phase of π) is left
// out. Fails with the epoch subtraction's text when a time difference across time
// systems cannot be formed.
[[nodiscard]] Result<LightCurve, std::string> light_curve_from_observations(
    const std::vector<estimation::Observation>& observations);

// Latest minus earliest epoch of all observations [s]; 0 for fewer than two.
[[nodiscard]] Result<double, std::string> observation_span_seconds(
    const std::vector<estimation::Observation>& observations);

// Candidate periods [s], ascending: the adaptive grid (a uniform step ε/T in frequency below the
// span T, a relative step ε above it) when its estimated size is at most 5000, else 5000
// logarithmically spaced periods; empty for a non-positive minimum or crossed bounds. A
// non-positive step ends the adaptive grid.
[[nodiscard]] std::vector<double> period_grid(double span_seconds, double min_period, double max_period,
                                              double max_fractional_error);

// score(period) for every period, on the pool, in the order of `periods`.
template <class Score>
[[nodiscard]] std::vector<double> score_periods(const std::vector<double>& periods, Score&& score) {
    std::vector<double> scores(periods.size());
    core::parallel_for(periods.size(), [&](std::size_t i) { scores[i] = score(periods[i]); });
    return scores;
}

// The 64 high bits of z · bound: a draw in [0, bound).
[[nodiscard]] inline std::uint64_t scaled_draw(std::uint64_t z, std::uint64_t bound) noexcept {
    return static_cast<std::uint64_t>((static_cast<unsigned __int128>(z) * bound) >> 64);
}

}  // namespace velunor::bodies::periodicity
