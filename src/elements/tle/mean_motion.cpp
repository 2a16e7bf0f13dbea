#include "elements/tle/mean_motion.hpp"

#include <algorithm>
#include <cmath>

#include "elements/keplerian.hpp"
#include "elements/tle/tle.hpp"

namespace velunor::elements {
namespace {

constexpr double kSecondsPerDay = 86400.0;
// WGS-72 Earth radius 6378.135 km, cubed.
constexpr double kRadiusCubed = 259466397448.73962;
// 1.5·k2 with k2 = 0.000541308, half the WGS-72 J2.
constexpr double kThreeHalvesK2 = 0.0008119620000000001;
constexpr double kTwoThirds = 0.6666666666666666;
constexpr double kOneThird = 0.3333333333333333;
constexpr double k134Over81 = 1.654320987654321;

// The J2 terms of SGP4's mean-motion recovery for one eccentricity and inclination.
struct RecoveryTerms {
    double k;     // (3cos²i − 1)·1.5·k2
    double beta;  // 1 − e²

    RecoveryTerms(double eccentricity, double inclination) noexcept {
        const double c = std::cos(inclination);
        k = (c * c * 3.0 - 1.0) * kThreeHalvesK2;
        beta = 1.0 - eccentricity * eccentricity;
    }

    [[nodiscard]] double delta(double axis) const noexcept {
        return k / (beta * (std::sqrt(beta) * (axis * axis)));
    }
};

[[nodiscard]] double kozai_gp_mu() noexcept { return theory_gravity_parameter(KeplerianType::MeanKozaiGP); }

// The Kozai-to-Brouwer map in rad/s, as the Newton iteration of `brouwer_to_kozai` evaluates it.
[[nodiscard]] double brouwer_of(const RecoveryTerms& terms, double mu, double kozai) noexcept {
    const double a1 = std::pow(std::sqrt(mu / kRadiusCubed) / kozai, kTwoThirds);
    const double r = terms.delta(a1);
    const double a0 = a1 * (1.0 - (kOneThird + r * (1.0 + r * k134Over81)) * r);
    return kozai / (1.0 + terms.delta(a0));
}

}  // namespace

double kozai_to_brouwer(double eccentricity, double inclination, double mean_motion_kozai) noexcept {
    const RecoveryTerms terms(eccentricity, inclination);
    const double n = mean_motion_kozai * kTwoPi / kSecondsPerDay;
    const double a1 = std::pow(std::sqrt(kozai_gp_mu() / kRadiusCubed) / n, kTwoThirds);
    const double d1 = terms.delta(a1);
    const double a0 = a1 * (1.0 - d1 * (d1 * (d1 * k134Over81 + 1.0) + kOneThird));
    const double d0 = terms.delta(a0);
    return n / (d0 + 1.0) * kSecondsPerDay / kTwoPi;
}

double brouwer_to_kozai(double eccentricity, double inclination, double mean_motion_brouwer) noexcept {
    const RecoveryTerms terms(eccentricity, inclination);
    const double mu = kozai_gp_mu();
    const double target = mean_motion_brouwer * kTwoPi / kSecondsPerDay;
    double g = target;
    // A fixed count keeps the result a pure function of the inputs; seven steps reach the last
    // place from the Brouwer start for every bound orbit.
    for (int step = 0; step < 7; ++step) {
        const double residual = brouwer_of(terms, mu, g) - target;
        const double h = std::max(std::fabs(g) * 1e-7, 1e-12);
        const double slope = (brouwer_of(terms, mu, g + h) - brouwer_of(terms, mu, g - h)) / (h * 2.0);
        g = g - residual / slope;
    }
    return g * kSecondsPerDay / kTwoPi;
}

Result<double, std::string> mean_motion_from_semi_major_axis(double sma_km, double mu) {
    const double a = sma_km;
    if (a <= 0.0) return Err{std::string("Semi-major axis must be positive")};
    return std::sqrt(mu / (a * (a * a))) * kSecondsPerDay / kTwoPi;
}

Result<double, std::string> semi_major_axis_from_mean_motion(double mean_motion_rev_day, double mu) {
    return mean_motion_to_semi_major_axis(mean_motion_rev_day * kTwoPi / kSecondsPerDay, mu);
}

}  // namespace velunor::elements
