#include "eop/table_bounds.hpp"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "core/float_text.hpp"
#include "core/text_parse.hpp"

namespace velunor::eop::bounds {
namespace {

struct FinalsColumn {
    std::string_view name;
    std::size_t begin;
    std::size_t end;
    std::size_t place;  // in FinalsRow
    std::string_view unit;
    double limit;  // |value| below it; 0 for an error column, which must not be negative
    double scale;  // stored value / scale = value in the file's unit
};

constexpr double kMasToRadians = 0.001 * kArcsecondToRadians;

constexpr std::array<FinalsColumn, 6> kCommon = {{
    {"UT1-UTC", 58, 68, 0, " s", kMaxUt1MinusUtcSeconds, 1e9},
    {"UT1-UTC error", 68, 78, 1, " s", 0.0, 1.0},
    {"Polar X", 18, 27, 2, "\"", kMaxPolarMotionArcsec, kArcsecondToRadians},
    {"Polar X error", 27, 36, 3, "\"", 0.0, 1.0},
    {"Polar Y", 37, 46, 4, "\"", kMaxPolarMotionArcsec, kArcsecondToRadians},
    {"Polar Y error", 46, 55, 5, "\"", 0.0, 1.0},
}};
constexpr std::array<FinalsColumn, 4> kOffsets1980 = {{
    {"Delta Psi", 97, 106, 6, " mas", kMaxPoleOffsetMas, kMasToRadians},
    {"Delta Psi error", 106, 115, 7, " mas", 0.0, 1.0},
    {"Delta Epsilon", 116, 125, 8, " mas", kMaxPoleOffsetMas, kMasToRadians},
    {"Delta Epsilon error", 125, 134, 9, " mas", 0.0, 1.0},
}};
constexpr std::array<FinalsColumn, 4> kOffsets2000 = {{
    {"dX", 97, 106, 6, " mas", kMaxPoleOffsetMas, kMasToRadians},
    {"dX error", 106, 115, 7, " mas", 0.0, 1.0},
    {"dY", 116, 125, 8, " mas", kMaxPoleOffsetMas, kMasToRadians},
    {"dY error", 125, 134, 9, " mas", 0.0, 1.0},
}};

std::optional<std::string> column_fault(std::string_view line, const FinalsRow& values, const FinalsColumn& column) {
    const double value = values[column.place] / column.scale;
    const auto quoted = [&] {
        const auto text = core::byte_range(line, column.begin, column.end);
        const std::string_view trimmed = text ? core::trim_whitespace(*text) : std::string_view{};
        return trimmed.empty() ? core::float_display(value) : std::string(trimmed);
    };
    if (!std::isfinite(value)) return fmt::format("{} {}{} is not a finite number", column.name, quoted(), column.unit);
    if (column.limit == 0.0) {
        if (value < 0.0) return fmt::format("{} {}{} is negative", column.name, quoted(), column.unit);
    } else if (!(std::fabs(value) < column.limit)) {
        return fmt::format("{} {}{} is outside ±{}{}", column.name, quoted(), column.unit,
                           core::float_display(column.limit), column.unit);
    }
    return std::nullopt;
}

std::optional<std::string> range_fault(std::string_view name, double value, double low, double high,
                                       std::string_view unit, bool low_open = false) {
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

}  // namespace

std::optional<std::string> finals_row_fault(std::string_view line, const ParsedFinalsLine& row, bool iau1980,
                                            bool offsets_read) {
    for (const FinalsColumn& column : kCommon) {
        if (auto fault = column_fault(line, row.values, column)) return fault;
    }
    if (offsets_read) {
        for (const FinalsColumn& column : iau1980 ? kOffsets1980 : kOffsets2000) {
            if (auto fault = column_fault(line, row.values, column)) return fault;
        }
    }
    return std::nullopt;
}

std::optional<std::string> space_weather_row_fault(const SpaceWeatherFields& f) {
    struct Bound {
        std::string_view name;
        double value;
        double high;
        bool flux;
    };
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
        if (auto fault = range_fault(check.name, check.value, 0.0, check.high, check.flux ? " sfu" : "", check.flux)) {
            return fault;
        }
    }
    return std::nullopt;
}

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

}  // namespace velunor::eop::bounds
