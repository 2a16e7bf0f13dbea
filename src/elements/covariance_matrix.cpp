/*
 * Checks covariance matrices, reads sigmas from them and converts them between frames, RIC axes
 * and equinoctial elements. A conversion runs in two stages in to_type: first to Cartesian
 * coordinates in the reference state's frame, then on to the target. Each stage that changes
 * coordinates picks a 6 × 6 map and hands it to congruence_transform. Both from_sigmas and to_type
 * finish in create, so their results pass the same checks as a matrix supplied by a caller.
 * Failures from the frame, time and element helpers are turned into generic CoreError texts on the
 * way out.
 */
#include "elements/covariance_matrix.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <Eigen/Core>
#include <Eigen/LU>

#include "elements/covariance_transforms.hpp"
#include "elements/equinoctial_jacobian.hpp"
#include "core/float_text.hpp"
#include "elements/kalman_common.hpp"
#include "environment/earth_gravity_model.hpp"
#include "eop/time_conversions.hpp"
#include "frames/rotations.hpp"
#include "frames/transform.hpp"

namespace velunor::estimation {
namespace {

using core::ReferenceFrame;
using kalman_common::Matrix6d;

CoreError generic(std::string text) { return CoreError::generic(std::move(text)); }

std::string size_text(std::size_t rows, std::size_t columns) {
    return std::to_string(rows) + "x" + std::to_string(columns);
}

// ITRF is left out although a covariance may be expressed in it: this test decides which reference
// states to_type accepts and which pairs inertial_rotation can serve.
bool is_inertial_frame(ReferenceFrame frame) {
    return frame == ReferenceFrame::TEME || frame == ReferenceFrame::J2000 || frame == ReferenceFrame::GCRS;
}

// Takes the root of the trace of the 3 × 3 block that starts at `first`: 0 for position, 3 for
// velocity. Variances 1, 4 and 4 give √9 = 3. The trace does not change when the axes are rotated,
// so correlations inside the block need not be read.
Result<double, CoreError> block_sigma(const CovarianceMatrix& covariance, std::size_t first, const char* name) {
    const std::size_t n = covariance.dimension();
    if (n < 6) return Err{generic(std::string(name) + " requires at least 6x6 covariance, got " + size_text(n, n))};
    if (covariance.covariance_type == CovarianceType::equinoctial()) {
        return Err{generic(std::string(name) + " requires a Cartesian covariance layout (Inertial or Relative); got " +
                           variant_name(covariance.covariance_type) + ". Convert with to_type first")};
    }
    const DenseMatrix& p = covariance.matrix;
    return std::sqrt(p(first, first) + p(first + 1, first + 1) + p(first + 2, first + 2));
}

// Turns position and velocity by the same matrix with no coupling between them, so it suits only
// maps that carry no rotation-rate term.
Matrix6d block_diagonal(const frames::Matrix3& m) {
    Matrix6d t = Matrix6d::Zero();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            t(i, j) = m[i][j];
            t(i + 3, j + 3) = m[i][j];
        }
    }
    return t;
}

Matrix6d to_eigen(const Matrix6& m) {
    Matrix6d out;
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) out(i, j) = m[i][j];
    }
    return out;
}

// The matrix takes the reference state's axes to RIC: to_type applies it as it is towards Relative
// and transposed on the way back. No rate term for the turning RIC axes is included. A missing
// velocity is passed on as an empty optional, and the helper's error is returned.
Result<Matrix6d, CoreError> ric_rotation(const elements::CartesianState& reference) {
    std::optional<frames::Vector3> velocity;
    if (reference.velocity) velocity = reference.velocity->inner;
    auto r = frames::rotations::ric_rotation_from_state(reference.position.inner, velocity);
    if (!r) return Err{generic(std::move(r).error())};
    return block_diagonal(*r);
}

// The 6 × 6 Jacobian of the TEME → target state map of a frame transform. The map is linear in
// position and velocity, so its columns are the images of the unit vectors: [R 0; Ṙ R], where the
// lower-left block is the Earth's rotation for an Earth-fixed target (or a two-stage one through
// it) and zero for a purely inertial one.
Matrix6d state_jacobian(const frames::rotations::TEMEFrameTransform& transform) {
    Matrix6d j;
    // For k = 4 the position stays zero and 4 % 3 = 1 sets the y velocity to 1, so column 4 holds
    // the image of a pure y velocity. For k < 3 the velocity rows pick up the rate block.
    for (int k = 0; k < 6; ++k) {
        frames::Vector3 position{0.0, 0.0, 0.0};
        frames::Vector3 velocity{0.0, 0.0, 0.0};
        (k < 3 ? position : velocity)[static_cast<std::size_t>(k % 3)] = 1.0;
        const auto [r, v] = frames::rotations::apply_rotation(transform, position, velocity);
        for (int i = 0; i < 3; ++i) {
            j(i, k) = r[static_cast<std::size_t>(i)];
            j(i + 3, k) = v[static_cast<std::size_t>(i)];
        }
    }
    return j;
}

