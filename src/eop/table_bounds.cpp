/*
 * Checks parsed rows of Earth-orientation, leap-second, space-weather and Sun and Moon tables,
 * answering with an empty optional for a good value or a sentence that names the bad one. The row
 * checks walk small tables of columns or named values and stop at the first fault, so a row with
 * several yields one message. They keep no state and can run in any order; the epoch check instead
 * remembers the previous record and the step, so it needs the records one by one in file order.
 * The neighbour check takes a whole table at once, predicts each record from two others, then
 * repairs candidates by trial to decide which number to name.
 */
#include "eop/table_bounds.hpp"

#include <array>
#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "core/float_text.hpp"
#include "core/text_parse.hpp"

namespace velunor::eop::bounds {
namespace {

// One numeric column of a finals row. The byte range runs from begin up to but not including end,
// counted from 0, and serves just to quote the file's text in a message; the value judged comes
// from the parsed row at place.
struct FinalsColumn {
    std::string_view name;
    std::size_t begin;
    std::size_t end;
    std::size_t place;  // in FinalsRow
    std::string_view unit;
    double limit;  // |value| below it; 0 for an error column, which must not be negative
    double scale;  // stored value / scale = value in the file's unit
    // Left null, the value is measured from zero instead.
    double (*expected)(double mjd) = nullptr;  // the value is within `limit` of this line, when set
};

constexpr double kMasToRadians = 0.001 * kArcsecondToRadians;

// The scales undo the parser's units: UT1-UTC is held as seconds times 1e9, so a stored 5e8 is
// judged as 0.5 s, and polar motion is held in radians. Error columns stay in the file's unit,
// hence their scale of 1.
constexpr std::array<FinalsColumn, 6> kCommon = {{
    {"UT1-UTC", 58, 68, 0, " s", kMaxUt1MinusUtcSeconds, 1e9},
    {"UT1-UTC error", 68, 78, 1, " s", 0.0, 1.0},
    {"Polar X", 18, 27, 2, "\"", kMaxPolarMotionArcsec, kArcsecondToRadians},
    {"Polar X error", 27, 36, 3, "\"", 0.0, 1.0},
    {"Polar Y", 37, 46, 4, "\"", kMaxPolarMotionArcsec, kArcsecondToRadians},
    {"Polar Y error", 46, 55, 5, "\"", 0.0, 1.0},
}};
// Occupies the same bytes and the same places 6 to 9 as the dX, dY table below, so nothing in the
// layout tells the two kinds of file apart. The expected lines do that.
constexpr std::array<FinalsColumn, 4> kOffsets1980 = {{
    {"Delta Psi", 97, 106, 6, " mas", kMaxDeltaPsiResidualMas, kMasToRadians, expected_delta_psi_mas},
    {"Delta Psi error", 106, 115, 7, " mas", 0.0, 1.0},
    {"Delta Epsilon", 116, 125, 8, " mas", kMaxDeltaEpsilonResidualMas, kMasToRadians,
     expected_delta_epsilon_mas},
    {"Delta Epsilon error", 125, 134, 9, " mas", 0.0, 1.0},
}};
constexpr std::array<FinalsColumn, 4> kOffsets2000 = {{
    {"dX", 97, 106, 6, " mas", kMaxCelestialPoleOffsetMas, kMasToRadians},
    {"dX error", 106, 115, 7, " mas", 0.0, 1.0},
    {"dY", 116, 125, 8, " mas", kMaxCelestialPoleOffsetMas, kMasToRadians},
    {"dY error", 125, 134, 9, " mas", 0.0, 1.0},
}};

// Converts the stored value back to the file's unit, then applies one of three tests: not
// negative, near the expected line, or within the limit of zero.
std::optional<std::string> column_fault(std::string_view line, const ParsedFinalsLine& row, const FinalsColumn& column) {
    const FinalsRow& values = row.values;
    const double value = values[column.place] / column.scale;
    // Called while a message is being built, so a good row pays nothing for it. A blank or
    // unreachable field falls back to the converted value, so the message still shows a number.
    const auto quoted = [&] {
        const auto text = core::byte_range(line, column.begin, column.end);
        const std::string_view trimmed = text ? core::trim_whitespace(*text) : std::string_view{};
        return trimmed.empty() ? core::float_display(value) : std::string(trimmed);
    };
    // Must come first: NaN < 0.0 is false, so a NaN in an error column would pass the sign test
    // below.
    if (!std::isfinite(value)) return fmt::format("{} {}{} is not a finite number", column.name, quoted(), column.unit);
    if (column.limit == 0.0) {
        if (value < 0.0) return fmt::format("{} {}{} is negative", column.name, quoted(), column.unit);
    } else if (column.expected != nullptr) {
        const double expected = column.expected(static_cast<double>(row.mjd));
        // Written as a negated "less than", so a value exactly at the limit is refused.
        if (!(std::fabs(value - expected) < column.limit)) {
            return fmt::format("{} {}{} is not within {}{} of the IAU 1980 correction expected on MJD {} ({:.1f}{}); "
                               "is this the IAU 2000A file (dX, dY)?",
                               column.name, quoted(), column.unit, core::float_display(column.limit), column.unit,
                               row.mjd, expected, column.unit);
        }
    } else if (!(std::fabs(value) < column.limit)) {
        return fmt::format("{} {}{} is outside ±{}{}", column.name, quoted(), column.unit,
                           core::float_display(column.limit), column.unit);
    }
    return std::nullopt;
}

// Both ends belong to the range unless low_open is set, which shuts out low itself: 0 passes as an
// index but not as a flux that must be above zero.
std::optional<std::string> range_fault(std::string_view name, double value, double low, double high,
                                       std::string_view unit, bool low_open = false) {
    // NaN compares false with both bounds and would otherwise come out as being in range.
    if (!std::isfinite(value)) return fmt::format("{} {} is not a finite number", name, core::float_display(value));
    if (low_open && value <= low) {
        return fmt::format("{} {}{} is not above {}{}", name, core::float_display(value), unit,
                           core::float_display(low), unit);
    }
    if (value > high || value < low) {
        return fmt::format("{} {}{} is outside {} to {}{}", name, core::float_display(value), unit,
                           core::float_display(low), core::float_display(high), unit);
    }
    return std::nullopt;
}

// Julian years from J2000.0 of 0 h UTC of day `mjd`.
double years_from_j2000(double mjd) noexcept { return (mjd - 51544.5) / 365.25; }

// The position gives the month number less one. The comparison is exact, so "Jan" is not a month.
constexpr std::array<std::string_view, 12> kMonthNames = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// The day of a Gregorian date as an MJD (days from 1858-11-17).
std::int64_t civil_mjd(std::int64_t year, std::int64_t month, std::int64_t day) noexcept {
    // 1 for January and February, 0 from March on. Those two months are counted at the end of the
    // preceding year, which puts the leap day last and keeps it out of the month lengths.
    const std::int64_t a = (14 - month) / 12;
    const std::int64_t y = year + 4800 - a;
    const std::int64_t m = month + 12 * a - 3;
    // (153 * m + 2) / 5 is the number of days before month m counted from March: 0, 31, 61, 92 and
    // so on. For 2017 JAN 1, y is 6816 and m is 10, so the sum is 1 + 306 + 2487840 + 1704 - 68 +
    // 17 - 32045 = 2457755, the Julian day number, and less 2400001 it is MJD 57754.
    return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045 - 2400001;
}

}  // namespace

// Ten Julian years after J2000.0, on MJD 55197, this gives -41.775 - 29.965 = -71.74 mas and the
// obliquity line -6.8192 - 2.524 = -9.3432 mas. A value near zero on that day breaks the 50 mas
// bound in longitude but meets the 20 mas bound in obliquity, so it is delta psi that reveals the
// wrong layout.
double expected_delta_psi_mas(double mjd) noexcept { return -41.775 - 2.9965 * years_from_j2000(mjd); }
double expected_delta_epsilon_mas(double mjd) noexcept { return -6.8192 - 0.2524 * years_from_j2000(mjd); }

// Splits the change into the nearest whole second and a remainder, and bounds each. From -0.408 to
// 0.591 s the change is 0.999: whole is 1, the remainder -0.001, and leap becomes 1. The day
// numbers serve the message alone; the caller must pass consecutive days.
std::optional<std::string> ut1_step_fault(std::int64_t previous_mjd, double previous_seconds, std::int64_t mjd,
                                          double seconds, int& leap) {
    const double change = seconds - previous_seconds;
    const double whole = std::round(change);
    // Cleared first, so a refused change reports no leap second.
    leap = 0;
    // A change of 0.5 s rounds to 1 and leaves -0.5, which is refused. NaN fails both comparisons
    // and is refused too, so the cast below sees nothing but -1, 0 or 1.
    if (std::fabs(whole) <= 1.0 && std::fabs(change - whole) <= kMaxUt1DailyChangeSeconds) {
        leap = static_cast<int>(whole);
        return std::nullopt;
    }
    return fmt::format("UT1-UTC changes by {:.7f} s from MJD {} to MJD {}, where a day changes it by a few "
                       "milliseconds (at most {} s), and a leap second by one whole second besides",
                       change, previous_mjd, mjd, core::float_display(kMaxUt1DailyChangeSeconds));
}

std::optional<std::string> finals_row_length_fault(std::size_t trimmed_length) {
    // Both ends are exclusive: 95 bytes is a row without offsets, and 134 reaches exactly the end
    // of the last error column.
    if (trimmed_length > 95 && trimmed_length < 134) {
        return fmt::format("the row stops at byte {}, inside its celestial-pole offsets (bytes 97 to 134): it was "
                           "cut",
                           trimmed_length);
    }
    return std::nullopt;
}

std::optional<std::string> leap_second_date_fault(std::string_view line, double start_mjd) {
    const std::size_t marker = line.find("=JD");
    // Without the marker the date is empty, no token is counted, and the row is refused as having
    // no date.
    std::string_view date = marker == std::string_view::npos ? std::string_view{} : line.substr(0, marker);
    // Taken before the loop, which uses up date token by token; the messages need the whole text.
    const std::string_view text = core::trim_whitespace(date);
    std::array<std::string_view, 3> parts{};
    std::size_t count = 0;
    while (!date.empty()) {
        const std::string_view token = core::next_token(date);
        // Ends the loop when just blanks remain.
        if (token.empty()) break;
        // Counting goes on past the third token without storing it, so a fourth word makes count
        // differ from 3 and the date is refused rather than cut short.
        if (count < parts.size()) parts[count] = token;
        ++count;
    }
    const auto year = count == 3 ? core::parse_i64(parts[0]) : std::nullopt;
    const auto day = count == 3 ? core::parse_i64(parts[2]) : std::nullopt;
    // Stays 0 when no name matches, which the test below takes as failure.
    std::int64_t month = 0;
    for (std::size_t k = 0; k < kMonthNames.size(); ++k) {
        if (count == 3 && parts[1] == kMonthNames[k]) month = static_cast<std::int64_t>(k) + 1;
    }
    if (!year || !day || month == 0 || *day < 1 || *day > 31 || *year < 1 || *year > 9999) {
        return fmt::format("the row's date \"{}\" is no date as \"2017 JAN  1 =JD\"", text);
    }
    const std::int64_t mjd = civil_mjd(*year, month, *day);
    // Exact comparison is sound here because whole day numbers are exact in a double. It also
    // refuses a start that is not at 0 h, such as 57754.5 for 2017 JAN 1.
    if (static_cast<double>(mjd) != start_mjd) {
        return fmt::format("the row's date {} is MJD {}, but its Julian date {} is MJD {}", text, mjd,
                           core::float_display(start_mjd + 2400000.5), core::float_display(start_mjd));
    }
    return std::nullopt;
}

// Unlike the indices in space_weather_row_fault, a NaN is refused here, so a cell that is absent
// must not be passed in. A cell of 33 means Kp 3.3; 95 is refused as Kp 9.5.
std::optional<std::string> kp_cell_fault(std::string_view name, double tenths) {
    if (!std::isfinite(tenths)) return fmt::format("{} {} is not a finite number", name, core::float_display(tenths));
    if (tenths < 0.0 || tenths > kMaxKpTenths) {
        return fmt::format("{} {} is Kp {}, outside 0 to 9 (the file gives Kp in tenths)", name,
                           core::float_display(tenths), core::float_display(tenths / 10.0));
    }
    return std::nullopt;
}

std::optional<std::string> finals_row_fault(std::string_view line, const ParsedFinalsLine& row, bool iau1980,
                                            bool offsets_read) {
    for (const FinalsColumn& column : kCommon) {
        if (auto fault = column_fault(line, row, column)) return fault;
    }
    // When the offsets were not read, places 6 to 9 are not looked at.
    if (offsets_read) {
        // The choice binds a reference to one of the two tables without a copy, which works
        // because both have the same type, size included.
        for (const FinalsColumn& column : iau1980 ? kOffsets1980 : kOffsets2000) {
            if (auto fault = column_fault(line, row, column)) return fault;
        }
    }
    return std::nullopt;
}

std::optional<std::string> space_weather_row_fault(const SpaceWeatherFields& f) {
    // The flux flag decides three things: the unit in the message, that zero is refused, and that
    // NaN is a fault rather than an absent value.
    struct Bound {
        std::string_view name;
        double value;
        double high;
        bool flux;
    };
    // Keep the size equal to the number of entries: a size too large adds blank entries of value 0
    // and bound 0, which pass silently. The eight 3-hourly Kp values are judged cell by cell in
    // kp_cell_fault, not here.
    const std::array<Bound, 14> checks = {{
        {"KP_SUM", f.kp_sum, kMaxKpSumTenths, false},
        {"AP1", f.ap1, kMaxAp, false},
        {"AP2", f.ap2, kMaxAp, false},
        {"AP3", f.ap3, kMaxAp, false},
        {"AP4", f.ap4, kMaxAp, false},
        {"AP5", f.ap5, kMaxAp, false},
        {"AP6", f.ap6, kMaxAp, false},
        {"AP7", f.ap7, kMaxAp, false},
        {"AP8", f.ap8, kMaxAp, false},
        {"AP_AVG", f.ap_avg, kMaxAp, false},
        {"F10.7_OBS", f.f107_obs, kMaxFluxSfu, true},
        {"F10.7_ADJ", f.f107, kMaxFluxSfu, true},
        {"F10.7_OBS_CENTER81", f.f107a_obs, kMaxFluxSfu, true},
        {"F10.7_ADJ_CENTER81", f.f107a, kMaxFluxSfu, true},
    }};
    for (const Bound& check : checks) {
        // The Ap and Kp a monthly prediction does not give are absent (NaN); the cell reader never
        // reads NaN from a cell (it refuses the word), so a NaN index is no value to bound.
        if (!check.flux && std::isnan(check.value)) continue;
        if (auto fault = range_fault(check.name, check.value, 0.0, check.high, check.flux ? " sfu" : "", check.flux)) {
            return fault;
        }
    }
    return std::nullopt;
}

// Zero is accepted here, unlike the fluxes of a space-weather row, but NaN is refused.
std::optional<std::string> solar_index_row_fault(const SolarIndices& v) {
    const std::array<std::pair<std::string_view, double>, 8> values = {{
        {"F10", v.f10}, {"F81c", v.f81c}, {"S10", v.s10}, {"S81c", v.s81c},
        {"M10", v.m10}, {"M81c", v.m81c}, {"Y10", v.y10}, {"Y81c", v.y81c},
    }};
    for (const auto& [name, value] : values) {
        if (auto fault = range_fault(name, value, 0.0, kMaxFluxSfu, " sfu")) return fault;
    }
    return std::nullopt;
}

std::optional<std::string> dtc_row_fault(const DtcRow& row) {
    for (std::size_t hour = 0; hour < row.hours.size(); ++hour) {
        if (auto fault = range_fault(fmt::format("dTc of hour {}", hour), row.hours[hour], 0.0, kMaxDtcKelvin, " K")) {
            return fault;
        }
    }
    return std::nullopt;
}

std::optional<std::string> flux_spike_fault(std::string_view name, double before, double value, double after,
                                            double limit) {
    // NaN fails these comparisons as well, so it also leaves here without a fault. The test keeps
    // the divisions below away from zero.
    if (!(before > 0.0 && value > 0.0 && after > 0.0)) return std::nullopt;
    // The smaller ratio belongs to the nearer neighbour, so a value must depart from both days.
    // With a limit of 10, 1200 between 100 and 110 gives 12 and 10.9 and is refused; 1200 between
    // 100 and 1200 gives 12 and 1 and passes, as a lasting change of level should.
    const double above = std::min(value / before, value / after);
    const double below = std::min(before / value, after / value);
    if (above <= limit && below <= limit) return std::nullopt;
    return fmt::format("{} {} sfu is {:.3g} times {} its neighbouring days ({} and {} sfu); no published day "
                       "departs from both neighbours by more than {} times: the value is damaged",
                       name, core::float_display(value), std::max(above, below),
                       above > limit ? "above" : "below", core::float_display(before), core::float_display(after),
                       core::float_display(limit));
}

// The body name is matched exactly in lower case; any other spelling falls through to the end and
// gets no bound.
std::optional<std::string> body_distance_fault(std::string_view body, double distance_km) {
    if (body == "sun") {
        const double low = kAstronomicalUnitKm * (1.0 - kSunDistanceTolerance);
        const double high = kAstronomicalUnitKm * (1.0 + kSunDistanceTolerance);
        if (std::isfinite(distance_km) && distance_km >= low && distance_km <= high) return std::nullopt;
        return fmt::format("the Sun is {:.0f} km from the Earth's centre, outside 1 au ± 3 % ({:.0f} to {:.0f} km)",
                           distance_km, low, high);
    }
    if (body == "moon") {
        if (std::isfinite(distance_km) && distance_km >= kMinMoonDistanceKm && distance_km <= kMaxMoonDistanceKm) {
            return std::nullopt;
        }
        return fmt::format("the Moon is {:.0f} km from the Earth's centre, outside {:.0f} to {:.0f} km", distance_km,
                           kMinMoonDistanceKm, kMaxMoonDistanceKm);
    }
    return std::nullopt;
}

// Takes km/s, whereas horizons_neighbour_fault works on velocities in km/day, so such a velocity
// must be divided by 86400 first. The message gives the bounds in both units: for the Moon, 0.9 to
// 1.2 km/s is 77760 to 103680 km/day.
std::optional<std::string> body_speed_fault(std::string_view body, double speed_km_s) {
    double low = 0.0;
    double high = 0.0;
    std::string_view name;
    if (body == "sun") {
        low = kMinSunSpeedKmS;
        high = kMaxSunSpeedKmS;
        name = "the Sun";
    } else if (body == "moon") {
        low = kMinMoonSpeedKmS;
        high = kMaxMoonSpeedKmS;
        name = "the Moon";
    } else {
        return std::nullopt;
    }
    if (std::isfinite(speed_km_s) && speed_km_s >= low && speed_km_s <= high) return std::nullopt;
    return fmt::format("{} moves at {:.6g} km/s about the Earth's centre, outside {} to {} km/s ({} to {} km/day)",
                       name, speed_km_s, core::float_display(low), core::float_display(high),
                       core::float_display(low * 86400.0), core::float_display(high * 86400.0));
}

std::optional<std::string> HorizonsEpochs::next(double julian_date) {
    // Returns before the state is touched, so the next record is still measured from the last
    // finite epoch.
    if (!std::isfinite(julian_date)) return fmt::format("the epoch {} is not a finite number",
                                                        core::float_display(julian_date));
    std::optional<std::string> fault;
    if (previous_) {
        const double step = julian_date - *previous_;
        // Catches a repeated epoch as well as a descending one.
        if (!(step > 0.0)) {
            fault = fmt::format("the epoch JD {} does not follow JD {}: the records must ascend",
                                core::float_display(julian_date), core::float_display(*previous_));
        } else if (!step_) {
            // The first ascending pair sets the step for the rest of the table; later steps are
            // compared with it and not with each other.
            step_ = step;
        } else if (!(std::fabs(step - *step_) <= kHorizonsStepToleranceDays)) {
            fault = fmt::format("the epoch JD {} is {} days after JD {}, where the table's step is {} days: a record "
                                "is missing or out of place",
                                core::float_display(julian_date), core::float_display(step),
                                core::float_display(*previous_), core::float_display(*step_));
        }
    }
    // Moves on even after a fault, so one gap is reported once: epochs 1, 2, 4, 5 fault at 4, and
    // 5 passes because it is one day after 4.
    previous_ = julian_date;
    return fault;
}

std::optional<std::string> horizons_components_fault(const std::array<double, 3>& values, std::string_view what) {
    for (const double value : values) {
        if (!std::isfinite(value)) {
            return fmt::format("the {} component {} is not a finite number", what, core::float_display(value));
        }
    }
    return std::nullopt;
}

}  // namespace velunor::eop::bounds

