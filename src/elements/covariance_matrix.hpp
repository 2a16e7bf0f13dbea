// CovarianceMatrix: a square state covariance tagged with the coordinates it is expressed in
// (Inertial(frame), Relative RIC, or Equinoctial elements), its one-sigma summaries, and the one
// conversion between all covariance types about a reference state. Rows and columns 0..5 are the
// orbit; any further ones are estimated parameters (drag, radiation pressure) that no conversion
// rotates, only their cross-covariances with the orbit follow it.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "core/core_error.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/covariance_type.hpp"

namespace velunor::estimation {

// A dense row-major matrix of doubles of any shape.
struct DenseMatrix {
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::vector<double> values;  // rows × columns, row by row

    [[nodiscard]] static DenseMatrix zero(std::size_t rows, std::size_t columns) {
        return {rows, columns, std::vector<double>(rows * columns, 0.0)};
    }
    [[nodiscard]] double operator()(std::size_t row, std::size_t column) const noexcept {
        return values[row * columns + column];
    }
    [[nodiscard]] double& operator()(std::size_t row, std::size_t column) noexcept {
        return values[row * columns + column];
    }
    bool operator==(const DenseMatrix&) const = default;
};

// Two mirrored entries of a covariance are taken as equal when they differ by no more than this
// fraction of the larger of |Pij|, |Pji| and √(Pii·Pjj): the size of rounding in a matrix computed
// as a product or written with a dozen digits, far below any asymmetry that carries meaning.
inline constexpr double kCovarianceSymmetryTolerance = 1e-9;

// The entries every covariance must have wherever one is built or read: all finite, no negative
// variance (diagonal entry), and symmetric, |Pij − Pji| <= kCovarianceSymmetryTolerance ·
// max(|Pij|, |Pji|, √(Pii·Pjj)). Correlations beyond ±1 are not refused here: real producers'
// messages carry a few, so the probability-of-collision methods judge the blocks they use.
// `name` names the matrix in the texts, its entries as name[i][j]:
//   "{name}[i][j] must be finite; got nan"
//   "{name}[i][i] is a variance and must not be negative; got -4"
//   "{name} must be symmetric; {name}[i][j] = 0.5 but {name}[j][i] = 0.25"
[[nodiscard]] Status<CoreError> check_covariance_entries(const DenseMatrix& matrix, std::string_view name);

// The record: `matrix` is square, finite, symmetric and without a negative variance, and an
// Inertial type names TEME, J2000, GCRS or the Earth-fixed ITRF (all enforced by `create`).
// Positive semi-definiteness is not enforced; conversions return symmetrised results. Copies are
// deep.
struct CovarianceMatrix {
    DenseMatrix matrix;
    CovarianceType covariance_type{};

    // Takes the matrix. Texts: "covariance matrix must be square, got {rows}x{columns}"; those of
    // check_covariance_entries with `name` for the matrix; "CovarianceType::Inertial requires an
    // inertial ReferenceFrame (TEME, J2000, or GCRS) or ITRF; got {frame}" (PEF, RIC).
    [[nodiscard]] static Result<CovarianceMatrix, CoreError> create(DenseMatrix matrix, CovarianceType type,
                                                                    std::string_view name = "covariance matrix");

    // The n × n diagonal matrix with σᵢ² on the diagonal. A sigma that is negative, not finite or
    // whose square overflows is refused: "sigmas[i] must be a finite non-negative number; got -2".
    [[nodiscard]] static Result<CovarianceMatrix, CoreError> from_sigmas(std::span<const double> sigmas,
                                                                         CovarianceType type);

    [[nodiscard]] std::size_t dimension() const noexcept { return matrix.rows; }

    // √Pᵢᵢ of every diagonal entry.
    [[nodiscard]] std::vector<double> sigmas() const;

    // √(P00 + P11 + P22) [km] and √(P33 + P44 + P55) [km/s] of a Cartesian (Inertial or Relative)
    // covariance of at least 6 × 6; the size is checked before the type.
    [[nodiscard]] Result<double, CoreError> position_sigma() const;
    [[nodiscard]] Result<double, CoreError> velocity_sigma() const;

    // The covariance expressed as `target` about `reference_state` (whose epoch dates every
    // epoch-dependent rotation: it must be the covariance's epoch); the receiver is unchanged. Goes
    // through Cartesian coordinates in the reference state's frame, which must be TEME, J2000 or
    // GCRS. Between ITRF and that frame the map is the full state Jacobian [R 0; Ṙ R] of the frame
    // transform at the epoch, the Earth's rotation coupling position into velocity; it needs the
    // Earth-orientation tables at the epoch (their failure is returned). An Equinoctial input is
    // certified positive semi-definite (tolerance 1e-10) and its Cartesian image repaired
    // (tolerance 1e-2). The Jacobian uses the EGM96 μ. A target equal to the receiver's type gives
    // a copy without looking at the reference state.
    [[nodiscard]] Result<CovarianceMatrix, CoreError> to_type(CovarianceType target,
                                                              const elements::CartesianState& reference_state) const;

    bool operator==(const CovarianceMatrix&) const = default;
};

// A diagonal description: one-sigma values in the units of `covariance_type`. No operation of the
// library takes one; it only carries the values.
struct Covariance {
    std::vector<double> sigmas;
    CovarianceType covariance_type = CovarianceType::relative();

    bool operator==(const Covariance&) const = default;
};

}  // namespace velunor::estimation
