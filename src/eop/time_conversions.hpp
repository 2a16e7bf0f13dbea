// Re-expressing an epoch in another time scale, exactly to the nanosecond.
#pragma once

#include <stdexcept>

#include "core/result.hpp"
#include "eop/eop_tables.hpp"
#include "time/eop_error.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::time {

inline constexpr std::int64_t kTtMinusTaiNanos = 32'184'000'000;
inline constexpr std::int64_t kTaiMinusGpsNanos = 19'000'000'000;

// Where the table steps get their tables. The defaults are the process-wide tables, loaded on
// first use; tests and validators hand in their own sources.
struct ConversionTables {
    using LeapSecondSource = Result<const eop::LeapSecondTable*, eop::EopError> (*)();
    using FinalsSource = Result<const eop::Finals2000*, eop::EopError> (*)();
    LeapSecondSource leap_seconds = &eop::leap_second_table;
    FinalsSource finals_2000 = &eop::finals_2000_table;
};

// The same instant in `target`. UTC-TAI goes through the leap-second table, UTC-UT1 through
// UT1-UTC of the finals 2000A table, TT-TDB through the Fairhead & Bretagnon series; the constant
// steps (TAI, TT, GPS) never fail. An epoch already in `target` is returned unchanged. Past the
// leap-second table's last row its offset holds (37 s since 2017) at any later date, 2100 too:
// a leap second announced later is known only once a newer table lists it.
[[nodiscard]] Result<ModifiedJulianDate, eop::EopError> to_system(const ModifiedJulianDate& epoch, TimeSystem target,
                                                                  const ConversionTables& tables = {});

// a - b as a canonical span, b first converted into a's time system when they differ.
[[nodiscard]] Result<TimeSpan, eop::EopError> difference(const ModifiedJulianDate& a, const ModifiedJulianDate& b,
                                                         const ConversionTables& tables = {});

// Raised by the epoch subtraction operator when the right operand cannot be converted; the one
// place the time code stops a call instead of returning an error (callers that can meet mixed
// systems without tables use `difference`).
class EpochSubtractionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// a - b of two canonical epochs of one time system: the nanosecond difference lies within a day
// either way, so one carry gives the canonical span (the span `difference` returns for them)
// without a table or a 128-bit division. The propagators and ephemeris lookups take it per epoch.
[[nodiscard]] inline TimeSpan canonical_difference(const ModifiedJulianDate& a, const ModifiedJulianDate& b) noexcept {
    std::int64_t days = a.days - b.days;  // within +-2 kMaxDays: no overflow
    std::int64_t nanoseconds = a.nanoseconds - b.nanoseconds;
    if (nanoseconds < 0) {
        nanoseconds += kNanosPerDay;
        --days;
    }
    return TimeSpan{days, nanoseconds};
}

// Whether canonical_difference applies: both epochs canonical and of one time system.
[[nodiscard]] constexpr bool canonical_pair(const ModifiedJulianDate& a, const ModifiedJulianDate& b) noexcept {
    return a.time_system == b.time_system && is_canonical(a) && is_canonical(b);
}

// a - b with no error result: throws EpochSubtractionError when the conversion of b fails.
[[nodiscard]] TimeSpan subtract(const ModifiedJulianDate& a, const ModifiedJulianDate& b,
                                const ConversionTables& tables = {});
[[nodiscard]] inline TimeSpan operator-(const ModifiedJulianDate& a, const ModifiedJulianDate& b) {
    return subtract(a, b);
}

// TDB - TT in seconds at a Julian Date, for an observer at the geocentre.
[[nodiscard]] double tdb_minus_tt_seconds(double julian_date) noexcept;

}  // namespace velunor::time
