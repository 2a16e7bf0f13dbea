// The particle filter's cloud statistics, random streams, resampling and regularised kernel.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include <Eigen/Core>

#include "estimation/covariance_propagation.hpp"
#include "elements/covariance_transforms.hpp"
#include "estimation/kalman/equinoctial_state.hpp"
#include "estimation/kalman/filter_core.hpp"
#include "estimation/kalman/member_streams.hpp"
#include "estimation/kalman/particle_filter.hpp"
#include "estimation/kalman/particle_filter_internal.hpp"
#include "elements/kalman_common.hpp"
#include "math/random.hpp"

namespace velunor::estimation::particle_filter {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kMadToSigma = 1.482602218505602;

// IEEE total order as an unsigned key: negative NaNs first, −0 before +0, positive NaNs last.
std::uint64_t total_order_key(double x) noexcept {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    return (bits >> 63) != 0 ? ~bits : bits | 0x8000000000000000ull;
}

// mean + L·z for `count` members from one stream, L the lower factor of `factor`.
Cloud draw_offsets(const Eigen::MatrixXd& lower, std::size_t count, std::uint64_t stream) {
    covariance_propagation::SampleSpec draw;
    draw.mean.assign(static_cast<std::size_t>(lower.rows()), 0.0);
    draw.factor = from_eigen(lower);
    draw.count = count;
    draw.seed = stream;
    return covariance_propagation::sample_members(draw);
}

// The lower factor times h, or nothing when `k` has no (finite) factor.
std::optional<Eigen::MatrixXd> kernel_factor(const DenseMatrix& k, double h) {
    auto f = detail::factor(to_eigen(k));
    if (!f) return std::nullopt;
    Eigen::MatrixXd l = f->triangularView<Eigen::Lower>();
    l *= h;
    return l;
}

std::optional<Cloud> equinoctial_kernel(ParticleFilterCore& filter, const Cloud& cloud, std::span<const double> w,
                                        const std::vector<std::size_t>& indices) {
    const std::size_t n = cloud.size();
    Cloud e(n);
    for (std::size_t i = 0; i < n; ++i) {
        FilterVector x(static_cast<Eigen::Index>(cloud[i].size()));
        for (std::size_t j = 0; j < cloud[i].size(); ++j) x(static_cast<Eigen::Index>(j)) = cloud[i][j];
        auto converted = kalman_common::cartesian_to_equinoctial_vector(x, *filter.epoch, kalman_common::kMu);
        if (!converted) return std::nullopt;
        e[i].assign(converted->data(), converted->data() + converted->size());
    }
    const std::size_t c = std::min(n, w.size());
    double s = 0.0;
    double co = 0.0;
    for (std::size_t i = 0; i < c; ++i) {
        s += w[i] * std::sin(e[i][5]);
        co += w[i] * std::cos(e[i][5]);
    }
    const double mean_longitude = std::atan2(s, co);
    for (auto& v : e) {
        double x = std::fmod((v[5] - mean_longitude) + kPi, kTwoPi);
        if (x < 0.0) x += kTwoPi;
        v[5] = mean_longitude + (x - kPi);
    }
    const std::vector<double> mean = weighted_mean(e, w);
    const DenseMatrix p = weighted_covariance(e, w, mean);
    const std::size_t d = e.front().size();
    const std::size_t count = indices.size();
    const double h = bandwidth(d, count);
    const DenseMatrix k = robust_covariance(e, w, p);
    auto lower = kernel_factor(k, h);
    if (!lower) return std::nullopt;
    const Cloud offsets = draw_offsets(*lower, count, open_stream(filter));
    const std::vector<double> a = shrink_factors(p, k, h);
    Cloud out(count);
    FilterVector moved(static_cast<Eigen::Index>(d));
    for (std::size_t q = 0; q < count; ++q) {
        const Particle& source = e[indices[q]];
        for (std::size_t j = 0; j < d; ++j) {
            moved(static_cast<Eigen::Index>(j)) = ((source[j] - mean[j]) * a[j] + mean[j]) + offsets[q][j];
        }
        kalman_common::clamp_equinoctial(moved);
        auto back = kalman_common::equinoctial_to_cartesian_vector(moved, *filter.epoch, kalman_common::kMu);
        if (back) {
            out[q].assign(back->data(), back->data() + back->size());
        } else {
            out[q] = cloud[indices[q]];
        }
    }
    return out;
}

Cloud cartesian_kernel(ParticleFilterCore& filter, const Cloud& cloud, std::span<const double> w,
                       const DenseMatrix& p, const std::vector<std::size_t>& indices) {
    const std::size_t count = indices.size();
    Cloud out(count);
    for (std::size_t q = 0; q < count; ++q) out[q] = cloud[indices[q]];
    const std::size_t d = p.rows;
    const double h = bandwidth(d, count);
    const DenseMatrix k = robust_covariance(cloud, w, p);
    auto lower = kernel_factor(k, h);
    if (!lower) return out;
    const Cloud offsets = draw_offsets(*lower, count, open_stream(filter));
    const std::vector<double> mean = weighted_mean(cloud, w);
    const std::vector<double> a = shrink_factors(p, k, h);
    for (std::size_t q = 0; q < count; ++q) {
        for (std::size_t j = 0; j < d && j < out[q].size(); ++j) {
            out[q][j] = ((out[q][j] - mean[j]) * a[j] + mean[j]) + offsets[q][j];
        }
    }
    return out;
}

}  // namespace

