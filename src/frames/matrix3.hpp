// Small fixed-size rotation algebra of the frame code: 3-vectors, 3×3 matrices acting on column
// vectors (v' = M v, M[i][j] is row i, column j), and the elementary frame rotations of the SOFA
// convention. Everything is constexpr-friendly, inline and allocation-free.
#pragma once

#include <array>
#include <cmath>

namespace velunor::frames {

using Vector3 = std::array<double, 3>;
using Matrix3 = std::array<std::array<double, 3>, 3>;

inline constexpr Matrix3 kIdentity3{{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};

[[nodiscard]] inline Vector3 multiply(const Matrix3& m, const Vector3& v) noexcept {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// Mᵀ v without forming the transpose.
[[nodiscard]] inline Vector3 multiply_transposed(const Matrix3& m, const Vector3& v) noexcept {
    return {m[0][0] * v[0] + m[1][0] * v[1] + m[2][0] * v[2], m[0][1] * v[0] + m[1][1] * v[1] + m[2][1] * v[2],
            m[0][2] * v[0] + m[1][2] * v[1] + m[2][2] * v[2]};
}

[[nodiscard]] inline Matrix3 multiply(const Matrix3& a, const Matrix3& b) noexcept {
    Matrix3 c{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) c[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    }
    return c;
}

[[nodiscard]] inline Matrix3 transpose(const Matrix3& m) noexcept {
    return {{{m[0][0], m[1][0], m[2][0]}, {m[0][1], m[1][1], m[2][1]}, {m[0][2], m[1][2], m[2][2]}}};
}

[[nodiscard]] inline Vector3 cross(const Vector3& a, const Vector3& b) noexcept {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Rx(θ): rows (1, 0, 0), (0, cos θ, sin θ), (0, −sin θ, cos θ).
[[nodiscard]] inline Matrix3 rotation_x(double theta) noexcept {
    const double c = std::cos(theta), s = std::sin(theta);
    return {{{1.0, 0.0, 0.0}, {0.0, c, s}, {0.0, -s, c}}};
}

// Ry(θ): rows (cos θ, 0, −sin θ), (0, 1, 0), (sin θ, 0, cos θ).
[[nodiscard]] inline Matrix3 rotation_y(double theta) noexcept {
    const double c = std::cos(theta), s = std::sin(theta);
    return {{{c, 0.0, -s}, {0.0, 1.0, 0.0}, {s, 0.0, c}}};
}

// Rz(θ): rows (cos θ, sin θ, 0), (−sin θ, cos θ, 0), (0, 0, 1).
[[nodiscard]] inline Matrix3 rotation_z(double theta) noexcept {
    const double c = std::cos(theta), s = std::sin(theta);
    return {{{c, s, 0.0}, {-s, c, 0.0}, {0.0, 0.0, 1.0}}};
}

// The Earth's rotation rate without length-of-day correction [rad/s].
inline constexpr double kEarthRotationRate = 7.2921158553e-5;

// ω × r for ω = (0, 0, kEarthRotationRate).
[[nodiscard]] inline Vector3 earth_rate_cross(const Vector3& r) noexcept {
    return {-kEarthRotationRate * r[1], kEarthRotationRate * r[0], 0.0};
}

}  // namespace velunor::frames
