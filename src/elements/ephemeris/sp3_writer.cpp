/*
 * Turns a span of Cartesian states into SP3-c text and, on request, puts that text in a file.
 * to_sp3_string checks its input, derives the first GPS epoch and the interval that the header
 * needs, then loops over the states: calendar_time gives the epoch fields and itrf_of the
 * coordinates. The put_ helpers append to one output string, so the order of calls is the order of
 * columns and lines. A single finals cache is passed through the loop, and write_sp3_file touches
 * the disk only once the whole text exists.
 */
#include "elements/ephemeris/sp3_writer.hpp"

#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>

#include <fmt/format.h>

#include "atomic_file/atomic_file.hpp"
#include "eop/finals_1980.hpp"
#include "frames/teme.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::elements {
namespace {

constexpr double kGpsWeekZeroMjd = 44244.0;  // 1980-01-06, the start of GPS week 0
// Thirteen characters, so in a 14-column field it keeps one blank between itself and the velocity
// or position before it.
constexpr double kClockSentinel = 999999.999999;
constexpr double kDecimetresPerKilometre = 10000.0;
constexpr std::int64_t kNanosPerHour = 3'600'000'000'000;
constexpr std::int64_t kNanosPerMinute = 60'000'000'000;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// Unicode characters of a UTF-8 text: every byte that does not continue a sequence starts one.
std::size_t character_count(std::string_view text) noexcept {
    std::size_t count = 0;
    for (const char c : text) {
        // Continuation bytes have the form 10xxxxxx, so masking the top two bits finds them: the
        // two bytes C3 A9 count as one character. Malformed UTF-8 is counted by the same test, not
        // rejected.
        if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) ++count;
    }
    return count;
}

// "I w": a decimal integer right-aligned in w columns, never truncated.
void put_int(std::string& out, std::int64_t value, int width) {
    fmt::format_to(std::back_inserter(out), "{:>{}}", value, width);
}

// "F w.d": fixed point with d decimals right-aligned in w columns, never truncated. Non-finite
// values are written as NaN, inf and -inf.
void put_fixed(std::string& out, double value, int width, int decimals) {
    if (std::isfinite(value)) {
        fmt::format_to(std::back_inserter(out), "{:>{}.{}f}", value, width, decimals);
    } else {
        // fmt would print a NaN in lower case, so the tokens are chosen here and padded as text to
        // keep the columns aligned.
        const std::string_view token = std::isnan(value) ? "NaN" : (value > 0.0 ? "inf" : "-inf");
        fmt::format_to(std::back_inserter(out), "{:>{}}", token, width);
    }
}


