/*
 * Searches for a period by modelling the light curve as a Gaussian process whose correlation
 * repeats with the period and fades with time, and comparing it with white noise. `characterize`
 * thins the curve, derives one set of hyperparameters from it and fills a `Model` that the pooled
 * scoring calls only read. A coarse pass over the period range picks peaks, a second pass refines
 * around them, and the best score of both passes decides the verdict. The model must be complete
 * before the first pass, since both use it.
 */
#include "elements/photometry/periodicity/quasi_periodic_gp.hpp"

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "math/random.hpp"

namespace velunor::bodies::periodicity::quasi_periodic_gp {
namespace {

// Each score factors an n × n matrix, at a cost growing with n³, so this cap bounds the time per
// period.
constexpr std::size_t kMostPoints = 600;
constexpr std::size_t kFewestPoints = 10;
constexpr double kVarianceFloor = 1e-12;
constexpr int kCoarsePeriods = 200;
constexpr std::size_t kMostPeaks = 5;
// Shared by all peaks: five peaks get 160 periods each. With the coarse pass, one call scores at
// most 1000 periods.
constexpr std::size_t kRefinementBudget = 800;
constexpr double kLogTwoPi = 1.8378770664093453;
constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

// The total order of doubles for ascending sorts (NaN last).
bool total_less(double a, double b) { return std::isless(a, b) || (!std::isnan(a) && std::isnan(b)); }

// What every period's score reads, built once per call.
struct Model {
    // Neither matrix depends on the period, so a score only has to compute the periodic factor.
    Eigen::MatrixXd tau;       // t_i − t_j
    Eigen::MatrixXd envelope;  // σf² exp(−τ²/(2L²))
    // Magnitudes minus their mean, in the same order as the matrix rows.
    Eigen::VectorXd residuals;
    QuasiPeriodicHyperparameters hyper;
    // White-noise log likelihood of the same residuals, subtracted from every score to make it a
    // log ratio.
    double baseline = 0.0;
};

double log_marginal_likelihood(double period, const Model& model) {
    const Eigen::Index n = model.residuals.size();
    Eigen::MatrixXd k(n, n);
    const double lambda2 = model.hyper.harmonic_scale * model.hyper.harmonic_scale;
    for (Eigen::Index j = 0; j < n; ++j) {
        for (Eigen::Index i = 0; i <= j; ++i) {
            // Points a whole number of periods apart have sine 0 and keep the full envelope; half
            // a period apart, with a harmonic scale of 1, the envelope is multiplied by exp(−2) ≈
            // 0.135. The matrix is symmetric, so half is computed and mirrored.
            const double s = std::sin(std::numbers::pi * model.tau(i, j) / period);
            k(i, j) = k(j, i) = model.envelope(i, j) * std::exp(-2.0 * s * s / lambda2);
        }
    }
    // A small addition to the diagonal, above zero even for a tiny signal variance, that helps the
    // factorisation succeed when rows are nearly equal.
    const double jitter = 1e-8 * std::max(model.hyper.signal_variance, kVarianceFloor);
    k.diagonal().array() += model.hyper.noise_variance + jitter;
    const Eigen::LLT<Eigen::MatrixXd> factor(k);
    // A failed period scores −infinity, which cannot win the strict comparison in `characterize`.
    if (factor.info() != Eigen::Success) return kMinusInfinity;
    // Eigen's LLT does not flag a NaN pivot: a factor that is not finite fails too.
    const auto diagonal = factor.matrixLLT().diagonal();
    double log_det_half = 0.0;
    for (Eigen::Index i = 0; i < n; ++i) {
        if (!(diagonal(i) > 0.0) || !std::isfinite(diagonal(i))) return kMinusInfinity;
        // With K = LLᵀ, the sum of the logs of L's diagonal is half of ln det K, so no further
        // factor of ½ is applied below.
        log_det_half += std::log(diagonal(i));
    }
    const Eigen::VectorXd alpha = factor.solve(model.residuals);
    const double log_ml =
        -0.5 * model.residuals.dot(alpha) - log_det_half - 0.5 * static_cast<double>(n) * kLogTwoPi;
    return log_ml - model.baseline;
}

}  // namespace

LightCurve subsample_light_curve(const LightCurve& curve) {
    const std::size_t n = curve.times.size();
    if (n <= kMostPoints) return curve;
    std::vector<std::size_t> index(n);
    for (std::size_t i = 0; i < n; ++i) index[i] = i;
    // The fixed start value makes the draw repeatable: the same curve always yields the same
    // subset, and so the same verdict.
    std::uint64_t state = 0xC0FFEE;
    for (std::size_t i = n - 1; i >= 1; --i) {
        // Shuffles from the end, drawing j from 0 to i inclusive. The early return guarantees n >
        // 600, so n − 1 cannot wrap.
        const std::uint64_t j = scaled_draw(math::splitmix64_next(state), i + 1);
        std::swap(index[i], index[j]);
    }
    index.resize(kMostPoints);
    // Restores time order, which `derive_hyperparameters` relies on for the span and for
    // differences between neighbours.
    std::sort(index.begin(), index.end());
    LightCurve sample;
    sample.times.reserve(kMostPoints);
    sample.magnitudes.reserve(kMostPoints);
    for (const std::size_t i : index) {
        sample.times.push_back(curve.times[i]);
        sample.magnitudes.push_back(curve.magnitudes[i]);
    }
    return sample;
}

QuasiPeriodicHyperparameters derive_hyperparameters(const LightCurve& curve, double min_period, double max_period) {
    const std::size_t n = curve.times.size();
    // `characterize` calls this before its check on the number of points, so an empty or one-point
    // curve must work: these defaults stand in and `back()` is not reached.
    double v = 1.0, u = 1.0, d = kVarianceFloor;
    if (n >= 2) {
        double mean = 0.0;
        for (const double m : curve.magnitudes) mean += m;
        mean /= static_cast<double>(n);
        double s = 0.0;
        for (const double m : curve.magnitudes) s += (m - mean) * (m - mean);
        v = std::max(s / static_cast<double>(n - 1), kVarianceFloor);
        u = std::max(curve.times.back() - curve.times.front(), 1.0);
        std::vector<double> halves(n - 1);
        for (std::size_t i = 0; i + 1 < n; ++i) {
            const double step = curve.magnitudes[i + 1] - curve.magnitudes[i];
            // For neighbours that differ only by independent noise, half the squared step averages
            // to the noise variance, so slow brightness changes hardly enter the estimate.
            halves[i] = 0.5 * step * step;
        }
        std::sort(halves.begin(), halves.end(), total_less);
        // The median keeps a few large jumps from inflating the noise. There are n − 1 values: for
        // n = 10 this is the middle one of nine, for n = 11 the upper of the two middle ones.
        d = halves[(n - 1) / 2];
    }
    QuasiPeriodicHyperparameters hyper;
    // Raised to the minimum period first, then lowered to the span: when the two bounds cross
    // (a minimum period beyond the span), the span wins.
    double length = 3.0 * max_period;
    if (length < min_period) length = min_period;
    if (length > u) length = u;
    // Periods of 10 to 100 s over a span of 200 s give 300, lowered to 200.
    hyper.length_scale = length;
    hyper.harmonic_scale = 1.0;
    // Noise is capped at the total variance and the signal keeps at least a millionth of it, so
    // neither goes negative. With v = 0.04, d = 0.01 splits into 0.01 and 0.03, while d = 0.09
    // gives 0.04 and 4e-8.
    hyper.noise_variance = std::min(std::max(d, kVarianceFloor), v);
    hyper.signal_variance = std::max(v - hyper.noise_variance, 1e-6 * v);
    return hyper;
}

// Needs at least two residuals because of the division by n − 1. The residuals are expected to
// have their mean removed; the floor keeps the logarithm finite when all are zero.
double white_noise_log_likelihood(const std::vector<double>& residuals) {
    const double n = static_cast<double>(residuals.size());
    double sum = 0.0;
    for (const double r : residuals) sum += r * r;
    const double s2 = std::max(sum / (n - 1.0), kVarianceFloor);
    return -0.5 * sum / s2 - 0.5 * n * std::log(2.0 * std::numbers::pi * s2);
}

std::vector<double> refinement_periods(const std::vector<double>& peaks, double min_period, double max_period,
                                       double max_fractional_error, double span_seconds) {
    std::vector<double> periods;
    if (peaks.empty()) return periods;
    // Integer division: more than 800 peaks would give 0 and leave every window out.
    const std::size_t k = kRefinementBudget / peaks.size();
    const double t = std::max(span_seconds, 1.0);
    for (const double p0 : peaks) {
        // Five percent either side of the peak, clipped to the allowed periods; an empty or
        // single-point window is skipped.
        const double lo = std::max(min_period, 0.95 * p0), hi = std::min(max_period, 1.05 * p0);
        if (k == 0 || !(lo < hi)) continue;
        std::vector<double> window;
        // Uses the same step rule as `period_grid`, but stops once the peak's share is used up.
        for (double h = lo; h <= hi && window.size() < k;) {
            window.push_back(h);
            const double step = max_fractional_error * h / std::max(t / h, 1.0);
            if (!(step > 0.0)) break;
            h += step;
        }
        // A walk that ends early is replaced by k evenly spaced periods. For a peak at 100 s, a
        // span of 100 s and ε = 0.01, steps near 1 s give only about ten periods, so 160 are laid
        // over 95 to 105 s instead.
        if (window.size() < k) {
            window.clear();
            // A single period takes the lower edge, as the even spacing would divide by k − 1 = 0.
            if (k == 1) {
                window.push_back(lo);
            } else {
                for (std::size_t i = 0; i < k; ++i) {
                    window.push_back(lo + static_cast<double>(i) * (hi - lo) / static_cast<double>(k - 1));
                }
            }
        }
        periods.insert(periods.end(), window.begin(), window.end());
    }
    return periods;
}

Result<signatures::AttitudeCharacterization, std::string> characterize(
    const std::vector<estimation::Observation>& observations, double min_period, double max_period,
    double max_fractional_error, double log_odds_threshold) {
    auto full = light_curve_from_observations(observations);
    if (!full) return Err{std::move(full).error()};
    const LightCurve curve = subsample_light_curve(*full);
    Model model;
    model.hyper = derive_hyperparameters(curve, min_period, max_period);
    const std::size_t n = curve.times.size();
    if (n < kFewestPoints) return signatures::AttitudeCharacterization{true, std::nullopt, 0.0};

    double mean = 0.0;
    for (const double m : curve.magnitudes) mean += m;
    mean /= static_cast<double>(n);
    std::vector<double> residuals(n);
    // The process is modelled with zero mean, so the average brightness has to be removed before
    // scoring.
    for (std::size_t i = 0; i < n; ++i) residuals[i] = curve.magnitudes[i] - mean;
    model.baseline = white_noise_log_likelihood(residuals);
    model.residuals = Eigen::Map<const Eigen::VectorXd>(residuals.data(), static_cast<Eigen::Index>(n));
    const auto size = static_cast<Eigen::Index>(n);
    model.tau.resize(size, size);
    model.envelope.resize(size, size);
    const double two_l2 = 2.0 * model.hyper.length_scale * model.hyper.length_scale;
    for (Eigen::Index j = 0; j < size; ++j) {
        for (Eigen::Index i = 0; i < size; ++i) {
            const double tau = curve.times[i] - curve.times[j];
            model.tau(i, j) = tau;
            model.envelope(i, j) = model.hyper.signal_variance * std::exp(-tau * tau / two_l2);
        }
    }

    std::vector<double> coarse;
    // Unusable bounds leave the list empty; both passes then score nothing and the result is
    // stable with −infinity.
    if (min_period > 0.0 && max_period > min_period) {
        const double lo = std::log(min_period), span = std::log(max_period) - lo;
        for (int k = 0; k < kCoarsePeriods; ++k) coarse.push_back(std::exp(lo + k * span / (kCoarsePeriods - 1)));
    }
    const auto score = [&](double p) { return log_marginal_likelihood(p, model); };
    const std::vector<double> coarse_scores = score_periods(coarse, score);

    // Peaks: strict local maxima inside, then the two ends; none means every coarse point.
    std::vector<std::size_t> peaks;
    const std::size_t m = coarse.size();
    // Written as i + 1 < m because m − 1 would wrap around for an empty list.
    for (std::size_t i = 1; i + 1 < m; ++i) {
        if (coarse_scores[i] > coarse_scores[i - 1] && coarse_scores[i] > coarse_scores[i + 1]) peaks.push_back(i);
    }
    if (m >= 2 && coarse_scores[0] > coarse_scores[1]) peaks.push_back(0);
    if (m >= 2 && coarse_scores[m - 1] > coarse_scores[m - 2]) peaks.push_back(m - 1);
    if (peaks.empty()) {
        for (std::size_t i = 0; i < m; ++i) peaks.push_back(i);
    }
    if (peaks.size() >= 2) {
        // The swapped arguments sort by descending score. Stability keeps equal scores in order of
        // discovery, so if every coarse score is the same, the five shortest periods are refined.
        std::stable_sort(peaks.begin(), peaks.end(),
                         [&](std::size_t a, std::size_t b) { return total_less(coarse_scores[b], coarse_scores[a]); });
        if (peaks.size() > kMostPeaks) peaks.resize(kMostPeaks);
    }
    std::vector<double> peak_periods;
    for (const std::size_t i : peaks) peak_periods.push_back(coarse[i]);
    // Taken from all observations, not the thinned curve, so thinning does not coarsen the
    // refinement step.
    auto span = observation_span_seconds(observations);
    if (!span) return Err{std::move(span).error()};
    const std::vector<double> refined =
        refinement_periods(peak_periods, min_period, max_period, max_fractional_error, *span);
    const std::vector<double> refined_scores = score_periods(refined, score);

    std::vector<std::pair<double, double>> pairs;
    pairs.reserve(coarse.size() + refined.size());
    for (std::size_t i = 0; i < coarse.size(); ++i) pairs.emplace_back(coarse[i], coarse_scores[i]);
    for (std::size_t i = 0; i < refined.size(); ++i) pairs.emplace_back(refined[i], refined_scores[i]);
    // Ordering by period makes the strict comparison below settle equal scores in favour of the
    // shorter period, whichever pass produced it.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return total_less(a.first, b.first); });
    // Charges each score for the number of periods tried, counting repeats between the passes:
    // 1000 periods cost ln 1000 ≈ 6.91. It is known only after refinement, so it is subtracted
    // here and not inside the scoring.
    const double log_count = std::log(static_cast<double>(pairs.empty() ? 1 : pairs.size()));
    double best = kMinusInfinity;
    std::optional<double> best_period;
    for (const auto& [period, raw] : pairs) {
        const double s = raw - log_count;
        if (s > best) {
            best = s;
            best_period = period;
        }
    }
    // A score equal to the threshold still counts as stable, and the best score is returned with
    // either verdict.
    if (best_period && log_odds_threshold < best && best != kMinusInfinity) {
        return signatures::AttitudeCharacterization{false, time::TimeSpan::from_seconds(*best_period), best};
    }
    return signatures::AttitudeCharacterization{true, std::nullopt, best};
}

}  // namespace velunor::bodies::periodicity::quasi_periodic_gp
