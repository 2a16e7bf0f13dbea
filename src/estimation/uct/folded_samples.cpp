/*
 * Merges the angular observations of several tracklets into one time series, folded by whole
 * sidereal days, and fits right ascension and declination as quadratics in time.
 * folded_angular_samples picks a reference epoch, folds, sorts and then unwraps right ascension,
 * in that order. fit_folded_quadratic works on such a series, since it needs right ascension free
 * of 2π jumps, and also returns the triangular factor of its normal matrix.
 */
#include "estimation/uct/folded_samples.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace velunor::estimation::uct {
namespace {

constexpr double kFoldPi = 3.141592653589793;
constexpr double kFoldTwoPi = 6.283185307179586;

// α reduced into [0, 2π).
double reduce_two_pi(double angle) noexcept {
    // fmod keeps the sign of the angle, so −0.5 stays −0.5 and becomes about 5.783 after the
    // shift.
    double reduced = std::fmod(angle, kFoldTwoPi);
    if (reduced < 0.0) reduced += kFoldTwoPi;
    // A tiny negative remainder plus 2π can round to 2π itself, which lies outside the half-open
    // range.
    if (reduced >= kFoldTwoPi) reduced = 0.0;
    return reduced;
}

// Solves the 3 × 3 system by Gaussian elimination with partial pivoting; false when a pivot
// vanishes (or is not a number).
bool solve_partial_pivot(std::array<std::array<double, 3>, 3> m, std::array<double, 3>& rhs) noexcept {
    // The right-hand side is overwritten with the solution, while the matrix is a private copy
    // that the caller can reuse. After a false return the right-hand side may be partly eliminated
    // and must not be read.
    std::array<double, 3>& b = rhs;
    for (int column = 0; column < 3; ++column) {
        int pivot = column;
        for (int row = column + 1; row < 3; ++row) {
            if (std::abs(m[row][column]) > std::abs(m[pivot][column])) pivot = row;
        }
        if (!(std::abs(m[pivot][column]) > 0.0)) return false;
        if (pivot != column) {
            std::swap(m[pivot], m[column]);
            std::swap(b[pivot], b[column]);
        }
        for (int row = column + 1; row < 3; ++row) {
            const double factor = m[row][column] / m[column][column];
            for (int k = column; k < 3; ++k) m[row][k] -= factor * m[column][k];
            b[row] -= factor * b[column];
        }
    }
    // Back substitution runs upwards because the entries of b below the current row already hold
    // solved unknowns.
    for (int row = 2; row >= 0; --row) {
        double sum = b[row];
        for (int k = row + 1; k < 3; ++k) sum -= m[row][k] * b[k];
        b[row] = sum / m[row][row];
    }
    return true;
}

}  // namespace

double angular_sigma(const Observation& observation) noexcept {
    const auto& noise = observation.sensor.angular_noise;
    // A missing, infinite, NaN, zero or negative noise gives the default instead.
    if (noise && std::isfinite(*noise) && *noise > 0.0) return *noise;
    return kDefaultAngularSigma;
}

Result<std::optional<std::vector<FoldedAngularSample>>, GroupingFailure> folded_angular_samples(
    std::span<const Tracklet> tracklets, std::span<const std::size_t> members) {
    using Samples = std::optional<std::vector<FoldedAngularSample>>;
    // Reference epoch: the earliest first-observation epoch, compared as stored.
    std::optional<time::ModifiedJulianDate> reference;
    std::size_t count = 0;
    for (const std::size_t member : members) {
        const auto& observations = tracklets[member].observations;
        if (observations.empty()) continue;
        count += observations.size();
        const auto& first = observations.front().topocentric_state.epoch;
        if (!reference || first < *reference) reference = first;
    }
    // No member has an observation: a success without samples, not an error.
    if (!reference) return Samples{};

    std::vector<FoldedAngularSample> samples;
    samples.reserve(count);
    for (const std::size_t member : members) {
        for (const auto& observation : tracklets[member].observations) {
            const auto& elements = observation.topocentric_state.elements;
            // One observation without both angles voids the whole group, not just its own sample.
            if (!elements.right_ascension || !elements.declination) return Samples{};
            auto offset = grouping_seconds_between(observation.topocentric_state.epoch, *reference);
            if (!offset) return Err{std::move(offset).error()};
            double time = *offset;
            // Moves the time to within about half a sidereal day of the reference: an offset of
            // 1.02 days becomes 0.02, and one of 0.6 becomes −0.4.
            const double days = std::round(time / kSiderealDay);  // half away from zero
            if (std::abs(days) >= 1.0) time -= days * kSiderealDay;
            samples.push_back({member, time, *elements.right_ascension, *elements.declination,
                               angular_sigma(observation)});
        }
    }

    std::stable_sort(samples.begin(), samples.end(), [&](const FoldedAngularSample& a, const FoldedAngularSample& b) {
        // Equal times are ordered by tracklet id, so the order of the members does not decide;
        // samples of one tracklet keep their own order.
        if (a.time != b.time) return a.time < b.time;
        return compare_id_bytes(tracklets[a.member].id, tracklets[b.member].id) < 0;
    });

    if (!samples.empty()) {
        // Needs the sorted list, as the earliest folded sample anchors the unwrapping. Each value
        // lands within π of it: with α0 = 6.2, a sample at 0.1 becomes about 6.383, so a track
        // crossing 2π stays continuous.
        const double alpha0 = samples.front().right_ascension;
        for (auto& sample : samples) {
            // w − π first: the first sample (and any at α0) keeps its value exactly.
            sample.right_ascension = alpha0 + (reduce_two_pi(sample.right_ascension - alpha0 + kFoldPi) - kFoldPi);
        }
    }
    return Samples{std::move(samples)};
}

