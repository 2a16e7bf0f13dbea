/*
 * Sums a gravity field degree by degree in the body-fixed frame and returns the acceleration in
 * the inertial frame. Legendre derivatives and powers of s + i t are built by recursion in the
 * caller's workspace, whose contents are reseeded on each call that reaches the sum. Four
 * accumulators gather the partial derivatives, which are combined and rotated back once at the
 * end.
 */
#include "environment/gravity_field.hpp"

#include <algorithm>
#include <cmath>

namespace velunor::bodies {
namespace {

frames::Vector3 central_term(const frames::Vector3& r, double mu) noexcept {
    const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    if (r2 == 0.0) return {0.0, 0.0, 0.0};
    const double k = -mu / (r2 * std::sqrt(r2));
    return {k * r[0], k * r[1], k * r[2]};
}

}  // namespace

// The highest index touched is degree + 1, and the seeds write up to index 2, so capacity + 4
// leaves room. The size_t operand keeps the addition from wrapping in 32 bits.
GravityWorkspace::GravityWorkspace(std::uint32_t capacity_)
    : re(capacity_ + std::size_t{4}, 0.0),
      im(capacity_ + std::size_t{4}, 0.0),
      row(capacity_ + std::size_t{4}, 0.0),
      row_prev(capacity_ + std::size_t{4}, 0.0),
      row_prev2(capacity_ + std::size_t{4}, 0.0),
      capacity(capacity_) {}

frames::Vector3 spherical_harmonic_acceleration(GravityWorkspace& workspace, const frames::Vector3& position,
                                                const frames::Matrix3& inertial_to_body_fixed,
                                                const GravityCoefficientTable& table,
                                                std::optional<std::uint32_t> max_degree) {
    std::uint32_t degree = table.max_degree;
    if (max_degree && *max_degree < degree) degree = *max_degree;
    // The smallest limit wins: a table of degree 36, a request for 50 and a capacity of 20 give
    // 20.
    degree = std::min(degree, workspace.capacity);

    const frames::Vector3 p = frames::multiply(inertial_to_body_fixed, position);
    const double r2 = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
    if (r2 == 0.0) return {0.0, 0.0, 0.0};
    // Uses the unrotated position, so the dominant term picks up no rounding from the rotation.
    const frames::Vector3 central = central_term(position, table.mu);
    if (degree < 2) return central;

    const double r = std::sqrt(r2);
    const double rho = 1.0 / r;
    const double s = p[0] * rho;
    const double t = p[1] * rho;
    const double u = p[2] * rho;  // sine of the body-fixed latitude
    const double q = table.radius * rho;

    // A(n, m) = d^m P_n(u) / du^m. The three rows rotate: each degree writes entries 0..n+1, and
    // reads only entries of the two previous rows that those rows wrote themselves.
    double* row = workspace.row.data();
    double* row_prev = workspace.row_prev.data();
    double* row_prev2 = workspace.row_prev2.data();
    // Seeds for degrees 0 and 1: P0 = 1 and P1 = u, each followed by its derivatives.
    row_prev2[0] = 1.0;
    row_prev2[1] = 0.0;
    row_prev2[2] = 0.0;
    row_prev[0] = u;
    row_prev[1] = 1.0;
    row_prev[2] = 0.0;
    double* re = workspace.re.data();
    double* im = workspace.im.data();
    re[0] = 1.0;
    im[0] = 0.0;
    re[1] = s;
    im[1] = t;

    double a1 = 0.0, a2 = 0.0, a3 = 0.0, a4 = 0.0;
    // Multiplied by q before use, so degree 2 is scaled by (R/r)^2.
    double f = q;
    const std::size_t stride = table.stride;
    for (std::uint32_t n = 2; n <= degree; ++n) {
        const double dn = static_cast<double>(n);
        const double two_n_minus_1 = 2.0 * dn - 1.0;
        row[0] = (two_n_minus_1 * u * row_prev[0] - (dn - 1.0) * row_prev2[0]) / dn;
        // Follows from P'(n) - P'(n-2) = (2n - 1) P(n-1). For n = 2, m = 1 it gives 3u, the
        // derivative of (3u^2 - 1)/2.
        for (std::uint32_t m = 1; m < n; ++m) row[m] = two_n_minus_1 * row_prev[m - 1] + row_prev2[m];
        row[n] = two_n_minus_1 * row_prev[n - 1];
        // Must be written although it is zero: b3 reads it at m = n, and the buffer still holds an
        // older degree.
        row[n + 1] = two_n_minus_1 * row_prev[n];  // zero: A(n - 1, n) is

        // Complex product: (s + i t)^n from the previous power.
        re[n] = re[n - 1] * s - im[n - 1] * t;
        im[n] = re[n - 1] * t + im[n - 1] * s;

        const double* c = table.c.data() + n * stride;
        const double* sn = table.s.data() + n * stride;
        // Order 0 is taken outside the loop because the loop reads index m - 1.
        const double d0 = c[0];
        double b1 = 0.0, b2 = 0.0;
        double b3 = row[1] * d0;
        double b4 = (dn + 1.0) * row[0] * d0;
        for (std::uint32_t m = 1; m <= n; ++m) {
            const double dm = static_cast<double>(m);
            const double cnm = c[m];
            const double snm = sn[m];
            const double d = cnm * re[m] + snm * im[m];
            const double e = cnm * re[m - 1] + snm * im[m - 1];
            const double g = snm * re[m - 1] - cnm * im[m - 1];
            const double ma = dm * row[m];
            // b1, b2 and b3 are the derivatives with respect to s, t and u. b4 collects the radial
            // factor n + m + 1: n + 1 from the power of r and m from s and t being divided by r.
            b1 += ma * e;
            b2 += ma * g;
            b3 += row[m + 1] * d;
            b4 += (dn + dm + 1.0) * row[m] * d;
        }
        f *= q;
        a1 += f * b1;
        a2 += f * b2;
        a3 += f * b3;
        a4 += f * b4;

        // Only the pointers rotate, so after the call a workspace vector's name no longer tells
        // which degree it holds.
        double* oldest = row_prev2;
        row_prev2 = row_prev;
        row_prev = row;
        row = oldest;
    }

    // The part along the position direction; u * a3 enters because u itself depends on r.
    const double h = a4 + u * a3;
    const double k = -table.mu * rho * rho;
    const frames::Vector3 body{k * (s * h - a1), k * (t * h - a2), k * (u * h - a3)};
    const frames::Vector3 harmonic = frames::multiply_transposed(inertial_to_body_fixed, body);
    return {harmonic[0] + central[0], harmonic[1] + central[1], harmonic[2] + central[2]};
}

}  // namespace velunor::bodies
