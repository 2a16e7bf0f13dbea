#include "math/chebyshev.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>

#include <Eigen/Dense>
#include <fmt/format.h>

namespace velunor::math {

namespace {

constexpr double kMachineEpsilon = 2.220446049250313e-16;

// The Chebyshev design matrix, one row per sample: T_0 = 1, T_1 = x, T_k = 2x T_(k-1) - T_(k-2).
// Filled column by column to walk the column-major storage contiguously.
Eigen::MatrixXd design_matrix(std::span<const double> xs, Eigen::Index columns) {
    const auto n = static_cast<Eigen::Index>(xs.size());
    Eigen::MatrixXd a(n, columns);
    for (Eigen::Index i = 0; i < n; ++i) {
        a(i, 0) = 1.0;
    }
    if (columns > 1) {
        for (Eigen::Index i = 0; i < n; ++i) {
            a(i, 1) = xs[static_cast<std::size_t>(i)];
        }
    }
    for (Eigen::Index k = 2; k < columns; ++k) {
        for (Eigen::Index i = 0; i < n; ++i) {
            const double x = xs[static_cast<std::size_t>(i)];
            a(i, k) = (x + x) * a(i, k - 1) - a(i, k - 2);
        }
    }
    return a;
}

// The shared fit. Columns are borrowed views so that the single- and multi-column entry
// points run exactly the same steps.
Result<std::vector<std::vector<double>>, ChebyshevFitError> fit_columns(
    std::span<const double> xs, std::span<const std::span<const double>> columns,
    std::uint64_t degree) {
    const std::size_t n = xs.size();
    for (const auto& column : columns) {
        if (column.size() != n) {
            return Err(ChebyshevFitError{ChebyshevFitError::LengthMismatch{n, column.size()}});
        }
    }
    // n < degree + 1, written so that the largest degree cannot wrap around.
    if (n <= degree) {
        return Err(ChebyshevFitError{ChebyshevFitError::TooFewSamples{degree, n}});
    }

    const auto p = static_cast<Eigen::Index>(degree + 1);
    const auto m = static_cast<Eigen::Index>(columns.size());
    const Eigen::MatrixXd a = design_matrix(xs, p);

    std::vector<std::vector<double>> coefficients(columns.size());
    // A non-finite design has no decomposition to speak of; report NaN coefficients the way
    // non-finite ordinates would, rather than feed the iteration values it cannot converge on.
    // A NaN abscissa counts even where the design does not look at it (degree 0): a sample
    // taken at no known point cannot give a finite fit.
    const bool nan_abscissa = std::any_of(xs.begin(), xs.end(), [](double x) { return std::isnan(x); });
    if (nan_abscissa || !a.allFinite()) {
        for (auto& c : coefficients) {
            c.assign(static_cast<std::size_t>(p), std::numeric_limits<double>::quiet_NaN());
        }
        return coefficients;
    }

    // One-sided Jacobi after a column-pivoting QR: accurate singular values even for the
    // nearly dependent columns of clustered abscissae, and cheap at the sizes fitted here.
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeThinU | Eigen::ComputeThinV);
    const Eigen::VectorXd& sigma = svd.singularValues();
    const double tol = (sigma(0) * static_cast<double>(n)) * kMachineEpsilon;
    std::uint64_t rank = 0;
    for (Eigen::Index i = 0; i < sigma.size(); ++i) {
        if (sigma(i) > tol) {
            ++rank;
        }
    }
    if (rank < degree + 1) {
        return Err(ChebyshevFitError{ChebyshevFitError::RankDeficient{degree, rank}});
    }

    Eigen::MatrixXd y(static_cast<Eigen::Index>(n), m);
    for (Eigen::Index j = 0; j < m; ++j) {
        const auto& column = columns[static_cast<std::size_t>(j)];
        for (Eigen::Index i = 0; i < static_cast<Eigen::Index>(n); ++i) {
            y(i, j) = column[static_cast<std::size_t>(i)];
        }
    }
    Eigen::MatrixXd b = svd.matrixU().transpose() * y;
    for (Eigen::Index i = 0; i < p; ++i) {
        if (sigma(i) > tol) {
            b.row(i) /= sigma(i);
        } else {
            b.row(i).setZero();
        }
    }
    const Eigen::MatrixXd solution = svd.matrixV() * b;
    for (Eigen::Index j = 0; j < m; ++j) {
        auto& c = coefficients[static_cast<std::size_t>(j)];
        c.resize(static_cast<std::size_t>(p));
        for (Eigen::Index k = 0; k < p; ++k) {
            c[static_cast<std::size_t>(k)] = solution(k, j);
        }
    }
    return coefficients;
}

// degree + 1 for the message, exact even for the largest degree.
unsigned __int128 coefficient_count(std::uint64_t degree) {
    return static_cast<unsigned __int128>(degree) + 1;
}

}  // namespace

std::string ChebyshevFitError::display() const {
    return std::visit(
        [](const auto& r) -> std::string {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, LengthMismatch>) {
                return fmt::format(
                    "Chebyshev fit requires equal-length samples but got {} abscissae and {} "
                    "ordinates",
                    r.abscissae, r.ordinates);
            } else if constexpr (std::is_same_v<R, TooFewSamples>) {
                return fmt::format(
                    "Chebyshev fit of degree {} needs at least {} samples but only {} were "
                    "supplied",
                    r.degree, coefficient_count(r.degree), r.samples);
            } else {
                return fmt::format(
                    "Chebyshev fit of degree {} is rank-deficient (design-matrix rank {} < {} "
                    "required); the abscissae do not span enough distinct points",
                    r.degree, r.rank, coefficient_count(r.degree));
            }
        },
        reason);
}

Result<std::vector<double>, ChebyshevFitError> fit_chebyshev(std::span<const double> xs,
                                                             std::span<const double> ys,
                                                             std::uint64_t degree) {
    const std::span<const double> column[1] = {ys};
    auto fitted = fit_columns(xs, column, degree);
    if (!fitted) {
        return Err(std::move(fitted).error());
    }
    return std::move(fitted.value().front());
}

Result<std::vector<std::vector<double>>, ChebyshevFitError> fit_chebyshev_multi(
    std::span<const double> xs, std::span<const std::vector<double>> ys_columns,
    std::uint64_t degree) {
    const std::vector<std::span<const double>> columns(ys_columns.begin(), ys_columns.end());
    return fit_columns(xs, columns, degree);
}

double eval_chebyshev(std::span<const double> coefficients, double x) noexcept {
    // A series evaluated at no known point has no value, even a constant or empty one.
    if (std::isnan(x)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const std::size_t count = coefficients.size();
    if (count == 0) {
        return 0.0;
    }
    if (count == 1) {
        return coefficients[0];
    }
    double b1 = 0.0;
    double b2 = 0.0;
    for (std::size_t k = count - 1; k >= 1; --k) {
        const double b = ((x + x) * b1 + coefficients[k]) - b2;
        b2 = b1;
        b1 = b;
    }
    return (x * b1 + coefficients[0]) - b2;
}

}  // namespace velunor::math
