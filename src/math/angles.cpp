#include "math/angles.hpp"

#include <cmath>

namespace velunor::math {

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// fmod keeps the sign of the dividend; one shift by the period brings negatives up.
double wrap_into(double angle, double period) noexcept {
    const double r = std::fmod(angle, period);
    return r < 0.0 ? r + period : r;
}
}  // namespace

double actan(double y, double x) noexcept {
    const double a = std::atan2(y, x);
    return a >= 0.0 ? a : a + kTwoPi;
}

double wrap_angle(double angle) noexcept { return wrap_into(angle, kTwoPi); }

double wrap_degrees(double angle) noexcept { return wrap_into(angle, 360.0); }

double wrap_delta_angle(double delta) noexcept { return wrap_into(delta + kPi, kTwoPi) - kPi; }

}  // namespace velunor::math
