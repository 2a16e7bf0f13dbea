// The numerical kernel of a Levenberg-Marquardt iteration: weighted normal equations, the relative
// gradient, the cost the linear model predicts for a step and the damped step itself. The
// systems have at most eight unknowns, so the factorisations are written out directly.
#include <algorithm>
#include <cmath>
#include <limits>

#include "estimation/batch_least_squares.hpp"

namespace velunor::estimation::batch_least_squares {

// Forms N = JᵀWJ, g = JᵀWr and the cost rᵀWr in one call, so that all three belong to the same
// linearisation. No length is checked: `weights` and `residual` need at least one entry per
// Jacobian row. The residual is measured minus predicted, so solving N·δ = g gives the step to
// add, with no sign change.
NormalEquations normal_equations(const FitMatrix& jacobian, std::span<const double> weights,
                                 std::span<const double> residual) {
    const std::size_t m = jacobian.rows;
    const std::size_t n = jacobian.columns;
    NormalEquations result{FitMatrix::zero(n, n), std::vector<double>(n, 0.0), 0.0};
    for (std::size_t i = 0; i < m; ++i) result.cost += weights[i] * residual[i] * residual[i];
    // The weighted column is formed once per parameter and reused for the later columns.
    std::vector<double> weighted(m);
    for (std::size_t j = 0; j < n; ++j) {
        const std::span<const double> cj = jacobian.column(j);
        double g = 0.0;
        for (std::size_t i = 0; i < m; ++i) {
            weighted[i] = weights[i] * cj[i];
            g += weighted[i] * residual[i];
        }
        result.gradient[j] = g;
        // N is symmetric, so the sum runs only from the diagonal rightwards and is stored twice:
        // six unknowns take 21 sums instead of 36.
        for (std::size_t k = j; k < n; ++k) {
            const std::span<const double> ck = jacobian.column(k);
            double sum = 0.0;
            for (std::size_t i = 0; i < m; ++i) sum += weighted[i] * ck[i];
            result.normal(j, k) = sum;
            result.normal(k, j) = sum;
        }
    }
    return result;
}

// Scales each gradient entry by sqrt(cost · N_jj), which makes it the cosine between the weighted
// residual and that weighted column. The result therefore does not depend on parameter units. With
// cost 4, N_jj 9 and g 3 the entry is 3 / 6 = 0.5.
double relative_gradient(const FitMatrix& normal, std::span<const double> gradient, double cost) noexcept {
    double largest = 0.0;
    for (std::size_t i = 0; i < gradient.size(); ++i) {
        const double s = cost * normal(i, i);
        const double root = std::sqrt(s);
        double q = 0.0;
        if (std::isfinite(root) && s > 0.0) {
            q = std::fabs(gradient[i]) / root;
        } else {
            // Without a usable scale (a zero column or zero cost, for example) a zero gradient
            // counts as stationary, and anything else becomes infinite so that it cannot pass a
            // convergence threshold.
            q = gradient[i] == 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
        }
        if (std::isnan(q)) continue;
        largest = std::max(largest, q);
    }
    return largest;
}

// Zero-weight rows do not count, so they cannot dilute the weighted RMS: weights {1, 0, 2} give 2.
// A null pointer means all `m` rows count. The floor of 1 keeps the caller's division defined.
std::size_t active_measurement_count(const std::vector<double>* weights, std::size_t m) noexcept {
    std::size_t count = m;
    if (weights != nullptr) {
        count = static_cast<std::size_t>(std::count_if(weights->begin(), weights->end(), [](double w) { return w > 0.0; }));
    }
    return std::max<std::size_t>(count, 1);
}

// Evaluates the weighted cost of r − Jδ without propagating anything. A zero step gives back the
// cost of `normal_equations`.
double linearized_cost(const FitMatrix& jacobian, std::span<const double> weights, std::span<const double> residual,
                       std::span<const double> delta) noexcept {
    const std::size_t m = jacobian.rows;
    const std::size_t n = jacobian.columns;
    double cost = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        double predicted = 0.0;
        for (std::size_t j = 0; j < n; ++j) predicted += jacobian(i, j) * delta[j];
        const double r = residual[i] - predicted;
        cost += weights[i] * r * r;
    }
    return cost;
}