// A saturating double -> int64 for values already floored.
std::int64_t floor_to_i64(double value) noexcept {
    const double f = std::floor(value);
    if (std::isnan(f)) return 0;
    // Casting an out-of-range double to an integer is undefined, hence the clamps. 2^63 is exact
    // as a double while INT64_MAX is not, so the upper test is >=; -2^63 itself fits, so the lower
    // one is strict.
    if (f >= 9223372036854775808.0) return INT64_MAX;
    if (f < -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(f);
}

struct CalendarTime {
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    double second = 0.0;
};

// The civil date of a whole MJD day by Meeus's algorithm, and the time of day of the nanoseconds.
CalendarTime calendar_time(const time::ModifiedJulianDate& epoch) noexcept {
    // Julian days start at noon; this is the Julian date of the day's midnight plus one half, a
    // whole number. MJD 44244 gives z = 2444245, then alpha 15, b 2445782, c 6695, d 2445348 and e
    // 14, which is 1980-01-06.
    const double z = static_cast<double>(epoch.days) + 2400001.0;
    double a = z;
    // From 1582-10-15 on, the Gregorian leap-day correction applies; earlier days come out in the
    // Julian calendar.
    if (z >= 2299161.0) {
        const double alpha = std::floor((z - 1867216.25) / 36524.25);
        a = z + 1.0 + alpha - std::floor(alpha / 4.0);
    }
    const double b = a + 1524.0;
    const double c = std::floor((b - 122.1) / 365.25);
    const double d = std::floor(365.25 * c);
    const double e = std::floor((b - d) / 30.6001);
    CalendarTime out;
    out.day = floor_to_i64(b - d - std::floor(30.6001 * e));
    // The algorithm's year starts in March: e runs from 4 for March to 15 for February. January
    // and February therefore belong to the next civil year, which is why the year below depends on
    // the month.
    out.month = floor_to_i64(e < 14.0 ? e - 1.0 : e - 13.0);
    out.year = floor_to_i64(out.month > 2 ? c - 4716.0 : c - 4715.0);
    const std::int64_t ns = epoch.nanoseconds;
    out.hour = ns / kNanosPerHour;
    const std::int64_t in_hour = ns % kNanosPerHour;
    out.minute = in_hour / kNanosPerMinute;
    const std::int64_t in_minute = in_hour % kNanosPerMinute;
    out.second = static_cast<double>(in_minute / kNanosPerSecond) +
                 static_cast<double>(in_minute % kNanosPerSecond) / 1e9;
    return out;
}

// " yyyy mm dd hh mm ss.ssssssss" after a line's lead-in.
void put_calendar(std::string& out, const CalendarTime& t) {
    put_int(out, t.year, 4);
    out += ' ';
    put_int(out, t.month, 2);
    out += ' ';
    put_int(out, t.day, 2);
    out += ' ';
    put_int(out, t.hour, 2);
    out += ' ';
    put_int(out, t.minute, 2);
    out += ' ';
    put_fixed(out, t.second, 11, 8);
}

void put_zero_fields(std::string& out, int count) {
    for (int i = 0; i < count; ++i) out += "  0";
}

// These lines depend on no argument. They are the last ten of the header, after two epoch lines,
// five satellite lines and five accuracy lines.
constexpr std::string_view kFixedLines =
    "%c L  cc GPS ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n"
    "%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n"
    "%f  1.2500000  1.025000000  0.00000000000  0.000000000000000\n"
    "%f  0.0000000  0.000000000  0.00000000000  0.000000000000000\n"
    "%i    0    0    0    0      0      0      0      0         0\n"
    "%i    0    0    0    0      0      0      0      0         0\n"
    "/* velunor SP3-c export (hand-rolled, dependency-free writer)\n"
    "/* States converted TEME->ITRF (IGS20) per epoch; no resampling\n"
    "/* Positions in km, velocities in dm/s, epochs in GPS time\n"
    "/* Clock fields carry the SP3 bad-value sentinel 999999.999999\n";

void put_header(std::string& out, const time::ModifiedJulianDate& first_gps, double interval, std::size_t count,
                std::string_view sat_id) {
    out += "#cV";
    put_calendar(out, calendar_time(first_gps));
    out += ' ';
    put_int(out, static_cast<std::int64_t>(count), 7);
    out += " ORBIT IGS20 FIT  VEL\n";

    // Week and seconds of week come from the day count: MJD 60310.5 is 16066.5 days after week 0,
    // so week 2295 and 1.5 days, or 129600 s. Flooring, unlike truncation, keeps the seconds
    // non-negative for epochs before week 0.
    const double t = time::day_count(first_gps);
    const double since_week_zero = t - kGpsWeekZeroMjd;
    const double week = std::floor(since_week_zero / 7.0);
    out += "## ";
    put_int(out, floor_to_i64(week), 4);
    out += ' ';
    put_fixed(out, (since_week_zero - 7.0 * week) * 86400.0, 15, 8);
    out += ' ';
    put_fixed(out, interval, 14, 8);
    out += ' ';
    put_int(out, floor_to_i64(t), 5);
    out += ' ';
    put_fixed(out, t - std::floor(t), 15, 13);
    out += '\n';

    // One satellite is declared, and its id takes the first of 17 three-column slots; the other 16
    // are filled with zeros. This is where the three-character rule matters: another length would
    // shift every slot after it.
    out += "+   ";
    put_int(out, 1, 2);
    out += "   ";
    out += sat_id;
    put_zero_fields(out, 16);
    out += '\n';
    for (int line = 0; line < 4; ++line) {
        out += "+        ";
        put_zero_fields(out, 17);
        out += '\n';
    }
    for (int line = 0; line < 5; ++line) {
        out += "++       ";
        put_zero_fields(out, 17);
        out += '\n';
    }
    out += kFixedLines;
}

// The state's ITRF position and optional velocity, by its frame.
Result<frames::PositionVelocity, Sp3Error> itrf_of(const CartesianState& state, eop::FinalsStencilCache& cache) {
    std::optional<frames::Vector3> velocity;
    if (state.velocity) velocity = state.velocity->inner;
    // ITRF states return at once, without an epoch conversion or a table lookup. A failed UTC
    // conversion in the TEME branch is reported as a frame failure, not an epoch failure, because
    // it is part of the rotation.
    switch (state.reference_frame) {
        case core::ReferenceFrame::ITRF: return frames::PositionVelocity{state.position.inner, velocity};
        case core::ReferenceFrame::TEME: {
            auto utc = time::to_system(state.epoch, time::TimeSystem::UTC);
            if (!utc) return Err{Sp3Error(Sp3Frame{utc.error().display()})};
            auto itrf = frames::teme::teme_to_itrf_cached(time::day_count(*utc), state.position.inner, velocity, cache);
            if (!itrf) return Err{Sp3Error(Sp3Frame{itrf.error().display()})};
            return std::move(itrf).value();
        }
        default: break;
    }
    std::string message = "SP3 export requires TEME (or ITRF) ephemeris states; got ";
    message += core::variant_name(state.reference_frame);
    return Err{Sp3Error(Sp3Frame{std::move(message)})};
}

// Position and velocity records share this layout: kind, id, three values and the clock sentinel,
// 60 columns when the values fit their fields.
void put_record(std::string& out, char kind, std::string_view sat_id, const frames::Vector3& values) {
    out += kind;
    out += sat_id;
    for (const double v : values) put_fixed(out, v, 14, 6);
    put_fixed(out, kClockSentinel, 14, 6);
    out += '\n';
}

}  // namespace

