#include "math/stumpff.hpp"

#include <cmath>

namespace velunor::math {

std::pair<double, double> stumpff_c_s(double z) noexcept {
    // The closed forms cancel catastrophically as z approaches 0 (a relative error near 1e-4 at
    // z = 1e-12), so small arguments take the Taylor series instead:
    // C = sum (-z)^k / (2k+2)!, S = sum (-z)^k / (2k+3)!; ten terms leave under 1e-24 for |z| < 0.5.
    if (std::abs(z) < 0.5) {
        double c = 0.0, s = 0.0;
        double term_c = 0.5, term_s = 1.0 / 6.0;  // k = 0
        for (int k = 0; k < 10; ++k) {
            c += term_c;
            s += term_s;
            term_c *= -z / ((2.0 * k + 3.0) * (2.0 * k + 4.0));
            term_s *= -z / ((2.0 * k + 4.0) * (2.0 * k + 5.0));
        }
        return {c, s};
    }
    if (z > 0.0) {
        const double s = std::sqrt(z);
        return {(1.0 - std::cos(s)) / z, (s - std::sin(s)) / (z * s)};
    }
    const double s = std::sqrt(-z);
    return {(std::cosh(s) - 1.0) / -z, (std::sinh(s) - s) / (s * -z)};
}

}  // namespace velunor::math
