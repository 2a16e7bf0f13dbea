#include "eop/epoch_numbers.hpp"

#include <cmath>
#include <limits>

#include "eop/calendar.hpp"
#include "time/span_seconds.hpp"
#include "time/wide_arithmetic.hpp"

namespace velunor::time {
namespace {

constexpr double kTwoPi = 6.283185307179586;

std::uint64_t rotl(std::uint64_t x, int b) noexcept { return (x << b) | (x >> (64 - b)); }

void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) noexcept {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
}

}  // namespace

namespace detail {

double wide_span_seconds(const TimeSpan& span) noexcept {
    constexpr Int128 kNanosPerSecond = 1'000'000'000;
    constexpr Int128 kExactNanos = Int128{1} << 53;
    constexpr auto kLow = std::numeric_limits<std::int64_t>::min();
    constexpr auto kHigh = std::numeric_limits<std::int64_t>::max();
    const Int128 day_seconds = Int128{span.days} * 86400;
    if (day_seconds > kHigh || day_seconds < kLow) {
        // Past 64 bits of seconds the day part saturates and the nanoseconds add to it, so that
        // the extreme spans stay finite and keep their sign.
        const std::int64_t saturated = day_seconds > kHigh ? kHigh : kLow;
        return static_cast<double>(span.nanoseconds) / 1e9 + static_cast<double>(saturated);
    }
    const Int128 total = day_seconds * kNanosPerSecond + span.nanoseconds;
    if (total >= -kExactNanos && total <= kExactNanos) {
        return static_cast<double>(static_cast<std::int64_t>(total)) / 1e9;
    }
    const Int128 whole = floor_div(total, kNanosPerSecond);
    const auto rest = static_cast<std::int64_t>(total - whole * kNanosPerSecond);  // [0, 1e9)
    const std::int64_t seconds = whole > kHigh ? kHigh : (whole < kLow ? kLow : static_cast<std::int64_t>(whole));
    return static_cast<double>(seconds) + static_cast<double>(rest) / 1e9;
}

}  // namespace detail

ModifiedJulianDate from_float_days(double mjd, TimeSystem time_system) noexcept {
    if (std::isnan(mjd)) return {0, 0, time_system};
    const double whole = std::floor(mjd);
    if (whole > 106751991167300.0) return {kMaxDays, kNanosPerDay - 1, time_system};
    if (whole < -106751991167300.0) return {-kMaxDays, 0, time_system};
    const std::int64_t fraction = round_to_nanoseconds((mjd - whole) * kNanosPerDayF64);
    const std::int64_t carry = fraction >= kNanosPerDay ? 1 : (fraction < 0 ? -1 : 0);
    std::int64_t days = static_cast<std::int64_t>(whole) + carry;
    if (days > kMaxDays) days = kMaxDays;
    return {days, fraction - carry * kNanosPerDay, time_system};
}

namespace {

using detail::Int128;

// Below this magnitude a day count's whole days are exact in a double and stay inside the epoch
// range after any calendar offset, so nothing saturates.
constexpr double kExactDays = 0x1p46;

// A day count `days` plus `offset` whole days. The whole days and the fraction are split before
// the offset is added, so the fraction keeps every bit it has (adding the offset in floating point
// first would round it to the precision of the larger sum). Beyond 2^46 days, or for NaN and the
// infinities, the sum goes through from_float_days with its saturation.
ModifiedJulianDate days_plus_offset(double days, std::int64_t offset, TimeSystem time_system) noexcept {
    if (!(std::fabs(days) < kExactDays)) return from_float_days(days + static_cast<double>(offset), time_system);
    const double whole = std::floor(days);
    const std::int64_t fraction = round_to_nanoseconds((days - whole) * kNanosPerDayF64);
    return detail::normalize_wide(Int128{static_cast<std::int64_t>(whole)} + offset, fraction, time_system);
}

}  // namespace

ModifiedJulianDate from_saal_ds50(double ds50, TimeSystem time_system) noexcept {
    return days_plus_offset(ds50, 33281, time_system);
}

