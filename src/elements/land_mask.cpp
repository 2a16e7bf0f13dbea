#include "elements/land_mask.hpp"

#include <cmath>
#include <cstddef>

#include "elements/land_mask_tables.hpp"

namespace velunor::elements::land_mask {
namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

// floor(value) as a cell index: NaN and negatives give 0, anything past `last` gives `last`.
std::size_t cell_index(double value, std::size_t last) noexcept {
    const double cell = std::floor(value);
    if (!(cell > 0.0)) return 0;
    if (cell >= static_cast<double>(last)) return last;
    return static_cast<std::size_t>(cell);
}

}  // namespace

bool lookup(double latitude, double longitude) noexcept {
    double lat = latitude * kDegreesPerRadian;
    const double lon = longitude * kDegreesPerRadian;
    // std::clamp would keep NaN too, but only by the accident of its comparisons; be explicit.
    if (lat < -90.0) lat = -90.0;
    if (lat > 90.0) lat = 90.0;
    const std::size_t row = cell_index((lat + 90.0) * 4.0, kRows - 1);

    double wrapped = std::fmod(lon + 180.0, 360.0);
    if (wrapped < 0.0) wrapped += 360.0;
    wrapped -= 180.0;
    // A wrapped value can round up to +180 (a tiny negative remainder plus 360); it belongs to the
    // antimeridian's column 0.
    const std::size_t column = wrapped >= 180.0 ? 0 : cell_index((wrapped + 180.0) * 4.0, kColumns - 1);

    const std::size_t index = row * kColumns + column;
    return ((LAND_RASTER[index / 8] >> (7 - index % 8)) & 1u) != 0;
}

}  // namespace velunor::elements::land_mask
