// Analytic Sun and Moon positions of SGP4-XP: short trigonometric series in time alone, so the
// theory never depends on tabulated ephemeris files. Axes: mean equator and equinox of date.
#pragma once

#include <array>

namespace velunor::propagation::xp {

// The 14-value Sun/Moon record `ls_data`:
//   0        0
//   1..3     Moon unit vector
//   4        Moon distance, Earth radii
//   5..7     Sun unit vector (`sun_frame`)
//   8        Sun distance in units of the length unit R
//   9        square of the Sun distance, AU²
//   10       true ecliptic longitude of the Sun, rad (not wrapped)
//   11       mean obliquity of the ecliptic, rad
//   12, 13   0
using LsData = std::array<double, 14>;

// The record at `t` days since 1950 January 0.0 UTC with the length unit `r_km` (every caller of
// the theory passes 6378.1363). Pure, allocation-free; any finite t is accepted.
[[nodiscard]] LsData sun_moon_series(double t, double r_km) noexcept;

}  // namespace velunor::propagation::xp