ModifiedJulianDate from_gps_seconds(double gps_seconds) noexcept {
    // Whole seconds split from the fraction before any division, so that a count exact in a double
    // (every integer up to 2^53) lands on its exact nanosecond.
    constexpr double kExactSeconds = 0x1p62;
    if (!(std::fabs(gps_seconds) < kExactSeconds)) {
        return from_float_days(gps_seconds / 86400.0 + 44244.0, TimeSystem::GPS);
    }
    const double whole = std::floor(gps_seconds);
    const detail::Int128 nanoseconds = detail::Int128{static_cast<std::int64_t>(whole)} * 1'000'000'000 +
                                       round_to_nanoseconds((gps_seconds - whole) * 1e9);
    return detail::normalize_wide(44244, nanoseconds, TimeSystem::GPS);
}

ModifiedJulianDate from_year_doy(std::int32_t year, double day_of_year, TimeSystem time_system) noexcept {
    return days_plus_offset(day_of_year, start_of_year_mjd(year) - 1, time_system);
}

std::pair<std::int64_t, double> to_yydoy(const ModifiedJulianDate& epoch) noexcept {
    const std::int64_t year = to_calendar_components(epoch).year;
    const std::int64_t yy = ((year % 100) + 100) % 100;
    const double doy = static_cast<double>(epoch.nanoseconds) / kNanosPerDayF64 +
                       (static_cast<double>(epoch.days - start_of_year_mjd(year)) + 1.0);
    return {yy, doy};
}

double julian_centuries_past_j2000(const ModifiedJulianDate& epoch) noexcept {
    return (day_count(epoch) - 51544.5) / 36525.0;
}

Result<double, eop::EopError> greenwich_angle(const ModifiedJulianDate& epoch, const ConversionTables& tables) {
    auto ut1 = to_system(epoch, TimeSystem::UT1, tables);
    if (!ut1) return Err{std::move(ut1).error()};
    // The IAU 1982 polynomial in the two-part form of ERFA's gmst82: the fraction of the UT1 day
    // turns the Earth by 86400 s a day outside the polynomial, so the large rate term never
    // multiplies the day count (in one Julian date, t·3.16e9 s keeps only 0.1 µs, 2 mas).
    const double fraction = static_cast<double>(ut1->nanoseconds) / kNanosPerDayF64;
    const double t = ((static_cast<double>(ut1->days) - 51544.5) + fraction) / 36525.0;
    double seconds = (24110.54841 + (8640184.812866 + (0.093104 + -6.2e-6 * t) * t) * t) + 86400.0 * fraction;
    seconds = std::fmod(seconds, 86400.0);
    if (seconds < 0.0) seconds += 86400.0;
    double theta = std::fmod(seconds * 7.27220521664304e-5, kTwoPi);
    if (theta < 0.0) theta += kTwoPi;
    return theta;
}

std::int64_t epoch_hash(const ModifiedJulianDate& epoch) noexcept {
    // SipHash-1-3 with k0 = k1 = 0 over 16 bytes: two message words, then the length word.
    std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL;
    std::uint64_t v2 = 0x6c7967656e657261ULL, v3 = 0x7465646279746573ULL;
    for (const std::uint64_t word : {static_cast<std::uint64_t>(epoch.days), static_cast<std::uint64_t>(epoch.nanoseconds),
                                     std::uint64_t{16} << 56}) {
        v3 ^= word;
        sip_round(v0, v1, v2, v3);
        v0 ^= word;
    }
    v2 ^= 0xff;
    for (int i = 0; i < 3; ++i) sip_round(v0, v1, v2, v3);
    const auto hash = static_cast<std::int64_t>(v0 ^ v1 ^ v2 ^ v3);
    return hash == -1 ? -2 : hash;
}

double in_days(const TimeSpan& span) noexcept {
    return static_cast<double>(span.nanoseconds) / kNanosPerDayF64 + static_cast<double>(span.days);
}

double in_centuries(const TimeSpan& span) noexcept { return in_days(span) / 36525.0; }

double in_seconds(const TimeSpan& span) noexcept { return span_seconds(span); }

double in_minutes(const TimeSpan& span) noexcept { return in_seconds(span) / 60.0; }
double in_hours(const TimeSpan& span) noexcept { return in_seconds(span) / 3600.0; }

}  // namespace velunor::time
