/*
 * Turns orbital elements into ascent end conditions by solving for the eccentric anomaly, then
 * deriving radius, speed and flight-path angle from it.
 */
#include "elements/injection_target.hpp"

#include <cmath>

namespace velunor::elements {

InjectionTarget InjectionTarget::from_suspected(const KeplerianElements& elements, double mu) noexcept {
    const double a = elements.semi_major_axis;
    const double e = elements.eccentricity;
    const double m = elements.mean_anomaly;

    double ecc_anomaly = m;
    for (int step = 0; step < 20; ++step) {
        const double sin_e = std::sin(ecc_anomaly);
        const double f = ecc_anomaly - e * sin_e - m;
        const double f1 = 1.0 - e * std::cos(ecc_anomaly);
        // Halley's denominator 2f'² − f f'', with f'' = e sin E.
        const double d = 2.0 * f1 * f1 - e * sin_e * f;
        // Halley's step converges cubically; Newton's stands in where its denominator vanishes.
        const double delta = std::abs(d) > 1e-30 ? 2.0 * f * f1 / d : f / f1;
        ecc_anomaly -= delta;
        if (std::abs(delta) < 1e-14) break;
    }

    // The half-angle form keeps the quadrant that an arccosine would lose.
    const double nu = 2.0 * std::atan2(std::sqrt(1.0 + e) * std::sin(ecc_anomaly / 2.0),
                                       std::sqrt(1.0 - e) * std::cos(ecc_anomaly / 2.0));
    const double r = a * (1.0 - e * std::cos(ecc_anomaly));
    // For e = 0 this reduces to r = a, speed √(mu / a) and a flight-path angle of zero.
    return InjectionTarget{elements.inclination, elements.ascending_node, r, std::sqrt(mu * (2.0 / r - 1.0 / a)),
                           std::atan2(e * std::sin(nu), 1.0 + e * std::cos(nu))};
}

}  // namespace velunor::elements
