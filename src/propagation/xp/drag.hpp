// Atmospheric drag of SGP4-XP. No space-weather input: the solar flux and geomagnetic index come
// from a built-in eleven-year solar-cycle model of the date, an exospheric temperature with
// diurnal, geomagnetic and semi-annual terms selects a column of a static density table, and the
// drag perturbation is averaged over an arc around perigee (or the whole orbit) with a 13-point
// Gauss-Legendre rule.
#pragma once

#include <array>
#include <span>

#include "propagation/xp/xp_types.hpp"

namespace velunor::propagation::xp {

// The static density table: 30 columns of 112 values. Column 0 is the altitude grid (element 0
// is 0, elements 1..111 the altitudes in km); columns 1..29 belong to the exospheric temperatures
// 600, 650, ..., 2000 K (element 0 the temperature, elements 1..111 log10 of the density in g/cm³).
using DensityColumn = std::array<double, 112>;
[[nodiscard]] const std::array<DensityColumn, 30>& density_table() noexcept;

// Drag rates at `kep` (at least 6 values) with mean motion n (rad/min), ballistic coefficient
// `drag_coeff` (m²/kg), epoch in days since 1950 January 0.0 UTC, t_min minutes since it, and
// the Sun unit vector. Codes: 0 success, 9 n ≤ 0, 10 1 − e² ≤ 1e-12, 98 fewer than 6 kep values;
// all rates 0 on a non-zero code.
[[nodiscard]] DragRates sdrag(std::span<const double> kep, double n, double drag_coeff, double epoch_ds50,
                              double t_min, const std::array<double, 3>& sun_frame) noexcept;

// The log10 density (g/cm³) of the table at exospheric temperature T (K) and altitude h (km), as
// sdrag reads it (exposed for tests).
[[nodiscard]] double density_table_log10(double temperature, double altitude_km) noexcept;

// The exospheric temperature model's date-dependent parts, exposed for tests: the year, day of
// year (with fraction) and year length for ds days since 1950 January 0.0.
struct DragDate {
    int year;
    double day;
    double year_length;
};
[[nodiscard]] DragDate drag_date(double ds) noexcept;

}  // namespace velunor::propagation::xp