namespace detail {

std::optional<Eigen::MatrixXd> factor(const Eigen::MatrixXd& m) {
    auto f = kalman_common::robust_cholesky(m);
    // A pivot that overflowed to infinity or NaN passes Eigen's positivity test: such a factor is none.
    if (f && !f->allFinite()) return std::nullopt;
    return f;
}

}  // namespace detail

std::uint64_t open_stream(ParticleFilterCore& filter) noexcept {
    return kalman_common::open_member_stream(filter.seed, filter.stream_counter);
}

std::vector<double> normalize_weights(std::span<const double> weights, std::size_t n) {
    if (weights.size() == n) {
        double sum = 0.0;
        for (double w : weights) sum += w;
        if (sum > 0.0 && std::isfinite(sum)) {
            std::vector<double> out(n);
            for (std::size_t i = 0; i < n; ++i) out[i] = weights[i] / sum;
            return out;
        }
    }
    return std::vector<double>(n, 1.0 / static_cast<double>(n));
}

std::vector<double> weighted_mean(const Cloud& vectors, std::span<const double> weights) {
    if (vectors.empty()) return {};
    const std::size_t d = vectors.front().size();
    std::vector<double> mean(d, 0.0);
    if (weights.size() == vectors.size()) {
        for (std::size_t i = 0; i < vectors.size(); ++i) {
            for (std::size_t j = 0; j < d; ++j) mean[j] += weights[i] * vectors[i][j];
        }
    } else {
        for (const auto& v : vectors) {
            for (std::size_t j = 0; j < d; ++j) mean[j] += v[j];
        }
        for (double& x : mean) x /= static_cast<double>(vectors.size());
    }
    return mean;
}

DenseMatrix weighted_covariance(const Cloud& vectors, std::span<const double> weights, std::span<const double> mean) {
    const std::size_t d = mean.size();
    const auto dd = static_cast<Eigen::Index>(d);
    if (vectors.size() != weights.size() || vectors.size() < 2) return DenseMatrix::zero(d, d);
    double c = 0.0;
    for (double w : weights) c += w * w;
    Eigen::MatrixXd p = Eigen::MatrixXd::Zero(dd, dd);
    Eigen::VectorXd delta(dd);
    for (std::size_t i = 0; i < vectors.size(); ++i) {
        for (std::size_t j = 0; j < d; ++j) delta(static_cast<Eigen::Index>(j)) = vectors[i][j] - mean[j];
        p.noalias() += weights[i] * (delta * delta.transpose());
    }
    if (d > 0 && 1.0 - c > 2.220446049250313e-16) p /= 1.0 - c;
    return from_eigen(kalman_common::symmetrize(p));
}

double effective_sample_size(std::span<const double> weights) noexcept {
    double s = 0.0;
    for (double w : weights) s += w * w;
    return s > 0.0 ? 1.0 / s : 0.0;
}

