/*
 * Finds the geocentric Sun or Moon for an epoch and widens an exclusion angle by that position's
 * uncertainty. A loaded table is tried first and gives an error of zero; otherwise a series
 * supplies the position together with its fixed error bound. That bound travels in ExclusionBody
 * to widened_gate, so callers need not know which source was used. A run over many epochs can call
 * exclusion_tables once and pass the pointers on.
 */
#include "elements/ephemeris/exclusion_bodies.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "elements/sun_moon.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::elements::ephemeris {
namespace {

constexpr double kMoonSeriesRadiansPerDegree = std::numbers::pi / 180.0;
constexpr double kMoonSeriesEarthRadiusKm = 6378.137;

// sin or cos of (a + b T) degrees.
double sin_deg(double a, double b, double t) noexcept {
    // The angle reaches hundreds of thousands of degrees within decades of J2000.0, so whole turns
    // are dropped before the conversion to radians. fmod keeps the sign, which sine and cosine
    // accept.
    return std::sin(std::fmod(a + b * t, 360.0) * kMoonSeriesRadiansPerDegree);
}
double cos_deg(double a, double b, double t) noexcept {
    return std::cos(std::fmod(a + b * t, 360.0) * kMoonSeriesRadiansPerDegree);
}

// The table's position where it is loaded and covers the epoch.
std::optional<CartesianVector> table_position_at(const Ephemeris* table, const time::ModifiedJulianDate& epoch) {
    // An empty result, whether from a null table, a failed UTC conversion or an epoch without a
    // tabulated position, sends the caller to the series.
    if (table == nullptr) return std::nullopt;
    const auto utc = time::to_system(epoch, time::TimeSystem::UTC);
    if (!utc) return std::nullopt;
    return bodies::tabulated_position(*table, *utc);
}

}  // namespace

// The Astronomical Almanac, section D, "low-precision formulas for the Moon's coordinates"; T in
// Julian centuries of TT from J2000.0. The distance is one Earth radius over sin(parallax).
std::optional<CartesianVector> almanac_moon_position(const time::ModifiedJulianDate& epoch) {
    const auto tt = time::to_system(epoch, time::TimeSystem::TT);
    if (!tt) return std::nullopt;
    // J2000.0 is MJD 51544.5. Whole days are subtracted as integers first, which keeps the
    // fraction precise: day 51544 with 4.32e13 ns gives 0 - 0.5 + 0.5 = 0.
    const double days = static_cast<double>(tt->days - 51544) - 0.5 + static_cast<double>(tt->nanoseconds) / 8.64e13;
    const double t = days / 36525.0;
    const double longitude = std::fmod(218.32 + 481267.881 * t, 360.0) + 6.29 * sin_deg(135.0, 477198.87, t) -
                             1.27 * sin_deg(259.3, -413335.36, t) + 0.66 * sin_deg(235.7, 890534.22, t) +
                             0.21 * sin_deg(269.9, 954397.74, t) - 0.19 * sin_deg(357.5, 35999.05, t) -
                             0.11 * sin_deg(186.5, 966404.03, t);
    const double latitude = 5.13 * sin_deg(93.3, 483202.02, t) + 0.28 * sin_deg(228.2, 960400.89, t) -
                            0.28 * sin_deg(318.3, 6003.15, t) - 0.17 * sin_deg(217.6, -407332.21, t);
    const double parallax = 0.9508 + 0.0518 * cos_deg(135.0, 477198.87, t) + 0.0095 * cos_deg(259.3, -413335.36, t) +
                            0.0078 * cos_deg(235.7, 890534.22, t) + 0.0028 * cos_deg(269.9, 954397.74, t);
    // The cosine amplitudes sum to 0.0719, so the parallax stays above 0.87 degrees and the sine
    // never nears zero. The mean 0.9508 degrees gives about 384,400 km.
    const double r = kMoonSeriesEarthRadiusKm / std::sin(parallax * kMoonSeriesRadiansPerDegree);
    const double epsilon = (23.439291 - 0.0130042 * t) * kMoonSeriesRadiansPerDegree;
    const double lambda = longitude * kMoonSeriesRadiansPerDegree;
    const double beta = latitude * kMoonSeriesRadiansPerDegree;
    const double x = r * std::cos(beta) * std::cos(lambda);
    const double y = r * std::cos(beta) * std::sin(lambda);
    const double z = r * std::sin(beta);
    const double ce = std::cos(epsilon), se = std::sin(epsilon);
    // Turns the ecliptic vector about the x axis, the equinox direction, by the obliquity to reach
    // equatorial axes.
    return CartesianVector{{x, y * ce - z * se, y * se + z * ce}};
}

std::optional<ExclusionBody> exclusion_moon_at(const time::ModifiedJulianDate& epoch, const Ephemeris* table) {
    if (auto tabulated = table_position_at(table, epoch)) return ExclusionBody{*tabulated, 0.0};
    const auto series = almanac_moon_position(epoch);
    if (!series) return std::nullopt;
    return ExclusionBody{*series, kAlmanacMoonErrorKm};
}

std::optional<ExclusionBody> exclusion_sun_at(const time::ModifiedJulianDate& epoch, const Ephemeris* table) {
    if (auto tabulated = table_position_at(table, epoch)) return ExclusionBody{*tabulated, 0.0};
    const auto series = bodies::analytic_sun_position(epoch);
    if (!series) return std::nullopt;
    return ExclusionBody{*series, kAnalyticSunErrorKm};
}

std::optional<ExclusionBody> exclusion_moon_at(const time::ModifiedJulianDate& epoch) {
    return exclusion_moon_at(epoch, bodies::celestial_table(bodies::moon_table()));
}

std::optional<ExclusionBody> exclusion_sun_at(const time::ModifiedJulianDate& epoch) {
    return exclusion_sun_at(epoch, bodies::celestial_table(bodies::sun_table()));
}

ExclusionTables exclusion_tables(const bodies::SensorConstraints& constraints) {
    ExclusionTables tables;
    // An undeclared gate leaves its pointer null, so no table is loaded for it.
    if (constraints.minimum_sun_angle > 0.0) tables.sun = bodies::celestial_table(bodies::sun_table());
    if (constraints.minimum_moon_angle > 0.0) tables.moon = bodies::celestial_table(bodies::moon_table());
    return tables;
}

double widened_gate(double gate, const ExclusionBody& body, const CartesianVector& observer) noexcept {
    // The negated tests also catch NaN, which returns the gate unchanged.
    if (!(gate > 0.0) || !(body.error_km > 0.0)) return gate;
    const CartesianVector line = body.position - observer;
    const double distance = std::sqrt(dot(line, line));
    // An error reaching the observer (or an undefined distance) leaves nothing outside the gate.
    const double widening = body.error_km < distance ? std::asin(body.error_km / distance) : std::numbers::pi;
    // For 2,500 km at 384,400 km the widening is about 0.37 degrees, so a 10 degree gate becomes
    // 10.37. No separation angle exceeds pi, hence the cap.
    return std::min(gate + widening, std::numbers::pi);
}

}  // namespace velunor::elements::ephemeris
