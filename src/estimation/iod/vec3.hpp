// The few 3-vector operations the initial-orbit cores share, inline and allocation-free, on the
// frame code's Vector3.
#pragma once

#include <cmath>

#include "elements/cartesian.hpp"
#include "frames/matrix3.hpp"

namespace velunor::estimation::iod {

using frames::cross;
using frames::Vector3;

// These operators live in iod while Vector3 comes from frames, so code in another namespace finds
// them only through a using-declaration or directive.
[[nodiscard]] inline Vector3 operator+(const Vector3& a, const Vector3& b) noexcept {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
[[nodiscard]] inline Vector3 operator-(const Vector3& a, const Vector3& b) noexcept {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
[[nodiscard]] inline Vector3 operator*(double s, const Vector3& a) noexcept { return {s * a[0], s * a[1], s * a[2]}; }
[[nodiscard]] inline double dot(const Vector3& a, const Vector3& b) noexcept {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// A zero vector gives 0, so a caller that divides by the length has to exclude that case itself.
[[nodiscard]] inline double norm(const Vector3& a) noexcept { return std::sqrt(dot(a, a)); }
// Finite components do not guarantee a finite norm: the squares overflow once a component passes
// about 1e154.
[[nodiscard]] inline bool all_finite(const Vector3& a) noexcept {
    return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}
[[nodiscard]] inline elements::CartesianVector to_cartesian(const Vector3& a) noexcept { return {a}; }

}  // namespace velunor::estimation::iod
