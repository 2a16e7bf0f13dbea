/*
 * Supplies time differences in seconds and a universal-variable Kepler solver. Both public solver
 * entries run the same Newton iteration and differ only in whether a residual down at round-off
 * level also counts as converged.
 */
#include "elements/iod_common.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"
#include "math/stumpff.hpp"

namespace velunor::estimation::iod {

Result<double, std::string> seconds_between(const time::ModifiedJulianDate& a, const time::ModifiedJulianDate& b) {
    auto span = time::difference(a, b);
    if (!span) return Err{std::string(kEpochDifferenceFailure)};
    return time::in_seconds(*span);
}

namespace {

Result<double, std::string> solve_universal_kepler(double dt, double r0, double sigma0, double alpha, double sqrt_mu,
                                                   bool to_roundoff) {
    const double x = sqrt_mu * dt;
    // The first guess scales with alpha, except near the parabola, where alpha is almost zero and
    // the radius is used; the floor of 1.0 stops a tiny radius from inflating it.
    double chi = std::abs(alpha) > 1e-12 ? x * alpha : x / std::max(r0, 1.0);
    const double one_minus_alpha_r0 = 1.0 - alpha * r0;
    const double sigma = sigma0 / sqrt_mu;
    for (int iteration = 0; iteration < 50; ++iteration) {
        const double chi2 = chi * chi;
        const double psi = alpha * chi2;
        // The library's Stumpff pair: its series reaches out to |ψ| < 0.5, where the closed forms
        // would lose digits near the parabola.
        const auto [c, s] = math::stumpff_c_s(psi);
        // The slope of the residual below with respect to chi.
        const double derivative = r0 + one_minus_alpha_r0 * chi2 * c + sigma * chi * (1.0 - psi * s);
        if (std::abs(derivative) < 1e-14) return Err{std::string("universal Kepler derivative vanished")};
        const double residual = r0 * chi + one_minus_alpha_r0 * chi2 * chi * s + sigma * chi2 * c - x;
        const double step = residual / derivative;
        // The sizes of the equation's terms bound the round-off its residual can carry.
        const double size = std::abs(r0 * chi) + std::abs(one_minus_alpha_r0 * chi2 * chi * s) +
                            std::abs(sigma * chi2 * c) + std::abs(x);
        // Large terms can make 1e-9 unreachable: with a size of 1e8 the round-off bound is about
        // 1.8e-7.
        const bool within_roundoff =
            to_roundoff && std::abs(residual) <= 8.0 * std::numeric_limits<double>::epsilon() * size;
        chi -= step;
        // A small step alone is not enough; the residual must pass too. The returned chi includes
        // the last step. With dt = 0 and a positive r0, the first pass returns 0.
        if (std::abs(step) < 1e-12 && (std::abs(residual) < 1e-9 || within_roundoff)) return chi;
    }
    return Err{std::string("universal Kepler iteration failed to converge")};
}

}  // namespace

Result<double, std::string> universal_kepler(double dt, double r0, double sigma0, double alpha, double sqrt_mu) {
    return solve_universal_kepler(dt, r0, sigma0, alpha, sqrt_mu, false);
}

Result<double, std::string> universal_kepler_to_roundoff(double dt, double r0, double sigma0, double alpha,
                                                         double sqrt_mu) {
    return solve_universal_kepler(dt, r0, sigma0, alpha, sqrt_mu, true);
}

}  // namespace velunor::estimation::iod
