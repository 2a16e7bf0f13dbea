#include "math/elementary.hpp"

#include <cmath>

namespace velunor::math {

double safe_ln(double x) noexcept {
    if (x > 0.0) {
        return std::log(x);
    }
    if (x <= 0.0) {
        return -690.7755278982137;
    }
    return x;  // NaN
}

namespace {

// Written with comparisons rather than std::clamp so that NaN passes through unchanged.
double clamp_unit(double x) noexcept {
    if (x < -1.0) {
        return -1.0;
    }
    if (x > 1.0) {
        return 1.0;
    }
    return x;
}

}  // namespace

double safe_acos(double x) noexcept { return std::acos(clamp_unit(x)); }

double safe_asin(double x) noexcept { return std::asin(clamp_unit(x)); }

double get_fractional_modulo(double a, double b) noexcept {
    return a - b * std::trunc(a / b);
}

}  // namespace velunor::math
