// The built-in Earth gravity fields as unnormalised spherical-harmonic coefficient tables:
// EGM96 and EGM2008 (tide-free) to degree and order 36, WGS 72 to degree 28.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velunor::bodies {

// Row-major coefficients, index n * stride + m; entries with m > n are zero, C(0, 0) = 1, the
// degree-1 terms and every S(n, 0) are zero, and C(2, 0) = -J2 (unnormalised).
struct GravityCoefficientTable {
    std::vector<double> c;
    std::vector<double> s;
    double mu = 0.0;      // km^3/s^2, the central term and the (R/r)^n scaling
    double radius = 0.0;  // km, the reference radius R
    std::uint32_t max_degree = 0;
    std::size_t stride = 0;  // max_degree + 1

    [[nodiscard]] double cnm(std::uint32_t n, std::uint32_t m) const noexcept { return c[n * stride + m]; }
    [[nodiscard]] double snm(std::uint32_t n, std::uint32_t m) const noexcept { return s[n * stride + m]; }
};

// Each table is built on its first use, once per process, and then shared read-only; it is
// never freed.
[[nodiscard]] const GravityCoefficientTable& egm96_table();
[[nodiscard]] const GravityCoefficientTable& egm2008_table();
// Carries C(0, 0) and the rows C20, C22, S22 and C30 only (see gravity_tables_wgs72.cpp).
[[nodiscard]] const GravityCoefficientTable& wgs72_table();

}  // namespace velunor::bodies
