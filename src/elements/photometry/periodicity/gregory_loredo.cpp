/*
 * Judges whether a light curve repeats by scoring each candidate period with binned phase models
 * against a constant light curve. `characterize` builds the curve, the period grid and the shared
 * tables, scores the grid on the pool through `period_log_odds`, and keeps the highest score. The
 * tables must be filled before scoring starts, because every score only reads them. A curve with
 * too few points gives a stable verdict rather than an error, while a failed epoch subtraction is
 * passed on as one.
 */
#include "elements/photometry/periodicity/gregory_loredo.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "elements/photometry/periodicity/periodicity.hpp"

namespace velunor::bodies::periodicity::gregory_loredo {
namespace {

// A bin needs two points to count as filled, so at most n/2 bins are filled; with 14 points the
// Gamma argument (n − filled)/2 is at least 3.5.
constexpr std::size_t kFewestPoints = 14;
constexpr int kFewestBins = 2;
constexpr int kMostBins = 12;
constexpr double kLogModelPrior = -2.3978952727983707;  // −ln 11
constexpr double kLogFloor = -690.7755278982137;        // ln 1e-300

// Zero spread gives a large finite term instead of an infinite one. With 14 identical magnitudes
// and S exactly 0, the constant model gains 13 × 345.39 ≈ 4490 and a two-bin model 12 × 345.39 ≈
// 4145, so the constant model wins clearly. NaN also lands on the floor.
double log_or_floor(double value) { return value > 0.0 ? std::log(value) : kLogFloor; }

}  // namespace

double ln_gamma(double x) noexcept {
    static constexpr double c[9] = {0.99999999999980993,  676.5203681218851,     -1259.1392167224028,
                                    771.32342877765313,   -176.61502916214059,   12.507343278686905,
                                    -0.13857109526572012, 9.9843695780195716e-6, 1.5056327351493116e-7};
    // Recurses at most once, since 1 − x is then above 0.5. At x = 0 the sine is zero and the
    // result is +infinity.
    if (x < 0.5) return std::log(std::numbers::pi / std::sin(std::numbers::pi * x)) - ln_gamma(1.0 - x);
    // The series approximates Γ(y + 1), hence the shift by one; 7.5 is g + ½.
    const double y = x - 1.0;
    const double a = y + 7.5;
    double sum = c[0];
    for (int k = 1; k <= 8; ++k) sum += c[k] / (y + k);
    return (y + 0.5) * std::log(a) + 0.9189385332046727 - a + std::log(sum);
}

// Needs at least two magnitudes: with one, the Gamma argument is 0 and the result infinite.
double constant_model_log_evidence(const std::vector<double>& magnitudes) {
    const double n = static_cast<double>(magnitudes.size());
    double mean = 0.0;
    for (const double m : magnitudes) mean += m;
    mean /= n;
    double s = 0.0;
    for (const double m : magnitudes) s += (m - mean) * (m - mean);
    return -0.5 * std::log(n) - 0.5 * (n - 1.0) * log_or_floor(s) + ln_gamma(0.5 * (n - 1.0));
}

double period_log_odds(const std::vector<double>& times, const std::vector<double>& magnitudes, double period,
                       const Tables& tables) {
    constexpr int kModels = kMostBins - kFewestBins + 1;
    const std::size_t n = times.size();
    const auto phase_of = [&](std::size_t i) {
        // `fmod` keeps the sign of the time, so a negative remainder is moved up by one turn: with
        // period 10, t = 23 gives 0.3 and t = −3 gives 0.7.
        const double phase = std::fmod(times[i], period) / period;
        return phase < 0.0 ? phase + 1.0 : phase;
    };
    const auto bin_of = [](double phase, int m) {
        const double b = std::floor(m * phase);
        // Written as a negated test so that NaN goes to bin 0 before the cast to int, which would
        // be undefined for it. The next line keeps a phase rounded up to 1.0 in the last bin.
        if (!(b >= 0.0)) return 0;
        return b > m - 1 ? m - 1 : static_cast<int>(b);
    };
    // Every bin model in one pass over the points for the counts and sums and one for the squared
    // residuals, so each point's phase is taken twice per period whatever the number of models.
    std::array<std::array<std::size_t, 16>, kModels> count{};
    // Row m − 2 holds model m and uses its first m columns; the width of 16 leaves room for the
    // largest model's 12.
    std::array<std::array<double, 16>, kModels> sum{};
    for (std::size_t i = 0; i < n; ++i) {
        const double phase = phase_of(i);
        for (int m = kFewestBins; m <= kMostBins; ++m) {
            const int b = bin_of(phase, m);
            ++count[m - kFewestBins][b];
            sum[m - kFewestBins][b] += magnitudes[i];
        }
    }
    std::array<std::array<double, 16>, kModels> mean{};
    std::array<std::size_t, kModels> filled{};
    std::array<double, kModels> log_counts{};
    for (int k = 0; k < kModels; ++k) {
        for (int j = 0; j < kFewestBins + k; ++j) {
            // Bins with fewer than two points keep mean 0. The residual pass must apply the same
            // test, or a lone point would add its whole squared magnitude.
            if (count[k][j] >= 2) {
                mean[k][j] = sum[k][j] / static_cast<double>(count[k][j]);
                ++filled[k];
                log_counts[k] += std::log(static_cast<double>(count[k][j]));
            }
        }
    }
    std::array<double, kModels> ssr{};
    for (std::size_t i = 0; i < n; ++i) {
        const double phase = phase_of(i);
        for (int m = kFewestBins; m <= kMostBins; ++m) {
            const int k = m - kFewestBins;
            const int b = bin_of(phase, m);
            if (count[k][b] >= 2) ssr[k] += (magnitudes[i] - mean[k][b]) * (magnitudes[i] - mean[k][b]);
        }
    }
    std::array<double, kModels> log_likelihood{};
    for (int k = 0; k < kModels; ++k) {
        // A model with fewer than two filled bins gets the floor, which makes its share of the sum
        // negligible beside an ordinary likelihood. Otherwise, n = 100 with 12 filled bins reads
        // entry 88, lnΓ(44).
        log_likelihood[k] = filled[k] < 2 ? kLogFloor
                                          : -0.5 * log_counts[k] -
                                                0.5 * static_cast<double>(n - filled[k]) * log_or_floor(ssr[k]) +
                                                tables.ln_gamma_half[n - filled[k]];
    }
    double top = -std::numeric_limits<double>::infinity();
    for (const double l : log_likelihood) {
        if (l > top) top = l;
    }
    double lse = top;
    if (std::isfinite(top)) {
        double total = 0.0;
        // Subtracting the largest value first keeps `exp` in range: likelihoods in the thousands
        // would overflow, whereas here the largest term is exactly 1.
        for (const double l : log_likelihood) total += std::exp(l - top);
        lse = top + std::log(total);
    }
    return lse + kLogModelPrior - tables.constant_log_evidence - tables.log_grid_size;
}

Result<signatures::AttitudeCharacterization, std::string> characterize(
    const std::vector<estimation::Observation>& observations, double min_period, double max_period,
    double max_fractional_error, double log_odds_threshold) {
    auto curve = light_curve_from_observations(observations);
    if (!curve) return Err{std::move(curve).error()};
    const std::size_t n = curve->times.size();
    if (n < kFewestPoints) return signatures::AttitudeCharacterization{true, std::nullopt, 0.0};
    // The span covers all observations, including those without a magnitude, so it can exceed the
    // time range of the curve.
    auto span = observation_span_seconds(observations);
    if (!span) return Err{std::move(span).error()};
    const std::vector<double> grid = period_grid(*span, min_period, max_period, max_fractional_error);
    Tables tables;
    tables.constant_log_evidence = constant_model_log_evidence(curve->magnitudes);
    tables.log_grid_size = std::log(static_cast<double>(grid.empty() ? 1 : grid.size()));
    tables.ln_gamma_half.resize(n + 1);
    // Entry 0 is infinite but is not read, because n − filled never falls below n/2.
    for (std::size_t k = 0; k <= n; ++k) tables.ln_gamma_half[k] = ln_gamma(0.5 * static_cast<double>(k));
    const std::vector<double> scores = score_periods(
        grid, [&](double p) { return period_log_odds(curve->times, curve->magnitudes, p, tables); });
    double best = -std::numeric_limits<double>::infinity();
    std::optional<double> best_period;
    for (std::size_t i = 0; i < grid.size(); ++i) {
        // The grid ascends and the test is strict, so equal scores keep the shorter period and a
        // NaN score never wins. An empty grid leaves −infinity and a stable verdict.
        if (scores[i] > best) {
            best = scores[i];
            best_period = grid[i];
        }
    }
    if (best_period && log_odds_threshold < best && best != -std::numeric_limits<double>::infinity()) {
        return signatures::AttitudeCharacterization{false, time::TimeSpan::from_seconds(*best_period), best};
    }
    return signatures::AttitudeCharacterization{true, std::nullopt, best};
}

}  // namespace velunor::bodies::periodicity::gregory_loredo
