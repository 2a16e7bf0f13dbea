// The physical bounds a value of a reference table must meet before the table is used. A value
// outside them is damage (a shifted column, a unit slip, another body's table under this name),
// and a table that carries one is refused by name and line rather than fed to the models: UT1-UTC
// of 99.99 s puts ITRF 47 km off, an F10.7 of -500 changes a LEO orbit by hundreds of metres.
// The bounds hold for every row of the published files (IERS finals since 1973, Celestrak
// space weather since 1957, the JB2008 indices since 1997, DE441 Sun and Moon).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "eop/finals_common.hpp"
#include "eop/solar_indices.hpp"
#include "eop/space_weather.hpp"

namespace velunor::eop::bounds {

inline constexpr double kMaxUt1MinusUtcSeconds = 0.9;   // the leap-second rule keeps |UT1-UTC| < 0.9 s
inline constexpr double kMaxPolarMotionArcsec = 1.0;    // published extremes about 0.6"
inline constexpr double kMaxPoleOffsetMas = 1000.0;     // published extremes about 130 mas (dPsi)

// UT1-UTC changes from one day to the next by the length-of-day excess, at most about 4 ms in the
// published series since 1973; at a leap second it steps by a whole second besides (the largest
// published leap-day change is 0.9966 s). A change beyond these is a damaged row.
inline constexpr double kMaxUt1DailyChangeSeconds = 0.01;

// The celestial-pole offsets against IAU 2006/2000A (dX, dY of finals.2000) are the free core
// nutation and model residuals: within 8.7 mas since 1973. The IAU 1980 corrections (dPsi, dEps of
// finals.1980) instead follow the IAU 1976 precession-rate error and the frame bias, which the
// IAU 2000 model puts at -2.9965 mas/yr and -41.775 mas at J2000 in longitude, -0.2524 mas/yr and
// -6.8192 mas in obliquity; the published rows lie within 31 and 9 mas of these lines. So one
// layout read as the other leaves the bounds (dPsi near 0 in 2016 is 90 mas off the line).
inline constexpr double kMaxCelestialPoleOffsetMas = 20.0;
inline constexpr double kMaxDeltaPsiResidualMas = 50.0;
inline constexpr double kMaxDeltaEpsilonResidualMas = 20.0;
// The IAU 1980 correction a finals.1980 row of day `mjd` is expected near [mas].
[[nodiscard]] double expected_delta_psi_mas(double mjd) noexcept;
[[nodiscard]] double expected_delta_epsilon_mas(double mjd) noexcept;

// Kp in tenths (Celestrak writes 9o as 90), Ap of the published scale, flux in solar flux units.
inline constexpr double kMaxKpTenths = 90.0;
inline constexpr double kMaxKpSumTenths = 8 * kMaxKpTenths;
// The monthly predictions at the end of the Celestrak file are a month apart; between daily rows
// a gap the lookup cannot bridge (more than 7 days) is rows missing from the file.
inline constexpr std::int64_t kMaxSpaceWeatherGapDays = 7;
inline constexpr double kMaxAp = 400.0;
inline constexpr double kMaxFluxSfu = 1000.0;  // the largest daily F10.7 since 1947 is about 940
inline constexpr double kMaxDtcKelvin = 1000.0;  // the largest published dTc is about 560 K

// Geocentric distances [km]: the Earth's orbit stays within 1 au +- 1.7 %, the Moon between
// about 356,400 and 406,700 km.
inline constexpr double kAstronomicalUnitKm = 149597870.7;
inline constexpr double kSunDistanceTolerance = 0.03;
inline constexpr double kMinMoonDistanceKm = 356000.0;
inline constexpr double kMaxMoonDistanceKm = 407000.0;
// Geocentric speeds [km/s]: the Earth's orbital speed runs from 29.29 (aphelion) to 30.29
// (perihelion), the Moon's from about 0.96 (apogee) to 1.10 (perigee).
inline constexpr double kMinSunSpeedKmS = 28.5;
inline constexpr double kMaxSunSpeedKmS = 31.0;
inline constexpr double kMinMoonSpeedKmS = 0.9;
inline constexpr double kMaxMoonSpeedKmS = 1.2;
// Horizons writes epochs to 1e-9 day; consecutive steps of a uniform table agree far better than
// this [day].
inline constexpr double kHorizonsStepToleranceDays = 1e-6;

// What is wrong with a finals row read from `line`, or none: every value finite, UT1-UTC and
// polar motion within their bounds, the errors not negative, and with `offsets_read` the two
// celestial-pole offsets within theirs. Values are quoted as the line gives them.
[[nodiscard]] std::optional<std::string> finals_row_fault(std::string_view line, const ParsedFinalsLine& row,
                                                          bool iau1980, bool offsets_read);

// What is wrong with the change of UT1-UTC from day `previous_mjd` to the next day `mjd`, or none:
// beyond kMaxUt1DailyChangeSeconds of a whole second, or more than one whole second. `leap`
// receives the whole second (-1, 0, +1) the change holds.
[[nodiscard]] std::optional<std::string> ut1_step_fault(std::int64_t previous_mjd, double previous_seconds,
                                                        std::int64_t mjd, double seconds, int& leap);

// What is wrong with a finals row whose text stops at `trimmed_length` bytes, or none: a row that
// reaches into the celestial-pole offsets (past byte 95, their flag) must hold them whole (to byte
// 134); a shorter one was cut.
[[nodiscard]] std::optional<std::string> finals_row_length_fault(std::size_t trimmed_length);

// What is wrong with a tai-utc.dat row starting at `start_mjd`, or none: its calendar date text
// (" 2017 JAN  1 =JD ...") must name that day.
[[nodiscard]] std::optional<std::string> leap_second_date_fault(std::string_view line, double start_mjd);

// What is wrong with a 3-hourly Kp cell of space-weather.csv (Kp in tenths), or none.
[[nodiscard]] std::optional<std::string> kp_cell_fault(std::string_view name, double tenths);

// What is wrong with a space-weather.csv row, or none: Kp, Ap and the fluxes finite and within their
// bounds (fluxes above zero); Ap and Kp absent (NaN, as a monthly prediction leaves them) pass.
[[nodiscard]] std::optional<std::string> space_weather_row_fault(const SpaceWeatherFields& fields);

// The same for a SOLFSMY row (indices in [0, 1000] sfu) and a DTCFILE row (dTc in [0, 1000] K).
[[nodiscard]] std::optional<std::string> solar_index_row_fault(const SolarIndices& values);
[[nodiscard]] std::optional<std::string> dtc_row_fault(const DtcRow& row);

// A daily flux that departs from both neighbouring days by more than a limit times (above both, or
// below both) is a damaged value. The largest such departure of the published series: F10.7 of
// 2005-09-09 in the Celestrak file, 707.6 sfu (observed) between 94.1 and 116.0, 6.1 times its
// nearer neighbour (flare-contaminated, but published); in SOLFSMY.TXT (1997-2018) F10 of 2017 day
// 247, 182.5 between 120.2 and 120.5 (1.5 times), with S10, M10 and Y10 within 1.32 times.
inline constexpr double kMaxSpaceWeatherFluxSpike = 10.0;
inline constexpr double kMaxSolarIndexSpike = 3.0;
// What is wrong with the flux `name` of a day, `value`, between `before` and `after` of the days on
// either side, or none. Values that are not all above zero are left to the row bounds.
[[nodiscard]] std::optional<std::string> flux_spike_fault(std::string_view name, double before, double value,
                                                          double after, double limit);

// A Horizons record of `body` ("sun" or "moon") at `distance_km` from the geocentre: none when the
// distance is that body's, else what is wrong. Bodies other than these two have no bound.
[[nodiscard]] std::optional<std::string> body_distance_fault(std::string_view body, double distance_km);
// The same for the body's geocentric speed [km/s].
[[nodiscard]] std::optional<std::string> body_speed_fault(std::string_view body, double speed_km_s);

// The epochs of a Horizons table: finite, ascending at the table's step (the first difference),
// without a record missing or repeated.
class HorizonsEpochs {
public:
    // What is wrong with the next record's Julian date, or none.
    [[nodiscard]] std::optional<std::string> next(double julian_date);

private:
    std::optional<double> previous_;
    std::optional<double> step_;
};

// The record of a Horizons table that departs from the state its two neighbours predict, beyond
// what the table's step allows. The cubic Hermite curve through the neighbours' positions and
// velocities predicts a record to about (w h)^4 / 24 of its distance, w being the body's angular
// rate and h the step (the error of the curve for a uniform circle; 4 times that one step beyond
// the curve, at the first and last records). In the published daily tables the departures stay
// within 3 times that figure (1.6 km for the Sun, 81 km for the Moon); a departure beyond
// kHorizonsNeighbourTolerance times it is a damaged number. With a step so coarse that the
// neighbours cannot predict a record (the Moon's table at 8 days) the allowance exceeds the
// distance itself and only the distance and speed bounds judge the record.
inline constexpr double kHorizonsNeighbourTolerance = 100.0;

struct HorizonsNeighbourFault {
    std::size_t record = 0;  // 0-based index of the record named
    bool velocity = false;   // the record's velocity (its third line) rather than its position
    std::string what;
};

// Judges every record of a table of n >= 3 records (epochs in days, positions in km, velocities in
// km/day): none when each lies within the allowance, else the record whose departure is largest
// against it. A damaged position moves its own prediction by the damage and each neighbour's by
// half of it; a damaged velocity leaves its own record's prediction alone and moves both
// neighbours' alike, and is named as such.
[[nodiscard]] std::optional<HorizonsNeighbourFault> horizons_neighbour_fault(
    const std::vector<double>& julian_dates, const std::vector<std::array<double, 3>>& positions,
    const std::vector<std::array<double, 3>>& velocities);

// What is wrong with the three components of a Horizons record (`what` is "position" or
// "velocity"), or none: each finite.
[[nodiscard]] std::optional<std::string> horizons_components_fault(const std::array<double, 3>& values,
                                                                   std::string_view what);

}  // namespace velunor::eop::bounds
