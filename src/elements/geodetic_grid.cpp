/*
 * Builds lists of ground sites from a latitude axis and a longitude axis given in degrees. Both
 * builders refuse bad input first, then count rows and columns in saturating 64-bit arithmetic and
 * hold the product against the site limit, and only then allocate the axes and the sites. The
 * latitude axis and the box's longitude axis are sized by the same step count that the limit check
 * used, so the two must change together. Degrees become radians only in the last stage, where the
 * land filter also acts.
 */
#include "elements/geodetic_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "core/float_text.hpp"
#include "core/value_checks.hpp"
#include "elements/land_mask.hpp"

namespace velunor::elements {
namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

// Both guards must precede the cast, because converting a NaN, negative or too large double to an
// unsigned integer is undefined. An infinite quotient saturates; 2.5 gives 3 and 0.4 gives 0.
std::uint64_t rounded_count(double quotient) noexcept {
    if (!(quotient > 0.0)) return 0;  // negative, zero or NaN
    const double r = std::round(quotient);
    // 2^64 is the first double past the range.
    if (r >= 18446744073709551616.0) return kSaturated;
    return static_cast<std::uint64_t>(r);
}

// Without the cap, a saturated step count plus one would wrap to 0 rows and slip under the size
// limit.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
    return a > kSaturated - b ? kSaturated : a + b;
}

// The division tests for overflow before multiplying: 2^33 rows by 2^33 columns would otherwise
// wrap to exactly 0 sites. The test on a keeps the division from a zero divisor.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) noexcept {
    if (a != 0 && b > kSaturated / a) return kSaturated;
    return a * b;
}

Result<Unit, std::string> check_step(double step) {
    if (std::isfinite(step) && step > 0.0) return Unit{};
    return Err{"step must be finite and positive, got " + core::float_display(step)};
}

// The limit applies to the full mesh, before land is filtered, so a land-only request is refused
// at the same size as a plain one.
Result<Unit, std::string> check_size(std::uint64_t rows, std::uint64_t columns) {
    const std::uint64_t sites = saturating_mul(rows, columns);
    if (sites <= geodetic_grid::kMaxSites) return Unit{};
    return Err{fmt::format("grid of {} sites exceeds the limit of {} sites", sites, geodetic_grid::kMaxSites)};
}

// Sites in row-major order; the land variants keep only what the land raster calls land, so the
// storage holds no more than it returns.
std::vector<GeodeticPosition> mesh(const std::vector<double>& latitudes, const std::vector<double>& longitudes,
                                   bool land_only) {
    std::vector<GeodeticPosition> sites;
    // check_size has already bounded this product by kMaxSites, so it cannot overflow.
    if (!land_only) sites.reserve(latitudes.size() * longitudes.size());
    for (const double lat_deg : latitudes) {
        const double lat = lat_deg * kRadiansPerDegree;
        for (const double lon_deg : longitudes) {
            const double lon = lon_deg * kRadiansPerDegree;
            if (land_only && !land_mask::lookup(lat, lon)) continue;
            // Filled in directly, since GeodeticPosition::make would draw a random UUID for each
            // site.
            sites.push_back(GeodeticPosition{lat, lon, 0.0, std::string(), std::nullopt});
        }
    }
    return sites;
}

}  // namespace

namespace geodetic_grid {

std::uint64_t step_count(double a, double b, double s) noexcept { return rounded_count((b - a) / s); }

// Since n is rounded, the last gap absorbs the remainder: 0 to 10 by 3 gives 0, 3, 6, 10, and by 4
// gives 0, 4, 8, 10. Multiplying by i keeps rounding errors from building up along the axis. Equal
// bounds give one value.
std::vector<double> axis_values(double a, double b, double s) {
    const std::uint64_t n = step_count(a, b, s);
    std::vector<double> values;
    values.reserve(n + 1);
    for (std::uint64_t i = 0; i < n; ++i) values.push_back(a + s * static_cast<double>(i));
    values.push_back(b);
    return values;
}

}  // namespace geodetic_grid

