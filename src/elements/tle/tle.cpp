/*
 * Derives revolutions per day from the semi-major axis and mu by Kepler's third law.
 */
#include "elements/tle/tle.hpp"

#include <cmath>
#include <limits>

namespace velunor::elements {

double TLEMeanElements::mean_motion() const noexcept {
    const double a = semi_major_axis;
    // Negated so that a NaN axis also returns here.
    if (!(a > 0.0)) return std::numeric_limits<double>::quiet_NaN();
    return std::sqrt(mu / (a * a * a)) * 86400.0 / 6.283185307179586;
}

}  // namespace velunor::elements