Result<std::string, Sp3Error> to_sp3_string(std::span<const CartesianState> states, std::string_view sat_id) {
    if (character_count(sat_id) != 3) return Err{Sp3Error(Sp3InvalidSatelliteId{std::string(sat_id)})};
    // Must precede the front() call below, which is undefined on an empty span.
    if (states.empty()) return Err{Sp3Error(Sp3Empty{})};

    auto first_gps = time::to_system(states.front().epoch, time::TimeSystem::GPS);
    if (!first_gps) return Err{Sp3Error(Sp3Epoch{std::move(first_gps).error()})};

    // Stays zero for a single state. Otherwise the first two epochs alone set the header's
    // interval.
    double interval = 0.0;
    if (states.size() > 1) {
        // The second epoch minus the first, the first brought into the second's time system; when
        // the tables that relate two systems are missing this is an epoch failure like any other.
        auto span = time::difference(states[1].epoch, states[0].epoch);
        if (!span) return Err{Sp3Error(Sp3Epoch{std::move(span).error()})};
        interval = time::in_seconds(*span);
    }

    std::string out;
    out.reserve(kSp3HeaderBytes + kSp3BytesPerState * states.size());
    put_header(out, *first_gps, interval, states.size(), sat_id);

    // One stencil cache for the call: neighbouring epochs reuse the same finals rows.
    eop::FinalsStencilCache cache;
    for (const CartesianState& state : states) {
        auto gps = time::to_system(state.epoch, time::TimeSystem::GPS);
        if (!gps) return Err{Sp3Error(Sp3Epoch{std::move(gps).error()})};
        auto itrf = itrf_of(state, cache);
        if (!itrf) return Err{std::move(itrf).error()};

        out += "*  ";
        put_calendar(out, calendar_time(*gps));
        out += '\n';
        put_record(out, 'P', sat_id, itrf->position);
        // A state without velocity still gets a V record, filled with zeros, since the header
        // announces velocities for the whole file.
        frames::Vector3 velocity{0.0, 0.0, 0.0};
        if (itrf->velocity) {
            // From km/s to dm/s: 7.5 becomes 75000. Positions above are already in km and pass
            // unscaled.
            for (std::size_t k = 0; k < 3; ++k) velocity[k] = (*itrf->velocity)[k] * kDecimetresPerKilometre;
        }
        put_record(out, 'V', sat_id, velocity);
    }
    out += "EOF\n";
    return out;
}

Status<Sp3Error> write_sp3_file(const std::filesystem::path& path, std::span<const CartesianState> states,
                                std::string_view sat_id) {
    auto text = to_sp3_string(states, sat_id);
    // Errors from building the text pass through with their own kind; Sp3Io is used only for a
    // failed write.
    if (!text) return Err{std::move(text).error()};
    if (auto written = atomic_file::write(path, *text); !written) {
        return Err{Sp3Error(Sp3Io{std::move(written).error()})};
    }
    return Unit{};
}

}  // namespace velunor::elements
