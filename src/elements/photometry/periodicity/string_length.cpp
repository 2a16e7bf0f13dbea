/*
 * Decides whether a light curve repeats by comparing two closed polylines over one cycle of phase:
 * the curve folded at a candidate period, and the same magnitudes in shuffled order. characterize
 * computes the shuffled length once, the folded length for each grid period, and reports the best
 * period only if its string is short enough against the shuffled one.
 */
#include "elements/photometry/periodicity/string_length.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "elements/photometry/periodicity/periodicity.hpp"
#include "math/random.hpp"

namespace velunor::bodies::periodicity::string_length {

double shuffled_baseline_length(const std::vector<double>& magnitudes) {
    std::vector<double> m = magnitudes;
    const std::size_t n = m.size();
    if (n == 0) return 0.0;
    // The state restarts from this constant on each call, so equal magnitudes give the same
    // baseline and a repeatable verdict.
    std::uint64_t state = 0x57475F5354524C45ULL;
    for (std::size_t j = n; j >= 2; --j) {
        const std::uint64_t index = scaled_draw(math::splitmix64_next(state), j);
        std::swap(m[j - 1], m[index]);
    }
    const double step = 1.0 / static_cast<double>(n);
    double length = 0.0;
    for (std::size_t k = 0; k + 1 < n; ++k) length += std::hypot(step, m[k + 1] - m[k]);
    // The closing segment brings the phase steps to n times 1/n, one whole cycle. Constant
    // magnitudes therefore give a length of 1, the same floor a folded curve has.
    return length + std::hypot(step, m[0] - m[n - 1]);
}

double phase_string_length(const std::vector<double>& times, const std::vector<double>& magnitudes, double period) {
    const std::size_t n = times.size();
    std::vector<std::pair<double, double>> folded(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double cycles = times[i] / period;
        // floor rather than truncation keeps the phase of a negative time in range: -2.5 s at a
        // period of 10 s is -0.25 cycles, hence phase 0.75.
        folded[i] = {cycles - std::floor(cycles), magnitudes[i]};
    }
    std::sort(folded.begin(), folded.end(), [](const auto& a, const auto& b) {
        // The total order of doubles: NaN phases go last instead of breaking the sort.
        return std::isless(a.first, b.first) || (!std::isnan(a.first) && std::isnan(b.first));
    });
    double length = 0.0;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        length += std::hypot(folded[k + 1].first - folded[k].first, folded[k + 1].second - folded[k].second);
    }
    // Joins the last point to the first one a cycle later: phases 0.9 and 0.1 lie 0.2 apart. The
    // curve must not be empty here; characterize returns earlier below two points.
    return length + std::hypot(folded[0].first + 1.0 - folded[n - 1].first, folded[0].second - folded[n - 1].second);
}

Result<signatures::AttitudeCharacterization, std::string> characterize(
    const std::vector<estimation::Observation>& observations, double min_period, double max_period,
    double max_fractional_error, double threshold_odds_ratio) {
    auto curve = light_curve_from_observations(observations);
    if (!curve) return Err{std::move(curve).error()};
    const signatures::AttitudeCharacterization stable{true, std::nullopt, std::nullopt};
    if (curve->times.size() < 2) return stable;
    const double baseline = shuffled_baseline_length(curve->magnitudes);
    auto span = observation_span_seconds(observations);
    if (!span) return Err{std::move(span).error()};
    const std::vector<double> grid = period_grid(*span, min_period, max_period, max_fractional_error);
    const std::vector<double> lengths =
        score_periods(grid, [&](double p) { return phase_string_length(curve->times, curve->magnitudes, p); });
    double best = std::numeric_limits<double>::max();
    std::optional<double> best_period;
    for (std::size_t i = 0; i < grid.size(); ++i) {
        // A NaN length fails this test and is passed over; on a tie the earlier grid period stays.
        if (lengths[i] < best) {
            best = lengths[i];
            best_period = grid[i];
        }
    }
    if (!best_period) return stable;
    const double q = 1.0 / threshold_odds_ratio;
    // With a ratio of 4 and a baseline of 2.0 the best string must be shorter than 0.5.
    if (best < baseline * q) {
        return signatures::AttitudeCharacterization{false, time::TimeSpan::from_seconds(*best_period), std::nullopt};
    }
    return stable;
}

}  // namespace velunor::bodies::periodicity::string_length