namespace velunor::eop::bounds {
namespace {

using Vec3 = std::array<double, 3>;

double norm(const Vec3& v) noexcept { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The records a record's prediction is drawn from: its two neighbours, or at the first and last
// record the two next to it.
std::pair<std::size_t, std::size_t> prediction_nodes(std::size_t record, std::size_t count) noexcept {
    // Needs at least three records, which the caller ensures; with fewer, count - 3 would wrap
    // around or the nodes would lie past the end.
    if (record == 0) return {1, 2};
    if (record + 1 == count) return {count - 3, count - 2};
    return {record - 1, record + 1};
}

// The cubic Hermite curve through nodes a and b at time t: the position, or with `derivative` the
// velocity.
Vec3 hermite(double ta, const Vec3& pa, const Vec3& va, double tb, const Vec3& pb, const Vec3& vb, double t,
             bool derivative) noexcept {
    // The two epochs must differ. With even steps an inner record lies at s = 0.5, the first
    // record at s = -1 and the last at s = 2, where the curve is extrapolated.
    const double hh = tb - ta;
    const double s = (t - ta) / hh;
    double h00, h10, h01, h11;
    if (derivative) {
        // The derivative is taken in t, so the position weights carry 1 / hh while in the velocity
        // weights the factor cancels.
        h00 = (6.0 * s * s - 6.0 * s) / hh;
        h10 = 3.0 * s * s - 4.0 * s + 1.0;
        h01 = (-6.0 * s * s + 6.0 * s) / hh;
        h11 = 3.0 * s * s - 2.0 * s;
    } else {
        // At s = 0.5 the weights are 0.5 for each position and plus and minus hh / 8 for the
        // velocities.
        h00 = 2.0 * s * s * s - 3.0 * s * s + 1.0;
        h10 = (s * s * s - 2.0 * s * s + s) * hh;
        h01 = -2.0 * s * s * s + 3.0 * s * s;
        h11 = (s * s * s - s * s) * hh;
    }
    Vec3 out{};
    for (std::size_t k = 0; k < 3; ++k) out[k] = h00 * pa[k] + h10 * va[k] + h01 * pb[k] + h11 * vb[k];
    return out;
}

// Borrows the epochs, which must outlive it, but owns copies of positions and velocities, so that
// trial repairs do not reach the caller's table.
struct NeighbourCheck {
    const std::vector<double>& t;
    std::vector<Vec3> p;
    std::vector<Vec3> v;

    // Never reads the record's own position or velocity, so a damaged number cannot support
    // itself.
    Vec3 predict(std::size_t record, bool derivative) const noexcept {
        const auto [a, b] = prediction_nodes(record, t.size());
        return hermite(t[a], p[a], v[a], t[b], p[b], v[b], t[record], derivative);
    }

    // The distance a record may lie from its prediction [km].
    double allowance(std::size_t record) const noexcept {
        // Radius and angular rate come from a neighbour, so a damaged record does not widen its
        // own allowance.
        const std::size_t a = prediction_nodes(record, t.size()).first;
        const Vec3& r = p[a];
        const Vec3& w = v[a];
        const double radius = norm(r);
        // A zero allowance makes the ratio infinite or NaN, and both count as refused.
        if (!(radius > 0.0)) return 0.0;
        const Vec3 moment{r[1] * w[2] - r[2] * w[1], r[2] * w[0] - r[0] * w[2], r[0] * w[1] - r[1] * w[0]};
        // The angle travelled in one step, in radians: |r x v| / r^2 is the angular rate. For the
        // Moon at 384400 km and 0.23 rad/day, a daily step gives x = 0.23 and a modelled error of
        // about 45 km, so about 4480 km is allowed.
        const double x = norm(moment) / (radius * radius) * std::fabs(t[a + 1] - t[a]);
        const bool end = record == 0 || record + 1 == t.size();
        // The Hermite error goes with s^2 (1 - s)^2 times the fourth power of the node spacing,
        // here two steps: 16 / 16 = 1 in the middle, but 4 at s = 2 or -1 with nodes one step
        // apart. The floor below takes over when x is under about 0.004.
        const double modelled = radius * x * x * x * x / 24.0 * (end ? 4.0 : 1.0);
        // The table's 16 printed digits bound how closely any record can be predicted.
        return std::max(kHorizonsNeighbourTolerance * modelled, 1e-9 * radius);
    }

    double departure(std::size_t record) const noexcept {
        const Vec3 predicted = predict(record, false);
        return norm(Vec3{p[record][0] - predicted[0], p[record][1] - predicted[1], p[record][2] - predicted[2]});
    }

    // Departure over allowance; above 1 the record is refused. NaN (a non-finite number) counts as
    // refused.
    double ratio(std::size_t record) const noexcept {
        const double r = departure(record) / allowance(record);
        // std::max and the greater-than tests would skip a NaN, so it is turned into infinity to
        // be seen.
        return std::isnan(r) ? HUGE_VAL : r;
    }

    double worst_ratio(std::size_t first, std::size_t last) const noexcept {
        double worst = 0.0;
        for (std::size_t i = first; i <= last; ++i) worst = std::max(worst, ratio(i));
        return worst;
    }
};

}  // namespace

std::optional<HorizonsNeighbourFault> horizons_neighbour_fault(const std::vector<double>& julian_dates,
                                                               const std::vector<std::array<double, 3>>& positions,
                                                               const std::vector<std::array<double, 3>>& velocities) {
    const std::size_t n = julian_dates.size();
    // Too few records or unequal lengths give no verdict rather than a fault.
    if (n < 3 || positions.size() != n || velocities.size() != n) return std::nullopt;
    NeighbourCheck check{julian_dates, positions, velocities};
    std::size_t worst = 0;
    double worst_ratio = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double r = check.ratio(i);
        if (r > worst_ratio) {
            worst_ratio = r;
            worst = i;
        }
    }
    if (!(worst_ratio > 1.0)) return std::nullopt;

