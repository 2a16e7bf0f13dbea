// Floating-point and calendar-number forms of epochs and spans: the float-day constructors, the
// TLE year/day-of-year pair, Greenwich mean sidereal time, span unit conversions and the epoch
// hash. These are the numbers the Python classes hand out and take in.
#pragma once

#include <cstdint>
#include <utility>

#include "core/result.hpp"
#include "time/eop_error.hpp"
#include "time/modified_julian_date.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::time {

// A fractional day count as an epoch: NaN gives day 0, values beyond the day bound (infinities
// included) saturate, the fraction is rounded to the nearest nanosecond (halves away from zero)
// and a fraction that rounds up to a whole day carries into the next day.
[[nodiscard]] ModifiedJulianDate from_float_days(double mjd, TimeSystem time_system) noexcept;
// Days since 1950 (DS50 day 1.0 is 1950-01-01, MJD 33282).
[[nodiscard]] ModifiedJulianDate from_saal_ds50(double ds50, TimeSystem time_system) noexcept;
// Continuous GPS seconds since 1980-01-06 (MJD 44244), tagged GPS.
[[nodiscard]] ModifiedJulianDate from_gps_seconds(double gps_seconds) noexcept;
// 1 January of `year` (proleptic Gregorian) plus `day_of_year` - 1 days; not range-checked.
[[nodiscard]] ModifiedJulianDate from_year_doy(std::int32_t year, double day_of_year, TimeSystem time_system) noexcept;

// (two-digit year 0..99, fractional day of year) in the epoch's own time system.
[[nodiscard]] std::pair<std::int64_t, double> to_yydoy(const ModifiedJulianDate& epoch) noexcept;
// (day count - 51544.5) / 36525, in the epoch's own time system.
[[nodiscard]] double julian_centuries_past_j2000(const ModifiedJulianDate& epoch) noexcept;

// Greenwich mean sidereal time (IAU 1982) in radians [0, 2pi), from the epoch's UT1 form.
[[nodiscard]] Result<double, eop::EopError> greenwich_angle(const ModifiedJulianDate& epoch,
                                                            const ConversionTables& tables = {});

// SipHash-1-3 (zero keys) of the days then the nanoseconds, 8 little-endian bytes each; the time
// system does not enter, so epochs that differ only in their system hash equal. -1 becomes -2.
[[nodiscard]] std::int64_t epoch_hash(const ModifiedJulianDate& epoch) noexcept;

// Span conversions. Days-based forms use the day count (nanoseconds / 8.64e13 + days); the
// second-based forms read the span's nanoseconds over 1e9 in one rounding (span_seconds.hpp),
// with the day part saturated at 64 bits of seconds, so they stay finite for any pair.
[[nodiscard]] double in_days(const TimeSpan& span) noexcept;
[[nodiscard]] double in_centuries(const TimeSpan& span) noexcept;
[[nodiscard]] double in_seconds(const TimeSpan& span) noexcept;
[[nodiscard]] double in_minutes(const TimeSpan& span) noexcept;
[[nodiscard]] double in_hours(const TimeSpan& span) noexcept;

}  // namespace velunor::time
