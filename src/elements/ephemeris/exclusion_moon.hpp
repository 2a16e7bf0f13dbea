// The Moon that the Moon exclusion gate of sensor access is judged against, and how much to widen
// the gate for the uncertainty of that Moon.
//
// Where the moon.441 table covers the instant the Moon comes from it (DE421, metres); elsewhere
// from the Astronomical Almanac's low-precision lunar series, whose error against DE421 was
// measured once over the table's whole span and is carried with the position, so that the gate
// can be widened by the angle that error subtends at the observer and a declared gate always
// holds. The six-term longitude of this series is an order of magnitude better than the
// single-term series of bodies::Moon at Speed (0.38 degrees worst against 2.6).
#pragma once

#include <optional>

#include "elements/cartesian.hpp"
#include "elements/sensor_constraints.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::elements::ephemeris {

// The largest distance between the series and DE421's geocentric Moon, km: 2,384 km measured at
// the 14,976 daily records of 2000-01-01..2040-12-31 TDB (directions 0.376 degrees apart at
// worst, 0.094 on average), rounded up to cover the instants between records and the series'
// mean equator of date standing in for TEME (under 0.01 degrees).
inline constexpr double kAlmanacMoonErrorKm = 2500.0;

struct ExclusionMoon {
    CartesianVector position;  // geocentric, TEME, km
    double error_km = 0.0;     // bound on the distance from the true Moon; zero for the table
};

// The Astronomical Almanac's low-precision Moon (six terms in longitude, four in latitude, five in
// parallax), mean equator and equinox of date, km; none when the epoch cannot be brought to TT.
[[nodiscard]] std::optional<CartesianVector> almanac_moon_position(const time::ModifiedJulianDate& epoch);

// The table's Moon where it is loaded and covers the epoch, else the series with its error bound;
// none when neither can be formed.
[[nodiscard]] std::optional<ExclusionMoon> exclusion_moon_at(const time::ModifiedJulianDate& epoch);

// The constraints with the Moon gate widened by the angle the Moon's error bound can subtend at
// `observer` (capped at pi): asin(error / distance), the whole half-turn when the error reaches
// the observer. Unchanged when no Moon gate is declared or the error is zero.
[[nodiscard]] bodies::SensorConstraints with_widened_moon_gate(const bodies::SensorConstraints& constraints,
                                                               const ExclusionMoon& moon,
                                                               const CartesianVector& observer) noexcept;

}  // namespace velunor::elements::ephemeris