    // A damaged number moves the predictions of the records around it too. The one named is the
    // position or velocity near the worst record whose replacement by its own prediction brings
    // the records around it back within their allowances (or closest to them).
    const std::size_t low = worst >= 3 ? worst - 3 : 0;
    // A record feeds predictions at most two places away (record 2 helps to predict record 0), so
    // three on either side take in the possible sources.
    const std::size_t high = std::min(worst + 3, n - 1);
    // This answer stands when no trial brings a finite result, as when several numbers are not
    // finite.
    HorizonsNeighbourFault fault{worst, false, {}};
    double best = HUGE_VAL;
    for (std::size_t c = low; c <= high; ++c) {
        // The position is tried first and a later trial must be strictly better, so a tie goes to
        // the earlier record and to its position.
        for (const bool velocity : {false, true}) {
            std::vector<Vec3>& column = velocity ? check.v : check.p;
            const Vec3 kept = column[c];
            // Replacing the damaged number clears its neighbours too. A Moon position 10000 km off
            // also shifts both inner neighbours' predictions by 5000 km, and repairing a neighbour
            // instead would leave the 10000 in place.
            column[c] = check.predict(c, velocity);
            // This range reaches as far as the search around worst, so the worst record is judged
            // in every trial and a repair that does not help it cannot win.
            const std::size_t first = c >= 3 ? c - 3 : 0;
            const double remaining = check.worst_ratio(first, std::min(c + 3, n - 1));
            // Put back before the next trial, so that repairs do not pile up and the messages
            // below quote the table's own numbers.
            column[c] = kept;
            if (remaining < best) {
                best = remaining;
                fault.record = c;
                fault.velocity = velocity;
            }
        }
    }