// The inverse of [R 0; S R] with R a rotation: [Rᵀ 0; −Rᵀ S Rᵀ Rᵀ].
Matrix6d invert_rotation_with_rate(const Matrix6d& j) {
    // The transpose serves as the inverse because R is orthogonal. The lower-left block cancels
    // the coupling: S Rᵀ + R (−Rᵀ S Rᵀ) = 0. Only the top-left block is read as R, so the input
    // must have the same R at the bottom right and zeros at the top right.
    const Eigen::Matrix3d rt = j.topLeftCorner<3, 3>().transpose();
    Matrix6d out = Matrix6d::Zero();
    out.topLeftCorner<3, 3>() = rt;
    out.bottomRightCorner<3, 3>() = rt;
    out.bottomLeftCorner<3, 3>() = -rt * j.bottomLeftCorner<3, 3>() * rt;
    return out;
}

// The Jacobian of the state map between ITRF and an inertial frame (either way) at the epoch,
// J_to · J_from⁻¹ from the frames' TEME transforms at that epoch. J2000 is reached through GCRS and
// the frame bias, the road the state conversions take, so that a covariance and its state change
// frame alike. The ITRF side needs the finals.1980 table at the epoch, GCRS and J2000 also
// finals.2000; a missing table or an epoch outside it is an error.
Result<Matrix6d, CoreError> earth_fixed_jacobian(ReferenceFrame from, ReferenceFrame to,
                                                 const time::ModifiedJulianDate& epoch) {
    // Gives the TEME → frame Jacobian for either side, so one routine serves both directions and
    // any pair meets in TEME.
    auto jacobian_of = [&](ReferenceFrame frame) -> Result<Matrix6d, CoreError> {
        const bool through_gcrs = frame == ReferenceFrame::J2000;
        auto transform = frames::rotations::rotation_between(epoch, through_gcrs ? ReferenceFrame::GCRS : frame);
        if (!transform) {
            return Err{generic("an ITRF covariance cannot be rotated at the reference epoch: " +
                               transform.error().display())};
        }
        const Matrix6d j = state_jacobian(*transform);
        // The bias takes GCRS on to J2000, so it multiplies from the left. The product is [B R 0;
        // B S B R], which still has the shape invert_rotation_with_rate depends on.
        if (through_gcrs) return Matrix6d(block_diagonal(frames::rotations::kFrameBias) * j);
        return j;
    };
    auto source = jacobian_of(from);
    if (!source) return Err{std::move(source).error()};
    auto target = jacobian_of(to);
    if (!target) return Err{std::move(target).error()};
    // Read from right to left: the inverse goes from the source frame to TEME, then the target's
    // Jacobian goes from TEME to the target frame.
    return Matrix6d(*target * invert_rotation_with_rate(*source));
}

// The map of a Cartesian covariance from the axes of one frame to another at the epoch: the
// inertial rotation between inertial frames, the full state Jacobian when one side is ITRF.
Result<Matrix6d, CoreError> cartesian_map(ReferenceFrame from, ReferenceFrame to,
                                          const time::ModifiedJulianDate& epoch) {
    // Equal frames skip this branch, so ITRF to ITRF reaches inertial_rotation and gets the
    // identity without any table lookup.
    if (from != to && (from == ReferenceFrame::ITRF || to == ReferenceFrame::ITRF)) {
        return earth_fixed_jacobian(from, to, epoch);
    }
    return inertial_rotation(from, to, epoch);
}

// Both directions in to_type take their matrix from here and so share one μ: it is applied
// directly from elements to Cartesian, and its inverse is applied from Cartesian to elements.
Result<Matrix6d, CoreError> jacobian_at(const elements::CartesianState& reference) {
    auto j = equinoctial_jacobian::cartesian_to_equinoctial(
        reference, bodies::earth_model(bodies::EarthGravityModel::EGM96).mu);
    if (!j) return Err{generic(std::move(j).error())};
    return to_eigen(j->matrix);
}

}  // namespace

