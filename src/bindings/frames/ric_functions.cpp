// The RIC rotations of a reference state: the 3×3 axes and the block-diagonal 6×6 forms that map a
// stacked position-velocity vector or, as T·P·Tᵀ, a covariance. Static rotations: no term for the
// rotation rate of the RIC axes.
#include <array>
#include <optional>
#include <string>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/frames/frames_functions.hpp"
#include "frames/transform.hpp"

namespace velunor::bindings::frames_functions {
namespace {
namespace frames_ric_functions_local {

using Matrix6 = std::array<std::array<double, 6>, 6>;

Result<frames::Matrix3, std::string> ric_axes(const elements::CartesianState& state) {
    std::optional<frames::Vector3> velocity;
    if (state.velocity) velocity = state.velocity->inner;
    return frames::rotations::ric_rotation_from_state(state.position.inner, velocity);
}

// diag(M, M), with M or its transpose in both diagonal blocks and zeros elsewhere.
Matrix6 block_diagonal(const frames::Matrix3& m, bool transposed) {
    Matrix6 out{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const double value = transposed ? m[j][i] : m[i][j];
            out[i][j] = value;
            out[i + 3][j + 3] = value;
        }
    }
    return out;
}

}  // namespace frames_ric_functions_local
}  // namespace

Result<frames::Matrix3, std::string> ric_rotation_from_inertial(const elements::CartesianState& reference_state) {
    return frames_ric_functions_local::ric_axes(reference_state);
}

Result<frames_ric_functions_local::Matrix6, std::string> ric_rotation_from_inertial_6(
    const elements::CartesianState& reference_state) {
    auto axes = frames_ric_functions_local::ric_axes(reference_state);
    if (!axes) return Err{std::move(axes).error()};
    return frames_ric_functions_local::block_diagonal(*axes, false);
}

Result<frames_ric_functions_local::Matrix6, std::string> ric_rotation_to_inertial_6(
    const elements::CartesianState& reference_state) {
    auto axes = frames_ric_functions_local::ric_axes(reference_state);
    if (!axes) return Err{std::move(axes).error()};
    return frames_ric_functions_local::block_diagonal(*axes, true);
}

}  // namespace velunor::bindings::frames_functions