    const std::size_t c = fault.record;
    const double step = std::fabs(julian_dates[1] - julian_dates[0]);
    if (!fault.velocity) {
        const Vec3 predicted = check.predict(c, false);
        fault.what = fmt::format(
            "the position [{}, {}, {}] km lies {:.1f} km from the [{:.1f}, {:.1f}, {:.1f}] km that the neighbouring "
            "records' positions and velocities put it at, where a {}-day step allows {:.1f} km: a number is damaged",
            core::float_display(check.p[c][0]), core::float_display(check.p[c][1]), core::float_display(check.p[c][2]),
            check.departure(c), predicted[0], predicted[1], predicted[2], core::float_display(step), check.allowance(c));
    } else {
        // A velocity error does not show in its own record's position. With a step of h days it
        // moves each inner neighbour's prediction by h / 4 times the error, so 20000 km/day in a
        // daily table shows as 5000 km on either side.
        const Vec3 predicted = check.predict(c, true);
        const Vec3& v = check.v[c];
        const double off = norm(Vec3{v[0] - predicted[0], v[1] - predicted[1], v[2] - predicted[2]});
        fault.what = fmt::format(
            "the velocity [{}, {}, {}] km/day is {:.1f} km/day from the [{:.1f}, {:.1f}, {:.1f}] km/day that the "
            "neighbouring records give, and moves the positions predicted beside it beyond what a {}-day step "
            "allows: a number is damaged",
            core::float_display(v[0]), core::float_display(v[1]), core::float_display(v[2]), off, predicted[0],
            predicted[1], predicted[2], core::float_display(step));
    }
    return fault;
}

}  // namespace velunor::eop::bounds