double weighted_median(std::span<const double> values, std::span<const double> weights) {
    const std::size_t n = values.size();
    if (n == 0) return 0.0;
    const bool matched = weights.size() == n;
    double total = 0.0;
    if (matched) {
        for (double w : weights) {
            if (w > 0.0 && std::isfinite(w)) total += w;
        }
    }
    const bool weighted = matched && total > 0.0;
    const double half = weighted ? 0.5 * total : 0.5 * static_cast<double>(n);
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return total_order_key(values[a]) < total_order_key(values[b]);
    });
    if (weighted) {
        double sum = 0.0;
        for (std::size_t i : order) {
            const double w = weights[i];
            if (w > 0.0 && std::isfinite(w)) sum += w;
            if (sum >= half) return values[i];
        }
    } else {
        for (std::size_t k = 1; k <= n; ++k) {
            if (static_cast<double>(k) >= half) return values[order[k - 1]];
        }
    }
    return values[order.back()];
}

DenseMatrix robust_covariance(const Cloud& vectors, std::span<const double> weights, const DenseMatrix& covariance) {
    const std::size_t n = vectors.size();
    const std::size_t d = covariance.rows;
    if (n != weights.size() || n <= 1 || d == 0) return covariance;
    std::vector<double> scale(d, 1.0);
    std::vector<double> component(n);
    std::vector<double> deviation(n);
    bool changed = false;
    for (std::size_t i = 0; i < d; ++i) {
        const double pii = covariance(i, i);
        const double sigma = std::sqrt(std::isnan(pii) ? 0.0 : std::max(pii, 0.0));
        if (sigma == 0.0 || std::isinf(sigma)) continue;
        for (std::size_t k = 0; k < n; ++k) component[k] = vectors[k][i];
        const double med = weighted_median(component, weights);
        for (std::size_t k = 0; k < n; ++k) deviation[k] = std::fabs(component[k] - med);
        const double robust = kMadToSigma * weighted_median(deviation, weights);
        if (sigma > robust && std::isfinite(robust)) scale[i] = robust / sigma;
        if (scale[i] != 1.0) changed = true;
    }
    if (!changed) return covariance;
    DenseMatrix k = covariance;
    for (std::size_t r = 0; r < d; ++r) {
        for (std::size_t c = 0; c < d; ++c) k(r, c) = scale[r] * scale[c] * covariance(r, c);
    }
    return k;
}

std::vector<double> shrink_factors(const DenseMatrix& p, const DenseMatrix& k, double h) {
    std::vector<double> a(p.rows, 1.0);
    for (std::size_t i = 0; i < p.rows; ++i) {
        if (p(i, i) > 0.0) {
            const double f = 1.0 - h * h * k(i, i) / p(i, i);
            a[i] = f > 0.0 ? std::sqrt(f) : 0.0;
        }
    }
    return a;
}

double bandwidth(std::size_t d, std::size_t n) noexcept {
    const double dd = static_cast<double>(d);
    return std::pow(4.0 / (dd + 2.0), 1.0 / (dd + 4.0)) * std::pow(static_cast<double>(n), -1.0 / (dd + 4.0));
}

std::vector<std::size_t> resample_indices(ParticleFilterCore& filter, std::span<const double> w, std::size_t count) {
    std::uint64_t stream = open_stream(filter);
    const std::size_t nw = w.size();
    std::vector<std::size_t> indices;
    if (count == 0 || nw == 0) return indices;
    indices.resize(count);
    if (filter.resampling_strategy == ResamplingStrategy::Multinomial) {
        std::vector<double> cumulative(nw);
        double running = 0.0;
        for (std::size_t j = 0; j < nw; ++j) cumulative[j] = running += w[j];
        const double total = cumulative.back();
        for (std::size_t k = 0; k < count; ++k) {
            const double u = total * math::uniform_unit(stream);
            if (nw == 1) {
                indices[k] = 0;
                continue;
            }
            std::size_t lo = 0;
            std::size_t hi = nw - 1;
            while (lo < hi) {
                const std::size_t mid = (lo + hi) / 2;
                if (u > cumulative[mid]) {
                    lo = mid + 1;
                } else {
                    hi = mid;
                }
            }
            indices[k] = lo;
        }
    } else {
        const double u0 = math::uniform_unit(stream);
        std::size_t j = 0;
        double cum = w[0];
        for (std::size_t k = 0; k < count; ++k) {
            const double u = (u0 + static_cast<double>(k)) / static_cast<double>(count);
            while (j < nw - 1 && cum < u) {
                ++j;
                cum += w[j];
            }
            indices[k] = j;
        }
    }
    return indices;
}

