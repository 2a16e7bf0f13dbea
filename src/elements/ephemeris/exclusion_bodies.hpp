// The Sun and the Moon that the Sun and Moon exclusion gates of sensor access are judged against,
// and how much to widen a gate for the uncertainty of its body.
//
// Where the sun.441 or moon.441 table covers the instant the body comes from it (DE421); elsewhere
// from a low-precision series whose error against DE421 was measured once over the tables' whole
// span and is carried with the position, so that the gate can be widened by the angle that error
// subtends at the observer and a declared gate always holds. For the Moon that series is the
// Astronomical Almanac's six-term one, an order of magnitude better than the single-term series
// of bodies::Moon at Speed (0.38 degrees worst against 2.6); for the Sun it is bodies' own solar
// series (0.0115 degrees worst).
#pragma once

#include <optional>

#include "elements/cartesian.hpp"
#include "elements/sensor_constraints.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::elements {
struct Ephemeris;
}

namespace velunor::elements::ephemeris {

// The largest distance between the Almanac lunar series and DE421's geocentric Moon, km: 2,384 km
// measured at the 14,976 daily records of 2000-01-01..2040-12-31 TDB (directions 0.376 degrees
// apart at worst, 0.094 on average), rounded up to cover the instants between records and the
// series' mean equator of date standing in for TEME (under 0.01 degrees).
inline constexpr double kAlmanacMoonErrorKm = 2500.0;

// The same for bodies::analytic_sun_position against DE421's geocentric Sun: 30,168 km (0.0115
// degrees, a third of it the aberration the series includes), measured and rounded up the same way.
inline constexpr double kAnalyticSunErrorKm = 32000.0;

struct ExclusionBody {
    CartesianVector position;  // geocentric, TEME, km
    double error_km = 0.0;     // bound on the distance from the true body; zero for a table
};

// The Astronomical Almanac's low-precision Moon (six terms in longitude, four in latitude, five in
// parallax), mean equator and equinox of date, km; none when the epoch cannot be brought to TT.
[[nodiscard]] std::optional<CartesianVector> almanac_moon_position(const time::ModifiedJulianDate& epoch);

// The table's body where it is loaded and covers the epoch, else the series with its error bound;
// none when neither can be formed.
[[nodiscard]] std::optional<ExclusionBody> exclusion_moon_at(const time::ModifiedJulianDate& epoch);
[[nodiscard]] std::optional<ExclusionBody> exclusion_sun_at(const time::ModifiedJulianDate& epoch);

// The tables of the declared gates as a run over many epochs (a sweep, a series of looks) found
// them when it started; null where a table is missing or its gate is not declared. A missing
// table is looked up, and its lookup fails, once per run instead of once per epoch; a table put in
// place during the run is picked up by the next run.
struct ExclusionTables {
    const Ephemeris* sun = nullptr;
    const Ephemeris* moon = nullptr;
};

// Looks up now the table of each gate that `constraints` declares (minimum_sun_angle or
// minimum_moon_angle > 0), loading it on first use.
[[nodiscard]] ExclusionTables exclusion_tables(const bodies::SensorConstraints& constraints);

// As exclusion_moon_at(epoch) and exclusion_sun_at(epoch), with the table looked up beforehand:
// its body where it covers the epoch, else (and for a null table) the series with its error bound.
[[nodiscard]] std::optional<ExclusionBody> exclusion_moon_at(const time::ModifiedJulianDate& epoch,
                                                             const Ephemeris* table);
[[nodiscard]] std::optional<ExclusionBody> exclusion_sun_at(const time::ModifiedJulianDate& epoch,
                                                            const Ephemeris* table);

// A gate angle widened by the angle the body's error bound can subtend at `observer`,
// asin(error / distance), and capped at pi; the whole half-turn when the error reaches the
// observer. Unchanged when the gate is not declared (not > 0) or the error is zero.
[[nodiscard]] double widened_gate(double gate, const ExclusionBody& body, const CartesianVector& observer) noexcept;

}  // namespace velunor::elements::ephemeris
