#include "eop/time_conversions.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <span>

#include "time/tdb_series_tables.hpp"
#include "time/wide_arithmetic.hpp"

namespace velunor::time {
namespace {

using detail::floor_div;
using detail::Int128;
using detail::normalize_wide;
using Converted = Result<ModifiedJulianDate, eop::EopError>;

constexpr std::int64_t kMaxTdbShift = 1'000'000'000;  // the series never comes near 1 s

// The epoch's nanoseconds shifted by `delta`, normalised in one step and retagged. Forced inline:
// most conversion steps end here, and a call would hand the epoch back through memory.
[[gnu::always_inline]] inline ModifiedJulianDate shifted(const ModifiedJulianDate& epoch, Int128 delta,
                                                         TimeSystem target) noexcept {
    const Int128 nanoseconds = Int128{epoch.nanoseconds} + delta;
    // Offsets are far below a day: one carry settles a canonical epoch without a 128-bit division.
    if (epoch.days > -kMaxDays && epoch.days < kMaxDays && nanoseconds >= -kNanosPerDay &&
        nanoseconds < 2 * Int128{kNanosPerDay}) {
        const auto n = static_cast<std::int64_t>(nanoseconds);
        if (n < 0) return {epoch.days - 1, n + kNanosPerDay, target};
        if (n >= kNanosPerDay) return {epoch.days + 1, n - kNanosPerDay, target};
        return {epoch.days, n, target};
    }
    return normalize_wide(epoch.days, nanoseconds, target);
}

// TAI - UTC of one row in whole nanoseconds at a UTC epoch, its drift taken at the fraction of
// the epoch's day.
std::int64_t row_offset(const eop::LeapSecondRow& row, const ModifiedJulianDate& utc) noexcept {
    const double fraction = static_cast<double>(utc.nanoseconds) / kNanosPerDayF64;
    const double seconds = ((static_cast<double>(utc.days) - row.reference) + fraction) * row.drift + row.offset;
    return round_to_nanoseconds(seconds * 1e9);
}

// TAI - UTC in whole nanoseconds at a UTC epoch. The row is the last one starting on or before the
// epoch's day: rows start at 0h, and picking it by the whole day keeps an epoch a few nanoseconds
// before midnight (whose day count rounds up to the next day in a double) on its own day's row.
// A drifting row of 1961 to 1971 is evaluated at the fraction of the day, as erfa's eraDat is;
// the TAI-to-UTC iteration looks the offset up the same way, so the two directions invert each
// other. A whole-second row gives its offset all day.
Result<std::int64_t, eop::EopError> leap_offset_at(const ModifiedJulianDate& utc,
                                                   std::span<const eop::LeapSecondRow> rows) {
    if (rows.empty()) return Err{eop::EopError(eop::LeapSecondsNotLoaded{})};
    const double day = static_cast<double>(utc.days);
    const auto after = std::upper_bound(rows.begin(), rows.end(), day,
                                        [](double value, const eop::LeapSecondRow& row) { return value < row.start; });
    if (after == rows.begin()) {
        return Err{eop::EopError(eop::LeapSecondsEntryNotFound{day_count(utc), rows.front().start})};
    }
    return row_offset(*(after - 1), utc);
}

Converted utc_to_tai(const ModifiedJulianDate& utc, const ConversionTables& tables, Int128 extra,
                     TimeSystem target) {
    auto table = tables.leap_seconds();
    if (!table) return Err{std::move(table).error()};
    auto offset = leap_offset_at(utc, (*table)->rows);
    if (!offset) return Err{std::move(offset).error()};
    return shifted(utc, Int128{*offset} + extra, target);
}

Converted utc_to_ut1(const ModifiedJulianDate& utc, const ConversionTables& tables) {
    auto table = tables.finals_2000();
    if (!table) return Err{std::move(table).error()};
    auto ut1_utc = eop::finals_2000::ut1_utc_at(**table, day_count(utc));
    if (!ut1_utc) return Err{std::move(ut1_utc).error()};
    return shifted(utc, round_to_nanoseconds(*ut1_utc), TimeSystem::UT1);
}

// Fixed point of utc = source - offset(utc), with at most six lookups. Inside an inserted leap
// second the guesses alternate between the last second of the old day and the first of the new
// one; stopping after the sixth lookup lands on the new day, matching how ISO text with second 60
// is read.
template <class Offset>
Converted iterate_to_utc(const ModifiedJulianDate& source, Offset&& offset_at) {
    Int128 guess_days = source.days;
    Int128 guess_nanos = source.nanoseconds;
    for (int lookup = 0; lookup < 6; ++lookup) {
        const ModifiedJulianDate guess = normalize_wide(guess_days, guess_nanos, TimeSystem::UTC);
        Result<std::int64_t, eop::EopError> offset = offset_at(guess);
        if (!offset) return Err{std::move(offset).error()};
        const Int128 nanos = Int128{source.nanoseconds} - *offset;
        const Int128 carry = floor_div(nanos, kNanosPerDay);
        const Int128 next_days = Int128{source.days} + carry;
        const Int128 next_nanos = nanos - carry * kNanosPerDay;
        const bool settled = next_days == guess_days && next_nanos == guess_nanos;
        guess_days = next_days;
        guess_nanos = next_nanos;
        if (settled) break;
    }
    return normalize_wide(guess_days, guess_nanos, TimeSystem::UTC);
}

// The UTC epoch on `day` that `row` alone maps onto `tai`: the fixed point of utc = tai - offset(utc)
// under that row, from 0h of the day. The drift moves the offset by under 3e-8 s per second of
// guess, so the first lookup leaves the guess within 3 ms of the answer, the second within a
// nanosecond, and the guesses repeat by the fourth or fifth. Nothing when they do not settle (the
// rounded offset then skips the answer's nanosecond) or settle off the day.
std::optional<ModifiedJulianDate> label_on_row(const eop::LeapSecondRow& row, std::int64_t day,
                                               const ModifiedJulianDate& tai) {
    ModifiedJulianDate guess{day, 0, TimeSystem::UTC};
    for (int lookup = 0; lookup < 5; ++lookup) {
        const ModifiedJulianDate next =
            normalize_wide(tai.days, Int128{tai.nanoseconds} - row_offset(row, guess), TimeSystem::UTC);
        if (next == guess) return next.days == day ? std::optional{next} : std::nullopt;
        guess = next;
    }
    return std::nullopt;
}

Converted tai_to_utc(const ModifiedJulianDate& tai, const ConversionTables& tables) {
    auto table = tables.leap_seconds();
    if (!table) return Err{std::move(table).error()};
    const auto& rows = (*table)->rows;
    if (rows.empty()) return Err{eop::EopError(eop::LeapSecondsNotLoaded{})};
    // The first guess, the TAI epoch itself, is later than the answer by the offset: for an epoch
    // at the table's first instant the next guess falls a moment before the table. A later guess
    // there is evaluated on the first row, and only an answer before the table is refused; a TAI
    // epoch before the table is refused at its first lookup.
    const eop::LeapSecondRow& first = rows.front();
    bool first_lookup = true;
    auto utc = iterate_to_utc(tai, [&](const ModifiedJulianDate& guess) -> Result<std::int64_t, eop::EopError> {
        const bool extrapolate = !first_lookup && static_cast<double>(guess.days) < first.start;
        first_lookup = false;
        if (extrapolate) return row_offset(first, guess);
        return leap_offset_at(guess, rows);
    });
    if (!utc) return utc;
    if (static_cast<double>(utc->days) < first.start) {
        return Err{eop::EopError(eop::LeapSecondsEntryNotFound{day_count(*utc), first.start})};
    }
    // Near 0h of a row that steps TAI - UTC, from 1961-08-01 to 1972-01-01, the guesses alternate
    // between the rows on each side of midnight. Where the row lowers TAI - UTC (UTC stepped ahead,
    // by 0.1 s on 1968-02-01) the instants of the step carry a label on each side of midnight, and
    // the one of the new day is taken, as erfa's taiutc gives. Where it raises TAI - UTC (by 0.1 s
    // from 1963-11-01 to 1965-09-01, by 0.107758 s on 1972-01-01) the guesses evaluate the drift up
    // to a few seconds away from the answer, and for the nanoseconds on either side of midnight
    // may stop on the wrong day. So each of the two days is solved on its own row, the later first,
    // and a label is taken only where it maps back to the TAI epoch; an instant inside a raised
    // step has none and keeps the iteration's answer on the new day, as inside an inserted second.
    // From 1972 no row drifts, and the iteration settles on an instant's one label.
    constexpr double kWholeSecondEra = 41317.0;
    if (static_cast<double>(utc->days) > kWholeSecondEra) return utc;
    const auto row_of_day = [&](std::int64_t day) -> const eop::LeapSecondRow* {
        const auto after =
            std::upper_bound(rows.begin(), rows.end(), static_cast<double>(day),
                             [](double value, const eop::LeapSecondRow& row) { return value < row.start; });
        return after == rows.begin() ? nullptr : &*(after - 1);
    };
    const auto starts_a_row = [&](std::int64_t day) {
        const eop::LeapSecondRow* row = row_of_day(day);
        return row != nullptr && row->start == static_cast<double>(day);
    };
    const std::int64_t later_day = starts_a_row(utc->days + 1) ? utc->days + 1 : utc->days;
    if (!starts_a_row(later_day)) return utc;
    for (const std::int64_t day : {later_day, later_day - 1}) {
        const eop::LeapSecondRow* row = row_of_day(day);
        if (row == nullptr) continue;
        if (auto label = label_on_row(*row, day, tai)) return *label;
    }
    return utc;
}

Converted ut1_to_utc(const ModifiedJulianDate& ut1, const ConversionTables& tables) {
    auto table = tables.finals_2000();
    if (!table) return Err{std::move(table).error()};
    const eop::Finals2000& finals = **table;
    return iterate_to_utc(ut1, [&](const ModifiedJulianDate& guess) -> Result<std::int64_t, eop::EopError> {
        auto ut1_utc = eop::finals_2000::ut1_utc_at(finals, day_count(guess));
        if (!ut1_utc) return Err{std::move(ut1_utc).error()};
        return round_to_nanoseconds(*ut1_utc);
    });
}

// The series in nanoseconds at a Julian Date, unrounded.
double tdb_minus_tt_nanos(double julian_date) noexcept { return tdb_minus_tt_seconds(julian_date) * 1e9; }

std::int64_t clamp_tdb_shift(std::int64_t nanos) noexcept {
    return nanos > kMaxTdbShift ? kMaxTdbShift : (nanos < -kMaxTdbShift ? -kMaxTdbShift : nanos);
}

std::int64_t tdb_shift_at(const ModifiedJulianDate& epoch) noexcept {
    return clamp_tdb_shift(round_to_nanoseconds(tdb_minus_tt_nanos(julian_date(epoch))));
}

ModifiedJulianDate tt_to_tdb(const ModifiedJulianDate& tt) noexcept {
    return shifted(tt, tdb_shift_at(tt), TimeSystem::TDB);
}

ModifiedJulianDate tdb_to_tt(const ModifiedJulianDate& tdb) noexcept {
    const auto shift_back = [&](std::int64_t delta) { return shifted(tdb, -Int128{delta}, TimeSystem::TT); };

    // The series moves by less than 1e-9 s per second, so evaluating it at TDB instead of TT
    // changes it by far less than a nanosecond. When the value sits clear of a rounding boundary
    // by more than that change (plus the day-count quantisation of J) one evaluation is exact.
    const double jd = julian_date(tdb);
    const double value = tdb_minus_tt_nanos(jd);
    const std::int64_t rounded = round_to_nanoseconds(value);
    const std::int64_t clamped = clamp_tdb_shift(rounded);
    const double margin = 0.5 - std::fabs(value - static_cast<double>(rounded));
    const double bound =
        (std::fabs(jd) * 0x1p-52 * kNanosPerDayF64 + std::fabs(static_cast<double>(clamped))) * 1e-9 + 0.001;
    if (std::llabs(rounded) <= 2'000'000 && margin > bound) return shift_back(clamped);

    const std::int64_t w0 = tdb_shift_at(tdb);
    const ModifiedJulianDate g1 = shift_back(w0);
    const std::int64_t w1 = tdb_shift_at(g1);
    if (w1 == w0) return g1;
    const ModifiedJulianDate g2 = shift_back(w1);
    const std::int64_t w2 = tdb_shift_at(g2);
    if (w2 == w1) return g2;
    return shift_back(w2);
}

enum class Step : std::uint8_t { End, UtcToTai, UtcToTt, UtcToUt1, TaiToUtc, TaiToTt, TaiToGps, TtToTai, GpsToTai,
                                  Ut1ToUtc, TtToTdb, TdbToTt };

using Route = std::array<Step, 4>;

// Routes between every pair, indexed [from][to]: each pair chains through UTC, TAI and TT.
constexpr std::array<std::array<Route, 6>, 6> kRoutes = [] {
    using S = Step;
    std::array<std::array<Route, 6>, 6> r{};
    // from UTC
    r[0] = {Route{}, Route{S::UtcToTai}, Route{S::UtcToTt}, Route{S::UtcToUt1}, Route{S::UtcToTt, S::TtToTdb},
            Route{S::UtcToTai, S::TaiToGps}};
    // from TAI
    r[1] = {Route{S::TaiToUtc}, Route{}, Route{S::TaiToTt}, Route{S::TaiToUtc, S::UtcToUt1},
            Route{S::TaiToTt, S::TtToTdb}, Route{S::TaiToGps}};
    // from TT
    r[2] = {Route{S::TtToTai, S::TaiToUtc}, Route{S::TtToTai}, Route{}, Route{S::TtToTai, S::TaiToUtc, S::UtcToUt1},
            Route{S::TtToTdb}, Route{S::TtToTai, S::TaiToGps}};
    // from UT1
    r[3] = {Route{S::Ut1ToUtc}, Route{S::Ut1ToUtc, S::UtcToTai}, Route{S::Ut1ToUtc, S::UtcToTt}, Route{},
            Route{S::Ut1ToUtc, S::UtcToTt, S::TtToTdb}, Route{S::Ut1ToUtc, S::UtcToTai, S::TaiToGps}};
    // from TDB
    r[4] = {Route{S::TdbToTt, S::TtToTai, S::TaiToUtc}, Route{S::TdbToTt, S::TtToTai}, Route{S::TdbToTt},
            Route{S::TdbToTt, S::TtToTai, S::TaiToUtc, S::UtcToUt1}, Route{}, Route{S::TdbToTt, S::TtToTai, S::TaiToGps}};
    // from GPS
    r[5] = {Route{S::GpsToTai, S::TaiToUtc}, Route{S::GpsToTai}, Route{S::GpsToTai, S::TaiToTt},
            Route{S::GpsToTai, S::TaiToUtc, S::UtcToUt1}, Route{S::GpsToTai, S::TaiToTt, S::TtToTdb}, Route{}};
    return r;
}();

Converted apply(Step step, const ModifiedJulianDate& e, const ConversionTables& tables) {
    switch (step) {
        case Step::UtcToTai: return utc_to_tai(e, tables, 0, TimeSystem::TAI);
        case Step::UtcToTt: return utc_to_tai(e, tables, kTtMinusTaiNanos, TimeSystem::TT);
        case Step::UtcToUt1: return utc_to_ut1(e, tables);
        case Step::TaiToUtc: return tai_to_utc(e, tables);
        case Step::TaiToTt: return shifted(e, kTtMinusTaiNanos, TimeSystem::TT);
        case Step::TaiToGps: return shifted(e, -kTaiMinusGpsNanos, TimeSystem::GPS);
        case Step::TtToTai: return shifted(e, -kTtMinusTaiNanos, TimeSystem::TAI);
        case Step::GpsToTai: return shifted(e, kTaiMinusGpsNanos, TimeSystem::TAI);
        case Step::Ut1ToUtc: return ut1_to_utc(e, tables);
        case Step::TtToTdb: return tt_to_tdb(e);
        case Step::TdbToTt: return tdb_to_tt(e);
        case Step::End: break;
    }
    return e;
}

}  // namespace

double tdb_minus_tt_seconds(double julian_date) noexcept {
    using tdb_series::kGroupBounds;
    using tdb_series::kTerms;
    const double t = (julian_date - 2451545.0) / 365250.0;
    std::array<double, 5> w{};
    for (std::size_t power = 0; power < 5; ++power) {
        double sum = 0.0;
        // Summed from the smallest terms up, as the published routine does.
        for (std::size_t j = kGroupBounds[power + 1]; j-- > kGroupBounds[power];) {
            sum += kTerms[j].amplitude * std::sin(kTerms[j].frequency * t + kTerms[j].phase);
        }
        w[power] = sum;
    }
    const double series = w[0] + t * (w[1] + t * (w[2] + t * (w[3] + t * w[4])));
    // Corrections of the published routine for JPL rather than IAU planetary masses.
    const double adjustments = 0.00065e-6 * std::sin(6069.776754 * t + 4.021194) +
                               0.00033e-6 * std::sin(213.299095 * t + 5.543132) +
                               (-0.00196e-6 * std::sin(6208.294251 * t + 5.696701)) +
                               (-0.00173e-6 * std::sin(74.781599 * t + 2.4359)) + 0.03638e-6 * t * t;
    return series + adjustments;
}

namespace {

// TAI - UTC in whole nanoseconds for a UTC epoch on or after the table's latest row when that row
// holds a constant whole-second offset (every row since 1972), else nothing. Most epochs a program
// meets take this path: one comparison, no search and no rounding.
std::optional<std::int64_t> latest_constant_offset(const ModifiedJulianDate& utc, const ConversionTables& tables) {
    if (tables.leap_seconds != &eop::leap_second_table) return std::nullopt;
    const eop::LeapSecondTable* table = eop::loaded_leap_second_table();
    if (table == nullptr || table->rows.empty()) return std::nullopt;
    const eop::LeapSecondRow& last = table->rows.back();
    if (last.drift != 0.0 || static_cast<double>(utc.days) < last.start || last.offset != std::trunc(last.offset) ||
        std::abs(last.offset) > 1e6) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(last.offset) * 1'000'000'000;
}

}  // namespace

Result<ModifiedJulianDate, eop::EopError> to_system(const ModifiedJulianDate& epoch, TimeSystem target,
                                                    const ConversionTables& tables) {
    if (epoch.time_system == target) return epoch;
    if (epoch.time_system == TimeSystem::UTC &&
        (target == TimeSystem::TAI || target == TimeSystem::TT || target == TimeSystem::GPS)) {
        if (auto offset = latest_constant_offset(epoch, tables)) {
            const std::int64_t extra = target == TimeSystem::TT    ? kTtMinusTaiNanos
                                       : target == TimeSystem::GPS ? -kTaiMinusGpsNanos
                                                                   : 0;
            return shifted(epoch, Int128{*offset} + extra, target);
        }
    }
    // The two one-step table routes, without the route walk.
    if (epoch.time_system == TimeSystem::UTC && target == TimeSystem::UT1) return utc_to_ut1(epoch, tables);
    if (epoch.time_system == TimeSystem::UT1 && target == TimeSystem::UTC) return ut1_to_utc(epoch, tables);
    const Route& route = kRoutes[static_cast<std::size_t>(epoch.time_system)][static_cast<std::size_t>(target)];
    ModifiedJulianDate current = epoch;
    for (Step step : route) {
        if (step == Step::End) break;
        Converted next = apply(step, current, tables);
        if (!next) return next;
        current = *next;
    }
    return current;
}

Result<TimeSpan, eop::EopError> difference(const ModifiedJulianDate& a, const ModifiedJulianDate& b,
                                           const ConversionTables& tables) {
    if (canonical_pair(a, b)) return canonical_difference(a, b);
    ModifiedJulianDate right = b;
    if (b.time_system != a.time_system) {
        auto converted = to_system(b, a.time_system, tables);
        if (!converted) return Err{std::move(converted).error()};
        right = *converted;
    }
    // The day count is not clamped: the difference of the two saturation epochs (about 2M days)
    // still fits. Arithmetic wraps (rather than overflowing) for fields no epoch constructor makes.
    const Int128 nanos = Int128{a.nanoseconds} - right.nanoseconds;
    const Int128 carry = floor_div(nanos, kNanosPerDay);
    return TimeSpan{static_cast<std::int64_t>(Int128{a.days} - right.days + carry),
                    static_cast<std::int64_t>(nanos - carry * kNanosPerDay)};
}

TimeSpan subtract(const ModifiedJulianDate& a, const ModifiedJulianDate& b, const ConversionTables& tables) {
    auto span = difference(a, b, tables);
    if (!span) {
        throw EpochSubtractionError(
            "ModifiedJulianDate subtraction across time systems requires the EOP / leap-second tables to be loaded "
            "and to cover the epoch; use `difference` to recover from the missing-EOP case, or load the tables "
            "before subtracting mixed-system epochs: " +
            span.error().debug());
    }
    return *span;
}

}  // namespace velunor::time