Cloud resample_and_regularize(ParticleFilterCore& filter, const Cloud& cloud, std::span<const double> weights,
                              const DenseMatrix& covariance, std::size_t n) {
    // Indices address the cloud: weights of another count are replaced by uniform ones.
    std::vector<double> matched;
    if (weights.size() != cloud.size()) {
        matched = normalize_weights(weights, cloud.size());
        weights = matched;
    }
    const std::vector<std::size_t> indices = resample_indices(filter, weights, n);
    if (indices.empty()) return {};
    if (filter.epoch && !cloud.empty()) {
        if (auto moved = equinoctial_kernel(filter, cloud, weights, indices)) return std::move(*moved);
    }
    return cartesian_kernel(filter, cloud, weights, covariance, indices);
}

std::vector<double> mask_failed_weights(std::span<const double> weights, const std::vector<bool>& valid) {
    const std::size_t a = weights.size();
    const std::size_t b = valid.size();
    if (a == b && a > 0) {
        std::size_t f = 0;
        for (bool v : valid) f += v ? 1 : 0;
        if (f == 0) return std::vector<double>(a, 1.0 / static_cast<double>(a));
        std::vector<double> out(a, 0.0);
        double s = 0.0;
        for (std::size_t i = 0; i < a; ++i) {
            if (valid[i]) out[i] = weights[i];
            s += out[i];
        }
        if (s > 0.0 && std::isfinite(s)) {
            for (double& x : out) x /= s;
        } else {
            for (std::size_t i = 0; i < a; ++i) out[i] = valid[i] ? 1.0 / static_cast<double>(f) : 0.0;
        }
        return out;
    }
    if (b == 0) return {};
    return std::vector<double>(b, 1.0 / static_cast<double>(b));
}

