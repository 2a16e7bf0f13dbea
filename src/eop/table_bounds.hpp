// The physical bounds a value of a reference table must meet before the table is used. A value
// outside them is damage (a shifted column, a unit slip, another body's table under this name),
// and a table that carries one is refused by name and line rather than fed to the models: UT1-UTC
// of 99.99 s puts ITRF 47 km off, an F10.7 of -500 changes a LEO orbit by hundreds of metres.
// The bounds hold for every row of the published files (IERS finals since 1973, Celestrak
// space weather since 1957, the JB2008 indices since 1997, DE441 Sun and Moon).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "eop/finals_common.hpp"
#include "eop/solar_indices.hpp"
#include "eop/space_weather.hpp"

namespace velunor::eop::bounds {

inline constexpr double kMaxUt1MinusUtcSeconds = 0.9;   // the leap-second rule keeps |UT1-UTC| < 0.9 s
inline constexpr double kMaxPolarMotionArcsec = 1.0;    // published extremes about 0.6"
inline constexpr double kMaxPoleOffsetMas = 1000.0;     // published extremes about 130 mas (dPsi)

// Kp in tenths (Celestrak writes 9o as 90), Ap of the published scale, flux in solar flux units.
inline constexpr double kMaxKpTenths = 90.0;
inline constexpr double kMaxKpSumTenths = 8 * kMaxKpTenths;
inline constexpr double kMaxAp = 400.0;
inline constexpr double kMaxFluxSfu = 1000.0;  // the largest daily F10.7 since 1947 is about 940
inline constexpr double kMaxDtcKelvin = 1000.0;  // the largest published dTc is about 560 K

// Geocentric distances [km]: the Earth's orbit stays within 1 au +- 1.7 %, the Moon between
// about 356,400 and 406,700 km.
inline constexpr double kAstronomicalUnitKm = 149597870.7;
inline constexpr double kSunDistanceTolerance = 0.03;
inline constexpr double kMinMoonDistanceKm = 356000.0;
inline constexpr double kMaxMoonDistanceKm = 407000.0;

// What is wrong with a finals row read from `line`, or none: every value finite, UT1-UTC and
// polar motion within their bounds, the errors not negative, and with `offsets_read` the two
// celestial-pole offsets within theirs. Values are quoted as the line gives them.
[[nodiscard]] std::optional<std::string> finals_row_fault(std::string_view line, const ParsedFinalsLine& row,
                                                          bool iau1980, bool offsets_read);

// What is wrong with a space-weather row, or none: Kp, Ap and the fluxes finite and within their
// bounds (fluxes above zero).
[[nodiscard]] std::optional<std::string> space_weather_row_fault(const SpaceWeatherFields& fields);

// The same for a SOLFSMY row (indices in [0, 1000] sfu) and a DTCFILE row (dTc in [0, 1000] K).
[[nodiscard]] std::optional<std::string> solar_index_row_fault(const SolarIndices& values);
[[nodiscard]] std::optional<std::string> dtc_row_fault(const DtcRow& row);

// A Horizons record of `body` ("sun" or "moon") at `distance_km` from the geocentre: none when the
// distance is that body's, else what is wrong. Bodies other than these two have no bound.
[[nodiscard]] std::optional<std::string> body_distance_fault(std::string_view body, double distance_km);

}  // namespace velunor::eop::bounds