// Copies by index and not as one block of memory, because DenseMatrix stores row by row while
// Eigen::MatrixXd stores column by column by default.
Eigen::MatrixXd to_eigen(const DenseMatrix& m) {
    Eigen::MatrixXd out(static_cast<Eigen::Index>(m.rows), static_cast<Eigen::Index>(m.columns));
    for (std::size_t i = 0; i < m.rows; ++i) {
        for (std::size_t j = 0; j < m.columns; ++j) {
            out(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = m(i, j);
        }
    }
    return out;
}

DenseMatrix from_eigen(const Eigen::MatrixXd& m) {
    DenseMatrix out = DenseMatrix::zero(static_cast<std::size_t>(m.rows()), static_cast<std::size_t>(m.cols()));
    for (std::size_t i = 0; i < out.rows; ++i) {
        for (std::size_t j = 0; j < out.columns; ++j) {
            out(i, j) = m(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j));
        }
    }
    return out;
}

Result<Matrix6d, CoreError> inertial_rotation(ReferenceFrame from, ReferenceFrame to,
                                              const time::ModifiedJulianDate& epoch) {
    // Comes before the frame checks, so equal frames of any kind give the identity and the epoch
    // is not used.
    if (from == to) return Matrix6d(Matrix6d::Identity());
    const frames::Matrix3& bias = frames::rotations::kFrameBias;
    // Evaluated only when TEME is on one side. The GCRS and J2000 pair returns before it is called
    // and so cannot fail on the conversion to TT.
    auto precession_nutation = [&]() -> Result<frames::Matrix3, CoreError> {
        auto tt = time::to_system(epoch, time::TimeSystem::TT);
        if (!tt) return Err{generic("reference epoch cannot be converted to TT: " + tt.error().display())};
        return frames::rotations::j2000_to_teme_matrix(time::day_count(*tt), 0.0, 0.0);
    };
    using frames::multiply;
    using frames::transpose;
    if (from == ReferenceFrame::GCRS && to == ReferenceFrame::J2000) return block_diagonal(bias);
    if (from == ReferenceFrame::J2000 && to == ReferenceFrame::GCRS) return block_diagonal(transpose(bias));
    // Equal frames and the GCRS and J2000 pair are already handled, so exactly one side is TEME
    // here. That is why testing one side in the lines below is enough to settle the pair.
    if (is_inertial_frame(from) && is_inertial_frame(to)) {
        auto n = precession_nutation();
        if (!n) return Err{std::move(n).error()};
        if (from == ReferenceFrame::J2000) return block_diagonal(*n);               // → TEME
        if (to == ReferenceFrame::J2000) return block_diagonal(transpose(*n));      // TEME →
        if (from == ReferenceFrame::GCRS) return block_diagonal(multiply(*n, bias));  // → TEME
        // Bᵀ Nᵀ is the transpose of N B, so this is the exact reverse of the GCRS → TEME case
        // above; the order of the factors matters.
        return block_diagonal(multiply(transpose(bias), transpose(*n)));             // TEME → GCRS
    }
    return Err{generic("no inertial-inertial rotation supported from " + std::string(core::variant_name(from)) +
                       " to " + std::string(core::variant_name(to)))};
}

Eigen::MatrixXd congruence_transform(const Eigen::MatrixXd& p, const Matrix6d& t) {
    const Eigen::Index n = p.rows();
    Eigen::MatrixXd out;
    // The plain orbit case uses fixed-size products. A smaller matrix would fall into the other
    // branch, whose 6 × 6 corner does not fit, so callers check the size first, as to_type does.
    if (n == 6) {
        const Matrix6d p6 = p;
        const Matrix6d image = t * p6 * t.transpose();
        out = image;
    } else {
        // With n = 7, row and column 6 keep their unit entry: P66 stays as it is, and the six
        // entries above it become T times their old values.
        Eigen::MatrixXd full = Eigen::MatrixXd::Identity(n, n);
        full.topLeftCorner<6, 6>() = t;
        out = full * p * full.transpose();
    }
    // Rounding in the triple product can leave mirrored entries slightly different; evening them
    // out here lets the result meet the symmetry test in create.
    return kalman_common::symmetrize(out);
}