// Tries Cholesky first and falls back to pivoted LU on the same damped matrix. `gradient` must
// hold at least as many entries as `normal` has rows.
Result<std::vector<double>, std::string> solve_damped_normal_equations(const FitMatrix& normal,
                                                                      std::span<const double> gradient,
                                                                      double lambda) {
    const std::size_t n = normal.rows;
    FitMatrix a = normal;
    for (std::size_t i = 0; i < n; ++i) {
        // A diagonal of 400 with lambda 1e-3 gains 0.4, while one of 0.01 gains 0.001. NaN is
        // tested separately because std::max(d, 1.0) would return it.
        const double d = normal(i, i);
        // The damping is relative to the diagonal, with a floor of 1 on the scale.
        const double scale = std::isnan(d) ? 1.0 : std::max(d, 1.0);
        a(i, i) += lambda * scale;
    }

    // Cholesky A = L Lᵀ (lower triangle of l).
    FitMatrix l = FitMatrix::zero(n, n);
    bool positive = true;
    for (std::size_t j = 0; j < n && positive; ++j) {
        double d = a(j, j);
        for (std::size_t k = 0; k < j; ++k) d -= l(j, k) * l(j, k);
        // Written as a negation so that a NaN pivot also leaves for the LU path. Cholesky writes
        // only to `l`, which leaves `a` intact for that path.
        if (!(d > 0.0)) {
            positive = false;
            break;
        }
        const double root = std::sqrt(d);
        l(j, j) = root;
        for (std::size_t i = j + 1; i < n; ++i) {
            double s = a(i, j);
            for (std::size_t k = 0; k < j; ++k) s -= l(i, k) * l(j, k);
            l(i, j) = s / root;
        }
    }
    std::vector<double> x(gradient.begin(), gradient.begin() + static_cast<std::ptrdiff_t>(n));
    if (positive) {
        for (std::size_t i = 0; i < n; ++i) {
            double s = x[i];
            for (std::size_t k = 0; k < i; ++k) s -= l(i, k) * x[k];
            x[i] = s / l(i, i);
        }
        // Back substitution with Lᵀ, hence the swapped indices l(k, i). The decrement inside the
        // condition lets the unsigned index reach 0 without wrapping.
        for (std::size_t i = n; i-- > 0;) {
            double s = x[i];
            for (std::size_t k = i + 1; k < n; ++k) s -= l(k, i) * x[k];
            x[i] = s / l(i, i);
        }
        return x;
    }

    // LU with partial pivoting: the first row with the largest magnitude at or below the diagonal
    // is the pivot; a column whose pivot is exactly zero is left as it is.
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t pivot = c;
        double best = std::fabs(a(c, c));
        for (std::size_t r = c + 1; r < n; ++r) {
            if (std::fabs(a(r, c)) > best) {
                best = std::fabs(a(r, c));
                pivot = r;
            }
        }
        if (pivot != c) {
            // Whole rows are swapped, including the multipliers already stored left of column c,
            // so they stay matched to the reordered `x`.
            for (std::size_t k = 0; k < n; ++k) std::swap(a(c, k), a(pivot, k));
            std::swap(x[c], x[pivot]);
        }
        if (a(c, c) == 0.0) continue;
        for (std::size_t r = c + 1; r < n; ++r) {
            const double f = a(r, c) / a(c, c);
            a(r, c) = f;
            for (std::size_t k = c + 1; k < n; ++k) a(r, k) -= f * a(c, k);
        }
    }
    // L has an implied unit diagonal here, so this pass needs no division.
    for (std::size_t i = 0; i < n; ++i) {
        double s = x[i];
        for (std::size_t k = 0; k < i; ++k) s -= a(i, k) * x[k];
        x[i] = s;
    }
    for (std::size_t i = n; i-- > 0;) {
        // Columns skipped during elimination are caught here, before their zero pivot would be
        // used as a divisor.
        if (a(i, i) == 0.0) return Err{std::string("unable to solve LM normal equations")};
        double s = x[i];
        for (std::size_t k = i + 1; k < n; ++k) s -= a(i, k) * x[k];
        x[i] = s / a(i, i);
    }
    return x;
}

}  // namespace velunor::estimation::batch_least_squares