Result<std::vector<GeodeticPosition>, std::string> GeodeticGrid::regular(double latitude_min, double latitude_max,
                                                                        double longitude_min, double longitude_max,
                                                                        double step, bool land_only) {
    if (auto ok = check_step(step); !ok) return Err{std::move(ok).error()};
    // A NaN bound would pass the order checks below and give an axis of its other bound alone.
    const std::pair<const char*, double> bounds[] = {{"latitude_min", latitude_min},
                                                     {"latitude_max", latitude_max},
                                                     {"longitude_min", longitude_min},
                                                     {"longitude_max", longitude_max}};
    for (const auto& [name, value] : bounds) {
        if (auto ok = core::check_finite(name, value); !ok) return Err{std::move(ok).error()};
    }
    // The sites must pass as sites: a latitude beyond a pole, or a longitude beyond a turn either
    // way (radians given as degrees the other way round), describes no place on the ellipsoid.
    for (const auto& [name, value] : std::span(bounds).first(2)) {
        if (auto ok = core::check_within(name, value, -90.0, 90.0, "-90", "90", " deg"); !ok) {
            return Err{std::move(ok).error()};
        }
    }
    for (const auto& [name, value] : std::span(bounds).last(2)) {
        if (auto ok = core::check_longitude_degrees(name, value); !ok) return Err{std::move(ok).error()};
    }
    // Equal bounds pass and give a single row. Reversed ones would make the quotient negative,
    // hence a count of 0 and a lone row at latitude_max.
    if (latitude_min > latitude_max) {
        return Err{fmt::format("latitude_max ({}) must be >= latitude_min ({})", core::float_display(latitude_max),
                               core::float_display(latitude_min))};
    }
    if (longitude_min > longitude_max) {
        return Err{fmt::format("longitude_max ({}) must be >= longitude_min ({})",
                               core::float_display(longitude_max), core::float_display(longitude_min))};
    }
    const std::uint64_t rows = saturating_add(geodetic_grid::step_count(latitude_min, latitude_max, step), 1);
    const std::uint64_t columns = saturating_add(geodetic_grid::step_count(longitude_min, longitude_max, step), 1);
    if (auto ok = check_size(rows, columns); !ok) return Err{std::move(ok).error()};
    return mesh(geodetic_grid::axis_values(latitude_min, latitude_max, step),
                geodetic_grid::axis_values(longitude_min, longitude_max, step), land_only);
}

Result<std::vector<GeodeticPosition>, std::string> GeodeticGrid::global_grid(double step, bool land_only) {
    if (auto ok = check_step(step); !ok) return Err{std::move(ok).error()};
    const std::uint64_t rows = saturating_add(geodetic_grid::step_count(-90.0, 90.0, step), 1);
    // No extra column is added here, as +180 is left out. A step of 1000 rounds 0.36 to 0, and the
    // floor of 1 keeps one meridian at -180.
    const std::uint64_t columns = std::max<std::uint64_t>(rounded_count(360.0 / step), 1);
    // A 1 degree step gives 181 x 360 = 65,160 sites; 0.01 degrees gives 18,001 x 36,000, about
    // 648 million, and is refused.
    if (auto ok = check_size(rows, columns); !ok) return Err{std::move(ok).error()};
    std::vector<double> longitudes;
    longitudes.reserve(columns);
    // A step that does not divide 360 leaves an uneven gap across the antimeridian: 100 gives
    // -180, -80, 20, 120, then 60 degrees back to the start.
    for (std::uint64_t j = 0; j < columns; ++j) longitudes.push_back(step * static_cast<double>(j) - 180.0);
    return mesh(geodetic_grid::axis_values(-90.0, 90.0, step), longitudes, land_only);
}

}  // namespace velunor::elements
