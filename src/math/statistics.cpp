#include "math/statistics.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "math/random.hpp"

namespace velunor::math {

namespace {

// Places the element of sorted index k at values[k], smaller-or-equal ones before it and
// greater-or-equal ones after it. The comparison is plain `<`, under which NaN is equal to
// everything; that is no strict weak ordering, so std::nth_element (whose unguarded loops rely
// on one) is not safe here. Every loop below is bounded by the range, and each round fixes the
// pivot's equal block in place, so the selection ends for any input. Pivots come from a
// deterministic SplitMix64 stream: no input order degrades it systematically and the result
// never depends on anything but the samples.
void select_kth(std::vector<double>& values, std::size_t k) noexcept {
    std::size_t lo = 0;
    std::size_t hi = values.size();  // half-open [lo, hi)
    std::uint64_t stream = 0x6a09e667f3bcc908ull ^ values.size();
    while (hi - lo > 1) {
        const double pivot = values[lo + splitmix64_next(stream) % (hi - lo)];
        // Three-way partition: [lo, lt) < pivot, [lt, i) neither, [gt, hi) > pivot.
        std::size_t lt = lo;
        std::size_t i = lo;
        std::size_t gt = hi;
        while (i < gt) {
            const double v = values[i];
            if (v < pivot) {
                std::swap(values[lt], values[i]);
                ++lt;
                ++i;
            } else if (pivot < v) {
                --gt;
                std::swap(values[i], values[gt]);
            } else {
                ++i;
            }
        }
        if (k < lt) {
            hi = lt;
        } else if (k >= gt) {
            lo = gt;
        } else {
            return;
        }
    }
}

}  // namespace

std::optional<double> mean(std::span<const double> values) noexcept {
    if (values.empty()) {
        return std::nullopt;
    }
    // Starting from -0.0 keeps the sign of an all-negative-zero input.
    double sum = -0.0;
    for (const double v : values) {
        sum += v;
    }
    return sum / static_cast<double>(values.size());
}

std::optional<double> median(std::span<const double> values) {
    if (values.empty()) {
        return std::nullopt;
    }
    // NaN has no place in the order of the samples, so no middle exists: the median is NaN.
    if (std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); })) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    std::vector<double> work(values.begin(), values.end());
    const std::size_t m = work.size() / 2;
    select_kth(work, m);
    const double upper = work[m];
    if (work.size() % 2 == 1) {
        return upper;
    }
    // The lower middle element is the largest of the lower part; NaN fails `>` and is skipped.
    double lower = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < m; ++i) {
        if (work[i] > lower) {
            lower = work[i];
        }
    }
    return (lower + upper) * 0.5;
}

std::optional<double> rms(std::span<const double> values) noexcept {
    if (values.empty()) {
        return std::nullopt;
    }
    double sum = 0.0;
    for (const double v : values) {
        sum += v * v;
    }
    return std::sqrt(sum / static_cast<double>(values.size()));
}

std::optional<std::pair<double, double>> linear_regression(std::span<const double> t,
                                                           std::span<const double> y) noexcept {
    if (t.size() < 2 || t.size() != y.size()) {
        return std::nullopt;
    }
    const double n = static_cast<double>(t.size());
    double st = 0.0;
    double sy = 0.0;
    double sty = 0.0;
    double stt = 0.0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        st += t[i];
        sy += y[i];
        sty += t[i] * y[i];
        stt += t[i] * t[i];
    }
    const double d = stt * n - st * st;
    // All abscissae (nearly) equal: the slope is undetermined.
    if (std::abs(d) < 1e-18) {
        return std::nullopt;
    }
    const double slope = (sty * n - st * sy) / d;
    const double intercept = (sy - st * slope) / n;
    return std::pair{intercept, slope};
}

}  // namespace velunor::math