namespace detail {

void tempered_into(std::span<const double> log_weights, std::span<const double> log_likelihoods, double beta,
                   std::vector<double>& out) {
    const std::size_t n = log_weights.size();
    const std::size_t c = std::min(n, log_likelihoods.size());
    double g = -std::numeric_limits<double>::infinity();
    out.resize(c);
    for (std::size_t i = 0; i < c; ++i) {
        double t = log_weights[i] + beta * log_likelihoods[i];
        if (!std::isfinite(t)) t = -std::numeric_limits<double>::infinity();
        out[i] = t;
        if (t > g) g = t;
    }
    if (c > 0 && std::isfinite(g)) {
        double s = 0.0;
        for (double& t : out) s += t = std::exp(t - g);
        for (double& t : out) t /= s;
        return;
    }
    out.assign(n, n == 0 ? 0.0 : 1.0 / static_cast<double>(n));
}

namespace {

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

// Two doubles and two 64-bit integers as GCC vector types: element-wise IEEE operations, the same
// on every x86-64 target (SSE2 registers; no contraction into fused multiply-adds on the baseline).
using Doubles2 = double __attribute__((vector_size(16)));
using Integers2 = long long __attribute__((vector_size(16)));

// e^x, two at a time, for x ≤ 0: x = k ln 2 + r with |r| ≤ ln 2 / 2 (Cody-Waite split of ln 2),
// e^r by its Taylor polynomial of degree 13 (truncation below 1e-17) in Estrin's form, whose short
// dependency chains keep several evaluations in flight, and 2^k from the exponent bits. Below
// −708 (also −∞ and NaN) the result is 0, so no subnormal is formed. Within 1e-15 of std::exp.
inline Doubles2 exp_nonpositive(Doubles2 x) noexcept {
    constexpr double kLog2e = 1.4426950408889634;
    constexpr double kShift = 6755399441055744.0;  // 1.5 · 2^52: adding it rounds to an integer
    constexpr double kLn2Hi = 6.93147180369123816490e-01;
    constexpr double kLn2Lo = 1.90821492927058770002e-10;
    const Integers2 keep = x >= -708.0;
    x = reinterpret_cast<Doubles2>(reinterpret_cast<Integers2>(x) & keep);  // dropped lanes become 0
    const Doubles2 kd = x * kLog2e + kShift;
    const Doubles2 k = kd - kShift;
    const Doubles2 r = (x - k * kLn2Hi) - k * kLn2Lo;
    const Doubles2 r2 = r * r;
    const Doubles2 r4 = r2 * r2;
    const Doubles2 r8 = r4 * r4;
    const Doubles2 c01 = 1.0 + r;
    const Doubles2 c23 = 1.0 / 2.0 + r * (1.0 / 6.0);
    const Doubles2 c45 = 1.0 / 24.0 + r * (1.0 / 120.0);
    const Doubles2 c67 = 1.0 / 720.0 + r * (1.0 / 5040.0);
    const Doubles2 c89 = 1.0 / 40320.0 + r * (1.0 / 362880.0);
    const Doubles2 c1011 = 1.0 / 3628800.0 + r * (1.0 / 39916800.0);
    const Doubles2 c1213 = 1.0 / 479001600.0 + r * (1.0 / 6227020800.0);
    const Doubles2 c03 = c01 + r2 * c23;
    const Doubles2 c47 = c45 + r2 * c67;
    const Doubles2 c811 = c89 + r2 * c1011;
    const Doubles2 p = (c03 + r4 * c47) + r8 * (c811 + r4 * c1213);
    // kd holds 1.5 · 2^52 + k: its low bits shifted into the exponent field give 2^k.
    const Integers2 scale = (reinterpret_cast<Integers2>(kd) << 52) + (1023LL << 52);
    const Doubles2 e = p * reinterpret_cast<Doubles2>(scale);
    return reinterpret_cast<Doubles2>(reinterpret_cast<Integers2>(e) & keep);
}

// E(β) and d ln E / dβ from one pass over the particles: with uᵢ = exp(tᵢ − max t),
// E = (Σuᵢ)² / Σuᵢ² and d ln E / dβ = 2 (Σuᵢℓᵢ / Σuᵢ − Σuᵢ²ℓᵢ / Σuᵢ²), the sums over pairs of
// particles in two lanes, added at the end.
struct TemperedEss {
    double ess = 0.0;
    double slope = 0.0;
};

TemperedEss tempered_ess_and_slope(std::span<const double> log_weights, std::span<const double> log_likelihoods,
                                   double beta, std::vector<double>& scratch) {
    const std::size_t n = log_weights.size();
    const std::size_t c = std::min(n, log_likelihoods.size());
    // scratch: the tᵢ, then the ℓᵢ, each padded to an even count (t = −∞, ℓ = 0).
    const std::size_t padded = (c + 1) / 2 * 2;
    scratch.resize(2 * padded);
    double* t = scratch.data();
    double* l = scratch.data() + padded;
    double g = kMinusInfinity;
    for (std::size_t i = 0; i < c; ++i) {
        double ti = log_weights[i] + beta * log_likelihoods[i];
        if (!std::isfinite(ti)) ti = kMinusInfinity;
        t[i] = ti;
        l[i] = log_likelihoods[i];
        if (ti > g) g = ti;
    }
    if (c == 0 || !std::isfinite(g)) return {static_cast<double>(n), 0.0};
    if (padded > c) {
        t[c] = kMinusInfinity;
        l[c] = 0.0;
    }
    Doubles2 s1{};
    Doubles2 s2{};
    Doubles2 m1{};
    Doubles2 m2{};
    for (std::size_t i = 0; i < padded; i += 2) {
        Doubles2 x;
        Doubles2 li;
        std::memcpy(&x, t + i, sizeof x);
        std::memcpy(&li, l + i, sizeof li);
        // A particle of weight 0 adds nothing, and its ℓ (perhaps −∞) is not multiplied by 0.
        const Integers2 live = x > kMinusInfinity;
        li = reinterpret_cast<Doubles2>(reinterpret_cast<Integers2>(li) & live);
        const Doubles2 u = exp_nonpositive(x - g);
        const Doubles2 uu = u * u;
        s1 += u;
        s2 += uu;
        m1 += u * li;
        m2 += uu * li;
    }
    const double sum = s1[0] + s1[1];
    const double sum_squares = s2[0] + s2[1];
    return {sum * sum / sum_squares, 2.0 * ((m1[0] + m1[1]) / sum - (m2[0] + m2[1]) / sum_squares)};
}

// Whether every finite log-weight is the same: then E(β) does not increase with β (the tempered
// mean of ℓ under e^{2βℓ} is at least the one under e^{βℓ}), and a comparison E(β) ≥ T on one side
// of a point already evaluated is known without evaluating it.
bool equal_finite_log_weights(std::span<const double> log_weights) {
    const double* first = nullptr;
    for (const double& w : log_weights) {
        if (!std::isfinite(w)) continue;
        if (first == nullptr) {
            first = &w;
        } else if (w != *first) {
            return false;
        }
    }
    return true;
}

}  // namespace

double tempered_ess(std::span<const double> log_weights, std::span<const double> log_likelihoods, double beta,
                    std::vector<double>& scratch) {
    return tempered_ess_and_slope(log_weights, log_likelihoods, beta, scratch).ess;
}

double tempering_exponent(std::span<const double> log_weights, std::span<const double> log_likelihoods,
                          double threshold, std::vector<double>& scratch) {
    const auto ess = [&](double beta) { return tempered_ess_and_slope(log_weights, log_likelihoods, beta, scratch); };
    const TemperedEss full = ess(1.0);
    if (full.ess >= threshold) return 1.0;
    const bool equal = equal_finite_log_weights(log_weights);
    double at_zero = 0.0;
    if (equal) {
        // Every finite tᵢ = ln wᵢ + 0 · ℓᵢ is the same: E(0) is their count k (uᵢ = 1, k² / k), or the
        // size of the list when there is none.
        const std::size_t c = std::min(log_weights.size(), log_likelihoods.size());
        std::size_t k = 0;
        for (std::size_t i = 0; i < c; ++i) k += std::isfinite(log_weights[i] + 0.0 * log_likelihoods[i]) ? 1 : 0;
        at_zero = static_cast<double>(k > 0 ? k : log_weights.size());
    } else {
        at_zero = ess(0.0).ess;
    }
    if (at_zero < threshold) return 1.0;

    // The bracket [a, b] with E(a) ≥ T > E(b), known from evaluations.
    double a = 0.0;
    double b = 1.0;
    if (equal) {
        // E does not increase: Newton's method on ln E − ln T against ln β from β = 1 (the crossing
        // may lie decades below 1), each step at most a factor 2^8, narrows the bracket to the
        // crossing, and two probes a little to either side close it, so that the bisection below
        // finds nearly every comparison already decided. A step that leaves the bracket is
        // replaced by a drop of 2^-8 while nothing below is known, else by the bracket's
        // geometric mean.
        const double log_threshold = std::log(threshold);
        constexpr double kMaximumStep = 8.0 * 0.6931471805599453;  // ln 2^8
        constexpr double kProbe = 0x1p-42;
        double x = 1.0;
        TemperedEss at = full;
        for (int k = 0; k < 32 && b - a > kProbe; ++k) {
            double step = -(std::log(at.ess) - log_threshold) / (x * at.slope);
            if (std::isnan(step)) step = -kMaximumStep;  // flat: one particle holds the weight
            double next = x * std::exp(std::clamp(step, -kMaximumStep, kMaximumStep));
            if (std::fabs(next - x) <= kProbe) break;
            if (!(next > a && next < b)) next = a > 0.0 ? std::sqrt(a * b) : b * 0x1p-8;
            x = next;
            at = ess(x);
            (at.ess >= threshold ? a : b) = x;
        }
        for (const double probe : {x - kProbe, x + kProbe}) {
            if (probe > a && probe < b) (ess(probe).ess >= threshold ? a : b) = probe;
        }
    }
    // Bisection of [0, 1], forty halvings; a midpoint outside (a, b) is decided by the bracket.
    double lo = 0.0;
    double hi = 1.0;
    for (int k = 0; k < 40; ++k) {
        const double mid = (lo + hi) * 0.5;
        bool above;
        if (mid <= a) {
            above = true;
        } else if (mid >= b) {
            above = false;
        } else {
            above = ess(mid).ess >= threshold;
            (above ? a : b) = mid;
        }
        (above ? lo : hi) = mid;
    }
    return lo > 0.0 ? lo : hi;
}

}  // namespace detail

std::vector<double> tempered_weights(std::span<const double> weights, std::span<const double> log_likelihoods,
                                     double beta) {
    std::vector<double> logs(weights.size());
    for (std::size_t i = 0; i < weights.size(); ++i) logs[i] = std::log(weights[i]);
    std::vector<double> out;
    detail::tempered_into(logs, log_likelihoods, beta, out);
    return out;
}

}  // namespace velunor::estimation::particle_filter
