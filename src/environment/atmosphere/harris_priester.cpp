// The Harris-Priester atmosphere: minimum and maximum density envelopes per solar-flux level,
// blended by the diurnal bulge that lags the Sun by 30 degrees.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "environment/atmosphere/atmosphere_model.hpp"
#include "environment/atmosphere/harris_priester_tables.hpp"

namespace velunor::bodies::atmosphere {
namespace {

using harris_priester_tables::EnvelopeRow;
using harris_priester_tables::kFluxCount;
using harris_priester_tables::kFluxLevels;
using harris_priester_tables::kRowCount;
using harris_priester_tables::kRows;

// Log densities of one height row, in the column order of kFluxLevels, so the index lo found in
// harris_priester_density selects the same flux level here as in kRows.
struct LogRow {
    std::array<double, kFluxCount> minimum;
    std::array<double, kFluxCount> maximum;
};

// The natural logarithms of every entry, for the exact-level case; built once.
const std::array<LogRow, kRowCount>& log_table() {
    static std::once_flag once;
    static std::array<LogRow, kRowCount> logs;
    // Concurrent first callers wait here until the whole table is filled, so none reads a
    // half-built row. The logs are finite only while the table entries are positive.
    std::call_once(once, [] {
        for (std::size_t r = 0; r < kRowCount; ++r) {
            for (std::size_t f = 0; f < kFluxCount; ++f) {
                logs[r].minimum[f] = std::log(kRows[r].minimum[f]);
                logs[r].maximum[f] = std::log(kRows[r].maximum[f]);
            }
        }
    });
    return logs;
}

// The effective flux: the 81-day mean raised by the geomagnetic term of the Jacchia temperature,
// in [75, 225]; 150 without space weather.
double effective_flux(const AtmosphereContext& context, const AtmosphereTables& tables) {
    if (!context.use_space_weather) return 150.0;
    const auto date = utc_date(context, tables);
    if (!date) return 150.0;
    const auto row = space_weather_at(*date, tables);
    if (!row) return 150.0;
    const double kp = ap_to_kp(ap_at_instant(*row, *date));
    // Dividing by 3.24, the kelvin per flux unit of the mean flux in jacchia_roberts_71_density,
    // turns the geomagnetic heating into an equivalent flux. With f107a 150 and Kp 3 the term is
    // (84 + 0.60) / 3.24 = 26.1, so the result is about 176.
    const double f = row->f107a + (28.0 * kp + 0.03 * std::exp(kp)) / 3.24;
    return std::clamp(f, 75.0, 225.0);
}

// The UTC hour of the epoch; 12 without one.
double utc_hour(const AtmosphereContext& context, const AtmosphereTables& tables) {
    if (!context.epoch) return 12.0;
    auto utc = time::to_system(*context.epoch, time::TimeSystem::UTC, tables.time);
    if (!utc) return 12.0;
    return static_cast<double>(utc->nanoseconds) / time::kNanosPerDayF64 * 24.0;
}

}  // namespace

double harris_priester_density(const AtmosphereContext& context, const AtmosphereTables& tables) {
    // Negative altitudes are evaluated at 0. A NaN stays NaN, because std::max returns its first
    // argument when the comparison is false; it then passes the 1000 km test and is returned
    // before any table search.
    const double h = std::max(context.altitude, 0.0);
    if (h > 1000.0) return 0.0;
    if (std::isnan(context.altitude)) return context.altitude;

    // flux bracket
    const double flux = effective_flux(context, tables);
    // The loop lets lo reach at most 5, so hi stays on the last column. Flux 110 gives lo = 1 and
    // v = 0.4; flux 225 gives lo = 5 and v = 1.
    std::size_t lo = 0;
    for (std::size_t k = 0; k + 1 < kFluxCount - 1; ++k) {
        if (kFluxLevels[k + 1] <= flux) lo = k + 1;
    }
    const std::size_t hi = lo + 1;
    const double v = std::clamp((flux - kFluxLevels[lo]) / (kFluxLevels[hi] - kFluxLevels[lo]), 0.0, 1.0);

    const auto at_flux = [&](const std::array<double, kFluxCount>& row) {
        return row[lo] + v * (row[hi] - row[lo]);
    };

    double rho_min;
    double rho_max;
    // At and below the lowest row, 100 km, the envelopes keep that row's values instead of being
    // extrapolated.
    if (h <= kRows[0].height_km) {
        rho_min = at_flux(kRows[0].minimum);
        rho_max = at_flux(kRows[0].maximum);
    } else {
        // The search stops at the last pair of rows, so c + 1 is a valid index. A height equal to
        // a row's is taken as the top of the interval below it: 120 km gives c = 0 and t = 1.
        std::size_t c = 0;
        while (c + 2 < kRowCount && kRows[c + 1].height_km < h) ++c;
        const EnvelopeRow& a = kRows[c];
        const EnvelopeRow& b = kRows[c + 1];
        const double t = (h - a.height_km) / (b.height_km - a.height_km);
        double ln_min_a, ln_min_b, ln_max_a, ln_max_b;
        // This holds when the flux sits exactly on a level, as the fallback 150 does (lo = 3). No
        // blending is needed then, and the cached logs replace four std::log calls.
        if (v == 0.0) {
            const auto& logs = log_table();
            ln_min_a = logs[c].minimum[lo];
            ln_min_b = logs[c + 1].minimum[lo];
            ln_max_a = logs[c].maximum[lo];
            ln_max_b = logs[c + 1].maximum[lo];
        } else {
            ln_min_a = std::log(at_flux(a.minimum));
            ln_min_b = std::log(at_flux(b.minimum));
            ln_max_a = std::log(at_flux(a.maximum));
            ln_max_b = std::log(at_flux(b.maximum));
        }
        // Interpolating the logs makes density exponential between rows: halfway between 1e-9 and
        // 1e-11 it gives 1e-10, not the arithmetic mean.
        rho_min = std::exp(ln_min_a + t * (ln_min_b - ln_min_a));
        rho_max = std::exp(ln_max_a + t * (ln_max_b - ln_max_a));
    }

    // The exponent sets how sharply the bulge falls off: 2 for an equatorial orbit, 6 for a polar
    // one, 4 when the inclination is unknown.
    const double n = context.inclination ? 2.0 + 4.0 * std::pow(std::sin(*context.inclination), 2.0) : 4.0;

    if (context.position && context.sun_position) {
        const auto& r = *context.position;
        const auto& s = *context.sun_position;
        const double r_norm = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        const double s_norm = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        // A zero vector has no direction, so the minimum envelope is returned before the
        // divisions.
        if (r_norm == 0.0 || s_norm == 0.0) return rho_min;
        const double sx = s[0] / s_norm;
        const double sy = s[1] / s_norm;
        const double sz = s[2] / s_norm;
        // The bulge apex lags the Sun by 30 degrees of right ascension.
        const double c30 = std::cos(std::numbers::pi / 6.0);
        const double s30 = std::sin(std::numbers::pi / 6.0);
        const double ex = sx * c30 - sy * s30;
        const double ey = sx * s30 + sy * c30;
        const double ez = sz;
        const double cos_psi = std::clamp((r[0] * ex + r[1] * ey + r[2] * ez) / r_norm, -1.0, 1.0);
        // This is cos(psi/2), by the half-angle formula: 1 at the apex, which gives rho_max, and 0
        // opposite it, which gives rho_min. At psi = 90 degrees with n = 4 the weight is 0.25.
        const double c = std::sqrt((1.0 + cos_psi) / 2.0);
        if (c <= 1e-12) return rho_min;
        return rho_min + (rho_max - rho_min) * std::pow(c, n);
    }

    double local_time = std::fmod(utc_hour(context, tables) + context.longitude / 15.0, 24.0);
    // std::fmod keeps the sign of its argument: 2 h UTC at longitude -90 gives -4, wrapped here to
    // 20.
    if (local_time < 0.0) local_time += 24.0;
    const double k = std::clamp(std::cos(context.latitude * std::numbers::pi / 180.0) *
                                    std::cos(2.0 * std::numbers::pi * (local_time - 14.0) / 24.0),
                                -1.0, 1.0);
    // Without both vectors the apex is put at 14 h on the equator, two hours (30 degrees) after
    // noon. Here b is already the square of the cosine of the half angle, hence the exponent n / 2
    // instead of n.
    const double b = std::clamp((k + 1.0) / 2.0, 0.0, 1.0);
    return rho_min + (rho_max - rho_min) * std::pow(b, n / 2.0);
}

}  // namespace velunor::bodies::atmosphere