namespace grouping {

std::optional<FoldedQuadraticFit> fit_folded_quadratic(std::span<const FoldedAngularSample> samples) {
    const std::size_t n = samples.size();
    // Three coefficients need at least three samples.
    if (n < 3) return std::nullopt;

    // A time that is not a number never becomes the minimum or the maximum.
    double t_min = std::numeric_limits<double>::infinity();
    double t_max = -std::numeric_limits<double>::infinity();
    for (const auto& sample : samples) {
        if (sample.time < t_min) t_min = sample.time;
        if (sample.time > t_max) t_max = sample.time;
    }
    FoldedQuadraticFit fit;
    // Times are mapped to x in [−1, 1], which keeps the power sums of similar size. Times from 100
    // to 300 give centre 200 and half-span 100, so 150 maps to −0.5.
    fit.centre = (t_min + t_max) / 2.0;
    fit.half_span = (t_max - t_min) / 2.0;
    if (!(std::isfinite(fit.half_span) && fit.half_span > kDegenerateHalfSpan)) return std::nullopt;

    double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
    std::array<double, 3> b_alpha{0.0, 0.0, 0.0};
    std::array<double, 3> b_delta{0.0, 0.0, 0.0};
    for (const auto& sample : samples) {
        const double x = (sample.time - fit.centre) / fit.half_span;
        const double x2 = x * x;
        s1 += x;
        s2 += x2;
        s3 += x2 * x;
        s4 += x2 * x2;
        b_alpha[0] += sample.right_ascension;
        b_alpha[1] += sample.right_ascension * x;
        b_alpha[2] += sample.right_ascension * x2;
        b_delta[0] += sample.declination;
        b_delta[1] += sample.declination * x;
        b_delta[2] += sample.declination * x2;
    }
    const double s0 = static_cast<double>(n);
    // Entry (i, j) is the sum of x to the power i + j. All samples weigh the same; their sigma is
    // not used.
    const std::array<std::array<double, 3>, 3> normal{{{s0, s1, s2}, {s1, s2, s3}, {s2, s3, s4}}};
    // Three samples at only two distinct times, such as x = −1, 1, 1, make two rows equal, and the
    // vanishing pivot ends the fit.
    if (!solve_partial_pivot(normal, b_alpha) || !solve_partial_pivot(normal, b_delta)) return std::nullopt;
    // Coefficients belong to x, not seconds: the rate at the centre is a1 / half_span.
    fit.a0 = b_alpha[0];
    fit.a1 = b_alpha[1];
    fit.a2 = b_alpha[2];
    fit.d0 = b_delta[0];
    fit.d1 = b_delta[1];
    fit.d2 = b_delta[2];

    // Cholesky factor L of the normal matrix, with N = L·Lᵀ. For x = −1, 0, 1 the sums are 3, 0,
    // 2, 0, 2, giving l00 = √3, l11 = √2, l20 = 2/√3 and l22 = √(2/3).
    fit.l00 = std::sqrt(s0);
    fit.l10 = s1 / fit.l00;
    const double r11 = s2 - fit.l10 * fit.l10;
    if (!(r11 > 0.0)) return std::nullopt;
    fit.l11 = std::sqrt(r11);
    fit.l20 = s2 / fit.l00;
    fit.l21 = (s3 - fit.l20 * fit.l10) / fit.l11;
    const double r22 = s4 - fit.l20 * fit.l20 - fit.l21 * fit.l21;
    // Rounding can leave this at or below zero even after the elimination succeeded; refusing it
    // keeps the diagonal of the returned factor strictly positive.
    if (!(r22 > 0.0)) return std::nullopt;
    fit.l22 = std::sqrt(r22);
    return fit;
}

}  // namespace grouping
}  // namespace velunor::estimation::uct