// The three passes depend on their order. A NaN would slip through the later comparisons, which
// are false for it, and a negative variance would make the square roots in the symmetry pass NaN.
Status<CoreError> check_covariance_entries(const DenseMatrix& matrix, std::string_view name) {
    const auto entry = [&](std::size_t i, std::size_t j) {
        return std::string(name) + "[" + std::to_string(i) + "][" + std::to_string(j) + "]";
    };
    // For a matrix that is not square, only the leading square part has a diagonal and mirrored
    // entries to compare; the finite check still covers every entry.
    const std::size_t n = std::min(matrix.rows, matrix.columns);
    for (std::size_t i = 0; i < matrix.rows; ++i) {
        for (std::size_t j = 0; j < matrix.columns; ++j) {
            if (!std::isfinite(matrix(i, j))) {
                return Err{generic(entry(i, j) + " must be finite; got " + core::float_debug(matrix(i, j)))};
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (matrix(i, i) < 0.0) {
            return Err{generic(entry(i, i) + " is a variance and must not be negative; got " +
                               core::float_debug(matrix(i, i)))};
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const double upper = matrix(i, j);
            const double lower = matrix(j, i);
            // Taking the roots before multiplying avoids overflow: two variances of 1e200 give
            // 1e200 here, while their product would be infinite.
            const double sigmas = std::sqrt(matrix(i, i)) * std::sqrt(matrix(j, j));
            // Variances 4 and 9 give a scale of at least 6, so a difference up to 6e-9 passes even
            // when the entries themselves are close to zero. If all terms are zero the difference
            // is zero too, and the strict comparison accepts it.
            const double scale = std::max({std::fabs(upper), std::fabs(lower), sigmas});
            if (std::fabs(upper - lower) > kCovarianceSymmetryTolerance * scale) {
                return Err{generic(std::string(name) + " must be symmetric; " + entry(i, j) + " = " +
                                   core::float_debug(upper) + " but " + entry(j, i) + " = " +
                                   core::float_debug(lower))};
            }
        }
    }
    return Unit{};
}

Result<CovarianceMatrix, CoreError> CovarianceMatrix::create(DenseMatrix matrix, CovarianceType type,
                                                             std::string_view name) {
    // Tested first because dimension() reports only the row count and the rest of the code relies
    // on it for both directions.
    if (matrix.rows != matrix.columns) {
        return Err{generic("covariance matrix must be square, got " + size_text(matrix.rows, matrix.columns))};
    }
    if (auto checked = check_covariance_entries(matrix, name); !checked) return Err{std::move(checked).error()};
    // Only a type that carries a frame is tested; one without a frame passes straight through.
    if (auto frame = type.inertial_frame(); frame && !is_covariance_frame(*frame)) {
        return Err{generic(
            "CovarianceType::Inertial requires an inertial ReferenceFrame (TEME, J2000, or GCRS) or ITRF; got " +
            std::string(core::variant_name(*frame)))};
    }
    return CovarianceMatrix{std::move(matrix), type};
}

Result<CovarianceMatrix, CoreError> CovarianceMatrix::from_sigmas(std::span<const double> sigmas, CovarianceType type) {
    // An empty span gives a 0 × 0 matrix, for which the entry checks have nothing to test.
    DenseMatrix matrix = DenseMatrix::zero(sigmas.size(), sigmas.size());
    for (std::size_t i = 0; i < sigmas.size(); ++i) {
        // Squared before the test so that overflow is caught as well: 1e200 is finite but its
        // square is not. The negated comparison below also refuses NaN, which a plain `< 0.0`
        // would let through.
        const double variance = sigmas[i] * sigmas[i];
        // A negative sigma would square to a valid variance and hide a sign fault of the caller.
        if (!(sigmas[i] >= 0.0) || !std::isfinite(variance)) {
            return Err{generic("sigmas[" + std::to_string(i) + "] must be a finite non-negative number; got " +
                               core::float_debug(sigmas[i]))};
        }
        matrix(i, i) = variance;
    }
    return create(std::move(matrix), type);
}

// The roots rely on the non-negative diagonal that create enforces. The members are public, so
// code that edits the matrix directly has to keep that rule.
std::vector<double> CovarianceMatrix::sigmas() const {
    std::vector<double> out(dimension());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::sqrt(matrix(i, i));
    return out;
}

Result<double, CoreError> CovarianceMatrix::position_sigma() const { return block_sigma(*this, 0, "position_sigma"); }

Result<double, CoreError> CovarianceMatrix::velocity_sigma() const { return block_sigma(*this, 3, "velocity_sigma"); }

Result<CovarianceMatrix, CoreError> CovarianceMatrix::to_type(CovarianceType target,
                                                              const elements::CartesianState& reference_state) const {
    const std::size_t n = dimension();
    // Tested before the equal-type shortcut, so a 3 × 3 covariance gives an error even when the
    // target is its own type.
    if (n < 6) return Err{generic("to_type requires at least a 6x6 covariance, got " + size_text(n, n))};
    if (target == covariance_type) return *this;
    const ReferenceFrame frame = reference_state.reference_frame;
    // The RIC axes and the element Jacobian are computed from this state as given, without a frame
    // change, so ITRF is refused here although it is accepted as a covariance frame.
    if (!is_inertial_frame(frame)) {
        return Err{generic("reference_state must be in an inertial frame (TEME, J2000, GCRS); got " +
                           std::string(core::variant_name(frame)))};
    }
    const time::ModifiedJulianDate& epoch = reference_state.epoch;
    const Eigen::MatrixXd p = to_eigen(matrix);

    // Stage 1: Cartesian in the reference state's frame.
    Eigen::MatrixXd cartesian;
    // As an example, ITRF to Relative about a TEME state uses the full state Jacobian from ITRF to
    // TEME here, and the RIC rotation in stage 2.
    if (auto source = covariance_type.inertial_frame()) {
        if (*source == frame) {
            cartesian = p;
        } else {
            auto rotation = cartesian_map(*source, frame, epoch);
            if (!rotation) return Err{std::move(rotation).error()};
            cartesian = congruence_transform(p, *rotation);
        }
    } else if (covariance_type == CovarianceType::relative()) {
        auto rotation = ric_rotation(reference_state);
        if (!rotation) return Err{std::move(rotation).error()};
        // The transpose undoes the rotation from the reference axes to RIC, since the 6 × 6 matrix
        // is made of two equal rotation blocks.
        cartesian = congruence_transform(p, rotation->transpose());
    } else {
        auto jacobian = jacobian_at(reference_state);
        if (!jacobian) return Err{std::move(jacobian).error()};
        // The element-space input must itself be a covariance; only this check's verdict is used.
        if (auto certified = kalman_common::certify_covariance(p, 1e-10); !certified) {
            return Err{generic(std::move(certified).error())};
        }
        // Unlike the check above, the matrix returned here replaces the image, so any repair made
        // within this looser tolerance carries on into stage 2.
        auto certified = kalman_common::certify_covariance(congruence_transform(p, *jacobian), 1e-2);
        if (!certified) return Err{generic(std::move(certified).error())};
        cartesian = std::move(*certified);
    }

    // Stage 2: from the reference frame to the target.
    Eigen::MatrixXd result;
    // Mirrors stage 1 with each map reversed: the frames swap places, the RIC rotation is used
    // without the transpose and the Jacobian is inverted.
    if (auto destination = target.inertial_frame()) {
        if (*destination == frame) {
            result = std::move(cartesian);
        } else {
            auto rotation = cartesian_map(frame, *destination, epoch);
            if (!rotation) return Err{std::move(rotation).error()};
            result = congruence_transform(cartesian, *rotation);
        }
    } else if (target == CovarianceType::relative()) {
        auto rotation = ric_rotation(reference_state);
        if (!rotation) return Err{std::move(rotation).error()};
        result = congruence_transform(cartesian, *rotation);
    } else {
        auto jacobian = jacobian_at(reference_state);
        if (!jacobian) return Err{std::move(jacobian).error()};
        // One factorisation serves both the singularity test and the inverse below.
        const Eigen::PartialPivLU<Matrix6d> lu(*jacobian);
        // Partial pivoting reports no singularity by itself: an exact zero pivot means no inverse.
        const auto& lu_matrix = lu.matrixLU();
        // The diagonal of the packed LU matrix holds the pivots of U; the unit diagonal of L is
        // not stored. Only an exact zero is refused here, so a nearly singular Jacobian goes on to
        // the inverse.
        for (int i = 0; i < 6; ++i) {
            if (lu_matrix(i, i) == 0.0) {
                return Err{generic(
                    "equinoctial jacobian is singular at the reference state; covariance cannot be expressed in "
                    "equinoctial space here")};
            }
        }
        result = congruence_transform(cartesian, lu.inverse());
    }
    // Passing through create repeats the finite, variance and symmetry checks on the converted
    // matrix, so an overflow in the products comes back as an error and not as a covariance.
    return create(from_eigen(result), target);
}

}  // namespace velunor::estimation
